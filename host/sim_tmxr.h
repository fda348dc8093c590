// Terminal multiplexer: simulated serial lines connected to telnet or raw
// TCP connections (incoming on a listening port or outgoing to a
// destination), UDP associations, host serial ports, or a loopback ring.
//
// A device that has lines owns one TMXR and its array of TMXR_LINE as static
// data (value-initialised: the default member values matter, in particular
// SOCK_NONE for every socket) and sets line_count, lines, and optionally
// line_order, device and unit before the first attach.  Its poll service calls
// tmxr_poll_conn, tmxr_poll_rx, tmxr_getc_ln per enabled line and
// reschedules itself with tmxr_clock_coschedule or tmxr_activate; output goes
// through tmxr_putc_ln and tmxr_poll_tx.  Everything runs on the simulator
// thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "framework/sim_expect.h"
#include "framework/sim_output.h"
#include "framework/sim_records.h"
#include "sim_serial.h"
#include "sim_sock.h"

// "No socket".  Descriptor 0 is a valid socket, so the empty value is -1.
constexpr int TMXR_NO_SOCKET = SOCK_NONE;

// tmxr_getc_ln: a character (and a BREAK received at its place).
constexpr int32_t TMXR_VALID = 0x8000;
constexpr int32_t TMXR_BREAK = 0x20000000;

// Modem bits: DTR and RTS are the device's outputs, the rest its inputs.
constexpr int32_t TMXR_MDM_DTR = 0x1;
constexpr int32_t TMXR_MDM_RTS = 0x2;
constexpr int32_t TMXR_MDM_DCD = 0x4;
constexpr int32_t TMXR_MDM_RNG = 0x8;
constexpr int32_t TMXR_MDM_CTS = 0x10;
constexpr int32_t TMXR_MDM_DSR = 0x20;
constexpr int32_t TMXR_MDM_OUTGOING = TMXR_MDM_DTR | TMXR_MDM_RTS;

// Debug flags the library gives every multiplexer device.
constexpr uint32_t TMXR_DBG_XMT = 0x200000;      // Transmit Data
constexpr uint32_t TMXR_DBG_RCV = 0x400000;      // Received Data
constexpr uint32_t TMXR_DBG_RET = 0x800000;      // Returned Received Data
constexpr uint32_t TMXR_DBG_MDM = 0x1000000;     // Modem Signals
constexpr uint32_t TMXR_DBG_CON = 0x2000000;     // Connection Activities
constexpr uint32_t TMXR_DBG_ASY = 0x4000000;     // Asynchronous Activities
constexpr uint32_t TMXR_DBG_TRC = 0x8000000;     // trace routine calls
constexpr uint32_t TMXR_DBG_PXMT = 0x10000000;   // Transmit Packet Data
constexpr uint32_t TMXR_DBG_PRCV = 0x20000000;   // Received Packet Data
constexpr uint32_t TMXR_DBG_EXP = 0x40000000;    // Expect Activities
constexpr uint32_t TMXR_DBG_SEND = 0x80000000;   // Send Activities
extern DEBTAB tmxr_debug_table[];

// Unit dynamic flag: attached through tmxr_attach.
constexpr uint32_t UNITD_TMXR_ATTACHED = 0x10000000;

constexpr int32_t TMXR_DEFAULT_BUFFER = 256;     // unbuffered ring size
constexpr int32_t TMXR_BUFFERED_DEFAULT = 32768;
constexpr int32_t TMXR_BUFFERED_MAX = 1048576;

struct TMXR;

