// KA46, KA47 and KA48 boards of the VAXstation 4000-VLC and 4000-60 and the
// MicroVAX 3100-80: the I/O table and its dispatch, the DMA map, device
// DMA through it, the processor registers, the console's EXAMINE/DEPOSIT
// windows, boot and model.  The system registers are in ka4x_sysd.cpp; the
// interrupt, console halt, BOOT command, start-up and LOAD hooks are the
// shared forms (boards/common).

#include "boards/ka4x/ka4x.h"

#include <cstring>

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/ncr53c94.h"
#include "devices/serial_devices.h"
#include "devices/system_devices.h"
#include "devices/xs.h"
#include "framework/scp.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const bool machine_has_video = false;

void (*const machine_init_hook)(void) = board_vm_init;

const bool board_has_crd_level = false;

const uint32_t board_memory_sizes_mb[] = {8, 16, 24, 32, 40, 48, 56, 72, 80, 104, 0};
const uint32_t board_max_memory_size = 0x8000000;

// The LANCE requests with bit 1 and offers no option ROM; its DMA goes
// through the DMA map.
const XS_BOARD xs_board = {0x02, false, false, {-1, nullptr, 0}};

// ---------------------------------------------------------------------------
// The DMA map: one longword per 512-byte page of the 16 MB DMA space (plus
// one page), in guest memory at the map base.  The board keeps no copy, so
// every translation reads the entry as the guest left it.

// Written by the guest at SYSD +8; every SYSD reset clears it.
int32_t ka4x_mapbase = 0;

constexpr uint32_t MAP_WINDOW = 0x20000000;
constexpr uint32_t MAP_WINDOW_END = 0x20020000;
constexpr uint32_t DMA_SPACE_END = 0x1000200;
constexpr uint32_t DMA_PAGE = 512;
constexpr uint32_t MAP_ENTRY_VALID = 0x80000000;

bool ka4x_map_translate(uint32_t dma, uint32_t *pa)
{
    if (dma >= DMA_SPACE_END)
        return false;
    uint32_t entry_pa = static_cast<uint32_t>(ka4x_mapbase) + (dma >> 9) * 4;
    uint32_t entry = entry_pa < cpu_memory_size ? cpu_memory[entry_pa >> 2]
                                                : static_cast<uint32_t>(board_io_read(entry_pa, 4));
    if (!(entry & MAP_ENTRY_VALID))
        return false;
    uint32_t physical = (entry & 0xFFFF) << 9 | (dma & (DMA_PAGE - 1));
    if (physical >= cpu_memory_size)
        return false;
    *pa = physical;
    return true;
}

// The map window: the guest reads and writes its map as longwords at
// MAP_WINDOW + offset.  A map base that points back into the window itself
// would have the window read itself for ever; that target answers nothing.
static bool map_window_target(uint32_t pa, uint32_t *target)
{
    *target = static_cast<uint32_t>(ka4x_mapbase) + ((pa & ~3u) - MAP_WINDOW);
    return !(*target >= MAP_WINDOW && *target < MAP_WINDOW_END);
}

static int32_t map_window_rd(uint32_t pa)
{
    uint32_t target;
    if (!map_window_target(pa, &target))
        return -1;
    if (target < cpu_memory_size)
        return static_cast<int32_t>(cpu_memory[target >> 2]);
    return board_io_read(target, 4);
}

// Every write stores the whole longword, whatever its length.
static void map_window_wr(uint32_t pa, int32_t value, int32_t)
{
    uint32_t target;
    if (!map_window_target(pa, &target))
        return;
    if (target < cpu_memory_size)
        cpu_memory[target >> 2] = static_cast<uint32_t>(value);
    else
        board_io_write(target, value, 4);
}

// ---------------------------------------------------------------------------
// Device DMA.  A transfer walks the DMA addresses from the first; the
// physical address runs on with it, and at each page boundary the next DMA
// address is translated afresh.  A failed translation ends the transfer:
// the result is the count of bytes not moved.

