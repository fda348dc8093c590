// The simulated console and the host console beneath it.
//
// Device models read the console with sim_poll_kbd and write it with
// sim_putchar.  Behind them the console is the program's own terminal (the
// host console layer, sim_os_*), or a telnet port or host serial port
// reached through a one-line terminal multiplexer owned by CON-TELNET.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"

struct EXPECT_CTX;
struct SEND_CTX;
struct TMXR;
struct TMXR_LINE;

// Flags of the value sim_poll_kbd returns.  A value below CON_CHAR_VALID
// that is not 0 is a status code.
constexpr int32_t CON_CHAR_VALID = 0x10000000;
constexpr int32_t CON_CHAR_BREAK = 0x20000000;

// Character mode word of the conversion routines (the low 4 bits of a DZ
// line's mode, bit 4 for upper-case mode).
constexpr uint32_t TT_MODE_MASK = 0x3;
constexpr uint32_t TT_MODE_7B = 0;
constexpr uint32_t TT_MODE_8B = 1;
constexpr uint32_t TT_MODE_UC = 2;
constexpr uint32_t TT_MODE_7P = 3;
constexpr uint32_t TT_PAR_MASK = 0xC;
constexpr uint32_t TT_PAR_NONE = 0x0;
constexpr uint32_t TT_PAR_MARK = 0x4;
constexpr uint32_t TT_PAR_EVEN = 0x8;
constexpr uint32_t TT_PAR_ODD = 0xC;
constexpr uint32_t TT_UC_HIGH = 0x10;   // upper case: set bit 7 in, drop 0x60.. out

// ---------------------------------------------------------------------------
// Console settings (SET CONSOLE, registers of CON-TELNET)
extern int32_t console_wru_char;       // stops the run; 5 (Ctrl-E); never 0
extern int32_t console_brk_char;       // delivered as BREAK; 0 = none
extern int32_t console_del_char;       // host key delivered as DEL; 8
extern int32_t console_dbgint_char;    // stored only
extern uint32_t console_pchar_mask;    // control characters printable in 7P

// The console's scripted input and output matching (SEND and EXPECT).
extern SEND_CTX console_send;
extern EXPECT_CTX console_expect;

// The console's one-line multiplexer (telnet or serial console) and its
// device CON-TELNET: unit 0 polls for connections, unit 1 times the flush of
// a pending escape sequence.
extern TMXR console_mux;
extern TMXR_LINE console_line;
extern DEVICE con_telnet_dev;
extern UNIT con_telnet_units[2];

// Set while a master remote console owns the console input; its check of
// the remote connection before a run (counting the one-second polls it
// used) plugs in here.
extern bool rem_master_mode;
extern sim_status (*rem_master_console_check)(int32_t seconds, int32_t *polls);

// Set by SIGTERM and SIGHUP at the prompt: the command loop ends the program
// through the normal shutdown, so attached files are detached.
extern std::atomic<bool> termination_requested;

// Debug flags of CON-TELNET.
constexpr uint32_t CON_DBG_TRC = 0x8000000;
constexpr uint32_t CON_DBG_XMT = 0x200000;
constexpr uint32_t CON_DBG_RCV = 0x400000;
constexpr uint32_t CON_DBG_RET = 0x800000;
constexpr uint32_t CON_DBG_ASY = 0x4000000;
constexpr uint32_t CON_DBG_CON = 0x2000000;
constexpr uint32_t CON_DBG_EXP = 0x1;
constexpr uint32_t CON_DBG_SND = 0x2;

// ---------------------------------------------------------------------------
// The simulated console

// Start-up: registers CON-TELNET, ties the console line to its multiplexer
// and initialises the host console layer.
sim_status sim_ttinit();
// Shutdown: closes the console multiplexer and restores the terminal.
void sim_ttclose();

