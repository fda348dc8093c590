// The native side of the benchmark kernels: each kernel's main, compiled
// under its own name, and the formatter's output captured in memory.

#include "bench_kernels.h"

#include <cstring>

extern "C" {
int bench_integer_main();
int bench_memory_main();
int bench_calls_main();
void fmt_putc(char c);
}

std::string bench_output;

void fmt_putc(char c)
{
    bench_output += c;
}

static const BENCH_KERNEL kernels[] = {
    {"integer", bench_integer_main},
    {"memory", bench_memory_main},
    {"calls", bench_calls_main},
};

const BENCH_KERNEL *bench_find_kernel(const char *name)
{
    for (const BENCH_KERNEL &k : kernels)
        if (strcmp(k.name, name) == 0)
            return &k;
    return nullptr;
}
