// Command files: the engine that runs a file of framework commands, its
// arguments and nesting levels, the per-level ON condition actions, and the
// commands that steer a running file (GOTO, CALL, RETURN, SHIFT, ON, SLEEP,
// SET ON/NOON, SET VERIFY, SET MESSAGE, SET QUIET).

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/sim_fio.h"
#include "scp.h"
#include "sim_break.h"
#include "sim_output.h"
#include "sim_script.h"

int cmdfile_depth = 0;
FILE *cmdfile_file = nullptr;

namespace {

constexpr size_t CMDFILE_PATH_MAX = CMD_NAME_SIZE - 1;   // 639 characters

// State of one nesting level.
struct Level {
    std::string file_name;    // absolute path of the running file
    std::string label;        // CALL label the level started at
    int line_number = 0;
    std::string command;      // the line or action now running
    bool from_action = false;
    IF_STATE if_state{};
    bool on_check = false;
    char *on_actions[ON_SLOT_COUNT] = {};
};

Level levels[CMDFILE_MAX_DEPTH + 1];

Level &current_level()
{
    return levels[cmdfile_depth];
}

void release_on_slots(Level &lv, int count)
{
    for (int slot = 0; slot < count; ++slot) {
        free(lv.on_actions[slot]);
        lv.on_actions[slot] = nullptr;
    }
}

// Copies the check flag and the status actions (not CONTROL_C) of the caller.
bool inherit_on_state(Level &to, const Level &from)
{
    to.on_check = from.on_check;
    for (int slot = 0; slot < ON_SLOT_CONTROL_C; ++slot) {
        if (!from.on_actions[slot])
            continue;
        to.on_actions[slot] = strdup(from.on_actions[slot]);
        if (!to.on_actions[slot]) {
            release_on_slots(to, ON_SLOT_CONTROL_C);
            to.on_check = false;
            return false;
        }
    }
    return true;
}

// SET ON for the current level: checking on, and below the prompt a failing
// command or assertion without an action of its own ends the file.
void enable_on_checking(bool enable)
{
    Level &lv = current_level();
    lv.on_check = enable;
    if (cmdfile_depth == 0)
        return;
    for (int slot : {ON_SLOT_ERROR, static_cast<int>(SCPE_AFAIL)})
        if (!lv.on_actions[slot])
            lv.on_actions[slot] = strdup("RETURN");
}

// Commands whose success does not replace the status that %STATUS% shows.
bool keeps_last_status(const CMDTAB *row)
{
    static const command_action_routine quiet_commands[] = {
        return_command, shift_command, goto_command, on_command,
        echo_command, echof_command, sleep_command,
    };
    if (!row)
        return false;
    for (command_action_routine r : quiet_commands)
        if (row->action == r)
            return true;
    return false;
}

// Splits text into at most ten arguments; a quoted argument runs to the
// next same quote and loses its quotes.  Returns the number found.
int split_arguments(const char *text, std::string args[CMDFILE_ARG_COUNT])
{
    int n = 0;
    const char *p = skip_spaces(text);
    while (*p && n < CMDFILE_ARG_COUNT) {
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            const char *close = strchr(p, quote);
            size_t len = close ? static_cast<size_t>(close - p) : strlen(p);
            args[n++].assign(p, len);
            p = close ? close + 1 : p + len;
        } else {
            size_t len = strcspn(p, " \t");
            args[n++].assign(p, len);
            p += len;
        }
        p = skip_spaces(p);
    }
    return n;
}

// Searches the running file for ":label"; the file continues after it.
sim_status goto_label(const char *target)
{
    Level &lv = current_level();
    long saved = ftell(cmdfile_file);
    if (saved < 0)
        return msg_status(SCPE_IERR, "goto ftell error: %s\n", strerror(errno));
    int saved_line = lv.line_number;
    bool saved_verify = verify_mode;
    rewind(cmdfile_file);
    verify_mode = false;
    lv.line_number = 0;
    char line[CMD_NAME_SIZE];
    while (read_input_line(nullptr, line, sizeof line, cmdfile_file)) {
        ++lv.line_number;
        if (line[0] != ':')
            continue;
        char label[CMD_NAME_SIZE];
        scan_token(line + 1, label, sizeof label, 0, true, false, 0);
        if (strcmp(label, target) == 0) {
            sim_brk_clract();
            verify_mode = saved_verify;
            if (verify_mode)
                con_printf("%s> %s\n", cmdfile_position(), line);
            return SCPE_OK;
        }
    }
    verify_mode = saved_verify;
    lv.line_number = saved_line;
    if (fseek(cmdfile_file, saved, SEEK_SET) != 0)
        return msg_status(SCPE_IERR, "goto seek error: %s\n", strerror(errno));
    return msg_status(SCPE_ARG, "goto target '%s' not found\n", target);
}

