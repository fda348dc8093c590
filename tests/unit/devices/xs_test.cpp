// The LANCE (XS) driven through its two ports as a guest driver drives it,
// in corlen's machine: the register ports, the initialisation block, the
// interrupt causes, the two rings in guest memory with internal loopback
// (chains, frames spread over buffers, the length limit, short frames, lost
// frames), STOP, a detached transmitter, and frames to and from a station
// at the other end of a UDP tunnel.

#include "tests/unit/devices/xs_fixture.h"

namespace {

using namespace xs_fixture;

// The helpers select a register through RAP before each access to RDP, so no check depends on what
// an earlier one left selected. The controller is fresh from the reset in SetUp and has not been
// initialised.
TEST_F(XsTest, RegisterPorts)
{
    write_csr(1, 0x1234);
    write_csr(2, 0x0056);
    write_csr(3, 0x0007);
    EXPECT_EQ(read_csr(1), 0x1234);
    EXPECT_EQ(read_csr(2), 0x0056);
    EXPECT_EQ(read_csr(3), 0x0007);
    // The last selection came from read_csr(3), which leaves 3 in RAP.
    EXPECT_EQ(xs_rd(RAP), 3) << "RAP reads back";
    // 5 and 1 share their two low bits, so a port that decoded just those bits would put 0xFFFF
    // into CSR1. The CSR1 check below catches that.
    write_csr(5, 0xFFFF);
    EXPECT_EQ(read_csr(5), 0) << "no register behind RAP 5";
    EXPECT_EQ(read_csr(1), 0x1234) << "the write through RAP 5 went nowhere";
    // Reset clears the registers.
    ASSERT_EQ(xs_dev.reset(&xs_dev), SCPE_OK);
    EXPECT_EQ(read_csr(1), 0);
    EXPECT_EQ(read_csr(0), 0);
}

// Follows CSR0 through the life of the controller: INIT, IDON, STRT, an idle transmit demand and
// STOP. At the steps that change it, the whole register is compared, so a stray bit fails as well
// as a missing one.
TEST_F(XsTest, InitOnlyThenStartAndTheInterruptCauses)
{
    write_init_block(0x0044);
    // 0x1001 goes in here and 0xFF00 into CSR2, and the block address must still come out as
    // 0x1000.
    write_csr(1, static_cast<uint16_t>(INIT_BLOCK | 1));   // bit 0 is dropped
    write_csr(2, 0xFF00 | (INIT_BLOCK >> 16));              // so are bits 15:8
    // INIT and STRT together: only INIT.
    write_csr(0, XS_CSR0_INIT | XS_CSR0_STRT | XS_CSR0_INEA);
    EXPECT_EQ(reg("INBB"), INIT_BLOCK);
    // The write that sets INIT already reads the block, as the register checks below show before
    // the unit has run. IDON is what waits for the unit, so there is no INTR and no request yet
    // despite INEA.
    EXPECT_EQ(read_csr(0), XS_CSR0_INIT | XS_CSR0_INEA);
    EXPECT_EQ(int_req & XS_INT, 0);
    // The block as the controller took it.
    EXPECT_EQ(reg("MODE"), 0x0044);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(reg(("SA" + std::to_string(i)).c_str()), STATION[i]);
    EXPECT_EQ(reg("RDRB"), RX_RING);
    // The block holds ring lengths as powers of two in the top three bits: 3 gives 1 << 3 = 8
    // receive descriptors, and 2 gives 1 << 2 = 4 transmit descriptors.
    EXPECT_EQ(reg("RRLEN"), RX_COUNT);
    EXPECT_EQ(reg("TDRB"), TX_RING);
    EXPECT_EQ(reg("TRLEN"), TX_COUNT);
    EXPECT_EQ(reg("RELEN"), 4);
    EXPECT_EQ(reg("TELEN"), 4);
    // IDON comes from the unit, with the request.
    run_unit();
    EXPECT_EQ(read_csr(0), XS_CSR0_INIT | XS_CSR0_INEA | XS_CSR0_INTR | XS_CSR0_IDON);
    EXPECT_EQ(int_req & XS_INT, XS_INT);
    // run_unit cancels the event before it calls the action, so an event found here could only
    // have been scheduled by the action itself.
    EXPECT_FALSE(event_is_scheduled(&xs_unit)) << "not re-armed before STRT";
    // Acknowledging IDON drops INTR and the request; STRT turns both
    // directions on.
    write_csr(0, XS_CSR0_IDON | XS_CSR0_STRT | XS_CSR0_INEA);
    // INIT stays set next to STRT, while IDON and INTR are gone. INEA is there because the write
    // carried it.
    EXPECT_EQ(read_csr(0), XS_CSR0_INIT | XS_CSR0_STRT | XS_CSR0_INEA | XS_CSR0_RXON |
                               XS_CSR0_TXON);
    EXPECT_EQ(int_req & XS_INT, 0);
    EXPECT_TRUE(event_is_scheduled(&xs_unit));
    // SetUp cleared guest memory and no descriptor was queued, so OWN is clear in the whole
    // transmit ring.
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);   // an empty ring: nothing is sent
    EXPECT_EQ(read_csr(0) & XS_CSR0_TINT, 0);
    EXPECT_EQ(reg("INT"), 0);
    // STOP ends everything and cancels the poll.
    write_csr(0, XS_CSR0_STOP);
    // STOP reads back alone: INIT, STRT, INEA, RXON and TXON are all dropped.
    EXPECT_EQ(read_csr(0), XS_CSR0_STOP);
    EXPECT_FALSE(event_is_scheduled(&xs_unit));
}

