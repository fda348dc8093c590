// NAT transport glue over libslirp.

#include "media/sim_slirp.h"

#include <glib.h>
#include <slirp/libslirp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "host/sim_sock.h"
#include "host/sim_timer.h"
#include "media/sim_ether.h"

namespace {

constexpr uint32_t DEFAULT_GATEWAY = 0x0A000202;   // 10.0.2.2
// Longest wait of one nat_select pass in milliseconds. An armed timer that is due sooner shortens
// it.
constexpr int DEFAULT_TIMEOUT_MS = 250;
// Size of the buffers for one option, terminator included. nat_parse_redirect copies with
// snprintf, so a longer mapping text is cut at 2559 characters instead of overrunning the buffer.
constexpr size_t OPTION_TEXT_SIZE = 2560;

// Where the stack's own trace lines go (the stack has no per-instance
// context for them).
DEVICE *nat_debug_device = nullptr;
// Both globals are overwritten by each nat_open that gets past its options, so with several
// transports open the trace lines go to the device of the latest one.
uint32_t nat_debug_bits = 0;

// The format attribute stands on a separate declaration because GCC does not accept it after the
// declarator of a function definition. It lets the compiler check the arguments against fmt, which
// is parameter 2.
void nat_debug(const nat_state *state, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void nat_debug(const nat_state *state, const char *fmt, ...)
{
    // Testing here keeps callers free of debug checks. A state prints nothing until nat_open sets
    // debug_device, which happens after the stack and the wake-up socket exist.
    if (!state->debug_device || !dbg_wanted(state->debug_bits, state->debug_device))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(state->debug_bits, state->debug_device, nullptr, fmt, args);
    va_end(args);
}

// GLib calls this for messages of the "Slirp" log domain. It is registered with null user data, so
// the target device comes from the two globals above rather than from a nat_state.
void stack_log_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
    if (nat_debug_device && dbg_wanted(nat_debug_bits, nat_debug_device))
        dbg_device(nat_debug_bits, nat_debug_device, "%s\n", message ? message : "");
}

// Shares steady_clock with stack_clock_ns, so expiry times the stack computes from its nanosecond
// clock can be compared with this value directly. Changing one clock without the other would make
// timers fire at the wrong moment.
int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "a.b.c.d" in host byte order.
bool parse_address(const char *text, uint32_t *address)
{
    uint32_t value = 0;
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        unsigned part = 0;
        int digits = 0;
        // Stopping after four digits keeps part small however long the text is. A fifth digit then
        // fails the test for '.' or for the end of the text, and values such as 256 fail the range
        // check.
        while (isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
            part = part * 10 + static_cast<unsigned>(*p++ - '0');
            ++digits;
        }
        if (part > 255)
            return false;
        value = (value << 8) | part;
    }
    if (*p)
        return false;
    *address = value;
    return true;
}

// "address[/masklen]"; the length is left alone without "/n".
bool parse_address_and_length(const char *text, uint32_t *address, int *masklen)
{
    std::string copy = text;
    size_t slash = copy.find('/');
    if (slash != std::string::npos) {
        const char *digits = copy.c_str() + slash + 1;
        char *end;
        long n = strtol(digits, &end, 10);
        if (end == digits || *end || n < 0 || n > 32)
            return false;
        *masklen = static_cast<int>(n);
        // Cuts the copy at the slash so that parse_address sees the bare address. By now *masklen
        // is already stored, even if the address turns out to be bad; nat_open discards the whole
        // state in that case.
        copy.resize(slash);
    }
    return parse_address(copy.c_str(), address);
}

// The copy comes from malloc, so it must be released with free, as nat_close and the option
// setters do, and not with delete.
char *owned_copy(const char *text)
{
    return text ? strdup(text) : nullptr;
}

const char *protocol_name(int is_udp)
{
    return is_udp ? "UDP" : "TCP";
}

// ---------------------------------------------------------------------------
// Options

enum NAT_OPTION_CODE {
    OPT_DHCP,
    OPT_TFTP,
    OPT_BOOTFILE,
    OPT_NAMESERVER,
    OPT_DNS,
    OPT_DNSSEARCH,
    OPT_GATEWAY,
    OPT_NETWORK,
    OPT_NODHCP,
    OPT_UDP,
    OPT_TCP,
};

// One row per option word. A null missing text marks the value as optional; otherwise apply_option
// prints the text and fails when the value is empty.
struct NAT_OPTION {
    const char *name;
    NAT_OPTION_CODE code;
    const char *missing;   // message when the value is required and missing
};

