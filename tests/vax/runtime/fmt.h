/* A small printf-like formatter shared by the VAX guest programs and their
 * native reference builds, so that both print byte-identical text.
 *
 * Conversions: %d %i %u %x %X %o %c %s %%, with the length modifiers
 * l (long), ll (long long) and z (size_t), the flags '-' (left-justify) and
 * '0' (pad with zeros), a field width (digits or '*') and, for %s, a
 * precision.  Anything else is printed as written.  Note that long is 32 bits
 * on the VAX and usually 64 bits natively: print fixed-size values through
 * int or long long casts when the two must agree. */
#ifndef FMT_H
#define FMT_H

#include <stdarg.h>
#include <stddef.h>

/* Prints one byte; the guest and the native side each supply it. */
void fmt_putc(char c);

void fmt_write(const char *s, size_t n);
void fmt_puts(const char *s);              /* no newline added */
int fmt_vprintf(const char *format, va_list args);
int fmt_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
