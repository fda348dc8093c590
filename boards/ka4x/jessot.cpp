// jessot: the VAXstation 4000-VLC (KA48).

#include "framework/sim_machine.h"

const char *simulator_name = "VAXstation 4000-VLC (KA48)";

DEVICE *device_list[] = {
    nullptr,
};
