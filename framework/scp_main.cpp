// Start-up, the command loop and shutdown: the whole life of a simulator
// process.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sim_console.h"
#include "host/sim_sock.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"
#include "scp.h"
#include "sim_break.h"
#include "sim_event.h"
#include "sim_output.h"
#include "sim_script.h"

// ---------------------------------------------------------------------------
// Shared state owned here

uint32_t cmd_switches = 0;
// run_command_line clears this together with cmd_switches before each command, so a value lasts
// for one command line.
int32_t number_switch = 0;
bool quiet_mode = false;
bool on_inherit = false;
// While this is false, print_command_result prints nothing, not even the message of a row's own
// routine.
bool show_messages = true;
bool verify_mode = false;
bool cmd_echoed = false;
// Raised by Ctrl-C and lowered by the command loop once it has seen it. It is atomic because it is
// set outside the normal flow of the loop.
std::atomic<bool> stop_requested{false};
std::atomic<bool> simulation_running{false};
FILE *log_stream = nullptr;
FILE *debug_stream = nullptr;
FILE *null_stream = nullptr;
pthread_t simulator_thread;
// The value framework_main returns after an orderly shutdown. Only EXIT with an argument sets it
// here, so it otherwise stays 0.
int32_t exit_status = 0;
sim_status last_command_status = SCPE_OK;
// set_prompt_command keeps at most CMD_NAME_SIZE - 1 characters and adds a blank; with the
// terminator that is exactly CMD_NAME_SIZE + 1 bytes.
char sim_prompt[CMD_NAME_SIZE + 1] = "sim> ";
bool host_little_endian = true;
bool large_file_support = true;
const char *save_name = nullptr;
// May stay null. When it is set, find_command searches it before the main table, so its rows take
// precedence over rows of the same name there.
CMDTAB *vm_command_table = nullptr;
sim_value *examine_buffer = nullptr;
// The number of elements in examine_buffer. It must have its final value before framework_main
// allocates the buffer, which happens after the board's start-up hook.
uint32_t examine_depth = 1;

// The slots hold pointers to the caller's strings, not copies of them. Unused slots are null, so
// an argument that was not given can be told from an empty one.
static std::vector<char *> program_args;   // copy of argv, at least 11 slots

bool on_simulator_thread()
{
    // The answer has meaning only after framework_main has stored simulator_thread, early in
    // start-up.
    return pthread_equal(pthread_self(), simulator_thread) != 0;
}

bool console_is_interactive()
{
    // The host is asked once and the answer is kept, so every later caller sees the same mode for
    // the rest of the run.
    static int decided = -1;   // undecided, then 0 or 1
    if (decided < 0)
        decided = host_stdin_is_console() ? 1 : 0;
    return decided == 1;
}

// ---------------------------------------------------------------------------
// The framework's internal devices

static DEBTAB scp_debug_table[] = {
    {"EVENT", 0x2000000, "Event Dispatch Activities"},
    {"ACTIVATE", 0x4000000, "Event Queue Insertion Activities"},
    {"QUEUE", 0x8000000, "Asynch Event Queue Activities"},
    {"EXPSTACK", 0x10000000, "Expression Stack Activities"},
    {"EXPEVAL", 0x20000000, "Expression Evaluation Activities"},
    {"ACTION", 0x40000000, "If/Breakpoint/Expect Action Activities"},
    {"DO", 0x80000000, "Do Command/Expansion Activities"},
    {nullptr, 0, nullptr},
};

static const char *scp_description(DEVICE *) { return "SCP Event and Internal Command Processing"; }
static const char *expect_description(DEVICE *) { return "Expect facility"; }
static const char *step_description(DEVICE *) { return "Step/Next facility"; }
static const char *flush_description(DEVICE *) { return "Flush facility"; }

// This unit has no action routine, unlike the three below, which name the service routine for
// their events.
static UNIT scp_process_unit[1] = {};
UNIT int_expect_unit[1] = {{.action = int_expect_svc}};
UNIT int_step_unit[1] = {{.action = int_step_svc, .flags = UNITF_IDLE_CAPABLE}};
UNIT int_flush_unit[1] = {{.action = int_flush_svc, .flags = UNITF_IDLE_CAPABLE}};

