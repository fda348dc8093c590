// The run of the test machines, which have no CPU: the instruction loop
// executes nothing but lets simulated time pass, so that the event queue,
// the hand-off from other threads, the console and the run commands work as
// in a machine.  The tests run on the process's main thread, which plays the
// simulator thread (framework_main records it at start-up).

#include "framework/scp.h"
#include "framework/sim_event.h"

sim_status vax_execute_loop()
{
    for (;;) {
        if (--sim_interval <= 0) {
            sim_status st = event_run_due();
            if (st != SCPE_OK)
                return st;
        }
        asynch_check_tick();
    }
}

static const bool simulator_thread_recorded = [] {
    simulator_thread = pthread_self();
    return true;
}();
