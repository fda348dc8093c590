// Device DMA through plain physical addresses.  A board with a DMA map
// defines all four itself.

#include "boards/common/board_common.h"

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
