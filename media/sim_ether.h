// Ethernet library: connects a simulated Ethernet controller to the host.
//
// A controller owns one ETH_DEV.  It opens it by a name that selects a
// transport (a host interface through the packet-capture library, which is
// loaded at run time; "udp:localport:host:port", a tunnel carrying one frame
// per datagram; "nat:options", the built-in NAT network), hands frames to
// eth_packet_write, polls eth_packet_read for received frames and sets its
// receive filter with eth_set_filter.  Every open device has a reader thread
// that fills a bounded receive queue and a writer thread that sends queued
// frames, so that the simulator thread never waits on the network.  The
// library answers the Ethernet loopback protocol (type 0x9000) itself,
// repairs frames the host stack hands over unfinished (offloaded checksums,
// segmentation), keeps counters for SHOW ETHERNET and reopens a failing
// transport.
//
// Threads: lock guards read_queue and the error fields (the reader inserts,
// the simulator thread reads); writer_lock guards write_requests,
// write_buffers and write_queue_peak; self_lock the self-loopback counters;
// writer_cond wakes the writer.  The threads never touch the event queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/sim_records.h"

// A station address, first byte first as on the wire; bit 0 of the first
// byte set means multicast (all ones is the broadcast address).
using ETH_MAC = uint8_t[6];

constexpr int ETH_MIN_PACKET = 60;          // shortest frame without CRC
constexpr int ETH_MAX_PACKET = 1514;        // longest frame without CRC
constexpr int ETH_CRC_SIZE = 4;
constexpr int ETH_FRAME_SIZE = 1518;        // a frame with its CRC
constexpr int ETH_FILTER_MAX = 20;          // addresses of a receive filter
constexpr int ETH_MAX_DEVICES = 20;         // capture devices in the host list
constexpr int ETH_DEVICE_ROWS = ETH_MAX_DEVICES + 2;   // and the nat: and udp: rows
constexpr int ETH_READ_QUEUE_SIZE = 200;
constexpr int ETH_ITEM_RECEIVED = 2;        // ETH_ITEM type of a received frame
constexpr size_t ETH_FILTER_TEXT_SIZE = 2560;
constexpr size_t ETH_NAME_SIZE = 2560;

// Transports (ETH_DEV.transport).
constexpr int32_t ETH_API_NONE = 0;
constexpr int32_t ETH_API_PCAP = 1;
constexpr int32_t ETH_API_TAP = 2;
constexpr int32_t ETH_API_VDE = 3;
constexpr int32_t ETH_API_UDP = 4;
constexpr int32_t ETH_API_NAT = 5;

// A frame as it passes between the device models and the library.
struct ETH_PACKET {
    uint8_t msg[ETH_FRAME_SIZE];   // the frame without preamble; a CRC follows len
    uint8_t *oversize;             // used instead of msg above 1518 bytes (queue items)
    int32_t len;                   // length without CRC
    int32_t used;                  // bytes the device model has taken
    int32_t status;                // the device model's status word
    int32_t crc_len;               // length with the appended CRC, 0 without
};

struct ETH_ITEM {
    int32_t type;
    ETH_PACKET packet;
};

// A ring of items.  The device models keep queues of their own as well.
struct ETH_QUEUE {
    int32_t max;      // capacity
    int32_t count;
    int32_t head;     // the oldest item
    int32_t tail;     // the newest item
    int32_t loss;     // items dropped because the ring was full
    int32_t high;     // largest count seen
    ETH_ITEM *item;   // max items
};

struct eth_write_request {
    eth_write_request *next;
    ETH_PACKET packet;
};

// A row of the host device list.
struct ETH_HOST_DEVICE {
    char name[256];
    char description[256];
    int32_t transport;
};

// What a transport tells about a received frame.
struct ETH_CAPTURE_HEADER {
    uint32_t captured;   // bytes at hand
    uint32_t wire;       // bytes the frame had on the wire
};

// Completion routine of eth_packet_write and eth_packet_read.
using eth_completion_routine = void (*)(int status);

