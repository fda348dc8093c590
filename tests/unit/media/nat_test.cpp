// The NAT transport: options, the network it sets up, and real traffic
// through the stack: a DHCP lease, ICMP to the gateway, UDP and TCP to
// listeners of this process, and host port forwards to the guest.  The
// guest is a Station that builds its frames by hand and answers ARP.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ether_fixture.h"
#include "media/sim_slirp.h"
#include "tests/unit/command_runner.h"

using testing::HasSubstr;

namespace {

const uint8_t guest_mac[6] = {0x08, 0x00, 0x2B, 0x5A, 0x5A, 0x01};
const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void append16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void append32(Bytes &b, uint32_t v)
{
    append16(b, static_cast<uint16_t>(v >> 16));
    append16(b, static_cast<uint16_t>(v));
}

// The parts of a received IPv4 frame the tests look at.
struct Packet {
    // Ports, sequence, ack and flags stay 0 where the protocol has none or the packet is too short
    // for its header. Addresses and ports are plain numbers, as be32 and be16 read them, and
    // compare directly with ipv4_address.
    uint8_t protocol = 0;
    uint32_t source = 0;
    uint32_t destination = 0;
    uint16_t source_port = 0;
    uint16_t destination_port = 0;
    uint32_t sequence = 0;
    uint32_t ack = 0;
    uint8_t flags = 0;
    Bytes data;   // transport payload
    bool checksums_ok = false;
};

// Returns nothing for a frame that is not IPv4 or is shorter than its IP total length. Lengths are
// taken from the headers and not from the frame size, so padding behind a short packet does not
// end up in data.
std::optional<Packet> parse_ipv4(const Bytes &f)
{
    if (f.size() < 34 || be16(&f[12]) != 0x0800)
        return std::nullopt;
    const uint8_t *ip = &f[14];
    int header = (ip[0] & 0x0F) * 4;
    int total = be16(ip + 2);
    if (f.size() < static_cast<size_t>(14 + total))
        return std::nullopt;
    Packet p;
    p.protocol = ip[9];
    p.source = be32(ip + 12);
    p.destination = be32(ip + 16);
    p.checksums_ok = ipv4_checksums_valid(f);
    const uint8_t *t = ip + header;
    int length = total - header;
    if (p.protocol == 17 && length >= 8) {
        p.source_port = be16(t);
        p.destination_port = be16(t + 2);
        p.data.assign(t + 8, t + be16(t + 4));
    } else if (p.protocol == 6 && length >= 20) {
        p.source_port = be16(t);
        p.destination_port = be16(t + 2);
        p.sequence = be32(t + 4);
        p.ack = be32(t + 8);
        p.flags = t[13];
        // The upper four bits count 32-bit words: 0x50 gives 20, where the data starts when there
        // are no TCP options.
        int data_offset = (t[12] >> 4) * 4;
        p.data.assign(t + data_offset, t + length);
    } else {
        // Other protocols, ICMP among them, keep their header in data, so data[0] is then the ICMP
        // type. The same goes for a UDP or TCP packet too short for its header.
        p.data.assign(t, t + length);
    }
    return p;
}

// A guest on the NAT network.
class Guest {
public:
    Guest() : station_(guest_mac) {}
    ~Guest() { station_.close(); }

    // The open prints the network set-up on standard output, which is captured even when output is
    // null. The text is handed over before the status is looked at, so failed opens can be checked
    // for their messages.
    sim_status open(const std::string &options, std::string *output = nullptr)
    {
        testing::internal::CaptureStdout();
        sim_status st = station_.open("nat:" + options);
        std::string text = testing::internal::GetCapturedStdout();
        if (output)
            *output = text;
        if (st == SCPE_OK)
            station_.set_filter(1, 0);   // DHCP answers are broadcasts
        return bare_status(st);
    }
    nat_state *state() { return static_cast<nat_state *>(station_.dev()->handle); }
    Station &station() { return station_; }

