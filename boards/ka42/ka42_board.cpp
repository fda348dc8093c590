// KA42-A board of the VAXstation 3100 M30: board hooks.

#include "framework/sim_machine.h"

const bool machine_has_video = true;

void (*const machine_init_hook)(void) = nullptr;
