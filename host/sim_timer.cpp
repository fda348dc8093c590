// Timer library: calibrated clocks, idling and throttling.

#include "sim_timer.h"

#include "framework/scp.h"

sim_status sim_timer_init()
{
    return SCPE_OK;
}