namespace {

struct DmaWalk {
    uint32_t dma;
    uint32_t pa = 0;
    bool mapped;

    explicit DmaWalk(uint32_t first) : dma(first), mapped(ka4x_map_translate(first, &pa)) {}

    void advance(uint32_t bytes)
    {
        dma += bytes;
        pa += bytes;
        if ((pa & (DMA_PAGE - 1)) == 0)
            mapped = ka4x_map_translate(dma, &pa);
    }
};

}   // namespace

int32_t board_dma_read_bytes(uint32_t dma, int32_t count, uint8_t *buffer)
{
    DmaWalk walk(dma);
    int32_t moved = 0;
    if ((dma | static_cast<uint32_t>(count)) & 3) {
        for (; moved < count && walk.mapped; ++moved, walk.advance(1))
            buffer[moved] = static_cast<uint8_t>(vax_read_physical_byte(walk.pa));
    } else {
        for (; moved < count && walk.mapped; moved += 4, walk.advance(4)) {
            auto lw = static_cast<uint32_t>(vax_read_physical_long(walk.pa));
            for (int k = 0; k < 4; ++k)
                buffer[moved + k] = static_cast<uint8_t>(lw >> (8 * k));
        }
    }
    return count - moved;
}

int32_t board_dma_write_bytes(uint32_t dma, int32_t count, const uint8_t *buffer)
{
    DmaWalk walk(dma);
    int32_t moved = 0;
    if ((dma | static_cast<uint32_t>(count)) & 3) {
        for (; moved < count && walk.mapped; ++moved, walk.advance(1))
            vax_write_physical_byte(walk.pa, buffer[moved]);
    } else {
        for (; moved < count && walk.mapped; moved += 4, walk.advance(4)) {
            uint32_t lw = 0;
            for (int k = 0; k < 4; ++k)
                lw |= uint32_t{buffer[moved + k]} << (8 * k);
            vax_write_physical_long(walk.pa, static_cast<int32_t>(lw));
        }
    }
    return count - moved;
}

// Words: bit 0 of the address is ignored; with bit 1 set word by word,
// else two words (low first) per longword.  count is in bytes.
int32_t board_dma_read_words(uint32_t dma, int32_t count, uint16_t *words)
{
    DmaWalk walk(dma & ~1u);
    int32_t n = count / 2, moved = 0;
    if (dma & 2) {
        for (; moved < n && walk.mapped; ++moved, walk.advance(2))
            words[moved] = static_cast<uint16_t>(vax_read_physical_word(walk.pa));
    } else {
        for (; moved < n && walk.mapped; moved += 2, walk.advance(4)) {
            auto lw = static_cast<uint32_t>(vax_read_physical_long(walk.pa));
            words[moved] = static_cast<uint16_t>(lw);
            if (moved + 1 < n)
                words[moved + 1] = static_cast<uint16_t>(lw >> 16);
        }
    }
    return moved >= n ? 0 : (n - moved) * 2;
}

int32_t board_dma_write_words(uint32_t dma, int32_t count, const uint16_t *words)
{
    DmaWalk walk(dma & ~1u);
    int32_t n = count / 2, moved = 0;
    if (dma & 2) {
        for (; moved < n && walk.mapped; ++moved, walk.advance(2))
            vax_write_physical_word(walk.pa, words[moved]);
    } else {
        for (; moved < n && walk.mapped; moved += 2, walk.advance(4)) {
            if (moved + 1 < n)
                vax_write_physical_long(walk.pa, static_cast<int32_t>(
                                                     words[moved] | uint32_t{words[moved + 1]} << 16));
            else
                vax_write_physical_word(walk.pa, words[moved]);
        }
    }
    return moved >= n ? 0 : (n - moved) * 2;
}

// ---------------------------------------------------------------------------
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

