// The sockets library: address texts, listeners and connections on the
// loopback interface, the built-in IPv4 resolver and the error texts.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/sim_sock.h"

namespace {

// Tests the sockets library in layers: address parsing, then real stream and datagram traffic over
// loopback, then the error texts and the built-in IPv4 resolver. A connection test takes a port
// number from free_port, opens sockets on it and polls through accept_soon or check_soon, because
// the calls return at once instead of waiting. SOCK_NONE stands for no socket throughout. Messages
// the library prints are captured from standard output and compared, including the cases where it
// must stay silent.
struct ParseCase {
    const char *text;
    const char *default_host;
    const char *compare;
    int result;
    const char *host;
    const char *port;
};

TEST(SockParseAddress, Forms)
{
    // A lone number is a port and takes the default host, but a lone host is an error. Numeric
    // ports run from 1 to 65535, so 0 and 65536 fail; a service name must be known and is handed
    // back as text, not as its number. With a compare address the host must match it, and the IPv4
    // and IPv6 loopback addresses count as equal.
    const ParseCase cases[] = {
        {"2323", "localhost", nullptr, 0, "localhost", "2323"},
        {"[::1]:2323", nullptr, nullptr, 0, "::1", "2323"},
        {"[::1]", "localhost", nullptr, -1, "", ""},
        {":2323", "localhost", nullptr, 0, "localhost", "2323"},
        {"example:23", "localhost", nullptr, 0, "example", "23"},
        {"host:0", nullptr, nullptr, -1, "", ""},
        {"host:65536", nullptr, nullptr, -1, "", ""},
        {"host:65535", nullptr, nullptr, 0, "host", "65535"},
        {"host:telnet", nullptr, nullptr, 0, "host", "telnet"},
        {"host:nosuchservice", nullptr, nullptr, -1, "", ""},
        {"host:", nullptr, nullptr, -1, "", ""},
        {"::1]:23", nullptr, nullptr, -1, "", "23"},
        {"", "localhost", nullptr, -1, "", ""},
        {"127.0.0.1:80", nullptr, "localhost", 0, "127.0.0.1", "80"},
        {"10.0.0.1:80", nullptr, "localhost", -1, "10.0.0.1", "80"},
        {"127.0.0.1:80", nullptr, "::1", 0, "127.0.0.1", "80"},
        {"[::1]:80", nullptr, "127.0.0.1", 0, "::1", "80"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The buffers start with a text no row expects, so a success that left them unwritten
        // would be noticed.
        char host[SOCK_TEXT_SIZE] = "x";
        char port[SOCK_TEXT_SIZE] = "x";
        EXPECT_EQ(sock_parse_address(c.text, host, sizeof host, c.default_host, port, sizeof port,
                                     c.compare),
                  c.result);
        // After a failure the buffers are not compared, so the host and port columns of those rows
        // have no effect.
        if (c.result == 0) {
            EXPECT_STREQ(host, c.host);
            EXPECT_STREQ(port, c.port);
        }
    }
}

TEST(SockParseAddress, TooSmallBuffersFail)
{
    char host[4];
    char port[3];
    // The port 23 fits its three bytes with the terminator, so the host, needing 7 bytes where
    // there are 4, causes this failure.
    EXPECT_EQ(sock_parse_address("abcdef:23", host, sizeof host, nullptr, port, sizeof port, nullptr), -1);
    // Here ab fits and the port is at fault: 2323 needs 5 bytes and has 3.
    EXPECT_EQ(sock_parse_address("ab:2323", host, sizeof host, nullptr, port, sizeof port, nullptr), -1);
}

TEST(SockParseAddress, LocalPortForm)
{
    char host[SOCK_TEXT_SIZE], port[SOCK_TEXT_SIZE], local[SOCK_TEXT_SIZE];
    ASSERT_EQ(sock_parse_address_local("1111:localhost:2222", host, port, local), 0);
    EXPECT_STREQ(local, "1111");
    EXPECT_STREQ(host, "localhost");
    EXPECT_STREQ(port, "2222");
    ASSERT_EQ(sock_parse_address_local("localhost:2222", host, port, local), 0);
    // The buffer still held 1111 from the call before, so this shows that a text without a local
    // port clears it.
    EXPECT_STREQ(local, "");
    EXPECT_STREQ(host, "localhost");
    ASSERT_EQ(sock_parse_address_local("2222", host, port, local), 0);
    // No default host is passed in this form; the function supplies localhost itself.
    EXPECT_STREQ(host, "localhost");
}

// The port a listener was bound to.
int bound_port(int sock)
{
    // Large enough for either address family; the family that getsockname stores decides which
    // layout the port is read from.
    sockaddr_storage a;
    socklen_t length = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr *>(&a), &length);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
}

// Binding to port 0 makes the system choose an unused number, which bound_port reads back. The
// socket never listens or connects, so the number can be bound again as soon as it is closed.
int free_port()
{
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    int port = bound_port(s);
    close(s);
    return port;
}

// Accepts within a few seconds; SOCK_NONE otherwise.
int accept_soon(int listener, char **peer)
{
    // 400 tries 5 ms apart give about two seconds. When peer is not null, the address text stored
    // there is the caller's to free.
    for (int i = 0; i < 400; ++i) {
        int s = sock_accept(listener, peer, 0);
        if (s != SOCK_NONE)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return SOCK_NONE;
}

// Polls until the connection is decided: 1 means connected and -1 failed. A result of 0 means it
// was still pending after about two seconds, which fails either expectation.
int check_soon(int sock)
{
    int state = 0;
    for (int i = 0; i < 400 && state == 0; ++i) {
        state = sock_check_connect(sock);
        if (state == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state;
}

TEST(SockConnections, DualStackListenerReportsDottedPeer)
{
    std::string port = std::to_string(free_port());
    // Starts at 1, a value the parser's results of 0 and -1 cannot be confused with.
    int status = 1;
    int listener = sock_open_listener(port.c_str(), &status, 0);
    ASSERT_NE(listener, SOCK_NONE);
    EXPECT_EQ(status, 0);
    // Nothing waiting: no socket, no message.
    EXPECT_EQ(sock_accept(listener, nullptr, 0), SOCK_NONE);

    int client = sock_connect(("127.0.0.1:" + port).c_str(), nullptr, nullptr, SOCK_OPT_NODELAY);
    ASSERT_NE(client, SOCK_NONE);
    char *peer = nullptr;
    int served = accept_soon(listener, &peer);
    ASSERT_NE(served, SOCK_NONE);
    ASSERT_NE(peer, nullptr);
    EXPECT_STREQ(peer, "127.0.0.1");
    free(peer);
    EXPECT_EQ(check_soon(client), 1);

    char *local = nullptr;
    char *remote = nullptr;
    EXPECT_EQ(sock_names(served, &local, &remote), 0);
    EXPECT_EQ(std::string(local), "[127.0.0.1]:" + port);
    // The client's port was chosen by the system, so just the start of the text is compared: rfind
    // with position 0 gives 0 when the text begins with the prefix.
    EXPECT_EQ(std::string(remote).rfind("[127.0.0.1]:", 0), 0u);
    free(local);
    free(remote);

    // Data both ways; nothing waiting reads as 0, a closed peer as -1.
    const uint8_t hello[] = {'h', 'i'};
    EXPECT_EQ(sock_send(client, hello, 2), 2);
    uint8_t buffer[16];
    int got = 0;
    for (int i = 0; i < 200 && got == 0; ++i) {
        // sock_read_result turns the -1 of an empty socket into 0, so the loop goes on until data
        // arrives or the tries run out.
        got = sock_read_result(sock_receive(served, buffer, sizeof buffer));
        if (!got)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, 2);
    EXPECT_EQ(sock_read_result(sock_receive(served, buffer, sizeof buffer)), 0);
    sock_close(client);
    int closed = 1;
    for (int i = 0; i < 200 && closed != 0; ++i) {
        // The raw result is used here because sock_read_result would give 0 both for nothing
        // waiting and for the end of the stream. Raw, the first is -1 and the second 0, which ends
        // the loop.
        closed = sock_receive(served, buffer, sizeof buffer);
        if (closed < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(closed, 0);   // end of stream
    sock_close(served);
    sock_close(listener);
}

TEST(SockConnections, ConnectToClosedPortFailsLater)
{
    std::string port = std::to_string(free_port());
    int sock = sock_connect(("127.0.0.1:" + port).c_str(), nullptr, nullptr, 0);
    // Without SOCK_OPT_BLOCKING the call returns before the outcome is known, so even a connection
    // that will be refused yields a socket, and the caller has to close it.
    ASSERT_NE(sock, SOCK_NONE);
    EXPECT_EQ(check_soon(sock), -1);
    sock_close(sock);
    // Blocking: refused quietly.
    testing::internal::CaptureStdout();
    // When blocking, the refusal is known before the return, so the result is SOCK_NONE and there
    // is nothing to close.
    EXPECT_EQ(sock_connect(("127.0.0.1:" + port).c_str(), nullptr, nullptr, SOCK_OPT_BLOCKING),
              SOCK_NONE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SockConnections, ListenerOnBusyPortReportsBind)
{
    std::string port = std::to_string(free_port());
    int first = sock_open_listener(port.c_str(), nullptr, 0);
    ASSERT_NE(first, SOCK_NONE);
    testing::internal::CaptureStdout();
    int status = 1;
    EXPECT_EQ(sock_open_listener(port.c_str(), &status, 0), SOCK_NONE);
    EXPECT_EQ(status, 0);   // the text parsed; the bind failed
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sockets: bind error " + std::to_string(EADDRINUSE) + " - Address already in use\n");
    EXPECT_EQ(sock_open_listener("bad:port:x", &status, 0), SOCK_NONE);
    // A text that cannot be parsed is told apart from a failed bind by the status, as both return
    // SOCK_NONE.
    EXPECT_EQ(status, -1);
    sock_close(first);
}

TEST(SockConnections, DatagramPair)
{
    std::string a = std::to_string(free_port());
    std::string b = std::to_string(free_port());
    // The first address is the peer and the second the local one, so the two calls mirror each
    // other: sa sends from a to b, sb from b to a. Both exist before the first send, since a
    // datagram to an unbound port would be lost.
    int sa = sock_connect(("127.0.0.1:" + b).c_str(), ("127.0.0.1:" + a).c_str(), nullptr,
                          SOCK_OPT_DATAGRAM);
    int sb = sock_connect(("127.0.0.1:" + a).c_str(), ("127.0.0.1:" + b).c_str(), nullptr,
                          SOCK_OPT_DATAGRAM);
    ASSERT_NE(sa, SOCK_NONE);
    ASSERT_NE(sb, SOCK_NONE);
    const uint8_t packet[] = {1, 2, 3};
    EXPECT_EQ(sock_send(sa, packet, 3), 3);
    uint8_t buffer[8];
    int got = 0;
    for (int i = 0; i < 200 && got <= 0; ++i) {
        got = sock_read_result(sock_receive(sb, buffer, sizeof buffer));
        if (got <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, 3);
    sock_close(sa);
    sock_close(sb);
}

TEST(SockErrors, TextsNameTheOperation)
{
    errno = ECONNREFUSED;
    EXPECT_EQ(std::string(sock_error_text("connect")),
              "Sockets: connect error " + std::to_string(ECONNREFUSED) + " - Connection refused\n");
    errno = EINPROGRESS;
    // This text has a space before the newline, and the comparison is exact.
    EXPECT_EQ(std::string(sock_error_text("x")),
              "Sockets: x error " + std::to_string(EINPROGRESS) + " - Operation now in progress \n");
    errno = ENOSPC;
    // An error without a text of its own is reported by number alone.
    EXPECT_EQ(std::string(sock_error_text("read")),
              "Sockets: read error " + std::to_string(ENOSPC) + "\n");
    // Building the message must leave errno as it was, so a caller can still examine it
    // afterwards.
    EXPECT_EQ(errno, ENOSPC);
}

TEST(SockErrors, ReadResults)
{
    EXPECT_EQ(sock_read_result(5), 5);
    EXPECT_EQ(sock_read_result(0), 0);
    // Nothing waiting is not an error on a non-blocking socket, so it reads as 0 bytes.
    errno = EWOULDBLOCK;
    EXPECT_EQ(sock_read_result(-1), 0);
    // A reset by the other end is a normal way to lose a connection: it gives -1 without a
    // message, unlike the bad descriptor below.
    errno = ECONNRESET;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sock_read_result(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    errno = EBADF;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sock_read_result(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sockets: read error " + std::to_string(EBADF) + "\n");
}

TEST(SockApi, LoadsHostResolverOnce)
{
    EXPECT_EQ(sock_load_api(), 1);
    EXPECT_EQ(sock_api_state, 1);
    // A repeated call reports the same success, so callers need not track whether the resolver was
    // loaded.
    EXPECT_EQ(sock_load_api(), 1);
}

TEST(SockBuiltinResolver, IPv4Only)
{
    addrinfo *result = nullptr;
    addrinfo hints = {};
    // With neither a host nor a service there is nothing to resolve. The calls that follow change
    // one hint or argument at a time, so each error has a single cause.
    EXPECT_EQ(sock_ipv4_getaddrinfo(nullptr, nullptr, &hints, &result), EAI_NONAME);
    hints.ai_family = AF_INET6;
    EXPECT_EQ(sock_ipv4_getaddrinfo("127.0.0.1", "80", &hints, &result), EAI_FAMILY);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = 5;
    EXPECT_EQ(sock_ipv4_getaddrinfo("127.0.0.1", "80", &hints, &result), EAI_SOCKTYPE);
    hints.ai_socktype = SOCK_STREAM;
    EXPECT_EQ(sock_ipv4_getaddrinfo("127.0.0.1", "nosuchservice", &hints, &result), EAI_SERVICE);
    hints.ai_flags = AI_NUMERICHOST;
    // AI_NUMERICHOST rules out a name lookup, so even localhost is refused.
    EXPECT_EQ(sock_ipv4_getaddrinfo("localhost", "80", &hints, &result), EAI_NONAME);

    hints.ai_flags = 0;
    ASSERT_EQ(sock_ipv4_getaddrinfo("127.0.0.1", "telnet", &hints, &result), 0);
    ASSERT_NE(result, nullptr);
    auto sin = reinterpret_cast<sockaddr_in *>(result->ai_addr);
    EXPECT_EQ(result->ai_family, AF_INET);
    EXPECT_EQ(result->ai_socktype, SOCK_STREAM);
    // Port and address are stored in network byte order and are converted before the comparison;
    // telnet is port 23.
    EXPECT_EQ(ntohs(sin->sin_port), 23);
    EXPECT_EQ(ntohl(sin->sin_addr.s_addr), 0x7F000001u);
    char host[64], service[16];
    EXPECT_EQ(sock_ipv4_getnameinfo(result->ai_addr, result->ai_addrlen, host, sizeof host, service,
                                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(service, "23");
    char tiny[4];
    // The dotted text needs 10 bytes with its terminator, so 4 must give an error and not a
    // shortened address. The service is left out by passing null and 0.
    EXPECT_EQ(sock_ipv4_getnameinfo(result->ai_addr, result->ai_addrlen, tiny, sizeof tiny, nullptr,
                                    0, NI_NUMERICHOST),
              EAI_OVERFLOW);
    // The list is released by the resolver's own function before result is used for the next call.
    sock_ipv4_freeaddrinfo(result);

    // Without a node: the any-address when passive, else loopback.
    hints.ai_flags = AI_PASSIVE;
    ASSERT_EQ(sock_ipv4_getaddrinfo(nullptr, "2323", &hints, &result), 0);
    EXPECT_EQ(reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr.s_addr, htonl(INADDR_ANY));
    sock_ipv4_freeaddrinfo(result);
    hints.ai_flags = 0;
    ASSERT_EQ(sock_ipv4_getaddrinfo(nullptr, "2323", &hints, &result), 0);
    EXPECT_EQ(reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr.s_addr,
              htonl(INADDR_LOOPBACK));
    sock_ipv4_freeaddrinfo(result);

    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    // The family is checked even though the structure is otherwise all zeros: an IPv6 address is
    // refused, not misread as IPv4.
    EXPECT_EQ(sock_ipv4_getnameinfo(reinterpret_cast<sockaddr *>(&v6), sizeof v6, host, sizeof host,
                                    nullptr, 0, 0),
              EAI_FAMILY);
}

}   // namespace