// The frame is addressed to PEER, not to the station, and the logical address filter is zero, so
// its arrival also shows that internal loopback does not depend on an address match.
TEST_F(XsTest, InternalLoopbackBringsTheFrameBackWithItsCrc)
{
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
    offer_receive_buffers(1520);
    Bytes sent = frame(PEER, STATION, 100);
    // Two pieces: the chain is one frame.
    queue_transmit(0, Bytes(sent.begin(), sent.begin() + 30), STP);
    // 30 bytes lie in descriptor 0 and 70 in descriptor 1. Only the first carries STP and only the
    // last ENP, which is what joins them into one frame.
    queue_transmit(1, Bytes(sent.begin() + 30, sent.end()), ENP);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    // No unit run lies between the TDMD write and this check: the write itself sends the chain and
    // hands both descriptors back. Only reception waits for the poll.
    EXPECT_EQ(descriptor(TX_RING, 0).word[1] & OWN, 0);
    EXPECT_EQ(descriptor(TX_RING, 1).word[1] & (OWN | XS_TX_ERR), 0);
    EXPECT_EQ(descriptor(TX_RING, 1).word[3], 0);
    EXPECT_EQ(reg("TXNEXT"), 2);
    uint16_t csr0 = read_csr(0);
    EXPECT_TRUE(csr0 & XS_CSR0_TINT);
    EXPECT_TRUE(csr0 & XS_CSR0_INTR);
    EXPECT_EQ(int_req & XS_INT, XS_INT);
    EXPECT_EQ(xs_receive_queue().count, 1) << "waiting for the next poll";
    run_unit();
    Descriptor d = descriptor(RX_RING, 0);
    EXPECT_EQ(d.word[1] & (OWN | STP | ENP), STP | ENP);
    // 100 bytes of frame and 4 of CRC give 104. received() relies on this count to know how much
    // of the 1520-byte buffer to take.
    EXPECT_EQ(d.word[3], sent.size() + 4) << "the message length counts the CRC";
    Bytes expected = sent;
    Bytes crc = wire_crc(sent);
    expected.insert(expected.end(), crc.begin(), crc.end());
    EXPECT_EQ(received(0, 1), expected);
    EXPECT_EQ(descriptor(RX_RING, 1).word[1] & OWN, OWN) << "one descriptor was enough";
    EXPECT_TRUE(read_csr(0) & XS_CSR0_RINT);
    EXPECT_EQ(reg("RXNEXT"), 1);
    // INEA off keeps INTR but drops the request; on again raises it.
    write_csr(0, 0);
    EXPECT_TRUE(read_csr(0) & XS_CSR0_INTR);
    EXPECT_EQ(int_req & XS_INT, 0);
    EXPECT_EQ(reg("INT"), 0);
    write_csr(0, XS_CSR0_INEA);
    EXPECT_EQ(int_req & XS_INT, XS_INT);
    EXPECT_EQ(reg("INT"), 1);
    // Writing 1s to RINT and TINT clears them, INTR and the request.
    write_csr(0, XS_CSR0_RINT | XS_CSR0_TINT | XS_CSR0_INEA);
    EXPECT_EQ(read_csr(0) & (XS_CSR0_RINT | XS_CSR0_TINT | XS_CSR0_INTR), 0);
    EXPECT_EQ(int_req & XS_INT, 0);
}