// Matched as abbreviations in this order: the first match wins.
const NAT_OPTION nat_options[] = {
    {"DHCP", OPT_DHCP, nullptr},
    {"TFTP", OPT_TFTP, "Missing TFTP Path\n"},
    {"BOOTFILE", OPT_BOOTFILE, "Missing DHCP Boot file name\n"},
    {"NAMESERVER", OPT_NAMESERVER, "Missing nameserver\n"},
    {"DNS", OPT_DNS, "Missing nameserver\n"},
    {"DNSSEARCH", OPT_DNSSEARCH, "Missing DNS search list\n"},
    {"GATEWAY", OPT_GATEWAY, "Missing host\n"},
    {"NETWORK", OPT_NETWORK, "Missing network\n"},
    {"NODHCP", OPT_NODHCP, nullptr},
    {"UDP", OPT_UDP, "Missing UDP port mapping\n"},
    {"TCP", OPT_TCP, "Missing TCP port mapping\n"},
};

// Returns false so that a parse can be chained as "parse || bad_address(value)", giving the
// message and the failure result in one expression.
bool bad_address(const char *value)
{
    msg_status(SCPE_ARG, "Invalid NAT address: %s\n", value);
    return false;
}

// Splits the search list at ':' into a NULL-terminated array.
void set_dns_search(nat_state *state, const char *value)
{
    // A repeated DNSSEARCH replaces the earlier list. The array holds pointers into the text, so
    // the two blocks are released and rebuilt together.
    free(state->dns_search_text);
    free(state->dns_search);
    state->dns_search_text = owned_copy(value);
    // There is one more entry than there are colons, and calloc's extra zeroed slot is the
    // terminator. "a.com:b.org" has one colon, so count is 2 and three slots are allocated.
    size_t count = 1;
    for (const char *p = value; *p; ++p)
        count += *p == ':';
    state->dns_search = static_cast<char **>(calloc(count + 1, sizeof(char *)));
    size_t n = 0;
    // Each colon is overwritten with a terminator and p steps past it, until strchr finds no more
    // and p becomes null. Adjacent colons yield an empty string as an entry.
    for (char *p = state->dns_search_text; p;) {
        state->dns_search[n++] = p;
        p = strchr(p, ':');
        if (p)
            *p++ = '\0';
    }
}

// Stores one option in the state. Repeated options overwrite the earlier value, except for UDP and
// TCP, which add a forward each time. False means that a message has been printed and the open
// must be abandoned.
bool apply_option(nat_state *state, const NAT_OPTION &option, const char *value)
{
    if (option.missing && !*value) {
        msg_status(SCPE_ARG, "%s", option.missing);
        return false;
    }
    switch (option.code) {
    case OPT_DHCP:
        // Turns the server back on after an earlier NODHCP, so the later of the two options wins.
        // Without a value dhcp_start is left as it was, and derive_addresses fills it in if it is
        // still 0.
        state->dhcp_enabled = 1;
        if (*value && !parse_address(value, &state->dhcp_start))
            return bad_address(value);
        return true;
    case OPT_TFTP:
        free(state->tftp_prefix);
        state->tftp_prefix = owned_copy(value);
        return true;
    case OPT_BOOTFILE:
        free(state->boot_file);
        state->boot_file = owned_copy(value);
        return true;
    case OPT_NAMESERVER:
    case OPT_DNS:
        return parse_address(value, &state->dns) || bad_address(value);
    case OPT_DNSSEARCH:
        set_dns_search(state, value);
        return true;
    case OPT_GATEWAY:
        // GATEWAY and NETWORK write the same masklen. A "/n" on the later one wins, and an option
        // without "/n" keeps what the other one set. The given flags let derive_addresses tell
        // which address to start from.
        state->gateway_given = true;
        return parse_address_and_length(value, &state->gateway, &state->masklen) ||
               bad_address(value);
    case OPT_NETWORK:
        state->network_given = true;
        return parse_address_and_length(value, &state->network, &state->masklen) ||
               bad_address(value);
    case OPT_NODHCP:
        state->dhcp_enabled = 0;
        return true;
    case OPT_UDP:
    case OPT_TCP:
        // nat_parse_redirect reports success as 0 and prints its own message, so the result is
        // turned into a bool here without another message.
        return nat_parse_redirect(&state->redirects, value, option.code == OPT_UDP) == 0;
    }
    return false;
}