    // A source of 0 stands for the guest's own address. Before the lease that is 0 too, so DHCP
    // requests go out from 0.0.0.0. The frame is addressed to gateway_mac even where the IP
    // destination is the broadcast address.
    void send_ip(uint32_t destination, uint8_t protocol, const Bytes &payload,
                 uint32_t source = 0)
    {
        Ipv4 ip{source ? source : address, destination, protocol};
        station_.send(ethernet_frame(gateway_mac, guest_mac, 0x0800, ipv4_packet(ip, payload)));
    }

    // The next IPv4 packet that satisfies match; ARP requests for the guest
    // are answered on the way.
    std::optional<Packet> expect(const std::function<bool(const Packet &)> &match,
                                 int timeout_ms = 5000)
    {
        std::optional<Packet> found;
        station_.receive_matching(
            [&](const Bytes &f) {
                // ARP comes first, because the stack may have to ask for the guest's MAC address
                // before it can send the packet being waited for.
                if (answer_arp(f))
                    return false;
                auto p = parse_ipv4(f);
                if (p && match(*p)) {
                    found = p;
                    // Until there is a lease, the gateway's MAC address is learned from the source
                    // of the matched frame; afterwards it stays fixed.
                    if (f.size() >= 12 && address == 0)
                        memcpy(gateway_mac, &f[6], 6);
                    return true;
                }
                return false;
            },
            timeout_ms);
        return found;
    }

    // Builds the UDP segment of a DHCP request; type is the message type, 1 for DISCOVER and 3 for
    // REQUEST. requested and server are left out when 0, as in a DISCOVER, which has no offer to
    // refer to yet.
    Bytes dhcp(uint8_t type, uint32_t xid, uint32_t requested, uint32_t server)
    {
        Bytes b = {1, 1, 6, 0};
        append32(b, xid);
        append16(b, 0);
        append16(b, 0x8000);   // answer by broadcast
        for (int i = 0; i < 4; ++i)
            append32(b, 0);    // ciaddr, yiaddr, siaddr, giaddr
        b.insert(b.end(), guest_mac, guest_mac + 6);
        // 10 bytes fill up the 16-byte hardware address field; 64 and 128 are the server name and
        // boot file fields. The fixed part is then 236 bytes long, and behind the 4-byte cookie
        // the options start at 240, where dhcp_answer looks for them in a reply.
        b.resize(b.size() + 10 + 64 + 128);
        append32(b, 0x63825363);
        Bytes options = {53, 1, type};
        if (requested) {
            options.insert(options.end(), {50, 4});
            append32(options, requested);
        }
        if (server) {
            options.insert(options.end(), {54, 4});
            append32(options, server);
        }
        options.push_back(255);
        options.resize(312, 0);
        b.insert(b.end(), options.begin(), options.end());
        // The UDP checksum covers the IP addresses, so source 0 and the broadcast destination must
        // be the ones the caller also gives to send_ip.
        return udp_segment(0, 0xFFFFFFFF, 68, 67, b);
    }

    struct Lease {
        uint8_t type = 0;
        uint32_t address = 0;
        uint32_t server = 0;
        uint32_t mask = 0;
        uint32_t router = 0;
        uint32_t dns = 0;
    };

    std::optional<Lease> dhcp_answer(uint32_t xid)
    {
        // The minimum of 240 bytes is tested before the transaction number at 4 is read, and it
        // also covers the assigned address at 16.
        auto p = expect([&](const Packet &p) {
            return p.protocol == 17 && p.source_port == 67 && p.destination_port == 68 &&
                   p.data.size() >= 240 && be32(&p.data[4]) == xid;
        });
        if (!p)
            return std::nullopt;
        EXPECT_TRUE(p->checksums_ok);
        Lease lease;
        lease.address = be32(&p->data[16]);
        // Walks options of code, length and value. For 53, 1, 2 at 240 the type becomes 2 and the
        // next option is read at 240 + 2 + 1 = 243. Code 255 ends the list, and code 0 is a single
        // byte without a length.
        for (size_t i = 240; i + 1 < p->data.size() && p->data[i] != 255;) {
            uint8_t code = p->data[i];
            if (code == 0) {
                ++i;
                continue;
            }
            uint8_t length = p->data[i + 1];
            const uint8_t *v = &p->data[i + 2];
            if (code == 53 && length == 1)
                lease.type = v[0];
            else if (length >= 4 && code == 54)
                lease.server = be32(v);
            else if (length >= 4 && code == 1)
                lease.mask = be32(v);
            else if (length >= 4 && code == 3)
                lease.router = be32(v);
            else if (length >= 4 && code == 6)
                lease.dns = be32(v);
            i += 2 + length;
        }
        return lease;
    }

