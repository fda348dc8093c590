// KA43-A board of the MicroVAX 3100 M76 and VAXstation 3100 M76: the I/O
// table of longword rows and its dispatch, the memory alias, the processor
// registers, the console's EXAMINE/DEPOSIT windows, the model words and the
// board's constants, and the board's own SYSD.  Interrupts
// (without the CRDERR level), DMA, boot, the BOOT command, the console halt,
// start-up and LOAD are the shared forms (boards/common).

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/ncr5380.h"
#include "devices/serial_devices.h"
#include "devices/system_devices.h"
#include "devices/video_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "framework/scp.h"
#include "framework/sim_status.h"
#include "vax/vax_cpu.h"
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

// The disk data buffer: 128 KB, addressed linearly both from the window at
// 0x202D0000 and by the NCR 5380's DMA (byte address & 0x1FFFC selects the
// longword); the board has no size register.
constexpr uint32_t KA43_DBUF_BASE = 0x202D0000;
constexpr uint32_t KA43_DBUF_MASK = DBUF_LONGWORDS - 1;

int32_t dbuf_write_bytes(uint32_t address, int32_t count, const uint8_t *bytes)
{
    return dbuf_write_masked(address, count, bytes, KA43_DBUF_MASK);
}

int32_t dbuf_read_bytes(uint32_t address, int32_t count, uint8_t *bytes)
{
    return dbuf_read_masked(address, count, bytes, KA43_DBUF_MASK);
}

// The 128 KB store at 0x10000000.
constexpr uint32_t KA43_STORE_BASE = 0x10000000;
constexpr uint32_t KA43_STORE_END = 0x10020000;
static uint32_t ka43_store[(KA43_STORE_END - KA43_STORE_BASE) / 4];

// Memory alias at 0x28000000: the physical address pa & 0xFFFFFF, memory
// below the memory size and this table above it.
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

// The I/O table in the board's order; every row works on longwords.
IO_REGION io_regions[] = {
    {VE_BASE, VE_END, ve_rd, ve_wr, 4},                        // SPX video
    {VC_FB_BASE, 0x30040000, vc_fb_rd, vc_fb_wr, 4},           // monochrome frame buffer
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, first SCSI bus
    {0x200C0180, 0x200C01D0, ncr5380_rd, ncr5380_wr, 4},       // RZB, second SCSI bus
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},                        // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
    {VC_CURSOR_BASE, VC_CURSOR_END, nullptr, vc_cursor_wr, 4}, // monochrome cursor chip
    {KA43_DBUF_BASE, 0x202F0000, storage_rd<KA43_DBUF_BASE, DBUF_LONGWORDS, dbuf>,
     storage_wr<KA43_DBUF_BASE, DBUF_LONGWORDS, dbuf>, 4},    // disk data buffer, linear
    {0x20100000, 0x20200000, or_rd, nullptr, 4},               // option ROMs
    {0x20090000, 0x20090080, nar_rd, nullptr, 4},              // network address ROM
    {0x20020000, 0x20020004, cfgtst_rd, ioreset_wr, 4},        // CFGTST and I/O reset
    {ROM_BASE, ROM_BASE + ROM_SIZE, rom_rd, nullptr, 4},       // boot ROM
    {NVR_BASE, NVR_WINDOW_END, nvr_rd, nvr_wr, 4},             // NVR and watch chip
    {0x21100000, 0x21100004, zero_rd, ignore_wr, 4},
    {KA43_STORE_BASE, KA43_STORE_END, storage_rd<KA43_STORE_BASE, std::size(ka43_store), ka43_store>,
     storage_wr<KA43_STORE_BASE, std::size(ka43_store), ka43_store>, 4},   // 128 KB store
    {0x21000000, 0x21020000, zero_rd, ignore_wr, 4},
    {0x28000000, 0x2A000000, memory_alias_rd, memory_alias_wr, 4},         // memory alias
    {0x20080000, 0x20080020, sysd_rd, sysd_wr, 4},             // system registers
    {0, 0, nullptr, nullptr, 0},
};

// ---------------------------------------------------------------------------
// SYSD: the shared system registers (halt code, memory error registers,
// the interrupt mask lanes) and the interval timer, without the KA42's
// storage longwords, and this board's configuration register.  Defining
// sysd_dev here also makes the device list pull this object in before the
// shared board objects, so its I/O hooks are the ones linked.

int32_t sysd_rd(uint32_t pa)
{
    switch ((pa >> 2) & 7) {
    case 4: case 5: case 6:
        return 0;
    case 7:
        return sysd_timer_rd();
    default:
        return sysd_system_rd(pa);
    }
}

