// The instruction loop until the CPU's own is built: a machine that executes
// nothing but lets simulated time pass, so the event queue, the console and
// the run commands work.

#include "framework/scp.h"
#include "framework/sim_event.h"

sim_status vax_execute_loop()
{
    for (;;) {
        if (sim_interval <= 0) {
            sim_status st = event_run_due();
            if (st != SCPE_OK)
                return st;
        }
        --sim_interval;
        asynch_check_tick();
    }
}
