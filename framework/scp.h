// The simulator framework: command processor, start-up and shared state.
//
// This is the framework's chief header: it brings in the records, the status
// codes, the scanning routines and the machine hooks, and declares the state
// that command handlers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "scp_setshow.h"
#include "sim_machine.h"
#include "sim_records.h"
#include "sim_scan.h"
#include "sim_status.h"

// ---------------------------------------------------------------------------
// Limits of lines and names
constexpr int CMD_LINE_SIZE = 2560;     // command lines hold 2559 characters
constexpr int CMD_NAME_SIZE = 640;      // file names, labels, prompts
constexpr int CMDFILE_MAX_DEPTH = 20;   // nesting levels 0..20

// Marks the framework keeps in cmd_switches above the letters.
constexpr uint32_t SWMASK_SHUTDOWN = 1u << 30;   // detach routines run at exit
constexpr uint32_t SWMASK_SKIP_HIDDEN = 1u << 26;      // register listing of STATE
constexpr uint32_t SWMASK_REGISTER_VALUE = 1u << 28;   // symbolic layer gets a register
constexpr uint32_t SWMASK_RESTORE = 1u << 27;   // SAVE/RESTORE reach memory and units
// RUN, GO and BOOT from the master remote console only prepare the run
// (reset, new PC, UNTIL, boot); the master's own run goes on with it.
constexpr uint32_t SWMASK_RUN_SETUP_ONLY = 1u << 26;

inline constexpr uint32_t swmask(char letter)
{
    return 1u << (letter - 'A');
}

// ---------------------------------------------------------------------------
// Shared state
extern uint32_t cmd_switches;           // switch word of the current command
extern int32_t number_switch;           // value of a numeric switch (-2)
extern bool quiet_mode;                 // -Q / SET QUIET
extern bool on_inherit;                 // -O / SET ON INHERIT
extern bool show_messages;              // SET MESSAGE / NOMESSAGE
extern bool verify_mode;                // SET VERIFY
extern bool cmd_echoed;                 // the running file line was shown
extern std::atomic<bool> stop_requested;   // Ctrl-C, SIGINT, SIGTERM, WRU
extern std::atomic<bool> simulation_running;
extern FILE *log_stream;                // open log or NULL
extern FILE *debug_stream;              // open debug output or NULL
extern FILE *null_stream;               // the host's null device
extern pthread_t simulator_thread;
extern int32_t exit_status;             // value given to EXIT
extern sim_status last_command_status;
extern char sim_prompt[CMD_NAME_SIZE + 1];
extern bool host_little_endian;
extern bool large_file_support;
extern const char *save_name;           // machine name written to SAVE files

// The framework's main command table.
extern CMDTAB main_command_table[];

// Units of the internal devices INT-STEP and INT-EXPECT.
extern UNIT int_step_unit[1];
extern UNIT int_expect_unit[1];

// True when the calling thread is the simulator thread.
bool on_simulator_thread();

// Whether standard input is an interactive console (decided on first use).
bool console_is_interactive();

// ---------------------------------------------------------------------------
// Start-up, command loop and shutdown
int framework_main(int argc, char *argv[]);
sim_status command_loop(sim_status startup_status, char *argv[]);
// Finds a command row by abbreviation: the machine's table, then the main one.
CMDTAB *find_command(const char *word);
// Runs one command line through the dispatcher; used by the command loop and
// the command-file engine.
sim_status run_command_line(const char *line, CMDTAB **row_out);
// Prints the result of a command as the command loop does.
void print_command_result(CMDTAB *row, sim_status status, const char *line);

sim_status exit_command(int32_t arg, const char *text);
sim_status set_prompt_command(int32_t arg, const char *text);

// ---------------------------------------------------------------------------
// Command files
extern int cmdfile_depth;               // 0 at the prompt, 1..20 nested
extern FILE *cmdfile_file;              // innermost running file or NULL
// Position text "<path>[::<label>]-<line>" of the running command-file line.
const char *cmdfile_position();
// Text of the command now running in a command file ("" at the prompt).
const char *cmdfile_command_text();
// Runs a command file: flag < 0 start-up script, 0 command line or CALL,
// > 0 DO (the new level).  text is the file name followed by its arguments.
sim_status do_cmd_label(int32_t flag, const char *text, const char *label);
sim_status do_command(int32_t flag, const char *text);

