// A small Ethernet device of the tests' own, frame builders and stations.

#include "ether_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "framework/sim_output.h"
#include "media/sim_ether_private.h"

// ---------------------------------------------------------------------------
// XE

ETH_DEV *xe_eth = nullptr;

// Opens into a new ETH_DEV and publishes it in xe_eth once the open has succeeded. A failed open
// frees the device and leaves the unit and xe_eth as they were, so the attached flag and a live
// xe_eth go together.
static sim_status xe_attach(UNIT *unit, const char *name)
{
    auto dev = new ETH_DEV{};
    sim_status st = eth_device_open(dev, name, &xe_dev, XE_DEBUG_ETH);
    if (st != SCPE_OK) {
        delete dev;
        return st;
    }
    xe_eth = dev;
    // The unit owns this copy of the name; xe_detach releases it with free, so it has to come from
    // malloc, as strdup's result does.
    unit->file_name = strdup(name);
    unit->flags |= UNITF_ATTACHED;
    return SCPE_OK;
}

static sim_status xe_detach(UNIT *unit)
{
    // A second detach ends here, before the close and delete below could run on a null xe_eth.
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_OK;
    // The close works on the device's own storage, so it comes before the delete. Clearing xe_eth
    // afterwards keeps tests from using a dead pointer.
    eth_device_close(xe_eth);
    delete xe_eth;
    xe_eth = nullptr;
    free(unit->file_name);
    unit->file_name = nullptr;
    unit->flags &= ~UNITF_ATTACHED;
    return SCPE_OK;
}

