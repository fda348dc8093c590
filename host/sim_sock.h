// Sockets library: a thin layer over the host's sockets that every network
// user goes through (the terminal multiplexer and through it the console and
// the remote console, the Ethernet UDP tunnel, the NAT wake-up socket).
//
// It parses "host:port" texts (defaults, IPv6 in brackets), resolves names,
// opens listening, connecting and accepted sockets that are non-blocking
// unless asked otherwise, turns host errors into one-line texts and sorts
// receive results into data, nothing now, or a lost connection.
//
// Socket handles are the host's descriptors; SOCK_NONE (-1) means no socket.
// Descriptor 0 is a valid socket.
#pragma once

#include <cstddef>
#include <cstdint>

struct addrinfo;
struct sockaddr;

constexpr int SOCK_NONE = -1;

// Option bits of the socket routines.
constexpr int SOCK_OPT_REUSEADDR = 1;   // SO_REUSEADDR instead of exclusive use
constexpr int SOCK_OPT_DATAGRAM = 2;    // UDP instead of TCP
constexpr int SOCK_OPT_NODELAY = 4;     // TCP_NODELAY
constexpr int SOCK_OPT_BLOCKING = 8;    // leave the socket blocking

// Buffer sizes of sock_parse_address_local's outputs.
constexpr size_t SOCK_TEXT_SIZE = 640;

// 0 not tried, 1 host entry points loaded, 2 host library missing, 3 an entry
// point missing; with 2 or 3 the built-in IPv4 resolver is used.
extern int sock_api_state;

// Looks up the host's getaddrinfo, getnameinfo and freeaddrinfo once (start-up);
// 1 when all three were found.  A later call returns the recorded result.
int sock_load_api();

// The resolver in use (the host's, or the built-in IPv4 one).
extern int (*sock_getaddrinfo)(const char *node, const char *service, const struct addrinfo *hints,
                               struct addrinfo **result);
extern int (*sock_getnameinfo)(const struct sockaddr *address, unsigned length, char *host,
                               size_t host_size, char *service, size_t service_size, int flags);
extern void (*sock_freeaddrinfo)(struct addrinfo *list);
// The built-in IPv4 resolver (same contract as the standard routines).
int sock_ipv4_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                          struct addrinfo **result);
int sock_ipv4_getnameinfo(const struct sockaddr *address, unsigned length, char *host,
                          size_t host_size, char *service, size_t service_size, int flags);
void sock_ipv4_freeaddrinfo(struct addrinfo *list);

// "Sockets: <operation> error <n> - <text>\n" for the last host socket error
// (without " - <text>" when the error has no text of its own).  The text
// lives in storage of the calling thread.
const char *sock_error_text(const char *operation);
// The last host socket error number.
int sock_last_error();

// Splits "host:port" (or "port", "[v6]:port", ":port"); 0 or -1.  With a
// compare address, 0 only when the host and that address share an address.
int sock_parse_address(const char *text, char *host, size_t host_size, const char *default_host,
                       char *port, size_t port_size, const char *compare);
// "[localport:]host:port" with default host "localhost"; buffers of
// SOCK_TEXT_SIZE bytes.  0 or -1.
int sock_parse_address_local(const char *text, char *host, char *port, char *local_port);

// A listening TCP socket on "[interface:]port", or SOCK_NONE.  *status (when
// given) receives the result of parsing the address (0 or -1).
int sock_open_listener(const char *address, int *status, int options);
// A socket connecting to destination (host defaulting to default_host),
// bound to local when given; SOCK_NONE on failure.  Non-blocking connects
// complete later (sock_check_connect).
int sock_connect(const char *destination, const char *local, const char *default_host,
                 int options);
// An accepted connection or SOCK_NONE (nothing waiting, or an error).  With
// peer given, *peer receives a heap text of the numeric peer host.
int sock_accept(int listener, char **peer, int options);
// 1 connected, 0 still pending, -1 failed.
int sock_check_connect(int sock);
// Heap texts "[host]:port" of the socket's own and the peer's address (either
// pointer may be NULL); the caller frees them.  0.
int sock_names(int sock, char **local, char **peer);
// Sorts the result of a receive: bytes, 0 (nothing now) or -1 (connection
// gone or error; an unexpected error is printed).
int sock_read_result(int n);
// Receives without blocking: the host's result (bytes, 0 when the peer
// closed, -1 with the error in sock_last_error).
int sock_receive(int sock, uint8_t *buffer, size_t size);
// Sends without blocking and without SIGPIPE: bytes sent, 0 when the socket
// cannot take more now, -1 on an error.
int sock_send(int sock, const uint8_t *data, size_t size);
// Shuts down both directions and closes the socket.
void sock_close(int sock);

// Waiting on several sockets at once (the Ethernet reader and the NAT
// transport): each entry names a socket and the conditions wanted; the wait
// fills in those that hold.  An error or hang-up counts as readable and
// writable, as the host's select reports it.
constexpr uint8_t SOCK_WAIT_READ = 1;
constexpr uint8_t SOCK_WAIT_WRITE = 2;
constexpr uint8_t SOCK_WAIT_EXCEPT = 4;   // urgent (out-of-band) data
struct SOCK_WAIT {
    int sock;
    uint8_t wanted;
    uint8_t ready;
};
// Waits up to timeout_ms (negative: no limit): the number of ready entries,
// 0 after the timeout or an interrupted wait, -1 on an error (errno kept).
int sock_wait(SOCK_WAIT *entries, size_t count, int timeout_ms);
