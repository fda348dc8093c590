// KA410 board of the MicroVAX 2000 and VAXstation 2000: board hooks.

#include "framework/sim_machine.h"

const bool machine_has_video = true;

void (*const machine_init_hook)(void) = nullptr;