// Its debug table does double duty: framework_main also merges it into the default device.
DEVICE scp_process_dev = {
    .name = "SCP-PROCESS", .units = scp_process_unit, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED | DEVF_DEBUG, .debug_table = scp_debug_table,
    .description = scp_description,
};
DEVICE int_expect_dev = {
    .name = "INT-EXPECT", .units = int_expect_unit, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED, .description = expect_description,
};
DEVICE int_step_dev = {
    .name = "INT-STEP", .units = int_step_unit, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED, .description = step_description,
};
DEVICE int_flush_dev = {
    .name = "INT-FLUSH", .units = int_flush_unit, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED, .description = flush_description,
};

// ---------------------------------------------------------------------------
// The main command table.  Every help text is a locator into the structured
// help.  SCREENSHOT, the last row, exists only in deliverables with video.

CMDTAB main_command_table[] = {
    {"RESET", reset_command, 0, "*Commands Resetting_Devices", nullptr, nullptr},
    {"EXAMINE", examine_command, 1, "*Commands Examining_and_Changing_State", nullptr, nullptr},
    {"IEXAMINE", examine_command, 3, "*Commands Examining_and_Changing_State", nullptr, nullptr},
    {"DEPOSIT", examine_command, 0, "*Commands Examining_and_Changing_State", nullptr, nullptr},
    {"IDEPOSIT", examine_command, 2, "*Commands Examining_and_Changing_State", nullptr, nullptr},
    {"EVALUATE", evaluate_command, 0, "*Commands Evaluating_Instructions", nullptr, nullptr},
    {"RUN", run_family_command, 0, "*Commands Running_A_Simulated_Program RUN", nullptr, report_stop},
    {"GO", run_family_command, 1, "*Commands Running_A_Simulated_Program GO", nullptr, report_stop},
    {"STEP", run_family_command, 2, "*Commands Running_A_Simulated_Program STEP", nullptr, report_stop},
    {"NEXT", run_family_command, 3, "*Commands Running_A_Simulated_Program NEXT", nullptr, report_stop},
    {"CONTINUE", run_family_command, 4, "*Commands Running_A_Simulated_Program CONTINUE", nullptr, report_stop},
    {"BOOT", run_family_command, 5, "*Commands Running_A_Simulated_Program BOOT", nullptr, report_stop},
    {"BREAK", break_command, 0, "*Commands Stopping_The_Simulator Breakpoints", nullptr, nullptr},
    {"NOBREAK", break_command, 2, "*Commands Stopping_The_Simulator Breakpoints", nullptr, nullptr},
    {"DEBUG", debug_command, 1, "*Commands Controlling_Simulator_Operating_Environment Debugging", nullptr, nullptr},
    {"NODEBUG", debug_command, 0, "*Commands Controlling_Simulator_Operating_Environment Debugging", nullptr, nullptr},
    {"ATTACH", attach_command, 0, "*Commands Connecting_and_Disconnecting_Devices Attaching_devices", nullptr, nullptr},
    {"DETACH", detach_command, 0, "*Commands Connecting_and_Disconnecting_Devices Detaching_devices", nullptr, nullptr},
    {"ASSIGN", assign_command, 0, "*Commands Logical_Names ASSIGN", nullptr, nullptr},
    {"DEASSIGN", deassign_command, 0, "*Commands Logical_Names DEASSIGN", nullptr, nullptr},
    {"SAVE", save_command, 0, "*Commands Saving_and_Restoring_State SAVE", nullptr, nullptr},
    {"RESTORE", restore_command, 0, "*Commands Saving_and_Restoring_State RESTORE", nullptr, nullptr},
    {"GET", restore_command, 0, "*Commands Saving_and_Restoring_State RESTORE", nullptr, nullptr},
    {"LOAD", load_command, 0, "*Commands Loading_and_Saving_Programs", nullptr, nullptr},
    {"DUMP", load_command, 1, "*Commands Loading_and_Saving_Programs", nullptr, nullptr},
    {"EXIT", exit_command, 0, "*Commands Exiting_The_Simulator", nullptr, nullptr},
    {"QUIT", exit_command, 0, nullptr, nullptr, nullptr},
    {"BYE", exit_command, 0, nullptr, nullptr, nullptr},
    {"CD", cd_command, 0, "*Commands Controlling_Simulator_Operating_Environment Changing_Current_Directory", nullptr, nullptr},
    {"PWD", pwd_command, 0, "*Commands Controlling_Simulator_Operating_Environment Displaying_Current_Directory", nullptr, nullptr},
    {"DIR", dir_command, 0, "*Commands Listing_Files", nullptr, nullptr},
    {"LS", dir_command, 0, "*Commands Listing_Files", nullptr, nullptr},
    {"TYPE", type_command, 0, "*Commands Displaying_Files", nullptr, nullptr},
    {"CAT", type_command, 0, "*Commands Displaying_Files", nullptr, nullptr},
    {"DELETE", delete_command, 0, "*Commands Removing_Files", nullptr, nullptr},
    {"RM", delete_command, 0, "*Commands Removing_Files", nullptr, nullptr},
    {"COPY", copy_command, 0, "*Commands Copying_Files", nullptr, nullptr},
    {"CP", copy_command, 0, "*Commands Copying_Files", nullptr, nullptr},
    {"SET", set_command, 0, "*Commands SET", nullptr, nullptr},
    {"SHOW", show_command, 0, "*Commands SHOW", nullptr, nullptr},
    {"DO", do_command, 1, "*Commands Executing_Command_Files Processing_Command_Files", nullptr, nullptr},
    {"GOTO", goto_command, 1, "*Commands Executing_Command_Files GOTO", nullptr, nullptr},
    {"RETURN", return_command, 0, "*Commands Executing_Command_Files RETURN", nullptr, nullptr},
    {"SHIFT", shift_command, 0, "*Commands Executing_Command_Files SHIFT", nullptr, nullptr},
    {"CALL", call_command, 0, "*Commands Executing_Command_Files CALL", nullptr, nullptr},
    {"ON", on_command, 0, "*Commands Executing_Command_Files ON", nullptr, nullptr},
    {"IF", if_command, 0, "*Commands Executing_Command_Files Testing_Simulator_State IF", nullptr, nullptr},
    {"ELSE", else_command, 2, "*Commands Executing_Command_Files Testing_Simulator_State ELSE", nullptr, nullptr},
    {"PROCEED", proceed_command, 0, "*Commands Executing_Command_Files PROCEED_or_IGNORE", nullptr, nullptr},
    {"IGNORE", proceed_command, 0, "*Commands Executing_Command_Files PROCEED_or_IGNORE", nullptr, nullptr},
    {"ECHO", echo_command, 0, "*Commands Executing_Command_Files Displaying_Arbitrary_Text", nullptr, nullptr},
    {"ECHOF", echof_command, 0, "*Commands Executing_Command_Files Displaying_Arbitrary_Text", nullptr, nullptr},
    {"ASSERT", assert_command, 1, "*Commands Executing_Command_Files Testing_Simulator_State ASSERT", nullptr, nullptr},
    {"SEND", send_command, 1, "*Commands Executing_Command_Files Injecting_Console_Input", nullptr, nullptr},
    {"NOSEND", send_command, 0, "*Commands Executing_Command_Files Injecting_Console_Input", nullptr, nullptr},
    {"EXPECT", expect_command, 1, "*Commands Executing_Command_Files Reacting_To_Console_Output", nullptr, nullptr},
    {"NOEXPECT", expect_command, 0, "*Commands Executing_Command_Files Reacting_To_Console_Output", nullptr, nullptr},
    {"SLEEP", sleep_command, 0, "*Commands Executing_Command_Files Pausing_Command_Execution", nullptr, nullptr},
    {"!", shell_command, 0, "*Commands Executing_System_Commands", nullptr, nullptr},
    {"HELP", help_command, 0, "*Commands HELP", nullptr, nullptr},
    {"SCREENSHOT", screenshot_command, 0, "*Commands Screenshot_Video_Window", nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// Must equal the index of the SCREENSHOT row, counted from RESET as 0. A row added or removed
// above it changes this number, and a stale one would cut the table at the wrong command.
constexpr size_t SCREENSHOT_ROW = 60;

// Without video the table ends before SCREENSHOT.
static void trim_command_table()
{
    // An empty row ends every search of the table, so writing one over SCREENSHOT hides that
    // command without moving anything.
    if (!machine_has_video)
        main_command_table[SCREENSHOT_ROW] = CMDTAB{nullptr, nullptr, 0, nullptr, nullptr, nullptr};
}

static CMDTAB *find_in_table(CMDTAB *table, const char *word)
{
    size_t len = strlen(word);
    // The first row that matches the typed letters wins, so the order of a table settles ambiguous
    // abbreviations: R finds RESET, which stands before RUN. A null table simply gives no match.
    for (CMDTAB *row = table; row && row->name; ++row)
        if (abbrev_compare(word, row->name, len) == 0)
            return row;
    return nullptr;
}

CMDTAB *find_command(const char *word)
{
    // An empty word has length 0, and a comparison over no characters must not be allowed to pick
    // a row.
    if (word[0] == '\0')
        return nullptr;
    if (CMDTAB *row = find_in_table(vm_command_table, word))
        return row;
    return find_in_table(main_command_table, word);
}

sim_status run_command_line(const char *line, CMDTAB **row_out)
{
    char word[CMD_LINE_SIZE];
    const char *rest = scan_command_name(line, word, sizeof word);
    // Switches left from the previous command are dropped before the handler runs; the handler
    // collects its own from rest.
    cmd_switches = 0;
    number_switch = 0;
    CMDTAB *row = find_command(word);
    // Stored before the status is known, so the caller gets null for an unknown command and
    // print_command_result then falls back to the general text.
    if (row_out)
        *row_out = row;
    if (!row)
        return SCPE_UNK;
    return row->action(row->arg, rest);
}

void print_command_result(CMDTAB *row, sim_status status, const char *line)
{
    // The reported flag travels inside the status. It is tested on the full value, while the text
    // and the row's routine get the value without it.
    sim_status bare = bare_status(status);
    if ((status & SCPE_REPORTED) || !show_messages)
        return;
    // A row with its own routine, such as RUN with report_stop, is handed every status, even
    // success. For the other rows only codes from SCPE_BASE upwards have a text to print.
    if (row && row->message)
        row->message(line, bare);
    else if (bare >= SCPE_BASE)
        con_printf("%s\n", status_text(bare));
}

// ---------------------------------------------------------------------------
// EXIT and SET PROMPT

sim_status exit_command(int32_t, const char *text)
{
    text = skip_spaces(text ? text : "");
    if (*text == '\0')
        return SCPE_EXIT;
    // Text that does not start with a number gives 0: EXIT 3 sets 3, EXIT abc sets 0.
    exit_status = static_cast<int32_t>(strtol(text, nullptr, 10));
    // The added flag keeps print_command_result silent. The loops compare the bare status, so they
    // end here just as they do for a plain EXIT.
    return SCPE_EXIT | SCPE_REPORTED;
}

sim_status set_prompt_command(int32_t, const char *text)
{
    if (!text || *text == '\0')
        return SCPE_ARG;
    std::string word;
    // A quoted prompt may hold blanks and runs to the closing quote, or to the end when there is
    // none. An unquoted one stops at the first blank or quote.
    if (*text == '"') {
        const char *close = strchr(text + 1, '"');
        size_t len = close ? static_cast<size_t>(close - text - 1) : strlen(text + 1);
        word.assign(text + 1, std::min<size_t>(len, CMD_NAME_SIZE - 1));
    } else {
        size_t len = strcspn(text, " \"");
        word.assign(text, std::min<size_t>(len, CMD_NAME_SIZE - 1));
    }
    snprintf(sim_prompt, sizeof sim_prompt, "%s ", word.c_str());
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Start-up

// Prints a fatal start-up message, waits for Return and gives exit code 1.
static int fatal_startup(const char *message)
{
    fputs(message, stderr);
    char line[CMD_LINE_SIZE];
    read_input_line("Hit Return to exit: ", line, CMD_LINE_SIZE - 1, stdin);
    return 1;
}

// Appends one program argument to the command-line text, quoted when it
// holds a blank; false when the text would be too long.
static bool append_argument(std::string &line, const char *arg)
{
    std::string piece = strchr(arg, ' ') ? std::string("\"") + arg + "\"" : std::string(arg);
    // Counts the joining blank and any added quotes. The limit leaves one byte for the terminator,
    // and line is unchanged when the piece does not fit. The arguments "my file" and x become "my
    // file" x with the quotes kept.
    size_t needed = line.size() + (line.empty() ? 0 : 1) + piece.size();
    if (needed > CMD_LINE_SIZE - 1)
        return false;
    if (!line.empty())
        line += ' ';
    line += piece;
    return true;
}

// The text after the last "/", backslash or "]".
static const char *base_name(const char *path)
{
    // The result points into path, so it lives no longer than path does. Without a separator it is
    // the whole text: /usr/bin/tavi gives tavi, and tavi gives tavi.
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ']')
            base = p + 1;
    return base;
}

// Runs the home-directory start-up script, then tavi.ini in the current
// directory when the home one cannot be opened.
static void run_home_startup_script()
{
    const char *home = getenv("HOME");
    const char *drive = "";
    // The drive counts only together with HOMEPATH; a path taken from HOME is used as it is.
    if (!home) {
        home = getenv("HOMEPATH");
        const char *d = getenv("HOMEDRIVE");
        if (home && d)
            drive = d;
    }
    // With no home directory, or one of 509 characters or more, neither script is tried, not even
    // the one in the current directory.
    if (!home || strlen(home) + 10 >= 519)
        return;
    // The separator follows the style of the home path itself, so a path without any slash gets a
    // backslash.
    const char *separator = strchr(home, '/') ? "/" : "\\";
    std::string name = std::string("\"") + drive + home + separator + "tavi.ini\"";
    // The reported flag is removed so that the comparison below recognises an open error whether
    // or not it was already printed. Any other failure means the home script was found, and the
    // second one is then not run.
    sim_status st = do_cmd_label(-1, name.c_str(), nullptr) & ~SCPE_REPORTED;
    if (st == SCPE_OPENERR)
        do_cmd_label(-1, "tavi.ini", nullptr);
}

// The steps build on each other: switches are read before the modes they set, the board hook runs
// before the buffer is sized and the default device chosen, and devices are reset before any
// script can use them. Errors up to the breakpoint table return 1 without the shutdown at the end.
int framework_main(int argc, char *argv[])
{
    // 1. The argument copy, the prompt, the null device.
    program_args.assign(std::max(argc + 1, 11), nullptr);
    for (int i = 0; i < argc; ++i)
        program_args[i] = argv[i];
    set_prompt_command(0, "sim>");
    cmd_switches = 0;
    null_stream = fopen("/dev/null", "wb");   // the host's "NUL:"
    trim_command_table();
    trim_show_table();

    // 2. Switches until the first plain argument, then the command-line text.
    std::string command_line;
    bool plain_seen = false;
    for (int i = 1; i < argc; ++i) {
        // A dash introduces switches only before the first plain argument. In -Q boot.ini -X, the
        // last item becomes part of the command-line text for the command file.
        if (!plain_seen && argv[i][0] == '-') {
            uint32_t bits;
            // A result of 0 means the token is not a valid switch group. Valid groups are merged,
            // so -Q -O has the same effect as -QO.
            if (parse_switch_token(argv[i], &bits, nullptr) == 0) {
                // A failure must not look like success: exit status 1.
                fprintf(stderr, "Invalid switch %s\n", argv[i]);
                return 1;
            }
            cmd_switches |= bits;
            continue;
        }
        plain_seen = true;
        if (!append_argument(command_line, argv[i])) {
            fprintf(stderr, "Argument string too long\n");
            return 1;
        }
    }

    // 3. Quiet and inherit switches.
    quiet_mode = (cmd_switches & swmask('Q')) != 0;
    on_inherit = (cmd_switches & swmask('O')) != 0;

    // 4. Sockets.
    sock_load_api();

    // 5. The simulator thread and the empty hand-off list.
    simulator_thread = pthread_self();
    event_queue_startup();

    // 6. The board's start-up hook.
    if (machine_init_hook)
        machine_init_hook();

    // 7. Host facts and SIM_NAME.
    host_little_endian = true;
    large_file_support = true;
    setenv("SIM_NAME", simulator_name, 1);

    // 8. Clear run state.
    examine_depth = std::max<uint32_t>(examine_depth, 1);
    stop_requested = false;
    simulation_running = false;

    // 9. Timer library.
    if (sim_timer_init() != SCPE_OK)
        return fatal_startup("Fatal timer initialization error\n");

    // 10. Internal devices and the console.
    register_internal_device(&scp_process_dev);
    register_internal_device(&int_expect_dev);
    register_internal_device(&int_step_dev);
    register_internal_device(&int_flush_dev);
    sim_ttinit();

    // 11. Examine buffer.
    examine_buffer = static_cast<sim_value *>(calloc(examine_depth, sizeof(sim_value)));
    if (!examine_buffer)
        return fatal_startup("Unable to allocate examine buffer\n");

    // 12. Power-up reset of every device.
    if (!default_device)
        default_device = device_list[0];
    // The reset routines must see the power-up switch and nothing else. The switches of the
    // command line are put back afterwards because a later step still tests them.
    uint32_t saved_switches = cmd_switches;
    cmd_switches = swmask('P');
    sim_status st = reset_devices_from(0);
    cmd_switches = saved_switches;
    // Lets the framework's own debug flags be used through the default device. This comes before
    // the status check, so it is done even when a reset failed.
    if (default_device)
        merge_debug_table(default_device, scp_debug_table);
    if (st != SCPE_OK) {
        std::string message = std::string("Fatal simulator initialization error\n") +
                              status_text(st) + "\n";
        return fatal_startup(message.c_str());
    }

    // 13. The breakpoint table.
    st = brk_init();
    if (st != SCPE_OK) {
        std::string message = std::string("Fatal breakpoint table initialization error\n") +
                              status_text(st) + "\n";
        return fatal_startup(message.c_str());
    }

    // 14. Ctrl-C sets stop_requested; SIGTERM and SIGHUP end the program.
    host_install_interrupt_handler();
    host_install_termination_handlers();

    // 15. Version banner and exported version variables.
    if (!quiet_mode) {
        printf("\n");
        show_version(stdout, 0);
    }
    // Runs in quiet mode too: the output is thrown away, but the call still sets the version
    // variables that scripts may read.
    if (null_stream)
        show_version(null_stream, 1);
    setenv("SIM_REGEX_TYPE", "PCREPOSIX", 1);

    // 16. Where the program lives.
    std::string program;
    if (argv[0] && argv[0][0]) {
        program.assign(argv[0], std::min<size_t>(strlen(argv[0]), 513));
        // The extension is cut off so that the name can take .ini instead: tavi.exe becomes tavi
        // and later tavi.ini.
        if (const char *dot = match_file_extension(program.c_str(), "EXE"))
            program.resize(static_cast<size_t>(dot - program.c_str()));
        // SIM_BIN_NAME is set only when the program was started with a path, whereas SIM_BIN_PATH
        // is set in either case, to the unshortened argument.
        if (strpbrk(program.c_str(), "/\\]"))
            setenv("SIM_BIN_NAME", base_name(program.c_str()), 1);
        setenv("SIM_BIN_PATH", argv[0], 1);
    }

    // 17. The home start-up script.
    run_home_startup_script();

    // 18. The command file, or <program>.ini.
    if (!command_line.empty()) {
        st = do_cmd_label(0, command_line.c_str(), nullptr);
    } else if (!program.empty()) {
        // The quotes keep a program path with blanks together as one file name when the text is
        // scanned.
        std::string ini = "\"" + program + ".ini\"";
        st = do_cmd_label(-1, ini.c_str(), nullptr);
        // Only a file that cannot be opened leads to the second try, in the current directory. A
        // script that ran and failed is not replaced by another.
        if (bare_status(st) == SCPE_OPENERR) {
            ini = std::string("\"") + base_name(program.c_str()) + ".ini\"";
            st = do_cmd_label(-1, ini.c_str(), nullptr);
        }
    } else {
        st = SCPE_OK;
    }

    // 19. Self-tests, or a final open error counts as success.
    if (cmd_switches & swmask('T'))
        st = library_self_tests();
    else if (bare_status(st) == SCPE_OPENERR)
        st = SCPE_OK;

    // 20. The command loop.
    if (bare_status(st) != SCPE_EXIT)
        command_loop(st, program_args.data());

    // Shutdown.
    detach_all_units(0, true);
    // Debug output and the log are closed only after the units have been detached, and the console
    // after both, so all three are still there while the devices shut down.
    set_nodebug(0, "");
    set_nolog(0, "");
    sim_ttclose();
    vid_close();
    if (null_stream)
        fclose(null_stream);
    // Cleared so that nothing can use the closed stream by way of the shared pointer.
    null_stream = nullptr;
    return exit_status;
}

// ---------------------------------------------------------------------------
// The command loop

sim_status command_loop(sim_status startup_status, char *argv[])
{
    sim_status status = startup_status;
    char line[CMD_LINE_SIZE];
    // Anything but an exit status lets the loop start, so a start-up script that failed still
    // leads to the prompt.
    while (bare_status(status) != SCPE_EXIT) {
        if (termination_requested)
            break;
        if (stop_requested) {
            stop_requested = false;
            // Without a console there is nobody to return the prompt to, so Ctrl-C ends the
            // session. On a console the loop goes on, after queuing the commands set for Ctrl-C if
            // there are any.
            if (!console_is_interactive())
                return SCPE_EXIT;
            if (const char *on_ctrl_c = on_action_text(cmdfile_depth, ON_SLOT_CONTROL_C))
                sim_brk_setact(on_ctrl_c);
        }
        // Queued actions come before new input. The text set for Ctrl-C just above is therefore
        // taken up in this same pass.
        const char *action = pending_action();
        char *cmd;
        // Must be set in both cases and before the command runs, because IF and ELSE ask
        // command_from_action whether they are allowed.
        set_command_from_action(action != nullptr);
        if (action) {
            // The action is copied into the line buffer because the argument substitution below
            // changes the text in place.
            str_copy_bounded(line, action, sizeof line);
            cmd = line;
            if (verify_mode)
                printf("%s+ %s\n", sim_prompt, cmd);
        } else {
            cmd = read_input_line(sim_prompt, line, sizeof line, stdin);
            if (cmd && input_line_overflow) {
                status = msg_status(SCPE_ARG, "Input line longer than %d characters ignored\n",
                                    CMD_LINE_SIZE - 1);
                // An overlong line never reaches run_command_line, so the status that later
                // commands may look at has to be stored here.
                last_command_status = SCPE_ARG;
                continue;
            }
        }
        if (!cmd) {
            if (termination_requested)
                break;
            if (stop_requested)
                continue;   // Ctrl-C ended the read; step 1 decides
            // On a console, end of input is not the end of the session; the prompt just appears on
            // a new line. For redirected input it ends the loop, with the status of the last
            // command.
            if (console_is_interactive()) {
                printf("\n");
                continue;
            }
            break;
        }
        // Skipped before anything is recorded, so a blank line changes neither the last status nor
        // the IF state, and may stand between an IF and its ELSE.
        if (*cmd == '\0')
            continue;
        cmd_echoed = true;
        substitute_args(cmd, sizeof line, argv);
        // Written after the substitution, so the log shows the command as it is run and not as it
        // was typed.
        if (log_stream)
            fprintf(log_stream, "%s%s\n", sim_prompt, cmd);
        // A debug stream that shares the log or standard output is left out, since the line would
        // otherwise appear there twice.
        if (debug_stream && debug_stream != log_stream && debug_stream != stdout) {
            std::string echo = std::string(sim_prompt) + cmd + "\n";
            dbg_write(echo.data(), echo.size(), false);
        }
        // Only lines that were read advance the IF state. The actions queued by an IF do not, so
        // an ELSE on the next line still finds the result of that IF.
        if (!action)
            if_state_next_line();
        CMDTAB *row = nullptr;
        status = run_command_line(cmd, &row);
        // Stored without the reported flag, so that it can be compared directly with the status
        // codes.
        last_command_status = bare_status(status);
        print_command_result(row, status, nullptr);
    }
    // After the end of input or a termination request this is the status of the last command, not
    // necessarily SCPE_EXIT.
    return status;
}
