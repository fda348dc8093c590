// The KA42 form of the I/O hooks: dispatch over the board's io_regions,
// device DMA through plain physical addresses, the instruction prefetch's
// I/O reads and the console's EXAMINE/DEPOSIT windows.  A board with its
// own I/O forms defines all of these itself.

#include "boards/common/board_common.h"

int32_t board_io_read(uint32_t pa, int32_t length)
{
    return io_table_read(io_regions, pa, length);
}

int32_t board_io_read_partial(uint32_t pa, int32_t length)
{
    return io_table_read_partial(io_regions, pa, length);
}

void board_io_write(uint32_t pa, int32_t value, int32_t length)
{
    io_table_write(io_regions, pa, value, length);
}

void board_io_write_partial(uint32_t pa, int32_t value, int32_t length)
{
    io_table_write_partial(io_regions, pa, value, length);
}

const uint8_t *board_istream_page(uint32_t pa)
{
    return board_common_istream_page(pa);
}

int32_t board_istream_read(uint32_t pa)
{
    return io_table_istream_read(io_regions, pa);
}

sim_status board_examine_io(uint32_t pa, sim_value *value)
{
    return board_common_examine_io(pa, value);
}

sim_status board_deposit_io(uint32_t pa, sim_value value)
{
    return board_common_deposit_io(pa, value);
}

int32_t board_dma_read_bytes(uint32_t pa, int32_t count, uint8_t *buffer)
{
    return board_common_dma_read_bytes(pa, count, buffer);
}

int32_t board_dma_write_bytes(uint32_t pa, int32_t count, const uint8_t *buffer)
{
    return board_common_dma_write_bytes(pa, count, buffer);
}

int32_t board_dma_read_words(uint32_t pa, int32_t count, uint16_t *words)
{
    return board_common_dma_read_words(pa, count, words);
}

int32_t board_dma_write_words(uint32_t pa, int32_t count, const uint16_t *words)
{
    return board_common_dma_write_words(pa, count, words);
}
