// The receive path of the Ethernet library on a station without a transport:
// the address filter, short and long frames, checksum and segmentation
// repair, the loopback responder and the receive queue.

#include <gtest/gtest.h>

#include <cstring>

#include "ether_fixture.h"

namespace {

// Feeds hand-built Ethernet frames into an OfflineStation and checks the frames queued for the
// guest, the frames put on the wire and the device's counters. A test sets the device fields it
// needs, calls receive, then reads guest_frames or wire_frames. Reading guest_frames empties the
// queue, so a later check sees only what came in since the last read. The transport given to the
// constructor matters, because datagram and capture transports filter differently. One queue test
// works on a bare ETH_QUEUE without a station.
const uint8_t station[6] = {0x08, 0x00, 0x2B, 0x11, 0x22, 0x33};
const uint8_t peer[6] = {0x08, 0x00, 0x2B, 0x44, 0x55, 0x66};
const uint8_t other[6] = {0x08, 0x00, 0x2B, 0x77, 0x88, 0x99};
const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t multicast[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};
const uint8_t host_nic[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};

// length counts the whole frame with its 14-byte header, so it must be at least 14 or the payload
// size would wrap. Payload byte i holds i modulo 256: the default 64 gives 50 payload bytes, 0 to
// 49.
Bytes frame_to(const uint8_t *destination, const uint8_t *source, size_t length = 64)
{
    Bytes payload(length - 14);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    return ethernet_frame(destination, source, 0x6000, payload);
}

// ---------------------------------------------------------------------------
// The address filter

TEST(EtherReceive, DatagramTransportFilter)
{
    struct Case {
        const char *what;
        const uint8_t *destination;
        const uint8_t *source;
        int all_multicast;
        int promiscuous;
        bool hash_bit;
        bool delivered;
    };
    // The last two rows pin down which rule wins: a frame whose source is the station's own
    // address is refused even where the destination or promiscuous mode would let it in.
    const Case cases[] = {
        {"to the station", station, peer, 0, 0, false, true},
        {"to another station", other, peer, 0, 0, false, false},
        {"broadcast, multicast off", broadcast, peer, 0, 0, false, false},
        {"broadcast, all multicast", broadcast, peer, 1, 0, false, true},
        {"multicast, all multicast", multicast, peer, 1, 0, false, true},
        {"another station, promiscuous", other, peer, 0, 1, false, true},
        {"multicast with its hash bit", multicast, peer, 0, 0, true, true},
        {"from the station itself", station, station, 0, 0, false, false},
        {"own frame, promiscuous", other, station, 0, 1, false, false},
    };
    for (const Case &c : cases) {
        OfflineStation s(ETH_API_UDP, station);
        s.dev()->all_multicast = c.all_multicast;
        s.dev()->promiscuous = c.promiscuous;
        if (c.hash_bit) {
            s.dev()->hash_filter = 1;
            // The table has 64 bits in 8 bytes; bit 3 of byte 4 is number 4 * 8 + 3 = 35.
            s.dev()->multicast_hash[4] = 1 << 3;   // 09:00:2B:00:00:0F
        }
        s.receive(frame_to(c.destination, c.source));
        EXPECT_EQ(s.guest_frames().size(), c.delivered ? 1u : 0u) << c.what;
    }
}

TEST(EtherReceive, CaptureTransportTakesWhatTheCaptureFilterLetThrough)
{
    OfflineStation s(ETH_API_PCAP, station);
    // On a datagram transport both frames would be refused, this one for its destination and the
    // next for its source.
    s.receive(frame_to(other, peer));
    s.receive(frame_to(station, station));
    EXPECT_EQ(s.guest_frames().size(), 2u);
    // With the hash on, a multicast frame needs its bit, unless all
    // multicast or promiscuous mode takes every one.
    s.dev()->hash_filter = 1;
    s.receive(frame_to(multicast, peer));
    EXPECT_EQ(s.guest_frames().size(), 0u);
    s.dev()->multicast_hash[4] = 1 << 3;
    s.receive(frame_to(multicast, peer));
    EXPECT_EQ(s.guest_frames().size(), 1u);
    // The bit is cleared again so that the next delivery can only come from all_multicast.
    memset(s.dev()->multicast_hash, 0, 8);
    s.dev()->all_multicast = 1;
    s.receive(frame_to(multicast, peer));
    EXPECT_EQ(s.guest_frames().size(), 1u);
}

// ---------------------------------------------------------------------------
// Lengths and the CRC

TEST(EtherReceive, ShortFramesAreFilledUpAndLongOnesCountedTruncated)
{
    OfflineStation s(ETH_API_UDP, station);
    Bytes f = frame_to(station, peer, 59);
    // Marks the last real byte, index 58, so that the checks can tell the data from the single
    // zero byte added to reach 60.
    f[58] = 0xEE;
    s.receive(f);
    auto frames = s.guest_frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 60u);
    EXPECT_EQ(frames[0][58], 0xEE);
    EXPECT_EQ(frames[0][59], 0);
    // 1515 bytes on the wire, 1500 of them captured.
    s.receive(frame_to(station, peer, 1500), 1515);
    EXPECT_TRUE(s.guest_frames().empty());
    // 1515 is one more than the 1514 bytes of a full frame without CRC. The frame is counted and
    // not delivered, although its 1500 captured bytes would fit.
    EXPECT_EQ(s.dev()->jumbo_truncated, 1);
    // Below an Ethernet header there is nothing to take.
    s.receive(Bytes(station, station + 6));
    EXPECT_TRUE(s.guest_frames().empty());
}

