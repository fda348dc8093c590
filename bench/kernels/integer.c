/* Benchmark kernel: integer arithmetic in registers (a linear congruential
 * generator, multiplies, shifts, divisions and a checksum).  Built for the
 * VAX and natively; both print the same checksum.  Division is signed:
 * the VAX has no unsigned divide, and the runtime's software one would
 * dominate the figure. */
#include <stdint.h>

#include "fmt.h"

static uint32_t opaque(uint32_t v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

int main(void)
{
    uint32_t rounds = opaque(30000000);
    uint32_t x = 12345, sum = 0, mix = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        x = x * 1103515245u + 12345u;
        uint32_t y = (x >> 7) ^ (x << 3);
        sum += (uint32_t)((int32_t)y % 1000) + (y & 0xFF) * 3u;
        mix ^= (uint32_t)((int32_t)y >> 5) + i;
    }
    fmt_printf("integer: %x %x %x\n", x, sum, mix);
    return 0;
}