    // DISCOVER, OFFER, REQUEST, ACK.
    bool take_lease()
    {
        send_ip(0xFFFFFFFF, 17, dhcp(1, 0x1001, 0, 0), 0);
        auto offer = dhcp_answer(0x1001);
        if (!offer || offer->type != 2) {
            ADD_FAILURE() << "no offer " << (offer ? offer->type : -1);
            return false;
        }
        // A new transaction number keeps a late answer to the first request from being taken for
        // this one. The address and server of the offer are repeated so that the server can tell
        // which offer is accepted.
        send_ip(0xFFFFFFFF, 17, dhcp(3, 0x1002, offer->address, offer->server), 0);
        auto ack = dhcp_answer(0x1002);
        if (!ack || ack->type != 5) {
            ADD_FAILURE() << "no ack " << (ack ? ack->type : -1);
            return false;
        }
        // Set only after the ACK. From here on send_ip uses the address, answer_arp replies for it
        // and expect stops learning the gateway's MAC address.
        address = ack->address;
        return true;
    }

    uint32_t address = 0;
    uint8_t gateway_mac[6] = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};

private:
    // Answers "who has <guest>"; true for any ARP frame.
    bool answer_arp(const Bytes &f)
    {
        if (f.size() < 42 || be16(&f[12]) != 0x0806)
            return false;
        const uint8_t *arp = &f[14];
        // Operation 1 is a request, and the address it asks for lies at offset 24. Without a lease
        // there is no address to answer for.
        if (be16(arp + 6) == 1 && address && be32(arp + 24) == address) {
            Bytes reply = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
            reply.insert(reply.end(), guest_mac, guest_mac + 6);
            append32(reply, address);
            reply.insert(reply.end(), arp + 8, arp + 18);   // the asker's address pair
            station_.send(ethernet_frame(arp + 8, guest_mac, 0x0806, reply));
        }
        return true;
    }

    Station station_;
};

class Nat : public testing::Test {
protected:
    // Runs once before the first test. XE has to be registered before ShowEthernetShowsTheNetwork
    // can attach it, and the running thread is entered as the simulator thread.
    static void SetUpTestSuite()
    {
        simulator_thread = pthread_self();
        register_xe();
        disable_capture_library();
    }
    // The guest on a network with these options, holding its DHCP lease.
    void leased(const std::string &options = "")
    {
        // ASSERT only leaves this helper and not the test, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(g.open(options), SCPE_OK);
        ASSERT_TRUE(g.take_lease());
    }
    const uint32_t gateway = ipv4_address("10.0.2.2");
    Guest g;
};

// ---------------------------------------------------------------------------
// Options and the network they set up

TEST_F(Nat, DefaultNetwork)
{
    std::string output;
    ASSERT_EQ(g.open("", &output), SCPE_OK) << output;
    nat_state *s = g.state();
    char text[16];
    EXPECT_STREQ(nat_address_text(s->network, text), "10.0.2.0");
    EXPECT_STREQ(nat_address_text(s->netmask, text), "255.255.255.0");
    EXPECT_STREQ(nat_address_text(s->gateway, text), "10.0.2.2");
    EXPECT_STREQ(nat_address_text(s->dhcp_start, text), "10.0.2.15");
    EXPECT_STREQ(nat_address_text(s->dns, text), "10.0.2.3");
    EXPECT_EQ(s->dhcp_enabled, 1);
    EXPECT_THAT(output, HasSubstr("NAT args: \n"
                                  "NAT network setup:\n"
                                  "        gateway       =10.0.2.2/24(255.255.255.0)\n"
                                  "        DNS           =10.0.2.3\n"
                                  "        dhcp_start    =10.0.2.15\n"));
    EXPECT_THAT(output, HasSubstr("Eth: opened OS device nat:\n"));
}

