// Ethernet library: devices, transports, reader and writer threads, queues,
// SHOW ETHERNET and the ATTACH help.

#include "media/sim_ether.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "framework/scp.h"
#include "framework/scp_help.h"
#include "framework/scp_hostcmd.h"
#include "framework/sim_output.h"
#include "host/sim_dynlib.h"
#include "host/sim_fio.h"
#include "host/sim_netif.h"
#include "host/sim_sock.h"
#include "host/sim_thread.h"
#include "host/sim_timer.h"
#include "media/sim_ether_private.h"
#include "media/sim_slirp.h"

// Carries Ethernet frames between simulated adapters and a transport: a host interface through
// libpcap, a UDP socket or the integrated NAT. Opening a device picks the transport, creates the
// locks and the read queue and starts a reader and a writer thread. The reader filters and repairs
// frames and queues them for eth_packet_read; eth_packet_write lists requests that the writer
// sends. A non-null handle means open, and clearing it stops both threads. dev->lock covers the
// read queue, the filter settings and reopening, writer_lock the request lists, and self_lock the
// counts of returning check frames.
std::vector<ETH_DEV *> eth_open_devices;

// Set while SHOW ETHERNET runs: it prints the capture library's version
// itself.
static bool eth_show_running = false;

// Prints nothing while dev->device is null, as eth_clear_record leaves it, or while the device's
// debug bit is off. The test comes first so that a disabled trace does no formatting.
void eth_debug(ETH_DEV *dev, const char *fmt, ...)
{
    if (!dev->device || !dbg_wanted(dev->debug_bit, dev->device))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(dev->debug_bit, dev->device, nullptr, fmt, args);
    va_end(args);
}

// The table is indexed by the ETH_API_ value, so its order must follow those constants and
// ETH_API_NAT must stay the last one. A number outside the table gives an empty text, never null.
const char *eth_transport_name(int32_t transport)
{
    static const char *const names[] = {"", "pcap", "tap", "vde", "udp", "nat"};
    return transport >= 0 && transport <= ETH_API_NAT ? names[transport] : "";
}

// The buffer must hold 18 bytes: six pairs of hex digits, five colons and the closing null.
// Returning the buffer lets the call stand directly in a print argument.
char *eth_mac_text(const uint8_t *mac, char *buffer)
{
    snprintf(buffer, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    return buffer;
}

// ---------------------------------------------------------------------------
// The capture library, loaded at run time

static const char *const eth_default_pcap_names[] = {"libpcap.so.0.8", "libpcap.so", nullptr};
// A null-terminated list, tried from the front until one library opens. Pointing it at other names
// has an effect only before the first load, because eth_load_pcap remembers its outcome.
const char *const *eth_pcap_library_names = eth_default_pcap_names;
// 0 means not tried yet, 1 loaded and complete, 2 no library found, 3 library found but an entry
// point missing. Only state 1 allows calls through the pcap table.
int eth_pcap_state = 0;

// Pointers into the loaded library, null until eth_load_pcap fills them. The signatures must match
// libpcap's own declarations by hand: the casts in pcap_entries hide any mismatch from the
// compiler.
static struct {
    void (*close)(pcap_t *);
    int (*compile)(pcap_t *, struct bpf_program *, const char *, int, bpf_u_int32);
    int (*datalink)(pcap_t *);
    int (*dispatch)(pcap_t *, int, pcap_handler, u_char *);
    int (*findalldevs)(pcap_if_t **, char *);
    void (*freealldevs)(pcap_if_t *);
    void (*freecode)(struct bpf_program *);
    char *(*geterr)(pcap_t *);
    int (*lookupnet)(const char *, bpf_u_int32 *, bpf_u_int32 *, char *);
    pcap_t *(*open_live)(const char *, int, int, int, char *);
    int (*get_selectable_fd)(pcap_t *);
    int (*sendpacket)(pcap_t *, const u_char *, int);
    int (*setfilter)(pcap_t *, struct bpf_program *);
    int (*setnonblock)(pcap_t *, int, char *);
    const char *(*lib_version)(void);
} pcap;

// The entry points by name, in the order they are looked up.  On this host
// the library's selectable descriptor takes the place of the wait handle,
// and non-blocking reads that of a zero minimum copy size.
struct PCAP_ENTRY {
    const char *name;
    void **slot;
};
// Each row pairs a symbol name with the address of the pointer it fills. A new member of the pcap
// table needs a row here too, or it stays null even though the load reports success.
static const PCAP_ENTRY pcap_entries[] = {
    {"pcap_close", reinterpret_cast<void **>(&pcap.close)},
    {"pcap_compile", reinterpret_cast<void **>(&pcap.compile)},
    {"pcap_datalink", reinterpret_cast<void **>(&pcap.datalink)},
    {"pcap_dispatch", reinterpret_cast<void **>(&pcap.dispatch)},
    {"pcap_findalldevs", reinterpret_cast<void **>(&pcap.findalldevs)},
    {"pcap_freealldevs", reinterpret_cast<void **>(&pcap.freealldevs)},
    {"pcap_freecode", reinterpret_cast<void **>(&pcap.freecode)},
    {"pcap_geterr", reinterpret_cast<void **>(&pcap.geterr)},
    {"pcap_lookupnet", reinterpret_cast<void **>(&pcap.lookupnet)},
    {"pcap_open_live", reinterpret_cast<void **>(&pcap.open_live)},
    {"pcap_get_selectable_fd", reinterpret_cast<void **>(&pcap.get_selectable_fd)},
    {"pcap_sendpacket", reinterpret_cast<void **>(&pcap.sendpacket)},
    {"pcap_setfilter", reinterpret_cast<void **>(&pcap.setfilter)},
    {"pcap_setnonblock", reinterpret_cast<void **>(&pcap.setnonblock)},
    {"pcap_lib_version", reinterpret_cast<void **>(&pcap.lib_version)},
};

static std::mutex eth_pcap_load_lock;

// Loads the library once for the whole program. A failure is remembered as well, so later calls
// return false at once and do not print the messages again.
bool eth_load_pcap()
{
    std::lock_guard<std::mutex> hold(eth_pcap_load_lock);
    if (eth_pcap_state != 0)
        return eth_pcap_state == 1;
    void *library = nullptr;
    // Stops at the first name that opens; a null list or an empty one simply leaves the library
    // null.
    for (const char *const *name = eth_pcap_library_names; name && *name && !library; ++name)
        library = host_library_open(*name);
    if (!library) {
        const char *first = eth_pcap_library_names && eth_pcap_library_names[0]
                                ? eth_pcap_library_names[0]
                                : "libpcap";
        con_printf("Eth: Failed to load %s\n", first);
        con_printf("Eth: You must install libpcap to use networking\n");
        eth_pcap_state = 2;
        return false;
    }
    eth_pcap_state = 1;
    // The loop goes on after a missing symbol, so that one run names all that are missing. A
    // single miss leaves state 3, which makes the entire library count as unusable.
    for (const PCAP_ENTRY &entry : pcap_entries) {
        *entry.slot = host_library_symbol(library, entry.name);
        if (!*entry.slot) {
            con_printf("Eth: Failed to find function '%s' in %s\n", entry.name,
                       eth_pcap_library_names[0]);
            eth_pcap_state = 3;
        }
    }
    // The version is printed once, at the load itself. While SHOW ETHERNET runs it is held back,
    // because eth_show_devices prints the same line after its list.
    if (eth_pcap_state == 1 && !eth_show_running)
        msg_status(SCPE_OK, "%s\n", pcap.lib_version());
    return eth_pcap_state == 1;
}

// Calls into the library check that it is there and otherwise do nothing.
static bool pcap_usable()
{
    return eth_pcap_state == 1;
}

static void eth_pcap_close(pcap_t *handle)
{
    if (pcap_usable() && handle)
        pcap.close(handle);
}

// Gives an empty text rather than null when there is no library or handle, so the result can be
// appended to a message directly.
static const char *eth_pcap_error(pcap_t *handle)
{
    return pcap_usable() && handle ? pcap.geterr(handle) : "";
}

// Zero stands for an unknown netmask. The value goes to the filter compiler, where libpcap needs
// it just for tests on IPv4 broadcast addresses.
uint32_t eth_pcap_netmask(const char *name)
{
    bpf_u_int32 net = 0;
    bpf_u_int32 mask = 0;
    char errbuf[PCAP_ERRBUF_SIZE];
    if (!pcap_usable() || pcap.lookupnet(name, &net, &mask, errbuf) != 0)
        return 0;
    return mask;
}

// Returns 0 when the filter is installed, 1 when the text does not compile and 2 when the capture
// refuses the program; error holds the library's text for 1 and 2. Without a library or a handle
// nothing is done and the result is 0, so 0 alone does not prove that a filter is active.
int eth_pcap_install_filter(void *handle, const char *text, uint32_t netmask, char *error,
                            size_t size)
{
    if (error && size)
        error[0] = '\0';
    if (!pcap_usable() || !handle)
        return 0;
    auto capture = static_cast<pcap_t *>(handle);
    struct bpf_program program;
    if (pcap.compile(capture, &program, text, 1, netmask) == -1) {
        snprintf(error, size, "%s", pcap.geterr(capture));
        return 1;
    }
    int result = 0;
    if (pcap.setfilter(capture, &program) == -1) {
        snprintf(error, size, "%s", pcap.geterr(capture));
        result = 2;
    }
    // The compiled program is released whether or not it was accepted, since the capture no longer
    // needs it once setfilter has returned.
    pcap.freecode(&program);
    return result;
}

// ---------------------------------------------------------------------------
// The host device list

// Keeps the rows that open as Ethernet capture devices; the new count.
static int eth_check_host_devices(ETH_HOST_DEVICE *list, int count)
{
    // Rows are packed towards the front as they pass. With three rows of which the middle one
    // fails to open, row 2 is copied to row 1, kept ends at 2 and the old row 2 is zeroed below.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        char errbuf[PCAP_ERRBUF_SIZE] = "";
        // A trial open is the test: an interface that this process may not capture on fails here
        // and drops out of the list.
        pcap_t *handle = pcap.open_live(list[i].name, ETH_MAX_PACKET, 1, 15, errbuf);
        if (!handle)
            continue;
        // The link type has to be read before the close, as the handle is gone afterwards.
        bool ethernet = pcap.datalink(handle) == DLT_EN10MB;
        pcap.close(handle);
        if (!ethernet)
            continue;
        if (kept != i)
            list[kept] = list[i];
        list[kept++].transport = ETH_API_PCAP;
    }
    for (int i = kept; i < count; ++i)
        memset(&list[i], 0, sizeof list[i]);
    return kept;
}

