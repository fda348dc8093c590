// The guest runner of the differential tests: runs one raw VAX image at
// 0x1000 in kernel mode with memory management off, writes what the guest
// printed to standard output and exits with the low byte of main's result.
// When the program does not end normally it says why on standard error and
// exits with 125.
//
//   vax_guest_runner [--rom] [--limit <instructions>] <image.bin>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/vax_guest.h"
#include "vax/vax_cpu.h"
#include "vax_harness.h"

int main(int argc, char *argv[])
{
    uint32_t load_address = VAX_GUEST_LOAD_ADDR;
    uint64_t limit = 20000000000ull;
    const char *image_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rom") == 0)
            load_address = VAX_GUEST_ROM_ADDR;
        else if (strcmp(argv[i], "--limit") == 0 && i + 1 < argc)
            limit = strtoull(argv[++i], nullptr, 0);
        else
            image_path = argv[i];
    }
    if (!image_path) {
        fprintf(stderr, "usage: vax_guest_runner [--rom] [--limit <instructions>] <image.bin>\n");
        return 125;
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!harness_read_file(image_path, &image, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 125;
    }
    GuestProgram program = harness_run_program(image, load_address, limit);
    fwrite(program.output.data(), 1, program.output.size(), stdout);
    fflush(stdout);
    std::string failure = program.failure();
    if (!failure.empty()) {
        fprintf(stderr, "%s\n", failure.c_str());
        // Where control went last: the newest entries of the PC history.
        fprintf(stderr, "last control transfers from:");
        for (int i = 0; i < 8; ++i)
            fprintf(stderr, " %08X", static_cast<uint32_t>(PCQ[(PCQP + i) % PCQ_SIZE]));
        fprintf(stderr, "\n");
        return 125;
    }
    return static_cast<int>(program.result & 0xFF);
}