TEST_F(Nat, OptionsShapeTheNetwork)
{
    struct Case {
        const char *options;
        const char *lines;
    };
    const Case cases[] = {
        {"GATEWAY=192.168.5.1/16",
         "        gateway       =192.168.5.1/16(255.255.0.0)\n"
         "        DNS           =192.168.0.3\n"
         "        dhcp_start    =192.168.0.15\n"},
        {"gateway=10.1.0.0", "        gateway       =10.1.0.2/24(255.255.255.0)\n"},
        {"d=10.0.2.20", "        dhcp_start    =10.0.2.20\n"},
        {"dn=10.0.2.9", "        DNS           =10.0.2.9\n"},
        {"NETWORK=192.168.7.0/24", "        gateway       =192.168.7.2/24(255.255.255.0)\n"},
        {"dnssearch=a.example:b.example, bootfile=vmunix, tftp=/srv/tftp",
         "        dhcp bootfile =vmunix\n"
         "        DNS domains   =a.example, b.example\n"
         "        tftp prefix   =/srv/tftp\n"},
    };
    for (const Case &c : cases) {
        // Hides the fixture's g. Its destructor closes the network at the end of each round,
        // before the next one opens.
        Guest g;
        std::string output;
        ASSERT_EQ(g.open(c.options, &output), SCPE_OK) << c.options << output;
        EXPECT_THAT(output, HasSubstr(c.lines)) << c.options;
        EXPECT_THAT(output, HasSubstr(std::string("NAT args: ") + c.options + "\n"));
    }
    std::string output;
    ASSERT_EQ(g.open("no", &output), SCPE_OK);
    EXPECT_EQ(g.state()->dhcp_enabled, 0) << "no abbreviates NODHCP";
    EXPECT_THAT(output, testing::Not(HasSubstr("dhcp_start")));
}

TEST_F(Nat, OptionErrors)
{
    struct Case {
        const char *options;
        const char *message;
    };
    const Case cases[] = {
        {"foo", "Unexpected NAT argument: FOO\n"},
        {"tcp=2323:10.0.2.15", "redir TCP syntax error\n"},
        {"udp=53:10.0.2.15:", "redir UDP syntax error\n"},
        {"udp=5353:0.0.0.0:53", "UDP redirection error: an IP address must be specified\n"},
        {"tcp=99999:10.0.2.15:23", "redir TCP syntax error\n"},
        {"tftp", "Missing TFTP Path\n"},
        {"bootfile=", "Missing DHCP Boot file name\n"},
        {"dns", "Missing nameserver\n"},
        {"dnssearch", "Missing DNS search list\n"},
        {"gateway", "Missing host\n"},
        {"network", "Missing network\n"},
        {"udp", "Missing UDP port mapping\n"},
        {"tcp", "Missing TCP port mapping\n"},
        {"gateway=300.1.2.3", "Invalid NAT address: 300.1.2.3\n"},
        {"gateway=10.0.2.2/40", "Invalid NAT address: 10.0.2.2/40\n"},
    };
    for (const Case &c : cases) {
        Guest g;
        std::string output;
        EXPECT_EQ(g.open(c.options, &output), SCPE_OPENERR) << c.options;
        EXPECT_THAT(output, HasSubstr(c.message)) << c.options;
        EXPECT_THAT(output, HasSubstr("Eth: open error - ")) << c.options;
    }
}