// ---------------------------------------------------------------------------
// Handlers of the main command table.  Each lives in the module that owns its
// subject; the table's argument column tells related commands apart (for
// example EXAMINE 1, IEXAMINE 3, DEPOSIT 0, IDEPOSIT 2).
sim_status reset_command(int32_t arg, const char *text);
sim_status examine_command(int32_t arg, const char *text);
sim_status evaluate_command(int32_t arg, const char *text);
sim_status run_family_command(int32_t arg, const char *text);
sim_status break_command(int32_t arg, const char *text);
sim_status debug_command(int32_t arg, const char *text);
sim_status attach_command(int32_t arg, const char *text);
sim_status detach_command(int32_t arg, const char *text);
sim_status assign_command(int32_t arg, const char *text);
sim_status deassign_command(int32_t arg, const char *text);
sim_status save_command(int32_t arg, const char *text);
sim_status restore_command(int32_t arg, const char *text);
sim_status load_command(int32_t arg, const char *text);
sim_status cd_command(int32_t arg, const char *text);
sim_status pwd_command(int32_t arg, const char *text);
sim_status dir_command(int32_t arg, const char *text);
sim_status type_command(int32_t arg, const char *text);
sim_status delete_command(int32_t arg, const char *text);
sim_status copy_command(int32_t arg, const char *text);
sim_status set_command(int32_t arg, const char *text);
sim_status show_command(int32_t arg, const char *text);
sim_status goto_command(int32_t arg, const char *text);
sim_status return_command(int32_t arg, const char *text);
sim_status shift_command(int32_t arg, const char *text);
sim_status call_command(int32_t arg, const char *text);
sim_status on_command(int32_t arg, const char *text);
sim_status if_command(int32_t arg, const char *text);
sim_status else_command(int32_t arg, const char *text);
sim_status proceed_command(int32_t arg, const char *text);
sim_status echo_command(int32_t arg, const char *text);
sim_status echof_command(int32_t arg, const char *text);
sim_status assert_command(int32_t arg, const char *text);
sim_status send_command(int32_t arg, const char *text);
sim_status expect_command(int32_t arg, const char *text);
sim_status sleep_command(int32_t arg, const char *text);
sim_status shell_command(int32_t arg, const char *text);
sim_status help_command(int32_t arg, const char *text);
sim_status screenshot_command(int32_t arg, const char *text);
// Message routine of the run commands: prints the stop report.
void report_stop(const char *command, sim_status status);

// ---------------------------------------------------------------------------
// Run control
// "\n<stop text>, PC: <value> (<instruction>)\n" on one stream.
void print_stop_message(FILE *stream, sim_status status);
// Cancels everything queued, clears simulated time and resets every device;
// flag 0 (RUN) warns from the second time on, 5 (BOOT) never.
sim_status run_reset_all(int32_t flag);
// Flushes the log, the debug output and every attached file.
void flush_attached_files();
// Services of INT-STEP, INT-EXPECT and INT-FLUSH.
sim_status int_step_svc(UNIT *unit);
sim_status int_expect_svc(UNIT *unit);
sim_status int_flush_svc(UNIT *unit);
extern UNIT int_flush_unit[1];
// SET ASYNCH: asynchronous I/O and the clock's asynchronous mode allowed.
extern bool asynch_enabled;
// Serves the remote console's command when the loop returns SCPE_REMOTE.
extern void (*rem_con_process_command_hook)();

// ---------------------------------------------------------------------------
// Examine buffer (values fetched for one EXAMINE or one instruction)
extern sim_value *examine_buffer;
extern uint32_t examine_depth;
#include "scp_examine.h"
#include "scp_help.h"
#include "scp_hostcmd.h"

// ---------------------------------------------------------------------------
// Services the start-up and shutdown call that other modules provide.
sim_status unit_detach_file(UNIT *unit);          // generic DETACH
// The version banner (flag 0) or SHOW VERSION (flag 1); exports SIM_MAJOR...
sim_status show_version(FILE *stream, int32_t flag);
// Expands arguments (%0..%9, %*), variables (%NAME%, built-in names) and a
// first word that names an environment variable, in place.
char *substitute_args(char *line, size_t size, char *args[]);
// The place in the line as typed that produced a position of the last
// expanded line; other pointers come back unchanged.
const char *unexpanded_text_of(const char *expanded);
// Evaluates an expression (with parentheses required: "(...)"); returns the
// position after it and leaves the status in *status.
const char *eval_expression(const char *text, sim_value *value, bool parens_required,
                            sim_status *status);
sim_status set_nolog(int32_t arg, const char *text);
sim_status set_nodebug(int32_t arg, const char *text);
// Next pending action of the current command-file level (breakpoint, ON,
// IF and EXPECT actions run before the next line), or NULL.
const char *pending_action();
// The framework's own debug device and its ACTION flag's debug lines.
extern DEVICE scp_process_dev;
void dbg_scp_action(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
