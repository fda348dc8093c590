// Ethernet devices: names and transports, the UDP tunnel between two
// stations in this process, the writer's status, the queue under load,
// SHOW ETHERNET, the ATTACH help and the traces.  The capture library is
// kept away, so no host interface is opened.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ether_fixture.h"
#include "framework/scp_help.h"
#include "framework/sim_output.h"
#include "tests/unit/command_runner.h"

using testing::HasSubstr;

namespace {

// Stations in the tests take the first or second address. No station is opened with mac_c, so a
// frame sent to it must be stopped by the receiver's address filter.
const uint8_t mac_a[6] = {0x08, 0x00, 0x2B, 0x11, 0x11, 0x11};
const uint8_t mac_b[6] = {0x08, 0x00, 0x2B, 0x22, 0x22, 0x22};
const uint8_t mac_c[6] = {0x08, 0x00, 0x2B, 0x33, 0x33, 0x33};
const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Each test gets a fresh fixture with two unopened stations, but the XE device, the list of open
// devices and the debug settings are shared by the whole process. A test that changes those has to
// put them back, or leave it to TearDown.
class EtherDevice : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once, before the first test of the suite, and records the thread that runs the
        // tests as the simulator's own.
        simulator_thread = pthread_self();
        register_xe();
        disable_capture_library();
    }
    // Runs even after a fatal assertion, and also for tests that never opened a or b or that
    // closed them already, so closing must tolerate a closed station. A test may leave XE
    // attached; it is detached here, before the check that no device stays in the shared list.
    void TearDown() override
    {
        a.close();
        b.close();
        if (xe_units_attached())
            command_status("DETACH XE");
        EXPECT_TRUE(eth_open_devices.empty());
    }
    // A and B at the two ends of one tunnel, with their filters set when
    // asked; the output of A's open is kept.
    void open_tunnel(bool filters)
    {
        std::tie(name_a, name_b) = tunnel_names();
        // googletest allows one stdout capture at a time, so each capture is ended before the
        // status is asserted. A fatal assertion in between would return with the capture still
        // running.
        testing::internal::CaptureStdout();
        sim_status sa = a.open(name_a);
        a_output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(bare_status(sa), SCPE_OK) << a_output;
        testing::internal::CaptureStdout();
        sim_status sb = b.open(name_b);
        std::string b_output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(bare_status(sb), SCPE_OK) << b_output;
        // Without filters the device does not send its reflection check, so packets_sent stays at
        // 0 until the test itself sends something.
        if (filters) {
            ASSERT_EQ(a.set_filter(), SCPE_OK);
            ASSERT_EQ(b.set_filter(), SCPE_OK);
        }
    }
    Station a{mac_a};
    Station b{mac_b};
    // The two names mirror each other: if A is "udp:5000:localhost:5001", B is
    // "udp:5001:localhost:5000", so each one sends to the port the other listens on.
    std::string name_a;
    std::string name_b;
    std::string a_output;
    static bool xe_units_attached() { return (xe_dev.units[0].flags & UNITF_ATTACHED) != 0; }

    // "udp:local:localhost:remote" for a pair of stations.
    static std::pair<std::string, std::string> tunnel_names()
    {
        int p1 = free_udp_port();
        int p2 = free_udp_port();
        // Two calls may give the same port, and a name whose two localhost ports are equal is
        // refused with SCPE_ARG, so the second is drawn again until it differs.
        while (p2 == p1)
            p2 = free_udp_port();
        return {"udp:" + std::to_string(p1) + ":localhost:" + std::to_string(p2),
                "udp:" + std::to_string(p2) + ":localhost:" + std::to_string(p1)};
    }
};

struct OpenResult {
    sim_status status;
    std::string output;
};

// Leaves the station open on success, for the caller to go on using. Nothing is asserted here, so
// the same helper serves opens that are meant to fail.
OpenResult open_quietly(Station &s, const std::string &name)
{
    testing::internal::CaptureStdout();
    sim_status st = s.open(name);
    return {bare_status(st), testing::internal::GetCapturedStdout()};
}

