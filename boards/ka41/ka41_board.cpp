// KA41 boards of the MicroVAX 3100 M10/M20 and the Infoserver 100 and 150: board hooks.

#include "framework/sim_machine.h"

const bool machine_has_video = false;

void (*const machine_init_hook)(void) = nullptr;
