/* Differential program: floating-point computations, built for the VAX with
 * D_floating and with G_floating doubles, and natively.  The formats round
 * differently in the last bits (the VAX rounds ties away from zero, IEEE to
 * even; D has 56 bits, G and IEEE 53), so results are printed rounded to a
 * precision all three hold: scaled, then rounded to the nearest integer.
 * Every printed value was chosen to lie far from a rounding boundary at its
 * scale (MARGIN_CHECK builds natively report any that do not).  Exact
 * operations (small integers, halves) are printed exactly. */
#include <stdint.h>

#include "fmt.h"

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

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

#ifdef MARGIN_CHECK
static double margin_worst = 1e30;
#endif

/* Prints v * scale rounded to the nearest integer (halves away from zero).
 * rel is the relative error the computation may carry in any format. */
static void show_rounded(const char *label, double v, double scale, double rel)
{
    double s = v * scale;
    long long r = (long long)(s < 0 ? s - 0.5 : s + 0.5);
#ifdef MARGIN_CHECK
    double frac = s - (double)(long long)s;
    if (frac < 0)
        frac = -frac;
    double distance = frac > 0.5 ? frac - 0.5 : 0.5 - frac;
    double error = (s < 0 ? -s : s) * rel;
    if (error < 1e-6)
        error = 1e-6;
    if (distance / error < margin_worst)
        margin_worst = distance / error;
    if (distance < 5 * error)
        fmt_printf("[near a boundary: %s]", label);
#else
    (void)rel;
#endif
    fmt_printf(" %s %lld", label, r);
}

static void show(const char *label, double v, double scale)
{
    show_rounded(label, v, scale, 1e-13);
}

static void showf(const char *label, float v, double scale)
{
    show_rounded(label, v, scale, 2e-7);
}

static double newton_sqrt(double x)
{
    double r = x > 1 ? x / 2 : 1;
    for (int i = 0; i < 60; i++)
        r = opaque((r + x / r) * 0.5);
    return r;
}

static float newton_sqrtf(float x)
{
    float r = x > 1 ? x / 2 : 1;
    for (int i = 0; i < 40; i++)
        r = opaquef((r + x / r) * 0.5f);
    return r;
}

static double series_exp(double x)
{
    double term = 1, sum = 1;
    for (int k = 1; k < 60; k++) {
        term = opaque(term * x / k);
        sum += term;
    }
    return sum;
}

/* sin and cos by their Taylor series, after no reduction (|x| <= 4). */
static void series_sincos(double x, double *s, double *c)
{
    double ts = x, tc = 1, ss = x, sc = 1, x2 = x * x;
    for (int k = 1; k < 30; k++) {
        ts = opaque(-ts * x2 / ((2 * k) * (2 * k + 1)));
        tc = opaque(-tc * x2 / ((2 * k - 1) * (2 * k)));
        ss += ts;
        sc += tc;
    }
    *s = ss;
    *c = sc;
}

static double series_atan_inverse(int n) /* atan(1/n) */
{
    double x = 1.0 / n, x2 = x * x, term = x, sum = x;
    for (int k = 1; k < 40; k++) {
        term = opaque(-term * x2);
        sum += term / (2 * k + 1);
    }
    return sum;
}

