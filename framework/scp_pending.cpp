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

#define NOT_YET(name)                                   \
    sim_status name(int32_t, const char *)              \
    {                                                   \
        return SCPE_NOFNC;                              \
    }

NOT_YET(dir_command)
NOT_YET(type_command)
NOT_YET(delete_command)
NOT_YET(copy_command)
NOT_YET(spawn_command)
NOT_YET(help_command)
NOT_YET(screenshot_command)

// Handlers of global SET rows whose subsystems are still to come: remote
// console and asynchronous I/O.
NOT_YET(set_remote_command)
NOT_YET(set_asynch_command)

// Handlers of global SHOW rows whose subsystems are still to come.
#define SHOW_NOT_YET(name)                                                      \
    sim_status name(FILE *, DEVICE *, UNIT *, int32_t, const char *)            \
    {                                                                           \
        return SCPE_NOFNC;                                                      \
    }

SHOW_NOT_YET(show_remote_command)
SHOW_NOT_YET(show_asynch_command)
SHOW_NOT_YET(eth_show_command)
SHOW_NOT_YET(show_serial_command)
SHOW_NOT_YET(show_multiplexer_command)
SHOW_NOT_YET(show_video_command)

// Per-device help listings (structured help).
sim_status help_print_set_commands(FILE *, DEVICE *, int32_t)
{
    return SCPE_NOFNC;
}

sim_status help_print_show_commands(FILE *, DEVICE *, int32_t)
{
    return SCPE_NOFNC;
}

sim_status help_print_registers(FILE *, DEVICE *, int32_t)
{
    return SCPE_NOFNC;
}

const char *vid_version()
{
    return "No Video Support";
}

// ---------------------------------------------------------------------------
// File helpers on a little-endian host.

size_t file_read_swapped(void *buffer, size_t element_size, size_t count, FILE *stream)
{
    return count ? fread(buffer, element_size, count, stream) : 0;
}

size_t file_write_swapped(const void *buffer, size_t element_size, size_t count, FILE *stream)
{
    return (element_size && count) ? fwrite(buffer, element_size, count, stream) : 0;
}

const char *os_error_text(int code)
{
    static char text[2048];
    snprintf(text, sizeof text, "%s", strerror(code));
    return text;
}

sim_status run_self_tests()
{
    return SCPE_OK;
}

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

// ---------------------------------------------------------------------------
// SET ASYNCH is still to come: asynchronous operation is on, its default.

bool asynch_enabled = true;

