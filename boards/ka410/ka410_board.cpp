// KA410 board of the MicroVAX 2000 and VAXstation 2000: the I/O table, the
// processor registers, the data buffer's copies, the boot and model forms
// and the board's constants.  SYSD is the board's own (ka410_sysd.cpp); the
// interrupt evaluation (without the CRDERR level), I/O dispatch, console
// halt, BOOT command and LOAD are the shared KA42 forms (boards/common).

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/ncr5380.h"
#include "devices/rd.h"
#include "devices/serial_devices.h"
#include "devices/va.h"
#include "devices/video_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"

const bool machine_has_video = true;

// On this board RD is always there: it cannot be disabled.  XS is marked
// disabled before the first reset, so that the configuration register SYSD
// builds then (SYSD comes first in the device list) shows no Ethernet
// controller.
static void ka410_init()
{
    board_vm_init();
    rd_dev.flags &= ~DEVF_CAN_DISABLE;
    if (xs_board.starts_disabled)
        xs_dev.flags |= DEVF_DISABLED;
}

void (*const machine_init_hook)(void) = ka410_init;

const bool board_has_crd_level = false;

const uint32_t board_memory_sizes_mb[] = {2, 3, 4, 6, 8, 10, 14, 16, 0};
const uint32_t board_max_memory_size = 0x1000000;

// One NCR 5380 bus (RZ) with 16 KB buffers and 16-bit DMA registers; the
// controller's own ID is 0.
const NCR5380_BOARD ncr5380_board = {0, 0x4000, 0xFFFF, false, false};

// The monochrome frame buffer is half of the KA42's: 128 KB, ORG in units
// of 4 lines, the display wrapping at 1024 lines; the cursor commands
// drive CFGTST bit 4 as on the KA42.
const VC_BOARD vc_board = {32768, 4, 1024, cfgtst_cursor_test};

// The GPX has 4 planes and a 16-colour DAC.
const VA_BOARD va_board = {4, 0x0F, 0xF0, true};

// The LANCE requests with bit 5, starts disabled and may be enabled; its
// option ROM shows in slot 0 (no firmware is carried: the slot stays empty
// until an image is given).
const XS_BOARD xs_board = {0x20, true, true, {0, nullptr, 32768}};

// The disk data buffer's window: longword (pa - 0x200D0000) >> 2 of the
// shared buffer, of which the board has the first 16 KB (no size register).
constexpr uint32_t KA410_DBUF_BASE = 0x200D0000;
static int32_t (*const ka410_dbuf_rd)(uint32_t) = storage_rd<KA410_DBUF_BASE, DBUF_LONGWORDS, dbuf>;
static void (*const ka410_dbuf_wr)(uint32_t, int32_t, int32_t) =
    storage_wr<KA410_DBUF_BASE, DBUF_LONGWORDS, dbuf>;

// The I/O table in the board's order.
IO_REGION io_regions[] = {
    {VC_FB_BASE, 0x30020000, vc_fb_rd, vc_fb_wr, 4},           // monochrome frame buffer
    {VA_BASE, VA_END, va_rd, va_wr, 2},                        // GPX video
    {0x200D0000, 0x200D4000, ka410_dbuf_rd, ka410_dbuf_wr, 4}, // 16 KB disk data buffer
    {RD_BASE, RD_END, rd_rd, rd_wr, 4},                        // RD disk controller
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, the SCSI bus
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},                        // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
    {VC_CURSOR_BASE, VC_CURSOR_END, nullptr, vc_cursor_wr, 4}, // monochrome cursor chip
    {0x20100000, 0x20200000, or_rd, nullptr, 4},               // option ROMs
    {0x20090000, 0x20090080, nar_rd, nullptr, 4},              // network address ROM
    {0x20020000, 0x20020004, cfgtst_rd, ioreset_wr, 4},        // CFGTST and I/O reset
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},              // boot ROM
    {0x200B0000, 0x200B0400, nvr_rd, nvr_wr, 4},               // NVR and watch chip
    {0x20080000, 0x20080010, sysd_rd, sysd_wr, 4},             // system registers
    {0, 0, nullptr, nullptr, 0},
};

// RD's and the NCR 5380's copies to and from the 16 KB data buffer
// (longword index (address >> 2) & 0xFFF: addresses wrap every 16 KB).
constexpr uint32_t KA410_DBUF_MASK = 0xFFF;

int32_t dbuf_write_bytes(uint32_t address, int32_t count, const uint8_t *bytes)
{
    return dbuf_write_masked(address, count, bytes, KA410_DBUF_MASK);
}

int32_t dbuf_read_bytes(uint32_t address, int32_t count, uint8_t *bytes)
{
    return dbuf_read_masked(address, count, bytes, KA410_DBUF_MASK);
}

int32_t dbuf_write_words(int32_t count)
{
    dbuf_write_words_masked(static_cast<uint32_t>(rd_dma), count, rd_sector_buffer,
                            KA410_DBUF_MASK);
    return 0;
}

int32_t dbuf_read_words(int32_t count)
{
    dbuf_read_words_masked(static_cast<uint32_t>(rd_dma), count, rd_sector_buffer, KA410_DBUF_MASK);
    return 0;
}

// Processor registers: ICCS, 25 (reads 0, writes ignored), the console
// registers and SID; any other number is a reserved operand.
int32_t board_read_ipr(int32_t number)
{
    int32_t value;
    if (number == 25)
        return 0;
    if (number != 37 && board_common_read_ipr(number, &value))
        return value;
    reserved_operand_fault();
}

void board_write_ipr(int32_t number, int32_t value)
{
    if (number == 25)
        return;
    if (number == 37 || !board_common_write_ipr(number, value))
        reserved_operand_fault();
}

// BOOT as on the KA42; once the image is there the firmware finds the model
// it runs as in byte 4 (1 MicroVAX, 2 VAXstation) and byte 0x14B6 ("A" or
// "B").  Only the GPX and the LANCE offer option ROMs on this board.
sim_status board_boot(int32_t, DEVICE *)
{
    sim_status st = board_common_boot();
    if (st != SCPE_OK)
        return st;
    bool workstation = MODEL == 1;
    rom_write_byte(ROM_BASE + 4, workstation ? 2 : 1);
    rom_write_byte(ROM_BASE + 0x14B6, workstation ? 'B' : 'A');
    static const char *const option_rom_devices[] = {"VA", "XS"};
    board_bind_option_roms(option_rom_devices);
    return SCPE_OK;
}

// SET CPU MODEL: the server, the monochrome workstation and the GPX
// workstation.  The GPX choice keeps the name the previous choice gave.
static const BOARD_MODEL_CHOICE model_choices[] = {
    {"MICROVAX", 0, {}, {"VA", "VC", "LK", "VS"}, "MicroVAX 2000 (KA410)"},
    {"VAXSTATION", 1, {"VC", "LK", "VS"}, {"VA"}, "VAXStation 2000 (KA410)"},
    {"VAXSTATIONGPX", 1, {"VA", "LK", "VS"}, {"VC"}, nullptr},
};

sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    return board_select_model(text, model_choices);
}

// LOAD -R, -N and -O (boards/common); this board cannot DUMP.
const bool machine_can_dump = false;