TEST_F(EtherDevice, NamesThatDoNotOpen)
{
    struct Case {
        const char *name;
        sim_status status;
        const char *message;
    };
    // The rows mix numbered list entries, transport prefixes in either letter case, and a list
    // description used as a name. A null message means that only the status is checked, not the
    // text.
    const Case cases[] = {
        // Without the capture library the list is the nat: and udp: rows.
        {"ETH0", SCPE_OPENERR, "Eth: Pcap capable device not found.  You may need to run as root\n"},
        {"eth1", SCPE_OPENERR, "Eth: Pcap capable device not found.  You may need to run as root\n"},
        {"eth5", SCPE_OPENERR, nullptr},
        {"eth12", SCPE_OPENERR, "Eth: pcap_open_live error - libpcap load failure\n"},
        {"tap:tap0", SCPE_OPENERR, "Eth: open error - No support for tap: devices\n"},
        {"VDE:/tmp/switch", SCPE_OPENERR, "Eth: open error - No support for vde: network devices\n"},
        {"UDP:1111:localhost:1111", SCPE_ARG, "Eth: Must specify different udp localhost ports\n"},
        {"udp:sourceport:remotehost:remoteport", SCPE_ARG,
         "Eth: Must specify actual udp host and ports(i.e. udp:1224:somehost.com:2234)\n"},
        // A description of the list stands for its row.
        {"integrated udp bridge support", SCPE_ARG,
         "Eth: Must specify actual udp host and ports(i.e. udp:1224:somehost.com:2234)\n"},
        {"nat:foo", SCPE_OPENERR, "Unexpected NAT argument: FOO\n"},
        {"nat:tcp=2323:10.0.2.15", SCPE_OPENERR, "redir TCP syntax error\n"},
    };
    for (const Case &c : cases) {
        Station s(mac_a);
        OpenResult r = open_quietly(s, c.name);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.message) {
            EXPECT_THAT(r.output, HasSubstr(c.message)) << c.name;
        }
        // A failed open must leave nothing behind: no handle, no name and no entry in the shared
        // list, whichever stage refused the name.
        EXPECT_EQ(s.dev()->handle, nullptr) << c.name;
        EXPECT_EQ(s.dev()->name, nullptr) << c.name;
        EXPECT_TRUE(eth_open_devices.empty()) << c.name;
    }
}

TEST_F(EtherDevice, ClosedAndNullDevices)
{
    Station s(mac_a);
    ETH_PACKET packet = {};
    // 60 bytes is the shortest length a write accepts, so the refusals below come from the device
    // being closed and not from the frame.
    packet.len = 60;
    EXPECT_EQ(eth_device_close(nullptr), SCPE_UNATT);
    EXPECT_EQ(eth_device_close(s.dev()), SCPE_UNATT);
    EXPECT_EQ(eth_packet_write(s.dev(), &packet, nullptr), SCPE_UNATT);
    EXPECT_EQ(_eth_write(s.dev(), &packet), SCPE_UNATT);
    // A read gives a count and not a status, so a closed device looks the same as one with nothing
    // waiting: 0.
    EXPECT_EQ(eth_packet_read(s.dev(), &packet, nullptr), 0);
    EXPECT_EQ(eth_set_filter(nullptr, 1, nullptr, 0, 0), SCPE_UNATT);
    testing::internal::CaptureStdout();
    eth_show_device(stdout, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ethernet Device:\n-- Not Attached\n");
}

TEST_F(EtherDevice, UdpTunnelBetweenTwoStations)
{
    ASSERT_NO_FATAL_FAILURE(open_tunnel(true));
    EXPECT_THAT(a_output, HasSubstr("Eth: opened OS device " + name_a + "\n"));
    EXPECT_EQ(a.dev()->reflections, 0) << "a tunnel hands back nothing";
    EXPECT_EQ(b.dev()->reflections, 0);
    EXPECT_EQ(mac_string(a.dev()->physical_address), mac_string(mac_a));

    // The payloads differ in fill byte (0x41, 0x43, 0x44) so that a wrong delivery shows in the
    // comparison. With the 14-byte header, 46 bytes of payload make the 60-byte minimum.
    Bytes to_b = ethernet_frame(mac_b, mac_a, 0x6001, Bytes(100, 0x41));
    Bytes to_c = ethernet_frame(mac_c, mac_a, 0x6001, Bytes(100, 0x43));
    Bytes bcast = ethernet_frame(broadcast, mac_a, 0x6001, Bytes(46, 0x44));
    // The frame meant for B goes last. If the filter let either of the first two through, it would
    // arrive ahead of to_b and the comparison would fail.
    EXPECT_EQ(a.send(to_c), SCPE_OK);
    EXPECT_EQ(a.send(bcast), SCPE_OK);
    EXPECT_EQ(a.send(to_b), SCPE_OK);
    auto got = b.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, to_b) << "another station's frame and broadcasts stay out";
    Bytes to_a = ethernet_frame(mac_a, mac_b, 0x6002, Bytes(46, 0x42));
    EXPECT_EQ(b.send(to_a), SCPE_OK);
    got = a.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, to_a);
    // All multicast lets the broadcasts in.
    ASSERT_EQ(b.set_filter(1, 0), SCPE_OK);
    EXPECT_EQ(a.send(bcast), SCPE_OK);
    got = b.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bcast);
    // Sending happens on the writer's thread, hence the wait. The five are the reflection check's
    // frame and the four sent here: to_c, bcast, to_b and bcast again.
    EXPECT_TRUE(wait_until([&] { return counter(a.dev()->packets_sent) >= 5; }));
    // Filtered frames are not counted: only to_b and the second broadcast make up the 2.
    EXPECT_EQ(counter(b.dev()->packets_received), 2);
}