void sysd_wr(uint32_t pa, int32_t value, int32_t length)
{
    switch ((pa >> 2) & 7) {
    case 4: case 5: case 6:
        break;
    case 7:
        sysd_timer_wr(value);
        break;
    default:
        sysd_system_wr(pa, value, length);
        break;
    }
}

// Memory in 4 MB units less one, with bits 7 and 4 always set; the SPX
// (0x08), the Ethernet (0x40) and the server model (0x20).  Nothing but
// this reset changes it.
static int32_t ka43_build_cfgtst()
{
    static const SYSD_OPTION_BITS options[] = {{"VE", 0, 0x08}, {"XS", 0, 0x40}};
    int32_t cfg = static_cast<int32_t>((cpu_memory_bytes() >> 22) - 1) | 0x90;
    cfg = sysd_option_bits(cfg, options);
    return MODEL == 0 ? cfg | 0x20 : cfg;
}

// The disk data buffer (boards/common) is the board's 128 KB, kept for the
// life of the process; the NCR 5380 addresses it linearly.
sim_status sysd_reset(DEVICE *)
{
    sysd_regs.mser = 0;
    sysd_regs.mear = 0;
    sysd_regs.cfgtst = ka43_build_cfgtst();
    sysd_timer_reset();
    vm_command_table = board_command_table;
    return SCPE_OK;
}

static const char *sysd_description(DEVICE *)
{
    return "system devices";
}

// CADR (processor register 37) is kept by the board but is not one of
// SYSD's registers here.
static REGTAB sysd_registers[] = {
    reg_hex("CONISP", &CONISP, 32, "console ISP"),
    reg_hex("CONPC", &CONPC, 32, "console PD"),
    reg_hex("CONPSL", &CONPSL, 32, "console PSL"),
    reg_hex("HLTCOD", &sysd_regs.hltcod, 16, "KA43A halt code"),
    reg_hex("MSER", &sysd_regs.mser, 8, "KA43A mem sys err"),
    reg_hex("MEAR", &sysd_regs.mear, 8, "KA43A mem err"),
    reg_end(),
};

DEVICE sysd_dev = {
    .name = "SYSD", .units = &sysd_timer_unit, .registers = sysd_registers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = sysd_reset, .description = sysd_description,
};

// ---------------------------------------------------------------------------
// Partial I/O accesses: the rows take whole longwords, so 1 to 3 bytes are
// one read of the longword, or merged into it and written back.  Whole
// accesses, the prefetch and DMA are the shared forms.

int32_t board_io_read_partial(uint32_t pa, int32_t)
{
    return io_longword_read_partial(io_regions, pa);
}

void board_io_write_partial(uint32_t pa, int32_t value, int32_t length)
{
    io_longword_write_partial(io_regions, pa, value, length);
}

// ---------------------------------------------------------------------------
// EXAMINE and DEPOSIT above memory: bytes of the 128 KB store, the ROM
// window and the NVR's 64 KB window, read as the guest reads them.  Deposits
// reach the store and the NVR window through the table and change the ROM
// image in the ROM window; elsewhere the address does not exist.

static bool in_window(uint32_t pa, uint32_t low, uint32_t high)
{
    return pa >= low && pa < high;
}

static bool in_store_or_nvr(uint32_t pa)
{
    return in_window(pa, KA43_STORE_BASE, KA43_STORE_END) ||
           in_window(pa, NVR_BASE, NVR_BASE + 0x10000);
}

sim_status board_examine_io(uint32_t pa, sim_value *value)
{
    if (!in_store_or_nvr(pa) && !in_window(pa, ROM_BASE, ROM_BASE + ROM_SIZE))
        return SCPE_NXM;
    *value = (static_cast<uint32_t>(board_io_read(pa, 4)) >> ((pa & 3) * 8)) & 0xFF;
    return SCPE_OK;
}

sim_status board_deposit_io(uint32_t pa, sim_value value)
{
    if (in_store_or_nvr(pa)) {
        board_io_write(pa, static_cast<int32_t>(value & 0xFF), 1);
        return SCPE_OK;
    }
    if (in_window(pa, ROM_BASE, ROM_BASE + ROM_SIZE)) {
        rom_write_byte(pa, static_cast<int32_t>(value & 0xFF));
        return SCPE_OK;
    }
    return SCPE_NXM;
}

// ---------------------------------------------------------------------------
// Processor registers: ICCS, CADR, the console registers and SID; a few
// board registers read 0 or ignore writes; every other number is a
// reserved operand (so MFPR 26 reads 0 while MTPR 26 faults, and MTPR 35 is
// ignored while MFPR 35 faults).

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

// LOAD -R, -N and -O (boards/common); this board cannot DUMP.
const bool machine_can_dump = false;