static void eth_set_row(ETH_HOST_DEVICE &row, const char *name, const char *description,
                        int32_t transport)
{
    snprintf(row.name, sizeof row.name, "%s", name);
    snprintf(row.description, sizeof row.description, "%s", description);
    row.transport = transport;
}

// Fills list with the capture interfaces first, then the NAT row, then the UDP row, and returns
// how many rows are used. The position of a row is the number that eth_device_open accepts as
// ethN, so the order matters to users. A load failure still leaves the NAT and UDP rows.
int eth_get_host_devices(ETH_HOST_DEVICE *list, int max)
{
    if (!list || max <= 0)
        return 0;
    memset(list, 0, sizeof(*list) * static_cast<size_t>(max));
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    int used = 0;
    if (!eth_load_pcap()) {
        snprintf(errbuf, sizeof errbuf, "libpcap load failure");
        con_printf("Eth: error in pcap_findalldevs: %s\n", errbuf);
    } else {
        pcap_if_t *all = nullptr;
        if (pcap.findalldevs(&all, errbuf) == -1) {
            con_printf("Eth: error in pcap_findalldevs: %s\n", errbuf);
        } else {
            // Counts interfaces looked at, not rows stored, so skipped ones also bring the walk
            // nearer to ETH_MAX_DEVICES. With loopback first and two adapters after it, slots
            // reaches 3 while used reaches 2.
            int slots = 0;
            for (pcap_if_t *d = all; d && slots < ETH_MAX_DEVICES && used < max;
                 d = d->next, ++slots) {
                // The loopback interface and the "any" pseudo device cannot
                // carry a simulated Ethernet; they still use up their slot.
                if ((d->flags & PCAP_IF_LOOPBACK) || strcmp(d->name, "any") == 0)
                    continue;
                eth_set_row(list[used++], d->name,
                            d->description ? d->description : "No description available",
                            ETH_API_PCAP);
            }
            // eth_set_row has copied the texts, so the library's list can go before the rows are
            // tested.
            pcap.freealldevs(all);
            used = eth_check_host_devices(list, used);
        }
    }
    // The two extra rows are allowed by the number of capture rows, so that the total stays within
    // ETH_MAX_DEVICES. With ETH_MAX_DEVICES - 2 captures both fit, with one more only the NAT row
    // does, and with a full list neither.
    int capture_rows = used;
    if (capture_rows < ETH_MAX_DEVICES && used < max)
        eth_set_row(list[used++], "nat:{optional-nat-parameters}",
                    "Integrated NAT (SLiRP) support", ETH_API_NAT);
    if (capture_rows < ETH_MAX_DEVICES - 1 && used < max)
        eth_set_row(list[used++], "udp:sourceport:remotehost:remoteport",
                    "Integrated UDP bridge support", ETH_API_UDP);
    if (used == 0 && errbuf[0])
        con_printf("Eth: pcap_findalldevs warning: %s\n", errbuf);
    return used;
}

// Returns 0 on success and -1 otherwise. The address is first read into a local array, so the
// caller's copy is unchanged on failure.
int eth_get_host_nic_address(const char *name, ETH_MAC address)
{
    uint8_t found[6];
    if (!host_interface_hw_address(name, found))
        return -1;
    memcpy(address, found, 6);
    return 0;
}

// ---------------------------------------------------------------------------
// Transports