// 1514 bytes and the CRC make 1518, which fill two buffers of 512 and put 494 bytes into a third.
TEST_F(XsTest, LongFrameSpreadsOverThreeBuffers)
{
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
    offer_receive_buffers(512);
    Bytes sent = frame(PEER, STATION, ETH_MAX_PACKET, 7);
    queue_transmit(0, sent, STP | ENP);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    run_unit();
    Descriptor first = descriptor(RX_RING, 0), second = descriptor(RX_RING, 1),
               last = descriptor(RX_RING, 2);
    EXPECT_EQ(first.word[1] & (OWN | STP | ENP), STP);
    // A middle buffer carries neither STP nor ENP. A driver finds the frame's bounds from the
    // descriptors on either side of it.
    EXPECT_EQ(second.word[1] & (OWN | STP | ENP), 0);
    EXPECT_EQ(last.word[1] & (OWN | STP | ENP), ENP);
    // The last descriptor holds the length of the whole frame, not of its own piece, so received()
    // subtracts the 1024 bytes already collected to get 494.
    EXPECT_EQ(last.word[3], 1518);
    EXPECT_EQ(descriptor(RX_RING, 3).word[1] & OWN, OWN);
    Bytes expected = sent;
    Bytes crc = wire_crc(sent);
    expected.insert(expected.end(), crc.begin(), crc.end());
    EXPECT_EQ(received(0, 3), expected);
    EXPECT_EQ(read_csr(0) & XS_CSR0_MISS, 0);
}

// wire_crc puts the least significant byte first, so the first buffer must end with the two low
// CRC bytes and the second must hold the two high ones. Swapped halves or a CRC written in one
// piece would show in the comparison.
TEST_F(XsTest, CrcSplitByABufferBoundaryKeepsItsOrder)
{
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
    // 62 bytes and the CRC over buffers of 64: two CRC bytes in each.
    offer_receive_buffers(64);
    Bytes sent = frame(PEER, STATION, 62, 3);
    queue_transmit(0, sent, STP | ENP);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    run_unit();
    EXPECT_EQ(descriptor(RX_RING, 1).word[1] & (OWN | ENP), ENP);
    Bytes expected = sent;
    Bytes crc = wire_crc(sent);
    expected.insert(expected.end(), crc.begin(), crc.end());
    EXPECT_EQ(received(0, 2), expected);
}

