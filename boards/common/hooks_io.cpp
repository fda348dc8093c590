// The I/O hooks every board shares: whole accesses dispatched over the
// board's io_regions.

#include "boards/common/board_common.h"

int32_t board_io_read(uint32_t pa, int32_t length)
{
    return io_table_read(io_regions, pa, length);
}

void board_io_write(uint32_t pa, int32_t value, int32_t length)
{
    io_table_write(io_regions, pa, value, length);
}
