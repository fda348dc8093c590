// bressel's NCR 5380: one bus with 16 KB buffers, 16-bit DMA registers and
// the controller's own ID 0.

#include "tests/unit/devices/ncr5380_fixture.h"

namespace {

using namespace ncr5380_test;

TEST_F(Ncr5380Test, TheInitiatorIsIdZero)
{
    EXPECT_EQ(rz_dev.units[0].flags, UNITF_DISABLED);
    EXPECT_FALSE(rz_dev.units[6].flags & UNITF_DISABLED);
    EXPECT_EQ(command_status("ATTACH RZ0 x.img"), SCPE_UDIS);
    // The initiator's ID is 0 here, so bit 0 of the output data never names a target. 0x41 has
    // bits 0 and 6 and selects 6, while 0x01 holds the own ID alone and finds nobody.
    struct Case {
        int odr, target;
    } cases[] = {{0x01, -1}, {0x03, 1}, {0x41, 6}, {0x81, 7}};
    for (const Case &c : cases) {
        wr(MODE, MODE_ARBITRATE);
        EXPECT_EQ(bus().initiator, 0);
        wr(CURRENT_DATA, c.odr);
        wr(ICR, ICR_DATA_BUS | ICR_SEL);
        EXPECT_EQ(bus().target, c.target) << std::hex << c.odr;
        // Asserting RST frees the bus; without it the next arbitration would find the bus still
        // held by this case.
        wr(ICR, ICR_RST);
        wr(ICR, 0);
    }
}

TEST_F(Ncr5380Test, DmaRegistersAreSixteenBits)
{
    // A longword write is cut to the register's width: 0x2FFFF keeps 0xFFFF.
    wr(DMA_ADDRESS, 0x2FFFF, 4);
    EXPECT_EQ(rd(DMA_ADDRESS), 0xFFFF);
    wr(DMA_COUNT, 0x12345, 4);
    EXPECT_EQ(rd(DMA_COUNT), 0x2345);
    wr(DMA_ADDRESS, 0x12, 1);
    wr(DMA_ADDRESS, 0x34, 1);
    EXPECT_EQ(rd(DMA_ADDRESS), 0x1234);
}

TEST_F(Ncr5380Test, CountZeroMovesSixteenKilobytes)
{
    attach(1, 64);
    select(1);
    pio_out({0x08, 0, 0, 0, 32, 0});   // 32 blocks: the whole 16 KB buffer
    start_dma(true, 0, 0);
    run_instructions(NCR5380_DELAY);
    // The count holds the negated length and climbs as bytes move: from 0 it reaches 0x4000 after
    // 16 KB, short of the 64 KB a 16-bit count of 0 stands for.
    EXPECT_EQ(regs().dma_count, 0x4000u);
    EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x200D3FFC)) >> 24, image_byte(31, 511));
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr5380Test, ATransferNeverPassesTheBuffer)
{
    attach(1, 64);
    select(1);
    pio_out({0x08, 0, 0, 0, 32, 0});
    start_dma(true, 0, 0x8000);   // 32 KB asked of a 16 KB buffer
    run_instructions(NCR5380_DELAY);
    // The count starts at 0x10000 - 0x8000 = 0x8000 and climbs by 0x4000, so half of the request
    // is left over.
    EXPECT_EQ(regs().dma_count, 0xC000u) << "16 KB moved";
    EXPECT_FALSE(rd(BSR) & BSR_END_OF_DMA);
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
    // A READ of more than 16 KB is refused by the target.
    select(1);
    // 33 blocks are 16896 bytes, over the 16384 limit. No data phase follows, so finish() can take
    // the CHECK CONDITION status (2) straight away.
    pio_out({0x08, 0, 0, 0, 33, 0});
    EXPECT_EQ(finish(), 2);
}

TEST_F(Ncr5380Test, BufferAddressesWrapEverySixteenKilobytes)
{
    attach(1, 64);
    select(1);
    pio_out({0x08, 0, 0, 4, 2, 0});
    // The first block fills 0x3E00 to 0x3FFF; the next address, 0x4000, wraps to 0.
    start_dma(true, 0x3E00, 1024);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x200D3E00)) & 0xFF, image_byte(4, 0));
    EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x200D0000)) & 0xFF, image_byte(5, 0))
        << "the second block lands at the buffer's start";
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr5380Test, HelpSaysTheControllerCannotBeDisabled)
{
    CommandResult r = run_command("HELP RZ");
    EXPECT_NE(r.output.find("The RZ controller cannot be disabled.\n"
                            "SCSI target device RZ0 is reserved for the initiator and cannot\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(command_status("SET RZ DISABLED"), SCPE_NOFNC);
}

}   // namespace
