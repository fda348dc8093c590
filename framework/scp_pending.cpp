// Smallest working forms of services whose full versions are still to come.
// Each is replaced by the module that owns its subject; the command handlers
// report that the command is not available yet.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sim_fio.h"
#include "host/sim_timer.h"
#include "scp.h"
#include "sim_event.h"
#include "sim_output.h"

// Debug line of the SCP-PROCESS device's ACTION flag.
void dbg_scp_action(const char *fmt, ...)
{
    if (!dbg_wanted(0x40000000, &scp_process_dev))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(0x40000000, &scp_process_dev, nullptr, fmt, args);
    va_end(args);
}

