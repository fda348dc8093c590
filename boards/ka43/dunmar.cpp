// dunmar: the MicroVAX 3100 M76 (KA43-A).

#include "framework/sim_machine.h"

const char *simulator_name = "MicroVAX 3100 M76 (KA43-A)";

DEVICE *device_list[] = {
    nullptr,
};
