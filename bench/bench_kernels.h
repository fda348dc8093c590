// The compiled C kernels of the benchmark, linked natively into vax_bench.
#pragma once

#include <string>

struct BENCH_KERNEL {
    const char *name;
    int (*native_main)();
};

// What the native kernels printed (their fmt_putc appends here).
extern std::string bench_output;

const BENCH_KERNEL *bench_find_kernel(const char *name);