// Splits the text at commas and applies the options from left to right, stopping at the first bad
// one. Options before it have already changed the state, so on false the caller has to discard the
// state.
bool parse_options(nat_state *state, const char *text)
{
    char element[OPTION_TEXT_SIZE];
    const char *p = skip_spaces(text);
    while (*p) {
        p = scan_token(p, element, sizeof element, ',', false, false, 0);
        // Empty elements, as left by doubled commas, are skipped without an error.
        if (!element[0])
            continue;
        // Splits at the first '=', so a value may itself contain '='. An option without '=' gets
        // an empty value rather than null, which lets apply_option test *value directly.
        char *equals = strchr(element, '=');
        const char *value = "";
        if (equals) {
            *equals = '\0';
            value = skip_spaces(equals + 1);
        }
        // The name alone is uppercased. The value keeps its case, which matters for TFTP paths and
        // boot file names on hosts with case-sensitive file systems.
        for (char *c = element; *c; ++c)
            *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
        const NAT_OPTION *match = nullptr;
        for (const NAT_OPTION &option : nat_options) {
            // For text such as "=value" the name is empty. The element[0] test keeps an empty name
            // from being offered as an abbreviation, so it ends in the "Unexpected NAT argument"
            // message.
            if (element[0] && keyword_matches(element, option.name)) {
                match = &option;
                break;
            }
        }
        if (!match) {
            msg_status(SCPE_ARG, "Unexpected NAT argument: %s\n", element);
            return false;
        }
        if (!apply_option(state, *match, value))
            return false;
    }
    return true;
}

// The addresses the options leave open follow from the gateway and the
// mask length.
void derive_addresses(nat_state *state)
{
    // A mask length of 24 gives ~0u << 8, which is 255.255.255.0. A length of 0 has its own branch
    // because shifting a 32-bit value by 32 is undefined.
    state->netmask = state->masklen == 0 ? 0xFFFFFFFFu : ~0u << (32 - state->masklen);
    // NETWORK= alone places the gateway into that network; otherwise the
    // gateway decides the network.
    if (state->network_given && !state->gateway_given)
        state->gateway = state->network & state->netmask;
    state->network = state->gateway & state->netmask;
    if ((state->gateway & ~state->netmask) == 0)
        state->gateway = state->network | 2;
    // Must follow the network calculation, since the defaults are offsets into it. After NODHCP a
    // start address of 0 stays 0, and nat_show then leaves its line out.
    if (state->dhcp_start == 0 && state->dhcp_enabled)
        state->dhcp_start = state->network | 15;
    if (state->dns == 0)
        state->dns = state->network | 3;
}

// ---------------------------------------------------------------------------
// The stack's callbacks

// The stack's form of an address: its four bytes in network order.
struct in_addr to_in_addr(uint32_t address)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(address >> 24),
                              static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    struct in_addr a;
    static_assert(sizeof a == sizeof bytes);
    memcpy(&a, bytes, sizeof bytes);
    return a;
}

// The stack calls this with a complete Ethernet frame for the guest, from inside calls such as
// slirp_input and slirp_pollfds_poll. Returning len reports the whole frame as sent; the output
// routine gives no result that could say otherwise.
ssize_t stack_send_packet(const void *buf, size_t len, void *opaque)
{
    auto state = static_cast<nat_state *>(opaque);
    state->output(state->eth_dev, static_cast<const uint8_t *>(buf), static_cast<int>(len));
    return static_cast<ssize_t>(len);
}

void stack_guest_error(const char *msg, void *opaque)
{
    nat_debug(static_cast<nat_state *>(opaque), "NAT guest error: %s\n", msg);
}

int64_t stack_clock_ns(void *)
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Creates the timer unarmed (-1) and records it in state->timers, where nat_select looks for the
// nearest expiry and run_due_timers for due ones. The stack gets the nat_timer itself as its
// handle.
void *stack_timer_new(SlirpTimerCb cb, void *cb_opaque, void *opaque)
{
    auto state = static_cast<nat_state *>(opaque);
    auto timer = new nat_timer{cb, cb_opaque, -1};
    state->timers.push_back(timer);
    return timer;
}

// The pointer must leave the vector before it is deleted, or the loops over state->timers and the
// cleanup in nat_close would touch freed memory.
void stack_timer_free(void *timer, void *opaque)
{
    auto state = static_cast<nat_state *>(opaque);
    auto t = static_cast<nat_timer *>(timer);
    std::erase(state->timers, t);
    delete t;
}

// expire_time is an absolute time in milliseconds on the clock given by stack_clock_ns, not a
// delay. It takes effect at the next nat_select or run_due_timers pass.
void stack_timer_mod(void *timer, int64_t expire_time, void *)
{
    static_cast<nat_timer *>(timer)->expire_ms = expire_time;
}

// Registration of descriptors can be ignored because nat_select rebuilds the whole poll set
// through slirp_pollfds_fill on each call.
void stack_ignore_fd(int, void *) {}
void stack_notify(void *) {}

const SlirpCb stack_callbacks = {
    .send_packet = stack_send_packet,
    .guest_error = stack_guest_error,
    .clock_get_ns = stack_clock_ns,
    .timer_new = stack_timer_new,
    .timer_free = stack_timer_free,
    .timer_mod = stack_timer_mod,
    .register_poll_fd = stack_ignore_fd,
    .unregister_poll_fd = stack_ignore_fd,
    .notify = stack_notify,
};