TEST_F(EtherDevice, LoopbackRequestAnsweredByThePeersLibrary)
{
    ASSERT_NO_FATAL_FAILURE(open_tunnel(true));
    // The request is answered below the controller: B's side swaps the addresses and sends the
    // frame back, so A receives it from mac_b without B's test code doing anything.
    ASSERT_EQ(a.send(loopback_frame(mac_b, mac_a, 0, mac_a)), SCPE_OK);
    auto answer = a.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(mac_string(&(*answer)[0]), mac_string(mac_a));
    EXPECT_EQ(mac_string(&(*answer)[6]), mac_string(mac_b));
    // Byte 14, the first after the header, is the low byte of the loopback skip count. The
    // responder moves it from 0 past one forward message, 2 bytes of function and 6 of address,
    // which gives 8.
    EXPECT_EQ((*answer)[14], 8);
    EXPECT_EQ(counter(b.dev()->loopback_packets), 1);
    EXPECT_FALSE(b.receive(200)) << "the peer's controller saw nothing";
}

TEST_F(EtherDevice, WriteReturnsThePreviousWritesStatus)
{
    ASSERT_NO_FATAL_FAILURE(open_tunnel(false));
    // Static, so that the lambda below can use it without a capture; a lambda with captures would
    // not convert to a plain function pointer. The start value -1 shows whether the callback ran
    // at all.
    static sim_status seen = -1;
    ETH_PACKET short_frame = {};
    short_frame.len = 59;
    // The write only queues the frame and reports the status of the one before. The short frame's
    // own failure appears later, once the writer's thread has handled it, and the next write is
    // what returns it.
    EXPECT_EQ(eth_packet_write(a.dev(), &short_frame, [](int st) { seen = st; }), SCPE_OK)
        << "the first write after open returns 0";
    EXPECT_EQ(seen, SCPE_OK);
    ASSERT_TRUE(wait_until([&] { return write_status(a.dev()) == SCPE_IOERR; }));
    EXPECT_EQ(counter(a.dev()->packets_sent), 0) << "59 bytes are refused before sending";
    // This frame is good, yet the call returns SCPE_IOERR, left over from the 59-byte one. The
    // wait that follows sees the status turn to SCPE_OK when this frame has gone out.
    EXPECT_EQ(a.send(ethernet_frame(mac_b, mac_a, 0x6000, Bytes(46))), SCPE_IOERR);
    EXPECT_TRUE(wait_until([&] { return write_status(a.dev()) == SCPE_OK; }));
    // _eth_write is called directly here, past the queue, so the result belongs to this very call.
    // The longest frame is 1514 bytes, and 1515 is one too many.
    EXPECT_EQ(_eth_write(a.dev(), nullptr), SCPE_ARG);
    ETH_PACKET huge = {};
    huge.len = 1515;
    EXPECT_EQ(_eth_write(a.dev(), &huge), SCPE_IOERR);
    // A length beyond the frame buffer is copied only as far as it goes.
    huge.len = 100000;
    eth_packet_write(a.dev(), &huge, nullptr);
    EXPECT_TRUE(wait_until([&] { return write_status(a.dev()) == SCPE_IOERR; }));
}

