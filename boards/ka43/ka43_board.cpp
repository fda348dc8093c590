// KA43-A board of the MicroVAX 3100 M76: board hooks.

#include "framework/sim_machine.h"

const bool machine_has_video = true;

void (*const machine_init_hook)(void) = nullptr;
