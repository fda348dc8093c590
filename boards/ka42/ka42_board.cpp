// KA42-A board of the VAXstation 3100 M30: the I/O table, the processor
// registers, the model words and the board's constants.  The system
// registers (SYSD), boot, start-up, LOAD and the other hooks are the shared
// KA42 forms (boards/common).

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

void (*const machine_init_hook)(void) = board_vm_init;

const bool board_has_crd_level = true;

// The configuration register shows the server model.
const bool sysd_cfgtst_shows_model = true;

const uint32_t board_memory_sizes_mb[] = {4, 8, 12, 16, 20, 24, 28, 32, 0};
const uint32_t board_max_memory_size = 0x2000000;

// Two NCR 5380 buses with 128 KB buffers; RZB starts disabled.
const NCR5380_BOARD ncr5380_board = {6, 0x20000, 0x1FFFF, true, true};

// The monochrome frame buffer: 256 KB, ORG in units of 8 lines, the
// display wrapping at 2048 lines; the cursor commands drive CFGTST bit 4.
const VC_BOARD vc_board = {65536, 8, 2048, cfgtst_cursor_test};

// The GPX: 8 planes and the 256-colour map.
const VA_BOARD va_board = {8, 0xFF, 0x80, false};

// The LANCE requests with bit 5 and offers no option ROM.
const XS_BOARD xs_board = {0x20, false, false, {-1, nullptr, 0}};

// The I/O table in the board's order.
IO_REGION io_regions[] = {
    {VE_BASE, VE_END, ve_rd, ve_wr, 4},                        // SPX video
    {VA_BASE, VA_END, va_rd, va_wr, 2},                        // GPX video
    {VC_FB_BASE, 0x30020000, vc_fb_rd, vc_fb_wr, 4},           // monochrome frame buffer
    {0x200D0000, 0x200D8000, dbuf_rd, dbuf_wr, 4},             // data buffer, first 32 KB
    {RD_BASE, RD_END, rd_rd, rd_wr, 4},                        // RD disk controller
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, first SCSI bus
    {0x200C0180, 0x200C01D0, ncr5380_rd, ncr5380_wr, 4},       // RZB, second SCSI bus
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},                        // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
    {VC_CURSOR_BASE, VC_CURSOR_END, nullptr, vc_cursor_wr, 4}, // monochrome cursor chip
    {0x202D0000, 0x202F0000, dbuf_rd, dbuf_wr, 4},             // data buffer, 128 KB
    {0x200C00E0, 0x200C00E4, dbuf_size_rd, dbuf_size_wr, 4},   // data buffer size flag
    {0x20084000, 0x20084004, zero_rd, ignore_wr, 4},           // unnamed register
    {0x20100000, 0x20200000, or_rd, nullptr, 4},               // option ROMs
    {0x20090000, 0x20090080, nar_rd, nullptr, 4},              // network address ROM
    {0x20020000, 0x20020004, cfgtst_rd, ioreset_wr, 4},        // CFGTST and I/O reset
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},              // boot ROM
    {0x200B0000, 0x200B0400, nvr_rd, nvr_wr, 4},               // NVR and watch chip
    {0x20080000, 0x20080020, sysd_rd, sysd_wr, 4},             // system registers
    {0, 0, nullptr, nullptr, 0},
};

// RD moves its sector buffer to and from the data buffer at its DMA
// address, within the size the size flag gives.
int32_t dbuf_write_words(int32_t count)
{
    dbuf_write_words_masked(static_cast<uint32_t>(rd_dma), count, rd_sector_buffer,
                            dbuf_index_mask());
    return 0;
}

int32_t dbuf_read_words(int32_t count)
{
    dbuf_read_words_masked(static_cast<uint32_t>(rd_dma), count, rd_sector_buffer,
                           dbuf_index_mask());
    return 0;
}

// Processor registers: ICCS, CADR, the console registers and SID; every
// other board register reads 0 and ignores writes.
int32_t board_read_ipr(int32_t number)
{
    int32_t value;
    return board_common_read_ipr(number, &value) ? value : 0;
}

void board_write_ipr(int32_t number, int32_t value)
{
    board_common_write_ipr(number, value);
}

// The model words, tried in this order; a typed word selects the first one
// it begins (so VAX is the server, VAXST the monochrome workstation).  The
// simulator name does not change on this board.
static const BOARD_MODEL_CHOICE model_choices[] = {
    {"VAXSERVER", 0, {}, {"VA", "VC", "VE", "LK", "VS"}, nullptr},
    {"MICROVAX", 0, {}, {"VA", "VC", "VE", "LK", "VS"}, nullptr},
    {"VAXSTATION", 1, {"VC", "LK", "VS"}, {"VA", "VE"}, nullptr},
    {"VAXSTATIONGPX", 1, {"VA", "LK", "VS"}, {"VC", "VE"}, nullptr},
    {"VAXSTATIONSPX", 1, {"VE", "LK", "VS"}, {"VA", "VC"}, nullptr},
};

sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    return board_select_model(text, model_choices);
}

// LOAD -R, -N and -O (boards/common); this board cannot DUMP.
const bool machine_can_dump = false;