TEST_F(Nat, ForwardsAreInstalledInOptionOrder)
{
    int tcp_port = free_tcp_port();
    int udp_port = free_udp_port();
    std::string output;
    std::string options = "tcp=" + std::to_string(tcp_port) + ":10.0.2.15:23,udp=" +
                          std::to_string(udp_port) + ":10.0.2.15:53";
    ASSERT_EQ(g.open(options, &output), SCPE_OK) << output;
    std::string tcp_line = "        redir TCP     =" + std::to_string(tcp_port) + ":10.0.2.15:23\n";
    std::string udp_line = "        redir UDP     =" + std::to_string(udp_port) + ":10.0.2.15:53\n";
    ASSERT_THAT(output, HasSubstr(tcp_line));
    ASSERT_THAT(output, HasSubstr(udp_line));
    EXPECT_LT(output.find(tcp_line), output.find(udp_line));
}

TEST_F(Nat, ForwardThatTheStackRefusesFailsTheOpen)
{
    // The port is taken on every interface already.
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    // Address and port stay 0: the socket takes every interface and the system picks a free port,
    // which getsockname then reports.
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &length);
    int port = ntohs(a.sin_port);
    std::string output;
    EXPECT_EQ(g.open("tcp=" + std::to_string(port) + ":10.0.2.15:23", &output), SCPE_OPENERR);
    EXPECT_THAT(output, HasSubstr("Can't establish redirector for: redir TCP   =" +
                                  std::to_string(port) + ":10.0.2.15:23\n"));
    close(taken);
}

// ---------------------------------------------------------------------------
// Traffic

TEST_F(Nat, DhcpLease)
{
    ASSERT_EQ(g.open(""), SCPE_OK);
    g.send_ip(0xFFFFFFFF, 17, g.dhcp(1, 0x77, 0, 0), 0);
    auto offer = g.dhcp_answer(0x77);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->type, 2);
    EXPECT_EQ(offer->address, ipv4_address("10.0.2.15"));
    EXPECT_EQ(offer->server, gateway);
    EXPECT_EQ(offer->mask, ipv4_address("255.255.255.0"));
    EXPECT_EQ(offer->router, gateway);
    EXPECT_EQ(offer->dns, ipv4_address("10.0.2.3"));
    g.send_ip(0xFFFFFFFF, 17, g.dhcp(3, 0x78, offer->address, offer->server), 0);
    auto ack = g.dhcp_answer(0x78);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->type, 5);
    EXPECT_EQ(ack->address, offer->address);
}

TEST_F(Nat, NoDhcpServerWithNodhcp)
{
    ASSERT_EQ(g.open("nodhcp"), SCPE_OK);
    g.send_ip(0xFFFFFFFF, 17, g.dhcp(1, 0x79, 0, 0), 0);
    // Silence is the expected result, so the whole time is spent waiting; one second replaces the
    // usual five.
    auto offer = g.expect([](const Packet &p) { return p.source_port == 67; }, 1000);
    EXPECT_FALSE(offer);
}