struct TMXR_LINE {
    int32_t connected = 0;          // 0 no, 1 yes, -1 line disabled
    int socket = TMXR_NO_SOCKET;
    char *peer_address = nullptr;
    int listen_socket = TMXR_NO_SOCKET;
    char *listen_port = nullptr;    // the line's own port (UDP: the local port)
    uint32_t connect_time = 0;      // host ms when the connection started; 0 idle
    int32_t telnet_state = 0;
    int32_t rx_enabled = 0;         // set by the device
    int32_t tx_enabled = 1;
    int32_t cr_strip = 0;           // drop LF or NUL after CR (peer refused binary)
    int32_t no_telnet = 0;          // raw line
    uint8_t *telnet_options = nullptr;   // 256 bytes: bit 0 DONT sent, bit 1 WONT sent
    int32_t rx_remove = 0;
    int32_t rx_insert = 0;
    int32_t rx_size = 0;
    int32_t rx_total = 0;
    int32_t rx_packets = 0;
    int32_t tx_remove = 0;
    int32_t tx_insert = 0;
    int32_t tx_total = 0;
    int32_t tx_packets = 0;
    int32_t tx_dropped = 0;
    int32_t tx_stalled = 0;
    int32_t tx_size = 0;
    int32_t tx_buffered = 0;        // keep output while nobody is connected
    int32_t modem_control = 0;
    int32_t modem_bits = 0;
    FILE *log_stream = nullptr;
    LOGFILE_REF *log_ref = nullptr;
    char *log_name = nullptr;
    uint8_t *rx_buffer = nullptr;
    uint8_t *rx_break = nullptr;    // nonzero where a BREAK was received
    uint8_t *tx_buffer = nullptr;
    uint8_t *rx_packet_buffer = nullptr;
    int32_t rx_packet_size = 0;
    int32_t rx_packet_offset = 0;
    uint32_t rx_bps = 0;            // 0 unpaced
    double bps_factor = 1.0;
    int32_t rx_delay = 0;           // microseconds per received character
    double rx_next_time = 0;        // no character before this instruction time
    uint32_t tx_bps = 0;
    int32_t tx_delay = 0;
    double tx_next_time = 0;
    uint8_t *tx_packet_buffer = nullptr;
    int32_t tx_packet_bufsize = 0;
    int32_t tx_packet_size = 0;
    int32_t tx_packet_offset = 0;
    TMXR *mux = nullptr;
    char *serial_config = nullptr;
    SERIAL_PORT *serial_port = nullptr;
    int32_t serial_pending = 0;     // a serial or loopback connection to report
    int connecting_socket = TMXR_NO_SOCKET;
    char *destination = nullptr;    // CONNECT= host:port, or a serial port name
    int32_t loopback = 0;
    int32_t datagram = 0;
    int32_t packet = 0;
    int32_t loop_get = 0;
    int32_t loop_put = 0;
    int32_t loop_count = 0;
    int32_t loop_size = 0;
    uint8_t *loop_buffer = nullptr;
    UNIT *input_unit = nullptr;     // polls the line's input (else the mux's unit)
    UNIT *output_unit = nullptr;    // drives the line's output (else input_unit)
    DEVICE *debug_device = nullptr; // else the multiplexer's device
    EXPECT_CTX expect{};
    SEND_CTX send{};
};

struct TMXR {
    int32_t line_count = 0;
    char *port = nullptr;           // multiplexer-wide listening port text
    int master = TMXR_NO_SOCKET;    // its socket
    TMXR_LINE *lines = nullptr;
    int32_t *line_order = nullptr;  // order in which incoming connections take lines
    DEVICE *device = nullptr;
    UNIT *unit = nullptr;           // connection poll unit
    char log_template[260] = "";
    int32_t buffered = 0;           // BUFFERED size for all lines, 0 unbuffered
    int32_t sessions = 0;
    int32_t poll_interval = 1;      // seconds between connection polls
    uint32_t last_poll = 0;         // host ms; 0 until the first poll
    uint32_t ring_start = 0;        // host ms an unanswered call started ringing
    char *ring_address = nullptr;
    int ring_socket = TMXR_NO_SOCKET;
    int32_t no_telnet = 0;
    int32_t modem_control = 0;
    int32_t speed_by_program = 0;   // the device sets line speeds itself
    int32_t packet = 0;
    int32_t datagram = 0;
};

// ---------------------------------------------------------------------------
// Lines and data

