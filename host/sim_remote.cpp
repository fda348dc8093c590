// The remote console: SET and SHOW REMOTE, the listener, the session that
// reads and dispatches the commands of every connection, the hand-over of a
// command to run control, and master mode.

#include "sim_remote.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/scp.h"
#include "framework/sim_break.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "framework/sim_script.h"
#include "sim_console.h"
#include "sim_sock.h"
#include "sim_timer.h"
#include "sim_tmxr.h"

// ---------------------------------------------------------------------------
// State

TMXR rem_con_mux;
// Borrowed from line_records, which SET REMOTE CONNECTIONS replaces, so a pointer into it must not
// be kept across that command. Entry i belongs to line i of the multiplexer, and loops over it are
// bounded by rem_con_mux.line_count.
remcon_line *rem_con_lines = nullptr;
// The line whose command or STEP is still in progress, -1 when there is none. The next session
// pass starts at this line, so that its output is delivered before another command is read.
int32_t remote_active_line = -1;
// The line whose command is executing at this moment, -1 otherwise. SET REMOTE uses it to tell a
// remote user from the local console, so it has to be put back on each way out of a command.
int32_t rem_cmd_line = -1;
// Seconds of silence after which a paused line continues by itself; 0 turns that off. A line
// copies the value when it connects, so a later change of this default leaves existing connections
// as they are.
int32_t rem_con_timeout = 30;
int32_t rem_con_buffer_size = 0;
bool rem_con_temp_log = false;
bool rem_con_master_loop = false;
bool rem_con_master_announced = false;
// What the active line is waiting for. Null together with an active line means a STEP, and
// take_up_returning_line then reports the end of the step; anything else that returns must
// therefore leave a row here.
const CMDTAB *rem_con_pending_command = nullptr;
char rem_con_command_text[2561];
// Offset in the log at which the output of the current command begins. With 1200 here and a log
// that has grown to 1260 bytes, rem_con_flush_output copies the last 60 bytes to the line.
int64_t rem_con_log_position = 0;

// This array and the two below own the storage that rem_con_mux, rem_con_lines and rem_con_dev
// point into. They are replaced together in set_remote_connections, because the records and units
// refer to one another by address.
static std::unique_ptr<TMXR_LINE[]> mux_lines;
static std::unique_ptr<remcon_line[]> line_records;
static std::unique_ptr<UNIT[]> rem_con_units;
static bool rem_con_registered = false;
static bool rem_con_paused = false;   // the remote console stopped the simulation
static std::string temp_log_name;

constexpr uint32_t POLL_USECS = 1000000;
constexpr uint32_t SESSION_USECS = 100000;
constexpr uint32_t READ_POLL_MS = 50;
constexpr uint32_t GOODBYE_PAUSE_MS = 100;
// Leaves room for the terminating null in buffers of CMD_LINE_SIZE. read_command gives up at
// CMD_LINE_SIZE characters, one more than this, so a line cut off there is recognised as too long
// and is not run.
constexpr size_t LONGEST_COMMAND = CMD_LINE_SIZE - 1;
// Both automatic commands go through the ordinary dispatch. The CONTINUE branch ignores the rest
// of the line, so the explanation after the word only shows on the terminal.
constexpr const char *TIMEOUT_CONTINUE = "CONTINUE         ! Automatic continue due to timeout";
constexpr const char *CLOSE_CONTINUE = "CONTINUE         ! Automatic continue before close";

static const char *rem_con_description(DEVICE *) { return "Remote Console Facility"; }

static REGTAB rem_con_registers[] = {reg_end()};
static MODTAB rem_con_modifiers[] = {
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
static DEBTAB rem_con_debug_table[] = {
    {"TRC", REM_DBG_TRC, "routine calls"},
    {"XMT", REM_DBG_XMT, "Transmitted Data"},
    {"RCV", REM_DBG_RCV, "Received Data"},
    {"CON", REM_DBG_CON, "connection activity"},
    {"CMD", REM_DBG_CMD, "Remote Console Command activity"},
    {"MODE", REM_DBG_MODE, "Remote Console Mode activity"},
    {"REPEAT", REM_DBG_REPEAT, "Remote Console Repeat activity"},
    {"SAMPLE", REM_DBG_SAMPLE, "Remote Console Sample activity"},
    {nullptr, 0, nullptr},
};

// Starts without units; set_remote_connections supplies them once the number of lines is known.
// The reset routine returns early until then.
DEVICE rem_con_dev = {
    .name = "REM-CON", .units = nullptr, .registers = rem_con_registers,
    .modifiers = rem_con_modifiers, .unit_count = 0,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = sim_rem_con_reset,
    .flags = DEVF_DEBUG | DEVF_NOT_SAVED, .debug_table = rem_con_debug_table,
    .description = rem_con_description,
};

// Valid only once set_remote_connections has built the units, as is session_unit below; callers
// that can run earlier check for units or an open listener first.
static UNIT *listener_unit()
{
    return &rem_con_dev.units[0];
}

static UNIT *session_unit()
{
    return &rem_con_dev.units[1];
}

bool rem_con_listening()
{
    return rem_con_mux.master != TMXR_NO_SOCKET;
}

// The answer changes when master mode is switched on or off, so code that needs to know what the
// line was before a command keeps the result in a variable.
static bool is_master_line(int32_t line)
{
    return rem_master_mode && line == 0;
}

// The session's next pass comes at once.
static void session_now()
{
    // The session may still be queued for its ordinary poll; that entry is dropped so that the
    // immediate one takes its place.
    event_cancel(session_unit());
    tmxr_activate(session_unit(), -1);
}

static const char *peer_of(const remcon_line *rem)
{
    const char *peer = rem->mux_line->peer_address;
    return peer ? peer : "";
}

// Writes a message to every connected line but one.
template <typename F>
static void tell_other_lines(const remcon_line *except, F write)
{
    // The data is sent right after each write, since a line that is merely watching may have no
    // other output to push the notice out.
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i) {
        remcon_line *other = &rem_con_lines[i];
        if (other != except && other->mux_line->connected) {
            write(other->mux_line);
            tmxr_send_buffered_data(other->mux_line);
        }
    }
}

// ---------------------------------------------------------------------------
// The command tables of the three modes

// The session recognises these handlers and acts itself; they only mark
// their rows.
static sim_status continue_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status repeat_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status collect_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status sampleout_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status execute_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status step_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status run_cmd(int32_t, const char *) { return SCPE_OK; }
static sim_status rem_con_help(int32_t arg, const char *text);

