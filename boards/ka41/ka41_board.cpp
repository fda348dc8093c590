// KA41 boards of the MicroVAX 3100 M10/M20 and the Infoserver 100 and 150:
// the I/O table, the processor registers and the board's constants.  The
// other hooks are the shared KA42 forms; the KA41 board issue adds its boot
// and model forms.

#include "boards/common/board_common.h"
#include "devices/ncr5380.h"
#include "devices/serial_devices.h"
#include "framework/sim_machine.h"
#include "framework/sim_status.h"

const bool machine_has_video = false;

void (*const machine_init_hook)(void) = board_vm_init;

const bool board_has_crd_level = true;

const uint32_t board_memory_sizes_mb[] = {4, 8, 12, 16, 20, 24, 28, 32, 0};
const uint32_t board_max_memory_size = 0x2000000;

// Two NCR 5380 buses with 128 KB buffers, both always there.
const NCR5380_BOARD ncr5380_board = {6, 0x20000, 0x1FFFF, false, false};

// The I/O table in the board's order; the rows of device models still to
// come are added in their places.
IO_REGION io_regions[] = {
    {0x200D0000, 0x200D8000, dbuf_rd, dbuf_wr, 4},             // data buffer, first 32 KB
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},       // RZ, first SCSI bus
    {0x200C0180, 0x200C01D0, ncr5380_rd, ncr5380_wr, 4},       // RZB, second SCSI bus
    {0x200A0000, 0x200A0010, dz_rd, dz_wr, 4},                 // DZ serial lines
    {0x202D0000, 0x202F0000, dbuf_rd, dbuf_wr, 4},             // data buffer, 128 KB
    {0x200C00E0, 0x200C00E4, dbuf_size_rd, dbuf_size_wr, 4},   // data buffer size flag
    {0x20084000, 0x20084004, zero_rd, ignore_wr, 4},           // unnamed register
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},              // boot ROM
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

// LOAD and DUMP: the board's loader comes with its system registers; until
// then both are refused.
sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

const bool machine_can_dump = false;