// The state of one Ethernet device.  The device model owns the storage (a
// zero-filled record); the library manages it from open to close.  A
// non-null handle means open.
struct ETH_DEV {
    char *name;                    // the opened text (owned)
    void *handle;                  // capture handle, NAT state, or 1 for udp
    int socket;                    // the udp transport's socket
    char *bpf_filter;              // capture filter text last set (owned)
    int32_t transport;
    ETH_MAC filter_addresses[ETH_FILTER_MAX];
    int32_t address_count;
    int32_t promiscuous;
    int32_t all_multicast;
    int32_t hash_filter;
    uint8_t multicast_hash[8];
    int32_t self_loopbacks_pending;   // own reflection-check frames still expected
    int32_t self_loopbacks_sent;
    int32_t self_loopbacks_rcvd;
    ETH_MAC physical_address;         // the first unicast non-zero filter address
    int32_t host_nic_valid;
    ETH_MAC host_nic_address;         // the adapter under a capture device
    int32_t jumbo_fragmented;
    int32_t jumbo_dropped;
    int32_t jumbo_truncated;
    int32_t packets_sent;
    int32_t packets_received;
    int32_t loopback_packets;
    int32_t send_packet_errors;
    int32_t read_packet_errors;
    int32_t error_waiters;            // threads inside the error wait
    int32_t reopen_pending;
    int32_t error_reopen_count;
    DEVICE *device;                   // owner, for debug output and messages
    uint32_t debug_bit;               // the owner's debug flag the library traces under
    int32_t reflections;              // own frames the transport hands back (-1 unknown)
    int32_t append_crc;               // append a CRC-32 to every received frame
    int32_t asynch_interrupts;        // never enabled
    int32_t interrupt_latency;
    ETH_QUEUE read_queue;
    std::mutex *lock;
    std::thread *reader_thread;
    std::thread *writer_thread;
    std::mutex *writer_lock;
    std::mutex *self_lock;
    std::condition_variable *writer_cond;
    eth_write_request *write_requests;   // FIFO of frames to send
    int32_t write_queue_peak;
    eth_write_request *write_buffers;    // free nodes
    sim_status write_status;             // of the last completed write
};

// ---------------------------------------------------------------------------
// Devices

// Opens dev on a transport chosen by name; debug_bit is the owner's debug
// flag for the library's traces.  SCPE_OPENERR (with a message) when the
// transport cannot be opened; nothing stays allocated then.
sim_status eth_device_open(ETH_DEV *dev, const char *name, DEVICE *owner, uint32_t debug_bit);
// SCPE_UNATT for a null dev.
sim_status eth_device_close(ETH_DEV *dev);
// Queues a copy of the frame for the writer thread.  Returns the status of
// the write completed before (0 for the first; SCPE_UNATT when closed); the
// routine, when given, is called at once with that status.
sim_status eth_packet_write(ETH_DEV *dev, ETH_PACKET *packet, eth_completion_routine routine);
// Moves the oldest received frame into packet (len, crc_len and the data):
// 1, or 0 when none waits.  The routine is called with 0 after a success.
int eth_packet_read(ETH_DEV *dev, ETH_PACKET *packet, eth_completion_routine routine);
// Sends one frame on the calling thread (the writer thread's own step).
sim_status _eth_write(ETH_DEV *dev, ETH_PACKET *packet);
// Where every received frame enters, on the reader thread.
void eth_receive_callback(ETH_DEV *dev, const ETH_CAPTURE_HEADER *header, const uint8_t *frame);
// The output routine handed to the NAT transport.
void eth_nat_receive(ETH_DEV *dev, const uint8_t *frame, int length);

// The open devices, in order of opening.
extern std::vector<ETH_DEV *> eth_open_devices;

// ---------------------------------------------------------------------------
// Queues

// Allocates max zero-filled items; SCPE_MEM (with a message) when that fails.
sim_status eth_queue_init(ETH_QUEUE *queue, int32_t max);
// Appends a frame; a full ring drops its oldest item (counted in loss).  The
// CRC, when given and crc_len exceeds len, is written after the frame;
// otherwise max(len, crc_len) bytes come from data.
void eth_queue_insert(ETH_QUEUE *queue, int32_t type, const uint8_t *data, int32_t used,
                      int32_t len, int32_t crc_len, const uint8_t *crc);
void eth_queue_remove(ETH_QUEUE *queue);
// Empties the ring (loss and high stay).
void eth_queue_clear(ETH_QUEUE *queue);
// Frees the items.
void eth_queue_free(ETH_QUEUE *queue);

// ---------------------------------------------------------------------------
// Host devices, SHOW and HELP

