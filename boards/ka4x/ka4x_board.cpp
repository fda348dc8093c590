// KA46, KA47 and KA48 boards of the VAXstation 4000 and MicroVAX 3100-80:
// the I/O table, the processor registers and the board's constants.  The
// other hooks are the shared KA42 forms for now; the KA4x board issue gives
// the DMA map, its I/O dispatch, system registers, boot and model forms.

#include "boards/common/board_common.h"
#include "devices/ncr53c94.h"
#include "devices/serial_devices.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"

const bool machine_has_video = false;

void (*const machine_init_hook)(void) = board_vm_init;

const bool board_has_crd_level = false;

const uint32_t board_memory_sizes_mb[] = {8, 16, 24, 32, 40, 48, 56, 72, 80, 104, 0};
const uint32_t board_max_memory_size = 0x8000000;

// Storage windows only the CPU reaches, and two plain registers.
static uint32_t buffer_16k[0x4000 / 4];
static uint32_t buffer_128k[0x20000 / 4];
static uint32_t buffer_256k_a[0x40000 / 4];
static uint32_t buffer_256k_b[0x40000 / 4];
static uint32_t register_23000000;
static uint32_t register_20101800;

static int32_t register_23000000_rd(uint32_t)
{
    return static_cast<int32_t>(register_23000000 & 0x783);
}

static void register_23000000_wr(uint32_t pa, int32_t value, int32_t length)
{
    uint32_t merged = register_23000000;
    merge_longword(merged, pa, value, length);
    register_23000000 = merged & 0x101;
}

static int32_t register_20101800_rd(uint32_t pa)
{
    return (pa & 0xF) < 4 ? static_cast<int32_t>(register_20101800) : 0;
}

static void register_20101800_wr(uint32_t pa, int32_t value, int32_t)
{
    if ((pa & 0xF) < 4)
        register_20101800 = static_cast<uint32_t>(value);
}

#define STORAGE(base, array) storage_rd<base, std::size(array), array>, \
                             storage_wr<base, std::size(array), array>

// The I/O table in the board's order; the rows of device models still to
// come (the DMA map window, XS, the 53C94, option ROMs, the network
// address ROM, CFGTST, NVR and the system registers) are added in their
// places.
IO_REGION io_regions[] = {
    {0x200D0000, 0x200D4000, STORAGE(0x200D0000, buffer_16k), 4},
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},   // DZ serial lines
    {NCR94_WINDOW_LOW, NCR94_WINDOW_HIGH, rz_rd, rz_wr, 4},   // 53C94 SCSI controller
    {0x20200000, 0x20220000, STORAGE(0x20200000, buffer_128k), 4},
    {0x23000000, 0x23000004, register_23000000_rd, register_23000000_wr, 4},
    {0x36800000, 0x36800004, zero_rd, ignore_wr, 4},
    {0x08000000, 0x08040000, STORAGE(0x08000000, buffer_256k_a), 4},
    {0x22000000, 0x22040000, STORAGE(0x22000000, buffer_256k_b), 4},
    {0x20101800, 0x20101810, register_20101800_rd, register_20101800_wr, 4},
    {0x20101A00, 0x20102000, nullptr, ignore_wr, 4},
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},   // boot ROM
    {0, 0, nullptr, nullptr, 0},
};

// Processor registers; numbers the board does not know are reserved
// operands.
int32_t board_read_ipr(int32_t number)
{
    int32_t value;
    switch (number) {
    case 38: case 39: case 40: case 124: case 125: case 126: case 127:
        return 0;
    default:
        if (board_common_read_ipr(number, &value))
            return value;
        reserved_operand_fault();
    }
}

void board_write_ipr(int32_t number, int32_t value)
{
    switch (number) {
    case 25: case 38: case 39: case 40: case 124: case 125: case 126: case 127:
        return;
    default:
        if (!board_common_write_ipr(number, value))
            reserved_operand_fault();
    }
}

// LOAD and DUMP: the board's loader comes with its system registers; until
// then both are refused.
sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

const bool machine_can_dump = false;