TEST(EtherReceive, AppendedCrc)
{
    OfflineStation s(ETH_API_UDP, station);
    s.dev()->append_crc = 1;
    Bytes f = frame_to(station, peer, 100);
    s.receive(f);
    ETH_PACKET packet;
    ASSERT_EQ(eth_packet_read(s.dev(), &packet, nullptr), 1);
    EXPECT_EQ(packet.len, 100);
    EXPECT_EQ(packet.crc_len, 104);
    uint32_t c = eth_crc32(f.data(), f.size());
    // The CRC covers the 100 frame bytes and lies right behind them, most significant byte first,
    // which makes crc_len 100 + 4.
    EXPECT_EQ(be32(packet.msg + 100), c);
}

// ---------------------------------------------------------------------------
// The receive queue

TEST(EtherQueue, FullRingDropsTheOldest)
{
    OfflineStation s(ETH_API_UDP, station);
    // One frame more than the ring's 200 places. Byte 20 carries the frame number, and 200 still
    // fits in a byte.
    for (int i = 0; i < 201; ++i) {
        Bytes f = frame_to(station, peer);
        f[20] = static_cast<uint8_t>(i);
        s.receive(f);
    }
    const ETH_QUEUE &q = s.dev()->read_queue;
    EXPECT_EQ(q.count, 200);
    EXPECT_EQ(q.loss, 1);
    EXPECT_EQ(q.high, 200);
    auto frames = s.guest_frames();
    ASSERT_EQ(frames.size(), 200u);
    EXPECT_EQ(frames.front()[20], 1) << "frame 0 was dropped";
    EXPECT_EQ(frames.back()[20], 200);
    EXPECT_EQ(s.dev()->packets_received, 201);
}