// Event bits between the stack's and the poll descriptors'.
struct EVENT_MAP {
    int stack;
    int16_t glue;
};
// Used in both directions: stack_add_poll maps requested events to the NAT_POLL bits, and
// stack_get_revents maps results back. A request for input and output becomes 1 | 4 = 5.
const EVENT_MAP event_map[] = {
    {SLIRP_POLL_IN, NAT_POLL_IN},   {SLIRP_POLL_OUT, NAT_POLL_OUT}, {SLIRP_POLL_PRI, NAT_POLL_PRI},
    {SLIRP_POLL_ERR, NAT_POLL_ERR}, {SLIRP_POLL_HUP, NAT_POLL_HUP},
};

// The returned index is the stack's handle for this entry, handed back later to stack_get_revents.
// Entry 0 is the wake-up socket, so the stack's sockets start at 1. The vector must keep its order
// between the fill and the poll.
int stack_add_poll(int fd, int events, void *opaque)
{
    auto state = static_cast<nat_state *>(opaque);
    int16_t mine = 0;
    for (const EVENT_MAP &row : event_map)
        if (events & row.stack)
            mine = static_cast<int16_t>(mine | row.glue);
    state->pollfds.push_back({fd, mine, 0});
    return static_cast<int>(state->pollfds.size() - 1);
}

int stack_get_revents(int idx, void *opaque)
{
    auto state = static_cast<nat_state *>(opaque);
    // An index outside the current poll set reports no events instead of reading past the vector.
    if (idx < 0 || static_cast<size_t>(idx) >= state->pollfds.size())
        return 0;
    int result = 0;
    for (const EVENT_MAP &row : event_map)
        if (state->pollfds[static_cast<size_t>(idx)].revents & row.glue)
            result |= row.stack;
    return result;
}

void run_due_timers(nat_state *state)
{
    // The time is read once for the whole pass. A timer that its callback re-arms for a later
    // moment is therefore not due again in this pass, which lets the loop end.
    int64_t now = now_ms();
    // A callback may re-arm or free timers: look again after each.
    for (bool ran = true; ran;) {
        ran = false;
        for (nat_timer *timer : state->timers) {
            if (timer->expire_ms >= 0 && timer->expire_ms <= now) {
                // Disarmed before the callback runs, so that an expiry the callback sets survives.
                // Clearing it afterwards would lose the re-arm, and could write to a timer the
                // callback has freed.
                timer->expire_ms = -1;
                timer->callback(timer->opaque);
                ran = true;
                break;
            }
        }
    }
}

// The wake-up socket: a datagram socket bound and connected to itself, on a
// port taken from the clock.
int open_wake_socket()
{
    WALL_TIME now = sim_os_wall_time();
    // The low 16 bits of the wall clock in milliseconds give the starting port, so transports
    // opened at different moments tend to start their search at different ports.
    uint32_t port = static_cast<uint32_t>((now.seconds * 1000 + now.nanoseconds / 1000000) & 0xFFFF);
    for (int tries = 0; tries < 65535; ++tries, port = (port + 1) & 0xFFFF) {
        // Port 0 would ask the system to pick a port, and the socket could not then be connected
        // to its own address. Skipping it, the search from 65534 goes on with 65535, 1, 2, and its
        // 65535 tries cover ports 1 to 65535.
        if (port == 0)
            port = 1;
        std::string address = "localhost:" + std::to_string(port);
        // The same address serves as the local and the remote end, so a datagram sent on this
        // socket arrives on it again. nat_send uses that to end a wait in nat_select.
        int sock = sock_connect(address.c_str(), address.c_str(), nullptr, SOCK_OPT_DATAGRAM);
        if (sock != SOCK_NONE)
            return sock;
    }
    return SOCK_NONE;
}

}   // namespace

char *nat_address_text(uint32_t address, char *buffer)
{
    snprintf(buffer, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
             (address >> 8) & 0xFF, address & 0xFF);
    return buffer;
}

