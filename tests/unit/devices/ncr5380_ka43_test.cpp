// dunmar's NCR 5380 controllers: two buses, both always there, their DMA
// addressing the linear 128 KB data buffer.

#include "tests/unit/devices/ncr5380_fixture.h"

namespace {

using namespace ncr5380_test;

TEST_F(Ncr5380Test, BothBusesAreThereAndCannotBeDisabled)
{
    EXPECT_FALSE(rz_dev.flags & DEVF_DISABLED);
    EXPECT_FALSE(rzb_dev.flags & DEVF_DISABLED);
    EXPECT_EQ(command_status("SET RZB DISABLED"), SCPE_NOFNC);
    EXPECT_EQ(command_status("SET RZ DISABLED"), SCPE_NOFNC);
}

TEST_F(Ncr5380Test, DmaAddressesTheBufferLinearly)
{
    for (int b : {0, 1}) {
        bus_ = b;
        attach(0, 8, b ? "b.img" : "a.img");
        select(0);
        pio_out({0x08, 0, 0, 1, 2, 0});
        start_dma(true, 0x1FE00, 1024);   // the second block wraps to the start
        run_instructions(NCR5380_DELAY);
        EXPECT_EQ(int_req, interrupt_bit()) << b;
        EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x202D0000 + 0x1FE00)) & 0xFF, image_byte(1, 0));
        EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x202D0000)) & 0xFF, image_byte(2, 0));
        wr(MODE, 0);
        rd(RESET_INT);
        EXPECT_EQ(finish(), 0);
    }
}

}   // namespace
