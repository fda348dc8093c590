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
#include "sim_expect.h"
#include "sim_output.h"

#define NOT_YET(name)                                   \
    sim_status name(int32_t, const char *)              \
    {                                                   \
        return SCPE_NOFNC;                              \
    }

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

// ---------------------------------------------------------------------------
// EXPECT and SEND: queued input is injected; no EXPECT rules exist yet.

sim_status expect_parse_rule(EXPECT_CTX *, const char *)
{
    return SCPE_NOFNC;
}

void expect_clear_all(EXPECT_CTX *ctx)
{
    free(ctx->buffer);
    ctx->buffer = nullptr;
    ctx->buffer_size = ctx->insert = ctx->data_count = 0;
    ctx->rule_count = 0;
}

sim_status expect_check_byte(EXPECT_CTX *, int32_t)
{
    return SCPE_OK;
}

sim_status expect_show(FILE *st, EXPECT_CTX *, const char *)
{
    out_fprintf(st, "  Match Rules:\n");
    return SCPE_OK;
}

sim_status send_queue_input(SEND_CTX *ctx, const uint8_t *bytes, uint32_t length, uint32_t after,
                            uint32_t delay)
{
    uint32_t pending = static_cast<uint32_t>(ctx->insert - ctx->extract);
    if (ctx->extract > 0 && pending)
        memmove(ctx->buffer, ctx->buffer + ctx->extract, pending);
    ctx->insert = static_cast<int32_t>(pending);
    ctx->extract = 0;
    if (pending + length > ctx->buffer_size) {
        auto grown = static_cast<uint8_t *>(realloc(ctx->buffer, pending + length));
        if (!grown)
            return SCPE_MEM;
        ctx->buffer = grown;
        ctx->buffer_size = pending + length;
    }
    memcpy(ctx->buffer + pending, bytes, length);
    ctx->insert += static_cast<int32_t>(length);
    ctx->delay = delay;
    ctx->after = after;
    ctx->next_time = sim_clock_now() + after;
    return SCPE_OK;
}

bool send_poll_input(SEND_CTX *ctx, int32_t *status)
{
    if (!ctx || ctx->extract >= ctx->insert)
        return false;
    double now = sim_clock_now();
    if (now < ctx->next_time) {
        *status = 0;
        return true;
    }
    *status = ctx->buffer[ctx->extract++] | 0x10000000;
    ctx->next_time = now + ctx->delay;
    return true;
}

void send_clear(SEND_CTX *ctx)
{
    ctx->insert = ctx->extract = 0;
}

sim_status send_show(FILE *st, SEND_CTX *ctx)
{
    int32_t pending = ctx->insert - ctx->extract;
    if (pending > 0)
        out_fprintf(st, "  %d bytes of pending input Data:\n", pending);
    else
        out_fprintf(st, "  No Pending Input Data\n");
    return SCPE_OK;
}