int nat_parse_redirect(nat_redirect **list, const char *text, int is_udp)
{
    char copy[OPTION_TEXT_SIZE];
    snprintf(copy, sizeof copy, "%s", text);
    char *first = strchr(copy, ':');
    char *second = first ? strchr(first + 1, ':') : nullptr;
    // strspn admits digits alone, so signs and blanks are refused. The limit of five digits keeps
    // the value at 99999 or less, within atoi's range, before the check for 1 to 65535.
    auto decimal_port = [](const char *p, int *port) {
        if (!*p || strspn(p, "0123456789") != strlen(p) || strlen(p) > 5)
            return false;
        *port = atoi(p);
        return *port >= 1 && *port <= 65535;
    };
    int host_port = 0;
    int guest_port = 0;
    // Both colons must be present with something after each. "8080::80" passes here because the
    // character after the first colon is the second colon; its empty address is then caught by
    // parse_address below.
    if (!first || !second || !first[1] || !second[1]) {
        msg_status(SCPE_ARG, "redir %s syntax error\n", protocol_name(is_udp));
        return -1;
    }
    *first = '\0';
    *second = '\0';
    if (!decimal_port(copy, &host_port) || !decimal_port(second + 1, &guest_port)) {
        msg_status(SCPE_ARG, "redir %s syntax error\n", protocol_name(is_udp));
        return -1;
    }
    uint32_t guest = 0;
    if (!parse_address(first + 1, &guest) || guest == 0) {
        msg_status(SCPE_ARG, "%s redirection error: an IP address must be specified\n",
                   protocol_name(is_udp));
        return -1;
    }
    *list = new nat_redirect{guest, is_udp ? 1 : 0, guest_port, host_port, *list};
    return 0;
}

int nat_add_redirects(void *stack, nat_redirect *list)
{
    if (!list)
        return 0;
    // The list holds the options last first; the forwards go in option order.
    int failures = nat_add_redirects(stack, list->next);
    // The host side is bound to address 0, meaning any local interface. A failure is counted and
    // reported without stopping, so one attempt shows the user which of the forwards cannot be set
    // up.
    if (slirp_add_hostfwd(static_cast<Slirp *>(stack), list->is_udp, to_in_addr(0),
                          list->host_port, to_in_addr(list->guest_address),
                          list->guest_port) < 0) {
        char guest[16];
        con_printf("Can't establish redirector for: redir %s   =%d:%s:%d\n",
                   protocol_name(list->is_udp), list->host_port,
                   nat_address_text(list->guest_address, guest), list->guest_port);
        ++failures;
    }
    return failures;
}

// Builds the transport in dependent steps: options, derived addresses, the stack, the forwards,
// then the wake-up socket. Each failure path goes through nat_close, which copes with a partly
// built state. The caller owns the result and ends it with nat_close.
nat_state *nat_open(const char *args, ETH_DEV *eth_dev, DEVICE *debug_device,
                    uint32_t debug_bits)
{
    auto state = new nat_state;
    state->args = owned_copy(args ? args : "");
    state->eth_dev = eth_dev;
    state->output = eth_nat_receive;
    // Set before the options are parsed, so that GATEWAY can replace it and derive_addresses has
    // an address to work from when no option is given.
    state->gateway = DEFAULT_GATEWAY;
    if (!parse_options(state, state->args)) {
        // nat_close runs before errno is set because its cleanup calls may change errno.
        nat_close(state);
        errno = EINVAL;
        return nullptr;
    }
    derive_addresses(state);

    // GLib log handlers belong to the process, not to a stack instance, so a single registration
    // serves later opens too. The fatal and recursion flags are in the mask so that messages
    // carrying them also reach the handler.
    static bool log_handler_installed = false;
    if (!log_handler_installed) {
        g_log_set_handler("Slirp",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                                      G_LOG_FLAG_RECURSION),
                          stack_log_handler, nullptr);
        log_handler_installed = true;
    }
    nat_debug_device = debug_device;
    nat_debug_bits = debug_bits;

    SlirpConfig config = {};
    config.version = SLIRP_CONFIG_VERSION_MAX;
    config.in_enabled = true;
    config.vnetwork = to_in_addr(state->network);
    config.vnetmask = to_in_addr(state->netmask);
    config.vhost = to_in_addr(state->gateway);
    config.in6_enabled = false;
    config.tftp_path = state->tftp_prefix;
    config.bootfile = state->boot_file;
    config.vdhcp_start = to_in_addr(state->dhcp_start);
    config.vnameserver = to_in_addr(state->dns);
    config.vdnssearch = const_cast<const char **>(state->dns_search);
#if SLIRP_CONFIG_VERSION_MAX >= 4
    // The field exists from configuration version 4 on, so the test keeps this building against
    // older libslirp headers.
    config.disable_dhcp = !state->dhcp_enabled;
