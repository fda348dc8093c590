// Log and debug output, and the redirectable stream writer.
//
// Two optional destinations accompany the console: the log (a copy of the
// session) and the debug output (trace lines of devices, libraries and the
// framework, selected by per-device and per-unit flags).  Both are opened by
// name and may share one open file; the debug output may also go to a
// circular memory buffer written out when debugging ends.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim_records.h"

extern FILE *debug_stream;   // scp.h; repeated so the inline test below needs nothing else

// ---------------------------------------------------------------------------
// Destinations

constexpr size_t LOGFILE_NAME_SIZE = 640;

// A shared open destination.  Standard output and standard error have none.
struct LOGFILE_REF {
    char name[LOGFILE_NAME_SIZE];
    FILE *stream;
    int32_t refcount;
    char *buffer;            // the stream's 64 KB buffer
};

extern LOGFILE_REF *log_ref;     // of log_stream
extern LOGFILE_REF *debug_ref;   // of debug_stream

// Opens the destination named by the single word of text into *stream and
// *ref, releasing what they held: "LOG" and "DEBUG" share the open log or
// debug output, "STDOUT" and "STDERR" are the standard streams, anything else
// a file (appended; truncated with switch N; binary when asked).
sim_status open_log_file(const char *text, bool binary, FILE **stream, LOGFILE_REF **ref);
// Drops one reference; the last one closes the file.  *ref becomes NULL.
void close_log_file(LOGFILE_REF **ref);
// "", "STDOUT", "STDERR" or the file's name.
const char *log_file_name(FILE *stream, const LOGFILE_REF *ref);

// Switches of SET DEBUG kept for the debug writer (letters A B D E F N P R T).
constexpr uint32_t DEBUG_SWITCH_MASK = 0xAA03B;
extern uint32_t debug_switches;
// Host time when SET DEBUG -R ran (times in the prefix count from it).
struct DEBUG_TIME {
    int64_t seconds;
    int32_t nanoseconds;
};
extern DEBUG_TIME debug_base_time;

// ---------------------------------------------------------------------------
// Commands.  The SET rows take the global SET table's (argument, text) form,
// the SHOW rows the SHOWTAB action form.
sim_status set_log(int32_t arg, const char *text);
sim_status set_nolog(int32_t arg, const char *text);
sim_status show_log(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg, const char *text);
sim_status set_debug(int32_t arg, const char *text);
sim_status set_nodebug(int32_t arg, const char *text);
sim_status show_debug(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg, const char *text);

// ---------------------------------------------------------------------------
// Debug routines (all do nothing without debug output)

// True when a trace under mask would be written for the device: callers on
// busy paths test this first so that a disabled trace costs one test.
inline bool dbg_wanted(uint32_t mask, const DEVICE *dev)
{
    return debug_stream && (mask & dev->debug_mask);
}

void dbg_device(uint32_t mask, DEVICE *dev, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Uses the unit's own device field; the unit's mask adds to the device's.
void dbg_unit(uint32_t mask, UNIT *unit, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void dbg_vprint(uint32_t mask, DEVICE *dev, UNIT *unit, const char *fmt, va_list args);
// "DBG(time)> DEV FLAG: " in a per-thread buffer.
const char *dbg_line_prefix(uint32_t mask, DEVICE *dev, UNIT *unit);
const char *dbg_flag_name(uint32_t mask, DEVICE *dev, UNIT *unit);
// Writes the named bit fields of a value, last field first, marking fields
// that rose ("^") or fell ("_") from before to after.  Start bits given as -1
// are filled in (right after the previous field).
void dbg_bits(FILE *stream, BITFIELD *fields, sim_value before, sim_value after);
// Hex dump with ASCII (and optionally EBCDIC and RAD50) columns.
void dbg_data_trace(DEVICE *dev, UNIT *unit, const uint8_t *data, const char *detail,
                    size_t length, const char *label, uint32_t mask);
// The rows of such a dump alone ("%04X" offset, hex bytes, the bytes as
// characters), without a heading and without the extra columns.
void dbg_data_rows(uint32_t mask, DEVICE *dev, UNIT *unit, const uint8_t *data, size_t length);

// The debug writer: collapses repeated lines unless switch F is set.
void dbg_write(const char *text, size_t length, bool flush);
void dbg_write_raw(const char *text, size_t length);
// Writes out pending lines and makes the debug file complete on disk.
void dbg_flush();
// Ends debug output (SET NODEBUG without its message): pending lines and the
// circular buffer are written, the destination released.
void dbg_close();

// ---------------------------------------------------------------------------
// The stream writer

// Writes formatted text to a stream; SHOW routines and device displays write
// through it so that their output can be captured or redirected.  Returns
// the number of characters written, or -1.
int out_fprintf(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int out_vfprintf(FILE *stream, const char *fmt, va_list args);

// While set, out_fprintf output of every stream is appended here.
extern std::string *output_capture;

// The remote-console line that receives command output while the remote
// console executes a command; NULL otherwise.  The multiplexer installs the
// writer for it.
extern void *output_redirect_line;
extern void (*output_redirect_write)(void *line, const char *text, size_t length);
inline bool output_redirected()
{
    return output_redirect_line != nullptr;
}

// ---------------------------------------------------------------------------
// Formatters

// Formats into a growing buffer; false without memory (sim_status.cpp).
bool format_text(std::string &out, const char *fmt, va_list args);

// "1 second", "1:30 minutes", "2.5 msecs" ... ("" for 0); static text.
const char *fmt_elapsed(double seconds);
// "1,234,567"; static text.
const char *fmt_thousands(double value);
// The value with commas on standard output, the log and the debug output.
sim_status print_decimal_commas(sim_value value);
