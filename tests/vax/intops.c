/* Differential program: integer arithmetic.  Every operator on a table of
 * edge values, signed and unsigned, in 8 to 64 bits.  Built for the VAX and
 * natively; the two outputs must be identical.  Cases whose result C leaves
 * undefined (division by zero, INT_MIN / -1) are skipped. */
#include <stdint.h>

#include "fmt.h"

static const int32_t values32[] = {
    0, 1, -1, -3, 7, -100, 1000, 65536, -65536,
    0x12345678, -0x12345678, INT32_MAX, INT32_MIN,
};

static const long long values64[] = {
    0, 1, -1, -10, 1000000007, 0x100000000LL, -0x100000001LL,
    0x123456789abcdefLL, -0x7edcba9876543210LL, INT64_MAX, INT64_MIN,
};

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

/* Keeps GCC from folding the operations at compile time: they must run on
 * the target. */
static int32_t opaque32(int32_t v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

static long long opaque64(long long v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

static void pair32(int32_t a, int32_t b)
{
    uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
    unsigned shift = ub & 31;
    fmt_printf("%x %x: + %x - %x * %x & %x | %x ^ %x << %x >> %x >>u %x",
               ua, ub, ua + ub, ua - ub, (uint32_t)(a * b), ua & ub, ua | ub,
               ua ^ ub, ua << shift, (uint32_t)(a >> shift), ua >> shift);
    if (b != 0 && !(a == INT32_MIN && b == -1))
        fmt_printf(" / %d %% %d", a / b, a % b);
    if (b != 0)
        fmt_printf(" /u %u %%u %u", ua / ub, ua % ub);
    fmt_printf(" < %d <u %d == %d\n", a < b, ua < ub, a == b);
}

/* long long rather than int64_t: the formatter's %ll conversions take it on
 * every host. */
static void pair64(long long a, long long b)
{
    unsigned long long ua = (unsigned long long)a, ub = (unsigned long long)b;
    unsigned shift = (unsigned)(ub & 63);
    fmt_printf("%llx %llx: + %llx - %llx * %llx << %llx >> %llx >>u %llx",
               ua, ub, ua + ub, ua - ub, (unsigned long long)(a * b), ua << shift,
               (unsigned long long)(a >> shift), ua >> shift);
    if (b != 0 && !(a == INT64_MIN && b == -1))
        fmt_printf(" / %lld %% %lld", a / b, a % b);
    if (b != 0)
        fmt_printf(" /u %llu %%u %llu", ua / ub, ua % ub);
    fmt_printf(" < %d <u %d\n", a < b, ua < ub);
}

/* Narrowing and widening conversions: truncation and sign extension. */
static void conversions(int32_t v)
{
    fmt_printf("%x: s8 %d u8 %u s16 %d u16 %u s64 %lld u64 %llx\n",
               (uint32_t)v, (int8_t)v, (uint8_t)v, (int16_t)v, (uint16_t)v,
               (long long)v, (unsigned long long)(uint32_t)v);
}

int main(void)
{
    for (int i = 0; i < COUNT(values32); i++)
        for (int j = 0; j < COUNT(values32); j++)
            pair32(opaque32(values32[i]), opaque32(values32[j]));
    for (int i = 0; i < COUNT(values64); i++)
        for (int j = 0; j < COUNT(values64); j++)
            pair64(opaque64(values64[i]), opaque64(values64[j]));
    for (int i = 0; i < COUNT(values32); i++)
        conversions(opaque32(values32[i]));

    /* A running checksum over a longer mixed sequence, so a wrong result
     * anywhere shows as a different final value. */
    uint32_t hash = 2166136261u;
    long long wide = 1;
    for (int32_t i = 1; i < 2000; i++) {
        hash = (hash ^ (uint32_t)(i * 7919)) * 16777619u;
        hash += (uint32_t)opaque32(i) / 13u + (uint32_t)(opaque32(-i) % 17);
        wide = wide * 3 + (long long)hash / (i | 1);
    }
    fmt_printf("hash %08x wide %016llx\n", hash, (unsigned long long)wide);
    return (int)(hash & 0x7f);
}