#endif
    // The state is passed as the opaque pointer and comes back in the callbacks. Its output
    // routine and eth_dev are set before this call because the stack may use the callbacks from
    // here on.
    state->stack = slirp_new(&config, &stack_callbacks, state);
    // The null test comes first, since forwards can only be added to an existing stack. A single
    // refused forward fails the whole open.
    if (!state->stack || nat_add_redirects(state->stack, state->redirects) != 0) {
        nat_close(state);
        errno = EINVAL;
        return nullptr;
    }
    state->wake_socket = open_wake_socket();
    if (state->wake_socket == SOCK_NONE) {
        // Saved first, because nat_close can overwrite the errno that explains why the socket
        // failed.
        int error = errno;
        nat_close(state);
        errno = error;
        return nullptr;
    }
    // This must be the first entry: nat_select trims the vector to one element on each call and
    // looks for the wake-up event at index 0.
    state->pollfds.push_back({state->wake_socket, NAT_POLL_IN, 0});
    state->debug_device = debug_device;
    state->debug_bits = debug_bits;
    nat_show(state, stdout);
    // The tests keep the summary from appearing twice when the log or debug stream is stdout, or
    // when both are the same stream.
    if (log_stream && log_stream != stdout)
        nat_show(state, log_stream);
    if (debug_stream && debug_stream != stdout && debug_stream != log_stream)
        nat_show(state, debug_stream);
    return state;
}

// Accepts null and a partly built state. It takes no lock before deleting the state, so the reader
// and writer threads must have stopped using it.
void nat_close(nat_state *state)
{
    if (!state)
        return;
    free(state->args);
    free(state->tftp_prefix);
    free(state->boot_file);
    free(state->dns_search_text);
    free(state->dns_search);
    // The forwards are withdrawn while the stack still exists, using the host port and protocol of
    // the entry before it is deleted.
    while (nat_redirect *r = state->redirects) {
        state->redirects = r->next;
        if (state->stack)
            slirp_remove_hostfwd(static_cast<Slirp *>(state->stack), r->is_udp, to_in_addr(0),
                                 r->host_port);
        delete r;
    }
    state->pollfds.clear();
    if (state->wake_socket != SOCK_NONE)
        sock_close(state->wake_socket);
    // A frame is on one of these two lists or in the hands of nat_dispatch, so with the reader
    // stopped this releases the queued and the spare frames.
    for (nat_frame *list : {state->free_frames, state->send_queue}) {
        while (list) {
            nat_frame *next = list->next;
            delete list;
            list = next;
        }
    }
    // The stack may release its timers through stack_timer_free during cleanup, so the state and
    // its timer list must still be alive. Those timers leave the vector, and the loop below
    // deletes just the remaining ones, without a double delete.
    if (state->stack)
        slirp_cleanup(static_cast<Slirp *>(state->stack));
    for (nat_timer *timer : state->timers)
        delete timer;
    delete state;
}

// Copies the frame, so the caller may reuse its buffer on return. Returns -1 for a null state, a
// negative length or a frame over 1520 bytes. It does not call the stack itself, which leaves
// stack processing to the thread in nat_dispatch.
int nat_send(nat_state *state, const uint8_t *frame, int length)
{
    if (!state || length < 0 || static_cast<size_t>(length) > sizeof(nat_frame::data))
        return -1;
    bool was_empty;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // Spent frames come back from nat_dispatch to this list, so new memory is needed only when
        // more frames are queued than before.
        nat_frame *buffer = state->free_frames;
        if (buffer)
            state->free_frames = buffer->next;
        else
            buffer = new nat_frame;
        memcpy(buffer->data, frame, static_cast<size_t>(length));
        buffer->length = length;
        buffer->next = nullptr;
        // tail points at the link to be filled, first the queue head and then the next fields. An
        // empty queue therefore needs no special case, and frames keep their order.
        nat_frame **tail = &state->send_queue;
        was_empty = *tail == nullptr;
        while (*tail)
            tail = &(*tail)->next;
        *tail = buffer;
    }
    // An empty datagram ends the reader's wait at once.
    static const uint8_t nothing = 0;
    // A queue that already held frames has had its wake-up sent, so one datagram covers a burst.
    // The send happens after the lock is released, so the reader does not wake just to block on
    // it.
    if (was_empty)
        sock_send(state->wake_socket, &nothing, 0);
    return length;
}

