// Host serial ports: enumeration under the generic names serN, opening for
// non-blocking use, line configuration ("9600-8N1"), DTR/RTS and the modem
// status, reads with BREAK detection, and SHOW SERIAL.
//
// A port is opened for a multiplexer line (ATTACH ... CONNECT=) or the
// console (SET CONSOLE SERIAL, which also goes through the console's line).
// Reads never block; writes never wait for the output to drain.  Host call
// failures print "Serial: %s fails with error %d\n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/sim_records.h"

struct TMXR_LINE;
struct SERIAL_PORT;

// Modem bits of serial_control (the multiplexer's modem bits).
constexpr int32_t SERIAL_DTR = 0x1;
constexpr int32_t SERIAL_RTS = 0x2;
constexpr int32_t SERIAL_DCD = 0x4;
constexpr int32_t SERIAL_RNG = 0x8;
constexpr int32_t SERIAL_CTS = 0x10;
constexpr int32_t SERIAL_DSR = 0x20;

constexpr const char *SERIAL_DEFAULT_CONFIG = "9600-8N1";

// Opens "name[;config]" for a line (NULL for the console).  NULL when it
// cannot, with *status the reason (SCPE_OPENERR, or the configuration's).
SERIAL_PORT *serial_open(const char *text, TMXR_LINE *line, sim_status *status);
// Closes the port, frees its record and takes it off the open list.
void serial_close(SERIAL_PORT *port);
// Applies a configuration "<rate>-<size><parity><stop>" ("" = 9600-8N1).
sim_status serial_configure(SERIAL_PORT *port, const char *config);
// Sets and clears DTR (1) and RTS (2); with out given, reads CTS, DSR, RNG
// and DCD into it.
sim_status serial_control(SERIAL_PORT *port, int32_t set, int32_t clear, int32_t *out);
// Reads up to n bytes without waiting; brk[i] becomes 1 where a BREAK was
// received (the NUL it arrived as).  Bytes read, or -1.
int32_t serial_read(SERIAL_PORT *port, uint8_t *buffer, int32_t n, uint8_t *brk);
// Writes without waiting for completion; what the port cannot take now is
// kept and written first next time.  n, or -1 after a failure.
int32_t serial_write(SERIAL_PORT *port, const uint8_t *data, int32_t n);
// The host device name of an open port, "" when it has none.
const char *serial_device_name(const SERIAL_PORT *port);

// SHOW SERIAL.
sim_status show_serial_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg, const char *text);

// ---------------------------------------------------------------------------
// Parts exposed for tests

// A parsed configuration.
enum class SerialStopBits { one, one_and_half, two };
struct SERIAL_CONFIG {
    uint32_t rate;
    uint32_t char_size;
    char parity;                // 'E', 'M', 'N', 'O' or 'S'
    SerialStopBits stop_bits;
};
// SCPE_OK or SCPE_ARG.
sim_status serial_parse_config(const char *text, SERIAL_CONFIG *config);

// One row of the host port list (sorted by port name; serN is row N).
struct SERIAL_HOST_PORT {
    std::string port_name;      // what is opened, e.g. /dev/ttyUSB0
    std::string device_name;    // the host's name for it, e.g. ttyUSB0
};
std::vector<SERIAL_HOST_PORT> serial_host_ports();
// The patterns whose matches are the host's serial ports.
extern std::vector<std::string> serial_host_port_patterns;

// Undoes the parity marking of a terminal driver that marks line conditions
// in the data (0377 0 0 = BREAK, 0377 0 x = framing or parity error on x,
// 0377 0377 = a data byte 0377).  Decodes in place, keeping an unfinished
// sequence in *state for the next read; returns the decoded length.
int32_t serial_unmark(uint8_t *buffer, int32_t n, uint8_t *brk, int32_t *state);
