// The remote console: other programs, or people over telnet, give commands
// to a running simulator through a TCP port.
//
// The port belongs to a private terminal multiplexer with one line per
// allowed connection, owned by the internal device REM-CON.  A connection
// starts in single-command mode (each line typed runs at once while the
// simulation goes on); the stop character pauses the simulation and enters
// multiple-command mode until CONTINUE.  In master mode the first connection
// is the only command source of the program.  Commands that must run
// outside event context are handed to run control (SCPE_REMOTE), which calls
// sim_rem_con_process_command between instruction-loop calls; their output
// reaches the connection through the log file (a temporary one when none is
// open).  Everything runs on the simulator thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/sim_records.h"

struct TMXR;
struct TMXR_LINE;

// Debug flags of REM-CON (XMT, RCV and CON are the multiplexer's own bits).
constexpr uint32_t REM_DBG_TRC = 0x8000000;
constexpr uint32_t REM_DBG_XMT = 0x200000;
constexpr uint32_t REM_DBG_RCV = 0x400000;
constexpr uint32_t REM_DBG_CON = 0x2000000;
constexpr uint32_t REM_DBG_CMD = 0x20;
constexpr uint32_t REM_DBG_MODE = 0x4;
constexpr uint32_t REM_DBG_REPEAT = 0x8;
constexpr uint32_t REM_DBG_SAMPLE = 0x10;

constexpr int32_t REM_CON_MAX_CONNECTIONS = 40;
constexpr int32_t REM_CON_MAX_TIMEOUT = 3600;
constexpr int32_t REM_CON_MIN_BUFFER = 1400;
constexpr int32_t REM_CON_MAX_BUFFER = 32768;
constexpr int32_t REM_CON_DEFAULT_BUFFER = 8192;
constexpr int32_t REM_CON_MAX_DITHER = 25;

// One bit of a sampled register: a ring of its last depth values and their sum.
struct remcon_bit {
    int32_t sum = 0;
    int32_t next = 0;
    int32_t depth = 0;
    std::vector<int32_t> values;
};

// One sampled register.
struct remcon_sample {
    REGTAB *reg = nullptr;
    int32_t index = 0;         // array element
    int32_t indirect = 0;      // the register holds an address; its memory is sampled
    DEVICE *device = nullptr;
    UNIT *unit = nullptr;
    int32_t bits = 0;          // the register's width, or the device's data width
    std::vector<remcon_bit> bit;
};

// One connection.
struct remcon_line {
    std::string buffer;            // the command being typed
    std::string exec_buffer;       // the EXECUTE list
    const char *exec_next = nullptr;   // its next command; NULL when no list runs
    int32_t single_mode = 1;       // 1 single-command mode, 0 multiple-command mode
    int32_t timeout = 0;           // seconds until the automatic CONTINUE; 0 none
    int32_t line = 0;
    TMXR_LINE *mux_line = nullptr;
    UNIT *repeat_unit = nullptr;
    UNIT *sample_unit = nullptr;
    int32_t repeat_usecs = 0;      // 0: no REPEAT
    int32_t repeat_due = 0;
    std::string repeat_command;
    int32_t sample_cycles = 0;
    int32_t sample_dither = 0;     // percent, 0..25
    int32_t sample_count = 0;      // ring depth of every sampled bit
    std::vector<remcon_sample> samples;
    bool discarding = false;       // the rest of an overlong line is dropped
    bool close_after_pass = false; // Ctrl-D or Ctrl-Z: close once the pass is done
};

// ---------------------------------------------------------------------------
// State

extern DEVICE rem_con_dev;
extern TMXR rem_con_mux;
extern remcon_line *rem_con_lines;      // rem_con_mux.line_count of them
extern int32_t remote_active_line;      // line handed to run control or stepping; -1 none
extern int32_t rem_cmd_line;            // line whose command is being processed; -1 none
extern int32_t rem_con_timeout;         // default timeout of new connections (30 s)
extern int32_t rem_con_buffer_size;     // shown by SHOW REMOTE
extern bool rem_con_temp_log;           // the log is the temporary one
extern bool rem_con_master_loop;        // SET REMOTE MASTER's loop runs
extern bool rem_con_master_announced;
extern const CMDTAB *rem_con_pending_command;   // row handed to run control
extern char rem_con_command_text[2561];
extern int64_t rem_con_log_position;

// Whether the remote console listens on a port.
bool rem_con_listening();

// ---------------------------------------------------------------------------
// Run control's side: the command handed over by SCPE_REMOTE.
void sim_rem_con_process_command();

// REM-CON's services and reset.
sim_status rem_con_listener_svc(UNIT *unit);
sim_status rem_con_session_svc(UNIT *unit);
sim_status sim_rem_con_repeat_svc(UNIT *unit);
sim_status sim_rem_con_smp_collect_svc(UNIT *unit);
sim_status sim_rem_con_reset(DEVICE *dev);

// Prints a command's status as the remote console shows it; returns the
// bare status.
sim_status rem_con_status_message(const char *name, sim_status status);

// ---------------------------------------------------------------------------
// The remote console's own commands (sim_remote_sample.cpp)

// REPEAT EVERY n USECS command | REPEAT STOP [ALL]
sim_status rem_con_repeat_setup(remcon_line *rem, const char *text);
// COLLECT n SAMPLES EVERY m CYCLES DITHER p PERCENT reg,... | COLLECT STOP [ALL]
sim_status rem_con_collect_setup(remcon_line *rem, const char *text);
// The sums of every sampled bit, or "Samples are not being collected".
sim_status rem_con_sampleout(FILE *st, const remcon_line *rem);
// Instructions until the line's next sample: the cycles, varied by at most
// the dither percentage either way.
int32_t rem_con_sample_interval(const remcon_line *rem);
// Takes one sample of the register: a ring entry per bit while the
// simulation runs, the whole ring when it is stopped.
void rem_con_sample_register(remcon_sample *sample);
// One sample of every register of every line (the simulation stopped).
void rem_con_sample_all_lines();
// The next command of the line's EXECUTE list into command; false (and the
// list ended) when none is left.
bool rem_con_next_exec_command(remcon_line *rem, std::string &command);
// Writes the SHOW REMOTE lines of the line's REPEAT and sampling.
void rem_con_show_line_activity(FILE *st, const remcon_line *rem);
// Sends what the line has queued, sleeping while it stays queued.
void rem_con_send_queued(remcon_line *rem);
// Debug line of REM-CON (does nothing when the flag is off).
void rem_con_debug(uint32_t mask, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
