// lornet: the MicroVAX 3100-80 (KA47).

#include "framework/sim_machine.h"

const char *simulator_name = "MicroVAX 3100-80 (KA47)";

DEVICE *device_list[] = {
    nullptr,
};