TEST(EtherQueue, OversizeItemsClearAndRemove)
{
    ETH_QUEUE q;
    ASSERT_EQ(eth_queue_init(&q, 3), SCPE_OK);
    eth_queue_remove(&q);   // nothing to remove
    EXPECT_EQ(q.count, 0);
    Bytes big(3000, 0x5A);
    // The data of a 3000-byte packet is reached through the oversize pointer and not through msg.
    // After an insert, tail is the index of the newest item.
    eth_queue_insert(&q, ETH_ITEM_RECEIVED, big.data(), 0, 3000, 0, nullptr);
    ASSERT_NE(q.item[q.tail].packet.oversize, nullptr);
    EXPECT_EQ(memcmp(q.item[q.tail].packet.oversize, big.data(), big.size()), 0);
    const uint8_t crc[4] = {1, 2, 3, 4};
    Bytes small(60, 0x11);
    eth_queue_insert(&q, ETH_ITEM_RECEIVED, small.data(), 0, 60, 64, crc);
    EXPECT_EQ(memcmp(q.item[q.tail].packet.msg + 60, crc, 4), 0);
    // Two items are queued already, so the first of these three fills the ring and the other two
    // each push out the oldest, the 3000-byte item among them. That gives loss 2 and high 3.
    for (int i = 0; i < 3; ++i)
        eth_queue_insert(&q, ETH_ITEM_RECEIVED, small.data(), 0, 60, 0, nullptr);
    EXPECT_EQ(q.loss, 2);
    EXPECT_EQ(q.high, 3);
    eth_queue_clear(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.loss, 2) << "clearing keeps the loss count";
    EXPECT_EQ(q.high, 3);
    eth_queue_free(&q);
    EXPECT_EQ(q.item, nullptr);
}

// ---------------------------------------------------------------------------
// Checksums left to an offloading adapter

class EtherOffload : public testing::Test {
protected:
    // Gives the device the host adapter's address. Frames with this source come from the host
    // itself and may carry unfinished checksums; the tests use peer as the source for frames of
    // other stations.
    EtherOffload() : s(ETH_API_PCAP, station)
    {
        s.dev()->host_nic_valid = 1;
        memcpy(s.dev()->host_nic_address, host_nic, 6);
    }
    // Returns the one frame that f must yield. A function with a return value cannot use ASSERT,
    // so a wrong count is recorded with EXPECT, and an empty result is returned if nothing
    // arrived.
    Bytes receive_one(const Bytes &f)
    {
        s.receive(f);
        auto frames = s.guest_frames();
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? Bytes() : frames[0];
    }
    OfflineStation s;
    uint32_t a = ipv4_address("192.168.1.10");
    uint32_t b = ipv4_address("192.168.1.20");
};

TEST_F(EtherOffload, UnfinishedChecksumsOfTheHostsOwnFramesAreCompleted)
{
    Bytes tcp = tcp_segment(a, b, 1000, 2000, 5, 0, TCP_ACK, Bytes(100, 0x42));
    tcp[16] = tcp[17] = 0;   // left to the adapter
    Bytes f = ethernet_frame(station, host_nic, 0x0800, ipv4_packet({a, b, 6}, tcp));
    f[24] = f[25] = 0;       // and the IP header's
    Bytes got = receive_one(f);
    EXPECT_TRUE(ipv4_checksums_valid(got));

    Bytes udp = udp_segment(a, b, 53, 53, Bytes(30, 7));
    udp[6] ^= 0x55;          // a partial checksum
    got = receive_one(ethernet_frame(station, host_nic, 0x0800, ipv4_packet({a, b, 17}, udp)));
    EXPECT_TRUE(ipv4_checksums_valid(got));

    Bytes icmp = {8, 0, 0, 0, 0, 1, 0, 1, 'x', 'y'};
    got = receive_one(ethernet_frame(station, host_nic, 0x0800, ipv4_packet({a, b, 1}, icmp)));
    EXPECT_TRUE(ipv4_checksums_valid(got));
}

