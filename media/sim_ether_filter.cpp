// Ethernet library: the receive filter a controller sets, its capture-filter
// text, and the count of its own frames a transport hands back.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/scp_hostcmd.h"
#include "framework/sim_output.h"
#include "host/sim_fio.h"
#include "host/sim_timer.h"
#include "media/sim_ether.h"
#include "media/sim_ether_private.h"

namespace {

// The buffer holds exactly the 17 characters of the address text and its terminator. Returning a
// string by value lets one expression format several addresses without sharing a buffer.
std::string mac_string(const uint8_t *mac)
{
    char text[18];
    return eth_mac_text(mac, text);
}

// The address that no station uses: the reflection check sends to it.
const ETH_MAC check_address = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};

}   // namespace

// Builds the text in up to three parts: the destinations to accept, a "not" clause for own source
// addresses, and exceptions joined by "or" after the closing parenthesis. With one unicast address
// A and no reflections, multicast or hash, the result is "(((ether dst A)))". With reflections it
// becomes "(((ether dst A)) and not ((ether src A)))", followed by the exceptions.
int eth_build_bpf_filter(ETH_DEV *dev, int count, const ETH_MAC *addresses, int all_multicast,
                         int promiscuous, int reflections, const ETH_MAC physical,
                         const ETH_MAC *host_nic, const uint8_t *hash, char *buffer, size_t size)
{
    std::string text;
    if (!promiscuous) {
        for (int i = 0; i < count; ++i) {
            std::string address = mac_string(addresses[i]);
            // Skips a duplicate address by searching the text built so far, which at this point
            // holds nothing but destination terms.
            if (text.find(address) != std::string::npos)
                continue;
            text += (text.empty() ? "((" : " or ") + ("(ether dst " + address + ")");
        }
        if (all_multicast || hash)
            text += std::string(text.empty() ? "((" : " or ") + "(ether multicast)";
        if (!text.empty())
            text += ")";
    }
    if (count > 0 && reflections > 0) {
        // Leave out the own frames the transport hands back.
        size_t start = text.size();
        // Either the clause is joined to the destination part, whose outer parenthesis is still
        // open, or it opens that parenthesis itself in promiscuous mode. The parenthesis added
        // after this block closes it in both cases.
        if (!text.empty())
            text += " and ";
        else if (promiscuous)
            text += "(";
        std::string group;
        for (int i = 0; i < count; ++i) {
            // A group address is never the source of a frame, so it needs no term here.
            if (eth_mac_multicast(addresses[i]))
                continue;
            std::string term = "(ether src " + mac_string(addresses[i]) + ")";
            if (group.find(term) != std::string::npos)
                continue;
            group += (group.empty() ? "" : " or ") + term;
        }
        // With nothing but multicast addresses there is no source to exclude, so the connecting "
        // and " or "(" is taken back. In promiscuous mode this leaves the text empty.
        if (group.empty())
            text.resize(start);
        else
            text += "not (" + group + ")";
    }
    if (!text.empty())
        text += ")";
    // The "not" clause above would also drop a frame the device sends to itself, so that pair is
    // let in again. These terms must follow the closing parenthesis, or the exclusion would still
    // apply to them.
    if (!promiscuous && count > 0 && reflections > 0 && !eth_mac_zero(physical)) {
        // The own frames that must still come back: the reflection checks.
        std::string own = mac_string(physical);
        text += " or ((ether dst " + own + ") and (ether src " + own + "))";
        if (host_nic)
            text += " or ((ether dst " + mac_string(*host_nic) + ") and (ether proto 0x9000))";
    }
    // An empty capture filter accepts every frame. That is right for promiscuous mode, but a
    // device with nothing to receive needs a filter that names an address not in use.
    if (text.empty() && !promiscuous)
        text = "ether host fe:ff:ff:ff:ff:ff";
    if (buffer && size) {
        // The copy is cut to fit and always terminated. Twenty different addresses give 20 terms
        // of 33 characters for destinations and as many for sources, about 1500 characters with
        // the rest, so ETH_FILTER_TEXT_SIZE is enough for a full filter.
        size_t n = std::min(text.size(), size - 1);
        memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    if (dev)
        eth_debug(dev, "BPF string is: |%s|\n", text.c_str());
    return 0;
}

// Records the filter in the device under its lock, then builds the capture text, which is
// installed on the pcap transport alone. The lock is released in between, so the filter fields
// change before the installed filter does. The addresses must not point into
// dev->filter_addresses, which a nested call may overwrite.
sim_status eth_set_filter(ETH_DEV *dev, int count, const ETH_MAC *addresses, int all_multicast,
                          int promiscuous)
{
    if (!dev || !dev->lock)
        return SCPE_UNATT;
    if (count < 0 || count > ETH_FILTER_MAX || !addresses)
        return SCPE_ARG;
    // The first filter set on a device measures its reflections. The measurement calls this
    // function again with its own address, but has already stored 0 in reflections, which ends the
    // recursion. It must run before the fields below are stored, since it leaves the check address
    // in them.
    if (dev->reflections == -1)
        eth_count_reflections(dev);
    // The reader and writer threads take the filter under the device lock.
    std::unique_lock<std::mutex> hold(*dev->lock);
    memcpy(dev->filter_addresses, addresses, sizeof(ETH_MAC) * static_cast<size_t>(count));
    dev->address_count = count;
    dev->all_multicast = all_multicast;
    dev->promiscuous = promiscuous;
    dev->hash_filter = 0;
    memset(dev->physical_address, 0, sizeof dev->physical_address);
    // Takes the first usable station address: for a list of broadcast, zero, A, B it is A. Without
    // one the field stays zero, and the text gets no exceptions for own frames.
    for (int i = 0; i < count; ++i) {
        if (!eth_mac_multicast(addresses[i]) && !eth_mac_zero(addresses[i])) {
            memcpy(dev->physical_address, addresses[i], 6);
            break;
        }
    }
    hold.unlock();
    eth_debug(dev, "Filter Set\n");
    for (int i = 0; i < count; ++i)
        eth_debug(dev, "  Addr[%d]: %s\n", i, mac_string(addresses[i]).c_str());
    if (all_multicast)
        eth_debug(dev, "All Multicast\n");
    if (promiscuous)
        eth_debug(dev, "Promiscuous\n");
    {
        std::lock_guard<std::mutex> self(*dev->self_lock);
        dev->self_loopbacks_pending = 0;
    }
    char text[ETH_FILTER_TEXT_SIZE];
    eth_build_bpf_filter(dev, count, addresses, all_multicast, promiscuous, dev->reflections,
                         dev->physical_address,
                         dev->host_nic_valid ? &dev->host_nic_address : nullptr,
                         dev->multicast_hash, text, sizeof text);
    if (dev->transport != ETH_API_PCAP)
        return SCPE_OK;
    char error[512];
    // Result 1 means the text did not compile and 2 that it could not be installed. Both are
    // reported on the console, yet the call still returns SCPE_OK and bpf_filter keeps the text of
    // the last successful installation.
    switch (eth_pcap_install_filter(eth_handle(dev), text, eth_pcap_netmask(dev->name), error,
                                    sizeof error)) {
    case 1:
        con_printf("Eth: pcap_compile error: %s\n", error);
        con_printf("Eth: BPF string is: |%s|\n", text);
        con_printf("Eth: Input to BPF string construction:\n");
        con_printf("Eth: Reflections: %d\n", dev->reflections);
        con_printf("Eth: Filter Set:\n");
        for (int i = 0; i < count; ++i)
            con_printf("Eth:   Addr[%d]: %s\n", i, mac_string(addresses[i]).c_str());
        if (all_multicast)
            con_printf("Eth: All Multicast\n");
        if (promiscuous)
            con_printf("Eth: Promiscuous\n");
        if (dev->hash_filter)
            con_printf("Eth: Multicast Hash: %02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X\n",
                       dev->multicast_hash[0], dev->multicast_hash[1], dev->multicast_hash[2],
                       dev->multicast_hash[3], dev->multicast_hash[4], dev->multicast_hash[5],
                       dev->multicast_hash[6], dev->multicast_hash[7]);
        if (dev->host_nic_valid)
            con_printf("Eth: host_nic_phy_hw_addr: %s\n",
                       mac_string(dev->host_nic_address).c_str());
        break;
    case 2:
        con_printf("Eth: pcap_setfilter error: %s\n", error);
        con_printf("Eth: BPF string is: |%s|\n", text);
        break;
    default:
        free(dev->bpf_filter);
        dev->bpf_filter = strdup(text);
        break;
    }
    // Frames queued so far were accepted under the previous filter, so they are dropped rather
    // than given to the device model.
    hold.lock();
    eth_queue_clear(&dev->read_queue);
    return SCPE_OK;
}

// Passes the reflections field itself as the result, so a failed check leaves it at 0 and later
// calls of eth_set_filter do not repeat the measurement. The check address remains the active
// filter afterwards; the caller has to set the wanted one.
sim_status eth_count_reflections(ETH_DEV *dev)
{
    eth_debug(dev, "Determining Reflections...\n");
    sim_status st = eth_check_address_conflict(dev, &dev->reflections);
    if (st != SCPE_OK) {
        con_printf("eth: Error determining reflection count\n");
        return st;
    }
    eth_debug(dev, "Reflections = %d\n", dev->reflections);
    return SCPE_OK;
}

// The frames of the reflection check.
constexpr int CHECK_FRAME_SIZE = ETH_MIN_PACKET;

// Whether a received frame is the check frame (or its answer) come back.
static bool check_frame_returned(const ETH_PACKET &packet, const uint8_t *sent)
{
    const uint8_t *frame = packet.msg;
    int length = packet.len;
    if (length >= CHECK_FRAME_SIZE && eth_is_loopback_type(frame, length)) {
        // A station answering the loopback request advances the skip count by 8, past the forward
        // function and its address. The comparison then starts at the reply function and covers it
        // and the random bytes, leaving out the header and skip count that the answer changes. The
        // bound keeps the function word inside the check frame whatever skip count arrives.
        int position = eth_get_le16(frame + ETH_OFF_SKIP) + ETH_OFF_FUNCTION;
        if (position + 2 <= CHECK_FRAME_SIZE &&
            eth_get_le16(frame + position) == ETH_LOOP_REPLY &&
            memcmp(frame + position, sent + position,
                   static_cast<size_t>(CHECK_FRAME_SIZE - position)) == 0)
            return true;
    }
    // A plain echo still carries the forward function, so it is recognised by all 60 bytes being
    // equal. Bytes beyond those, such as an appended CRC, do not matter.
    return length >= CHECK_FRAME_SIZE && memcmp(frame, sent, CHECK_FRAME_SIZE) == 0;
}

// Sends one frame from and to the check address, waits, and counts the copies in the receive
// queue: a transport that echoes it once gives 1. It replaces the device's filter and empties the
// queue, discarding unrelated frames too, so it belongs before normal traffic.
sim_status eth_check_address_conflict(ETH_DEV *dev, int *count)
{
    // The count may be the device's reflections, which the writer reads.
    eth_store(*count, 0);
    eth_debug(dev, "Determining Address Conflict for MAC address: %s\n",
                 mac_string(check_address).c_str());
    ETH_PACKET send = {};
    uint8_t *frame = send.msg;
    random_seed = static_cast<int32_t>(sim_os_msec() & 0x7FFFFFFF);
    // A Park-Miller generator started at 0 would produce nothing but zeros. The random bytes
    // distinguish this frame from the check frame of another simulator using the same address.
    if (random_seed == 0)
        random_seed = 1;
    for (int i = 26; i < CHECK_FRAME_SIZE; ++i)
        frame[i] = static_cast<uint8_t>(random_park_miller());
    memcpy(frame, check_address, 6);
    memcpy(frame + 6, check_address, 6);
    frame[ETH_OFF_TYPE] = 0x90;
    frame[ETH_OFF_TYPE + 1] = 0x00;
    eth_put_le16(frame + ETH_OFF_SKIP, 0);
    eth_put_le16(frame + ETH_OFF_FUNCTION, ETH_LOOP_FORWARD);
    memcpy(frame + ETH_OFF_FORWARD, check_address, 6);
    eth_put_le16(frame + ETH_OFF_SECOND_FUNCTION, ETH_LOOP_REPLY);
    send.len = CHECK_FRAME_SIZE;

    eth_set_filter(dev, 1, &check_address, 0, 0);
    // Sends on this thread instead of through the writer's queue, so the frame has been handed to
    // the transport, and its status is known, before the wait begins.
    sim_status st = _eth_write(dev, &send);
    if (st != SCPE_OK) {
        // Saved at once, because the console output below may change errno.
        int error = errno;
        const char *name = dev->device ? (dev->device->logical_name ? dev->device->logical_name
                                                                    : dev->device->name)
                                       : "";
        if (dev->transport == ETH_API_PCAP)
            con_printf("%s: Eth: Error Transmitting packet: %s\n"
                       "You may need to run as root, or install a libpcap version\n"
                       "which is at least 0.9 from your OS vendor\n",
                       name, os_error_text(error));
        else
            con_printf("%s: Eth: Error Transmitting packet: %s\nYou may need to run as root.\n",
                       name, os_error_text(error));
        return SCPE_ARG;
    }
    // Gives the reader thread time to queue the returned copies. One that arrives after the queue
    // has been drained is not counted.
    sim_os_sleep_ms(300);
    eth_trace_packet(dev, frame, CHECK_FRAME_SIZE, "Sent-Address-Check", 1, dev->debug_bit);
    int matches = 0;
    for (;;) {
        ETH_PACKET received;
        {
            // The lock is held for one frame at a time, so tracing and comparing do not hold up
            // the reader. The data must be copied before the item is removed, as the reader may
            // then reuse its slot.
            std::lock_guard<std::mutex> hold(*dev->lock);
            ETH_QUEUE &queue = dev->read_queue;
            if (queue.count == 0 || !queue.item)
                break;
            const ETH_PACKET &head = queue.item[queue.head].packet;
            // An oversized frame is cut to the size of msg, which loses nothing here because the
            // comparison looks at the first 60 bytes.
            received.len = std::min<int32_t>(head.len, ETH_FRAME_SIZE);
            memcpy(received.msg, head.oversize ? head.oversize : head.msg,
                   static_cast<size_t>(std::max<int32_t>(received.len, 0)));
            eth_queue_remove(&queue);
        }
        eth_trace_packet(dev, received.msg, received.len, "Recv-Address-Check", 1, dev->debug_bit);
        if (check_frame_returned(received, frame))
            ++matches;
    }
    eth_debug(dev, "Address Conflict = %d\n", matches);
    eth_store(*count, matches);
    return SCPE_OK;
}
