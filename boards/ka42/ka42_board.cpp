// KA42-A board of the VAXstation 3100 M30: board hooks.

#include "framework/sim_machine.h"
#include "framework/sim_status.h"

const bool machine_has_video = true;

void (*const machine_init_hook)(void) = nullptr;

// LOAD and DUMP: the board's loader comes with its system registers; until
// then both are refused.
sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

const bool machine_can_dump = false;
