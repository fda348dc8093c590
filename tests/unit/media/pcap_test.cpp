// Host interfaces through the capture library.
//
// The capture-filter texts are checked against frames with the library's
// own filter machine (no privilege needed).  As root, a network namespace of
// the test's own with a veth pair carries frames between two stations, and
// tcpdump, an outside tool, reads what was sent; the host's real interfaces
// are never opened.  Without the privilege, the namespace tests skip.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ether_fixture.h"
#include "tests/unit/command_runner.h"

using testing::HasSubstr;

namespace {

// Tests the capture transport at two levels. The first runs filter texts from eth_build_bpf_filter
// over hand-made frames, with no interface open. The second opens stations on the two ends of a
// veth pair, sets their filters and then passes frames from one end to the other. For that the
// fixture moves the calling thread into a fresh namespace before a station opens, and on the way
// out closes the stations first, returns to the old namespace and deletes the new one.
const uint8_t station_a[6] = {0x08, 0x00, 0x2B, 0xAA, 0x00, 0x01};
const uint8_t station_b[6] = {0x08, 0x00, 0x2B, 0xBB, 0x00, 0x02};
const uint8_t station_c[6] = {0x08, 0x00, 0x2B, 0xCC, 0x00, 0x03};
const uint8_t nic_a[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
const uint8_t nic_b[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
const uint8_t multicast[6] = {0x09, 0x00, 0x2B, 0x00, 0x00, 0x0F};
constexpr uint16_t TEST_TYPE = 0x88B5;   // the local experimental type

// ---------------------------------------------------------------------------
// Filter texts against frames

bool filter_accepts(const std::string &text, const Bytes &frame)
{
    // A dead handle carries just the link type and the snapshot length, which is what the compiler
    // needs to turn "ether dst" into byte offsets.
    pcap_t *dead = pcap_open_dead(DLT_EN10MB, 65535);
    struct bpf_program program;
    EXPECT_EQ(pcap_compile(dead, &program, text.c_str(), 1, 0), 0)
        << text << ": " << pcap_geterr(dead);
    struct pcap_pkthdr header = {};
    // The filter machine takes the packet's size from this header. Equal lengths describe a frame
    // captured without truncation.
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
    // The result is 0 for a rejected frame and otherwise the number of bytes to keep, so it is
    // compared with 0 and not with 1.
    bool accepted = pcap_offline_filter(&program, &header, frame.data()) != 0;
    pcap_freecode(&program);
    pcap_close(dead);
    return accepted;
}

TEST(CaptureFilter, TwoStationsSeeingTheirOwnFrames)
{
    const ETH_MAC stations[2] = {{0x08, 0x00, 0x2B, 0xAA, 0x00, 0x01},
                                 {0x08, 0x00, 0x2B, 0xBB, 0x00, 0x02}};
    const ETH_MAC nic = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
    uint8_t hash[8] = {};
    char text[ETH_FILTER_TEXT_SIZE];
    eth_build_bpf_filter(nullptr, 2, stations, 0, 0, 1, stations[0], &nic, hash, text,
                         sizeof text);
    struct Case {
        const char *what;
        const uint8_t *destination;
        const uint8_t *source;
        uint16_t type;
        bool accepted;
    };
    // The rows separate the destination test from the source test. station_b to station_a is
    // refused although the destination matches, because the source is an own address too. For
    // nic_a the type decides: 0x9000 passes and TEST_TYPE does not.
    const Case cases[] = {
        {"to a station from elsewhere", station_a, station_c, TEST_TYPE, true},
        {"to the second station", station_b, station_c, TEST_TYPE, true},
        {"an own frame to another station", station_c, station_a, TEST_TYPE, false},
        {"an own frame from the second address", station_a, station_b, TEST_TYPE, false},
        {"own self-addressed frame (the reflection check)", station_a, station_a, 0x9000, true},
        {"multicast from elsewhere", multicast, station_c, TEST_TYPE, true},
        {"own multicast", multicast, station_a, TEST_TYPE, false},
        {"loopback to the host adapter", nic_a, station_c, 0x9000, true},
        {"other traffic to the host adapter", nic_a, station_c, TEST_TYPE, false},
        {"between two others", nic_b, station_c, TEST_TYPE, false},
    };
    // The 46 zero bytes are the smallest Ethernet payload: with the 14-byte header they make a
    // 60-byte frame.
    for (const Case &c : cases)
        EXPECT_EQ(filter_accepts(text, ethernet_frame(c.destination, c.source, c.type, Bytes(46))),
                  c.accepted)
            << c.what << " with " << text;
    // A device that wants nothing gets only the check address.
    const uint8_t nobody[6] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The station array is still passed, but with a count of 0, so station_a must now be refused.
    eth_build_bpf_filter(nullptr, 0, stations, 0, 0, 0, stations[0], nullptr, nullptr, text,
                         sizeof text);
    EXPECT_FALSE(filter_accepts(text, ethernet_frame(station_a, station_c, TEST_TYPE, Bytes(46))));
    EXPECT_TRUE(filter_accepts(text, ethernet_frame(nobody, station_c, TEST_TYPE, Bytes(46))));
}

// ---------------------------------------------------------------------------
// A veth pair in a network namespace of the test's own

// Runs a command quietly: its exit status.
int run(const std::string &command)
{
    // The redirection is appended to the text, so in a compound command it would cover the last
    // part alone. The callers here pass simple commands.
    int status = system((command + " >/dev/null 2>&1").c_str());
    // A command killed by a signal, or one that system could not start, gives -1, which callers
    // comparing with 0 take as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_tool(const char *name)
{
    // "command -v" is a shell builtin that looks the name up without running the tool.
    return run(std::string("command -v ") + name) == 0;
}

// SetUp can return early at several points and TearDown runs even so. The fields made_, inside_
// and own_ record how far SetUp came, so that TearDown undoes just what was done.
class VethPair : public testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        register_xe();
        if (geteuid() != 0)
            GTEST_SKIP() << "capture needs root";
        if (!have_tool("ip"))
            GTEST_SKIP() << "ip (iproute2) is not installed";
        // The process id keeps two test runs on one host from claiming the same namespace name.
        namespace_ = "tavi-eth-" + std::to_string(getpid());
        if (run("ip netns add " + namespace_) != 0)
            GTEST_SKIP() << "network namespaces are not permitted here";
        // Set as soon as the namespace exists, so that a skip further down still gets it deleted.
        made_ = true;
        std::string in = "ip -n " + namespace_ + " ";
        // The fixed addresses equal nic_a and nic_b, which FramesBetweenTheEnds expects to find as
        // the host adapter's address. Both ends have to be up before the link carries frames.
        if (run(in + "link add tva address 02:00:00:00:00:0a type veth peer name tvb address "
                     "02:00:00:00:00:0b") != 0 ||
            run(in + "link set tva up") != 0 || run(in + "link set tvb up") != 0)
            GTEST_SKIP() << "no veth pair in the namespace";
        // The descriptor of the original namespace is the way back for TearDown. O_CLOEXEC keeps
        // it out of the commands the tests start.
        own_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = open(("/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC);
        // setns moves the calling thread alone, and threads created later inherit its namespace.
        // It therefore has to come before a station is opened.
        bool entered = own_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            close(target);
        if (!entered)
            GTEST_SKIP() << "cannot enter the namespace";
        inside_ = true;
        eth_pcap_state = 0;   // the real library, looked up anew
        ASSERT_TRUE(eth_load_pcap()) << "the capture library is missing";
    }
    void TearDown() override
    {
        // The stations close while the thread is still inside the namespace that holds their
        // interfaces. After a skip they were never opened, and close is called on them all the
        // same.
        a_.close();
        b_.close();
        if (inside_)
            EXPECT_EQ(setns(own_, CLONE_NEWNET), 0);
        if (own_ >= 0)
            close(own_);
        if (made_)
            run("ip netns del " + namespace_);
    }
    // Both ends open, each with a station address of its own.
    void open_both()
    {
        // The messages of both opens are held back and appear just when one of the opens fails.
        testing::internal::CaptureStdout();
        sim_status sa = a_.open("tva");
        sim_status sb = b_.open("tvb");
        std::string output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(sa, SCPE_OK) << output;
        ASSERT_EQ(sb, SCPE_OK) << output;
        ASSERT_EQ(a_.set_filter(), SCPE_OK);
        ASSERT_EQ(b_.set_filter(), SCPE_OK);
    }

    std::string namespace_;
    bool made_ = false;
    bool inside_ = false;
    // -1 stands for no descriptor, since 0 is a valid one.
    int own_ = -1;
    Station a_{station_a};
    Station b_{station_b};
};

TEST_F(VethPair, HostDevicesAndShowEthernet)
{
    ETH_HOST_DEVICE list[ETH_DEVICE_ROWS];
    testing::internal::CaptureStdout();
    int count = eth_get_host_devices(list, ETH_DEVICE_ROWS);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> capture;
    for (int i = 0; i < count; ++i)
        if (list[i].transport == ETH_API_PCAP)
            capture.push_back(list[i].name);
    EXPECT_THAT(capture, testing::UnorderedElementsAre("tva", "tvb"))
        << "the loopback interface and \"any\" stay out";
    // The two pseudo devices close the list, behind the capture rows, so they are addressed from
    // its end.
    EXPECT_STREQ(list[count - 2].name, "nat:{optional-nat-parameters}");
    EXPECT_STREQ(list[count - 1].name, "udp:sourceport:remotehost:remoteport");
    std::string show = run_command("SHOW ETHERNET").output;
    EXPECT_THAT(show, testing::ContainsRegex(" eth[01]\ttva +\\(No description available\\)\n"));
    EXPECT_THAT(show, HasSubstr(std::string(pcap_lib_version()) + "\n"));
    // An index name opens that row.
    int index = strcmp(list[0].name, "tva") == 0 ? 0 : 1;
    Station s(station_c);
    testing::internal::CaptureStdout();
    sim_status st = s.open("eth" + std::to_string(index));
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(st, SCPE_OK) << output;
    EXPECT_STREQ(s.dev()->name, "tva");
    EXPECT_THAT(output, HasSubstr("Eth: opened OS device tva\n"));
}

TEST_F(VethPair, FramesBetweenTheEnds)
{
    open_both();
    ETH_DEV *a = a_.dev();
    EXPECT_EQ(a->host_nic_valid, 1);
    EXPECT_EQ(mac_string(a->host_nic_address), mac_string(nic_a));
    // This host never hands a capture handle the frames it sent itself.
    EXPECT_EQ(a->reflections, 0);
    // One check frame went out and none came back, which is what the 0 in reflections rests on.
    EXPECT_EQ(counter(a->self_loopbacks_sent), 1);
    ASSERT_NE(a->bpf_filter, nullptr);
    // With no reflections the text has no term against own source addresses, unlike the filter in
    // TwoStationsSeeingTheirOwnFrames.
    EXPECT_STREQ(a->bpf_filter, "(((ether dst 08:00:2B:AA:00:01) or (ether multicast)))");
    Bytes to_b = ethernet_frame(station_b, station_a, TEST_TYPE, Bytes(100, 0x61));
    Bytes to_c = ethernet_frame(station_c, station_a, TEST_TYPE, Bytes(100, 0x63));
    // The frame for station_c goes first on purpose. If the filter of b_ let it through, it would
    // be the first match below and differ from to_b.
    ASSERT_EQ(a_.send(to_c), SCPE_OK);
    ASSERT_EQ(a_.send(to_b), SCPE_OK);
    auto got = b_.receive_matching([](const Bytes &f) { return be16(&f[12]) == TEST_TYPE; });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, to_b);
    EXPECT_FALSE(a_.receive_matching([](const Bytes &f) { return be16(&f[12]) == TEST_TYPE; },
                                     300))
        << "the sender does not get its own frames back";
}

TEST_F(VethPair, LoopbackAnsweredAcrossTheWire)
{
    open_both();
    ASSERT_EQ(a_.send(loopback_frame(station_b, station_a, 0, station_a)), SCPE_OK);
    // The sent frame has a skip count of 0 at offset 14. The answering station moves it past the
    // forward entry, a 2-byte function and a 6-byte address, so 8 marks the answer.
    auto answer = a_.receive_matching([](const Bytes &f) {
        return be16(&f[12]) == 0x9000 && f[14] == 8;
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(mac_string(&(*answer)[0]), mac_string(station_a));
    EXPECT_EQ(mac_string(&(*answer)[6]), mac_string(station_b));
    EXPECT_EQ(counter(b_.dev()->loopback_packets), 1);
}

// The frames of a capture file.
std::vector<Bytes> read_capture_file(const std::string &path)
{
    std::vector<Bytes> frames;
    std::ifstream file(path, std::ios::binary);
    // A capture file starts with a 24-byte header, whose content is not needed here.
    char header[24];
    if (!file.read(header, sizeof header))
        return frames;
    for (;;) {
        // A record header is four 32-bit words, the third being the captured length. They are read
        // in host byte order, which fits a file written on the same machine. A record cut short
        // ends the loop and is dropped.
        uint32_t record[4];
        if (!file.read(reinterpret_cast<char *>(record), sizeof record))
            break;
        Bytes frame(record[2]);
        if (!file.read(reinterpret_cast<char *>(frame.data()), static_cast<std::streamsize>(frame.size())))
            break;
        frames.push_back(frame);
    }
    return frames;
}

TEST_F(VethPair, TcpdumpReadsWhatWasSent)
{
    if (!have_tool("tcpdump"))
        GTEST_SKIP() << "tcpdump is not installed (tools/deps installs it)";
    open_both();
    char dir[] = "/tmp/tavi-tcpdump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/capture.pcap";
    std::string log = std::string(dir) + "/tcpdump.log";
    // The type filter keeps loopback frames out of the count of 2. -U flushes packet by packet,
    // and the timeout ends a tcpdump that never sees its two frames. Because of the "&", the
    // status of system tells nothing about tcpdump itself.
    std::string command = "ip netns exec " + namespace_ + " timeout 10 tcpdump -i tvb -U -c 2 -w " +
                          file + " ether proto 0x88b5 >" + log + " 2>&1 &";
    ASSERT_EQ(system(command.c_str()), 0);
    // It tells when it listens.
    ASSERT_TRUE(wait_until([&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("listening on") != std::string::npos;
    }, 10000));
    Bytes first = ethernet_frame(station_b, station_a, TEST_TYPE, Bytes(46, 0x31));
    Bytes second = ethernet_frame(multicast, station_a, TEST_TYPE, Bytes(200, 0x32));
    a_.send(first);
    a_.send(second);
    // tcpdump prints this summary when it stops, after both packets were flushed to the file, so
    // the file can be read from here on.
    ASSERT_TRUE(wait_until([&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("2 packets captured") != std::string::npos;
    }, 10000));
    auto frames = read_capture_file(file);
    // The directory goes before the checks, so a wrong frame count does not leave it behind.
    run(std::string("rm -rf ") + dir);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], first);
    EXPECT_EQ(frames[1], second);
}

}   // namespace