int nat_select(nat_state *state)
{
    uint32_t timeout = DEFAULT_TIMEOUT_MS;
    // Drops the stack's entries of the previous pass and keeps the wake-up socket.
    // slirp_pollfds_fill then appends the sockets of this pass through stack_add_poll and may
    // lower the timeout.
    state->pollfds.resize(1);
    slirp_pollfds_fill(static_cast<Slirp *>(state->stack), &timeout, stack_add_poll, state);
    int64_t now = now_ms();
    // Each armed timer can only shorten the wait. With 250 ms to go and a timer due in 40 ms the
    // timeout becomes 40; an overdue timer makes it 0, so the wait returns at once and
    // nat_dispatch can run it.
    for (const nat_timer *timer : state->timers)
        if (timer->expire_ms >= 0)
            timeout = static_cast<uint32_t>(
                std::clamp<int64_t>(timer->expire_ms - now, 0, static_cast<int64_t>(timeout)));

    // Kept per thread so that its memory is reused from pass to pass. Entry i corresponds to
    // pollfds[i], which the copying of results below depends on.
    thread_local std::vector<SOCK_WAIT> waits;
    waits.resize(state->pollfds.size());
    for (size_t i = 0; i < state->pollfds.size(); ++i) {
        const nat_pollfd &p = state->pollfds[i];
        uint8_t wanted = 0;
        if (p.events & NAT_POLL_IN)
            wanted |= SOCK_WAIT_READ;
        if (p.events & NAT_POLL_OUT)
            wanted |= SOCK_WAIT_WRITE;
        if (p.events & (NAT_POLL_PRI | NAT_POLL_ERR | NAT_POLL_HUP))
            wanted |= SOCK_WAIT_EXCEPT;
        waits[i] = {p.socket, wanted, 0};
    }
    int ready = sock_wait(waits.data(), waits.size(), static_cast<int>(timeout));
    // Cleared before the early returns, so after a failed or timed-out wait stack_get_revents does
    // not report events from an earlier pass.
    for (nat_pollfd &p : state->pollfds)
        p.revents = 0;
    if (ready < 0)
        return 0;
    if (ready == 0)
        return 1;
    for (size_t i = 0; i < state->pollfds.size(); ++i) {
        nat_pollfd &p = state->pollfds[i];
        int16_t got = 0;
        if (waits[i].ready & SOCK_WAIT_READ)
            got |= NAT_POLL_IN;
        if (waits[i].ready & SOCK_WAIT_WRITE)
            got |= NAT_POLL_OUT;
        if (waits[i].ready & SOCK_WAIT_EXCEPT)
            got |= NAT_POLL_PRI;
        // Masked with the request, so the stack does not see an event it did not ask for on that
        // socket.
        p.revents = static_cast<int16_t>(got & p.events);
    }
    // The wake-up datagram has to be read, or the socket would stay readable and later waits would
    // return at once. Its content is not used; the frames are in send_queue.
    if (state->pollfds[0].revents & NAT_POLL_IN) {
        uint8_t drain[32];
        sock_receive(state->wake_socket, drain, sizeof drain);
    }
    // Tested once up front because the loops below run over the descriptor range and the wait
    // list, which is wasted work when nothing would be printed.
    if (state->debug_device && dbg_wanted(state->debug_bits, state->debug_device)) {
        nat_debug(state, "Select returned %d\n", ready);
        int highest = -1;
        for (const SOCK_WAIT &w : waits)
            if (w.wanted || w.ready)
                highest = std::max(highest, w.sock);
        for (int fd = 0; fd <= highest; ++fd) {
            uint8_t before = 0;
            uint8_t after = 0;
            for (const SOCK_WAIT &w : waits) {
                if (w.sock == fd) {
                    before |= w.wanted;
                    after |= w.ready;
                }
            }
            nat_debug(state, "%d: save_rfd=%d, rfd=%d\n", fd, (before & SOCK_WAIT_READ) != 0,
                      (after & SOCK_WAIT_READ) != 0);
            nat_debug(state, "%d: save_wfd=%d, wfd=%d\n", fd, (before & SOCK_WAIT_WRITE) != 0,
                      (after & SOCK_WAIT_WRITE) != 0);
            nat_debug(state, "%d: save_xfd=%d, xfd=%d\n", fd, (before & SOCK_WAIT_EXCEPT) != 0,
                      (after & SOCK_WAIT_EXCEPT) != 0);
        }
    }
    // The offset keeps the results apart: one ready socket gives 2, while 1 stands for a timeout
    // and 0 for a failed wait.
    return ready + 1;
}

// Runs on the reader thread after nat_select and should follow a timeout as well, since due timers
// are run here. It relies on the poll set that nat_select filled.
void nat_dispatch(nat_state *state)
{
    std::unique_lock<std::mutex> hold(state->lock);
    while (nat_frame *frame = state->send_queue) {
        state->send_queue = frame->next;
        // The lock is released while the stack works. slirp_input may call back into the output
        // routine, and holding the lock would stall nat_send, or deadlock if that path queued a
        // frame. The frame is already unlinked, so no other thread reaches it.
        hold.unlock();
        slirp_input(static_cast<Slirp *>(state->stack), frame->data, frame->length);
        hold.lock();
        // The frame is recycled only after slirp_input has returned, because nat_send may
        // overwrite its data as soon as it is on the free list.
        frame->next = state->free_frames;
        state->free_frames = frame;
    }
    hold.unlock();
    // The 0 says that the wait did not fail. The stack fetches the results of its sockets through
    // stack_get_revents, using the indexes it got during the fill.
    slirp_pollfds_poll(static_cast<Slirp *>(state->stack), 0, stack_get_revents, state);
    run_due_timers(state);
}