// Commands of the remote console that the framework does not have.
static CMDTAB remote_only_commands[] = {
    {"REPEAT", repeat_cmd, 0, nullptr, nullptr, nullptr},
    {"COLLECT", collect_cmd, 0, nullptr, nullptr, nullptr},
    {"SAMPLEOUT", sampleout_cmd, 0, nullptr, nullptr, nullptr},
    {"EXECUTE", execute_cmd, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// Rows whose handler is the remote console's own; every other row of a
// mode table is the framework's row of that name.
struct OWN_HANDLER {
    const char *name;
    command_action_routine action;
};
// Only the action of a row is replaced; argument, help and message stay the framework's. RUN, GO
// and BOOT can share one marker because the session calls the framework's own handler for the
// command that was typed.
static const OWN_HANDLER own_handlers[] = {
    {"CONTINUE", continue_cmd}, {"STEP", step_cmd},         {"RUN", run_cmd},
    {"GO", run_cmd},            {"BOOT", run_cmd},          {"HELP", rem_con_help},
    {"REPEAT", repeat_cmd},     {"COLLECT", collect_cmd},   {"SAMPLEOUT", sampleout_cmd},
    {"EXECUTE", execute_cmd},
};

// Accepted while the simulation keeps running. A known command that is absent here, such as
// DEPOSIT, SET or STEP, is answered with SCPE_INVREM until the user enters multiple-command mode.
static const char *const single_names[] = {
    "ATTACH", "DETACH", "EXAMINE", "EVALUATE", "REPEAT", "COLLECT", "SAMPLEOUT", "EXECUTE", "PWD",
    "DIR", "LS", "ECHO", "ECHOF", "SHOW", "DEBUG", "NODEBUG", "HELP", nullptr,
};
static const char *const multiple_names[] = {
    "EXAMINE", "DEPOSIT", "EVALUATE", "ATTACH", "DETACH", "ASSIGN", "DEASSIGN",
    "CONTINUE", "REPEAT", "COLLECT", "SAMPLEOUT", "STEP", "PWD", "SAVE", "DIR", "LS",
    "ECHO", "ECHOF", "SET", "SHOW", "HELP", nullptr,
};
// The widest set. Of the three tables this one alone has the commands that start or end the run
// and those for breakpoints and expect rules, so they are refused on an ordinary line.
static const char *const master_names[] = {
    "EXAMINE", "DEPOSIT", "EVALUATE", "ATTACH", "DETACH", "ASSIGN", "DEASSIGN", "CONTINUE",
    "REPEAT", "COLLECT", "SAMPLEOUT", "EXECUTE", "STEP", "PWD", "SAVE", "CD", "DIR", "LS",
    "ECHO", "ECHOF", "SET", "SHOW", "HELP", "EXIT", "QUIT", "RUN", "GO", "BOOT", "BREAK",
    "NOBREAK", "EXPECT", "NOEXPECT", "DEBUG", "NODEBUG", "SEND", nullptr,
};

// The first row that the typed word abbreviates.
static CMDTAB *find_in_table_abbrev(CMDTAB *table, const char *word)
{
    // The comparison covers just the typed length, so REP finds REPEAT, and the order of the rows
    // decides between several matches. The caller rules out an empty word.
    size_t length = strlen(word);
    for (CMDTAB *row = table; row && row->name; ++row)
        if (abbrev_compare(word, row->name, length) == 0)
            return row;
    return nullptr;
}

// Compares whole names without regard to case, unlike the search above. The word has already been
// resolved to a full command name here, so an abbreviation cannot pick a different row in the mode
// table.
static CMDTAB *row_named(CMDTAB *table, const char *name)
{
    for (CMDTAB *row = table; row && row->name; ++row)
        if (compare_nocase(row->name, name) == 0)
            return row;
    return nullptr;
}

// A mode table built from its names on first use.
static std::vector<CMDTAB> build_mode_table(const char *const *names)
{
    std::vector<CMDTAB> table;
    for (const char *const *name = names; *name; ++name) {
        // A name the framework lacks, such as COLLECT, keeps this bare row and gets its action
        // below. The override has to follow the framework copy, which would otherwise overwrite
        // it.
        CMDTAB row{*name, nullptr, 0, nullptr, nullptr, nullptr};
        if (const CMDTAB *framework = row_named(main_command_table, *name))
            row = *framework;
        for (const OWN_HANDLER &own : own_handlers)
            if (strcmp(own.name, *name) == 0)
                row.action = own.action;
        table.push_back(row);
    }
    // The searches stop at a row without a name, so the table needs this one at its end.
    table.push_back(CMDTAB{nullptr, nullptr, 0, nullptr, nullptr, nullptr});
    return table;
}

static CMDTAB *single_table()
{
    // Built once and not changed afterwards, so the pointer from data() stays good. The rows are
    // copies: an edit of main_command_table after the first use does not show up here.
    static std::vector<CMDTAB> table = build_mode_table(single_names);
    return table.data();
}

static CMDTAB *multiple_table()
{
    static std::vector<CMDTAB> table = build_mode_table(multiple_names);
    return table.data();
}

static CMDTAB *master_table()
{
    static std::vector<CMDTAB> table = build_mode_table(master_names);
    return table.data();
}

static CMDTAB *table_of_line(const remcon_line *rem)
{
    if (rem->single_mode)
        return single_table();
    return is_master_line(rem->line) ? master_table() : multiple_table();
}

// Marks a row as pending without naming a command (a comment, a stop of
// the master's run).
static const CMDTAB no_command_row = {"", nullptr, 0, nullptr, nullptr, nullptr};

// Runs in sim_rem_con_process_command in place of the framework's HELP. The session itself treats
// HELP as a command to hand over, so this action is not called from there. Without a topic it
// lists names from the multiple-command table, whatever mode the line is in.
static sim_status rem_con_help(int32_t, const char *text)
{
    text = skip_spaces(text ? text : "");
    if (*text) {
        // The added switch lasts for this command only, since sim_rem_con_process_command restores
        // cmd_switches after the handler returns.
        cmd_switches |= swmask('F');
        return help_command(0, text);
    }
    con_printf("Help is available for the following Remote Console commands:\r\n");
    for (const CMDTAB *row = multiple_table(); row->name; ++row)
        if (row->help)
            con_printf("    %s\r\n", row->name);
    con_printf("Enter \"HELP cmd\" for detailed help on a command\r\n");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Messages and the command output

sim_status rem_con_status_message(const char *name, sim_status status)
{
    sim_status bare = bare_status(status);
    // The command has already told the user, so nothing is printed and the caller gets the status
    // without its flag bits.
    if (status & SCPE_REPORTED)
        return bare;
    // A command with a message routine of its own words the report. Otherwise the standard text is
    // printed for a status below 1 or from SCPE_BASE up; the values between them are returned
    // without a message.
    CMDTAB *row = (name && *name) ? find_command(name) : nullptr;
    if (row && row->message)
        row->message(nullptr, bare);
    else if (bare >= SCPE_BASE || bare < 1)
        con_printf("%s\r\n", status_text(bare));
    return bare;
}

// Covers an exit while a command is in progress. After rem_con_close_temp_log the flag is false
// and there is nothing left to delete.
static void remove_temp_log_at_exit()
{
    if (rem_con_temp_log)
        remove(temp_log_name.c_str());
}

// The log that command output is copied from; the temporary one when no
// log is open.  Its present end is where the next command's output starts.
static void rem_con_log_start()
{
    if (!log_stream) {
        // The process number keeps two simulators that run in the same directory from sharing a
        // file.
        temp_log_name = "sim_remote_console_" + std::to_string(getpid()) + ".temporary_log";
        // The switches are borrowed for open_log_file and put back below, so that the caller's own
        // command does not see them.
        uint32_t saved_switches = cmd_switches;
        cmd_switches = swmask('N');
        if (open_log_file(temp_log_name.c_str(), false, &log_stream, &log_ref) == SCPE_OK) {
            // A static local registers the exit handler once, although a temporary log may be
            // opened and closed for command after command.
            static const bool cleanup_registered = std::atexit(remove_temp_log_at_exit) == 0;
            (void)cleanup_registered;
            rem_con_temp_log = true;
        }
        cmd_switches = saved_switches;
    }
    // A log on stdout or stderr cannot be read back, so no start is recorded for it and
    // rem_con_flush_output skips it by the same test.
    if (log_stream && log_stream != stdout && log_stream != stderr) {
        fflush(log_stream);
        fseeko(log_stream, 0, SEEK_END);
        rem_con_log_position = ftello(log_stream);
    }
}

// Closes the temporary log without messages and deletes it.  A log that the
// user opened meanwhile is left alone.
static void rem_con_close_temp_log()
{
    if (!rem_con_temp_log)
        return;
    rem_con_temp_log = false;
    // If the names differ, the open log is the user's: only the temporary file is deleted below
    // and log_stream is left as it is.
    if (log_stream && log_ref && temp_log_name == log_ref->name) {
        fflush(log_stream);
        close_log_file(&log_ref);
        // Cleared so that the next rem_con_log_start sees that no log is open and creates one.
        log_stream = nullptr;
    }
    remove(temp_log_name.c_str());
}

// Copies what the log gained since the command began to the line.
static void rem_con_flush_output(remcon_line *rem)
{
    TMXR_LINE *lp = rem->mux_line;
    // Output that was redirected has already gone straight to the line; copying the log as well
    // would show it twice.
    if (!output_redirect_line && log_stream && log_stream != stdout && log_stream != stderr) {
        fflush(log_stream);
        if (fseeko(log_stream, rem_con_log_position, SEEK_SET) == 0) {
            char text[CMD_LINE_SIZE];
            // A log line longer than the buffer comes through in several pieces. Passing each
            // piece as an argument of "%s" keeps percent signs in the output from being read as
            // formats.
            while (fgets(text, sizeof text, log_stream))
                tmxr_line_printf(lp, "%s", text);
        }
        // Writing resumes at the end of the log. A stream used for both reading and writing also
        // needs a seek between the two.
        fseeko(log_stream, 0, SEEK_END);
    }
    output_redirect_line = nullptr;
    // While an EXECUTE or REPEAT list has more to run the output stays queued, and it goes out
    // together once the list is done.
    if (!rem->exec_next)
        rem_con_send_queued(rem);
}

// ---------------------------------------------------------------------------
// Pausing and resuming the simulation

static void pause_simulation()
{
    // May be called when the simulation is already paused, as the master line does on each pass it
    // commands. The timer services are stopped only on the change from running to paused.
    bool was_running = simulation_running;
    simulation_running = false;
    rem_con_sample_all_lines();
    if (was_running)
        sim_stop_timer_services();
    rem_con_paused = true;
    fflush(stdout);
    if (log_stream)
        fflush(log_stream);
}

static bool some_line_connected()
{
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i)
        if (rem_con_lines[i].mux_line->connected)
            return true;
    return false;
}

// A line commands while it is connected and out of single-command mode; a dropped connection does
// not hold the simulation.
static bool some_line_commanding()
{
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i)
        if (rem_con_lines[i].mux_line->connected && !rem_con_lines[i].single_mode)
            return true;
    return false;
}

// Runs the simulation again once no connection is in multiple-command
// mode; false when it stays paused.
static bool resume_simulation()
{
    // The first test keeps this from starting a simulation that the remote console did not stop,
    // which matters because the session calls it at the end of ordinary passes too.
    if (!rem_con_paused || some_line_commanding())
        return false;
    rem_con_paused = false;
    simulation_running = true;
    sim_start_timer_services();
    return true;
}

// CONTINUE, and a RUN, GO or BOOT of the master line that succeeded.
static void rem_con_continue(remcon_line *rem)
{
    remote_active_line = -1;
    // Outside master mode the temporary log has served its purpose. In master mode, or with a log
    // of the user's, the file stays open and only the start mark moves to its end, so that old
    // output is not copied to the next command.
    if (rem_con_temp_log && !rem_master_mode) {
        rem_con_close_temp_log();
    } else if (log_stream && log_stream != stdout && log_stream != stderr) {
        fflush(log_stream);
        fseeko(log_stream, 0, SEEK_END);
        rem_con_log_position = ftello(log_stream);
    }
    bool was_commanding = !rem->single_mode;
    rem->single_mode = 1;
    // Another connection that still gives commands keeps the simulation paused.
    if (was_commanding && resume_simulation()) {
        tmxr_line_puts(rem->mux_line, "Simulator Running...");
        tmxr_send_buffered_data(rem->mux_line);
        tell_other_lines(rem, [](TMXR_LINE *lp) { tmxr_line_puts(lp, "Simulator Running..."); });
    }
}

// The line's connection is gone: its REPEAT and sampling stop, and a
// command mode it was in ends.
static void rem_con_line_lost(remcon_line *rem)
{
    // Also run on a new connection, to clear what the previous user of the line left behind, and
    // on each pass for an unconnected line. It therefore has to do no harm when repeated, and the
    // setup routines are called only when there is something to stop.
    if (rem->repeat_usecs)
        rem_con_repeat_setup(rem, "STOP");
    if (!rem->samples.empty())
        rem_con_collect_setup(rem, "STOP");
    rem->single_mode = 1;
    rem->buffer.clear();
    rem->exec_next = nullptr;
    rem->repeat_due = 0;
    rem->discarding = false;
    rem->close_after_pass = false;
    // No one is left to receive the result, so the next session pass must not wait for this line
    // or take it up again.
    if (remote_active_line == rem->line) {
        remote_active_line = -1;
        rem_con_pending_command = nullptr;
    }
}

// The text is sent before the line is reset, since the reset closes the connection. The clean-up
// follows because it stops the line's REPEAT and sampling and ends its command mode.
static void rem_con_goodbye(remcon_line *rem)
{
    tmxr_line_puts(rem->mux_line, "\r\nGoodbye\r\n");
    tmxr_send_buffered_data(rem->mux_line);
    tmxr_reset_ln(rem->mux_line);
    rem_con_line_lost(rem);
}

// ---------------------------------------------------------------------------
// The listener

static std::string wru_text()
{
    char text[16];
    int32_t c = console_wru_char;
    // Three forms: a printable character in quotes, a control code up to 26 with a caret (5
    // becomes ^E, since 5 + 64 is the letter E), and anything else in octal, so that 27 becomes
    // '\033'.
    if (is_print_ascii(c))
        snprintf(text, sizeof text, "'%c'", c);
    else if (c <= 26)
        snprintf(text, sizeof text, "^%c", c + 64);
    else
        snprintf(text, sizeof text, "'\\%03o'", c);
    return text;
}

sim_status rem_con_listener_svc(UNIT *unit)
{
    // Returning without rescheduling ends the polling once the listener is closed. SET REMOTE
    // TELNET schedules the unit again after a successful attach.
    if (!rem_con_listening())
        return SCPE_OK;
    int32_t i = tmxr_poll_conn(&rem_con_mux);
    if (i >= 0) {
        remcon_line *rem = &rem_con_lines[i];
        TMXR_LINE *lp = rem->mux_line;
        // Makes sure the session gets going for the first connection; with no line connected and
        // no listener it stops rescheduling itself.
        event_schedule_after_usecs(session_unit(), POLL_USECS);
        lp->rx_enabled = 1;
        // Has to come before the mode and timeout are set, because it puts the line in
        // single-command mode.
        rem_con_line_lost(rem);
        rem->single_mode = is_master_line(i) ? 0 : 1;   // the master line starts commanding
        rem->timeout = rem_con_timeout;
        tmxr_line_printf(lp,
                         "%s Remote Console\r\nEnter single commands or to enter multiple command "
                         "mode enter the %s character\r%s",
                         simulator_name, wru_text().c_str(),
                         is_master_line(i) ? "" : "\nSimulator Running...");
        tmxr_send_buffered_data(lp);
    }
    tmxr_activate_after(unit, POLL_USECS);
    // The console's pending output is pushed along by the same one-second poll.
    if (console_line.connected)
        tmxr_send_buffered_data(&console_line);
    return SCPE_OK;
}

// Before a run in master mode: waits for connection 0, counting the
// one-second polls in the budget it shares with the console's wait.
static sim_status rem_con_master_check(int32_t seconds, int32_t *polls)
{
    // With no lines configured this stays null and the check ends in SCPE_TTMO once the budget is
    // used up. If the budget was spent before the call, the loop does not run but an existing
    // connection still passes.
    TMXR_LINE *lp = rem_con_mux.line_count > 0 ? rem_con_lines[0].mux_line : nullptr;
    for (; *polls < seconds; ++*polls) {
        rem_con_listener_svc(listener_unit());
        if (lp && lp->connected)
            break;
        // Reminds the user at polls 0, 10, 20 and so on, about every ten seconds.
        if (*polls % 10 == 0) {
            con_printf("Waiting for Remote Console connection\r\n");
            fflush(stdout);
            if (log_stream)
                fflush(log_stream);
        }
        sim_os_sleep_ms(1000);
    }
    if (!lp || !lp->connected)
        return SCPE_TTMO;
    // The master session needs the console on a port of its own; otherwise the connection is
    // refused and SCPE_EXIT ends the master loop.
    if (!console_is_telnet() && !console_is_serial()) {
        tmxr_line_puts(lp, "\r\nConsole port must be Telnet or Serial with Master Remote Console\r\n");
        tmxr_line_puts(lp, "Goodbye\r\n");
        rem_con_send_queued(&rem_con_lines[0]);
        // Gives the farewell a moment to leave before the reset closes the line.
        sim_os_sleep_ms(GOODBYE_PAUSE_MS);
        tmxr_reset_ln(lp);
        return msg_status(SCPE_EXIT,
                          "Console port must be Telnet or Serial with Master Remote Console\r\n");
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The session

namespace {

// What one pass over the lines ends with.
struct SESSION_PASS {
    int32_t step_count = 0;       // a STEP: the instructions to run
    bool handed_over = false;     // a command waits for run control
    sim_status stop = SCPE_OK;    // a status that ends the service at once
};

enum class LINE_NEXT { NEXT_LINE, RESTART, END_PASS };

// INCOMPLETE means there is nothing to run: the partial text waits in the line's buffer, or the
// line was discarded or is about to be closed.
enum class READ_RESULT { INCOMPLETE, COMPLETE };

}   // namespace

static bool input_waiting(TMXR_LINE *lp)
{
    return tmxr_rx_queue_length(lp) > 0;
}

static const char *prompt_of(const remcon_line *rem)
{
    return is_master_line(rem->line) ? "sim> " : sim_prompt;
}

// Wipes the echo one character at a time, which works because one echoed character stands for one
// in the buffer.
static void erase_typed(remcon_line *rem)
{
    for (size_t n = rem->buffer.size(); n > 0; --n)
        tmxr_line_puts(rem->mux_line, "\b \b");
    rem->buffer.clear();
}

// Reads the characters of a command.  Single-command mode takes only what
// has arrived and keeps a partial line for a later pass; multiple-command
// mode waits, sleeping, until the line is complete, the timeout passes or
// the connection closes.
static READ_RESULT read_command(remcon_line *rem, int32_t first, std::string &command)
{
    TMXR_LINE *lp = rem->mux_line;
    bool master_line = is_master_line(rem->line);
    // The time limit runs from the start of this wait, so the time that earlier commands took does
    // not count against the user.
    uint32_t last_input = sim_os_msec();
    for (;;) {
        // A character that serve_line has already read is used first. It is then set to -1 so that
        // the next round reads from the line.
        int32_t c = first;
        first = -1;
        if (c < 0) {
            c = tmxr_getc_ln(lp);
            if (!c) {
                if (rem->single_mode) {
                    tmxr_send_buffered_data(lp);
                    return READ_RESULT::INCOMPLETE;
                }
                tmxr_send_buffered_data(lp);
                // The unsigned difference stays right when the millisecond count wraps. A timeout
                // of 30 gives 30000 ms; a timeout of 0 and the master line wait without limit.
                if (!master_line && rem->timeout &&
                    sim_os_msec() - last_input >= static_cast<uint32_t>(rem->timeout) * 1000u) {
                    erase_typed(rem);
                    command = TIMEOUT_CONTINUE;
                    tmxr_line_printf(lp, "%s\n", command.c_str());
                    return READ_RESULT::COMPLETE;
                }
                sim_os_sleep_ms(READ_POLL_MS);
                // The loop holds up the session service, so nothing else receives characters
                // meanwhile. Without this poll neither new input nor a closed connection would be
                // noticed.
                tmxr_poll_rx(&rem_con_mux);
                if (!lp->connected) {
                    // Closing the connection resumes the simulation.
                    rem->buffer.clear();
                    command = CLOSE_CONTINUE;
                    return READ_RESULT::COMPLETE;
                }
                continue;
            }
            // Done after the test for zero, so that a character whose low eight bits are zero
            // reaches the case that ignores it and is not mistaken for no input.
            c &= 0xFF;
        }
        // Any character restarts the time limit, even one that is then ignored.
        last_input = sim_os_msec();
        if (rem->discarding) {
            // The rest of an overlong line never runs as a command.
            if (c == '\r' || c == '\n') {
                rem->discarding = false;
                // Single-command mode gives the pass back to the other lines. In multiple-command
                // mode the loop reads on for the next command.
                if (rem->single_mode)
                    return READ_RESULT::INCOMPLETE;
            }
            continue;
        }
        switch (c) {
        case 8:
        case 127:
            if (!rem->buffer.empty()) {
                rem->buffer.pop_back();
                tmxr_line_puts(lp, "\b \b");
            }
            break;
        // Control-U and Escape both drop the whole typed line.
        case 21:
        case 27:
            erase_typed(rem);
            break;
        case 0:
            break;
        // Many terminals end a line with CR and LF. The LF finds an empty buffer and is dropped;
        // otherwise it would count as a second, empty command. A lone LF after text still ends the
        // line.
        case '\n':
            if (rem->buffer.empty())
                break;
            [[fallthrough]];
        case '\r':
            command = rem->buffer;
            rem->buffer.clear();
            tmxr_line_puts(lp, "\r\n");
            rem_con_debug(REM_DBG_RCV, "Got Command (%d bytes still in buffer): %s\n",
                          tmxr_rx_queue_length(lp), command.c_str());
            return READ_RESULT::COMPLETE;
        // Control-D and Control-Z close the connection. A commanding line first runs a CONTINUE,
        // so the simulation is released in the usual way, and the session says goodbye when the
        // command is done. In single-command mode there is nothing to release.
        case 4:
        case 26:
            erase_typed(rem);
            rem->close_after_pass = true;
            if (rem->single_mode)
                return READ_RESULT::INCOMPLETE;
            command = CLOSE_CONTINUE;
            tmxr_line_printf(lp, "%s\n", command.c_str());
            return READ_RESULT::COMPLETE;
        default:
            tmxr_putc_ln(lp, c);
            rem->buffer += static_cast<char>(c);
            // The cut-off text is returned so that run_line_command can report it as too long. The
            // rest of the line is still arriving and is marked to be dropped up to its end.
            if (rem->buffer.size() >= CMD_LINE_SIZE) {
                command = rem->buffer;
                rem->buffer.clear();
                rem->discarding = true;
                tmxr_line_puts(lp, "\r\n");
                return READ_RESULT::COMPLETE;
            }
            break;
        }
    }
}

// A command of the line's EXECUTE list or its due REPEAT, echoed after the
// prompt; false when there is none.
static bool take_listed_command(remcon_line *rem, std::string &command)
{
    TMXR_LINE *lp = rem->mux_line;
    bool taken = rem_con_next_exec_command(rem, command);
    // Typed input goes ahead of a due REPEAT, which keeps its mark and runs on a later pass.
    if (!taken && rem->repeat_due && !input_waiting(lp)) {
        rem->repeat_due = 0;
        // The repeated command becomes an EXECUTE list, so one REPEAT can hold several commands.
        // exec_next points into exec_buffer, so the buffer must not be changed without setting the
        // pointer anew.
        rem->exec_buffer = rem->repeat_command;
        rem->exec_next = rem->exec_buffer.c_str();
        taken = rem_con_next_exec_command(rem, command);
    }
    if (taken)
        tmxr_line_printf(lp, "%s%s\n", is_master_line(rem->line) ? "SIM> " : sim_prompt,
                         command.c_str());
    return taken;
}

// STEP [n]: n from 1 to 2147483647, default 1.
static sim_status parse_step(const char *text, int32_t *count)
{
    char word[CMD_LINE_SIZE];
    const char *rest = scan_token(text, word);
    *count = 1;
    if (!word[0])
        return SCPE_OK;
    if (*rest)
        return SCPE_2MARG;
    sim_status st;
    // The upper limit makes the later cast to int32_t exact. Zero is refused, since a step_count
    // of 0 in SESSION_PASS means that there was no STEP.
    sim_value n = parse_unsigned(word, 10, 2147483647, &st);
    if (st != SCPE_OK || n == 0)
        return SCPE_ARG;
    *count = static_cast<int32_t>(n);
    return SCPE_OK;
}

// A command of a line in single-command mode is complete once its output
// has been copied: the temporary log goes, so that no file is left behind.
static void finish_single_command(const remcon_line *rem)
{
    // The master session keeps its temporary log until run_master_loop ends.
    if (rem->single_mode && !rem_master_mode)
        rem_con_close_temp_log();
}

// A line returning from a handed-over command, a STEP or a comment.
static void take_up_returning_line(remcon_line *rem)
{
    rem_con_debug(REM_DBG_MODE, "Session: %d %s %s\n", rem->line, "Was Active",
                  is_master_line(rem->line) && !rem->single_mode ? "master_session && !single_mode"
                                                                 : "");
    remote_active_line = -1;
    // The step message is printed before the flush, so it lands in the log and is copied to the
    // line along with whatever the stepped instructions printed. The pending row is cleared only
    // afterwards, as it decides this test.
    if (!rem_con_pending_command)
        rem_con_status_message("STEP", SCPE_STEP);
    rem_con_flush_output(rem);
    rem_con_pending_command = nullptr;
    finish_single_command(rem);
}

// The line's command mode begins: the simulation stops and the other lines
// are told.
static void enter_multiple_mode(remcon_line *rem)
{
    TMXR_LINE *lp = rem->mux_line;
    rem->single_mode = 0;
    pause_simulation();
    // The log is marked before the stop message is printed; the flush that follows can then copy
    // the message to the user who asked for the pause.
    rem_con_log_start();
    rem_con_status_message("RUN", SCPE_STOP);
    rem_con_flush_output(rem);
    int32_t line = rem->line;
    const char *peer = peer_of(rem);
    tell_other_lines(rem, [line, peer](TMXR_LINE *other) {
        tmxr_line_printf(other, "\nRemote Console %d(%s) Entering Commands\n", line, peer);
    });
    if (!is_master_line(rem->line)) {
        tmxr_line_puts(lp, "\r\nSimulator paused.\r\n");
        if (rem->timeout) {
            tmxr_line_printf(lp, "Simulation will resume automatically if input is not received in %d seconds\n",
                             rem->timeout);
            tmxr_line_puts(lp, "\r\n");
        }
    }
    tmxr_send_buffered_data(lp);
}

// Runs one command of the line (steps after reading).  Returns how the pass
// goes on; *again asks for the prompt and the next command of a line in
// multiple-command mode.
static LINE_NEXT run_line_command(remcon_line *rem, const std::string &typed, SESSION_PASS &pass,
                                  bool *again)
{
    TMXR_LINE *lp = rem->mux_line;
    const int32_t i = rem->line;
    // Taken before the command runs, so that the check near the end can still tell that this was
    // the master line if master mode has ended.
    const bool master_line = is_master_line(i);
    *again = false;
    if (!rem_master_mode)
        con_printf("Remote Console Command from %s> %s\r\n", peer_of(rem), typed.c_str());
    if (typed.size() > LONGEST_COMMAND) {
        con_printf("\r\nLine too long. Ignored.  Continuing Simulator execution\r\n");
        tmxr_line_printf(lp, "\nLine too long. Ignored.  Continuing Simulator execution\n");
        tmxr_send_buffered_data(lp);
        *again = !rem->single_mode;
        return LINE_NEXT::NEXT_LINE;
    }
    const char *text = skip_spaces(typed.c_str());
    if (!*text) {
        *again = !rem->single_mode;
        return LINE_NEXT::NEXT_LINE;
    }
    // Run control gets the text before substitution, because sim_rem_con_process_command does its
    // own. The copy in work is expanded here just to recognise the command and to run those the
    // session handles itself.
    str_copy_bounded(rem_con_command_text, text, sizeof rem_con_command_text);
    char work[CMD_LINE_SIZE];
    str_copy_bounded(work, text, sizeof work);
    substitute_args_ex(work, sizeof work, nullptr, true, false);
    char name[CMD_LINE_SIZE];
    const char *rest = skip_spaces(scan_command_name(skip_spaces(work), name, sizeof name));
    rem_cmd_line = i;
    // Switches left over from an earlier command must not affect this one.
    cmd_switches = 0;
    rem_con_log_start();

    // Framework names win: a word is tried as an abbreviation of REPEAT, COLLECT, SAMPLEOUT or
    // EXECUTE only when the framework knows no command for it.
    CMDTAB *cmdp = find_command(name);
    if (!cmdp)
        cmdp = name[0] ? find_in_table_abbrev(remote_only_commands, name) : nullptr;
    sim_status stat = SCPE_OK;
    bool completed_here = false;
    if (!cmdp) {
        // A comment has no output of its own, but it goes through the same path as a returning
        // command. The non-null row keeps that path from reporting a STEP.
        if (*text == ';' || *text == '#') {
            rem_cmd_line = -1;
            remote_active_line = i;
            rem_con_pending_command = &no_command_row;
            take_up_returning_line(rem);
            return LINE_NEXT::RESTART;
        }
        stat = SCPE_UNK;
    } else {
        // Known to the framework is not enough: the command must also be in the table of the
        // line's present mode. The action in that row selects the branch below, while the
        // framework's row still supplies the real handler.
        CMDTAB *mode_row = row_named(table_of_line(rem), cmdp->name);
        rem_con_debug(REM_DBG_CMD, "gbuf='%s', basecmd='%s', cmd='%s'\n", name, cmdp->name,
                      mode_row ? mode_row->name : "");
        command_action_routine action = mode_row ? mode_row->action : nullptr;
        if (!mode_row) {
            stat = SCPE_INVREM;
        } else if (action == continue_cmd) {
            rem_con_debug(REM_DBG_CMD, "continue_cmd executing\n");
            rem_cmd_line = -1;
            rem_con_continue(rem);
            return LINE_NEXT::NEXT_LINE;
        } else if (cmdp->action == exit_command) {
            rem_cmd_line = -1;
            // The exit status ends the session service, so the simulator's run loop sees it as the
            // reason to stop.
            pass.stop = exit_command(cmdp->arg, rest);
            return LINE_NEXT::END_PASS;
        } else if (action == step_cmd) {
            rem_con_debug(REM_DBG_CMD, "step_cmd executing\n");
            int32_t count;
            stat = parse_step(rest, &count);
            if (stat == SCPE_OK) {
                // Marks the line as waiting. The pass then requeues the session unit after the
                // counted instructions, and the next pass takes the line up here.
                remote_active_line = i;
                pass.step_count = count;
            }
        } else if (action == run_cmd) {
            rem_con_debug(REM_DBG_CMD, "run_cmd executing\n");
            // A simulation is already under way beneath this service, so the framework's handler
            // may only prepare the run. rem_con_continue then lets the paused simulation go on.
            // The flag is removed again whether or not the preparation succeeded.
            cmd_switches |= SWMASK_RUN_SETUP_ONLY;
            stat = cmdp->action(cmdp->arg, rest);
            cmd_switches &= ~SWMASK_RUN_SETUP_ONLY;
            if (stat == SCPE_OK) {
                rem_cmd_line = -1;
                rem_con_continue(rem);
                return LINE_NEXT::NEXT_LINE;
            }
        } else if (action == sampleout_cmd) {
            rem_con_debug(REM_DBG_CMD, "sampleout_cmd executing\n");
            // SAMPLEOUT writes directly to the line instead of through the log.
            // rem_con_flush_output sees the redirection, skips the copy and ends the redirection.
            output_redirect_line = lp;
            stat = rem_con_sampleout(stdout, rem);
            completed_here = true;
        } else if (action == repeat_cmd) {
            rem_con_debug(REM_DBG_CMD, "repeat_cmd executing\n");
            stat = rem_con_repeat_setup(rem, rest);
            completed_here = true;
        } else if (action == execute_cmd) {
            rem_con_debug(REM_DBG_CMD, "execute_cmd executing\n");
            // A list is already running from exec_buffer; replacing it would pull the text out
            // from under exec_next, so a nested EXECUTE is refused.
            if (rem->exec_next) {
                stat = SCPE_IERR;
            } else {
                // Copied, because rest points into the local buffer and the list outlives this
                // call.
                rem->exec_buffer = rest;
                rem->exec_next = rem->exec_buffer.c_str();
            }
            completed_here = true;
        } else if (action == collect_cmd) {
            rem_con_debug(REM_DBG_CMD, "collect_cmd executing\n");
            stat = rem_con_collect_setup(rem, rest);
            completed_here = true;
        } else {
            rem_con_debug(REM_DBG_CMD, "Processing Command via SCPE_REMOTE\n");
            // The other commands are run by run control, outside this event service. SCPE_REMOTE
            // asks for that, and the active line makes the next session pass deliver the output
            // here.
            remote_active_line = i;
            pass.handed_over = true;
            stat = SCPE_REMOTE;
        }
    }

    rem_cmd_line = -1;
    // SCPE_REMOTE is a request and not a result, so it is not shown. Other failures are reported
    // before the flush, which carries the message to the line.
    if (stat != SCPE_OK && bare_status(stat) != SCPE_REMOTE)
        rem_con_status_message(cmdp ? cmdp->name : name, stat);
    rem_con_flush_output(rem);
    // Master mode ended during the command: the line drops to single-command mode and the run
    // stops.
    if (master_line && !rem_master_mode) {
        rem->single_mode = 1;
        pass.stop = SCPE_STOP;
        return LINE_NEXT::END_PASS;
    }
    // One command at a time goes to run control, and a STEP keeps the
    // session unit for its count: the other lines wait for the next pass.
    if (pass.handed_over || pass.step_count)
        return LINE_NEXT::END_PASS;
    // Reached only by commands that are finished; one that was handed over still needs the log for
    // its output and closes it when the line is taken up again.
    finish_single_command(rem);
    *again = !rem->single_mode && (stat != SCPE_OK || completed_here);
    return LINE_NEXT::NEXT_LINE;
}

// Steps 4 to 13 for one line.
static LINE_NEXT serve_line(remcon_line *rem, SESSION_PASS &pass)
{
    TMXR_LINE *lp = rem->mux_line;
    const int32_t i = rem->line;
    const bool master_line = is_master_line(i);
    int32_t first = -1;
    // The master line in command mode keeps the simulation paused, so the pause is renewed on each
    // pass. The notice to the others is left out while a list runs, so they do not get it once per
    // listed command.
    if (master_line && !rem->single_mode) {
        rem_con_debug(REM_DBG_MODE, "Session: %d %s %s\n", i, "", "master_session && !single_mode");
        pause_simulation();
        if (!rem->exec_next) {
            const char *peer = peer_of(rem);
            tell_other_lines(rem, [peer](TMXR_LINE *other) {
                tmxr_line_printf(other, "\nRemote Master Console(%s) Entering Commands\n", peer);
            });
        }
    } else if (!rem->single_mode) {
        // A paused line is taken up at once: the simulation waits for its
        // next command rather than running on until a key arrives.
    } else if ((rem->repeat_due || rem->exec_next) && rem->buffer.empty() && !input_waiting(lp)) {
        // A due REPEAT or a running EXECUTE list goes on at once.
    } else {
        // Takes one character without waiting, since the simulation is still running. A line that
        // has sent nothing costs the pass almost nothing.
        int32_t c = tmxr_getc_ln(lp);
        if (!c)
            return LINE_NEXT::NEXT_LINE;
        c &= 0xFF;
        // The attention character acts at once and is not added to the text. While the tail of an
        // overlong line is being dropped it has no special meaning and is dropped too.
        if (c == console_wru_char && !rem->discarding) {
            enter_multiple_mode(rem);
        } else if (rem->buffer.empty() && (c == '\n' || c == '\r') && !rem->discarding) {
            return LINE_NEXT::NEXT_LINE;
        } else if ((c == 4 || c == 26) && !rem->discarding) {
            rem_con_goodbye(rem);
            return LINE_NEXT::NEXT_LINE;
        } else {
            // The prompt appears with the first character of a command. A partial line that
            // continues on a later pass is not prompted again.
            if (rem->buffer.empty() && !rem->discarding) {
                const char *prompt = master_line ? (simulation_running ? "SIM> " : "sim> ")
                                                 : sim_prompt;
                tmxr_line_printf(lp, "\r\n%s", prompt);
                rem_con_debug(REM_DBG_XMT, "Prompt Written: %s\n", prompt);
                // With more input waiting the prompt is held back and sent together with the echo
                // that follows.
                if (!rem->exec_next && !input_waiting(lp))
                    tmxr_send_buffered_data(lp);
            }
            first = c;
        }
    }

    for (;;) {
        std::string command;
        bool listed = false;
        if (!rem->single_mode && !rem->exec_next)
            tmxr_line_puts(lp, prompt_of(rem));
        // A listed command may start only when no text has been typed, so that it is not mixed
        // into a half-entered line.
        if (rem->buffer.empty() && first < 0) {
            // Noted beforehand, because asking for the next command can end the list.
            bool had_list = rem->exec_next != nullptr;
            listed = take_listed_command(rem, command);
            if (!listed && had_list && !rem->single_mode)
                tmxr_line_puts(lp, prompt_of(rem));   // the list ended: the prompt once more
        }
        if (!listed) {
            READ_RESULT r = read_command(rem, first, command);
            first = -1;
            if (r == READ_RESULT::INCOMPLETE)
                return LINE_NEXT::NEXT_LINE;
        }
        bool again;
        LINE_NEXT next = run_line_command(rem, command, pass, &again);
        if (!again)
            return next;
    }
}

sim_status rem_con_session_svc(UNIT *unit)
{
    // Receives for all lines at once; the characters are then taken line by line below.
    tmxr_poll_rx(&rem_con_mux);
    SESSION_PASS pass;
    const int32_t count = rem_con_mux.line_count;
    // A pass that follows a handed-over command or STEP begins with the line that is waiting for
    // it. An index beyond the present number of lines falls back to 0.
    int32_t start = remote_active_line >= 0 && remote_active_line < count ? remote_active_line : 0;
    bool returning = remote_active_line >= 0;
    for (int32_t i = start; i < count; ++i) {
        remcon_line *rem = &rem_con_lines[i];
        bool was_active = returning && i == start;
        // Only the first line visited can be the returning one. After a restart the same line is
        // served like the others.
        returning = false;
        if (!rem->mux_line->connected) {
            rem_con_line_lost(rem);
            continue;
        }
        if (is_master_line(i) && !rem_con_master_announced) {
            tmxr_line_printf(rem->mux_line, "\nMaster Mode Session\r\n");
            rem_con_master_announced = true;
        }
        LINE_NEXT next;
        if (was_active) {
            take_up_returning_line(rem);
            next = LINE_NEXT::RESTART;
        } else {
            next = serve_line(rem, pass);
        }
        // Done after the line's command, so the CONTINUE that goes with a close has already taken
        // effect.
        if (rem->close_after_pass)
            rem_con_goodbye(rem);
        if (next == LINE_NEXT::END_PASS)
            break;
        // The loop's increment makes this 0, so the lines before the returning one, skipped at the
        // start, get their turn.
        if (next == LINE_NEXT::RESTART)
            i = -1;
    }
    if (pass.stop != SCPE_OK) {
        // The run itself is ending, so a later pass must not think that it has a paused simulation
        // to resume.
        rem_con_paused = false;
        return pass.stop;
    }
    if (rem_con_master_announced && count > 0 &&
        rem_con_lines[0].mux_line->socket == TMXR_NO_SOCKET) {
        rem_con_paused = false;
        return msg_status(SCPE_EXIT, "Master Session Disconnect\n");
    }
    if (!pass.handed_over && !pass.step_count)
        resume_simulation();   // nobody is commanding any more (a connection closed)
    if (pass.step_count) {
        event_cancel(unit);
        // For STEP 5 the session comes back after 5 instructions. Any earlier entry has been
        // cancelled, because a regular poll would interrupt the step.
        tmxr_activate(unit, pass.step_count);
    } else if (remote_active_line < 0 && (rem_con_listening() || some_line_connected())) {
        tmxr_activate_after(unit, SESSION_USECS);
    }
    if (pass.handed_over)
        return SCPE_REMOTE;
    // The loop is still running although master mode was switched off. The stop returns control to
    // run_master_loop, and SCPE_REPORTED keeps it from being announced again.
    if (rem_con_master_loop && !rem_master_mode && count > 0) {
        tmxr_line_puts(rem_con_lines[0].mux_line, "Non Master Mode Session...");
        tmxr_send_buffered_data(rem_con_lines[0].mux_line);
        rem_con_paused = false;
        return SCPE_STOP | SCPE_REPORTED;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The command handed over to run control

void sim_rem_con_process_command()
{
    char line[CMD_LINE_SIZE];
    // Works from the saved original text, so arguments are expanded as they stand when the command
    // runs.
    str_copy_bounded(line, skip_spaces(rem_con_command_text), sizeof line);
    substitute_args_ex(line, sizeof line, nullptr, true, false);
    char name[CMD_LINE_SIZE];
    const char *rest = skip_spaces(scan_command_name(skip_spaces(line), name, sizeof name));
    CMDTAB *cmdp = find_command(name);
    // Set even for an unknown word, since a null here would make the returning line report a STEP.
    rem_con_pending_command = cmdp ? cmdp : &no_command_row;
    // Puts the host terminal in command mode while the handler runs; sim_ttrun below switches it
    // back.
    sim_os_ttcmd();
    const uint32_t saved_switches = cmd_switches;
    const int32_t saved_cmd_line = rem_cmd_line;
    const bool saved_from_remote = command_from_remote_line;
    cmd_switches = 0;
    // Lets SET REMOTE and SHOW REMOTE see which connection gave the command. The three saved
    // values are restored afterwards because this call happens in the middle of a run.
    rem_cmd_line = remote_active_line;
    command_from_remote_line = true;
    sim_status st = SCPE_UNK;
    if (cmdp)
        st = cmdp->action == help_command ? rem_con_help(cmdp->arg, rest)
                                          : cmdp->action(cmdp->arg, rest);
    command_from_remote_line = saved_from_remote;
    rem_cmd_line = saved_cmd_line;
    if (st != SCPE_OK)
        st = rem_con_status_message(name, st);
    last_command_status = bare_status(st);
    sim_ttrun();
    // Brings the session back without the usual delay to copy the output to the waiting line.
    session_now();
    cmd_switches = saved_switches;
}

// The hooks of run control and the console's check before a run.
static const bool rem_con_hooks_installed = [] {
    // Set during static initialisation; the constant exists to make this function run then.
    rem_con_process_command_hook = sim_rem_con_process_command;
    rem_master_console_check = rem_con_master_check;
    return true;
}();

// ---------------------------------------------------------------------------
// Reset

sim_status sim_rem_con_reset(DEVICE *dev)
{
    rem_con_debug(REM_DBG_TRC, "sim_rem_con_reset(lines=%d)\n", rem_con_mux.line_count);
    // No connections have been configured yet, so there is nothing to schedule.
    if (!dev->units)
        return SCPE_OK;
    bool connected = false;
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i) {
        remcon_line *rem = &rem_con_lines[i];
        if (!rem->mux_line->connected)
            continue;
        connected = true;
        rem_con_debug(REM_DBG_TRC, "sim_rem_con_reset(line=%d, usecs=%d)\n", i, rem->repeat_usecs);
        // REPEAT is timed in microseconds and sampling in simulation cycles, so the two units are
        // queued by different calls.
        if (rem->repeat_usecs)
            event_schedule_after_usecs(rem->repeat_unit, static_cast<uint32_t>(rem->repeat_usecs));
        if (rem->sample_cycles)
            event_schedule(rem->sample_unit, rem->sample_cycles);
    }
    // A reset takes every unit off the queue: the connections that exist
    // are served again.
    if (connected)
        event_schedule_after_usecs(session_unit(), SESSION_USECS);
    // Called directly so that the listener, if it is open, polls once and puts itself back on the
    // queue.
    return rem_con_listener_svc(listener_unit());
}

// ---------------------------------------------------------------------------
// SET REMOTE

static void release_units()
{
    if (!rem_con_units)
        return;
    for (uint32_t u = 0; u < rem_con_dev.unit_count; ++u) {
        UNIT *unit = &rem_con_units[u];
        // Cancelled first, because the event queue would otherwise keep a pointer to a unit that
        // is about to be freed. The names are C strings on the heap that the unit owns, and
        // deleting the array does not release them.
        event_cancel(unit);
        free(unit->unit_name);
        free(unit->file_name);
    }
    rem_con_dev.units = nullptr;
    rem_con_dev.unit_count = 0;
    rem_con_units.reset();
}

// The decimal value of a setting, at most maximum; SCPE_ARG without one.
static sim_status setting_value(const char *value, sim_value maximum, sim_value *n)
{
    if (!value || !*value)
        return SCPE_ARG;
    sim_status st;
    *n = parse_unsigned(value, 10, maximum, &st);
    return st;
}

static sim_status set_remote_connections(int32_t, const char *value)
{
    sim_value n;
    sim_status st = setting_value(value, REM_CON_MAX_CONNECTIONS, &n);
    if (st != SCPE_OK)
        return st;
    // Refused while listening, as open connections refer to the arrays that are replaced below.
    if (rem_con_listening())
        return SCPE_ALATT;
    if (rem_con_units) {
        event_cancel(listener_unit());
        event_cancel(session_unit());
    }
    // Stopped through the normal routines while the old records and units still exist.
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i) {
        remcon_line *rem = &rem_con_lines[i];
        if (rem->repeat_usecs)
            rem_con_repeat_setup(rem, "STOP");
        if (!rem->samples.empty())
            rem_con_collect_setup(rem, "STOP");
    }
    if (rem_con_mux.line_count > 0)
        tmxr_close_master(&rem_con_mux);
    release_units();
    const int32_t lines = static_cast<int32_t>(n);
    const uint32_t unit_count = static_cast<uint32_t>(2 * lines + 2);
    mux_lines.reset(new TMXR_LINE[static_cast<size_t>(lines)]);
    line_records.reset(new remcon_line[static_cast<size_t>(lines)]);
    // The empty parentheses zero the units, so the fields not set below start as null or 0, and
    // release_units can free unused name pointers.
    rem_con_units.reset(new UNIT[unit_count]());
    rem_con_lines = line_records.get();
    rem_con_mux.line_count = lines;
    rem_con_mux.lines = mux_lines.get();
    rem_con_mux.device = &rem_con_dev;
    rem_con_mux.unit = &rem_con_units[0];
    rem_con_dev.units = rem_con_units.get();
    rem_con_dev.unit_count = unit_count;
    for (uint32_t u = 0; u < unit_count; ++u)
        rem_con_units[u].device = &rem_con_dev;
    rem_con_units[0].action = rem_con_listener_svc;
    rem_con_units[0].flags = UNITF_IDLE_CAPABLE;
    rem_con_units[1].action = rem_con_session_svc;
    rem_con_units[1].flags = UNITF_IDLE_CAPABLE | UNITF_DISABLED;
    for (int32_t i = 0; i < lines; ++i) {
        UNIT *repeat = &rem_con_units[static_cast<size_t>(2 + i)];
        UNIT *sample = &rem_con_units[static_cast<size_t>(2 + lines + i)];
        repeat->action = sim_rem_con_repeat_svc;
        repeat->flags = UNITF_DISABLED;
        // Tells the service routine which line its unit belongs to.
        repeat->dev_word1 = i;
        sample->action = sim_rem_con_smp_collect_svc;
        sample->flags = UNITF_DISABLED;
        sample->dev_word1 = i;
        remcon_line *rem = &rem_con_lines[i];
        rem->line = i;
        rem->mux_line = &mux_lines[static_cast<size_t>(i)];
        rem->mux_line->mux = &rem_con_mux;
        rem->repeat_unit = repeat;
        rem->sample_unit = sample;
    }
    memset(rem_con_command_text, 0, sizeof rem_con_command_text);
    return SCPE_OK;
}

static sim_status rem_con_notelnet()
{
    // Success when nothing is open lets SET REMOTE TELNET call this first without a check.
    if (!rem_con_listening())
        return SCPE_OK;
    tmxr_detach(&rem_con_mux, listener_unit());
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i) {
        remcon_line *rem = &rem_con_lines[i];
        rem->buffer.clear();
        rem->buffer.shrink_to_fit();
        // No line may still count as commanding once the connections are gone, or the simulation
        // would stay paused.
        rem->single_mode = 1;
    }
    return SCPE_OK;
}

static sim_status set_remote_telnet(int32_t flag, const char *value)
{
    if (!flag) {
        if (value && *skip_spaces(value))
            return SCPE_2MARG;
        return rem_con_notelnet();
    }
    char host[SOCK_TEXT_SIZE];
    char port[SOCK_TEXT_SIZE];
    // The address is checked before the present listener is closed, so a mistyped value leaves the
    // old one working.
    if (!value || !*value ||
        sock_parse_address(value, host, sizeof host, nullptr, port, sizeof port, nullptr) != 0)
        return SCPE_NOPARAM;
    rem_con_notelnet();
    // One connection is set up when the user has not chosen a number.
    if (rem_con_mux.line_count == 0) {
        sim_status st = set_remote_connections(0, "1");
        if (st != SCPE_OK)
            return st;
    }
    if (!rem_con_buffer_size)
        rem_con_buffer_size = REM_CON_DEFAULT_BUFFER;
    // The device joins the framework's list once, however often the port is changed.
    if (!rem_con_registered) {
        register_internal_device(&rem_con_dev);
        rem_con_registered = true;
    }
    sim_status st = tmxr_attach(&rem_con_mux, listener_unit(), value);
    if (st == SCPE_OK)
        event_schedule_after_usecs(listener_unit(), POLL_USECS);
    return st;
}

static sim_status set_remote_buffersize(int32_t, const char *value)
{
    sim_value n;
    sim_status st = setting_value(value, REM_CON_MAX_BUFFER, &n);
    if (st != SCPE_OK)
        return st;
    if (n < REM_CON_MIN_BUFFER)
        return msg_status(SCPE_ARG, "%d is too small.  Minimum size is %d\n", static_cast<int>(n),
                          REM_CON_MIN_BUFFER);
    rem_con_buffer_size = static_cast<int32_t>(n);
    std::string text = "BUFFERED=" + std::to_string(n);
    return tmxr_open_master(&rem_con_mux, text.c_str());
}

static sim_status set_remote_timeout(int32_t, const char *value)
{
    sim_value n;
    sim_status st = setting_value(value, REM_CON_MAX_TIMEOUT, &n);
    if (st != SCPE_OK)
        return st;
    // From a connection the command changes that connection's limit alone; from the local console
    // it changes the default for later connections.
    if (rem_cmd_line >= 0 && rem_cmd_line < rem_con_mux.line_count)
        rem_con_lines[rem_cmd_line].timeout = static_cast<int32_t>(n);
    else
        rem_con_timeout = static_cast<int32_t>(n);
    return SCPE_OK;
}

// The master loop: the simulation runs under the control of connection 0
// until EXIT, a lost connection or NOMASTER.
static sim_status run_master_loop()
{
    remcon_line *master = &rem_con_lines[0];
    rem_master_mode = true;
    con_printf("Command input starting on Master Remote Console Session\n");
    sim_status st = run_reset_all(0);
    if (st != SCPE_OK) {
        rem_master_mode = false;
        return st;
    }
    rem_con_master_loop = true;
    while (rem_master_mode) {
        master->single_mode = 0;
        // Each run begins with a session pass, so the master user gets the prompt before the
        // simulation advances.
        session_now();
        st = run_family_command(1, "");
        sim_status bare = bare_status(st);
        // A run that timed out waiting for the master connection is not reported; the loop simply
        // tries again.
        if (bare != SCPE_TTMO)
            rem_con_status_message("RUN", st);
        std::string actions;
        char action[CMD_LINE_SIZE];
        while (const char *a = sim_brk_getact(action, sizeof action))
            actions += (actions.empty() ? "" : ";") + std::string(a);
        if (!actions.empty()) {
            master->exec_buffer = actions;
            master->exec_next = master->exec_buffer.c_str();
        }
        if (bare == SCPE_EXIT) {
            rem_master_mode = false;
            break;
        }
        remote_active_line = 0;
        master->single_mode = 0;
        rem_con_pending_command = bare == SCPE_STEP ? nullptr : &no_command_row;
        rem_con_debug(REM_DBG_MODE,
                      "Master Session Returned: Status - %d Active_Line: %d, Mode: %s, Active Cmd: %s%s%s\n",
                      st, remote_active_line, master->single_mode ? "Single" : "^E Stopped",
                      rem_con_pending_command ? rem_con_pending_command->name : "",
                      actions.empty() ? "" : " Break Action: ", actions.c_str());
    }
    rem_con_master_loop = false;
    rem_con_master_announced = false;
    rem_con_paused = false;
    remote_active_line = -1;
    rem_con_pending_command = nullptr;
    rem_con_close_temp_log();
    return st;
}

static sim_status set_remote_master(int32_t flag, const char *value)
{
    if (value)
        return SCPE_2MARG;
    // A remote line never changes the mode, but line 0 may leave master
    // mode; MASTER from any line would start a run inside the running one.
    if (rem_cmd_line >= 1 || (flag && rem_cmd_line >= 0))
        return msg_status(SCPE_INVREM, "Can't change Remote Console mode from Remote Console\n");
    if (flag && !rem_con_listening())
        return msg_status(SCPE_INVREM,
                          "Can't enable Remote Console Master mode with Remote Console disabled\n");
    if (!flag) {
        // Clearing the flag is enough to end the loop: the next session pass notices the mismatch
        // with rem_con_master_loop and stops the run.
        rem_master_mode = false;
        if (rem_con_mux.line_count > 0)
            rem_con_lines[0].single_mode = 1;
        return SCPE_OK;
    }
    return run_master_loop();
}

// The last value tells the handler which of two opposite commands was given; TELNET and NOTELNET
// share one handler, as do MASTER and NOMASTER. The handlers for the other rows ignore it.
static const CONSOLE_SET_ROW set_remote_rows[] = {
    {"CONNECTIONS", set_remote_connections, 0},
    {"TELNET", set_remote_telnet, 1},
    {"BUFFERSIZE", set_remote_buffersize, 1},
    {"NOTELNET", set_remote_telnet, 0},
    {"TIMEOUT", set_remote_timeout, 0},
    {"MASTER", set_remote_master, 1},
    {"NOMASTER", set_remote_master, 0},
    {nullptr, nullptr, 0},
};

sim_status set_remote_command(int32_t, const char *text)
{
    return set_option_list(text, set_remote_rows);
}

// ---------------------------------------------------------------------------
// SHOW REMOTE

sim_status show_remote_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (text && *skip_spaces(text))
        return SCPE_NOPARAM;
    if (rem_cmd_line >= 0) {
        if (is_master_line(rem_cmd_line))
            out_fprintf(st, "Running from Master Mode Remote Console Connection\n");
        else
            out_fprintf(st, "Running from Remote Console Connection %d\n", rem_cmd_line);
    }
    if (rem_con_mux.line_count > 1)
        out_fprintf(st, "Remote Console Input Connections from %d sources are supported concurrently\n",
                    rem_con_mux.line_count);
    if (rem_con_timeout)
        out_fprintf(st, "Remote Console Input automatically continues after %d seconds\n",
                    rem_con_timeout);
    if (rem_con_listening()) {
        // The address text is kept as the listener unit's file name and may be null.
        const char *port = listener_unit()->file_name;
        out_fprintf(st, "Remote Console Command Input listening on TCP port: %s\n", port ? port : "");
        out_fprintf(st, "Remote Console Per Command Output buffer size:      %d bytes\n",
                    rem_con_buffer_size);
    } else {
        out_fprintf(st, "Remote Console Command input is disabled\n");
    }
    bool first = true;
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i) {
        const remcon_line *rem = &rem_con_lines[i];
        if (!rem->mux_line->connected)
            continue;
        if (first)
            out_fprintf(st, "Remote Console Connections:\n");
        first = false;
        tmxr_show_line_connection(st, rem->mux_line, i);
        // Shown only where a connection differs from the default printed above, for example after
        // SET REMOTE TIMEOUT was given on that connection.
        if (rem->timeout != rem_con_timeout) {
            if (rem->timeout)
                out_fprintf(st, "Remote Console Input on connection %d automatically continues after %d seconds\n",
                            i, rem->timeout);
            else
                out_fprintf(st, "Remote Console Input on connection %d does not continue automatically\n",
                            i);
        }
        rem_con_show_line_activity(st, rem);
    }
    return SCPE_OK;
}