static bool has_prefix(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Opens the transport that name selects into dev's transport, handle and
// socket.  A failure either leaves a text in error (the caller reports it)
// or returns a status whose message was printed.  With a filter text (a
// reopen) the capture filter is installed again.
static sim_status eth_open_transport(ETH_DEV *dev, const char *name, const char *filter,
                                     DEVICE *owner, uint32_t debug_bit, char *error,
                                     size_t error_size)
{
    // Cleared first because the caller tells the two kinds of failure apart by whether this text
    // is empty.
    error[0] = '\0';
    if (has_prefix(name, "tap:")) {
        snprintf(error, error_size, "No support for tap: devices");
        return SCPE_OPENERR;
    }
    if (has_prefix(name, "vde:")) {
        snprintf(error, error_size, "No support for vde: network devices");
        return SCPE_OPENERR;
    }
    if (has_prefix(name, "nat:")) {
        const char *options = skip_spaces(name + 4);
        nat_state *state = nat_open(options, dev, owner, debug_bit);
        if (!state) {
            snprintf(error, error_size, "%s", os_error_text(sock_last_error()));
            return SCPE_OPENERR;
        }
        dev->transport = ETH_API_NAT;
        eth_set_handle(dev, state);
        return SCPE_OK;
    }
    if (has_prefix(name, "udp:")) {
        // This is the pattern shown in the device list, which a user can select by its description
        // or copy as it stands. It is refused here, before its words are taken for a host and
        // ports.
        if (strcmp(name, "udp:sourceport:remotehost:remoteport") == 0)
            return msg_status(SCPE_ARG, "Eth: Must specify actual udp host and ports(i.e. "
                                        "udp:1224:somehost.com:2234)\n");
        char host[SOCK_TEXT_SIZE];
        char port[SOCK_TEXT_SIZE];
        char local[SOCK_TEXT_SIZE];
        if (sock_parse_address_local(name + 4, host, port, local) != 0)
            return SCPE_ARG;
        // Without a local port the remote port number serves at both ends.
        if (!local[0])
            snprintf(local, sizeof local, "%s", port);
        // The address is put together again from its parses. A host that contains a colon is an
        // IPv6 address and gets brackets, so that its own colons are not taken for the port
        // separator: host ::1 and port 2234 give [::1]:2234.
        std::string destination = strchr(host, ':') ? std::string("[") + host + "]:" + port
                                                    : std::string(host) + ":" + port;
        // The same port at both ends on this machine would make the socket its own peer, so every
        // frame sent would come straight back.
        if (strcmp(local, port) == 0 &&
            sock_parse_address(destination.c_str(), nullptr, 0, nullptr, nullptr, 0,
                               "localhost") == 0)
            return msg_status(SCPE_ARG, "Eth: Must specify different udp localhost ports\n");
        int sock = sock_connect(destination.c_str(), local, nullptr, SOCK_OPT_DATAGRAM);
        if (sock == SOCK_NONE)
            return SCPE_OPENERR;
        dev->socket = sock;
        dev->transport = ETH_API_UDP;
        // UDP works through dev->socket and has no handle of its own, yet the other code takes a
        // non-null handle to mean open. The value 1 is just that mark and must not be
        // dereferenced.
        eth_set_handle(dev, reinterpret_cast<void *>(1));
        return SCPE_OK;
    }
    // A host interface through the capture library.
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t *handle = nullptr;
    // The arguments ask for up to 65536 bytes of each frame, promiscuous mode and a read timeout
    // of 15 ms. Promiscuous mode matters because the simulated station usually has another address
    // than the host adapter.
    if (eth_load_pcap())
        handle = pcap.open_live(name, 65536, 1, 15, errbuf);
    else
        snprintf(errbuf, sizeof errbuf, "libpcap load failure");
    if (!handle)
        return msg_status(SCPE_OPENERR, "Eth: pcap_open_live error - %s\n", errbuf);
    // The reader waits on the descriptor with its own time limit and calls dispatch even after a
    // quiet wait, so a blocking capture would hold it up and delay a close.
    if (pcap.setnonblock(handle, 1, errbuf) == -1 || pcap.get_selectable_fd(handle) < 0) {
        pcap.close(handle);
        snprintf(error, error_size, "pcap can't initialize API for interface: %s", name);
        return SCPE_OPENERR;
    }
    dev->transport = ETH_API_PCAP;
    eth_set_handle(dev, handle);
    // A first open passes no filter. On a reopen the new capture starts without one, so the saved
    // text is installed again; if that fails the problem is printed and the transport stays open
    // unfiltered.
    if (filter && *filter) {
        char text[PCAP_ERRBUF_SIZE + 64];
        switch (eth_pcap_install_filter(handle, filter, eth_pcap_netmask(name), text,
                                        sizeof text)) {
        case 1:
            con_printf("Eth: pcap_compile error: %s\n", text);
            con_printf("Eth: BPF string is: |%s|\n", filter);
            break;
        case 2:
            con_printf("Eth: pcap_setfilter error: %s\n", text);
            break;
        default:
            break;
        }
    }
    return SCPE_OK;
}

// Takes the handle and socket as arguments because both callers have already cleared the handle in
// the device by then, to keep others off it.
static void eth_close_transport(int32_t transport, void *handle, int sock)
{
    switch (transport) {
    case ETH_API_PCAP:
        eth_pcap_close(static_cast<pcap_t *>(handle));
        break;
    case ETH_API_UDP:
        sock_close(sock);
        break;
    case ETH_API_NAT:
        nat_close(static_cast<nat_state *>(handle));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Error recovery

// The local time as asctime writes it (with its line feed).
static std::string eth_local_time_text()
{
    // localtime and asctime use static storage shared by all threads. The lock keeps the reader
    // and the writer from overwriting each other's text until it is copied into the returned
    // string.
    static std::mutex time_lock;
    std::lock_guard<std::mutex> hold(time_lock);
    time_t now = time(nullptr);
    const char *text = asctime(localtime(&now));
    return text ? text : "\n";
}

// A transport call failed on the reader or writer thread.  Both threads wait
// here a second; when both are inside at once and every tenth error asked
// for it, the transport is closed and opened again.
static void eth_error_reopen(ETH_DEV *dev, const char *routine)
{
    // Saved before anything else, since the calls below may change errno.
    int error = errno;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%s(%s): ", routine, eth_transport_name(dev->transport));
    std::string message = eth_local_time_text();
    if (dev->transport == ETH_API_PCAP) {
        message += prefix;
        message += eth_pcap_error(static_cast<pcap_t *>(eth_handle(dev)));
        message += "\n";
    } else {
        // Put back so that the message describes the failed transport call and not a later one.
        errno = error;
        message += sock_error_text(prefix);
    }
    con_printf("%s", message.c_str());

    std::unique_lock<std::mutex> hold(*dev->lock);
    eth_count(dev->error_waiters);
    // The test is on the sum of both counters: 7 send errors and 3 read errors give 10 and ask for
    // a reopen. The request then stays pending until both threads are in here together, even if
    // the sum has moved on to 11.
    if (!dev->reopen_pending &&
        (eth_counter(dev->send_packet_errors) + eth_counter(dev->read_packet_errors)) % 10 == 0)
        dev->reopen_pending = 1;
    // The lock is released during the pause so that the other thread can enter and be counted, and
    // so that a close can go ahead.
    hold.unlock();
    sim_os_sleep_ms(1000);
    hold.lock();
    // A close that began meanwhile has taken the handle: no reopen then.
    if (eth_counter(dev->error_waiters) == 2 && dev->reopen_pending && eth_handle(dev)) {
        // With two waiters neither thread is using the transport, so it can be replaced. The first
        // to wake does the work; the other then finds reopen_pending cleared and only leaves.
        void *handle = eth_handle(dev);
        eth_set_handle(dev, nullptr);
        eth_close_transport(dev->transport, handle, dev->socket);
        dev->socket = SOCK_NONE;
        // dev->lock stays held through this pause and the open, so a close waits here and then
        // takes the new handle rather than the old one. Reads and filter snapshots of the same
        // device wait as well.
        sim_os_sleep_ms(4000);
        char text[PCAP_ERRBUF_SIZE + 128];
        // Uses the name, filter and owner saved in the device. When it fails the handle stays
        // null, which ends the loops of both threads and makes eth_packet_write return SCPE_UNATT.
        sim_status st = eth_open_transport(dev, dev->name, dev->bpf_filter, dev->device,
                                           dev->debug_bit, text, sizeof text);
        dev->reopen_pending = 0;
        if (st != SCPE_OK)
            con_printf("%s ReOpen Attempt Failed: %s - %s\n", prefix, dev->name,
                       text[0] ? text : status_text(bare_status(st)));
        else
            con_printf("%s ReOpened: %s \n", prefix, dev->name);
        ++dev->error_reopen_count;
    }
    eth_count(dev->error_waiters, -1);
}

// ---------------------------------------------------------------------------
// Reader and writer threads

static void eth_pcap_callback(u_char *user, const struct pcap_pkthdr *h, const u_char *bytes)
{
    // libpcap hands back the pointer given to dispatch, which is the device. Only the two lengths
    // are passed on: caplen bytes are present, while len is the size the frame had on the wire.
    ETH_CAPTURE_HEADER header{h->caplen, h->len};
    eth_receive_callback(reinterpret_cast<ETH_DEV *>(user), &header, bytes);
}

// The descriptor the reader waits on (capture or udp).
static int eth_reader_wait_socket(ETH_DEV *dev)
{
    if (dev->transport == ETH_API_PCAP) {
        void *handle = eth_handle(dev);
        return handle && pcap_usable() ? pcap.get_selectable_fd(static_cast<pcap_t *>(handle))
                                       : SOCK_NONE;
    }
    return dev->socket;
}

// Runs until the handle is cleared or a wait fails. Frames are handled on this thread from the
// transport up to the read queue, so slow work in eth_receive holds up further reading.
static void _eth_reader(ETH_DEV *dev)
{
    host_thread_raise_priority();
    eth_debug(dev, "Reader Thread Starting\n");
    // Only UDP reads into this buffer; libpcap and the NAT bring their own, so for them it stays
    // empty.
    std::vector<uint8_t> buffer(dev->transport == ETH_API_UDP ? 65536 : 0);
    bool signalled = false;
    int wait_socket = eth_reader_wait_socket(dev);
    while (void *handle = eth_handle(dev)) {
        bool read_error = false;
        if (dev->transport == ETH_API_NAT) {
            auto state = static_cast<nat_state *>(handle);
            if (nat_select(state) == 0)
                break;
            // Incoming NAT frames reach the device through eth_nat_receive, so nothing is returned
            // here to pass on.
            nat_dispatch(state);
        } else {
            SOCK_WAIT wait = {wait_socket, SOCK_WAIT_READ, 0};
            // The 250 ms limit lets the loop test the handle again on a silent network, which is
            // how a close is noticed.
            int ready = sock_wait(&wait, 1, 250);
            if (ready < 0)
                break;
            if (dev->transport == ETH_API_PCAP) {
                // Once the descriptor has been ready for the first time, signalled stays set and
                // dispatch runs after each wait, timed out or not. Frames are thus fetched even if
                // the descriptor does not announce them again.
                if (ready > 0)
                    signalled = true;
                if (signalled && pcap.dispatch(static_cast<pcap_t *>(handle), -1,
                                               eth_pcap_callback,
                                               reinterpret_cast<u_char *>(dev)) < 0)
                    read_error = true;
            } else if (ready > 0) {
                int n = sock_receive(dev->socket, buffer.data(), buffer.size());
                if (n == 0) {
                    read_error = true;
                } else {
                    // After this conversion a positive value is a frame length and a negative one
                    // an error; zero means that there is nothing to handle, and the loop simply
                    // waits again.
                    n = sock_read_result(n);
                    if (n > 0) {
                        ETH_CAPTURE_HEADER header{static_cast<uint32_t>(n),
                                                  static_cast<uint32_t>(n)};
                        eth_receive_callback(dev, &header, buffer.data());
                    } else if (n < 0) {
                        read_error = true;
                    }
                }
            }
        }
        if (read_error) {
            eth_count(dev->read_packet_errors);
            eth_error_reopen(dev, "_eth_reader");
            // A reopen gives the transport a new descriptor, and the old number may be closed or
            // belong to something else. Whichever thread did the reopen, the reader was inside
            // eth_error_reopen at the time, so reading it here is early enough.
            wait_socket = eth_reader_wait_socket(dev);
        }
    }
    eth_debug(dev, "Reader Thread Exiting\n");
}

static void _eth_writer(ETH_DEV *dev)
{
    host_thread_raise_priority();
    eth_debug(dev, "Writer Thread Starting\n");
    // Held for the whole loop except while waiting and while sending; the request lists and
    // write_status are touched only under it.
    std::unique_lock<std::mutex> hold(*dev->writer_lock);
    while (eth_handle(dev)) {
        // Bounded, so that a close is noticed even without a wake-up.
        dev->writer_cond->wait_for(hold, std::chrono::milliseconds(250), [dev] {
            return dev->write_requests != nullptr || !eth_handle(dev);
        });
        // Drains the list from the front, so frames leave in the order in which eth_packet_write
        // added them. The handle is tested for each frame, and requests left over at a close are
        // freed there.
        while (dev->write_requests && eth_handle(dev)) {
            eth_write_request *request = dev->write_requests;
            dev->write_requests = request->next;
            // Released while sending, so that the simulator can queue more frames meanwhile. A
            // failed send can stay in eth_error_reopen for a second or longer.
            hold.unlock();
            sim_status st = _eth_write(dev, &request->packet);
            hold.lock();
            dev->write_status = st;
            // The request goes onto the free list for eth_packet_write to use again, which avoids
            // an allocation for each frame.
            request->next = dev->write_buffers;
            dev->write_buffers = request;
        }
    }
    eth_debug(dev, "Writer Thread Exiting\n");
}

// ---------------------------------------------------------------------------
// Opening and closing

static void eth_clear_record(ETH_DEV *dev)
{
    // Sets the whole record to its closed state without freeing anything, so owned memory, locks
    // and threads must be gone before. Zero is not a suitable empty value for two fields: the
    // socket uses SOCK_NONE, and reflections uses -1 for a count not yet known.
    memset(static_cast<void *>(dev), 0, sizeof *dev);
    dev->socket = SOCK_NONE;
    dev->reflections = -1;
}

static bool eth_index_name(const char *name)
{
    // Only one digit is accepted, eth0 to eth9. A row with a higher number has to be chosen by its
    // name or description.
    return strlen(name) == 4 && abbrev_compare(name, "eth", 3) == 0 &&
           isdigit(static_cast<unsigned char>(name[3]));
}

// Sets up the transport first and starts the threads last, when all that they use exists. The
// record is cleared at the start without a look at its contents, so dev must not be open already.
// On an error return no thread has been started and nothing needs closing.
sim_status eth_device_open(ETH_DEV *dev, const char *name, DEVICE *owner, uint32_t debug_bit)
{
    if (!dev || !name)
        return SCPE_ARG;
    eth_clear_record(dev);
    ETH_HOST_DEVICE list[ETH_DEVICE_ROWS];
    int count = eth_get_host_devices(list, ETH_DEVICE_ROWS);
    const char *chosen = name;
    const char *description = "";
    if (eth_index_name(name)) {
        int index = name[3] - '0';
        if (index >= count)
            return SCPE_OPENERR;
        // The number can also point at the NAT or UDP row, whose name is a pattern and not
        // something to open. With no usable capture interface eth0 is the NAT row, which is why
        // the message speaks of privileges.
        if (list[index].transport != ETH_API_PCAP)
            return msg_status(SCPE_OPENERR,
                              "Eth: Pcap capable device not found.  You may need to run as "
                              "root\n");
        chosen = list[index].name;
        description = list[index].description;
    } else {
        // Descriptions are compared before names, both without regard to case. A name found in
        // neither is used as given, which is how the nat: and udp: forms with real parameters get
        // through.
        const ETH_HOST_DEVICE *match = nullptr;
        for (int i = 0; i < count && !match; ++i)
            if (compare_nocase(list[i].description, name) == 0)
                match = &list[i];
        for (int i = 0; i < count && !match; ++i)
            if (compare_nocase(list[i].name, name) == 0)
                match = &list[i];
        if (match) {
            chosen = match->name;
            description = match->description;
        }
    }
    char copy[ETH_NAME_SIZE];
    snprintf(copy, sizeof copy, "%s", chosen);
    // Only the part before the first colon is lowered, so that NAT: or Udp: matches the prefixes
    // tested later while the parameters keep their case.
    if (char *colon = strchr(copy, ':'))
        for (char *c = copy; c < colon; ++c)
            *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));

    char error[PCAP_ERRBUF_SIZE + 128];
    sim_status st = eth_open_transport(dev, copy, nullptr, owner, debug_bit, error, sizeof error);
    // A text here means that nothing has been printed yet. With an empty text and a bad status the
    // message is already out, and the status is passed on unchanged.
    if (error[0]) {
        eth_clear_record(dev);
        return msg_status(SCPE_OPENERR, "Eth: open error - %s\n", error);
    }
    if (st != SCPE_OK) {
        eth_clear_record(dev);
        return st;
    }
    if (strcmp(description, "No description available") == 0)
        description = "";
    msg_status(SCPE_OK, "Eth: opened OS device %s%s%s\n", copy, *description ? " - " : "",
               description);
    // The adapter's own address is needed for reflection checks: _eth_write puts it into them as
    // the source and eth_receive recognises them by it.
    if (dev->transport == ETH_API_PCAP && eth_get_host_nic_address(copy, dev->host_nic_address) == 0)
        dev->host_nic_valid = 1;

    // A copy on the heap, because a reopen needs the name long after the local buffer has gone. It
    // comes from strdup, so the close releases it with free and not delete.
    dev->name = strdup(copy);
    dev->device = owner;
    dev->debug_bit = debug_bit;
    eth_queue_init(&dev->read_queue, ETH_READ_QUEUE_SIZE);
    dev->lock = new std::mutex;
    dev->writer_lock = new std::mutex;
    dev->self_lock = new std::mutex;
    dev->writer_cond = new std::condition_variable;
    // From here on the reader can use the device, so the queue, all three locks and the condition
    // must be created above this line.
    dev->reader_thread = new std::thread(_eth_reader, dev);
    dev->writer_thread = new std::thread(_eth_writer, dev);
    eth_open_devices.push_back(dev);
    return SCPE_OK;
}

static void eth_free_requests(eth_write_request *list)
{
    while (list) {
        eth_write_request *next = list->next;
        delete list;
        list = next;
    }
}

// A missing lock marks a device that was not opened, so a second close returns SCPE_UNATT. The
// steps depend on their order: clear the handle, join both threads, free what they shared and only
// then close the transport.
sim_status eth_device_close(ETH_DEV *dev)
{
    if (!dev || !dev->lock)
        return SCPE_UNATT;
    void *handle;
    int sock;
    {
        // Under the lock, so that a reopen in progress finishes first and a
        // later one sees that the device is closing.
        std::lock_guard<std::mutex> hold(*dev->lock);
        handle = eth_handle(dev);
        sock = dev->socket;
        eth_set_handle(dev, nullptr);
    }
    // Can take a moment: the reader may be inside a 250 ms wait, or a second or more inside
    // eth_error_reopen. The transport has to stay open until it returns.
    dev->reader_thread->join();
    {
        // Notifying under the lock means that the writer is either waiting and woken or yet to
        // test the handle, so the wake-up is not lost in between.
        std::lock_guard<std::mutex> hold(*dev->writer_lock);
        dev->writer_cond->notify_all();
    }
    dev->writer_thread->join();
    // The locks go only when neither thread can still use them.
    delete dev->reader_thread;
    delete dev->writer_thread;
    delete dev->lock;
    delete dev->self_lock;
    delete dev->writer_lock;
    delete dev->writer_cond;
    // Both lists belong to the device. Frames still in write_requests are dropped unsent.
    eth_free_requests(dev->write_buffers);
    eth_free_requests(dev->write_requests);
    eth_queue_free(&dev->read_queue);
    // Uses the handle and socket taken at the start, since the device's handle is already null.
    // The transport field must still be intact here, so the record is cleared last.
    eth_close_transport(dev->transport, handle, sock);
    msg_status(SCPE_OK, "Eth: closed %s\n", dev->name ? dev->name : "");
    free(dev->name);
    free(dev->bpf_filter);
    eth_open_devices.erase(std::remove(eth_open_devices.begin(), eth_open_devices.end(), dev),
                           eth_open_devices.end());
    eth_clear_record(dev);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Writing

sim_status eth_packet_write(ETH_DEV *dev, ETH_PACKET *packet, eth_completion_routine routine)
{
    if (!dev || !dev->writer_lock || !eth_handle(dev))
        return SCPE_UNATT;
    if (!packet)
        return SCPE_ARG;
    eth_write_request *request = nullptr;
    {
        // Held just long enough to take a free request. The copying below runs without the lock,
        // because until it is listed the request belongs to this call alone.
        std::lock_guard<std::mutex> hold(*dev->writer_lock);
        if ((request = dev->write_buffers) != nullptr)
            dev->write_buffers = request->next;
    }
    if (!request) {
        request = new (std::nothrow) eth_write_request;
        if (!request)
            return SCPE_MEM;
    }
    request->next = nullptr;
    ETH_PACKET &copy = request->packet;
    // A reused request still holds its previous contents, so each header field is set anew. The
    // frame always lives in msg; oversize storage is not used for writes.
    copy.oversize = nullptr;
    copy.len = packet->len;
    copy.used = packet->used;
    copy.status = packet->status;
    copy.crc_len = packet->crc_len;
    // A length beyond the buffer is refused by the writer; only what the
    // buffer holds is copied.
    size_t bytes = static_cast<size_t>(std::clamp<int32_t>(packet->len, 0, ETH_FRAME_SIZE));
    memcpy(copy.msg, packet->msg, bytes);
    sim_status st;
    {
        std::lock_guard<std::mutex> hold(*dev->writer_lock);
        // Taken before this frame joins the list, so that it is the status
        // of the writes before it even when the writer is quick.
        st = dev->write_status;
        // Starts at 1 to count the new request itself. With two already waiting the walk ends at
        // 3, and that is compared with the peak.
        int32_t length = 1;
        eth_write_request **tail = &dev->write_requests;
        for (; *tail; tail = &(*tail)->next)
            ++length;
        *tail = request;
        dev->write_queue_peak = std::max(dev->write_queue_peak, length);
        dev->writer_cond->notify_one();
    }
    // Called after the lock is released, so the routine may itself queue another frame. It runs
    // when the frame is queued, not when it has been sent.
    if (routine)
        routine(st);
    return st;
}

// Sends one frame on the transport: true when all of it went.
static bool eth_transport_send(ETH_DEV *dev, const uint8_t *data, int length)
{
    void *handle = eth_handle(dev);
    switch (dev->transport) {
    case ETH_API_PCAP:
        // Without a usable library the frame counts as sent, so no error recovery starts.
        return !pcap_usable() || pcap.sendpacket(static_cast<pcap_t *>(handle), data, length) == 0;
    case ETH_API_UDP:
        return sock_send(dev->socket, data, static_cast<size_t>(length)) == length;
    case ETH_API_NAT: {
        int n = nat_send(static_cast<nat_state *>(handle), data, length);
        // A return of 0 also counts as success for the NAT; only another length or a negative
        // value is a failure.
        return n == 0 || n == length;
    }
    default:
        return false;
    }
}

// Sends on the calling thread and may change the frame in place, so packet->msg can differ
// afterwards. After a transport failure the call lasts at least a second, as it goes through
// eth_error_reopen.
sim_status _eth_write(ETH_DEV *dev, ETH_PACKET *packet)
{
    if (!dev || !eth_handle(dev))
        return SCPE_UNATT;
    if (!packet)
        return SCPE_ARG;
    // A frame of the wrong length is refused before any counter changes and does not start the
    // error recovery.
    if (packet->len < ETH_MIN_PACKET || packet->len > ETH_MAX_PACKET)
        return SCPE_IOERR;
    uint8_t *frame = packet->msg;
    int length = packet->len;
    // An own reflection-check frame: destination, source and forward
    // address all the same.
    bool own_check = eth_is_check_form(frame, length) && eth_mac_equal(frame, frame + 6) &&
                     eth_mac_equal(frame, frame + ETH_OFF_FORWARD);
    ETH_FILTER_VIEW filter = eth_filter_view(dev);
    // Both kinds of check are decided before the rewriting below, which changes the addresses that
    // these tests compare.
    bool host_check = eth_is_host_addressed_check(dev, filter.physical_address, frame, length);
    eth_trace_packet(dev, frame, length, "writing", 0, dev->debug_bit);
    // The source and forward address become the host adapter's, while the destination stays the
    // station's. eth_receive knows the returning frame by these two fields.
    if (own_check && dev->host_nic_valid) {
        memcpy(frame + 6, dev->host_nic_address, 6);
        memcpy(frame + ETH_OFF_FORWARD, dev->host_nic_address, 6);
        eth_trace_packet(dev, frame, length, "writing-fixed", 0, dev->debug_bit);
    }
    // An unknown count of -1 is taken as 0. With reflections at 2, each check frame adds 2 to the
    // pending count, and eth_receive then drops the next two that come back.
    int32_t expected = std::max(eth_counter(dev->reflections), 0);
    if (own_check || host_check) {
        // Counted before the send, because the reader thread may see the reflection before the
        // send call has returned.
        std::lock_guard<std::mutex> hold(*dev->self_lock);
        dev->self_loopbacks_pending += expected;
        dev->self_loopbacks_sent += 1;
    }
    bool sent = eth_transport_send(dev, frame, length);
    // Counts attempts: a failed send raises this and send_packet_errors as well.
    eth_count(dev->packets_sent);
    if (!sent) {
        if (own_check || host_check) {
            // Takes back what was added above, since no reflection will follow; otherwise a later
            // genuine check frame would be swallowed.
            std::lock_guard<std::mutex> hold(*dev->self_lock);
            dev->self_loopbacks_pending -= expected;
            dev->self_loopbacks_sent -= 1;
        }
        eth_count(dev->send_packet_errors);
        eth_error_reopen(dev, "_eth_write");
        return SCPE_IOERR;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Receiving

ETH_FILTER_VIEW eth_filter_view(const ETH_DEV *dev)
{
    // Copies the settings under dev->lock, so that one frame is judged by one consistent set even
    // if the filter is changed meanwhile. The lock is not recursive, so callers must not hold it
    // already.
    ETH_FILTER_VIEW view;
    std::lock_guard<std::mutex> hold(*dev->lock);
    view.address_count = dev->address_count;
    view.promiscuous = dev->promiscuous;
    view.all_multicast = dev->all_multicast;
    view.hash_filter = dev->hash_filter;
    memcpy(view.addresses, dev->filter_addresses, sizeof view.addresses);
    memcpy(view.multicast_hash, dev->multicast_hash, sizeof view.multicast_hash);
    memcpy(view.physical_address, dev->physical_address, sizeof view.physical_address);
    return view;
}

// Receives one frame; first is false for a frame already turned from the
// host adapter's address to the station's, which must not turn again (the
// two addresses may be the same).
static void eth_receive(ETH_DEV *dev, const ETH_CAPTURE_HEADER *header, const uint8_t *data,
                        bool first);

void eth_receive_callback(ETH_DEV *dev, const ETH_CAPTURE_HEADER *header, const uint8_t *data)
{
    eth_receive(dev, header, data, true);
}

static void eth_receive(ETH_DEV *dev, const ETH_CAPTURE_HEADER *header, const uint8_t *data,
                        bool first)
{
    int length = static_cast<int>(std::min<uint32_t>(header->captured, 65536));
    if (length < 14)
        return;   // not even an Ethernet header
    // A check frame that went out through the host adapter comes back
    // addressed to it: it is taken as addressed to the station instead.
    ETH_FILTER_VIEW filter = eth_filter_view(dev);
    const uint8_t *physical = filter.physical_address;
    // The frame is copied because data is read-only, its destination and forward address are
    // replaced by the station's, and it starts again with first set to false.
    if (first && eth_is_host_addressed_check(dev, physical, data, length)) {
        std::vector<uint8_t> copy(data, data + length);
        memcpy(copy.data(), physical, 6);
        memcpy(copy.data() + ETH_OFF_FORWARD, physical, 6);
        eth_receive(dev, header, copy.data(), false);
        return;
    }
    const uint8_t *destination = data;
    const uint8_t *source = data + 6;
    bool to_me = false;
    bool from_me = false;
    // UDP and NAT have no capture filter in front of them, so for these the address tests are done
    // here.
    bool datagram = dev->transport == ETH_API_UDP || dev->transport == ETH_API_NAT;
    if (!datagram) {
        // The capture filter selected it; the multicast hash may refuse it.
        to_me = true;
        if (filter.hash_filter && eth_mac_multicast(destination) && !filter.promiscuous &&
            !filter.all_multicast)
            to_me = eth_hash_match(filter.multicast_hash, data) != 0;
    } else {
        eth_trace_packet(dev, data, length, "received", 0, dev->debug_bit);
        // Looks at the whole list, as one pass has to answer both questions: whether the frame is
        // for this station and whether this station sent it.
        for (int i = 0; i < filter.address_count; ++i) {
            if (eth_mac_equal(destination, filter.addresses[i]))
                to_me = true;
            if (eth_mac_equal(source, filter.addresses[i]))
                from_me = true;
        }
        if (filter.all_multicast && eth_mac_multicast(destination))
            to_me = true;
        if (filter.promiscuous)
            to_me = true;
        if (!to_me && filter.hash_filter && eth_mac_multicast(destination) &&
            eth_hash_match(filter.multicast_hash, data))
            to_me = true;
    }
    // Own reflection-check frames coming back.
    if (eth_is_check_form(data, length) &&
        ((eth_mac_equal(destination, physical) && eth_mac_equal(source, physical) &&
          eth_mac_equal(data + ETH_OFF_FORWARD, physical)) ||
         (dev->host_nic_valid && eth_mac_equal(source, dev->host_nic_address) &&
          eth_mac_equal(data + ETH_OFF_FORWARD, dev->host_nic_address)))) {
        bool ignore = false;
        {
            std::lock_guard<std::mutex> hold(*dev->self_lock);
            // Each returning check is counted, also those that go on to the simulator, so received
            // can exceed the number ignored.
            ++dev->self_loopbacks_rcvd;
            // Example: one check sent with reflections at 1 leaves 1 pending. The first copy
            // brings it to 0 and is dropped; a second copy finds 0 and is passed on.
            if (dev->self_loopbacks_pending > 0) {
                --dev->self_loopbacks_pending;
                ignore = true;
            }
        }
        if (ignore) {
            eth_trace_packet(dev, data, length, "ignored", 0, dev->debug_bit);
            return;
        }
        // On UDP and NAT the own source address would have the frame discarded just below. A check
        // that is not a plain reflection must still reach the simulator.
        if (datagram)
            from_me = false;
    }
    if (!to_me || (datagram && from_me))
        return;
    // The wire length decides. If fewer bytes were captured, the rest is lost and the frame can
    // only be counted; a complete one goes to eth_fix_jumbo_frame as a writable copy.
    if (header->wire > ETH_MAX_PACKET) {
        if (header->captured < header->wire) {
            eth_count(dev->jumbo_truncated);
            return;
        }
        std::vector<uint8_t> copy(data, data + length);
        eth_fix_jumbo_frame(dev, copy.data(), length);
        return;
    }
    // A true result means that the frame has been dealt with as loopback traffic, so it must not
    // be queued too.
    if (_eth_process_loopback(dev, data, length))
        return;
    // A working copy with room for the CRC: short frames are filled up to
    // the minimum, and checksums may be finished in place.
    uint8_t frame[ETH_FRAME_SIZE];
    length = std::min(length, ETH_MAX_PACKET);
    memcpy(frame, data, static_cast<size_t>(length));
    // A frame of 42 bytes, for example, gets ETH_MIN_PACKET - 42 zero bytes, and the queued length
    // is the minimum.
    if (length < ETH_MIN_PACKET) {
        memset(frame + length, 0, static_cast<size_t>(ETH_MIN_PACKET - length));
        length = ETH_MIN_PACKET;
    }
    eth_fix_offload_checksums(dev, frame, length);
    uint8_t crc[ETH_CRC_SIZE];
    // Must come after padding and checksum repair, as the CRC has to cover the final bytes.
    int crc_len = dev->append_crc ? eth_append_crc(frame, length, crc) : 0;
    eth_trace_packet(dev, frame, length, "rcvqd", 0, dev->debug_bit);
    // Taken only for the insertion. eth_filter_view at the top uses the same lock, so it could not
    // have been held from there.
    std::lock_guard<std::mutex> hold(*dev->lock);
    eth_queue_insert(&dev->read_queue, ETH_ITEM_RECEIVED, frame, 0, length, crc_len,
                     crc_len ? crc : nullptr);
    eth_count(dev->packets_received);
}

void eth_nat_receive(ETH_DEV *dev, const uint8_t *frame, int length)
{
    if (length < 0)
        return;
    ETH_CAPTURE_HEADER header{static_cast<uint32_t>(length), static_cast<uint32_t>(length)};
    eth_receive_callback(dev, &header, frame);
}

// Returns 1 with a frame or 0 without one, in which case packet->len is 0 too. The call does not
// wait, so the simulator can poll it.
int eth_packet_read(ETH_DEV *dev, ETH_PACKET *packet, eth_completion_routine routine)
{
    if (!dev || !packet || !dev->lock || !eth_handle(dev))
        return 0;
    packet->len = 0;
    bool got = false;
    {
        std::lock_guard<std::mutex> hold(*dev->lock);
        ETH_QUEUE &queue = dev->read_queue;
        if (queue.count > 0 && queue.item) {
            const ETH_PACKET &head = queue.item[queue.head].packet;
            packet->len = head.len;
            packet->crc_len = head.crc_len;
            // Copies the longer of the two lengths, so that a CRC stored behind the frame comes
            // along, but never more than the caller's buffer holds.
            size_t bytes = static_cast<size_t>(
                std::clamp<int32_t>(std::max(head.len, head.crc_len), 0, ETH_FRAME_SIZE));
            memcpy(packet->msg, head.oversize ? head.oversize : head.msg, bytes);
            eth_queue_remove(&queue);
            got = true;
        }
    }
    // Called outside the lock, so the routine may read the next frame itself.
    if (got && routine)
        routine(0);
    return got ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Queues

sim_status eth_queue_init(ETH_QUEUE *queue, int32_t max)
{
    // Overwrites the queue without freeing, so it must not hold items. If the allocation fails
    // item stays null, which the insert and remove functions take as nothing to do.
    memset(queue, 0, sizeof *queue);
    queue->item = static_cast<ETH_ITEM *>(calloc(static_cast<size_t>(max), sizeof(ETH_ITEM)));
    if (!queue->item) {
        con_printf("EthQ: failed to allocate dynamic queue[%d]\n", max);
        return SCPE_MEM;
    }
    queue->max = max;
    return SCPE_OK;
}

// Adds at the tail of a ring and overwrites the oldest item when it is full, so the newest frames
// survive. When crc is null, data itself must hold as many bytes as the larger of len and crc_len.
void eth_queue_insert(ETH_QUEUE *queue, int32_t type, const uint8_t *data, int32_t used,
                      int32_t len, int32_t crc_len, const uint8_t *crc)
{
    if (!queue || !queue->item || queue->max <= 0 || len < 0)
        return;
    // With tail at -1 the step below lands on slot 0, so an emptied queue starts again at the
    // front.
    if (queue->count == 0) {
        queue->head = 0;
        queue->tail = -1;
    }
    queue->tail = (queue->tail + 1) % queue->max;
    // Example with max 3, head 0 and tail 2: a fourth item makes tail 0, count goes back to 3,
    // head moves to 1 and loss grows by one.
    if (++queue->count > queue->max) {
        queue->count = queue->max;
        queue->head = (queue->head + 1) % queue->max;
        ++queue->loss;
    }
    queue->high = std::max(queue->high, queue->count);
    ETH_ITEM &item = queue->item[queue->tail];
    ETH_PACKET &packet = item.packet;
    item.type = type;
    packet.len = len;
    packet.used = used;
    packet.crc_len = crc_len;
    size_t size = static_cast<size_t>(std::max(len, crc_len));
    uint8_t *buffer = packet.msg;
    // A slot that is overwritten may still own a buffer from its former frame. A large frame
    // resizes it, while one that fits msg releases it, so that oversize is non-null only when it
    // holds the data.
    if (size > sizeof packet.msg) {
        auto grown = static_cast<uint8_t *>(realloc(packet.oversize, size));
        if (!grown) {
            // Without room the item carries no data.
            free(packet.oversize);
            packet.oversize = nullptr;
            packet.len = packet.crc_len = 0;
            packet.status = 0;
            return;
        }
        packet.oversize = buffer = grown;
    } else if (packet.oversize) {
        free(packet.oversize);
        packet.oversize = nullptr;
    }
    // With len 60 and crc_len 64 the first 60 bytes come from data and up to 4 from crc. This way
    // the caller need not have the CRC directly behind its frame.
    bool separate_crc = crc && crc_len > len;
    memcpy(buffer, data, separate_crc ? static_cast<size_t>(len) : size);
    if (separate_crc)
        memcpy(buffer + len, crc, std::min<size_t>(ETH_CRC_SIZE, size - static_cast<size_t>(len)));
    packet.status = 0;
}

void eth_queue_remove(ETH_QUEUE *queue)
{
    if (!queue || !queue->item || queue->count == 0)
        return;
    ETH_ITEM &item = queue->item[queue->head];
    free(item.packet.oversize);
    // Also clears the oversize pointer just freed, so that a later insert into this slot does not
    // resize or free it again.
    memset(&item, 0, sizeof item);
    queue->head = (queue->head + 1) % queue->max;
    --queue->count;
}

// Walks all max slots, not just the occupied ones, to release each extra buffer. The high and loss
// statistics are kept.
void eth_queue_clear(ETH_QUEUE *queue)
{
    if (!queue)
        return;
    if (queue->item) {
        for (int32_t i = 0; i < queue->max; ++i) {
            free(queue->item[i].packet.oversize);
            memset(&queue->item[i], 0, sizeof queue->item[i]);
        }
    }
    queue->head = queue->tail = queue->count = 0;
}

// Zeroing the record afterwards leaves item null, so that a second call finds nothing to free.
void eth_queue_free(ETH_QUEUE *queue)
{
    if (!queue)
        return;
    eth_queue_clear(queue);
    free(queue->item);
    memset(queue, 0, sizeof *queue);
}

// ---------------------------------------------------------------------------
// Traces

void eth_trace_packet(ETH_DEV *dev, const uint8_t *data, int len, const char *text, int detail,
                      uint32_t bit)
{
    // Tested before the CRC is worked out over the entire frame, which would be costly for each
    // packet with tracing off. Below 14 bytes the header fields printed here would not all be
    // present.
    if (!dev || !dev->device || !dbg_wanted(bit, dev->device) || len < 14)
        return;
    // Two buffers, because both addresses are used in the same print call.
    char destination[18];
    char source[18];
    dbg_device(bit, dev->device, "%s  dst: %s  src: %s  proto: 0x%04X  len: %d  crc: %X\n", text,
               eth_mac_text(data, destination), eth_mac_text(data + 6, source),
               eth_get_be16(data + ETH_OFF_TYPE), len,
               eth_crc32(data, static_cast<size_t>(len)));
    if (detail)
        dbg_data_rows(bit, dev->device, nullptr, data, static_cast<size_t>(len));
}

// ---------------------------------------------------------------------------
// SHOW ETHERNET

sim_status eth_show_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *rest)
{
    if (rest && *skip_spaces(rest))
        return SCPE_2MARG;
    return eth_show_devices(st, nullptr, 0, nullptr);
}

sim_status eth_show_devices(FILE *st, UNIT *, int32_t, const void *)
{
    ETH_HOST_DEVICE list[ETH_DEVICE_ROWS];
    // Set before the list is fetched, since that may load the library and would otherwise print
    // the version above the devices.
    eth_show_running = true;
    out_fprintf(st, "ETH devices:\n");
    int count = eth_get_host_devices(list, ETH_DEVICE_ROWS);
    if (count < 0) {
        out_fprintf(st, "  network support not available in simulator\n");
    } else if (count == 0) {
        out_fprintf(st, "  no network devices are available\n");
    } else {
        int width = 0;
        for (int i = 0; i < count; ++i)
            width = std::max(width, static_cast<int>(strlen(list[i].name)));
        // The number printed is the index that eth_device_open takes as ethN. The star takes
        // width, the longest name, so the descriptions line up.
        for (int i = 0; i < count; ++i)
            out_fprintf(st, " eth%d\t%-*s (%s)\n", i, width, list[i].name, list[i].description);
    }
    if (eth_pcap_state == 1)
        out_fprintf(st, "%s\n", pcap.lib_version());
    if (!eth_open_devices.empty()) {
        out_fprintf(st, "Open ETH Devices:\n");
        for (ETH_DEV *dev : eth_open_devices) {
            const char *owner = dev->device ? dev->device->name : "";
            const char *file = dev->device && dev->device->units && dev->device->units[0].file_name
                                   ? dev->device->units[0].file_name
                                   : "";
            // The device record does not keep the description, so it is looked up again by exact
            // name. A NAT or UDP device with real parameters matches no row and is shown without
            // one.
            const char *description = nullptr;
            for (int i = 0; i < count && !description; ++i)
                if (dev->name && strcmp(list[i].name, dev->name) == 0)
                    description = list[i].description;
            if (description)
                out_fprintf(st, " %-7s%s (%s)\n", owner, file, description);
            else
                out_fprintf(st, " %-7s%s\n", owner, file);
            eth_show_device(st, dev);
        }
    }
    eth_show_running = false;
    return SCPE_OK;
}

void eth_show_device(FILE *st, ETH_DEV *dev)
{
    out_fprintf(st, "Ethernet Device:\n");
    if (!dev || !dev->lock) {
        out_fprintf(st, "-- Not Attached\n");
        return;
    }
    int32_t sent;
    int32_t received;
    {
        // The three locks of the device are taken one after another and never together, so no
        // order between them needs to be kept. Each is released before printing.
        std::lock_guard<std::mutex> hold(*dev->self_lock);
        sent = dev->self_loopbacks_sent;
        received = dev->self_loopbacks_rcvd;
    }
    out_fprintf(st, "  Name:                    %s\n", dev->name);
    out_fprintf(st, "  Reflections:             %d\n", eth_counter(dev->reflections));
    out_fprintf(st, "  Self Loopbacks Sent:     %d\n", sent);
    out_fprintf(st, "  Self Loopbacks Rcvd:     %d\n", received);
    if (dev->host_nic_valid) {
        char text[18];
        out_fprintf(st, "  Host NIC Address:        %s\n", eth_mac_text(dev->host_nic_address, text));
    }
    struct COUNTER_ROW {
        const char *label;
        const int32_t *value;
    };
    const COUNTER_ROW counters[] = {
        {"  Jumbo Dropped:           %d\n", &dev->jumbo_dropped},
        {"  Jumbo Fragmented:        %d\n", &dev->jumbo_fragmented},
        {"  Jumbo Truncated:         %d\n", &dev->jumbo_truncated},
        {"  Packets Sent:            %d\n", &dev->packets_sent},
        {"  Send Packet Errors:      %d\n", &dev->send_packet_errors},
        {"  Packets Received:        %d\n", &dev->packets_received},
        {"  Read Packet Errors:      %d\n", &dev->read_packet_errors},
        {"  Error ReOpen Count:      %d\n", &dev->error_reopen_count},
        {"  Loopback Packets:        %d\n", &dev->loopback_packets},
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Counters at zero are left out, so a healthy device shows a short list.
    for (const COUNTER_ROW &row : counters)
        if (int32_t value = eth_counter(*row.value))
            out_fprintf(st, row.label, value);
#pragma GCC diagnostic pop
    int32_t count;
    int32_t high;
    int32_t loss;
    {
        std::lock_guard<std::mutex> hold(*dev->lock);
        count = dev->read_queue.count;
        high = dev->read_queue.high;
        loss = dev->read_queue.loss;
    }
    int32_t peak;
    {
        std::lock_guard<std::mutex> hold(*dev->writer_lock);
        peak = dev->write_queue_peak;
    }
    out_fprintf(st, "  Asynch Interrupts:       %s\n", "Disabled");
    out_fprintf(st, "  Read Queue: Count:       %d\n", count);
    out_fprintf(st, "  Read Queue: High:        %d\n", high);
    out_fprintf(st, "  Read Queue: Loss:        %d\n", loss);
    out_fprintf(st, "  Peak Write Queue Size:   %d\n", peak);
    if (dev->bpf_filter)
        out_fprintf(st, "  BPF Filter: %s\n", dev->bpf_filter);
    // The handle is null after a failed reopen although the device still counts as attached, hence
    // the second test.
    if (dev->transport == ETH_API_NAT && eth_handle(dev))
        nat_show(static_cast<nat_state *>(eth_handle(dev)), st);
}

// ---------------------------------------------------------------------------
// ATTACH help

sim_status eth_attach_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    const char *name = dev ? dev->name : "";
    out_fprintf(st, "%s attach help\n\n", name);
    out_fprintf(st, "   sim> SHOW ETHERNET\n");
    // The listing is fixed sample text, not the devices of this host. The adapter's name is filled
    // in so that the ATTACH lines can be typed as shown.
    out_fprintf(st, "   libpcap version 1.0.0\n");
    out_fprintf(st, "   ETH devices:\n");
    out_fprintf(st, "    eth0   en0                                  (No description available)\n");
    out_fprintf(st,
                "    eth3   nat:{optional-nat-parameters}        (Integrated NAT (SLiRP) support)\n");
    out_fprintf(st,
                "    eth4   udp:sourceport:remotehost:remoteport (Integrated UDP bridge support)\n");
    out_fprintf(st, "   sim> ATTACH %s eth0\n\n", name);
    out_fprintf(st, "or equivalently:\n\n");
    out_fprintf(st, "   sim> ATTACH %s en0\n\n", name);
    nat_attach_help(st);
    return SCPE_OK;
}

// The framework finds the library's ATTACH help and self-test through its
// hooks.
[[maybe_unused]] static const bool eth_hooks_installed = [] {
    // Assigned while the variable is initialised, without a call from elsewhere. The value itself
    // is not read, which is why it is marked maybe_unused.
    eth_library_attach_help = eth_attach_help;
    eth_library_self_test = eth_self_test;
    return true;
}();