TEST_F(EtherDevice, ReceiveQueueUnderLoad)
{
    ASSERT_NO_FATAL_FAILURE(open_tunnel(true));
    constexpr int FRAMES = 600;
    const int32_t before = counter(a.dev()->packets_sent);   // the reflection check's frame
    for (int i = 0; i < FRAMES; ++i) {
        Bytes f = ethernet_frame(mac_b, mac_a, 0x6000, Bytes(46));
        // The frame's number goes into the first two payload bytes, high byte first, for the order
        // check below. Frame 599 carries 2 and 87, read back as 2 * 256 + 87.
        f[14] = static_cast<uint8_t>(i >> 8);
        f[15] = static_cast<uint8_t>(i);
        // The status may belong to an earlier write, so the only thing ruled out here is that the
        // write queue ran out of memory.
        ASSERT_NE(bare_status(a.send(f)), SCPE_MEM);
        if (i % 50 == 49)
            usleep(2000);   // within what the socket buffers hold
    }
    ASSERT_TRUE(wait_until([&] { return counter(a.dev()->packets_sent) == before + FRAMES; }))
        << counter(a.dev()->packets_sent) << " sent, " << counter(a.dev()->send_packet_errors)
        << " errors, "
        << counter(b.dev()->packets_received) << " received";
    int32_t last = -1;
    // Received frames settle once the reader has taken all that arrived.
    ASSERT_TRUE(wait_until([&] {
        int32_t now = counter(b.dev()->packets_received);
        // Settled means two equal samples at least 20 ms apart. The count must also be above 200,
        // so that the queue has overflowed; last starts at -1, so the first sample cannot pass.
        bool settled = now == last && now > 200;
        last = now;
        usleep(20000);
        return settled;
    }));
    // Taken before anything is read, while the queue is still full; each receive below takes a
    // frame out.
    const ETH_QUEUE q = queue_state(b.dev());
    EXPECT_EQ(q.count, 200);
    EXPECT_EQ(q.high, 200);
    // Loss is measured against what the reader received and not against 600, because UDP itself
    // may drop datagrams. If all 600 arrive, 400 are lost and 200 stay.
    EXPECT_EQ(q.loss, counter(b.dev()->packets_received) - 200);
    // The oldest were dropped: the queue holds the latest, in order.
    int previous = -1;
    for (int i = 0; i < 200; ++i) {
        auto next = b.receive(100);
        ASSERT_TRUE(next);
        int n = ((*next)[14] << 8) | (*next)[15];
        // Numbers must rise but may skip, again because a datagram can go missing on the way.
        EXPECT_GT(n, previous);
        previous = n;
    }
    EXPECT_FALSE(b.receive(50));
    EXPECT_GE(a.dev()->write_queue_peak, 1);
}