TEST_F(XsTest, TransmitLimitsAndShortFrames)
{
    struct Case {
        const char *what;
        std::vector<size_t> pieces;
        // The length after cutting or filling; the descriptor must report four more for the CRC.
        size_t received_length;   // without CRC
        // Whether the last transmit descriptor reports XS_TX_BUFF together with XS_TX_ERR. The
        // frame is still delivered in those cases.
        bool buff;
    };
    const Case cases[] = {
        {"a full frame", {ETH_MAX_PACKET}, ETH_MAX_PACKET, false},
        {"a chain past 1514 bytes is cut", {1000, 600}, ETH_MAX_PACKET, true},
        {"a short frame is filled up to 60", {20}, ETH_MIN_PACKET, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs cleared rings and a reset controller, because the descriptor numbers
        // below start at 0 again.
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
        offer_receive_buffers(1600);
        size_t total = 0;
        for (size_t p : c.pieces)
            total += p;
        // frame() subtracts the 14 header bytes from an unsigned length, so a smaller total would
        // wrap round to a huge payload.
        Bytes sent = frame(PEER, STATION, std::max<size_t>(total, 14), 1);
        size_t at = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            // A single piece is both first and last and so gets STP and ENP; with two pieces, each
            // gets one of them.
            uint16_t flags = static_cast<uint16_t>((i == 0 ? STP : 0) |
                                                   (i + 1 == c.pieces.size() ? ENP : 0));
            queue_transmit(static_cast<int>(i),
                           Bytes(sent.begin() + static_cast<long>(at),
                                 sent.begin() + static_cast<long>(at + c.pieces[i])),
                           flags);
            at += c.pieces[i];
        }
        write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
        // The outcome of a chain is read from its last descriptor: index 1 for the 1000 + 600
        // chain, index 0 for the others.
        Descriptor last = descriptor(TX_RING, static_cast<int>(c.pieces.size() - 1));
        EXPECT_EQ(last.word[1] & OWN, 0);
        EXPECT_EQ((last.word[3] & XS_TX_BUFF) != 0, c.buff);
        EXPECT_EQ((last.word[1] & XS_TX_ERR) != 0, c.buff);
        run_unit();
        Descriptor d = descriptor(RX_RING, 0);
        EXPECT_EQ(d.word[1] & (OWN | STP | ENP), STP | ENP);
        EXPECT_EQ(d.word[3], c.received_length + 4);
        // The 1600-byte chain keeps its first 1514 bytes. The 20-byte frame keeps all 20, and the
        // resize below adds 40 zero bytes.
        Bytes expected(sent.begin(),
                       sent.begin() + static_cast<long>(std::min(sent.size(), c.received_length)));
        expected.resize(c.received_length, 0);
        // The CRC covers the frame as it went out, after cutting or filling, so it is computed
        // over expected and not over sent.
        EXPECT_EQ(received(0, 1), [&] {
            Bytes e = expected;
            Bytes crc = wire_crc(expected);
            e.insert(e.end(), crc.begin(), crc.end());
            return e;
        }());
    }
}

// Losing a frame still uses up the two descriptors it had started on, so the frame after it lands
// in descriptor 2. MISS then blocks reception until the driver clears it.
TEST_F(XsTest, FrameTooLongForTheOwnedBuffersIsLostWithMiss)
{
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL));
    offer_receive_buffers(512, 2);   // 1024 bytes owned, the frame needs 1504
    queue_transmit(0, frame(PEER, STATION, 1500, 1), STP | ENP);
    queue_transmit(1, frame(PEER, STATION, 100, 2), STP | ENP);
    // One demand sends both frames, so two wait in the receive queue when the unit runs.
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    run_unit();
    uint16_t csr0 = read_csr(0);
    EXPECT_TRUE(csr0 & XS_CSR0_MISS);
    EXPECT_TRUE(csr0 & XS_CSR0_ERR) << "ERR sums up the error bits";
    EXPECT_EQ(csr0 & XS_CSR0_RINT, 0);
    EXPECT_EQ(int_req & XS_INT, XS_INT);
    EXPECT_EQ(xs_receive_queue().count, 1) << "the lost frame left the queue, the next waits";
    // Reception stays off while MISS is set.
    offer_receive_buffers(512);
    // run_unit requires a scheduled event, so this also shows that the poll goes on while MISS
    // holds reception off.
    run_unit();
    EXPECT_EQ(descriptor(RX_RING, 2).word[1] & OWN, OWN);
    // Cleared, the next frame comes in.
    write_csr(0, XS_CSR0_MISS | XS_CSR0_INEA);
    run_unit();
    Descriptor d = descriptor(RX_RING, 2);
    EXPECT_EQ(d.word[1] & (OWN | STP | ENP), STP | ENP);
    EXPECT_EQ(d.word[3], 104);
    // Byte 14 is the first after the header and holds the seed given to frame(): 2 marks the
    // second frame, where the lost one would show 1.
    EXPECT_EQ(received(2, 1).at(14), 2);
}

