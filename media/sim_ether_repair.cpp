// Ethernet library: repair of frames the host stack hands over unfinished,
// and the loopback responder.
//
// A host adapter that offloads checksums shows its own outgoing frames with
// unfinished IP, ICMP, TCP and UDP checksums, and one that offloads
// segmentation shows frames longer than 1514 bytes; the guest must see
// valid frames of at most 1514 bytes.  A host interface does not return a
// frame to the address that sent it, so the library answers the loopback
// protocol's forward requests itself.  Everything here runs on the reader
// thread, inside eth_receive_callback.

#include <algorithm>
#include <cstring>

#include "media/sim_ether.h"
#include "media/sim_ether_private.h"

namespace {

constexpr int ETH_HEADER = 14;
constexpr uint16_t TYPE_IPV4 = 0x0800;
constexpr int IP_TOTAL_LENGTH = 2;
constexpr int IP_FRAGMENT = 6;        // flags and fragment offset
constexpr int IP_PROTOCOL = 9;
constexpr int IP_CHECKSUM = 10;
constexpr int IP_SOURCE = 12;
constexpr int IP_DESTINATION = 16;
constexpr uint16_t IP_MORE_FRAGMENTS = 0x2000;
constexpr uint16_t IP_OFFSET_MASK = 0x1FFF;
constexpr int PROTO_ICMP = 1;
constexpr int PROTO_TCP = 6;
constexpr int PROTO_UDP = 17;
constexpr int ICMP_CHECKSUM = 2;
constexpr int TCP_SEQUENCE = 4;
constexpr int TCP_FLAGS = 12;         // data offset and flags word
constexpr int TCP_CHECKSUM = 16;
constexpr uint16_t TCP_CLEAR_FIN_RST_PSH = 0xFFF2;
constexpr int UDP_LENGTH = 4;
constexpr int UDP_CHECKSUM = 6;
constexpr int IP_MTU = 1500;

uint32_t get_be32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void put_be32(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// One's complement sum of big-endian words; an odd last byte is padded.
uint32_t sum_words(uint32_t sum, const uint8_t *data, size_t length)
{
    size_t i = 0;
    for (; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
        if (sum & 0x80000000u)
            sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < length)
        sum += static_cast<uint32_t>(data[i] << 8);
    return sum;
}

uint16_t fold(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

// Sets the checksum field from a computation that sees it zeroed: whether
// the value changed.
template <typename COMPUTE>
bool refresh_checksum(uint8_t *field, COMPUTE compute)
{
    uint16_t old = eth_get_be16(field);
    eth_put_be16(field, 0);
    uint16_t fresh = compute();
    eth_put_be16(field, fresh);
    return fresh != old;
}

// The facts of an IPv4 frame that every repair checks first.
struct IPV4_FRAME {
    uint8_t *ip;
    int header;       // IHL x 4
    int total;        // IP total length
    int protocol;
    bool fragment;
};

// An IPv4 frame whose header and whole datagram lie within the frame.
bool parse_ipv4(uint8_t *frame, int length, IPV4_FRAME &out)
{
    if (length < ETH_HEADER + 20 || eth_get_be16(frame + ETH_OFF_TYPE) != TYPE_IPV4)
        return false;
    uint8_t *ip = frame + ETH_HEADER;
    if (ip[0] < 0x45 || ip[0] > 0x4F)
        return false;
    out.ip = ip;
    out.header = (ip[0] & 0x0F) * 4;
    out.total = eth_get_be16(ip + IP_TOTAL_LENGTH);
    out.protocol = ip[IP_PROTOCOL];
    uint16_t fragment = eth_get_be16(ip + IP_FRAGMENT);
    out.fragment = (fragment & (IP_MORE_FRAGMENTS | IP_OFFSET_MASK)) != 0;
    int available = length - ETH_HEADER;
    return available >= out.header && available >= out.total && out.total >= out.header;
}

bool refresh_ip_header(const IPV4_FRAME &f)
{
    return refresh_checksum(f.ip + IP_CHECKSUM,
                            [&] { return ip_checksum(f.ip, static_cast<size_t>(f.header)); });
}

bool refresh_icmp(const IPV4_FRAME &f, int length)
{
    uint8_t *icmp = f.ip + f.header;
    return refresh_checksum(icmp + ICMP_CHECKSUM,
                            [&] { return ip_checksum(icmp, static_cast<size_t>(length)); });
}

// TCP or UDP over the pseudo header; length counts the transport header.
bool refresh_transport(const IPV4_FRAME &f, int checksum_offset, int length)
{
    uint8_t *segment = f.ip + f.header;
    return refresh_checksum(segment + checksum_offset, [&] {
        return ip_pseudo_header_checksum(static_cast<size_t>(length), f.protocol,
                                         f.ip + IP_SOURCE, f.ip + IP_DESTINATION, segment);
    });
}

void trace(ETH_DEV *dev, const uint8_t *frame, int length, const char *text, int detail = 0)
{
    eth_trace_packet(dev, frame, length, text, detail, dev->debug_bit);
}

void deliver(ETH_DEV *dev, const uint8_t *frame, int length)
{
    ETH_CAPTURE_HEADER header{static_cast<uint32_t>(length), static_cast<uint32_t>(length)};
    eth_receive_callback(dev, &header, frame);
}

// The address the reflection check sends to.
const uint8_t check_address[6] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};

}   // namespace

uint16_t ip_checksum(const uint8_t *data, size_t length)
{
    return fold(sum_words(0, data, length));
}

uint16_t ip_pseudo_header_checksum(size_t length, int protocol, const uint8_t *source,
                                   const uint8_t *destination, const uint8_t *data)
{
    uint32_t sum = sum_words(0, source, 4);
    sum = sum_words(sum, destination, 4);
    sum += static_cast<uint32_t>(protocol & 0xFF);
    sum += static_cast<uint32_t>(length & 0xFFFF);
    return fold(sum_words(sum, data, length));
}

void eth_fix_offload_checksums(ETH_DEV *dev, uint8_t *frame, int length)
{
    if (!dev->host_nic_valid || !eth_mac_equal(frame + 6, dev->host_nic_address))
        return;
    IPV4_FRAME f;
    if (!parse_ipv4(frame, length, f))
        return;
    if (refresh_ip_header(f))
        trace(dev, frame, length, "reading IP header Checksum Fixed");
    if (f.fragment)
        return;
    int payload = f.total - f.header;
    uint8_t *transport = f.ip + f.header;
    switch (f.protocol) {
    case PROTO_ICMP:
        if (payload >= 4 && refresh_icmp(f, payload))
            trace(dev, frame, length, "reading ICMP header Checksum Fixed");
        break;
    case PROTO_TCP:
        if (payload >= 20 && refresh_transport(f, TCP_CHECKSUM, payload))
            trace(dev, frame, length, "reading TCP header Checksum Fixed");
        break;
    case PROTO_UDP: {
        if (payload < 8)
            break;
        int udp_length = eth_get_be16(transport + UDP_LENGTH);
        if (udp_length < 8 || udp_length > length - ETH_HEADER - f.header ||
            eth_get_be16(transport + UDP_CHECKSUM) == 0)
            break;
        if (refresh_transport(f, UDP_CHECKSUM, udp_length))
            trace(dev, frame, length, "reading UDP header Checksum Fixed");
        break;
    }
    default:
        break;
    }
}

// Sends the pieces of a datagram: IP fragments for ICMP and UDP.
static void fragment_datagram(ETH_DEV *dev, uint8_t *frame, int length, int header)
{
    eth_count(dev->jumbo_fragmented);
    int payload = length - ETH_HEADER - header;
    int largest = (IP_MTU - header) & ~7;
    int headers = ETH_HEADER + header;
    for (int offset = 0; offset < payload;) {
        int piece = std::min(largest, payload - offset);
        bool last = offset + piece >= payload;
        // The headers of piece k stand right in front of its data.
        uint8_t *start = frame + offset;
        uint8_t *ip = start + ETH_HEADER;
        eth_put_be16(ip + IP_TOTAL_LENGTH, static_cast<uint16_t>(header + piece));
        eth_put_be16(ip + IP_FRAGMENT,
                     static_cast<uint16_t>((offset / 8) | (last ? 0 : IP_MORE_FRAGMENTS)));
        IPV4_FRAME f{ip, header, header + piece, ip[IP_PROTOCOL], !last || offset > 0};
        refresh_ip_header(f);
        trace(dev, start, headers + piece, "reading Datagram fragment");
        deliver(dev, start, headers + piece);
        if (!last)
            memmove(frame + offset + piece, start, static_cast<size_t>(headers));
        offset += piece;
    }
}

// Sends the segments of a TCP segment larger than the guest can take.
static void segment_tcp(ETH_DEV *dev, uint8_t *frame, int length, int header, int tcp_header)
{
    eth_count(dev->jumbo_fragmented);
    trace(dev, frame, length, "Fragmenting Jumbo TCP segment", 1);
    int headers = ETH_HEADER + header + tcp_header;
    int payload = length - headers;
    int largest = IP_MTU - header - tcp_header;
    const uint8_t *first_tcp = frame + ETH_HEADER + header;
    uint16_t flags = eth_get_be16(first_tcp + TCP_FLAGS);
    uint32_t sequence = get_be32(first_tcp + TCP_SEQUENCE);
    for (int offset = 0; offset < payload;) {
        int size = std::min(largest, payload - offset);
        bool last = offset + size >= payload;
        uint8_t *start = frame + offset;
        uint8_t *ip = start + ETH_HEADER;
        uint8_t *tcp = ip + header;
        // Only the last segment keeps FIN, RST and PSH.
        eth_put_be16(tcp + TCP_FLAGS,
                     static_cast<uint16_t>(last ? flags : flags & TCP_CLEAR_FIN_RST_PSH));
        put_be32(tcp + TCP_SEQUENCE, sequence + static_cast<uint32_t>(offset));
        eth_put_be16(ip + IP_TOTAL_LENGTH, static_cast<uint16_t>(header + tcp_header + size));
        IPV4_FRAME f{ip, header, header + tcp_header + size, PROTO_TCP, false};
        refresh_ip_header(f);
        refresh_transport(f, TCP_CHECKSUM, tcp_header + size);
        trace(dev, start, headers + size, "reading TCP segment", 1);
        deliver(dev, start, headers + size);
        if (!last)
            memmove(frame + offset + size, start, static_cast<size_t>(headers));
        offset += size;
    }
}

void eth_fix_jumbo_frame(ETH_DEV *dev, uint8_t *frame, int length)
{
    IPV4_FRAME f;
    if (!parse_ipv4(frame, length, f) || f.fragment) {
        eth_count(dev->jumbo_dropped);
        return;
    }
    uint8_t *transport = f.ip + f.header;
    int available = length - ETH_HEADER - f.header;
    switch (f.protocol) {
    case PROTO_ICMP:
        if (available < 4)
            break;
        if (refresh_icmp(f, f.total - f.header))
            trace(dev, frame, length, "reading jumbo ICMP header Checksum Fixed");
        fragment_datagram(dev, frame, length, f.header);
        return;
    case PROTO_TCP: {
        if (available < 20)
            break;
        int tcp_header = (transport[TCP_FLAGS] >> 4) * 4;
        if (tcp_header < 20 || tcp_header > available)
            break;
        segment_tcp(dev, frame, length, f.header, tcp_header);
        return;
    }
    case PROTO_UDP: {
        if (available < 8)
            break;
        int udp_length = eth_get_be16(transport + UDP_LENGTH);
        if (udp_length > available)
            break;
        if (eth_get_be16(transport + UDP_CHECKSUM) != 0 &&
            refresh_transport(f, UDP_CHECKSUM, udp_length))
            trace(dev, frame, length, "reading jumbo UDP header Checksum Fixed");
        fragment_datagram(dev, frame, length, f.header);
        return;
    }
    default:
        break;
    }
    eth_count(dev->jumbo_dropped);
}

int _eth_process_loopback(ETH_DEV *dev, const uint8_t *frame, int length)
{
    if (!eth_is_loopback_type(frame, length) || length < ETH_OFF_FUNCTION)
        return 0;
    int skip = eth_get_le16(frame + ETH_OFF_SKIP);
    // The device's own reflection check through the host adapter is not
    // answered: it must come back as it went.
    if (dev->host_nic_valid && skip == 0 && eth_is_check_form(frame, length) &&
        eth_mac_equal(frame, check_address) && eth_mac_equal(frame + 6, dev->host_nic_address))
        return 0;
    int position = skip + ETH_OFF_FUNCTION;
    // The whole function (code and forward address) must lie in the frame.
    if (position + 8 > length)
        return 0;
    if (eth_get_le16(frame + position) != ETH_LOOP_FORWARD)
        return 0;
    ETH_FILTER_VIEW filter = eth_filter_view(dev);
    const uint8_t *station = filter.addresses[0];
    if (!eth_mac_multicast(frame) && !eth_mac_equal(frame, station))
        return 0;
    const uint8_t *forward = frame + position + 2;
    if (eth_mac_multicast(forward))
        return 1;
    trace(dev, frame, length, "rcvd");
    eth_debug(dev, "_eth_process_loopback()\n");
    ETH_PACKET answer = {};
    // Short frames are filled up so that the answer can go on the wire.
    answer.len = std::max(length, ETH_MIN_PACKET);
    memcpy(answer.msg, frame, static_cast<size_t>(length));
    memcpy(answer.msg, forward, 6);
    memcpy(answer.msg + 6, station, 6);
    eth_put_le16(answer.msg + ETH_OFF_SKIP, static_cast<uint16_t>(skip + 8));
    eth_packet_write(dev, &answer, nullptr);
    trace(dev, answer.msg, answer.len, "loopbackforward");
    eth_count(dev->loopback_packets);
    return 1;
}
