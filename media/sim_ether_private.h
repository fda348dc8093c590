// What the files of the Ethernet library share among themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "media/sim_ether.h"

// Counters that the reader and writer threads change while SHOW reads them.
inline void eth_count(int32_t &counter, int32_t delta = 1)
{
    std::atomic_ref<int32_t>(counter).fetch_add(delta, std::memory_order_relaxed);
}
inline int32_t eth_counter(const int32_t &counter)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(counter))
        .load(std::memory_order_relaxed);
}
inline void eth_store(int32_t &value, int32_t v)
{
    std::atomic_ref<int32_t>(value).store(v, std::memory_order_relaxed);
}

// The handle decides whether the device is open; the threads poll it.
inline void *eth_handle(const ETH_DEV *dev)
{
    return std::atomic_ref<void *>(const_cast<void *&>(dev->handle))
        .load(std::memory_order_acquire);
}
inline void eth_set_handle(ETH_DEV *dev, void *handle)
{
    std::atomic_ref<void *>(dev->handle).store(handle, std::memory_order_release);
}

// Frame fields.
inline uint16_t eth_get_be16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint16_t eth_get_le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void eth_put_be16(uint8_t *p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
inline void eth_put_le16(uint8_t *p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline bool eth_mac_equal(const uint8_t *a, const uint8_t *b)
{
    return memcmp(a, b, 6) == 0;
}
inline bool eth_mac_multicast(const uint8_t *mac)
{
    return (mac[0] & 1) != 0;
}
inline bool eth_mac_zero(const uint8_t *mac)
{
    static const uint8_t zero[6] = {};
    return eth_mac_equal(mac, zero);
}

// Offsets of the Ethernet loopback protocol: the skip count, then functions
// of 8 bytes (a 16-bit code and, for forward, the address to forward to).
constexpr int ETH_OFF_TYPE = 12;
constexpr int ETH_OFF_SKIP = 14;
constexpr int ETH_OFF_FUNCTION = 16;
constexpr int ETH_OFF_FORWARD = 18;
constexpr int ETH_OFF_SECOND_FUNCTION = 24;
constexpr uint16_t ETH_LOOP_FORWARD = 2;
constexpr uint16_t ETH_LOOP_REPLY = 1;

// The Ethernet loopback type (bytes 0x90 0x00).
inline bool eth_is_loopback_type(const uint8_t *frame, int length)
{
    return length >= 14 && frame[ETH_OFF_TYPE] == 0x90 && frame[ETH_OFF_TYPE + 1] == 0x00;
}
// A loopback frame whose first function is forward and the second reply,
// the form of the reflection-check frames.
inline bool eth_is_check_form(const uint8_t *frame, int length)
{
    return length >= ETH_OFF_SECOND_FUNCTION + 2 && eth_is_loopback_type(frame, length) &&
           eth_get_le16(frame + ETH_OFF_FUNCTION) == ETH_LOOP_FORWARD &&
           eth_get_le16(frame + ETH_OFF_SECOND_FUNCTION) == ETH_LOOP_REPLY;
}
// The receive filter as one consistent copy: eth_set_filter changes it under
// the device lock while the reader and writer threads work.
struct ETH_FILTER_VIEW {
    int32_t address_count;
    int32_t promiscuous;
    int32_t all_multicast;
    int32_t hash_filter;
    ETH_MAC addresses[ETH_FILTER_MAX];
    uint8_t multicast_hash[8];
    ETH_MAC physical_address;
};
ETH_FILTER_VIEW eth_filter_view(const ETH_DEV *dev);

// A check frame the host adapter's address takes part in: skip count 8,
// forward address and destination the adapter's, source the station's.
inline bool eth_is_host_addressed_check(const ETH_DEV *dev, const uint8_t *physical,
                                        const uint8_t *frame, int length)
{
    return dev->host_nic_valid && eth_is_check_form(frame, length) &&
           eth_get_le16(frame + ETH_OFF_SKIP) == 8 &&
           eth_mac_equal(frame + ETH_OFF_FORWARD, dev->host_nic_address) &&
           eth_mac_equal(frame, dev->host_nic_address) && eth_mac_equal(frame + 6, physical);
}

// The capture library as the filter code needs it.
// The netmask of the capture device (0 when unknown).
uint32_t eth_pcap_netmask(const char *name);
// Compiles and installs a capture filter: 0, 1 when it does not compile, 2
// when it cannot be installed; the library's error text into error.
int eth_pcap_install_filter(void *handle, const char *text, uint32_t netmask, char *error,
                            size_t size);

// A trace line under the owner's debug flag of the library.
void eth_debug(ETH_DEV *dev, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// "pcap", "tap", "vde", "udp", "nat" or "" for a transport number.
const char *eth_transport_name(int32_t transport);
