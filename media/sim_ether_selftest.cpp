// Ethernet library self-test (start-up switch -T): the parts that need no
// network, checked against known values.

#include <cstring>
#include <string>

#include "framework/scp.h"
#include "media/sim_ether.h"
#include "media/sim_ether_private.h"

namespace {

// An IPv4 header with its checksum field zeroed, and the checksum it needs.
const uint8_t sample_ip_header[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40,
                                      0x00, 0x40, 0x11, 0x00, 0x00, 0xC0, 0xA8,
                                      0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
constexpr uint16_t sample_ip_checksum = 0xB861;

bool crc_known_value()
{
    // The nine digits are the customary check input of CRC-32 and 0xCBF43926 its known result. The
    // length leaves out the terminating NUL. A change of polynomial, bit order or final inversion
    // would give another value.
    return eth_crc32("123456789", 9) == 0xCBF43926u;
}

bool crc_appended()
{
    // Four bytes beyond the frame size leave room for a CRC placed right behind the packet.
    uint8_t frame[ETH_FRAME_SIZE + 4] = {};
    uint8_t crc[4];
    if (eth_append_crc(frame, ETH_MIN_PACKET, crc) != ETH_MIN_PACKET + 4)
        return false;
    // The separate copy holds the CRC high byte first: 0x12345678 would give crc[0] = 0x12 and
    // crc[3] = 0x78. The same four bytes must follow the packet, and a packet one byte over the
    // maximum must be refused with 0.
    uint32_t c = eth_crc32(frame, ETH_MIN_PACKET);
    return crc[0] == (c >> 24) && crc[3] == (c & 0xFF) &&
           memcmp(frame + ETH_MIN_PACKET, crc, 4) == 0 &&
           eth_append_crc(frame, ETH_MAX_PACKET + 1, crc) == 0;
}

bool multicast_hash()
{
    // The broadcast address falls on bit 47 of the 64-bit hash.
    uint8_t hash[8] = {};
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // An empty hash has to reject the address first, or a routine that matches everything would
    // pass.
    if (eth_hash_match(hash, broadcast))
        return false;
    // Bit 47 is bit 7 of byte 5, since 5 * 8 + 7 = 47.
    hash[5] = 0x80;
    return eth_hash_match(hash, broadcast) != 0;
}

bool filter_text()
{
    const ETH_MAC station[1] = {{0x08, 0x00, 0x2B, 0x01, 0x02, 0x03}};
    const ETH_MAC zero = {};
    uint8_t hash[8] = {};
    char text[ETH_FILTER_TEXT_SIZE];
    eth_build_bpf_filter(nullptr, 1, station, 0, 0, 0, zero, nullptr, hash, text, sizeof text);
    // The comparison is exact, so even a change of spacing or parentheses in the generated text
    // fails here.
    return strcmp(text, "(((ether dst 08:00:2B:01:02:03) or (ether multicast)))") == 0;
}

bool queue_ring()
{
    ETH_QUEUE queue;
    if (eth_queue_init(&queue, 4) != SCPE_OK)
        return false;
    uint8_t frame[ETH_MIN_PACKET] = {};
    // Five frames tagged 0 to 4 go into a ring of four. The fifth pushes out the oldest, so one
    // loss is counted and tag 1 is at the head.
    for (int i = 0; i < 5; ++i) {
        frame[0] = static_cast<uint8_t>(i);
        eth_queue_insert(&queue, ETH_ITEM_RECEIVED, frame, 0, ETH_MIN_PACKET, 0, nullptr);
    }
    bool ok = queue.count == 4 && queue.loss == 1 && queue.high == 4 &&
              queue.item[queue.head].packet.msg[0] == 1;
    eth_queue_remove(&queue);
    ok = ok && queue.count == 3 && queue.item[queue.head].packet.msg[0] == 2;
    eth_queue_free(&queue);
    return ok;
}

bool ip_header_checksum()
{
    // The header's 16-bit words add up to 0x2479C. Folding the carry in gives 0x479E, whose
    // complement is 0xB861.
    return ip_checksum(sample_ip_header, sizeof sample_ip_header) == sample_ip_checksum;
}

struct SELF_CHECK {
    const char *name;
    bool (*run)();
};

const SELF_CHECK self_checks[] = {
    {"CRC-32 check value", crc_known_value},
    {"appended CRC", crc_appended},
    {"multicast hash", multicast_hash},
    {"capture filter text", filter_text},
    {"receive queue ring", queue_ring},
    {"IP header checksum", ip_header_checksum},
};

}   // namespace

sim_status eth_self_test(DEVICE *dev)
{
    int failed = 0;
    // A failed check doesn't end the loop, so one run names each failing check.
    for (const SELF_CHECK &check : self_checks) {
        if (!check.run()) {
            con_printf("%s: Ethernet library self-test: %s failed\n", dev ? dev->name : "",
                       check.name);
            ++failed;
        }
    }
    if (failed)
        return SCPE_IERR;
    return msg_status(SCPE_OK, "%s: Ethernet library self-test passed\n", dev ? dev->name : "");
}
