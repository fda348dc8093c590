// Smallest working forms of services whose full versions are still to come.
// Each is replaced by the module that owns its subject; the command handlers
// report that the command is not available yet.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_event.h"
#include "sim_output.h"

int32_t sim_interval = 0;

void event_queue_startup()
{
    sim_interval = 0;
}

#define NOT_YET(name)                                   \
    sim_status name(int32_t, const char *)              \
    {                                                   \
        return SCPE_NOFNC;                              \
    }

NOT_YET(reset_command)
NOT_YET(examine_command)
NOT_YET(evaluate_command)
NOT_YET(run_family_command)
NOT_YET(break_command)
NOT_YET(debug_command)
NOT_YET(attach_command)
NOT_YET(detach_command)
NOT_YET(assign_command)
NOT_YET(deassign_command)
NOT_YET(save_command)
NOT_YET(restore_command)
NOT_YET(load_command)
NOT_YET(cd_command)
NOT_YET(pwd_command)
NOT_YET(dir_command)
NOT_YET(type_command)
NOT_YET(delete_command)
NOT_YET(copy_command)
NOT_YET(show_command)
NOT_YET(call_command)
NOT_YET(on_command)
NOT_YET(if_command)
NOT_YET(else_command)
NOT_YET(proceed_command)
NOT_YET(echo_command)
NOT_YET(echof_command)
NOT_YET(assert_command)
NOT_YET(send_command)
NOT_YET(expect_command)
NOT_YET(sleep_command)
NOT_YET(spawn_command)
NOT_YET(help_command)
NOT_YET(screenshot_command)

void report_stop(const char *, sim_status status)
{
    con_printf("\n%s\n", status_text(status));
}

sim_status reset_all_devices(uint32_t start)
{
    for (uint32_t i = start; device_list[i]; ++i) {
        DEVICE *dev = device_list[i];
        if (dev->reset) {
            sim_status st = dev->reset(dev);
            if (st != SCPE_OK)
                return st;
        }
    }
    return SCPE_OK;
}

sim_status unit_detach_file(UNIT *unit)
{
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_OK;
    if (unit->file)
        fclose(unit->file);
    unit->file = nullptr;
    free(unit->file_name);
    unit->file_name = nullptr;
    unit->flags &= ~(UNITF_ATTACHED | UNITF_READ_ONLY);
    return SCPE_OK;
}

sim_status show_version(FILE *stream, int32_t)
{
    fprintf(stream, "%s simulator V4.0-0 Current\n", simulator_name);
    return SCPE_OK;
}

// %0..%9 from the arguments, %% as a percent sign, %NAME% from the
// environment.
char *substitute_args(char *line, size_t size, char *args[])
{
    if (!strchr(line, '%'))
        return line;
    std::string out;
    for (const char *p = line; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[1] >= '0' && p[1] <= '9') {
            int n = p[1] - '0';
            if (args && args[n])
                out += args[n];
            ++p;
        } else if (const char *close = strchr(p + 1, '%')) {
            std::string name(p + 1, static_cast<size_t>(close - p - 1));
            if (const char *value = getenv(name.c_str()))
                out += value;
            p = close;
        } else {
            out += *p;
        }
    }
    str_copy_bounded(line, out.c_str(), size);
    return line;
}

sim_status run_self_tests()
{
    return SCPE_OK;
}

sim_status set_nolog(int32_t, const char *)
{
    if (log_stream) {
        if (!quiet_mode)
            printf("Log file closed\n");
        fprintf(log_stream, "Log file closed\n");
        fclose(log_stream);
        log_stream = nullptr;
    }
    return SCPE_OK;
}

sim_status set_nodebug(int32_t, const char *)
{
    if (debug_stream && debug_stream != stdout && debug_stream != stderr &&
        debug_stream != log_stream)
        fclose(debug_stream);
    debug_stream = nullptr;
    return SCPE_OK;
}

void command_typed_hook()
{
}

// SET with only the keywords start-up scripts need so far.
sim_status set_command(int32_t, const char *text)
{
    char word[CMD_LINE_SIZE];
    const char *rest = scan_token(text, word);
    if (word[0] && keyword_matches(word, "PROMPT"))
        return set_prompt_command(0, rest);
    return SCPE_NOFNC;
}

double sim_clock_now()
{
    return 0.0;
}

// Debug line of the SCP-PROCESS device's ACTION flag.
void dbg_scp_action(const char *fmt, ...)
{
    if (!debug_stream || !(scp_process_dev.debug_mask & 0x40000000))
        return;
    va_list args;
    va_start(args, fmt);
    char text[CMD_LINE_SIZE * 2];
    int len = vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (len > 0)
        dbg_write(text, strlen(text), false);
}
