// corlen: the VAXstation 3100 M30 (KA42-A).

#include "framework/sim_machine.h"

const char *simulator_name = "VAXstation 3100 M30 (KA42-A)";

DEVICE *device_list[] = {
    nullptr,
};
