/* The formatter behind fmt_printf; see fmt.h.  It uses no library call, so
 * the same code runs freestanding on the VAX and hosted natively. */
#include "fmt.h"

void fmt_write(const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        fmt_putc(s[i]);
}

void fmt_puts(const char *s)
{
    while (*s)
        fmt_putc(*s++);
}

/* One conversion's layout: the text of the value (sign, digits) and how to
 * pad it to the field width. */
struct field {
    int width;
    int left;       /* '-' flag */
    int zero;       /* '0' flag: zeros go between the sign and the digits */
};

static void pad(char c, int n)
{
    while (n-- > 0)
        fmt_putc(c);
}

static int emit(const struct field *f, const char *sign, const char *body, size_t len)
{
    size_t sign_len = 0;
    while (sign[sign_len])
        sign_len++;
    int fill = f->width - (int)(sign_len + len);
    if (fill < 0)
        fill = 0;
    if (!f->left && !f->zero)
        pad(' ', fill);
    fmt_write(sign, sign_len);
    if (!f->left && f->zero)
        pad('0', fill);
    fmt_write(body, len);
    if (f->left)
        pad(' ', fill);
    return (int)sign_len + (int)len + fill;
}

static int emit_unsigned(const struct field *f, const char *sign,
                         unsigned long long value, unsigned base, int upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];          /* 64 bits in octal need 22 digits */
    size_t n = sizeof text;
    /* Values that fit take the 32-bit path: far cheaper on the VAX, where a
     * 64-bit division is a libgcc call. */
    if (value <= 0xFFFFFFFFu) {
        unsigned int v = (unsigned int)value;
        do {
            text[--n] = digits[v % base];
            v /= base;
        } while (v);
    } else {
        do {
            text[--n] = digits[value % base];
            value /= base;
        } while (value);
    }
    return emit(f, sign, text + n, sizeof text - n);
}

int fmt_vprintf(const char *format, va_list args)
{
    int total = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            fmt_putc(*p);
            total++;
            continue;
        }
        const char *start = p++;
        struct field f = {0, 0, 0};
        for (;; p++) {
            if (*p == '-')
                f.left = 1;
            else if (*p == '0')
                f.zero = 1;
            else
                break;
        }
        if (*p == '*') {
            f.width = va_arg(args, int);
            if (f.width < 0) {
                f.left = 1;
                f.width = -f.width;
            }
            p++;
        } else {
            while (*p >= '0' && *p <= '9')
                f.width = f.width * 10 + (*p++ - '0');
        }
        int precision = -1;
        if (*p == '.') {
            p++;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                p++;
            } else {
                while (*p >= '0' && *p <= '9')
                    precision = precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;      /* 1: l, 2: ll, 3: z */
        if (*p == 'l') {
            longs = 1;
            if (*++p == 'l') {
                longs = 2;
                p++;
            }
        } else if (*p == 'z') {
            longs = 3;
            p++;
        }

        switch (*p) {
        case 'd':
        case 'i': {
            long long v = longs == 2 ? va_arg(args, long long)
                        : longs == 1 ? va_arg(args, long)
                        : longs == 3 ? (long long)va_arg(args, size_t)
                        : va_arg(args, int);
            /* Negate in unsigned arithmetic so the most negative value works. */
            unsigned long long magnitude = v < 0 ? 0 - (unsigned long long)v
                                                 : (unsigned long long)v;
            total += emit_unsigned(&f, v < 0 ? "-" : "", magnitude, 10, 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long v = longs == 2 ? va_arg(args, unsigned long long)
                                 : longs == 1 ? va_arg(args, unsigned long)
                                 : longs == 3 ? va_arg(args, size_t)
                                 : va_arg(args, unsigned int);
            unsigned base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
            total += emit_unsigned(&f, "", v, base, *p == 'X');
            break;
        }
        case 'c': {
            char c = (char)va_arg(args, int);
            f.zero = 0;
            total += emit(&f, "", &c, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (!s)
                s = "(null)";
            size_t len = 0;
            while (s[len] && (precision < 0 || len < (size_t)precision))
                len++;
            f.zero = 0;
            total += emit(&f, "", s, len);
            break;
        }
        case '%':
            fmt_putc('%');
            total++;
            break;
        default:
            /* Not a conversion this formatter knows: show it as written so
             * the mistake is visible in the output. */
            if (!*p)
                p--;
            fmt_write(start, (size_t)(p - start + 1));
            total += (int)(p - start + 1);
            break;
        }
    }
    return total;
}

int fmt_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = fmt_vprintf(format, args);
    va_end(args);
    return n;
}