int main(void)
{
    fmt_printf("square roots:\n");
    for (int i = 3; i <= 42; i += 3) {
        fmt_printf("%d:", i);
        show("d", newton_sqrt(opaque(i)), 1e8);
        showf("f", newton_sqrtf(opaquef((float)i)), 1e3);
        fmt_printf("\n");
    }

    fmt_printf("exponentials:\n");
    for (int i = -6; i <= 6; i++) {
        double x = opaque(i * 0.5 + 0.125);
        fmt_printf("%d:", i);
        show("exp", series_exp(x), 1e8);
        show("inv", 1 / series_exp(x), 1e7);
        fmt_printf("\n");
    }

    fmt_printf("sine and cosine:\n");
    for (int i = -7; i <= 7; i++) {
        double s, c, x = opaque(i * 0.55 + 0.01);
        series_sincos(x, &s, &c);
        fmt_printf("%d:", i);
        show("sin", s, 1e8);
        show("cos", c, 1e8);
        show("sum of squares", s * s + c * c, 1e6);
        fmt_printf("\n");
    }

    double pi = 16 * series_atan_inverse(5) - 4 * series_atan_inverse(239);
    fmt_printf("pi:");
    show("", pi, 1e10);
    show("squared", pi * pi, 1e9);
    show("reciprocal", 1 / pi, 1e10);
    fmt_printf("\n");

    double harmonic = 0;
    float harmonicf = 0;
    for (int k = 1; k <= 2000; k++) {
        harmonic += opaque(1.0 / k);
        harmonicf += opaquef(1.0f / (float)k);
    }
    fmt_printf("harmonic:");
    show("d", harmonic, 1e9);
    show_rounded("f", harmonicf, 1e1, 1e-4);
    fmt_printf("\n");

    /* Products and quotients of inexact values, compared loosely. */
    fmt_printf("ratios:\n");
    static const double ratio_values[] = {3.0, 7.0, -11.0, 0.1, 1e10, -2.5e-7, 6.02e13, 1.6e-9};
    for (int i = 0; i < COUNT(ratio_values); i++)
        for (int j = 0; j < COUNT(ratio_values); j++) {
            double a = opaque(ratio_values[i]), b = opaque(ratio_values[j]);
            double q = a / b, p = a * b;
            /* Print mantissa-like figures: scale into [1, 10) first. */
            double mq = q < 0 ? -q : q, mp = p < 0 ? -p : p;
            int eq = 0, ep = 0;
            while (mq >= 10) { mq /= 10; eq++; }
            while (mq < 1) { mq *= 10; eq--; }
            while (mp >= 10) { mp /= 10; ep++; }
            while (mp < 1) { mp *= 10; ep--; }
            fmt_printf("%d %d: q%s e%d", i, j, q < 0 ? "-" : "+", eq);
            show("", mq, 1e7);
            fmt_printf(" p%s e%d", p < 0 ? "-" : "+", ep);
            show("", mp, 1e7);
            fmt_printf(" cmp %d %d\n", a < b, q > p);
        }

    /* Conversions to integers: truncation toward zero, exactly. */
    fmt_printf("to integers:\n");
    static const double to_int[] = {0.0, 0.75, -0.75, 1.5, -1.5, 2.5, -2.5, 127.99, -128.5,
                                    32767.5, -32768.75, 2147483647.0, -2147483648.0,
                                    1099511627776.5, -4503599627370495.0};
    for (int i = 0; i < COUNT(to_int); i++) {
        double v = opaque(to_int[i]);
        fmt_printf("%d:", i);
        if (v > -2147483649.0 && v < 2147483648.0)
            fmt_printf(" int %d short %d", (int)v, (int)(short)(v > -32769.0 && v < 32768.0 ? (short)v : 0));
        fmt_printf(" ll %lld", (long long)v);
        if (v > -1 && v < 4294967296.0)
            fmt_printf(" uns %u", (unsigned)v);
        float f = opaquef((float)(v / 1024));
        fmt_printf(" float/1024*8 %lld\n", (long long)(f * 8.0f));
    }

    /* And from integers, exact in every format (at most 24 bits for float). */
    fmt_printf("from integers:\n");
    static const int64_t from_int[] = {0, 1, -1, 255, -32768, 8388607, -16777216, 2147483647LL,
                                       -2147483648LL, 1LL << 45, -(1LL << 53) + 1};
    for (int i = 0; i < COUNT(from_int); i++) {
        int64_t n = from_int[i];
        double d = opaque((double)n);
        fmt_printf("%lld: twice %lld half*2 %lld", (long long)n, (long long)(d + d),
                   (long long)opaque(d / 2) * 2);
        if (n > -16777217 && n < 16777217)
            fmt_printf(" float %lld", (long long)opaquef((float)n));
        if (n >= INT32_MIN && n <= INT32_MAX)
            fmt_printf(" from int %lld", (long long)opaque((double)(int32_t)n));
        fmt_printf("\n");
    }
#ifdef MARGIN_CHECK
    fmt_printf("closest distance to a rounding boundary: %d times the error bound\n", (int)margin_worst);
#endif
    return 0;
}
