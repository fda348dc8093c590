/* Differential program: procedure calls.  Deep recursion, long call chains
 * through function pointers, variable argument lists of mixed types,
 * structures passed and returned by value, and callbacks.  Built for the VAX
 * and natively; the two outputs must be identical. */
#include <stdarg.h>
#include <stdint.h>

#include "fmt.h"

static int32_t opaque(int32_t v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

/* Recursion deep enough to use a good part of the guest's 64 KB stack. */
static int32_t depth_sum(int32_t n)
{
    if (n == 0)
        return 0;
    return n + depth_sum(n - 1);
}

static int32_t ackermann(int32_t m, int32_t n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

/* A chain of calls through a table of function pointers. */
typedef int32_t step_fn(int32_t value, int32_t level);
static step_fn step_add, step_xor, step_shift;
static step_fn *const steps[] = {step_add, step_xor, step_shift};

static int32_t chain(int32_t value, int32_t level)
{
    if (level == 0)
        return value;
    return steps[level % 3](value, level);
}

static int32_t step_add(int32_t value, int32_t level) { return chain(value + level, level - 1); }
static int32_t step_xor(int32_t value, int32_t level) { return chain(value ^ (level * 77), level - 1); }
static int32_t step_shift(int32_t value, int32_t level)
{
    return chain((value << 1) | ((uint32_t)value >> 31), level - 1);
}

/* Variable arguments: a format of its own ('i' int, 'l' long long, 's'
 * string, 'c' char promoted to int). */
static long long vsum(const char *kinds, ...)
{
    va_list args;
    va_start(args, kinds);
    long long total = 0;
    for (const char *k = kinds; *k; ++k) {
        switch (*k) {
        case 'i': total += va_arg(args, int); break;
        case 'l': total += va_arg(args, long long); break;
        case 'c': total += (char)va_arg(args, int); break;
        case 's': {
            const char *s = va_arg(args, const char *);
            while (*s)
                total += *s++;
            break;
        }
        }
    }
    va_end(args);
    return total;
}

static int forward(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = fmt_vprintf(format, args);
    va_end(args);
    return n;
}

struct point {
    int32_t x, y, z;
    char tag[10];
};

static struct point midpoint(struct point a, struct point b)
{
    struct point m = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, "mid"};
    m.tag[3] = a.tag[0];
    m.tag[4] = b.tag[0];
    return m;
}

static void apply(int32_t *values, int count, int32_t (*fn)(int32_t))
{
    for (int i = 0; i < count; ++i)
        values[i] = fn(values[i]);
}

static int32_t negate_odd(int32_t v) { return (v & 1) ? -v : v; }

int main(void)
{
    fmt_printf("depth_sum %d\n", depth_sum(opaque(1500)));
    fmt_printf("ackermann %d %d\n", ackermann(2, opaque(3)), ackermann(3, opaque(3)));
    for (int32_t level = 1; level < 40; level += 7)
        fmt_printf("chain %d %x\n", level, (uint32_t)chain(opaque(0x1234), level));
    fmt_printf("vsum %lld\n", vsum("ilcsi", opaque(-7), 0x100000000LL, 'A', "text", opaque(9)));
    fmt_printf("vsum %lld\n", vsum("lll", -1LL, 1LL << 40, (long long)opaque(-100)));
    int n = forward("%s %d %x %c|\n", "forwarded", opaque(-42), 0xbeefu, 'z');
    fmt_printf("forward wrote %d\n", n);
    struct point a = {opaque(10), -20, 31, "alpha"}, b = {4, opaque(8), -15, "beta"};
    struct point m = midpoint(a, b);
    fmt_printf("midpoint %d %d %d %s\n", m.x, m.y, m.z, m.tag);
    int32_t values[6] = {1, 2, 3, -4, 5, opaque(6)};
    apply(values, 6, negate_odd);
    for (int i = 0; i < 6; ++i)
        fmt_printf("%d ", values[i]);
    fmt_printf("\n");
    return 0;
}
