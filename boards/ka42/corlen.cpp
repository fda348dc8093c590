// corlen: the VAXstation 3100 M30 (KA42-A).

#include "devices/system_devices.h"
#include "framework/sim_machine.h"

// Gives the framework this machine's name and its devices.
const char *simulator_name = "VAXstation 3100 M30 (KA42-A)";

// Boot walks this list to the nullptr, which must stay last.
DEVICE *device_list[] = {
    &rom_dev,
    &nvr_dev,
    &nar_dev,
    &wtc_dev,
    &clk_dev,
    &or_dev,
    nullptr,
};