// Gives the text after a command that takes no arguments.
sim_status no_more_arguments(const char *text)
{
    return *skip_spaces(text ? text : "") ? SCPE_2MARG : SCPE_OK;
}

// The settings of the caller that a file started with flag >= 0 restores.
struct SavedSettings {
    bool verify, messages, quiet, inherit;
    void restore() const
    {
        verify_mode = verify;
        show_messages = messages;
        quiet_mode = quiet;
        on_inherit = inherit;
    }
};

// One run of a command file, from its first line to its end.
struct FileRun {
    int32_t flag;
    FILE *file;
    int level;
    bool echo;
    std::string arg_storage[CMDFILE_ARG_COUNT];
    char *args[CMDFILE_ARG_COUNT] = {};
    sim_status status = SCPE_OK;      // last status
    bool returned = false;            // the loop ended at RETURN
    std::string return_text;          // RETURN's argument
    bool continue_file = true;

    void shift_arguments()
    {
        for (int i = 1; i < CMDFILE_ARG_COUNT - 1; ++i)
            args[i] = args[i + 1];
        args[CMDFILE_ARG_COUNT - 1] = nullptr;
    }
    void run_lines();
    void handle_status(const CMDTAB *row, const char *cmd);
};

void FileRun::run_lines()
{
    Level &lv = levels[level];
    char line[CMD_LINE_SIZE];
    while (continue_file) {
        // 1. Ctrl-C: the level's CONTROL_C action, or the end of the file.
        if (stop_requested) {
            if (!lv.on_actions[ON_SLOT_CONTROL_C])
                break;
            stop_requested = false;
            sim_brk_setact(lv.on_actions[ON_SLOT_CONTROL_C]);
        }
        // 2. A pending action comes before the next line of the file.
        char *cmd = sim_brk_getact(line, sizeof line);
        if (cmd) {
            lv.from_action = true;
        } else {
            // Counted first: a comment line echoes its position as it is read.
            ++lv.line_number;
            cmd = read_input_line(nullptr, line, sizeof line, file);
            if (!cmd) {
                --lv.line_number;
                status = SCPE_OK;
                break;
            }
            lv.from_action = false;
            if (input_line_overflow) {
                cmd_echoed = true;
                status = msg_status(SCPE_ARG, "%s> Line longer than %d characters ignored\n",
                                    cmdfile_position(), CMD_LINE_SIZE - 1);
                continue;
            }
        }
        // 3. and 4. Expansion, echo, labels.
        SCRIPT_TRACE(SCP_DBG_DO, "Input Command:    %s\n", cmd);
        substitute_args(cmd, sizeof line, args);
        SCRIPT_TRACE(SCP_DBG_DO, "Expanded Command: %s\n", cmd);
        if (*cmd == '\0')
            continue;
        if (echo)
            con_printf("%s> %s\n", cmdfile_position(), cmd);
        if (*cmd == ':')
            continue;
        // 5. The command word and the per-command state.
        lv.command = cmd;
        char word[CMD_LINE_SIZE];
        const char *rest = scan_command_name(cmd, word, sizeof word);
        cmdfile_file = file;
        cmd_switches = 0;
        number_switch = 0;
        verify_mode = echo;
        cmd_echoed = echo;
        if (!lv.from_action)
            if_state_next_line();
        // 6. and 7. Look-up and dispatch; RETURN, DO and SHIFT are the
        // engine's own.
        CMDTAB *row = find_command(word);
        if (!row) {
            status = SCPE_UNK;
        } else if (row->action == return_command) {
            returned = true;
            return_text = skip_spaces(rest);
            break;
        } else if (row->action == do_command) {
            status = cmdfile_depth >= CMDFILE_MAX_DEPTH
                         ? SCPE_NEST
                         : do_cmd_label(cmdfile_depth + 1, rest, nullptr);
        } else if (row->action == shift_command) {
            shift_arguments();
            status = SCPE_OK;
        } else {
            status = row->action(row->arg, rest);
        }
        SCRIPT_TRACE(SCP_DBG_DO, "Command '%s', Result: 0x%X - %s\n", row ? row->name : word,
                static_cast<unsigned>(status), status_text(status));
        handle_status(row, cmd);
    }
}

