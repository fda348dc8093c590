// The LANCE on a KA4x board (jessot's machine), whose DMA goes through the
// board's map: frames move through an identity map with the board's
// request bit, and a DMA address without a valid entry gives MERR at
// initialisation, in the transmit ring and in a receive buffer.

#include "boards/ka4x/ka4x.h"
#include "tests/unit/devices/xs_fixture.h"

namespace {

using namespace xs_fixture;

// The map lies above everything the tests use; entry p maps DMA page p to
// physical page p.
constexpr uint32_t MAP_BASE = 0x400000;
constexpr uint32_t MAP_ENTRIES = 0x8001;

class XsKa4xTest : public XsTest {
protected:
    void SetUp() override
    {
        XsTest::SetUp();
        ASSERT_GE(cpu_memory_size, MAP_BASE + MAP_ENTRIES * 4);
        ka4x_mapbase = static_cast<int32_t>(MAP_BASE);
        for (uint32_t page = 0; page < MAP_ENTRIES; ++page)
            cpu_memory[(MAP_BASE >> 2) + page] = 0x80000000u | page;
    }
    void TearDown() override
    {
        XsTest::TearDown();
        ka4x_mapbase = 0;
    }
    // Takes the entry of the DMA page holding address out of the map.
    static void unmap(uint32_t address)
    {
        cpu_memory[(MAP_BASE >> 2) + (address >> 9)] = 0;
    }
};

TEST_F(XsKa4xTest, LoopbackThroughTheMapRequestsWithTheBoardsBit)
{
    EXPECT_EQ(XS_INT, 0x02);
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
    offer_receive_buffers(1600);
    Bytes sent = frame(PEER, STATION, 700, 5);
    queue_transmit(0, sent, STP | ENP);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    run_unit();
    Descriptor d = descriptor(RX_RING, 0);
    EXPECT_EQ(d.word[1] & (OWN | STP | ENP), STP | ENP);
    Bytes expected = sent;
    Bytes crc = wire_crc(sent);
    expected.insert(expected.end(), crc.begin(), crc.end());
    EXPECT_EQ(received(0, 1), expected);
    EXPECT_EQ(read_csr(0) & XS_CSR0_MERR, 0);
    EXPECT_EQ(int_req, XS_INT) << "only the board's bit";
}

TEST_F(XsKa4xTest, InitialisationBlockOutsideTheMap)
{
    write_init_block(0);
    unmap(INIT_BLOCK);
    write_csr(1, static_cast<uint16_t>(INIT_BLOCK));
    write_csr(2, 0);
    write_csr(0, XS_CSR0_INIT | XS_CSR0_INEA);
    uint16_t csr0 = read_csr(0);
    EXPECT_EQ(csr0, XS_CSR0_ERR | XS_CSR0_MERR | XS_CSR0_IDON | XS_CSR0_INTR | XS_CSR0_INEA)
        << std::hex << csr0;
    EXPECT_EQ(int_req & XS_INT, XS_INT);
    EXPECT_FALSE(event_is_scheduled(&xs_unit));
    EXPECT_EQ(reg("MODE"), 0);
}

TEST_F(XsKa4xTest, MemoryErrorsInTheRings)
{
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
    // A transmit buffer outside the map: MERR, the descriptor stays owned.
    queue_transmit(0, frame(PEER, STATION, 100), STP | ENP);
    unmap(TX_BUFFERS);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    EXPECT_TRUE(read_csr(0) & XS_CSR0_MERR);
    EXPECT_EQ(descriptor(TX_RING, 0).word[1] & OWN, OWN);
    EXPECT_EQ(int_req & XS_INT, XS_INT);
    // Cleared, and with the buffer mapped again the frame goes; a receive
    // buffer outside the map stops the receive pass with MERR.
    write_csr(0, XS_CSR0_MERR | XS_CSR0_INEA);
    EXPECT_EQ(read_csr(0) & (XS_CSR0_MERR | XS_CSR0_INTR), 0);
    cpu_memory[(MAP_BASE >> 2) + (TX_BUFFERS >> 9)] = 0x80000000u | (TX_BUFFERS >> 9);
    offer_receive_buffers(1600);
    unmap(RX_BUFFERS);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    EXPECT_EQ(descriptor(TX_RING, 0).word[1] & OWN, 0);
    run_unit();
    EXPECT_TRUE(read_csr(0) & XS_CSR0_MERR);
    EXPECT_EQ(descriptor(RX_RING, 0).word[1] & OWN, OWN);
    EXPECT_EQ(xs_receive_queue().count, 1) << "the frame still waits";
}

}   // namespace
