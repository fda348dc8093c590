// The Ethernet library's pure routines: CRC-32, the multicast hash, the
// Internet checksums and the capture-filter text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ether_fixture.h"
#include "framework/scp_help.h"
#include "framework/scp_hostcmd.h"

namespace {

TEST(EtherCrc, KnownValues)
{
    // The usual check value of CRC-32: the result for the nine ASCII digits 1 to 9.
    EXPECT_EQ(eth_crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(eth_crc32("", 0), 0u);
    uint8_t zeros[60] = {};
    EXPECT_EQ(eth_crc32(zeros, sizeof zeros), 0x04128908u);
    // Lengths around the eight-byte inner step give the bitwise result.
    for (size_t n = 0; n < 20; ++n) {
        // Lengths 0 to 19 cover no full step, exactly one, one with a remainder, and two with up
        // to three bytes left. The pattern gives every position a different value, so swapped
        // bytes change the result.
        uint8_t data[20];
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(i * 37 + 1);
        uint32_t crc = 0xFFFFFFFF;
        for (size_t i = 0; i < n; ++i) {
            crc ^= data[i];
            // One step of the reflected CRC per bit. Subtracting the low bit from 0 gives all ones
            // or zero, so the polynomial is applied exactly when the bit shifted out is 1.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        // The register starts at all ones and is complemented at the end, which is why an empty
        // input gives 0: the two cancel out.
        EXPECT_EQ(eth_crc32(data, n), ~crc) << n;
    }
}

TEST(EtherCrc, AppendedMostSignificantByteFirst)
{
    // The extra 8 bytes keep the accesses just past the largest packet inside the array.
    uint8_t frame[ETH_FRAME_SIZE + 8] = {};
    for (int i = 0; i < 60; ++i)
        frame[i] = static_cast<uint8_t>(i);
    uint8_t crc[4] = {};
    // The result is the new length, 60 + 4. The CRC goes both behind the frame and into the
    // separate buffer.
    EXPECT_EQ(eth_append_crc(frame, 60, crc), 64);
    uint32_t c = eth_crc32(frame, 60);
    const uint8_t want[4] = {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                             static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    EXPECT_EQ(memcmp(crc, want, 4), 0);
    EXPECT_EQ(memcmp(frame + 60, want, 4), 0);
    // The largest length still accepted; a null pointer for the separate copy is allowed.
    EXPECT_EQ(eth_append_crc(frame, ETH_MAX_PACKET, nullptr), ETH_MAX_PACKET + 4);
    uint8_t untouched[4];
    // Taken after the previous call, whose CRC covers offsets ETH_MAX_PACKET to +3. The snapshot
    // thus holds its last three bytes, and a stray write by the refused call would show against
    // them.
    memcpy(untouched, frame + ETH_MAX_PACKET + 1, 4);
    // One byte too long: the result is 0 and the frame stays as it was.
    EXPECT_EQ(eth_append_crc(frame, ETH_MAX_PACKET + 1, crc), 0);
    EXPECT_EQ(memcmp(frame + ETH_MAX_PACKET + 1, untouched, 4), 0);
}

// Tests each address from both sides. A filter with just the expected bit must match, and one with
// every bit but that must not, which together pin down the single bit consulted.
TEST(EtherHash, DestinationBitOfTheLogicalAddressFilter)
{
    // Bit positions from an independent bitwise computation of the
    // reflected CRC register (no final complement), top six bits.
    struct Case {
        uint8_t mac[6];
        // The six-bit hash split up: the upper three bits choose the byte and the lower three the
        // bit. Broadcast hashes to 47, which is byte 5, bit 7.
        int byte;
        int bit;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 5, 7},
        {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, 6, 6},
        {{0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F}, 4, 3},
        {{0xAB, 0x00, 0x00, 0x01, 0x00, 0x00}, 1, 7},
    };
    for (const Case &c : cases) {
        uint8_t only[8] = {};
        // For broadcast this sets byte 5 to 0x80; the complementary filter below has 0x7F there
        // and 0xFF elsewhere.
        only[c.byte] = static_cast<uint8_t>(1 << c.bit);
        EXPECT_NE(eth_hash_match(only, c.mac), 0) << mac_string(c.mac);
        uint8_t others[8];
        memset(others, 0xFF, sizeof others);
        others[c.byte] = static_cast<uint8_t>(~(1 << c.bit));
        EXPECT_EQ(eth_hash_match(others, c.mac), 0) << mac_string(c.mac);
    }
}

TEST(EtherChecksum, InternetChecksumOfWordsAndOddBytes)
{
    const uint8_t rfc_example[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The words add up to 0x2DDF0. Folding the carry back in gives 0xDDF2, and its complement is
    // 0x220D.
    EXPECT_EQ(ip_checksum(rfc_example, sizeof rfc_example), 0x220D);
    const uint8_t odd[] = {0x00, 0x01, 0xF2};
    // The lone byte counts as 0xF200, so the sum is 0xF201 and the complement 0x0DFE. Taken as the
    // low half it would give a different result.
    EXPECT_EQ(ip_checksum(odd, sizeof odd), 0x0DFE) << "the last byte is the high half";
    const uint8_t header[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                                0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    // The header's checksum field (bytes 10 and 11) is zero here, so the result is the value a
    // sender would store there.
    EXPECT_EQ(ip_checksum(header, sizeof header), 0xB861);
}

TEST(EtherChecksum, PseudoHeaderOfUdpAndTcp)
{
    const uint8_t guest[4] = {10, 0, 2, 15};
    const uint8_t gateway[4] = {10, 0, 2, 2};
    // Values from an independent computation over the same bytes.
    const uint8_t udp[] = {0x13, 0x88, 0x00, 0x07, 0x00, 0x0C, 0x00, 0x00, 'p', 'i', 'n', 'g'};
    // Addresses, protocol 17 and length 12 sum to 0x182E. Adding the segment and folding gives
    // 0x0A9A, whose complement is 0xF565.
    EXPECT_EQ(ip_pseudo_header_checksum(sizeof udp, 17, guest, gateway, udp), 0xF565);
    const uint8_t tcp[20] = {0x04, 0xD2, 0x00, 0x50, 0, 0, 0, 1, 0, 0,
                             0,    0,    0x50, 0x02, 0xFF, 0xFF, 0, 0, 0, 0};
    // The same addresses with protocol 6 and length 20 start at 0x182B; the folded total is 0x6D50
    // and its complement 0x92AF.
    EXPECT_EQ(ip_pseudo_header_checksum(sizeof tcp, 6, guest, gateway, tcp), 0x92AF);
}

// ---------------------------------------------------------------------------
// The capture-filter text

struct FilterCase {
    const char *what;
    std::vector<std::string> addresses;
    int all_multicast;
    int promiscuous;
    int reflections;
    // Chooses whether a hash pointer or null is passed. With one, the expected text accepts
    // multicast even when all_multicast is 0.
    bool hash;
    // The host adapter's address, or null when there is none. When given, the expected text also
    // lets in loopback frames (type 0x9000) sent to it.
    const char *host_nic;
    const char *text;
};

// Expects six hexadecimal fields separated by colons. They are read as unsigned, the type %x
// requires, and then narrowed to bytes.
void mac_from_text(const std::string &text, uint8_t *mac)
{
    unsigned v[6];
    sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(v[i]);
}

TEST(EtherFilterText, Cases)
{
    const std::string a = "08:00:2B:01:02:03";
    const std::string b = "08:00:2B:0A:0B:0C";
    const std::string m = "09:00:2B:00:00:0F";
    // With reflections, the text shuts out frames from the station's own addresses but readmits
    // those it sent to itself. The remaining cases cover empty groups, duplicates and the
    // promiscuous forms, where the address list drops out.
    const FilterCase cases[] = {
        {"one station", {a}, 0, 0, 0, true, nullptr,
         "(((ether dst 08:00:2B:01:02:03) or (ether multicast)))"},
        {"two stations that see their own frames",
         {a, b}, 0, 0, 1, true, nullptr,
         "(((ether dst 08:00:2B:01:02:03) or (ether dst 08:00:2B:0A:0B:0C) or (ether "
         "multicast)) and not ((ether src 08:00:2B:01:02:03) or (ether src "
         "08:00:2B:0A:0B:0C))) or ((ether dst 08:00:2B:01:02:03) and (ether src "
         "08:00:2B:01:02:03))"},
        {"with the host adapter", {a}, 0, 0, 1, true, "02:00:00:00:00:0A",
         "(((ether dst 08:00:2B:01:02:03) or (ether multicast)) and not ((ether src "
         "08:00:2B:01:02:03))) or ((ether dst 08:00:2B:01:02:03) and (ether src "
         "08:00:2B:01:02:03)) or ((ether dst 02:00:00:00:00:0A) and (ether proto 0x9000))"},
        {"promiscuous with reflections", {a}, 0, 1, 1, true, nullptr,
         "(not ((ether src 08:00:2B:01:02:03)))"},
        {"promiscuous", {a}, 0, 1, 0, true, nullptr, ""},
        {"nothing to receive", {}, 0, 0, 0, false, nullptr, "ether host fe:ff:ff:ff:ff:ff"},
        {"all multicast without a hash", {a}, 1, 0, 0, false, nullptr,
         "(((ether dst 08:00:2B:01:02:03) or (ether multicast)))"},
        {"a repeated address once", {a, a}, 0, 0, 0, false, nullptr,
         "(((ether dst 08:00:2B:01:02:03)))"},
        {"only a multicast address: no empty group", {m}, 0, 0, 1, true, nullptr,
         "(((ether dst 09:00:2B:00:00:0F) or (ether multicast)))"},
    };
    for (const FilterCase &c : cases) {
        ETH_MAC addresses[ETH_FILTER_MAX];
        for (size_t i = 0; i < c.addresses.size(); ++i)
            mac_from_text(c.addresses[i], addresses[i]);
        // Becomes the first address whose group bit (the lowest bit of the first byte) is clear.
        // For the multicast-only case, 09 has that bit set, so it stays all zero.
        ETH_MAC physical = {};
        for (size_t i = 0; i < c.addresses.size(); ++i)
            if (!(addresses[i][0] & 1)) {
                memcpy(physical, addresses[i], 6);
                break;
            }
        ETH_MAC nic;
        if (c.host_nic)
            mac_from_text(c.host_nic, nic);
        uint8_t hash[8] = {};
        char text[ETH_FILTER_TEXT_SIZE];
        eth_build_bpf_filter(nullptr, static_cast<int>(c.addresses.size()), addresses,
                             c.all_multicast, c.promiscuous, c.reflections, physical,
                             c.host_nic ? &nic : nullptr, c.hash ? hash : nullptr, text,
                             sizeof text);
        // Compares the exact text, so a change in order, spacing or brackets fails too, even if
        // the filter would select the same frames.
        EXPECT_STREQ(text, c.text) << c.what;
    }
}

TEST(EtherLibrary, HooksAndSelfTest)
{
    EXPECT_EQ(eth_library_attach_help, &eth_attach_help);
    EXPECT_EQ(eth_library_self_test, &eth_self_test);
    // The self-test reports by printing, so its output is captured as well as its status; the
    // prefix is the name of the device passed in.
    testing::internal::CaptureStdout();
    EXPECT_EQ(eth_self_test(&xe_dev), SCPE_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "XE: Ethernet library self-test passed\n");
}

}   // namespace
