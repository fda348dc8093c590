// KA43-A board of the MicroVAX 3100 M76: the I/O table, the processor
// registers and the board's constants.  The other hooks are the shared KA42
// forms for now; the KA43 board issue gives its own I/O dispatch, DMA,
// examine/deposit, prefetch and system-register forms.

#include "boards/common/board_common.h"
#include "devices/ncr5380.h"
#include "devices/serial_devices.h"
#include "devices/video_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"
#include "vax/vax_mmu.h"

const bool machine_has_video = true;

void (*const machine_init_hook)(void) = board_vm_init;

const bool board_has_crd_level = false;

const uint32_t board_memory_sizes_mb[] = {4, 8, 12, 16, 20, 24, 28, 32, 0};
const uint32_t board_max_memory_size = 0x2000000;

// Two NCR 5380 buses with 128 KB buffers, both always there.
const NCR5380_BOARD ncr5380_board = {6, 0x20000, 0x1FFFF, false, false};

// The LANCE requests with bit 5 and offers no option ROM.
const XS_BOARD xs_board = {0x20, false, false, {-1, nullptr, 0}};

// The NCR 5380 DMA addresses the 128 KB data buffer linearly (the board has
// no size register): byte address & 0x1FFFC selects the longword.
constexpr uint32_t KA43_DBUF_MASK = 0x7FFF;

int32_t dbuf_write_bytes(uint32_t address, int32_t count, const uint8_t *bytes)
{
    return dbuf_write_masked(address, count, bytes, KA43_DBUF_MASK);
}

int32_t dbuf_read_bytes(uint32_t address, int32_t count, uint8_t *bytes)
{
    return dbuf_read_masked(address, count, bytes, KA43_DBUF_MASK);
}

// The 128 KB store at 0x10000000.
static uint32_t store_10000000[0x20000 / 4];

// Memory alias at 0x28000000: the physical address pa & 0xFFFFFF.
static int32_t memory_alias_rd(uint32_t pa)
{
    uint32_t a = pa & 0xFFFFFF;
    return a < cpu_memory_size ? static_cast<int32_t>(cpu_memory[a >> 2]) : board_io_read(a, 4);
}

static void memory_alias_wr(uint32_t pa, int32_t value, int32_t length)
{
    uint32_t a = pa & 0xFFFFFF;
    if (length == 1)
        vax_write_physical_byte(a, value);
    else if (length == 2)
        vax_write_physical_word(a, value);
    else
        vax_write_physical_long(a, value);
}

// The monochrome frame buffer: 256 KB, all of it in the window, ORG in
// units of 8 lines, the display wrapping at 2048 lines.  Nothing but the
// reset changes this board's configuration register.
const VC_BOARD vc_board = {65536, 8, 2048, nullptr};

// The display origin and interrupt select, which the system registers
// write once the board has them (DEPOSIT VC ORG until then).
int32_t vc_org = 0;
int32_t vc_sel = 0;

// The I/O table in the board's order; the rows of device models still to
// come are added in their places.
IO_REGION io_regions[] = {
    {VE_BASE, VE_END, ve_rd, ve_wr, 4},                        // SPX video
    {VC_FB_BASE, 0x30040000, vc_fb_rd, vc_fb_wr, 4},           // monochrome frame buffer
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, first SCSI bus
    {0x200C0180, 0x200C01D0, ncr5380_rd, ncr5380_wr, 4},       // RZB, second SCSI bus
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},                        // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
    {VC_CURSOR_BASE, VC_CURSOR_END, nullptr, vc_cursor_wr, 4}, // monochrome cursor chip
    {0x202D0000, 0x202F0000, dbuf_rd, dbuf_wr, 4},   // disk data buffer, linear 128 KB
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},    // boot ROM
    {0x21100000, 0x21100004, zero_rd, ignore_wr, 4},
    {0x10000000, 0x10020000, storage_rd<0x10000000, std::size(store_10000000), store_10000000>,
     storage_wr<0x10000000, std::size(store_10000000), store_10000000>, 4},
    {0x21000000, 0x21020000, zero_rd, ignore_wr, 4},
    {0x28000000, 0x2A000000, memory_alias_rd, memory_alias_wr, 4},
    {0, 0, nullptr, nullptr, 0},
};

// Processor registers; numbers the board does not know are reserved
// operands.
int32_t board_read_ipr(int32_t number)
{
    int32_t value;
    switch (number) {
    case 25: case 26: case 34: case 38: case 39: case 40:
    case 124: case 125: case 126: case 127:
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
    case 25: case 34: case 35: case 38: case 39: case 40:
    case 124: case 125: case 126: case 127:
        return;
    default:
        if (!board_common_write_ipr(number, value))
            reserved_operand_fault();
    }
}

// SET CPU MODEL: the server, the monochrome and the SPX workstation, each
// with a name of its own.
static const BOARD_MODEL_CHOICE model_choices[] = {
    {"MICROVAX", 0, {}, {"VC", "VE", "LK", "VS"}, "MicroVAX 3100 M76 (KA43)"},
    {"VAXSTATION", 1, {"VC", "LK", "VS"}, {"VE"}, "VAXstation 3100 M76 (KA43)"},
    {"VAXSTATIONSPX", 1, {"VE", "LK", "VS"}, {"VC"}, "VAXstation 3100 M76/SPX (KA43)"},
};

sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    return board_select_model(text, model_choices);
}

// LOAD and DUMP: the board's loader comes with its system registers; until
// then both are refused.
sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

const bool machine_can_dump = false;