// The I/O table in the board's order (first row with a routine for the
// direction; every routine works on longwords).
IO_REGION io_regions[] = {
    {MAP_WINDOW, MAP_WINDOW_END, map_window_rd, map_window_wr, 4},   // DMA map
    {0x200D0000, 0x200D4000, STORAGE(0x200D0000, buffer_16k), 4},
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},          // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},   // DZ serial lines
    {NCR94_WINDOW_LOW, NCR94_WINDOW_HIGH, rz_rd, rz_wr, 4},   // 53C94 SCSI controller
    {0x20100000, 0x20200000, or_rd, nullptr, 4},          // option ROMs
    {0x20090000, 0x20090080, nar_rd, nullptr, 4},         // network address ROM
    {0x20020000, 0x20020004, cfgtst_rd, ioreset_wr, 4},   // CFGTST and I/O reset
    {0x20200000, 0x20220000, STORAGE(0x20200000, buffer_128k), 4},
    {0x23000000, 0x23000004, register_23000000_rd, register_23000000_wr, 4},
    {0x36800000, 0x36800004, zero_rd, ignore_wr, 4},
    {0x08000000, 0x08040000, STORAGE(0x08000000, buffer_256k_a), 4},
    {0x22000000, 0x22040000, STORAGE(0x22000000, buffer_256k_b), 4},
    // Inside the option ROM window, whose row answers the reads first.
    {0x20101800, 0x20101810, register_20101800_rd, register_20101800_wr, 4},
    {0x20101A00, 0x20102000, nullptr, ignore_wr, 4},
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},     // boot ROM
    {0x200B0000, 0x200B0400, nvr_rd, nvr_wr, 4},      // NVR and watch chip
    {0x20080000, 0x20080020, sysd_rd, sysd_wr, 4},    // system registers
    {0, 0, nullptr, nullptr, 0},
};

// ---------------------------------------------------------------------------
// Partial I/O accesses: one read of the longword, or 1 to 3 bytes merged
// into it (all ones without a read routine) and written back whole.  Whole
// accesses and the prefetch are the shared forms.

int32_t board_io_read_partial(uint32_t pa, int32_t)
{
    return io_longword_read_partial(io_regions, pa);
}

void board_io_write_partial(uint32_t pa, int32_t value, int32_t length)
{
    io_longword_write_partial(io_regions, pa, value, length);
}

// EXAMINE reads the ROM and NVR windows; DEPOSIT changes the ROM image or
// goes through the I/O table anywhere in 0x200B0000-0x200BFFFF (where
// nothing past the NVR takes it).
sim_status board_examine_io(uint32_t pa, sim_value *value)
{
    return board_common_examine_io(pa, value);
}

sim_status board_deposit_io(uint32_t pa, sim_value value)
{
    if (pa >= NVR_BASE && pa < 0x200C0000) {
        board_io_write(pa, static_cast<int32_t>(value & 0xFF), 1);
        return SCPE_OK;
    }
    return board_common_deposit_io(pa, value);
}

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Boot and model

// BOOT: the ROM's start and the console registers, the image from the ROM
// file when none is there.  These boards bind no option ROM.
sim_status board_boot(int32_t, DEVICE *)
{
    return board_common_boot();
}

// SET CPU MODEL: only the MicroVAX (MODEL 0), which resets every device.
sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    static const BOARD_MODEL_CHOICE microvax[] = {{"MICROVAX", 0, {}, {}, nullptr}};
    sim_status st = board_select_model(text, microvax);
    if (st != SCPE_ARG || !ka4x_variant.vaxstation_message || !text || !*text)
        return st;
    char word[CMD_NAME_SIZE];
    scan_token(text, word, sizeof word, 0, true, false, 0);
    size_t length = strlen(word);
    if (length && strncmp(word, "VAXSTATION", length) == 0)
        return msg_status(SCPE_ARG, "Simulator built without Graphic Device Support\n");
    return SCPE_ARG;
}

// LOAD -R, -N and -O (boards/common); these boards cannot DUMP.
const bool machine_can_dump = false;
