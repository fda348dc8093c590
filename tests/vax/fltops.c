/* Differential program: floating point, built twice for the VAX (D_floating
 * and, with -mg, G_floating doubles).  VAX and IEEE formats round and range
 * differently, so every value here is exact in all of them: small integers,
 * halves and quarters, well inside the VAX range.  Results print as
 * integers, scaled where they have a fraction.  Each value also fits the 24
 * bits of a float, so narrowing to float is exact too. */
#include <stdint.h>

#include "fmt.h"

static double opaque(double v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

static float opaquef(float v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

static const double values[] = {
    0.0, 1.0, -1.0, 0.5, -2.25, 3.75, 1024.0, -65536.5, 1048576.25,
    4294967296.0, -8589934592.0, 12345678.0,
};

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

/* Prints v * 4 as an integer: exact for every value in the table's sums,
 * differences and products of quarters. */
static void show(const char *label, double v)
{
    fmt_printf(" %s %lld", label, (long long)(v * 4.0));
}

int main(void)
{
    for (int i = 0; i < COUNT(values); i++) {
        double a = opaque(values[i]);
        fmt_printf("%lld/4:", (long long)(a * 4.0));
        show("neg", -a);
        show("twice", a + a);
        show("half", a / 2.0);
        show("square", i < 7 ? a * a : 0.0);    /* larger squares are inexact in float */
        fmt_printf(" int %d uns %u ll %lld", (int)(a / 1024.0),
                   a >= 0 && a < 4294967296.0 ? (unsigned)a : 0u, (long long)a);
        fmt_printf(" lt0 %d eq %d\n", a < 0.0, a == opaque(values[i]));
        float f = opaquef((float)(a / 16.0));
        fmt_printf("  float/16*64 %lld\n", (long long)(f * 64.0f));
    }
    for (int i = 0; i < COUNT(values); i++)
        for (int j = 0; j < COUNT(values); j++) {
            double a = opaque(values[i]), b = opaque(values[j]);
            fmt_printf("%d %d: < %d <= %d == %d sum %lld diff %lld\n", i, j,
                       a < b, a <= b, a == b, (long long)((a + b) * 4.0),
                       (long long)((a - b) * 4.0));
        }
    /* Conversions from integers, through libgcc for the 64-bit ones. */
    static const int64_t ints[] = { 0, 7, -7, 2147483647LL, -2147483648LL,
                                    4294967295LL, 1LL << 40, -(1LL << 52) };
    for (int i = 0; i < COUNT(ints); i++) {
        double d = (double)ints[i];
        uint32_t u = (uint32_t)ints[i];
        fmt_printf("from %lld: back %lld unsigned %lld float %lld\n", (long long)ints[i],
                   (long long)opaque(d), (long long)opaque((double)u),
                   (long long)opaquef((float)ints[i]));
    }
    return 0;
}
