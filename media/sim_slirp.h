// NAT transport glue: the "nat:" Ethernet transport over the user-mode
// TCP/IP stack libslirp.
//
// The stack gives the simulated machine a private IPv4 network with a
// gateway, a DHCP server, a DNS proxy, a TFTP server and host port forwards.
// This glue parses the option text given after "nat:", creates the stack
// instance, installs the forwards, queues frames from the controller for
// the stack (nat_send, on the Ethernet writer thread), and runs the stack's
// socket wait and processing on the Ethernet reader thread (nat_select,
// nat_dispatch), where the stack hands frames for the guest to the output
// routine.  The stack itself reads SLIRP_DEBUG; its trace lines go to the
// debug output under the device and debug bits given at open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "framework/sim_records.h"

struct ETH_DEV;

struct nat_redirect {
    uint32_t guest_address;   // host byte order
    int is_udp;               // 1 UDP, 0 TCP
    int guest_port;
    int host_port;
    nat_redirect *next;
};

struct nat_frame {
    nat_frame *next;
    uint8_t data[1520];
    int length;
};

// Event bits of a poll descriptor.
constexpr int16_t NAT_POLL_IN = 1;
constexpr int16_t NAT_POLL_PRI = 2;
constexpr int16_t NAT_POLL_OUT = 4;
constexpr int16_t NAT_POLL_ERR = 8;
constexpr int16_t NAT_POLL_HUP = 16;

struct nat_pollfd {
    int socket;
    int16_t events;
    int16_t revents;
};

// A timer of the stack (it asks for them; the reader thread runs them).
struct nat_timer {
    void (*callback)(void *opaque);
    void *opaque;
    int64_t expire_ms;   // -1: not armed
};

using nat_output_routine = void (*)(ETH_DEV *dev, const uint8_t *frame, int length);

// One open nat transport (the ETH_DEV's handle).  Addresses are IPv4 in host
// byte order.
struct nat_state {
    void *stack = nullptr;           // the libslirp instance
    char *args = nullptr;
    uint32_t network = 0;
    uint32_t netmask = 0;
    int masklen = 24;
    uint32_t gateway = 0;
    int dhcp_enabled = 1;
    uint32_t dhcp_start = 0;         // 0: default
    uint32_t dns = 0;                // 0: default
    char *boot_file = nullptr;
    char *tftp_prefix = nullptr;
    char *dns_search_text = nullptr;
    char **dns_search = nullptr;     // NULL-terminated, into dns_search_text
    nat_redirect *redirects = nullptr;
    std::vector<nat_pollfd> pollfds;   // entry 0 is the wake-up socket
    int wake_socket = -1;
    nat_frame *send_queue = nullptr;   // frames for the stack, oldest first
    nat_frame *free_frames = nullptr;
    std::mutex lock;                   // over send_queue and free_frames
    ETH_DEV *eth_dev = nullptr;
    nat_output_routine output = nullptr;
    DEVICE *debug_device = nullptr;
    uint32_t debug_bits = 0;
    std::vector<nat_timer *> timers;
    bool network_given = false;        // NETWORK= without GATEWAY= places the gateway
    bool gateway_given = false;
};

// Opens the transport with the option text; NULL (after a message) when an
// option is wrong or the stack refuses a forward.
nat_state *nat_open(const char *args, ETH_DEV *eth_dev, DEVICE *debug_device,
                    uint32_t debug_bits);
void nat_close(nat_state *state);
// Queues a frame for the stack and wakes the reader: length.
int nat_send(nat_state *state, const uint8_t *frame, int length);
// Waits for the stack's sockets (at most 250 ms): 0 after a failed wait, 1
// after a timeout, else the number of ready sockets + 1.
int nat_select(nat_state *state);
// Hands the queued frames to the stack, then lets it process its sockets and
// timers.
void nat_dispatch(nat_state *state);
void nat_show(nat_state *state, FILE *st);
// "hostport:guestaddress:guestport" onto the head of the list: 0 or -1.
int nat_parse_redirect(nat_redirect **list, const char *text, int is_udp);
// Adds the forwards in the order of the options: the number of failures.
int nat_add_redirects(void *stack, nat_redirect *list);
// The NAT part of the Ethernet ATTACH help.
void nat_attach_help(FILE *st);
// "a.b.c.d" of a host-order address; buffer of at least 16 bytes.
char *nat_address_text(uint32_t address, char *buffer);
