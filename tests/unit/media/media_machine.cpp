// The machine hooks the storage libraries' test machines share: no video,
// no loader and no symbolic layer.

#include "framework/scp.h"

const bool machine_has_video = false;
void (*const machine_init_hook)(void) = nullptr;
const bool machine_can_dump = false;

sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

sim_status vax_print_symbolic(FILE *, sim_value *, sim_addr, UNIT *, int32_t)
{
    return SCPE_ARG;
}

sim_status vax_parse_symbolic(const char *, UNIT *, sim_addr, sim_value *, int32_t)
{
    return SCPE_ARG;
}