TEST_F(EtherOffload, WhatIsLeftAlone)
{
    // A zero UDP checksum means "none".
    Bytes udp = udp_segment(a, b, 53, 53, Bytes(30, 7), true);
    Bytes got = receive_one(ethernet_frame(station, host_nic, 0x0800, ipv4_packet({a, b, 17}, udp)));
    // 42 bytes are the Ethernet, IP and UDP headers, 14 + 20 + 8. This check comes first because
    // the next line reads the UDP checksum at 14 + 20 + 6 = 40.
    ASSERT_GE(got.size(), 42u);
    EXPECT_EQ(be16(&got[40]), 0);
    // Frames of other stations keep their checksums, right or wrong.
    Bytes tcp = tcp_segment(a, b, 1000, 2000, 5, 0, TCP_ACK, Bytes(100, 0x42));
    tcp[16] = tcp[17] = 0;
    got = receive_one(ethernet_frame(station, peer, 0x0800, ipv4_packet({a, b, 6}, tcp)));
    EXPECT_FALSE(ipv4_checksums_valid(got));
    // A fragment gets its IP header checksum only.
    Ipv4 fragment{a, b, 6};
    // 0x2000 is the more-fragments bit. A TCP checksum covers the whole segment, which one
    // fragment does not hold, so the zero left in tcp must come out unchanged.
    fragment.fragment = 0x2000;
    Bytes f = ethernet_frame(station, host_nic, 0x0800, ipv4_packet(fragment, tcp));
    got = receive_one(f);
    EXPECT_EQ(be16(&got[14 + 20 + 16]), 0);
    // An IP total length beyond the frame is not trusted.
    f = ethernet_frame(station, host_nic, 0x0800, ipv4_packet({a, b, 6}, tcp));
    // The true length is 20 + 20 + 100 = 140, or 0x008C. With this high byte it reads 0x058C =
    // 1420, far past the end of the 154-byte frame.
    f[16] = 0x05;            // total length 0x05xx
    f[24] = f[25] = 0;
    got = receive_one(f);
    EXPECT_EQ(be16(&got[24]), 0);
}

// ---------------------------------------------------------------------------
// Frames above 1514 bytes

TEST_F(EtherOffload, LargeTcpSegmentIsCutIntoFullSizedSegments)
{
    // 54 is the sum of the Ethernet, IP and TCP headers, 14 + 20 + 20, which brings the frame to
    // 9000 bytes. The 8946 data bytes make 6 * 1460 = 8760 plus a last piece of 186, thus seven
    // frames.
    Bytes data(9000 - 54);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // The fourth piece starts at offset 4380, where the sum passes 32 bits and the sequence number
    // becomes 0x0000011C.
    const uint32_t sequence = 0xFFFFF000;   // wraps while advancing
    Bytes tcp = tcp_segment(a, b, 1000, 2000, sequence, 77, TCP_ACK | TCP_PSH | TCP_FIN, data);
    Bytes f = ethernet_frame(station, peer, 0x0800, ipv4_packet({a, b, 6}, tcp));
    ASSERT_EQ(f.size(), 9000u);
    s.receive(f);
    auto frames = s.guest_frames();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(s.dev()->jumbo_fragmented, 1);
    size_t offset = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes &g = frames[i];
        bool last = i + 1 == frames.size();
        size_t size = last ? data.size() - 6 * 1460 : 1460;
        ASSERT_EQ(g.size(), 54 + size) << i;
        EXPECT_EQ(be16(&g[16]), 40 + size) << i;
        EXPECT_EQ(be32(&g[38]), static_cast<uint32_t>(sequence + offset)) << i;
        uint8_t flags = g[47];
        // PSH and FIN may appear only on the last piece; a FIN on an earlier one would end the
        // stream before the rest of the data.
        EXPECT_EQ(flags & (TCP_PSH | TCP_FIN), last ? (TCP_PSH | TCP_FIN) : 0) << i;
        EXPECT_TRUE(flags & TCP_ACK) << i;
        EXPECT_EQ(be16(&g[18]), 0x1234) << "the identification is kept";
        EXPECT_TRUE(ipv4_checksums_valid(g)) << i;
        EXPECT_EQ(memcmp(&g[54], &data[offset], size), 0) << i;
        offset += size;
    }
}