// Step 8 onwards of a line: record, report and dispatch the status.
void FileRun::handle_status(const CMDTAB *row, const char *cmd)
{
    Level &lv = levels[level];
    sim_status bare = bare_status(status);
    bool silent = (status & SCPE_REPORTED) || !show_messages;
    if ((bare != SCPE_OK && bare != SCPE_EXPECT) || !keeps_last_status(row))
        last_command_status = bare;
    echo = verify_mode;

    if (bare == SCPE_EXIT)
        continue_file = false;
    if (bare == SCPE_AFAIL && !(lv.on_check && lv.on_actions[SCPE_AFAIL]))
        continue_file = false;

    bool has_message = row && row->message;
    if (bare >= SCPE_BASE && bare != SCPE_STEP && bare != SCPE_EXIT && !echo && !silent &&
        !has_message)
        con_printf("%s> %s\n", cmdfile_position(), cmd);
    if (!silent) {
        if (has_message)
            row->message((echo || quiet_mode) ? nullptr : cmd, bare);
        else if (bare >= SCPE_BASE)
            con_printf("%s\n", status_text(bare));
    }
    if (bare == SCPE_EXPECT) {
        status = SCPE_OK;
        bare = SCPE_OK;
    }
    if (continue_file && lv.on_check && bare != SCPE_OK && bare != SCPE_STEP) {
        const char *action = bare <= SCPE_MAX_ERR ? lv.on_actions[bare] : nullptr;
        if (!action)
            action = lv.on_actions[ON_SLOT_ERROR];
        if (action)
            sim_brk_setact(action);
        else
            sim_brk_clract();
    }
}

}   // namespace

const char *cmdfile_position()
{
    static std::string text;
    const Level &lv = current_level();
    text = lv.file_name;
    if (!lv.label.empty())
        text += "::" + lv.label;
    text += "-" + std::to_string(lv.line_number);
    return text.c_str();
}

const char *cmdfile_command_text()
{
    return current_level().command.c_str();
}

bool on_check_enabled(int level)
{
    return level >= 0 && level <= CMDFILE_MAX_DEPTH && levels[level].on_check;
}

const char *on_action_text(int level, int slot)
{
    if (level < 0 || level > CMDFILE_MAX_DEPTH || slot < 0 || slot >= ON_SLOT_COUNT)
        return nullptr;
    return levels[level].on_actions[slot];
}

IF_STATE &if_state()
{
    return current_level().if_state;
}

void if_state_next_line()
{
    IF_STATE &s = if_state();
    s.last_executed = s.executed;
    s.last_result = s.result;
    s.executed = false;
    s.result = false;
}

bool command_from_action()
{
    return current_level().from_action;
}

void set_command_from_action(bool from_action)
{
    current_level().from_action = from_action;
}

sim_status do_command(int32_t flag, const char *text)
{
    return do_cmd_label(flag, text, nullptr);
}

