/* Benchmark kernel: memory traffic (array fill, a sieve and a byte-wise
 * histogram over a 64 KB buffer).  Built for the VAX and natively; both
 * print the same results. */
#include <stdint.h>

#include "fmt.h"

#define SIZE 65536

static uint8_t bytes[SIZE];
static uint32_t words[SIZE / 4];
static uint32_t histogram[256];

static uint32_t opaque(uint32_t v)
{
    __asm__ volatile("" : "+g"(v));
    return v;
}

int main(void)
{
    uint32_t rounds = opaque(400);
    uint32_t primes = 0, total = 0;
    for (int i = 0; i < 256; ++i)
        histogram[i] = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
        for (uint32_t i = 0; i < SIZE; ++i)
            bytes[i] = (uint8_t)(i * 7 + r);
        for (uint32_t i = 0; i < SIZE / 4; ++i)
            words[i] = 1;
        for (uint32_t i = 2; i * i < SIZE / 4; ++i)
            if (words[i])
                for (uint32_t j = i * i; j < SIZE / 4; j += i)
                    words[j] = 0;
        primes = 0;
        for (uint32_t i = 2; i < SIZE / 4; ++i)
            primes += words[i];
        for (uint32_t i = 0; i < SIZE; ++i)
            histogram[bytes[i]]++;
    }
    for (int i = 0; i < 256; ++i)
        total = total * 31u + histogram[i];
    fmt_printf("memory: %u %x\n", primes, total);
    return 0;
}
