// Benchmark of the instruction loop: guest instructions per second on a
// register/branch loop, and compiled C kernels run in the guest and natively
// (the same source built both ways), with the slowdown against native.
// Not a timed test: it prints its figures.
//
//   vax_bench [--passes <register loop passes>] [<kernel name> <kernel image.bin>]...
//
// The native forms of the kernels are linked into this program.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_kernels.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "runtime/vax_guest.h"
#include "vax/vax_cpu.h"
#include "vax_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Instructions the guest executed: simulated time counts them.
double instructions_now()
{
    return sim_clock_now();
}

// The register/branch loop: 3 instructions per pass.
//   1000: D0 8F nn nn nn nn 50   MOVL #count, R0
//   1007: D4 51                  CLRL R1
//   1009: D6 51                  INCL R1
//   100B: C0 51 52               ADDL2 R1, R2
//   100E: F5 50 F8               SOBGTR R0, 1009
//   1011: 00                     HALT
void register_loop(uint32_t passes)
{
    std::vector<uint8_t> code = {0xD0, 0x8F,
                                 static_cast<uint8_t>(passes), static_cast<uint8_t>(passes >> 8),
                                 static_cast<uint8_t>(passes >> 16),
                                 static_cast<uint8_t>(passes >> 24), 0x50,
                                 0xD4, 0x51, 0xD6, 0x51, 0xC0, 0x51, 0x52, 0xF5, 0x50, 0xF8, 0x00};
    harness_reset();
    harness_load(0x1000, code);
    double before = instructions_now();
    auto start = Clock::now();
    GuestRun run = harness_run(0x1000, 0);
    double elapsed = seconds_since(start);
    double executed = instructions_now() - before;
    if (run.stop != STOP_HALT) {
        printf("register/branch loop: stopped with %d at %08X\n", run.stop, run.pc);
        return;
    }
    printf("register/branch loop: %.0f instructions in %.3f s: %.1f million instructions/s\n",
           executed, elapsed, executed / elapsed / 1e6);
}

void compiled_kernel(const BENCH_KERNEL &kernel, const std::string &image_path)
{
    std::vector<uint8_t> image;
    std::string error;
    if (!harness_read_file(image_path, &image, &error)) {
        printf("%s: %s\n", kernel.name, error.c_str());
        return;
    }
    // Native: the best of a few runs.
    double native = 1e30;
    std::string native_output;
    for (int i = 0; i < 5; ++i) {
        bench_output.clear();
        auto start = Clock::now();
        kernel.native_main();
        native = std::min(native, seconds_since(start));
        native_output = bench_output;
    }
    double before = instructions_now();
    auto start = Clock::now();
    GuestProgram program = harness_run_program(image, VAX_GUEST_LOAD_ADDR, 0);
    double guest = seconds_since(start);
    double executed = instructions_now() - before;
    std::string failure = program.failure();
    if (!failure.empty()) {
        printf("%s: the guest did not finish: %s\n", kernel.name, failure.c_str());
        return;
    }
    if (program.output != native_output) {
        printf("%s: guest and native results differ\n", kernel.name);
        return;
    }
    printf("%-8s guest %.3f s (%.0f instructions, %.1f million/s), native %.4f s: %.1f times "
           "slower\n",
           kernel.name, guest, executed, executed / guest / 1e6, native, guest / native);
}

}  // namespace

int main(int argc, char *argv[])
{
    harness_power_up();
    uint32_t passes = 100000000;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--passes") == 0) {
        passes = static_cast<uint32_t>(strtoul(argv[2], nullptr, 0));
        first = 3;
    }
    register_loop(passes);
    for (int i = first; i + 1 < argc; i += 2) {
        const BENCH_KERNEL *kernel = bench_find_kernel(argv[i]);
        if (!kernel) {
            printf("%s: no such kernel\n", argv[i]);
            continue;
        }
        compiled_kernel(*kernel, argv[i + 1]);
    }
    return 0;
}