// start() still finds the poll scheduled here: with both directions off, STRT sets neither RXON
// nor TXON but the unit keeps running.
TEST_F(XsTest, ReceiverAndTransmitterOff)
{
    ASSERT_NO_FATAL_FAILURE(start(XS_MODE_LOOP | XS_MODE_INTL | XS_MODE_DRX | XS_MODE_DTX));
    EXPECT_EQ(read_csr(0) & (XS_CSR0_RXON | XS_CSR0_TXON), 0);
    offer_receive_buffers(1600);
    queue_transmit(0, frame(PEER, STATION, 100), STP | ENP);
    run_unit();
    EXPECT_EQ(descriptor(TX_RING, 0).word[1] & OWN, OWN) << "the poll sends nothing with DTX";
    // TDMD sends anyway; the frame waits, DRX keeps it out of the ring.
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    EXPECT_EQ(descriptor(TX_RING, 0).word[1] & OWN, 0);
    run_unit();
    EXPECT_EQ(descriptor(RX_RING, 0).word[1] & OWN, OWN);
    // The frame reached the loopback queue, so it is the receive side that holds it back, not the
    // transmission.
    EXPECT_EQ(xs_receive_queue().count, 1);
}

TEST_F(XsTest, DetachedTransmitterReportsBabble)
{
    // Mode 0 has no loopback and this test attaches nothing, so the frame has nowhere to go.
    ASSERT_NO_FATAL_FAILURE(start(0));
    queue_transmit(0, frame(PEER, STATION, 100), STP | ENP);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    uint16_t csr0 = read_csr(0);
    EXPECT_TRUE(csr0 & XS_CSR0_BABL);
    EXPECT_TRUE(csr0 & XS_CSR0_TINT);
    EXPECT_TRUE(csr0 & XS_CSR0_ERR);
    // The descriptor comes back to the driver even though sending failed, so the ring does not
    // stall on it.
    EXPECT_EQ(descriptor(TX_RING, 0).word[1] & OWN, 0);
}

