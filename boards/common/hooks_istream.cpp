// The instruction prefetch's forms: the boot ROM's page while it runs
// without the calibrated delay, I/O reads through the table.

#include "boards/common/board_common.h"

const uint8_t *board_istream_page(uint32_t pa)
{
    return board_common_istream_page(pa);
}

int32_t board_istream_read(uint32_t pa)
{
    return io_table_istream_read(io_regions, pa);
}
