// KA410 board of the MicroVAX 2000 and VAXstation 2000: the I/O table, the
// processor registers and the board's constants.  The other hooks are the
// shared KA42 forms for now; the KA410 board issue gives its own interrupt,
// system-register, buffer and boot forms.

#include "boards/common/board_common.h"
#include "devices/ncr5380.h"
#include "devices/rd.h"
#include "devices/serial_devices.h"
#include "devices/va.h"
#include "devices/video_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"

const bool machine_has_video = true;

// On this board RD is always there: it cannot be disabled.
static void ka410_init()
{
    board_vm_init();
    rd_dev.flags &= ~DEVF_CAN_DISABLE;
}

void (*const machine_init_hook)(void) = ka410_init;

const bool board_has_crd_level = false;

const uint32_t board_memory_sizes_mb[] = {2, 3, 4, 6, 8, 10, 14, 16, 0};
const uint32_t board_max_memory_size = 0x1000000;

// One NCR 5380 bus (RZ) with 16 KB buffers and 16-bit DMA registers; the
// controller's own ID is 0.
const NCR5380_BOARD ncr5380_board = {0, 0x4000, 0xFFFF, false, false};

// The monochrome frame buffer is half of the KA42's: 128 KB, ORG in units
// of 4 lines, the display wrapping at 1024 lines.  The configuration
// register's cursor bit comes with the board's system registers.
const VC_BOARD vc_board = {32768, 4, 1024, nullptr};

// The GPX has 4 planes and a 16-colour DAC.
const VA_BOARD va_board = {4, 0x0F, 0xF0, true};

// The LANCE requests with bit 5, starts disabled and may be enabled; its
// option ROM shows in slot 0 (no firmware is carried: the slot stays empty
// until an image is given).
const XS_BOARD xs_board = {0x20, true, true, {0, nullptr, 32768}};

// The display origin and interrupt select, which the system registers
// write once the board has them (DEPOSIT VC ORG until then).
int32_t vc_org = 0;
int32_t vc_sel = 0;

// The I/O table in the board's order; the rows of device models still to
// come are added in their places.
IO_REGION io_regions[] = {
    {VC_FB_BASE, 0x30020000, vc_fb_rd, vc_fb_wr, 4},           // monochrome frame buffer
    {VA_BASE, VA_END, va_rd, va_wr, 2},                        // GPX video
    {0x200D0000, 0x200D4000, dbuf_rd, dbuf_wr, 4},             // 16 KB disk data buffer
    {RD_BASE, RD_END, rd_rd, rd_wr, 4},                        // RD disk controller
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, the SCSI bus
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},                        // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
    {VC_CURSOR_BASE, VC_CURSOR_END, nullptr, vc_cursor_wr, 4}, // monochrome cursor chip
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},              // boot ROM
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

// LOAD and DUMP: the board's loader comes with its system registers; until
// then both are refused.
sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

const bool machine_can_dump = false;
