// The KA42 form of the machine's loader: LOAD -R fills the boot ROM image,
// LOAD -N the NVR, plain LOAD memory (from 0, or -O's origin).  DUMP is
// refused.  A board with a loader of its own defines board_load itself, and
// this object is then not linked.

#include <cstdio>

#include "boards/common/board_common.h"
#include "framework/scp.h"
#include "vax/vax_cpu.h"

// LOAD [-R | -N | -O] file [origin]

namespace {

enum class LoadTarget { ROM, NVR, MEMORY };

// The next byte of the built-in image or the file; -1 at the end.
int next_load_byte(FILE *stream, size_t *position)
{
    if (load_image)
        return *position < load_image_size ? load_image[(*position)++] : -1;
    return stream ? getc(stream) : -1;
}

void merge_byte(uint32_t &longword, uint32_t address, int byte)
{
    uint32_t shift = (address & 3) * 8;
    longword = (longword & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
}

}   // namespace

sim_status board_load(FILE *stream, const char *text, const char *, int32_t dump)
{
    if (dump)
        return msg_status(SCPE_NOFNC, "Command Not Implemented\n");
    LoadTarget target = LoadTarget::MEMORY;
    uint64_t address = 0, limit = cpu_memory_bytes();
    if (cmd_switches & swmask('R')) {
        target = LoadTarget::ROM;
        address = ROM_BASE;
        limit = ROM_BASE + ROM_SIZE;
    } else if (cmd_switches & swmask('N')) {
        target = LoadTarget::NVR;
        address = NVR_BASE;
        limit = NVR_BASE + NVR_BYTES;
    } else if (cmd_switches & swmask('O')) {
        sim_status st;
        address = parse_unsigned(text, 16, 0xFFFFFFFF, &st);
        if (st != SCPE_OK)
            return SCPE_ARG;
    }
    size_t position = 0;
    for (int byte; (byte = next_load_byte(stream, &position)) >= 0; ++address) {
        if (address >= limit)
            return SCPE_NXM;
        auto pa = static_cast<uint32_t>(address);
        switch (target) {
        case LoadTarget::ROM:
            merge_byte(rom_image[(pa & (ROM_SIZE - 4)) >> 2], pa, byte);
            break;
        case LoadTarget::MEMORY:
            merge_byte(cpu_memory[pa >> 2], pa, byte);
            break;
        case LoadTarget::NVR: {
            // The file's bytes are the NVR buffer as an attached NVR file
            // holds it, so a saved NVR loads back unchanged.
            sim_status st = nvr_load_byte(pa - NVR_BASE, static_cast<uint8_t>(byte));
            if (st != SCPE_OK)
                return st;
            break;
        }
        }
    }
    return SCPE_OK;
}