// The forwards in option order (the list holds them last first).
static void show_redirects(FILE *st, const nat_redirect *r)
{
    if (!r)
        return;
    show_redirects(st, r->next);
    char guest[16];
    out_fprintf(st, "        redir %3s     =%d:%s:%d\n", protocol_name(r->is_udp), r->host_port,
                nat_address_text(r->guest_address, guest), r->guest_port);
}

// Prints the settings in effect after derive_addresses, not just the options as typed. It does
// nothing without a stack, since the connection table at the end comes from it.
void nat_show(nat_state *state, FILE *st)
{
    if (!state || !state->stack)
        return;
    char a[16];
    char b[16];
    out_fprintf(st, "NAT args: %s\n", state->args ? state->args : "");
    out_fprintf(st, "NAT network setup:\n");
    out_fprintf(st, "        gateway       =%s/%d", nat_address_text(state->gateway, a),
                state->masklen);
    out_fprintf(st, "(%s)\n", nat_address_text(state->netmask, b));
    out_fprintf(st, "        DNS           =%s\n", nat_address_text(state->dns, a));
    if (state->dhcp_start)
        out_fprintf(st, "        dhcp_start    =%s\n", nat_address_text(state->dhcp_start, a));
    if (state->boot_file)
        out_fprintf(st, "        dhcp bootfile =%s\n", state->boot_file);
    if (state->dns_search) {
        out_fprintf(st, "        DNS domains   =");
        // The array ends with a null pointer, so no count is stored. The separator is printed
        // before each entry but the first.
        for (char **d = state->dns_search; *d; ++d)
            out_fprintf(st, "%s%s", d == state->dns_search ? "" : ", ", *d);
        out_fprintf(st, "\n");
    }
    if (state->tftp_prefix)
        out_fprintf(st, "        tftp prefix   =%s\n", state->tftp_prefix);
    show_redirects(st, state->redirects);
    // The stack returns the table as a string that the caller must release with g_free. It is
    // printed through "%s" so that a percent sign in it is not taken as a format.
    if (char *table = slirp_connection_info(static_cast<Slirp *>(state->stack))) {
        out_fprintf(st, "%s", table);
        g_free(table);
    }
}

void nat_attach_help(FILE *st)
{
    static const char *const lines[] = {
        "NAT options:\n",
        "    DHCP{=dhcp_start_address}           Enables the DHCP server and gives the\n",
        "                                        first address it hands out\n",
        "    BOOTFILE=bootfilename               Boot file name the DHCP server gives\n",
        "    TFTP=tftp-base-path                 Enables the TFTP server with this\n",
        "                                        directory as its root\n",
        "    NAMESERVER=nameserver_ipaddres      Name server address the DHCP server gives\n",
        "    DNS=nameserver_ipaddres             Name server address the DHCP server gives\n",
        "    DNSSEARCH=domain{:domain{:domain}}  Domain search list the DHCP server gives\n",
        "    GATEWAY=host_ipaddress{/masklen}    Gateway address of the network\n",
        "    NETWORK=network_ipaddress{/masklen} Network address of the network\n",
        "    UDP=port:address:address's-port     Forwards a host UDP port to the guest\n",
        "    TCP=port:address:address's-port     Forwards a host TCP port to the guest\n",
        "    NODHCP                              Disables the DHCP server\n",
        "Default NAT Options: GATEWAY=10.0.2.2, masklen=24(netmask is 255.255.255.0)\n",
        "                     DHCP=10.0.2.15, NAMESERVER=10.0.2.3\n",
        "    The name server is a proxy to the host's active name server.\n",
        "\n",
        "The 'address' of a port mapping is the guest's own address: 10.0.2.15 when\n",
        "the DHCP server assigned it, or any static address from 10.0.2.4 to\n",
        "10.0.2.14.\n",
        "\n",
        "NAT limitations\n",
        "\n",
        "    1) ICMP support is limited: ping may or may not work.\n",
        "    2) UDP broadcasts are not received reliably.\n",
        "    3) Protocols other than TCP and UDP (GRE, DECnet, LAT, clustering)\n",
        "       are not supported.\n",
        "    4) On Unix hosts an unprivileged user cannot forward host ports\n",
        "       below 1024.\n",
        "\n",
        "NAT can upset protocols such as NFS whose servers refuse connections from\n",
        "non-privileged ports.\n",
    };
    // Printed through "%s" as well, so help lines may contain percent signs without being read as
    // formats.
    for (const char *line : lines)
        out_fprintf(st, "%s", line);
}