TEST_F(EtherOffload, LargeUdpDatagramIsFragmented)
{
    Bytes data(4000 - 8);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    Bytes udp = udp_segment(a, b, 5000, 6000, data);
    Bytes whole = ipv4_packet({a, b, 17}, udp);
    Bytes f = ethernet_frame(station, peer, 0x0800, whole);
    s.receive(f);
    auto frames = s.guest_frames();
    ASSERT_EQ(frames.size(), 3u);
    // Fragment offsets count units of 8 bytes: 1480 / 8 = 185 and 2960 / 8 = 370. The UDP header
    // is part of what is split, so 4000 bytes are divided and 4000 - 2960 = 1040 remain for the
    // third piece.
    const int offsets[] = {0, 185, 370};
    const size_t sizes[] = {1480, 1480, 1040};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        const Bytes &g = frames[i];
        ASSERT_EQ(g.size(), 34 + sizes[i]) << i;
        uint16_t fragment = be16(&g[20]);
        EXPECT_EQ(fragment & 0x1FFF, offsets[i]) << i;
        EXPECT_EQ((fragment & 0x2000) != 0, i < 2) << "more fragments " << i;
        EXPECT_EQ(be16(&g[16]), 20 + sizes[i]);
        // Summing a header together with its stored checksum gives 0 when the checksum is right.
        EXPECT_EQ(ip_checksum(&g[14], 20), 0) << i;
        joined.insert(joined.end(), g.begin() + 34, g.end());
    }
    EXPECT_EQ(joined, udp) << "the pieces make up the datagram";
}

TEST_F(EtherOffload, LargeFramesThatCannotBeRepairedAreDropped)
{
    Bytes data(3000, 1);
    Ipv4 fragment{a, b, 17};
    fragment.fragment = 0x2000;
    s.receive(ethernet_frame(station, peer, 0x0800, ipv4_packet(fragment, udp_segment(a, b, 1, 2, data))));
    Ipv4 gre{a, b, 47};
    s.receive(ethernet_frame(station, peer, 0x0800, ipv4_packet(gre, data)));
    s.receive(ethernet_frame(station, peer, 0x86DD, data));
    Bytes tcp = tcp_segment(a, b, 1, 2, 0, 0, TCP_ACK, data);
    // The upper four bits count 32-bit words: 4 * 4 = 16, less than the 20 bytes a TCP header
    // needs.
    tcp[12] = 0x40;          // a header of 16 bytes
    s.receive(ethernet_frame(station, peer, 0x0800, ipv4_packet({a, b, 6}, tcp)));
    EXPECT_TRUE(s.guest_frames().empty());
    EXPECT_EQ(s.dev()->jumbo_dropped, 4);
    EXPECT_EQ(s.dev()->jumbo_fragmented, 0);
}

// ---------------------------------------------------------------------------
// The loopback responder

TEST(EtherLoopback, ForwardRequestIsAnsweredForTheController)
{
    OfflineStation s(ETH_API_UDP, station);
    s.receive(loopback_frame(station, peer, 0, other));
    EXPECT_TRUE(s.guest_frames().empty()) << "the controller never sees the request";
    auto wire = s.wire_frames();
    ASSERT_EQ(wire.size(), 1u);
    const Bytes &answer = wire[0];
    ASSERT_EQ(answer.size(), 60u);
    // The answer goes to the forward address inside the request, not to peer, which sent it.
    EXPECT_EQ(mac_string(&answer[0]), mac_string(other));
    EXPECT_EQ(mac_string(&answer[6]), mac_string(station));
    // The skip count is stored low byte first. It moves from 0 to 8, past the two function bytes
    // and the six address bytes just used.
    EXPECT_EQ(answer[14] | (answer[15] << 8), 8) << "skip count";
    // The next function starts at 14 + 2 + 8 = 24: Ethernet header, skip count field, skipped
    // bytes.
    EXPECT_EQ(answer[24], 1) << "the reply function is next";
    EXPECT_EQ(s.dev()->loopback_packets, 1);
}

