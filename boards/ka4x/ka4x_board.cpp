// KA46, KA47 and KA48 boards of the VAXstation 4000 and MicroVAX 3100-80: board hooks.

#include "framework/sim_machine.h"

const bool machine_has_video = false;

void (*const machine_init_hook)(void) = nullptr;
