// istrel: the Infoserver 150 VXT (KA41-2).

#include "framework/sim_machine.h"

const char *simulator_name = "Infoserver 150 VXT (KA41-2)";

DEVICE *device_list[] = {
    nullptr,
};