// 0 for none, else TMXR_VALID | byte (plus TMXR_BREAK); a byte injected by
// the line's SEND context comes back marked 0x10000000 instead.
int32_t tmxr_getc_ln(TMXR_LINE *line);
// 0, SCPE_LOST (nobody connected, dropped) or SCPE_STALL (ring full, retry).
sim_status tmxr_putc_ln(TMXR_LINE *line, int32_t ch);
void tmxr_poll_rx(TMXR *mux);
void tmxr_poll_tx(TMXR *mux);
// Sends what is queued; returns the bytes still waiting.
int32_t tmxr_send_buffered_data(TMXR_LINE *line);
int32_t tmxr_rx_queue_length(TMXR_LINE *line);
// Writes a text, waiting while output stalls; the printf forms add a CR
// before every LF that has none.
void tmxr_line_puts(TMXR_LINE *line, const char *text);
void tmxr_line_printf(TMXR_LINE *line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void tmxr_line_vprintf(TMXR_LINE *line, const char *fmt, va_list args);
void tmxr_init_line(TMXR_LINE *line);
void tmxr_report_connection(TMXR *mux, TMXR_LINE *line);
void tmxr_report_disconnection(TMXR_LINE *line);
sim_status tmxr_set_line_loopback(TMXR_LINE *line, bool on);
// "DEV:n" -> the line and its two contexts (any out pointer may be NULL).
sim_status tmxr_locate_line(const char *text, TMXR_LINE **line, SEND_CTX **send,
                            EXPECT_CTX **expect);
// "DEV:n" (or "DEV" on a one-line multiplexer) of the line owning either
// context; "" when none does.
const char *tmxr_line_ctx_name(const SEND_CTX *send, const EXPECT_CTX *expect);
// Examine and deposit routines of multiplexer devices.
sim_status tmxr_no_examine(sim_value *value, sim_addr addr, UNIT *unit, int32_t switches);
sim_status tmxr_no_deposit(sim_value value, sim_addr addr, UNIT *unit, int32_t switches);

// ---------------------------------------------------------------------------
// Attach, connections and modem control

sim_status tmxr_attach(TMXR *mux, UNIT *unit, const char *text);
sim_status tmxr_open_master(TMXR *mux, const char *text);
sim_status tmxr_detach(TMXR *mux, UNIT *unit);
sim_status tmxr_close_master(TMXR *mux);
sim_status tmxr_detach_ln(TMXR_LINE *line);
// The attach text SHOW, SAVE and RESTORE use (a heap text the caller frees).
char *tmxr_attach_text(TMXR *mux);
// Index of a line that just got a connection, -1 none, -2 a call is ringing.
int32_t tmxr_poll_conn(TMXR *mux);
sim_status tmxr_reset_ln(TMXR_LINE *line);
sim_status tmxr_close_ln(TMXR_LINE *line);
sim_status tmxr_reset_ln_ex(TMXR_LINE *line, bool close_serial);
sim_status tmxr_set_get_modem_bits(TMXR_LINE *line, int32_t set, int32_t clear, int32_t *out);
sim_status tmxr_set_modem_control(TMXR *mux, bool on);
sim_status tmxr_set_config_line(TMXR_LINE *line, const char *config);

// ---------------------------------------------------------------------------
// Speed, scheduling, logs, DISCONNECT, SHOW and help

// "speed", "speed*factor" or "*factor" (speed may be followed by "-..." of a
// serial configuration).
sim_status tmxr_set_line_speed(TMXR_LINE *line, const char *text);
// Instructions until the unit's lines next need it (at most instructions).
int32_t tmxr_poll_delay(UNIT *unit, int32_t instructions);
sim_status tmxr_activate(UNIT *unit, int32_t instructions);
sim_status tmxr_activate_after(UNIT *unit, double usecs);
sim_status tmxr_clock_coschedule(UNIT *unit, int32_t instructions);
sim_status tmxr_clock_coschedule_tmr(UNIT *unit, int32_t tmr, int32_t ticks);

sim_status tmxr_set_line_log(int32_t line, const char *file, TMXR *mux);
sim_status tmxr_clear_line_log(int32_t line, TMXR *mux);
// Modifier routines (descriptor: the TMXR): LOG=n=file, NOLOG=n, SHOW LOG,
// DISCONNECT (value required when match is nonzero, else the unit's index).
sim_status tmxr_set_log(UNIT *unit, int32_t match, const char *value, void *desc);
sim_status tmxr_set_nolog(UNIT *unit, int32_t match, const char *value, void *desc);
sim_status tmxr_show_log(FILE *st, UNIT *unit, int32_t match, const void *desc);
sim_status tmxr_dscln(UNIT *unit, int32_t match, const char *value, void *desc);

sim_status tmxr_show_summary(FILE *st, UNIT *unit, int32_t match, const void *desc);
// match 1 CONNECTIONS, 0 STATISTICS.
sim_status tmxr_show_line_status(FILE *st, UNIT *unit, int32_t match, const void *desc);
sim_status tmxr_show_lines(FILE *st, UNIT *unit, int32_t match, const void *desc);
// One line's reports; number >= 0 prefixes them "line n: " / "Line n:".
sim_status tmxr_show_line_connection(FILE *st, TMXR_LINE *line, int32_t number = -1);
sim_status tmxr_show_line_statistics(FILE *st, TMXR_LINE *line, int32_t number = -1);
// SHOW MULTIPLEXER [device] and SHOW MUX.
sim_status show_multiplexer_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                                    const char *text);
// The device's help context is its TMXR.
sim_status tmxr_attach_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag, const char *text);
