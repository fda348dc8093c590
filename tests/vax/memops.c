/* Differential program: memory, strings and control flow.  The runtime's
 * string functions, struct copies, bit fields, switch tables, recursion and
 * calls through pointers, each printed so the VAX and the native build can
 * be compared. */
#include <stdint.h>
#include <string.h>

#include "fmt.h"

/* Label first, then n bytes as two-digit hex, so one differing byte shows up in a comparison of
   the two outputs. */
static void dump(const char *label, const unsigned char *p, int n)
{
    fmt_printf("%s:", label);
    for (int i = 0; i < n; i++)
        fmt_printf(" %02x", p[i]);
    fmt_putc('\n');
}

static void strings(void)
{
    unsigned char buf[32];
    for (int i = 0; i < 32; i++)
        buf[i] = (unsigned char)i;
    /* The target starts 3 bytes above the source, so an ascending byte copy would repeat 00 01 02;
       the right result is 00 01 02 00 01 .. 09 0d 0e 0f. */
    memmove(buf + 3, buf, 10);              /* overlapping, forwards */
    dump("move up", buf, 16);
    memmove(buf, buf + 5, 10);              /* overlapping, backwards */
    dump("move down", buf, 16);
    memset(buf + 2, 0xa5, 7);
    dump("set", buf, 12);
    /* Six bytes leave out the terminator, so bytes 6 and 7 of the dump must still be a5 from the
       memset. */
    memcpy(buf, "copied", 6);
    dump("copy", buf, 8);
    static const char *words[] = { "", "a", "abc", "abd", "ab", "\xff" };
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            size_t n = strlen(words[i]) < strlen(words[j]) ? strlen(words[i])
                                                           : strlen(words[j]);
            /* n + 1 takes in the shorter word's terminator, so "ab" sorts below "abc" and the read
               stays inside both strings. Bytes compare as unsigned, which puts "\xff" last. */
            int c = memcmp(words[i], words[j], n + 1);
            /* Only the sign is printed, since the C standard leaves the size of memcmp's result
               open. */
            fmt_printf("cmp '%s' '%s' %d\n", words[i], words[j],
                       c < 0 ? -1 : c > 0);
        }
}

/* The bit fields add up to 1 + 5 + 7 + 19 = 32 bits. */
struct record {
    char name[13];
    int16_t small;
    int32_t values[9];
    unsigned flag : 1;
    unsigned level : 5;
    signed delta : 7;
    unsigned wide : 19;
};

static void records(void)
{
    struct record a = { "first", -3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 1, 17, -40, 300000 };
    struct record b = a;                    /* a block copy */
    b.small = (int16_t)(b.small * 1000);
    /* 17 + 20 = 37, which leaves 5. */
    b.level = (unsigned)(b.level + 20);     /* wraps in 5 bits */
    /* -40 - 30 = -70 is below the field's minimum of -64 and reads back as 58. */
    b.delta = (signed)(b.delta - 30);       /* wraps in 7 bits */
    /* 900000 - 524288 = 375712. */
    b.wide = b.wide * 3;                    /* wraps in 19 bits */
    b.name[0] = 'F';
    /* Printing both shows that the changes to b left a alone. */
    const struct record *r[] = { &a, &b };
    for (int i = 0; i < 2; i++)
        fmt_printf("%s %d %d..%d flag %u level %u delta %d wide %u\n",
                   r[i]->name, r[i]->small, r[i]->values[0], r[i]->values[8],
                   r[i]->flag, r[i]->level, r[i]->delta, r[i]->wide);
}

/* 4 and 8 are holes inside the table; main also passes -1 and 10, just outside it, and all four
   must give "other". */
static const char *classify(int c)
{
    switch (c) {        /* dense cases: a jump table (CASEL on the VAX) */
    case 0: return "zero";
    case 1: return "one";
    case 2: return "two";
    case 3: return "three";
    case 5: return "five";
    case 6: return "six";
    case 7: return "seven";
    case 9: return "nine";
    default: return "other";
    }
}

/* Needs m and n non-negative, or the recursion misses its base case. The results are 9 for (2, 3)
   and 61 for (3, 3). */
static int ackermann(int m, int n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }

int main(void)
{
    strings();
    records();
    for (int i = -1; i <= 10; i++)
        fmt_printf("%d %s\n", i, classify(i));
    fmt_printf("ackermann(2, 3) %d ackermann(3, 3) %d\n", ackermann(2, 3), ackermann(3, 3));
    int (*const ops[])(int, int) = { add, sub, mul };
    int acc = 1;
    /* The operations rotate with i: 1 + 2 = 3, 3 - 3 = 0, 0 * 4 = 0, then add again. */
    for (int i = 0; i < 30; i++)
        acc = ops[i % 3](acc, i + 2);
    fmt_printf("ops %d\n", acc);
    fmt_printf("[%5d] [%-5d] [%05d] [%x] [%X] [%.3s] [%8s] [%-4c] [%%]\n",
               42, -42, -42, 0xbeefu, 0xbeefu, "abcdef", "right", 'c');
    /* The casts and suffixes must match the length modifiers, because va_arg reads by them; %*d
       takes two ints, width 6 and value 12. */
    fmt_printf("[%lld] [%llu] [%llx] [%ld] [%lu] [%o] [%*d] [%zu]\n",
               (long long)INT64_MIN, (unsigned long long)UINT64_MAX,
               0x8000000000000001ull, -123456L, 4000000000UL, 0777u, 6, 12,
               strlen("abcdef"));
    return 0;
}
