// bressel: the MicroVAX 2000 (KA410).

#include "framework/sim_machine.h"

const char *simulator_name = "MicroVAX 2000 (KA410)";

DEVICE *device_list[] = {
    nullptr,
};
