// Symbolic print and parse of values for EXAMINE, DEPOSIT and EVALUATE.
//
// This numeric-only form declines everything, so the framework shows and
// takes plain numbers until the instruction printer and parser are here.

#include "vax/vax_symbolic.h"

#include "framework/scp.h"

sim_status vax_print_symbolic(FILE *, sim_value *, sim_addr, UNIT *, int32_t)
{
    return SCPE_ARG;
}

sim_status vax_parse_symbolic(const char *, UNIT *, sim_addr, sim_value *, int32_t)
{
    return SCPE_ARG;
}