// 0, CON_CHAR_VALID | character (maybe with CON_CHAR_BREAK), CON_CHAR_BREAK
// alone, or a status (SCPE_LOST, SCPE_TTYERR).  The WRU character sets
// stop_requested and gives 0.
int32_t sim_poll_kbd();
// Writes one character of the simulated machine's output.
sim_status sim_putchar(int32_t c);
int32_t sim_tt_input_convert(int32_t c, uint32_t mode);
// The character to output, or -1 when it is suppressed.
int32_t sim_tt_output_convert(int32_t c, uint32_t mode);
// Waits (up to `seconds` one-second polls) for the connections a run needs.
sim_status sim_check_console(int32_t seconds);
// Prepares the console for a run and switches the host console to run mode.
sim_status sim_ttrun();
// Whether the console is a telnet or serial port (remote) rather than the
// program's own terminal.
bool console_is_telnet();
bool console_is_serial();

// "~X" escapes: Ctrl-X for letters and @[\]^_, "~~" a tilde.  Returns the
// decoded length; out holds at least strlen(in) + 1 bytes.
size_t decode_tilde_escapes(char *out, const char *in);

// Commands (rows of the global SET and SHOW tables).
sim_status set_console_command(int32_t arg, const char *text);
// A row of a keyword list such as SET CONSOLE's: the routine gets the row's
// argument and the text after "=" (NULL without one).
using console_set_routine = sim_status (*)(int32_t arg, const char *value);
struct CONSOLE_SET_ROW {
    const char *keyword;      // NULL ends the table
    console_set_routine action;
    int32_t arg;
};
// Runs a comma-separated "KEYWORD[=value]" list over the rows (keywords by
// abbreviation, first row wins) until one fails: SCPE_2FARG for an empty
// list, SCPE_NOPARAM for a keyword that matches no row.
sim_status set_option_list(const char *text, const CONSOLE_SET_ROW *rows);
sim_status show_console_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                                const char *text);
sim_status set_telnet_command(int32_t arg, const char *text);
sim_status set_notelnet_command(int32_t arg, const char *text);
sim_status show_telnet_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                               const char *text);

// CON-TELNET routines.
sim_status con_telnet_svc(UNIT *unit);
sim_status con_telnet_reset(DEVICE *dev);
sim_status con_telnet_attach(UNIT *unit, const char *text);
sim_status con_telnet_detach(UNIT *unit);

// ---------------------------------------------------------------------------
// The host console layer (the program's own terminal)

// Start-up: records the terminal's modes and arranges for them to be put
// back at exit and on fatal signals.
sim_status sim_os_ttinit();
// Run mode: single keys, no echo, no line editing, no signal keys.
sim_status sim_os_ttrun();
// Command mode: the modes saved by the last sim_os_ttrun.
sim_status sim_os_ttcmd();
// Non-blocking: 0, CON_CHAR_VALID | character, CON_CHAR_BREAK, SCPE_STOP
// (the WRU character) or SCPE_TTYERR.  Never reads a standard input that is
// not a terminal.
int32_t sim_os_poll_kbd();
// Writes one output character: NUL and DEL dropped, bells limited to one per
// 500 ms, escape sequences written whole.
sim_status console_write_char(int32_t c);
// Writes a pending escape sequence (action of CON-TELNET unit 1).
sim_status console_flush_escape(UNIT *unit);
// Puts the terminal's saved modes back (exit, fatal signals, shutdown).
void sim_os_ttclose();

// Whether standard input is the host's interactive terminal.
bool host_stdin_is_console();
// Installs the handler by which Ctrl-C (SIGINT) sets stop_requested, without
// SA_RESTART so a blocked read from a pipe ends; SIGPIPE is ignored.
void host_install_interrupt_handler();
// Installs the SIGTERM / SIGHUP handlers that end the program at the prompt.
void host_install_termination_handlers();
// For a run: SIGTERM only sets stop_requested; restored afterwards.
// Returns false (errno set) when the handler cannot be installed.
bool host_install_run_sigterm();
void host_restore_sigterm();
