// A small Ethernet device of the tests' own, frame builders and stations.
//
// XE is an Ethernet-type device with one attachable unit whose ATTACH opens
// an ETH_DEV (the way a controller does) and whose debug flag "ETH" (0x10)
// is the library's trace flag; it is registered as an internal device so
// the commands find it.  A Station is an open ETH_DEV driven directly: set a
// filter, send frames, wait for received ones.  An OfflineStation has the
// locks and queues of an open device but no transport and no threads, so a
// test can feed frames into eth_receive_callback and look at what was
// queued for the guest and for the wire.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "media/sim_ether.h"

using Bytes = std::vector<uint8_t>;

constexpr uint32_t XE_DEBUG_ETH = 0x10;
extern DEVICE xe_dev;
extern ETH_DEV *xe_eth;   // the open device while XE is attached

// Registers XE (once).
void register_xe();
// Makes the capture library unavailable to this process, so that no test
// opens a host interface (the capture tests run in their own namespace).
void disable_capture_library();

// Ports nobody uses right now (bound once to port 0, then freed).
int free_udp_port();
int free_tcp_port();

bool wait_until(const std::function<bool()> &check, int timeout_ms = 5000);

// What the reader and writer threads keep, read as they guard it.
int32_t counter(const int32_t &value);
sim_status write_status(ETH_DEV *dev);
ETH_QUEUE queue_state(ETH_DEV *dev);   // count, high and loss of the receive queue

// ---------------------------------------------------------------------------
// Frames

const uint8_t *mac_bytes(const ETH_MAC mac);
std::string mac_string(const uint8_t *mac);

// Destination, source, type, then the payload.
Bytes ethernet_frame(const uint8_t *destination, const uint8_t *source, uint16_t type,
                     const Bytes &payload);
// A loopback frame: skip count, a forward function to forward_to, then a
// reply function; filler up to length bytes.
Bytes loopback_frame(const uint8_t *destination, const uint8_t *source, uint16_t skip,
                     const uint8_t *forward_to, size_t length = 60);

struct Ipv4 {
    uint32_t source;        // host byte order
    uint32_t destination;
    uint8_t protocol;
    uint16_t id = 0x1234;
    uint16_t fragment = 0;  // flags and offset word
    uint8_t ttl = 64;
};
// An IPv4 packet (20-byte header with checksum) around the payload.
Bytes ipv4_packet(const Ipv4 &ip, const Bytes &payload);
// UDP with its checksum (0 when zero_checksum).
Bytes udp_segment(uint32_t source, uint32_t destination, uint16_t source_port,
                  uint16_t destination_port, const Bytes &data, bool zero_checksum = false);
// TCP with a 20-byte header and its checksum.
Bytes tcp_segment(uint32_t source, uint32_t destination, uint16_t source_port,
                  uint16_t destination_port, uint32_t sequence, uint32_t ack, uint8_t flags,
                  const Bytes &data, uint16_t window = 65535);
constexpr uint8_t TCP_FIN = 0x01, TCP_SYN = 0x02, TCP_RST = 0x04, TCP_PSH = 0x08,
                  TCP_ACK = 0x10;

uint16_t be16(const uint8_t *p);
uint32_t be32(const uint8_t *p);
uint32_t ipv4_address(const char *text);

// Whether the IP header checksum and the TCP/UDP/ICMP checksum of an IPv4
// frame verify.
bool ipv4_checksums_valid(const Bytes &frame);

// ---------------------------------------------------------------------------
// Stations

class Station {
public:
    explicit Station(const uint8_t *mac);
    ~Station();
    sim_status open(const std::string &name);
    void close();
    sim_status set_filter(int all_multicast = 0, int promiscuous = 0);
    // Queues the frame (filled up to 60 bytes); the previous write's status.
    sim_status send(const Bytes &frame);
    // The next received frame within timeout_ms.
    std::optional<Bytes> receive(int timeout_ms = 3000);
    // Received frames until one satisfies match (others are dropped).
    std::optional<Bytes> receive_matching(const std::function<bool(const Bytes &)> &match,
                                          int timeout_ms = 5000);
    ETH_DEV *dev() { return &dev_; }
    const uint8_t *mac() const { return mac_; }

private:
    ETH_DEV dev_{};
    uint8_t mac_[6];
    bool open_ = false;
};

class OfflineStation {
public:
    OfflineStation(int32_t transport, const uint8_t *mac);
    ~OfflineStation();
    void receive(const Bytes &frame, uint32_t wire_length = 0);
    // Frames queued for the guest, oldest first (the queue is emptied).
    std::vector<Bytes> guest_frames();
    // Frames queued for the wire, oldest first (the list is emptied).
    std::vector<Bytes> wire_frames();
    ETH_DEV *dev() { return &dev_; }

private:
    ETH_DEV dev_{};
};
