// Command files: the engine that runs a file of framework commands, its
// arguments and nesting levels, and the commands that steer it.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_output.h"

int cmdfile_depth = 0;
FILE *cmdfile_file = nullptr;

namespace {

constexpr int CMDFILE_ARGS = 10;

// State of one nesting level.
struct Level {
    std::string file_name;    // absolute path of the running file
    std::string label;        // CALL label the level started at
    int line_number = 0;
    std::string command;      // the line or action now running
    bool from_action = false;
};

Level levels[CMDFILE_MAX_DEPTH + 1];

// Set by RETURN and SHIFT for the engine, which acts on them itself.
enum class Steer { none, return_now, shift };
Steer steer = Steer::none;
std::string return_text;

std::string absolute_path(const char *name)
{
    char resolved[PATH_MAX];
    if (realpath(name, resolved))
        return resolved;
    return name;
}

// Splits text into at most ten arguments; quoted arguments keep blanks.
int split_arguments(const char *text, std::string args[CMDFILE_ARGS])
{
    int n = 0;
    const char *p = skip_spaces(text);
    while (*p && n < CMDFILE_ARGS) {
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

}   // namespace

const char *cmdfile_position()
{
    static std::string text;
    const Level &lv = levels[cmdfile_depth];
    text = lv.file_name;
    if (!lv.label.empty())
        text += "::" + lv.label;
    text += "-" + std::to_string(lv.line_number);
    return text.c_str();
}

const char *cmdfile_command_text()
{
    return levels[cmdfile_depth].command.c_str();
}

sim_status do_command(int32_t flag, const char *text)
{
    return do_cmd_label(flag, text, nullptr);
}

// Searches the running file for ":label"; the file continues after it.
static sim_status goto_label(const char *target)
{
    Level &lv = levels[cmdfile_depth];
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

sim_status return_command(int32_t, const char *text)
{
    if (!cmdfile_file)
        return SCPE_UNK;
    steer = Steer::return_now;
    return_text = skip_spaces(text);
    return SCPE_OK;
}

sim_status shift_command(int32_t, const char *)
{
    if (!cmdfile_file)
        return SCPE_UNK;
    steer = Steer::shift;
    return SCPE_OK;
}

sim_status do_cmd_label(int32_t flag, const char *text, const char *label)
{
    // 1. Switches of a DO typed or nested.
    if (flag > 0) {
        text = take_switches(text);
        if (!text)
            return SCPE_INVSW;
    }
    // 2. Settings for this run.
    bool echo = (cmd_switches & swmask('V')) || verify_mode;
    bool saved_verify = verify_mode, saved_messages = show_messages;
    bool saved_quiet = quiet_mode, saved_inherit = on_inherit;
    quiet_mode = (cmd_switches & swmask('Q')) || quiet_mode;
    on_inherit = (cmd_switches & swmask('O')) || on_inherit;

    // 3. Arguments.
    if (strlen(text) > CMD_LINE_SIZE - 1)
        return SCPE_ARG;
    std::string args[CMDFILE_ARGS];
    if (split_arguments(text, args) == 0)
        return SCPE_2FARG;

    // 4. Open the file, with ".sim" appended as a second try.
    FILE *file = fopen(args[0].c_str(), "r");
    if (!file)
        file = fopen((args[0] + ".sim").c_str(), "r");
    if (!file) {
        if (flag == 0)
            fprintf(stderr, "Can't open file %s\n", args[0].c_str());
        quiet_mode = saved_quiet;
        on_inherit = saved_inherit;
        return SCPE_OPENERR;
    }
    // 5. A new level unless this is a start-up script.
    if (flag >= 0) {
        if (cmdfile_depth >= CMDFILE_MAX_DEPTH) {
            fclose(file);
            return SCPE_NEST;
        }
        ++cmdfile_depth;
    }
    Level &lv = levels[cmdfile_depth];
    Level saved_level = lv;
    // 6. Where the level is.
    lv.file_name = absolute_path(args[0].c_str());
    lv.label = label ? label : "";
    lv.line_number = 0;
    lv.command.clear();

    char *argv_copy[CMDFILE_ARGS + 1];
    std::string arg_storage[CMDFILE_ARGS];
    for (int i = 0; i < CMDFILE_ARGS; ++i) {
        arg_storage[i] = args[i];
        argv_copy[i] = arg_storage[i].empty() && i > 0 ? nullptr : arg_storage[i].data();
    }
    argv_copy[CMDFILE_ARGS] = nullptr;

    FILE *outer_file = cmdfile_file;
    cmdfile_file = file;
    sim_status status = SCPE_OK;
    bool returned = false;
    bool continue_file = true;

    // 7. Start at a label.
    if (label) {
        verify_mode = echo;
        char upper[CMD_NAME_SIZE];
        scan_token(label, upper, sizeof upper, 0, true, false, 0);
        lv.label = upper;
        status = goto_label(upper);
        if (bare_status(status) != SCPE_OK) {
            status = SCPE_ARG;
            continue_file = false;
            returned = true;
        }
    }

    char line[CMD_LINE_SIZE];
    while (continue_file) {
        if (stop_requested)
            break;
        const char *action = pending_action();
        char *cmd;
        if (action) {
            str_copy_bounded(line, action, sizeof line);
            cmd = line;
            lv.from_action = true;
        } else {
            cmd = read_input_line(nullptr, line, sizeof line, file);
            if (!cmd) {
                status = SCPE_OK;
                break;
            }
            ++lv.line_number;
            lv.from_action = false;
            if (input_line_overflow) {
                cmd_echoed = true;
                status = msg_status(SCPE_ARG, "%s> Line longer than %d characters ignored\n",
                                    cmdfile_position(), CMD_LINE_SIZE - 1);
                continue;
            }
        }
        substitute_args(cmd, sizeof line, argv_copy);
        if (*cmd == '\0')
            continue;
        if (echo)
            con_printf("%s> %s\n", cmdfile_position(), cmd);
        if (*cmd == ':')
            continue;
        lv.command = cmd;
        cmdfile_file = file;
        verify_mode = echo;
        cmd_echoed = echo;
        if (!lv.from_action)
            command_typed_hook();

        char word[CMD_LINE_SIZE];
        const char *rest = scan_command_name(cmd, word, sizeof word);
        cmd_switches = 0;
        number_switch = 0;
        CMDTAB *row = find_command(word);
        if (!row) {
            status = SCPE_UNK;
        } else if (row->action == do_command) {
            status = cmdfile_depth >= CMDFILE_MAX_DEPTH
                         ? SCPE_NEST
                         : do_cmd_label(cmdfile_depth + 1, rest, nullptr);
        } else {
            steer = Steer::none;
            status = row->action(row->arg, rest);
            if (steer == Steer::return_now) {
                steer = Steer::none;
                returned = true;
                break;
            }
            if (steer == Steer::shift) {
                steer = Steer::none;
                for (int i = 1; i < CMDFILE_ARGS - 1; ++i)
                    argv_copy[i] = argv_copy[i + 1];
                argv_copy[CMDFILE_ARGS - 1] = nullptr;
            }
        }

        // 8. Status handling.
        sim_status bare = status & ~(SCPE_REPORTED | 0x30000000);
        bool silent = (status & SCPE_REPORTED) || !show_messages;
        last_command_status = bare;
        echo = verify_mode;
        if (bare == SCPE_EXIT || bare == SCPE_AFAIL)
            continue_file = false;
        if (bare >= SCPE_BASE && bare != SCPE_STEP && bare != SCPE_EXIT && !echo && !silent &&
            !(row && row->message))
            con_printf("%s> %s\n", cmdfile_position(), cmd);
        if (!silent) {
            if (row && row->message)
                row->message((echo || quiet_mode) ? nullptr : cmd, bare);
            else if (bare >= SCPE_BASE)
                con_printf("%s\n", status_text(bare));
        }
        if (bare == SCPE_EXPECT)
            status = SCPE_OK;
    }

    // 10. End of the file.
    fclose(file);
    cmdfile_file = outer_file;
    if (flag >= 0) {
        verify_mode = saved_verify;
        show_messages = saved_messages;
        quiet_mode = saved_quiet;
        on_inherit = saved_inherit;
        lv = Level();
        --cmdfile_depth;
    } else {
        lv = saved_level;
    }

    // 11. Result.
    if (returned && !return_text.empty()) {
        sim_status code;
        if (status_parse(return_text.c_str(), &code) != SCPE_OK)
            code = SCPE_ARG;
        return_text.clear();
        last_command_status = code;
        return code;
    }
    return_text.clear();
    if (returned && label && status == SCPE_ARG)
        return SCPE_ARG;
    return status | SCPE_REPORTED;
}