sim_status do_cmd_label(int32_t flag, const char *text, const char *label)
{
    const char *label_text = label ? label : "";
    SCRIPT_TRACE(SCP_DBG_DO, "do_cmd_label(%d, flag=%d, '%s', '%s')\n", cmdfile_depth, flag, text,
            label_text);
    std::string entry_text = text;
    sim_status result = SCPE_OK;
    auto finish = [&](sim_status st) {
        SCRIPT_TRACE(SCP_DBG_DO, "do_cmd_label - exiting - stat:%d (%d, flag=%d, '%s', '%s')\n",
                static_cast<int>(st), cmdfile_depth, flag, entry_text.c_str(), label_text);
        return st;
    };

    // 1. Switches of a DO.
    if (flag > 0) {
        text = take_switches(text);
        if (!text)
            return finish(SCPE_INVSW);
    }
    // 2. Settings for this run.
    const SavedSettings saved{verify_mode, show_messages, quiet_mode, on_inherit};
    bool echo = (cmd_switches & swmask('V')) || verify_mode;
    bool error_abort = (cmd_switches & swmask('E')) != 0;
    quiet_mode = (cmd_switches & swmask('Q')) || quiet_mode;
    on_inherit = (cmd_switches & swmask('O')) || on_inherit;

    // 3. Arguments.
    char bounded[CMD_LINE_SIZE];
    str_copy_bounded(bounded, text, sizeof bounded);
    FileRun run{};
    run.flag = flag;
    int count = split_arguments(bounded, run.arg_storage);
    if (count == 0) {
        saved.restore();
        return finish(SCPE_2FARG);
    }
    for (int i = 0; i < count; ++i)
        run.args[i] = run.arg_storage[i].data();

    // 4. The file, or the file with ".sim" appended.
    std::string opened = run.arg_storage[0];
    FILE *file = fopen(opened.c_str(), "r");
    if (!file) {
        opened += ".sim";
        file = fopen(opened.c_str(), "r");
    }
    if (!file) {
        if (flag == 0)
            fprintf(stderr, "Can't open file %s\n", run.arg_storage[0].c_str());
        saved.restore();
        return finish(SCPE_OPENERR);
    }
    // 5. A new level, unless this is a start-up script.
    if (flag >= 0) {
        if (cmdfile_depth >= CMDFILE_MAX_DEPTH) {
            fclose(file);
            saved.restore();
            return finish(SCPE_NEST);
        }
        Level &caller = current_level();
        ++cmdfile_depth;
        Level &fresh = current_level();
        fresh.on_check = false;
        release_on_slots(fresh, ON_SLOT_CONTROL_C);
        if (on_inherit && !inherit_on_state(fresh, caller)) {
            sim_brk_clract();
            --cmdfile_depth;
            fclose(file);
            saved.restore();
            return finish(SCPE_MEM);
        }
    }
    run.file = file;
    run.level = cmdfile_depth;
    Level &lv = current_level();
    const Level saved_position = [&] {
        Level copy;
        copy.file_name = lv.file_name;
        copy.label = lv.label;
        copy.line_number = lv.line_number;
        copy.command = lv.command;
        return copy;
    }();

    // 6. Where the level is.
    char *path = file_path_parts(opened.c_str(), "f");
    if (!path) {
        result = SCPE_MEM;
        run.continue_file = false;
    } else {
        lv.file_name.assign(path, std::min(strlen(path), CMDFILE_PATH_MAX));
        free(path);
    }
    lv.label = label_text;
    lv.line_number = 0;
    lv.command.clear();

    FILE *outer_file = cmdfile_file;
    cmdfile_file = file;
    run.echo = echo;

    // 7. Start at a label: a missing one ends the file like RETURN SCPE_ARG.
    if (label && run.continue_file) {
        verify_mode = echo;
        cmd_echoed = true;   // the caller shows its CALL line with the status
        if (bare_status(goto_label(label)) != SCPE_OK) {
            run.continue_file = false;
            run.returned = true;
            run.return_text = "SCPE_ARG";
        }
    }
    // 8. -E: SET ON for this level.
    if (error_abort && run.continue_file)
        enable_on_checking(true);
    // 9. The lines; comment lines before the first command echo too.
    if (run.continue_file) {
        verify_mode = echo;
        run.run_lines();
    }

    // 10. End of the file.
    fclose(file);
    cmdfile_file = outer_file;
    if (flag >= 0) {
        saved.restore();
        release_on_slots(lv, ON_SLOT_COUNT);
        lv.on_check = false;
        sim_brk_clract();
        lv.from_action = false;
        lv.if_state = IF_STATE{};
        --cmdfile_depth;
    } else {
        if (!on_inherit) {
            release_on_slots(lv, ON_SLOT_CONTROL_C);
            lv.on_check = false;
        }
        lv.file_name = saved_position.file_name;
        lv.label = saved_position.label;
        lv.line_number = saved_position.line_number;
        lv.command = saved_position.command;
    }
    if (result != SCPE_OK)
        return finish(result);

    // 11. Result.
    if (run.returned && !run.return_text.empty()) {
        sim_status code;
        if (status_parse(run.return_text.c_str(), &code) != SCPE_OK)
            code = SCPE_ARG;
        last_command_status = code;
        return finish(code);
    }
    sim_status last = bare_status(run.status);
    return finish(last == SCPE_OK ? SCPE_OK : (last | SCPE_REPORTED));
}

// ---------------------------------------------------------------------------
// Commands that steer a running file

sim_status goto_command(int32_t, const char *text)
{
    if (!cmdfile_file)
        return SCPE_UNK;
    char label[CMD_NAME_SIZE];
    scan_token(text, label, sizeof label, 0, true, false, 0);
    if (label[0] == '\0')
        return msg_status(SCPE_ARG, "Missing goto target\n");
    return goto_label(label);
}

// RETURN and SHIFT act on the running file, which the engine does itself;
// typed at the prompt they are unknown.
sim_status return_command(int32_t, const char *)
{
    return cmdfile_file ? SCPE_OK : SCPE_UNK;
}

sim_status shift_command(int32_t, const char *)
{
    return cmdfile_file ? SCPE_OK : SCPE_UNK;
}

