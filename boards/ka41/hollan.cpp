// hollan: the MicroVAX 3100 M10e/M20e (KA41-D).

#include "framework/sim_machine.h"

const char *simulator_name = "MicroVAX 3100 M10e/M20e (KA41-D)";

DEVICE *device_list[] = {
    nullptr,
};
