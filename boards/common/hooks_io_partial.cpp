// The KA42 form of the partial I/O accesses (1 to 3 bytes): each row's
// routines see the access as it is.  A board whose rows take only whole
// longwords defines both itself.

#include "boards/common/board_common.h"

int32_t board_io_read_partial(uint32_t pa, int32_t length)
{
    return io_table_read_partial(io_regions, pa, length);
}

void board_io_write_partial(uint32_t pa, int32_t value, int32_t length)
{
    io_table_write_partial(io_regions, pa, value, length);
}
