// galdin: the Infoserver 100 (KA41-1).

#include "framework/sim_machine.h"

const char *simulator_name = "Infoserver 100 (KA41-1)";

DEVICE *device_list[] = {
    nullptr,
};