// Fills list (at most max rows): usable capture devices, then "nat:..." and
// "udp:..." rows.  The number of rows.
int eth_get_host_devices(ETH_HOST_DEVICE *list, int max);
// The hardware address of the host adapter of a capture device: 0, or -1.
int eth_get_host_nic_address(const char *name, ETH_MAC address);
// Loads the capture library on first need: true when it is usable.
bool eth_load_pcap();
// 0 not tried, 1 loaded, 2 load failed, 3 an entry point missing.
extern int eth_pcap_state;
// The file names tried by eth_load_pcap, NULL-terminated (tests replace it).
extern const char *const *eth_pcap_library_names;

// SHOW ETHERNET.
sim_status eth_show_command(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg, const char *rest);
// Its body; also the display routine of a controller's "ETH" modifier.
sim_status eth_show_devices(FILE *st, UNIT *unit, int32_t match, const void *desc);
void eth_show_device(FILE *st, ETH_DEV *dev);
// ATTACH help of Ethernet devices.
sim_status eth_attach_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag, const char *text);
// Debug trace of a frame under bit of the owner ("text  dst: ...  src: ..."),
// with a hex dump when detail is set.
void eth_trace_packet(ETH_DEV *dev, const uint8_t *data, int len, const char *text, int detail,
                      uint32_t bit);
// The library's self-test (start-up switch -T) for an Ethernet-type device.
sim_status eth_self_test(DEVICE *dev);

// ---------------------------------------------------------------------------
// Filters, CRC and addresses

sim_status eth_set_filter(ETH_DEV *dev, int count, const ETH_MAC *addresses, int all_multicast,
                          int promiscuous);
// The capture-filter text into buffer (size bytes); host_nic and hash may
// be NULL.  0.
int eth_build_bpf_filter(ETH_DEV *dev, int count, const ETH_MAC *addresses, int all_multicast,
                         int promiscuous, int reflections, const ETH_MAC physical,
                         const ETH_MAC *host_nic, const uint8_t *hash, char *buffer,
                         size_t size);
sim_status eth_count_reflections(ETH_DEV *dev);
sim_status eth_check_address_conflict(ETH_DEV *dev, int *count);
// CRC-32 of IEEE 802.3 (the same value as zlib's crc32).
uint32_t eth_crc32(const void *data, size_t length);
// Writes the frame's CRC after it (most significant byte first) and into
// crc when given: length + 4, or 0 for frames above 1514 bytes.
int eth_append_crc(uint8_t *frame, int length, uint8_t *crc);
// Non-zero when the bit of the frame's destination is set in the 64-bit
// multicast hash.
int eth_hash_match(const uint8_t *hash, const uint8_t *frame);
// The MAC address rule: "xx:xx:xx:xx:xx:xx[/bits][>file]" (or with '.' or
// '-' between the bytes).  Only the first bits (16 to 48) come from the
// text; the rest is derived from the host's identity, the working directory
// and the simulator's name.  With ">file", the address kept in that file is
// used when it exists, else the file is written.  The result is unchanged
// on every error (SCPE_ARG with a message).
sim_status eth_parse_mac(const char *text, ETH_MAC result);
// "%02X:%02X:%02X:%02X:%02X:%02X"; buffer of at least 18 bytes.
char *eth_mac_text(const uint8_t *mac, char *buffer);

// ---------------------------------------------------------------------------
// Frame repair and the loopback responder (on the reader thread)

// RFC 1071 checksum of length bytes, to be stored big-endian.
uint16_t ip_checksum(const uint8_t *data, size_t length);
// The TCP/UDP checksum over the IPv4 pseudo header and length bytes of data.
uint16_t ip_pseudo_header_checksum(size_t length, int protocol, const uint8_t *source,
                                   const uint8_t *destination, const uint8_t *data);
void eth_fix_offload_checksums(ETH_DEV *dev, uint8_t *frame, int length);
// Splits a frame above 1514 bytes into frames the guest can take, each
// delivered through eth_receive_callback; frame is a copy it may change.
void eth_fix_jumbo_frame(ETH_DEV *dev, uint8_t *frame, int length);
// Answers a loopback forward request: 1 when the frame was consumed.
int _eth_process_loopback(ETH_DEV *dev, const uint8_t *frame, int length);
