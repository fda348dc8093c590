// KA41 boards of the MicroVAX 3100 M10/M20 and M10e/M20e and the Infoserver
// 100 and 150: the KA42 board without video and RD.  Here are the I/O
// table, the processor registers, the boot and model forms and the board's
// constants; the system registers (SYSD), LOAD and the other hooks are the
// shared KA42 forms (boards/common).

#include "boards/ka41/ka41.h"

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/ncr5380.h"
#include "devices/serial_devices.h"
#include "devices/xs.h"
#include "framework/scp.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"

const bool machine_has_video = false;

void (*const machine_init_hook)(void) = board_vm_init;

const bool board_has_crd_level = true;

const uint32_t board_memory_sizes_mb[] = {4, 8, 12, 16, 20, 24, 28, 32, 0};
const uint32_t board_max_memory_size = 0x2000000;

// Two NCR 5380 buses with 128 KB buffers, both always there.
const NCR5380_BOARD ncr5380_board = {6, 0x20000, 0x1FFFF, false, false};

// The LANCE requests with bit 5 and offers no option ROM.
const XS_BOARD xs_board = {0x20, false, false, {-1, nullptr, 0}};

// The I/O table in the board's order.
IO_REGION io_regions[] = {
    {0x200D0000, 0x200D8000, dbuf_rd, dbuf_wr, 4},             // data buffer, first 32 KB
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, first SCSI bus
    {0x200C0180, 0x200C01D0, ncr5380_rd, ncr5380_wr, 4},       // RZB, second SCSI bus
    {XS_BASE, XS_END, xs_rd, xs_wr, 4},                        // LANCE Ethernet
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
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

// Processor registers as on the KA42: board registers without a meaning
// read 0 and ignore writes.
int32_t board_read_ipr(int32_t number)
{
    int32_t value;
    return board_common_read_ipr(number, &value) ? value : 0;
}

void board_write_ipr(int32_t number, int32_t value)
{
    board_common_write_ipr(number, value);
}

// BOOT as on the KA42, with the model marked in the image once it is there
// and before the option ROMs are bound.
sim_status board_boot(int32_t, DEVICE *)
{
    sim_status st = board_common_boot();
    if (st != SCPE_OK)
        return st;
    uint32_t &marked = rom_image[1];
    marked = (marked & ka41_variant.rom_keep) | ka41_variant.rom_set |
             ka41_variant.rom_by_model[MODEL == 1 ? 1 : 0];
    board_bind_option_roms();
    return SCPE_OK;
}

// SET CPU MODEL: the MicroVAX (0) or the VAXserver (1), without a device
// enabled or disabled; a prefix selects the first word it begins.
static const BOARD_MODEL_CHOICE model_choices[] = {
    {"MICROVAX", 0, {}, {}, nullptr},
    {"VAXSERVER", 1, {}, {}, nullptr},
};

sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    if (!text || !*text)
        return SCPE_ARG;
    if (!ka41_variant.model_choice)
        return SCPE_OK;
    return board_select_model(text, model_choices);
}

// LOAD -R, -N and -O (boards/common); these boards cannot DUMP.
const bool machine_can_dump = false;