TEST_F(XsTest, FramesThroughAUdpTunnel)
{
    int p1 = free_udp_port();
    int p2 = free_udp_port();
    // Nothing holds the first port once its number is known, so the second call may return the
    // same one.
    while (p2 == p1)
        p2 = free_udp_port();
    // The two names mirror each other: the local port of one end is the remote port of the other.
    std::string mine = "udp:" + std::to_string(p1) + ":localhost:" + std::to_string(p2);
    std::string theirs = "udp:" + std::to_string(p2) + ":localhost:" + std::to_string(p1);
    // What attaching prints is captured and shown only if one of the two opens fails.
    testing::internal::CaptureStdout();
    sim_status st = xs_dev.attach(&xs_unit, mine.c_str());
    sim_status pst = peer.open(theirs);
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(bare_status(st), SCPE_OK) << output;
    ASSERT_EQ(bare_status(pst), SCPE_OK) << output;
    ASSERT_EQ(peer.set_filter(1, 0), SCPE_OK);
    EXPECT_STREQ(xs_unit.file_name, mine.c_str());
    ASSERT_NE(xs_ethernet_device(), nullptr);
    // The frames handed to peer.send() have no CRC bytes, yet the checks below expect four after
    // each frame in the receive buffers.
    EXPECT_TRUE(xs_ethernet_device()->append_crc);

    ASSERT_NO_FATAL_FAILURE(start(0));
    offer_receive_buffers(1600);
    // Out: the peer gets the frame as sent.
    Bytes out = frame(PEER, STATION, 200, 9);
    queue_transmit(0, out, STP | ENP);
    write_csr(0, XS_CSR0_TDMD | XS_CSR0_INEA);
    EXPECT_EQ(read_csr(0) & XS_CSR0_BABL, 0);
    auto got = peer.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, out);
    // In: a frame to another station stays out, one to the station address
    // and a broadcast come in, in order.
    Bytes to_other = frame(OTHER, PEER, 80, 1);
    Bytes to_me = frame(STATION, PEER, 300, 2);
    Bytes to_all = frame(BROADCAST, PEER, 60, 3);
    ASSERT_EQ(peer.send(to_other), SCPE_OK);
    ASSERT_EQ(peer.send(to_me), SCPE_OK);
    ASSERT_EQ(peer.send(to_all), SCPE_OK);
    // Datagrams take time to arrive, so the unit is run until descriptor 1 comes back. The ring
    // fills in order, so descriptor 0 is complete by then too.
    ASSERT_TRUE(wait_until([&] {
        run_unit();
        return (descriptor(RX_RING, 1).word[1] & OWN) == 0;
    }));
    for (int i = 0; i < 2; ++i) {
        const Bytes &sent = i == 0 ? to_me : to_all;
        Descriptor d = descriptor(RX_RING, i);
        EXPECT_EQ(d.word[1] & (STP | ENP), STP | ENP) << i;
        // 304 for the frame to the station and 64 for the broadcast. Had the other station's frame
        // been let in, descriptor 0 would show 84.
        EXPECT_EQ(d.word[3], sent.size() + 4) << i;
        Bytes expected = sent;
        Bytes crc = wire_crc(sent);
        expected.insert(expected.end(), crc.begin(), crc.end());
        EXPECT_EQ(received(i, 1), expected) << i;
    }
    // One more poll gives a third frame the chance to land before descriptor 2 is checked.
    run_unit();
    EXPECT_EQ(descriptor(RX_RING, 2).word[1] & OWN, OWN) << "the other station's frame stayed out";
    EXPECT_TRUE(read_csr(0) & XS_CSR0_RINT);
    EXPECT_EQ(int_req & XS_INT, XS_INT);

    // Detached, the registers stay and the unit says so.
    EXPECT_EQ(xs_dev.detach(&xs_unit), SCPE_OK);
    EXPECT_EQ(xs_unit.flags & UNITF_ATTACHED, 0u);
    EXPECT_EQ(xs_unit.file_name, nullptr);
    EXPECT_TRUE(read_csr(0) & XS_CSR0_STRT);
}

// The ports in the name are words, not numbers. A failed attach must leave neither the flag nor an
// open device behind, which TearDown checks again.
TEST_F(XsTest, AttachToANameThatDoesNotOpen)
{
    testing::internal::CaptureStdout();
    sim_status st = xs_dev.attach(&xs_unit, "udp:sourceport:remotehost:remoteport");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(bare_status(st), SCPE_OK);
    EXPECT_EQ(xs_unit.flags & UNITF_ATTACHED, 0u);
    EXPECT_EQ(xs_ethernet_device(), nullptr);
}

TEST_F(XsTest, HelpAndDescription)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(xs_dev.help(f, &xs_dev, &xs_unit, 0, nullptr), SCPE_OK);
    // open_memstream brings text and size up to date on a flush or close, so the stream is closed
    // before they are read. The buffer belongs to the caller and is freed once copied.
    fclose(f);
    std::string help(text, size);
    free(text);
    // rfind from position 0 can match only at the start, so this tests a prefix: the heading must
    // come first. The other phrases may stand anywhere in the text.
    EXPECT_EQ(help.rfind("LANCE Ethernet Controller (XS)\n\n", 0), 0u);
    EXPECT_NE(help.find("The XS controller cannot be disabled.\n"), std::string::npos);
    EXPECT_NE(help.find("the network address ROM device (NAR).\n"), std::string::npos);
    EXPECT_NE(help.find("real Ethernet interface.\n"), std::string::npos);
    EXPECT_STREQ(xs_dev.description(&xs_dev), "LANCE Ethernet controller");
}

}   // namespace