static UNIT xe_units[1] = {{.flags = UNITF_ATTACHABLE}};
static DEBTAB xe_debug_table[] = {
    {"ETH", XE_DEBUG_ETH, "ethernet device"},
    {nullptr, 0, nullptr},
};
static MODTAB xe_modifiers[] = {
    {MODF_EXTENDED | MODF_DEVICE, 0, "ETH", nullptr, nullptr, eth_show_devices, nullptr,
     "Display attachable devices"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEVICE xe_dev = {
    .name = "XE", .units = xe_units, .modifiers = xe_modifiers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 8, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .attach = xe_attach, .detach = xe_detach,
    .flags = DEVF_DEBUG | DEVF_TYPE_ETHERNET, .debug_table = xe_debug_table,
};

void register_xe()
{
    // The static initialiser of xe_units leaves the back pointer to the device unset, so it is
    // filled in before registration makes the device known to the commands.
    for (UNIT &u : xe_units)
        u.device = &xe_dev;
    register_internal_device(&xe_dev);
}

void disable_capture_library()
{
    // Static because eth_pcap_library_names keeps a pointer to the array after this function
    // returns. The null entry ends the list.
    static const char *const none[] = {"libtavi-test-no-capture-library.so", nullptr};
    eth_pcap_library_names = none;
    eth_pcap_state = 0;
}

// Lets the kernel choose a port by binding to port 0 on the loopback address, reads the choice
// back and releases it. Nothing reserves the number after the return, so a caller should bind it
// soon.
static int free_port(int type)
{
    int s = socket(AF_INET, type, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t length = sizeof a;
    // Overwrites the address with the bound one; before this call sin_port is still the 0 from the
    // initialiser.
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

int free_udp_port()
{
    return free_port(SOCK_DGRAM);
}

int free_tcp_port()
{
    return free_port(SOCK_STREAM);
}

// Polls check about every 2 ms in the calling thread. The check comes before the look at the
// clock, so even a timeout of 0 tries it once. It may run many times, and its side effects count:
// Station::receive does its read inside it.
bool wait_until(const std::function<bool()> &check, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Takes a reference so that eth_counter is handed the live field and not a copy already read at
// the call.
int32_t counter(const int32_t &value)
{
    return eth_counter(value);
}

// The return value is copied before hold is destroyed, so the read happens entirely under the
// writer's lock.
sim_status write_status(ETH_DEV *dev)
{
    std::lock_guard<std::mutex> hold(*dev->writer_lock);
    return dev->write_status;
}

ETH_QUEUE queue_state(ETH_DEV *dev)
{
    std::lock_guard<std::mutex> hold(*dev->lock);
    ETH_QUEUE q = dev->read_queue;
    // The copy would otherwise share the live queue's item array, which may be read only under the
    // lock. The counts are plain values and stay usable after it is released.
    q.item = nullptr;
    return q;
}

// ---------------------------------------------------------------------------
// Frames

const uint8_t *mac_bytes(const ETH_MAC mac)
{
    return mac;
}

std::string mac_string(const uint8_t *mac)
{
    // Six pairs of digits, five separators and the terminating null make 18. The returned string
    // is built before this buffer goes out of scope.
    char text[18];
    return eth_mac_text(mac, text);
}

uint16_t be16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t *p)
{
    // The first byte is widened to unsigned before the shift, because a value of 0x80 or more
    // moved up 24 places does not fit a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Appends in network order, high byte first: 0x0800 becomes 08 00. The header builders below rely
// on this for their multi-byte fields.
static void put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

static void put32(Bytes &b, uint32_t v)
{
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

uint32_t ipv4_address(const char *text)
{
    struct in_addr a;
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// Adds neither padding nor a CRC, so the result is 14 bytes plus the payload. Station::send does
// the filling up to the minimum.
Bytes ethernet_frame(const uint8_t *destination, const uint8_t *source, uint16_t type,
                     const Bytes &payload)
{
    Bytes f(destination, destination + 6);
    f.insert(f.end(), source, source + 6);
    put16(f, type);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes loopback_frame(const uint8_t *destination, const uint8_t *source, uint16_t skip,
                     const uint8_t *forward_to, size_t length)
{
    Bytes f = ethernet_frame(destination, source, 0x9000, {});
    // The loopback protocol's words go low byte first, unlike the rest of the frame, so put16
    // cannot be used for the skip count or the function codes.
    f.push_back(static_cast<uint8_t>(skip));
    f.push_back(static_cast<uint8_t>(skip >> 8));
    f.push_back(2);   // forward
    f.push_back(0);
    f.insert(f.end(), forward_to, forward_to + 6);
    f.push_back(1);   // reply
    f.push_back(0);
    // The header, skip count and two functions take 26 bytes, and each filler byte depends on its
    // offset in the frame: the first is 0xA0 + 26 = 0xBA. A shifted or damaged copy therefore
    // shows up in a comparison.
    for (size_t i = f.size(); i < length; ++i)
        f.push_back(static_cast<uint8_t>(0xA0 + i));
    // Matters for a length below 26, where the loop adds nothing and the frame is cut short in the
    // middle of its functions.
    f.resize(length);
    return f;
}

Bytes ipv4_packet(const Ipv4 &ip, const Bytes &payload)
{
    Bytes p;
    // Version 4 and a header of five 32-bit words, that is 20 bytes without options.
    p.push_back(0x45);
    p.push_back(0);
    put16(p, static_cast<uint16_t>(20 + payload.size()));
    put16(p, ip.id);
    put16(p, ip.fragment);
    p.push_back(ip.ttl);
    p.push_back(ip.protocol);
    // The checksum field has to be zero while the sum is taken; the result then goes into bytes 10
    // and 11.
    put16(p, 0);
    put32(p, ip.source);
    put32(p, ip.destination);
    uint16_t c = ip_checksum(p.data(), 20);
    p[10] = static_cast<uint8_t>(c >> 8);
    p[11] = static_cast<uint8_t>(c);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Fills in the checksum at offset at, which must hold zero on entry because the sum covers the
// whole segment. Source and destination come in host order and are split into network-order bytes
// for the pseudo header.
static void set_transport_checksum(Bytes &segment, size_t at, uint32_t source,
                                   uint32_t destination, int protocol)
{
    uint8_t s[4] = {static_cast<uint8_t>(source >> 24), static_cast<uint8_t>(source >> 16),
                    static_cast<uint8_t>(source >> 8), static_cast<uint8_t>(source)};
    uint8_t d[4] = {static_cast<uint8_t>(destination >> 24),
                    static_cast<uint8_t>(destination >> 16),
                    static_cast<uint8_t>(destination >> 8), static_cast<uint8_t>(destination)};
    uint16_t c = ip_pseudo_header_checksum(segment.size(), protocol, s, d, segment.data());
    segment[at] = static_cast<uint8_t>(c >> 8);
    segment[at + 1] = static_cast<uint8_t>(c);
}

Bytes udp_segment(uint32_t source, uint32_t destination, uint16_t source_port,
                  uint16_t destination_port, const Bytes &data, bool zero_checksum)
{
    Bytes u;
    put16(u, source_port);
    put16(u, destination_port);
    // The UDP length counts its own 8-byte header, so four bytes of data give 12.
    put16(u, static_cast<uint16_t>(8 + data.size()));
    put16(u, 0);
    u.insert(u.end(), data.begin(), data.end());
    // A checksum field of zero tells an IPv4 receiver that the sender computed none, so leaving
    // the placeholder in place still makes a valid datagram.
    if (!zero_checksum)
        set_transport_checksum(u, 6, source, destination, 17);
    return u;
}

Bytes tcp_segment(uint32_t source, uint32_t destination, uint16_t source_port,
                  uint16_t destination_port, uint32_t sequence, uint32_t ack, uint8_t flags,
                  const Bytes &data, uint16_t window)
{
    Bytes t;
    put16(t, source_port);
    put16(t, destination_port);
    put32(t, sequence);
    put32(t, ack);
    // The high half is the header length in 32-bit words: 5 words, or 20 bytes, with no options.
    t.push_back(0x50);
    t.push_back(flags);
    put16(t, window);
    put16(t, 0);
    put16(t, 0);
    t.insert(t.end(), data.begin(), data.end());
    // The checksum sits at offset 16, after the ports (4), sequence and acknowledgement (8),
    // length and flags (2) and window (2).
    set_transport_checksum(t, 16, source, destination, 6);
    return t;
}

bool ipv4_checksums_valid(const Bytes &frame)
{
    // 34 is the 14-byte Ethernet header plus the shortest IPv4 header; anything smaller could not
    // be read below.
    if (frame.size() < 34 || be16(&frame[12]) != 0x0800)
        return false;
    const uint8_t *ip = &frame[14];
    int header = (ip[0] & 0x0F) * 4;
    int total = be16(ip + 2);
    // Summing data that includes its own correct checksum gives zero, so no field needs to be
    // cleared first. The transport checks below use the same property.
    if (ip_checksum(ip, static_cast<size_t>(header)) != 0)
        return false;
    // The mask keeps the more-fragments bit and the 13-bit offset but leaves out don't-fragment
    // (0x4000), so an ordinary packet with that bit set is still checked in full.
    if (be16(ip + 6) & 0x3FFF)
        return true;   // a fragment: the transport checksum spans all pieces
    const uint8_t *transport = ip + header;
    // Taken from the IP total length and not from the frame size, so padding stays out of the sum.
    // A UDP datagram with 4 data bytes has a total of 32 and a length of 12, even in a frame
    // filled up to 60.
    size_t length = static_cast<size_t>(total - header);
    switch (ip[9]) {
    case 1:
        // ICMP over IPv4 has no pseudo header, so the plain checksum covers it.
        return ip_checksum(transport, length) == 0;
    case 6:
    case 17:
        if (ip[9] == 17 && be16(transport + 6) == 0)
            return true;
        return ip_pseudo_header_checksum(length, ip[9], ip + 12, ip + 16, transport) == 0;
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------
// Stations

Station::Station(const uint8_t *mac)
{
    memcpy(mac_, mac, 6);
}

Station::~Station()
{
    close();
}

sim_status Station::open(const std::string &name)
{
    sim_status st = eth_device_open(&dev_, name.c_str(), &xe_dev, XE_DEBUG_ETH);
    // Remembers whether there is anything to close, so close and the destructor skip a device
    // whose open failed.
    open_ = st == SCPE_OK;
    return st;
}

// May be called repeatedly; an explicit close followed by the destructor closes the device once.
void Station::close()
{
    if (open_)
        eth_device_close(&dev_);
    open_ = false;
}

sim_status Station::set_filter(int all_multicast, int promiscuous)
{
    const ETH_MAC addresses[1] = {{mac_[0], mac_[1], mac_[2], mac_[3], mac_[4], mac_[5]}};
    return eth_set_filter(&dev_, 1, addresses, all_multicast, promiscuous);
}

sim_status Station::send(const Bytes &frame)
{
    // Short frames are filled up, as a controller does.
    ETH_PACKET packet = {};
    // The packet was zeroed, so raising the length makes the filler zero bytes: a 42-byte frame
    // goes out with 18 of them.
    packet.len = std::max<int32_t>(static_cast<int32_t>(frame.size()), ETH_MIN_PACKET);
    memcpy(packet.msg, frame.data(), std::min(frame.size(), sizeof packet.msg));
    return eth_packet_write(&dev_, &packet, nullptr);
}

std::optional<Bytes> Station::receive(int timeout_ms)
{
    ETH_PACKET packet;
    // The check itself performs the read, so when the wait succeeds the packet is already filled.
    // A status other than 1 means another try until the timeout.
    if (!wait_until([&] { return eth_packet_read(&dev_, &packet, nullptr) == 1; }, timeout_ms))
        return std::nullopt;
    return Bytes(packet.msg, packet.msg + packet.len);
}

std::optional<Bytes> Station::receive_matching(const std::function<bool(const Bytes &)> &match,
                                               int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // Waits in slices of 50 ms so that the overall deadline is looked at regularly; the last
        // slice may run slightly past it. Frames that do not match are consumed.
        auto frame = receive(50);
        if (frame && match(*frame))
            return frame;
    }
    return std::nullopt;
}

OfflineStation::OfflineStation(int32_t transport, const uint8_t *mac)
{
    dev_.socket = -1;
    dev_.transport = transport;
    // A non-null marker, not the address of an object.
    dev_.handle = reinterpret_cast<void *>(1);
    dev_.reflections = 0;
    dev_.device = &xe_dev;
    dev_.debug_bit = XE_DEBUG_ETH;
    // ETH_DEV holds its locks by pointer. As eth_device_open is not called here, this class
    // allocates them and its destructor deletes them.
    dev_.lock = new std::mutex;
    dev_.writer_lock = new std::mutex;
    dev_.self_lock = new std::mutex;
    dev_.writer_cond = new std::condition_variable;
    eth_queue_init(&dev_.read_queue, ETH_READ_QUEUE_SIZE);
    memcpy(dev_.filter_addresses[0], mac, 6);
    memcpy(dev_.physical_address, mac, 6);
    dev_.address_count = 1;
}

OfflineStation::~OfflineStation()
{
    // Drops the requests still waiting for the wire; the spare buffers, the read queue and finally
    // the locks follow.
    wire_frames();
    while (eth_write_request *r = dev_.write_buffers) {
        dev_.write_buffers = r->next;
        delete r;
    }
    eth_queue_free(&dev_.read_queue);
    delete dev_.lock;
    delete dev_.writer_lock;
    delete dev_.self_lock;
    delete dev_.writer_cond;
}

// A wire_length of 0 means the frame was captured whole. A larger value imitates a truncated
// capture: 60 bytes with a wire_length of 1514 reports 60 captured out of 1514.
void OfflineStation::receive(const Bytes &frame, uint32_t wire_length)
{
    ETH_CAPTURE_HEADER header{static_cast<uint32_t>(frame.size()),
                              wire_length ? wire_length : static_cast<uint32_t>(frame.size())};
    eth_receive_callback(&dev_, &header, frame.data());
}

std::vector<Bytes> OfflineStation::guest_frames()
{
    std::vector<Bytes> frames;
    ETH_PACKET packet;
    // Reads until the queue is empty. The longer of the two lengths is copied, so a CRC counted
    // only in crc_len is part of the returned frame.
    while (eth_packet_read(&dev_, &packet, nullptr))
        frames.emplace_back(packet.msg, packet.msg + std::max(packet.len, packet.crc_len));
    return frames;
}

std::vector<Bytes> OfflineStation::wire_frames()
{
    std::vector<Bytes> frames;
    // Each request is unlinked before it is deleted. No lock is taken, because this station runs
    // no writer thread that could touch the list.
    while (eth_write_request *r = dev_.write_requests) {
        dev_.write_requests = r->next;
        frames.emplace_back(r->packet.msg, r->packet.msg + r->packet.len);
        delete r;
    }
    return frames;
}