TEST(EtherLoopback, FramesTheResponderLeavesToTheController)
{
    OfflineStation s(ETH_API_UDP, station);
    // The skip count points past the end.
    Bytes past = loopback_frame(station, peer, 80, other);
    s.receive(past);
    auto frames = s.guest_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], past);
    // A reply (the function after the skip count is 1).
    s.receive(loopback_frame(station, peer, 8, other));
    EXPECT_EQ(s.guest_frames().size(), 1u);
    EXPECT_TRUE(s.wire_frames().empty());
    // A multicast forward address is consumed without an answer.
    s.receive(loopback_frame(station, peer, 0, multicast));
    EXPECT_TRUE(s.guest_frames().empty());
    EXPECT_TRUE(s.wire_frames().empty());
    EXPECT_EQ(s.dev()->loopback_packets, 0);
}

TEST(EtherLoopback, ShortRequestGetsAFullLengthAnswer)
{
    OfflineStation s(ETH_API_UDP, station);
    s.dev()->all_multicast = 1;
    s.receive(loopback_frame(broadcast, peer, 0, other, 40));
    auto wire = s.wire_frames();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].size(), 60u);
    EXPECT_EQ(mac_string(&wire[0][0]), mac_string(other));
}

TEST(EtherLoopback, OwnReflectionsExpectedAreIgnored)
{
    OfflineStation s(ETH_API_UDP, station);
    // Stands for one check frame still expected back. The reflection uses it up: pending falls to
    // 0 and self_loopbacks_rcvd rises to 1.
    s.dev()->self_loopbacks_pending = 1;
    Bytes own = loopback_frame(station, station, 0, station);
    s.receive(own);
    EXPECT_TRUE(s.guest_frames().empty());
    EXPECT_EQ(s.dev()->self_loopbacks_rcvd, 1);
    EXPECT_EQ(s.dev()->self_loopbacks_pending, 0);
    // Once none is expected, the own check frame is delivered on a datagram
    // transport (and answered, being a forward request to the station).
    s.receive(own);
    EXPECT_EQ(s.dev()->self_loopbacks_rcvd, 2);
    EXPECT_EQ(s.wire_frames().size(), 1u);
}

TEST(EtherLoopback, CheckFrameReturnedThroughTheHostAdapterCountsAsTheStations)
{
    OfflineStation s(ETH_API_PCAP, station);
    s.dev()->host_nic_valid = 1;
    memcpy(s.dev()->host_nic_address, host_nic, 6);
    s.dev()->self_loopbacks_pending = 1;
    // Sent to the adapter, the check frame comes back addressed to it: it is
    // the station's own reflection, expected and dropped.
    Bytes back = loopback_frame(host_nic, station, 8, host_nic);
    s.receive(back);
    EXPECT_EQ(s.dev()->self_loopbacks_rcvd, 1);
    EXPECT_EQ(s.dev()->self_loopbacks_pending, 0);
    EXPECT_TRUE(s.guest_frames().empty());
    // Not expected any more, it reaches the controller as the station's.
    s.receive(back);
    auto frames = s.guest_frames();
    ASSERT_EQ(frames.size(), 1u);
    // Both places that held the adapter's address now hold the station's: the destination at byte
    // 0 and the forward address at 14 + 2 + 2 = 18.
    EXPECT_EQ(mac_string(&frames[0][0]), mac_string(station));
    EXPECT_EQ(mac_string(&frames[0][18]), mac_string(station));
    // The same with the station using the adapter's own address: turned
    // once, not again and again.
    memcpy(s.dev()->physical_address, host_nic, 6);
    memcpy(s.dev()->filter_addresses[0], host_nic, 6);
    s.receive(loopback_frame(host_nic, host_nic, 8, host_nic));
    EXPECT_EQ(s.guest_frames().size(), 1u);
}

}   // namespace
