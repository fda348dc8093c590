/* Differential program: string scanning.  Tokenising, number parsing,
 * searching for characters and substrings, reversing and counting, over
 * byte buffers with pointer arithmetic.  Built for the VAX and natively;
 * the two outputs must be identical. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fmt.h"

/* The first line feeds assignments() and the second feeds words(), which relies on the newline
   between them. */
static const char text[] =
    "  alpha=12, beta = -345 ;gamma=0x1F\tdelta= 7 epsilon=-0 zeta=2147483647 eta=-2147483648\n"
    "the quick brown fox jumps over the lazy dog; THE QUICK BROWN FOX!";

static int is_space(int c) { return c == ' ' || c == '\t' || c == '\n'; }
/* Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. The neighbours stay
   outside the range: '@' becomes 0x60 and '[' becomes 0x7b. */
static int is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
static int is_digit(int c) { return c >= '0' && c <= '9'; }

/* Parses a signed decimal or 0x hexadecimal number; *end after it. */
static long long parse_number(const char *p, const char **end)
{
    int negative = 0;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    /* long long holds 2147483648 before the sign is applied; a 32-bit long on the VAX would not.
       Overflow is not checked. */
    long long value = 0;
    if (p[0] == '0' && (p[1] | 0x20) == 'x') {
        for (p += 2;; ++p) {
            int c = *p | 0x20;
            /* Tests the raw byte, not c: folding would turn control codes 0x10 to 0x19 into
               digits. */
            if (is_digit(*p))
                value = value * 16 + (*p - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + (c - 'a' + 10);
            else
                break;
        }
    } else {
        while (is_digit(*p))
            value = value * 10 + (*p++ - '0');
    }
    *end = p;
    /* Without any digits the result is 0 and *end stands just after the optional sign. */
    return negative ? -value : value;
}

static void assignments(void)
{
    const char *p = text;
    while (*p && *p != '\n') {
        while (is_space(*p) || *p == ',' || *p == ';')
            ++p;
        const char *name = p;
        while (is_alpha(*p))
            ++p;
        size_t length = (size_t)(p - name);
        while (is_space(*p))
            ++p;
        if (*p != '=')
            break;
        ++p;
        while (is_space(*p))
            ++p;
        long long value = parse_number(p, &p);
        /* The name is a slice of text without a terminator, so the precision bounds it; '*' takes
           an int, hence the cast. */
        fmt_printf("%.*s = %lld\n", (int)length, name, value);
    }
}

static const char *find_char(const char *s, int c)
{
    for (; *s; ++s)
        if (*s == c)
            return s;
    return NULL;
}

/* Case-sensitive. An empty needle is never found, because its first byte, 0, matches no byte
   before the end of hay. */
static const char *find_text(const char *hay, const char *needle)
{
    size_t n = strlen(needle);
    for (; *hay; ++hay)
        if (*hay == *needle && memcmp(hay, needle, n) == 0)
            return hay;
    return NULL;
}

static void words(void)
{
    const char *line = find_char(text, '\n') + 1;
    unsigned counts[26] = {0};
    int word_count = 0, longest = 0;
    for (const char *p = line; *p;) {
        while (*p && !is_alpha(*p))
            ++p;
        const char *start = p;
        while (is_alpha(*p)) {
            counts[(*p | 0x20) - 'a']++;
            ++p;
        }
        /* Trailing punctuation, such as the final '!', leaves an empty run at the end of the text,
           which must not count as a word. */
        if (p > start) {
            ++word_count;
            if (p - start > longest)
                longest = (int)(p - start);
        }
    }
    fmt_printf("words %d longest %d letters", word_count, longest);
    for (int i = 0; i < 26; ++i)
        if (counts[i])
            fmt_printf(" %c%u", 'a' + i, counts[i]);
    fmt_printf("\n");
    const char *fox = find_text(line, "fox");
    const char *last = NULL;
    /* Restarts one byte after each hit, so last keeps the final one: offset 31 here, as the
       upper-case THE does not match. */
    for (const char *q = line; (q = find_text(q, "the")) != NULL; ++q)
        last = q;
    fmt_printf("fox at %d, last 'the' at %d, 'cat' %s\n", (int)(fox - line), (int)(last - line),
               find_text(line, "cat") ? "found" : "absent");
    char reversed[80];
    size_t n = strlen(line);
    /* Keeps one byte for the terminator; a line over 79 bytes would have only its first 79
       reversed. */
    if (n > sizeof reversed - 1)
        n = sizeof reversed - 1;
    for (size_t i = 0; i < n; ++i)
        reversed[i] = line[n - 1 - i];
    reversed[n] = 0;
    fmt_printf("%s\n", reversed);
}

int main(void)
{
    assignments();
    words();
    return 0;
}