sim_status call_command(int32_t, const char *text)
{
    if (!cmdfile_file)
        return SCPE_UNK;
    char label[CMD_NAME_SIZE];
    const char *rest = scan_token(text, label, sizeof label, 0, true, false, 0);
    if (label[0] == '\0')
        return SCPE_ARG;
    if (cmdfile_depth >= CMDFILE_MAX_DEPTH)
        return SCPE_NEST;
    // The section's %0 is this file; a path with a blank stays one argument.
    const std::string &path = current_level().file_name;
    std::string call_text;
    if (path.find_first_of(" \t") != std::string::npos) {
        char quote = path.find('"') == std::string::npos ? '"' : '\'';
        call_text = quote + path + quote;
    } else {
        call_text = path;
    }
    call_text += ' ';
    call_text += rest;
    cmd_switches |= swmask('O');
    return do_cmd_label(0, call_text.c_str(), label);
}

sim_status on_command(int32_t, const char *text)
{
    char condition[CMD_LINE_SIZE];
    const char *rest = scan_token(text, condition, sizeof condition, 0, true, false, 0);
    if (condition[0] == '\0')
        return SCPE_ARG;
    int slot;
    sim_status code;
    if (strcmp(condition, "ERROR") == 0) {
        slot = ON_SLOT_ERROR;
    } else if (status_parse(condition, &code) == SCPE_OK) {
        if (code == SCPE_OK)
            return msg_status(SCPE_ARG, "Invalid argument: %s\n", condition);
        slot = static_cast<int>(code);
    } else if (keyword_matches(condition, "CONTROL_C") || keyword_matches(condition, "SIGINT")) {
        slot = ON_SLOT_CONTROL_C;
    } else {
        return msg_status(SCPE_ARG, "Invalid argument: %s\n", condition);
    }
    Level &lv = current_level();
    free(lv.on_actions[slot]);
    lv.on_actions[slot] = nullptr;
    if (*rest) {
        lv.on_actions[slot] = strdup(rest);
        if (!lv.on_actions[slot])
            return SCPE_MEM;
    }
    return SCPE_OK;
}

sim_status set_on_command(int32_t enable, const char *text)
{
    char word[CMD_LINE_SIZE];
    const char *rest = scan_token(text ? text : "", word, sizeof word, 0, true, false, 0);
    if (word[0]) {
        if (!enable || *rest)
            return SCPE_2MARG;
        if (keyword_matches(word, "INHERIT"))
            on_inherit = true;
        else if (keyword_matches(word, "NOINHERIT"))
            on_inherit = false;
        else
            return SCPE_2MARG;
        return SCPE_OK;
    }
    enable_on_checking(enable != 0);
    return SCPE_OK;
}

sim_status proceed_command(int32_t, const char *text)
{
    return no_more_arguments(text);
}

// ---------------------------------------------------------------------------
// SLEEP

namespace {

// Sleeps up to ms milliseconds, in one-second pieces so that a Ctrl-C ends
// it soon.
void sleep_milliseconds(double ms)
{
    using clock = std::chrono::steady_clock;
    while (ms > 1000 && !stop_requested) {
        auto start = clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ms -= std::chrono::duration<double, std::milli>(clock::now() - start).count();
    }
    if (ms > 0 && !stop_requested)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

}   // namespace

sim_status sleep_command(int32_t, const char *text)
{
    const char *p = skip_spaces(text ? text : "");
    while (*p) {
        // A decimal number with an optional fraction, then the unit.
        double seconds = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            seconds = seconds * 10 + (*p - '0');
        if (*p == '.') {
            double scale = 0.1;
            for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10)
                seconds += (*p - '0') * scale;
        }
        double factor;
        switch (*p) {
        case 's': case 'S': factor = 1; ++p; break;
        case 'm': case 'M': factor = 60; ++p; break;
        case 'h': case 'H': factor = 3600; ++p; break;
        case 'd': case 'D': factor = 86400; ++p; break;
        case '\0': case ' ': case '\t': factor = 1; break;
        default:
            return msg_status(SCPE_ARG, "Invalid Sleep unit '%c'\n", *p);
        }
        if (*p && !is_space_ascii(static_cast<unsigned char>(*p)))
            return msg_status(SCPE_ARG, "Invalid Sleep unit '%c'\n", *p);
        sleep_milliseconds(seconds * factor * 1000);
        p = skip_spaces(p);
    }
    stop_requested = false;
    return SCPE_OK;
}
