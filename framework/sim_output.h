// Log and debug output, and the redirectable stream writer.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "sim_records.h"

// Writes formatted text to a stream; SHOW routines and device displays write
// through it so that their output can be captured or redirected.  Returns
// the number of characters written, or -1.
int out_fprintf(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int out_vfprintf(FILE *stream, const char *fmt, va_list args);

// Hands text to the debug output (collapsing repeated lines).
void dbg_write(const char *text, size_t length, bool flush);

// Writes the named bit fields of a value, last field first, marking fields
// that rose ("^") or fell ("_") from old_value to new_value.
void dbg_bits(FILE *stream, BITFIELD *fields, sim_value old_value, sim_value new_value);

// The remote-console line that receives command output while the remote
// console executes a command; NULL otherwise.
extern void *output_redirect_line;
inline bool output_redirected()
{
    return output_redirect_line != nullptr;
}

// "1,234,567" of a whole number (static text).
const char *fmt_thousands(double value);
// "1:30 minutes", "12.5 msec" ... of a time in seconds (static text).
const char *fmt_elapsed(double seconds);
