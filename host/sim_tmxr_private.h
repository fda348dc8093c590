// Internals shared by the parts of the terminal multiplexer library.
#pragma once

#include <string>
#include <vector>

#include "sim_tmxr.h"

// Every attached multiplexer (SHOW MULTIPLEXER, line lookup by name).
extern std::vector<TMXR *> open_mux_list;
void tmxr_add_to_open_list(TMXR *mux);
void tmxr_remove_from_open_list(TMXR *mux);

// Bytes waiting in the transmit ring.
inline int32_t tmxr_tx_queued(const TMXR_LINE *line)
{
    if (line->tx_size <= 0)
        return 0;
    return (line->tx_insert - line->tx_remove + line->tx_size) % line->tx_size;
}

inline int32_t tmxr_line_number(const TMXR_LINE *line)
{
    return line->mux ? static_cast<int32_t>(line - line->mux->lines) : 0;
}

inline DEVICE *tmxr_line_debug_device(const TMXR_LINE *line)
{
    if (line->debug_device)
        return line->debug_device;
    return line->mux ? line->mux->device : nullptr;
}

inline bool tmxr_line_wants(uint32_t mask, const TMXR_LINE *line)
{
    DEVICE *dev = tmxr_line_debug_device(line);
    return dev && dbg_wanted(mask, dev);
}

inline bool tmxr_mux_wants(uint32_t mask, const TMXR *mux)
{
    return mux->device && dbg_wanted(mask, mux->device);
}

// Debug lines on the line's or the multiplexer's device.
void tmxr_debug_line(uint32_t mask, const TMXR_LINE *line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void tmxr_debug_mux(uint32_t mask, const TMXR *mux, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// "Ln%d:%s\n" under TRACE.
void tmxr_trace_line(const TMXR_LINE *line, const char *routine);
// Hex or telnet-decoded dump of traffic under flag.
void tmxr_debug_traffic(uint32_t flag, const TMXR_LINE *line, const char *label,
                        const uint8_t *data, int32_t n);

// Sends the telnet preamble and gives the line a zeroed option table.
void tmxr_start_telnet(TMXR_LINE *line);
// Takes an incoming connection on a free line: connected, socket and peer
// stored, the line initialised (its ring kept when it is buffered with
// telnet), then made raw or telnet as no_telnet says, the telnet preamble and
// the greeting sent.
void tmxr_connect_incoming(TMXR *mux, TMXR_LINE *line, int sock, char *peer, int32_t no_telnet);
// Writes a text through tmxr_putc_ln, waiting while the line stalls; with
// add_cr a CR goes before every LF that has none.
void tmxr_write_text(TMXR_LINE *line, const char *text, size_t length, bool add_cr);
// Sends a short notice straight on a socket that no line holds, ignoring errors.
void tmxr_notify_socket(int sock, const char *text);

// Buffers sized for the line's settings (reallocated; indices reset).
bool tmxr_alloc_line_buffers(TMXR_LINE *line, int32_t size, bool buffered);
// Allocates the line's buffers if it has none yet.
void tmxr_ensure_line_buffers(TMXR_LINE *line);
void tmxr_free_line_buffers(TMXR_LINE *line);
void tmxr_release_log(TMXR_LINE *line);

// Replaces a heap text (NULL allowed).
void tmxr_set_text(char **field, const char *text);
// Rebuilds the attach text of a unit linked to the multiplexer.
void tmxr_update_attach_text(TMXR *mux, UNIT *unit);
// Opens an outgoing connection attempt for a line with a destination.
void tmxr_open_outgoing(TMXR_LINE *line, const char *why);
