// The KA42 form of the disk data buffer's byte transfers (the NCR 5380's
// DMA): the size flag chooses 128 KB or 16 KB.  A board with a buffer of
// its own size defines both itself.

#include "boards/common/board_common.h"

int32_t dbuf_write_bytes(uint32_t address, int32_t count, const uint8_t *bytes)
{
    return dbuf_write_masked(address, count, bytes, dbuf_index_mask());
}

int32_t dbuf_read_bytes(uint32_t address, int32_t count, uint8_t *bytes)
{
    return dbuf_read_masked(address, count, bytes, dbuf_index_mask());
}
