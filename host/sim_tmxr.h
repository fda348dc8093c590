// Terminal multiplexer: simulated serial lines connected to telnet or raw TCP
// ports, host serial ports or loopback.
//
// The records below hold the fields the console and the speed pacing use;
// the connection machinery fills in the rest.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_expect.h"
#include "framework/sim_records.h"

// "No socket".  Descriptor 0 is a valid socket, so the empty value is -1.
constexpr int TMXR_NO_SOCKET = -1;

struct TMXR;
struct SERIAL_PORT;

struct TMXR_LINE {
    int32_t connected = 0;          // 0 no, 1 yes, -1 line disabled
    int socket = TMXR_NO_SOCKET;
    char *peer_address = nullptr;
    int32_t rx_enabled = 0;
    int32_t tx_enabled = 1;
    int32_t tx_buffered = 0;        // keep output while nobody is connected
    FILE *log_stream = nullptr;
    char *log_name = nullptr;
    // Speed pacing: 0 bps = unpaced.
    uint32_t rx_bps = 0;
    double bps_factor = 1.0;
    int32_t rx_delay = 0;           // microseconds per received character
    double rx_next_time = 0;        // no character before this instruction time
    uint32_t tx_bps = 0;
    int32_t tx_delay = 0;
    double tx_next_time = 0;
    TMXR *mux = nullptr;
    SERIAL_PORT *serial_port = nullptr;
    UNIT *input_unit = nullptr;     // polls the line's input (else the mux's unit)
    UNIT *output_unit = nullptr;    // drives the line's output (else input_unit)
    DEVICE *debug_device = nullptr;
    EXPECT_CTX expect{};
    SEND_CTX send{};
};

struct TMXR {
    int32_t line_count = 0;
    char *port = nullptr;           // listening port text
    int master = TMXR_NO_SOCKET;    // listening socket
    TMXR_LINE *lines = nullptr;
    int32_t *line_order = nullptr;
    DEVICE *device = nullptr;
    UNIT *unit = nullptr;           // connection poll unit
    int32_t buffered = 0;
};

// Connections and data (simulator thread).
sim_status tmxr_attach(TMXR *mux, UNIT *unit, const char *text);
sim_status tmxr_open_master(TMXR *mux, const char *text);
sim_status tmxr_close_master(TMXR *mux);
// Line number of a new connection, or -1.
int32_t tmxr_poll_conn(TMXR *mux);
void tmxr_poll_rx(TMXR *mux);
void tmxr_poll_tx(TMXR *mux);
// 0 nothing, else CON_CHAR_VALID | byte, with CON_CHAR_BREAK for a BREAK.
int32_t tmxr_getc_ln(TMXR_LINE *line);
sim_status tmxr_putc_ln(TMXR_LINE *line, int32_t c);
int32_t tmxr_send_buffered_data(TMXR_LINE *line);
sim_status tmxr_show_line_connection(FILE *st, TMXR_LINE *line);
sim_status tmxr_show_line_statistics(FILE *st, TMXR_LINE *line);

// Speed pacing: "speed", "speed*factor" or "*factor".
sim_status tmxr_set_line_speed(TMXR_LINE *line, const char *text);

// Host serial ports: opens port[;config] for a line (or NULL for the
// console); NULL with *status set when it cannot.
SERIAL_PORT *serial_open(const char *text, TMXR_LINE *line, sim_status *status);
void serial_close(SERIAL_PORT *port);

// Scheduling of units that serve lines.
sim_status tmxr_activate_after(UNIT *unit, double usecs);
