// kelvar: the VAXstation 4000-60 (KA46).

#include "framework/sim_machine.h"

const char *simulator_name = "VAXstation 4000-60 (KA46)";

DEVICE *device_list[] = {
    nullptr,
};
