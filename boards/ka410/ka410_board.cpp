// KA410 board of the MicroVAX 2000 and VAXstation 2000: the I/O table, the
// processor registers and the board's constants.  The other hooks are the
// shared KA42 forms for now; the KA410 board issue gives its own interrupt,
// system-register, buffer and boot forms.

#include "boards/common/board_common.h"
#include "devices/ncr5380.h"
#include "devices/rd.h"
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

// The I/O table in the board's order; the rows of device models still to
// come are added in their places.
IO_REGION io_regions[] = {
    {0x200D0000, 0x200D4000, dbuf_rd, dbuf_wr, 4},         // 16 KB disk data buffer
    {RD_BASE, RD_END, rd_rd, rd_wr, 4},                    // RD disk controller
    {0x200C0080, 0x200C00D0, ncr5380_rd, ncr5380_wr, 4},   // RZ, the SCSI bus
    {0x20040000, 0x20080000, rom_rd, nullptr, 4},          // boot ROM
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

// LOAD and DUMP: the board's loader comes with its system registers; until
// then both are refused.
sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    return SCPE_NOFNC;
}

const bool machine_can_dump = false;
