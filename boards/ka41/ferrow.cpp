// ferrow: the MicroVAX 3100 M10/M20 (KA41-A).

#include "framework/sim_machine.h"

const char *simulator_name = "MicroVAX 3100 M10/M20 (KA41-A)";

DEVICE *device_list[] = {
    nullptr,
};
