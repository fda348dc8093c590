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

NOT_YET(run_family_command)
NOT_YET(save_command)
NOT_YET(restore_command)
NOT_YET(dir_command)
NOT_YET(type_command)
NOT_YET(delete_command)
NOT_YET(copy_command)
NOT_YET(send_command)
NOT_YET(expect_command)
NOT_YET(spawn_command)
NOT_YET(help_command)
NOT_YET(screenshot_command)

// Handlers of global SET rows whose subsystems are still to come: console
// and telnet, remote console, throttling, clocks,
// asynchronous I/O.
NOT_YET(set_console_command)
NOT_YET(set_remote_command)
NOT_YET(set_telnet_command)
NOT_YET(set_notelnet_command)
NOT_YET(set_throttle_command)
NOT_YET(set_clocks_command)
NOT_YET(set_asynch_command)

// Handlers of global SHOW rows whose subsystems are still to come.
#define SHOW_NOT_YET(name)                                                      \
    sim_status name(FILE *, DEVICE *, UNIT *, int32_t, const char *)            \
    {                                                                           \
        return SCPE_NOFNC;                                                      \
    }

SHOW_NOT_YET(show_console_command)
SHOW_NOT_YET(show_remote_command)
SHOW_NOT_YET(show_telnet_command)
SHOW_NOT_YET(show_throttle_command)
SHOW_NOT_YET(show_asynch_command)
SHOW_NOT_YET(eth_show_command)
SHOW_NOT_YET(show_serial_command)
SHOW_NOT_YET(show_multiplexer_command)
SHOW_NOT_YET(show_video_command)
SHOW_NOT_YET(show_clocks_command)
SHOW_NOT_YET(show_send_command)
SHOW_NOT_YET(show_expect_command)

// Per-device help listings (structured help).
sim_status help_print_set_commands(FILE *, DEVICE *, int32_t)
{
    return SCPE_NOFNC;
}

sim_status help_print_show_commands(FILE *, DEVICE *, int32_t)
{
    return SCPE_NOFNC;
}

const char *vid_version()
{
    return "No Video Support";
}

// ---------------------------------------------------------------------------
// Timer library: no calibrated rate, no idling, no wall-clock queue.

uint32_t idle_rate_ms = 0;
uint32_t min_host_sleep_ms = 0;
uint32_t host_clock_resolution_ms = 0;
int32_t asynch_latency = 4000;

double sim_timer_inst_per_sec()
{
    return 0;
}

sim_status sim_timer_show_queues(FILE *)
{
    return SCPE_OK;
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

void report_stop(const char *, sim_status status)
{
    con_printf("\n%s\n", status_text(status));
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