TEST_F(EtherDevice, ReadErrorIsCountedAndTheDeviceStaysOpen)
{
    // The peer port is closed: the host reports it on the next receive.
    // The host rate-limits its port-unreachable answers, which other tests
    // running at the same time also draw on, so the frame is sent again
    // until one comes back.
    int p1 = free_udp_port();
    int p2 = free_udp_port();
    ASSERT_NE(p1, p2);
    Station s(mac_a);
    std::string name = "udp:" + std::to_string(p1) + ":127.0.0.1:" + std::to_string(p2);
    ASSERT_EQ(open_quietly(s, name).status, SCPE_OK);
    // Capture starts before the first send because the reader's thread prints the error at a time
    // of its own. Until the capture ends, results are kept in flags and not asserted.
    testing::internal::CaptureStdout();
    bool counted = false;
    for (int attempt = 0; attempt < 16 && !counted; ++attempt) {
        s.send(ethernet_frame(mac_b, mac_a, 0x6000, Bytes(46)));
        counted = wait_until([&] { return counter(s.dev()->read_packet_errors) >= 1; }, 250);
    }
    // Past the error wait, the device works on.
    bool resumed = wait_until([&] { return counter(s.dev()->error_waiters) == 0; }, 4000);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(counted);
    EXPECT_TRUE(resumed);
    EXPECT_THAT(output, HasSubstr("_eth_reader(udp): "));
    EXPECT_NE(s.dev()->handle, nullptr);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(EtherDevice, ShowEthernetWithAnOpenDevice)
{
    std::tie(name_a, name_b) = tunnel_names();
    CommandResult attach = run_command(("ATTACH XE " + name_a).c_str());
    ASSERT_EQ(bare_status(attach.status), SCPE_OK) << attach.output;
    ASSERT_NE(xe_eth, nullptr);
    CommandResult show = run_command("SHOW ETHERNET");
    EXPECT_EQ(bare_status(show.status), SCPE_OK);
    // The whole text is compared, so a new or reworded row must be added here too. Reflections is
    // -1 because no filter was set and the check has not run; counters such as Packets Sent have
    // no row while they are zero.
    std::string want = "ETH devices:\n"
                       "Eth: error in pcap_findalldevs: libpcap load failure\n"
                       " eth0\tnat:{optional-nat-parameters}        (Integrated NAT (SLiRP) support)\n"
                       " eth1\tudp:sourceport:remotehost:remoteport (Integrated UDP bridge support)\n"
                       "Open ETH Devices:\n"
                       " XE     " + name_a + "\n"
                       "Ethernet Device:\n"
                       "  Name:                    " + name_a + "\n"
                       "  Reflections:             -1\n"
                       "  Self Loopbacks Sent:     0\n"
                       "  Self Loopbacks Rcvd:     0\n"
                       "  Asynch Interrupts:       Disabled\n"
                       "  Read Queue: Count:       0\n"
                       "  Read Queue: High:        0\n"
                       "  Read Queue: Loss:        0\n"
                       "  Peak Write Queue Size:   0\n";
    EXPECT_EQ(show.output, want);
    // The controller's ETH modifier shows the same.
    CommandResult modifier = run_command("SHOW XE ETH");
    EXPECT_THAT(modifier.output, HasSubstr("Open ETH Devices:\n XE     " + name_a));
    EXPECT_EQ(bare_status(run_command("SHOW ETHERNET EXTRA").status), SCPE_2MARG);
    CommandResult detach = run_command("DETACH XE");
    EXPECT_THAT(detach.output, HasSubstr("Eth: closed " + name_a + "\n"));
    EXPECT_EQ(xe_eth, nullptr);
    show = run_command("SHOW ETHERNET");
    EXPECT_THAT(show.output, testing::Not(HasSubstr("Open ETH Devices")));
}

TEST_F(EtherDevice, CountersShowOnceTheyMove)
{
    std::tie(name_a, name_b) = tunnel_names();
    ASSERT_EQ(open_quietly(b, name_b).status, SCPE_OK);
    ASSERT_EQ(bare_status(run_command(("ATTACH XE " + name_a).c_str()).status), SCPE_OK);
    // The same bytes as mac_a, so the frames B addresses to mac_a pass XE's filter.
    const ETH_MAC mine[1] = {{0x08, 0x00, 0x2B, 0x11, 0x11, 0x11}};
    eth_set_filter(xe_eth, 1, mine, 0, 0);
    b.set_filter();
    b.send(ethernet_frame(mac_a, mac_b, 0x6000, Bytes(46)));
    b.send(loopback_frame(mac_a, mac_b, 0, mac_b));
    ASSERT_TRUE(wait_until([] { return counter(xe_eth->packets_received) == 1 && counter(xe_eth->loopback_packets) == 1; }));
    // One is the reflection check's frame from setting the filter, the other the answer to B's
    // loopback request.
    ASSERT_TRUE(wait_until([] { return counter(xe_eth->packets_sent) == 2; }));
    std::string out = run_command("SHOW ETHERNET").output;
    EXPECT_THAT(out, HasSubstr("  Reflections:             0\n"));
    EXPECT_THAT(out, HasSubstr("  Packets Sent:            2\n"));
    EXPECT_THAT(out, HasSubstr("  Packets Received:        1\n"));
    EXPECT_THAT(out, HasSubstr("  Loopback Packets:        1\n"));
    // The ordinary frame stays queued because nothing reads from XE here. The loopback request was
    // answered and never queued, so the count is 1 and not 2.
    EXPECT_THAT(out, HasSubstr("  Read Queue: Count:       1\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("Jumbo")));
}

TEST_F(EtherDevice, AttachHelpOfTheLibrary)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *st = open_memstream(&text, &size);
    ASSERT_EQ(help_print_attach(st, &xe_dev, 0), SCPE_OK);
    // open_memstream sets text and size reliably only after a flush or close, so the stream is
    // closed before they are read. The buffer is then the caller's to free.
    fclose(st);
    std::string help(text, size);
    free(text);
    EXPECT_THAT(help, HasSubstr("\nXE device attach commands:\n\nXE attach help\n\n"));
    EXPECT_THAT(help, HasSubstr("   sim> ATTACH XE eth0\n\nor equivalently:\n\n"
                                "   sim> ATTACH XE en0\n\n"));
    EXPECT_THAT(help, HasSubstr("\nNAT options:\n"));
    EXPECT_THAT(help, HasSubstr("DHCP{=dhcp_start_address}"));
    EXPECT_THAT(help, HasSubstr("Default NAT Options: GATEWAY=10.0.2.2, masklen=24(netmask is "
                                "255.255.255.0)\n"));
    EXPECT_THAT(help, HasSubstr("NAT limitations"));
}

TEST_F(EtherDevice, TracesUnderTheOwnersFlag)
{
    // A writable array, since mkstemp replaces the X's in place. Only the unique name is needed;
    // the descriptor is closed and SET DEBUG opens the file by path.
    char path[] = "/tmp/tavi-ether-debug-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(command_status((std::string("SET DEBUG -N ") + path).c_str()), SCPE_OK);
    // Traces of both stations come out under XE's name, so XE's own debug flag switches them on.
    ASSERT_EQ(command_status("SET XE DEBUG=ETH"), SCPE_OK);
    ASSERT_NO_FATAL_FAILURE(open_tunnel(true));
    a.send(ethernet_frame(mac_b, mac_a, 0x6000, Bytes(46)));
    ASSERT_TRUE(b.receive());
    // Both stations are closed while tracing is still on, so that the threads' exit messages reach
    // the log. Debugging is switched off before the file is read, and so that later tests do not
    // trace.
    a.close();
    b.close();
    command_status("SET XE NODEBUG");
    command_status("SET NODEBUG");
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    std::string log = all.str();
    unlink(path);
    EXPECT_THAT(log, HasSubstr("Reader Thread Starting"));
    EXPECT_THAT(log, HasSubstr("Writer Thread Exiting"));
    // The match stops before the crc value. The length 60 is the 14-byte header and the 46 bytes
    // of payload.
    EXPECT_THAT(log, HasSubstr("+> XE ETH: writing  dst: 08:00:2B:22:22:22  src: "
                               "08:00:2B:11:11:11  proto: 0x6000  len: 60  crc: "));
    EXPECT_THAT(log, HasSubstr("XE ETH: rcvqd  dst: 08:00:2B:22:22:22"));
    EXPECT_THAT(log, HasSubstr("XE ETH: Sent-Address-Check  dst: FE:FF:FF:FF:FF:FE"));
    // The start of the reflection check's frame: six bytes of destination, the same six as source,
    // then the loopback type 90 00.
    EXPECT_THAT(log, HasSubstr("XE ETH: 0000 FE FF FF FF FF FE FE FF FF FF FF FE 90 00 00 00"));
    EXPECT_THAT(log, HasSubstr("XE ETH: Reflections = 0"));
    EXPECT_THAT(log, HasSubstr("XE ETH: BPF string is: |(((ether dst 08:00:2B:11:11:11) or "
                               "(ether multicast)))|"));
}

}   // namespace
