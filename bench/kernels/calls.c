/* Benchmark kernel: calls (recursive Fibonacci and a chain of small
 * non-inlined procedures with arguments).  Built for the VAX and natively;
 * both print the same results. */
#include <stdint.h>

#include "fmt.h"

static uint32_t opaque(uint32_t v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

static __attribute__((noinline)) uint32_t fib(uint32_t n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

static __attribute__((noinline)) uint32_t leaf(uint32_t a, uint32_t b)
{
    return (a ^ b) + (a >> 1);
}

static __attribute__((noinline)) uint32_t middle(uint32_t a, uint32_t b, uint32_t c)
{
    return leaf(a, b) + leaf(b, c);
}

int main(void)
{
    uint32_t f = fib(opaque(30));
    uint32_t acc = 0;
    uint32_t rounds = opaque(10000000);
    for (uint32_t i = 0; i < rounds; ++i)
        acc += middle(i, acc, 12345);
    fmt_printf("calls: %u %x\n", f, acc);
    return 0;
}