TEST_F(Nat, PingTheGateway)
{
    ASSERT_NO_FATAL_FAILURE(leased());
    Bytes echo = {8, 0, 0, 0, 0x12, 0x34, 0x00, 0x01, 'e', 'c', 'h', 'o'};
    uint16_t c = ip_checksum(echo.data(), echo.size());
    echo[2] = static_cast<uint8_t>(c >> 8);
    echo[3] = static_cast<uint8_t>(c);
    g.send_ip(gateway, 1, echo);
    auto reply = g.expect([&](const Packet &p) { return p.protocol == 1 && p.source == gateway; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data[0], 0) << "echo reply";
    // Identifier, sequence number and text must come back unchanged. The first four bytes are left
    // out because type and checksum differ in a reply.
    EXPECT_EQ(Bytes(reply->data.begin() + 4, reply->data.end()),
              Bytes(echo.begin() + 4, echo.end()));
    EXPECT_TRUE(reply->checksums_ok);
}

// A UDP or TCP socket of the host side on 127.0.0.1.
int host_socket(int type, int port, bool listening)
{
    // With listening set the socket is bound to the port, otherwise it is connected to it. For UDP
    // the connect only fixes the peer, so that plain write and read work. The result is -1 when
    // bind or connect fails.
    int s = socket(AF_INET, type, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (listening) {
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return -1;
        if (type == SOCK_STREAM)
            listen(s, 1);
    } else if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Waits for data or, on a listening socket, for a connection. The tests call it before accept and
// read, which could otherwise block without limit.
bool readable(int s, int timeout_ms = 5000)
{
    struct pollfd p = {s, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

TEST_F(Nat, UdpToAListenerOfTheHost)
{
    int port = free_udp_port();
    int listener = host_socket(SOCK_DGRAM, port, true);
    ASSERT_GE(listener, 0);
    ASSERT_NO_FATAL_FAILURE(leased());
    Bytes ping = {'p', 'i', 'n', 'g'};
    // A datagram to the gateway's address is passed on to the same port on the host's loopback,
    // where the listener is bound.
    g.send_ip(gateway, 17, udp_segment(g.address, gateway, 5000, static_cast<uint16_t>(port), ping));
    ASSERT_TRUE(readable(listener));
    char buffer[64];
    struct sockaddr_in from = {};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(listener, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from),
                         &length);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    // The answer goes to the socket the stack uses on the host, and the stack turns it back into a
    // packet from the gateway to port 5000.
    sendto(listener, "pong", 4, 0, reinterpret_cast<sockaddr *>(&from), length);
    auto reply = g.expect([&](const Packet &p) {
        return p.protocol == 17 && p.source_port == port && p.destination_port == 5000;
    });
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(reply->data.begin(), reply->data.end()), "pong");
    EXPECT_EQ(reply->source, gateway);
    EXPECT_EQ(reply->destination, g.address);
    EXPECT_TRUE(reply->checksums_ok);
    close(listener);
}

// The guest's end of one TCP connection.
struct GuestTcp {
    Guest &g;
    uint32_t peer;
    uint16_t local_port;
    uint16_t peer_port;
    uint32_t next = 1000;   // our next sequence number
    uint32_t acked = 0;     // the peer's next sequence number

    void send(uint8_t flags, const Bytes &data = {})
    {
        g.send_ip(peer, 6, tcp_segment(g.address, peer, local_port, peer_port, next,
                                       flags & TCP_ACK ? acked : 0, flags, data));
        // A SYN or FIN takes one sequence number and data one per byte: the SYN moves next from
        // 1000 to 1001, and the five bytes of hello move it to 1006. Nothing is sent a second
        // time, so each call must carry new data or flags.
        next += static_cast<uint32_t>(data.size()) + ((flags & (TCP_SYN | TCP_FIN)) ? 1 : 0);
    }
    std::optional<Packet> expect(const std::function<bool(const Packet &)> &also)
    {
        return g.expect([&](const Packet &p) {
            return p.protocol == 6 && p.source_port == peer_port &&
                   p.destination_port == local_port && also(p);
        });
    }
};

TEST_F(Nat, TcpToAListenerOfTheHost)
{
    int port = free_tcp_port();
    int listener = host_socket(SOCK_STREAM, port, true);
    ASSERT_GE(listener, 0);
    ASSERT_NO_FATAL_FAILURE(leased());
    GuestTcp tcp{g, gateway, 4321, static_cast<uint16_t>(port)};
    tcp.send(TCP_SYN);
    auto synack = tcp.expect(
        [](const Packet &p) { return (p.flags & (TCP_SYN | TCP_ACK)) == (TCP_SYN | TCP_ACK); });
    ASSERT_TRUE(synack);
    EXPECT_EQ(synack->ack, tcp.next);
    EXPECT_TRUE(synack->checksums_ok);
    tcp.acked = synack->sequence + 1;
    // This segment carries the first data and also the ACK that completes the handshake.
    tcp.send(TCP_ACK | TCP_PSH, {'h', 'e', 'l', 'l', 'o'});
    ASSERT_TRUE(readable(listener));
    int connection = accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    ASSERT_TRUE(readable(connection));
    char buffer[16];
    ASSERT_EQ(read(connection, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    ASSERT_EQ(write(connection, "world", 5), 5);
    auto data = tcp.expect([](const Packet &p) { return !p.data.empty(); });
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->data.begin(), data->data.end()), "world");
    EXPECT_EQ(data->sequence, tcp.acked);
    EXPECT_TRUE(data->checksums_ok);
    close(connection);
    close(listener);
}

TEST_F(Nat, HostPortForwardsReachTheGuest)
{
    int tcp_port = free_tcp_port();
    int udp_port = free_udp_port();
    ASSERT_NO_FATAL_FAILURE(leased("tcp=" + std::to_string(tcp_port) + ":10.0.2.15:23,udp=" +
                                   std::to_string(udp_port) + ":10.0.2.15:53"));
    ASSERT_EQ(g.address, ipv4_address("10.0.2.15"));

    // UDP: a datagram to the host port arrives at the guest's port 53, and
    // the answer goes back to the sender.
    int client = host_socket(SOCK_DGRAM, udp_port, false);
    ASSERT_GE(client, 0);
    ASSERT_EQ(write(client, "query", 5), 5);
    auto query = g.expect([](const Packet &p) { return p.protocol == 17 && p.destination_port == 53; });
    ASSERT_TRUE(query);
    EXPECT_EQ(std::string(query->data.begin(), query->data.end()), "query");
    // The answer goes to the source address and port found in the query, so that the stack can map
    // it back to the client on the host.
    g.send_ip(query->source, 17, udp_segment(g.address, query->source, 53, query->source_port,
                                             {'a', 'n', 's'}));
    ASSERT_TRUE(readable(client));
    char buffer[16];
    ASSERT_EQ(read(client, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "ans");
    close(client);

    // TCP: a connection to the host port becomes one to the guest's port 23.
    int host = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(tcp_port));
    // Without blocking, connect returns at once, and this thread is free to play the guest and
    // answer the SYN. The poll for POLLOUT below waits for the connection instead.
    fcntl(host, F_SETFL, O_NONBLOCK);
    connect(host, reinterpret_cast<sockaddr *>(&a), sizeof a);
    auto syn = g.expect([](const Packet &p) {
        return p.protocol == 6 && p.destination_port == 23 && (p.flags & TCP_SYN);
    });
    ASSERT_TRUE(syn);
    GuestTcp tcp{g, syn->source, 23, syn->source_port};
    // Here the guest is the called side: it acknowledges the SYN and sends its own, starting at
    // 1000.
    tcp.acked = syn->sequence + 1;
    tcp.send(TCP_SYN | TCP_ACK);
    struct pollfd p = {host, POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the host's connect completes";
    ASSERT_EQ(write(host, "abc", 3), 3);
    auto data = tcp.expect([](const Packet &p) { return !p.data.empty(); });
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->data.begin(), data->data.end()), "abc");
    close(host);
}

TEST_F(Nat, ShowEthernetShowsTheNetwork)
{
    CommandResult attach = run_command("ATTACH XE nat:dns=10.0.2.5");
    ASSERT_EQ(bare_status(attach.status), SCPE_OK) << attach.output;
    // SHOW has to run while XE is attached. The detach then comes before the checks, so the device
    // is free again whatever they find.
    std::string out = run_command("SHOW ETHERNET").output;
    command_status("DETACH XE");
    EXPECT_THAT(out, HasSubstr(" XE     nat:dns=10.0.2.5\n"));
    EXPECT_THAT(out, HasSubstr("  Name:                    nat:dns=10.0.2.5\n"));
    EXPECT_THAT(out, HasSubstr("NAT args: dns=10.0.2.5\n"));
    EXPECT_THAT(out, HasSubstr("        DNS           =10.0.2.5\n"));
}

}   // namespace
