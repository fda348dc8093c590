// Attaching multiplexers: the ATTACH text, incoming and outgoing connections
// with plain socket peers, UDP lines, serial ports through pseudo-terminals,
// ringing and modem control, DISCONNECT and DETACH.

#include <fcntl.h>
#include <pty.h>

#include <string>
#include <vector>

#include "host/sim_tmxr_private.h"
#include "tests/unit/host/tmxr_fixture.h"

namespace {

using testing::HasSubstr;

// Drives the ATTACH command text and the tmxr calls against real peers on this host: loopback
// sockets, UDP sockets and a pseudo-terminal. A typical test attaches a multiplexer, opens a peer,
// polls by hand until the line reaches the awaited state, and then compares the bytes the peer
// received or the fields of the line. The multiplexers, their lines, simulation_running and
// cmd_switches are globals that the tests change directly. Peer sockets recorded in clients_ are
// closed in TearDown before the base fixture cleans up.
class AttachTest : public MuxTest {
protected:
    void TearDown() override
    {
        for (int fd : clients_)
            close(fd);
        MuxTest::TearDown();
    }
    // A client connected to the port and its line, once the poll took it.
    int connect_and_poll(TMXR *mux, int port, int32_t *line_index)
    {
        // A failed connect is reported but does not stop the helper; the -1 is recorded too, and
        // closing it later merely fails.
        int client = connect_client(port);
        EXPECT_GE(client, 0);
        clients_.push_back(client);
        // Negative poll results mean that no line has taken the call yet. If the wait runs out,
        // the caller receives that negative value in *line_index, so a test should assert on it
        // before relying on the line.
        int32_t got = -1;
        wait_until([&] { return got >= 0; }, [&] { got = poll_now(mux); });
        *line_index = got;
        return client;
    }
    // Owned descriptors. A test that closes one itself must take it out of here, or TearDown would
    // close the same number again, which may by then belong to another file.
    std::vector<int> clients_;
};

// One refused ATTACH: the text after the device name, the status without its flag bits, and the
// message the operator must see.
struct AttachErrorCase {
    // The first letter also picks the unit to check: 'T' means tmx_unit, anything else one_unit.
    const char *device;
    std::string text;
    sim_status status;
    std::string message;
};

// Each text must be refused with its own status and a message that quotes the offending item, and
// must leave the unit unattached.
TEST_F(AttachTest, ErrorsNameTheItem)
{
    int busy = free_tcp_port();
    // The zeroed address is the IPv6 wildcard. With Linux defaults such a socket holds the port
    // for IPv4 as well, so the ATTACH to this port cannot open its listener whichever family it
    // tries.
    int blocker = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(busy));
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    listen(blocker, 1);
    // A port that is free, so the cases using it fail on their wording and not because the port is
    // taken.
    std::string port = std::to_string(free_tcp_port());
    const AttachErrorCase cases[] = {
        {"TMX", "LINE=4", SCPE_ARG, "Invalid Line Specifier: 4\n"},
        {"TMX", "LINE", SCPE_2FARG, "Missing Line Specifier\n"},
        {"TMX", "LOOPBACK=1", SCPE_2MARG, "Unexpected Loopback Specifier: 1\n"},
        {"TMX", "BUFFERED=0", SCPE_ARG, "Invalid Buffered Specifier: 0\n"},
        {"TMX", "BUFFERED=1048577", SCPE_ARG, "Invalid Buffered Specifier: 1048577\n"},
        {"TMX", "NOMODEM=x", SCPE_2MARG, "Unexpected NoModem Specifier: x\n"},
        {"TMX", "DISABLED=1", SCPE_2FARG, "Unexpected Disabled Specifier: 1\n"},
        {"TMX", "SPEED=*33", SCPE_ARG, "Invalid Speed Specifier: *33\n"},
        {"TMX", "SPEED=9601", SCPE_ARG, "Invalid Speed Specifier: 9601\n"},
        {"TMX", "LOG", SCPE_2FARG, "Missing Log Specifier\n"},
        {"TMX", "CONNECT", SCPE_2FARG, "Missing Connect Specifier\n"},
        {"TMX", "DISABLED", SCPE_ARG, "Must specify line to disable\n"},
        {"TMX", "LINE=1,DISABLED,LOOPBACK", SCPE_ARG, "Can't disable line with LOOPBACK\n"},
        {"TMX", "LINE=1,DISABLED," + port, SCPE_ARG, "Can't disable line with " + port + "\n"},
        {"TMX", "LOOPBACK", SCPE_ARG, "Ambiguous Loopback specification\n"},
        {"TMX", "CONNECT=127.0.0.1:" + port, SCPE_ARG, "Ambiguous Destination specification\n"},
        {"TMX", "FOO!", SCPE_ARG, "Invalid Port Specifier: FOO!\n"},
        {"TMX", port + ";BOGUS", SCPE_ARG, "Invalid Specifier: " + port + ";BOGUS\n"},
        {"TMX", "LINE=1,UDP,CONNECT=127.0.0.1:" + port, SCPE_ARG,
         "Missing listen port for Datagram socket\n"},
        {"TMX", "LINE=1,UDP," + port + ",CONNECT=127.0.0.1:" + port + ";TELNET", SCPE_ARG,
         "Telnet invalid on Datagram socket\n"},
        {"TMX", "LINE=1,CONNECT=127.0.0.1:" + port + ";XYZ", SCPE_ARG, "Unexpected specifier: XYZ\n"},
        {"TMX", "LINE=1,CONNECT=no:such:place", SCPE_ARG, "Invalid destination: no:such:place\n"},
        {"TMX", std::to_string(busy), SCPE_OPENERR,
         "Can't open network port: " + std::to_string(busy) + "\n"},
        {"ONE", port + ",LINE=0," + std::to_string(free_tcp_port()), SCPE_ARG,
         "Single Line MUX can have either line specific OR MUS listener but NOT both\n"},
    };
    for (const AttachErrorCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string command = std::string("ATTACH ") + c.device + " " + c.text;
        CommandResult r = mux_command(command);
        EXPECT_EQ(bare_status(r.status), c.status);
        // A substring match, so the command may print other text around the message.
        EXPECT_THAT(r.output, HasSubstr(c.message));
        EXPECT_FALSE((c.device[0] == 'T' ? tmx_unit : one_unit)[0].flags & UNITF_ATTACHED);
        // Settings taken from the part of the text before the error must not reach the next case.
        reset_test_muxes();
    }
    close(blocker);
}

// BUFFERED without a number, given ahead of any LINE=, applies to all lines and not just to the
// line named after it.
TEST_F(AttachTest, BufferedDefaultsTo32K)
{
    ASSERT_EQ(mux_status("ATTACH TMX BUFFERED,LINE=1,DISABLED"), SCPE_OK);
    for (const TMXR_LINE &line : tmx_lines) {
        EXPECT_EQ(line.tx_size, 32768);
        EXPECT_EQ(line.rx_size, 32768);
        EXPECT_EQ(line.tx_buffered, 1);
    }
    // The stored text spells out the default size and uses its own capitals, whatever the operator
    // typed.
    EXPECT_STREQ(tmx_unit[0].file_name, "Buffered=32768,Line=1,Disabled");
}

// With speed_by_program set, the operator may give a speed factor but not a speed, except during
// RESTORE.
TEST_F(AttachTest, DeviceThatSetsItsOwnSpeeds)
{
    tmx_mux.speed_by_program = 1;
    CommandResult r = mux_command("ATTACH TMX LINE=1,SPEED=9600");
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "Test Machine simulator programmatically sets TMX port speed\n");
    EXPECT_EQ(mux_status("ATTACH TMX LINE=1,SPEED=*4"), SCPE_OK);
    EXPECT_EQ(tmx_lines[1].bps_factor, 4.0);
    // The guest's own speed keeps the operator's factor.
    EXPECT_EQ(tmxr_set_config_line(&tmx_lines[1], "9600-8N1"), SCPE_OK);
    // At 9600-8N1 a character takes 10 bits, and 10 / 9600 s is 1041 whole microseconds. The
    // factor 4 divides that to 260 in integer arithmetic.
    EXPECT_EQ(tmx_lines[1].rx_delay, 1041 / 4);
    // RESTORE re-attaches with its mark in the switch word.
    cmd_switches = SWMASK_RESTORE;
    EXPECT_EQ(tmxr_attach(&tmx_mux, tmx_unit, "LINE=2,SPEED=19200"), SCPE_OK);
    // The switch word is global, so the mark must not stay behind for later commands.
    cmd_switches = 0;
    EXPECT_EQ(tmx_lines[2].rx_bps, 19200u);
}

// One text covers a shared listener, a disabled line, a line with its own listener and a loopback
// line; the stored text must be good enough to attach again from.
TEST_F(AttachTest, AttachTextDescribesEveryLine)
{
    std::string p0 = std::to_string(free_tcp_port());
    std::string p2 = std::to_string(free_tcp_port());
    std::string text = p0 + ";notelnet,Line=1,Disabled,Line=2," + p2 + ";telnet,Line=3,Loopback";
    CommandResult r = mux_command("ATTACH TMX " + text);
    ASSERT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    EXPECT_EQ(r.output, "Listening on port " + p0 + "\nLine 2 Listening on port " + p2 +
                            "\nLine 3 operating in loopback mode\n");
    EXPECT_EQ(std::string(tmx_unit[0].file_name),
              p0 + ";notelnet,Line=1,Disabled,Line=2," + p2 + ";telnet,Line=3,Loopback");
    // Set here for a multiplexer of several lines; OutgoingAttemptRetriesAfterFailure expects it
    // clear on the single-line one.
    EXPECT_TRUE(tmx_unit[0].dyn_flags & UNITD_MULTI_ATTACH);
    EXPECT_TRUE(tmx_unit[0].dyn_flags & UNITD_MUX_POLL);
    // Attached again from its own text (as RESTORE does): the same text.
    std::string saved = tmx_unit[0].file_name;
    // DETACH resets file_name to null, which is why the text was copied into a string first.
    ASSERT_EQ(mux_status("DETACH TMX"), SCPE_OK);
    EXPECT_EQ(tmx_unit[0].file_name, nullptr);
    EXPECT_EQ(tmx_mux.master, TMXR_NO_SOCKET);
    for (TMXR_LINE &line : tmx_lines)
        line.connected = 0;   // DISABLED is a line state the attach set
    ASSERT_EQ(mux_status("ATTACH TMX " + saved), SCPE_OK);
    EXPECT_EQ(std::string(tmx_unit[0].file_name), saved);
}

// Follows one telnet connection through its whole life: accepted by a poll, greeted, data both
// ways, then closed by the peer.
TEST_F(AttachTest, TelnetGreetingAndDataOverPlainSocket)
{
    int port = free_tcp_port();
    ASSERT_EQ(mux_status("ATTACH TMX " + std::to_string(port)), SCPE_OK);
    int32_t n;
    int client = connect_and_poll(&tmx_mux, port, &n);
    ASSERT_EQ(n, 0);
    TMXR_LINE *line = &tmx_lines[0];
    EXPECT_EQ(line->connected, 1);
    EXPECT_STREQ(line->peer_address, "127.0.0.1");
    EXPECT_EQ(tmx_mux.sessions, 1);
    std::string got;
    std::string greeting = "\n\r\nConnected to the Test Machine simulator TMX device, line 0\r\n\n";
    // The greeting follows 15 bytes of telnet negotiation, so the wait counts both, and the
    // comparison below starts at offset 15.
    wait_until([&] { return got.size() >= 15 + greeting.size(); }, [&] { read_available(client, got); });
    EXPECT_EQ(got.substr(15), greeting);
    line->rx_enabled = 1;
    // Telnet sends a data byte of FF doubled, so these four bytes must reach the line as three.
    write_all(client, "hi\xFF\xFF");
    std::string in;
    wait_until([&] { return in.size() >= 3; },
               [&] { tmxr_poll_rx(&tmx_mux); in += read_line_input(line); });
    EXPECT_EQ(in, "hi\xFF");
    write_line_output(&tmx_mux, line, "out\n");
    std::string out;
    read_available(client, out, 50);
    EXPECT_EQ(out, "out\n");
    // The peer closing ends the connection.
    close(client);
    // The socket was closed above; emptying the list keeps TearDown from closing it a second time.
    clients_.clear();
    EXPECT_TRUE(wait_until([&] { return !line->connected; }, [&] { tmxr_poll_rx(&tmx_mux); }));
}

TEST_F(AttachTest, OutputBetweenRunsIsNotHeldBack)
{
    // Command output to a connection (the remote console, SHOW on a line)
    // goes out at the peer's pace, not at a fixed 10 ms per byte.
    int port = free_tcp_port();
    ASSERT_EQ(mux_status("ATTACH TMX " + std::to_string(port)), SCPE_OK);
    int32_t n;
    int client = connect_and_poll(&tmx_mux, port, &n);
    ASSERT_EQ(n, 0);
    TMXR_LINE *line = &tmx_lines[0];
    std::string got;
    // Takes the greeting out of the way so that the output below can be compared exactly.
    read_available(client, got, 50);   // the greeting
    simulation_running = false;
    std::string text(2000, 'x');
    auto start = std::chrono::steady_clock::now();
    for (char c : text)
        ASSERT_EQ(tmxr_putc_ln(line, c), SCPE_OK);
    // Only the sending is timed. The peer reads nothing until afterwards, so the 2000 bytes have
    // to fit in the socket buffers meanwhile.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string out;
    wait_until([&] { return out.size() >= text.size(); }, [&] { read_available(client, out); });
    EXPECT_EQ(out, text);
    EXPECT_LT(seconds, 5.0);   // 20 s at 10 ms a byte
}

// Fills the lines in a chosen order, then checks the two ways a caller is refused: nobody answers,
// or no line is left.
TEST_F(AttachTest, FifthConnectionFindsAllBusy)
{
    int port = free_tcp_port();
    ASSERT_EQ(mux_status(("ATTACH TMX " + std::to_string(port) + ";notelnet").c_str()), SCPE_OK);
    // Line 2 first, then 0; from the first invalid entry on, the index itself.
    int32_t order[4] = {2, 0, 9, 1};
    // The multiplexer is given a pointer to this local array, so it has to be set back to null
    // before the test returns.
    tmx_mux.line_order = order;
    std::vector<int32_t> lines;
    for (int i = 0; i < 3; ++i) {
        int32_t n;
        connect_and_poll(&tmx_mux, port, &n);
        lines.push_back(n);
    }
    EXPECT_EQ(lines, (std::vector<int32_t>{2, 0, 3}));
    // Line 1 is idle but no candidate: the fourth call rings it, and after
    // three seconds without an answer the caller is told so.
    int client = connect_client(port);
    ASSERT_GE(client, 0);
    clients_.push_back(client);
    int32_t result = -1;
    // A poll result of -2 means that a call is waiting and ringing, with no line connected to it
    // yet.
    wait_until([&] { return result == -2; }, [&] { result = poll_now(&tmx_mux); });
    EXPECT_TRUE(tmx_lines[1].modem_bits & TMXR_MDM_RNG);
    // Moves the start of the ringing back past the three-second limit instead of waiting for real.
    tmx_mux.ring_start = sim_os_msec() - 3001;
    EXPECT_EQ(poll_now(&tmx_mux), -2);
    std::string got;
    read_available(client, got, 100);
    EXPECT_EQ(got, "No answer on any connection\r\n");
    // Three connected calls and the unanswered one: a call that no line took still counts as a
    // session.
    EXPECT_EQ(tmx_mux.sessions, 4);
    tmx_mux.line_order = nullptr;
    int32_t n;
    connect_and_poll(&tmx_mux, port, &n);
    EXPECT_EQ(n, 1);
    // All four lines are now in use, so this caller is turned away at once instead of ringing.
    client = connect_client(port);
    clients_.push_back(client);
    got.clear();
    wait_until([&] { return !got.empty(); },
               [&] {
                   poll_now(&tmx_mux);
                   read_available(client, got);
               });
    EXPECT_EQ(got, "All connections busy\r\n");
    tmx_mux.line_order = nullptr;
}

// Under modem control an incoming call only rings until the guest raises DTR on some line, and
// that line gets the call.
TEST_F(AttachTest, RingingLineAnsweredByRaisingDTR)
{
    // Has to come before the ATTACH: changing modem control while attached is refused with
    // SCPE_ALATT, as checked below.
    ASSERT_EQ(tmxr_set_modem_control(&tmx_mux, true), SCPE_OK);
    int port = free_tcp_port();
    ASSERT_EQ(mux_status("ATTACH TMX " + std::to_string(port)), SCPE_OK);
    EXPECT_EQ(tmxr_set_modem_control(&tmx_mux, false), SCPE_ALATT);
    int client = connect_client(port);
    ASSERT_GE(client, 0);
    clients_.push_back(client);
    int32_t result = -1;
    wait_until([&] { return result == -2; }, [&] { result = poll_now(&tmx_mux); });
    ASSERT_EQ(result, -2);
    // The call came in on the shared listener, so it rings on every line.
    for (TMXR_LINE &line : tmx_lines)
        EXPECT_TRUE(line.modem_bits & TMXR_MDM_RNG);
    int32_t bits = 0;
    // Raising DTR answers within this very call: the line is connected and DCD is reported without
    // another poll.
    EXPECT_EQ(tmxr_set_get_modem_bits(&tmx_lines[1], TMXR_MDM_DTR | TMXR_MDM_RTS, 0, &bits), SCPE_OK);
    EXPECT_EQ(tmx_lines[1].connected, 1);
    EXPECT_FALSE(tmx_lines[1].modem_bits & TMXR_MDM_RNG);
    EXPECT_FALSE(tmx_lines[0].modem_bits & TMXR_MDM_RNG);
    EXPECT_TRUE(bits & TMXR_MDM_DCD);
    std::string got;
    wait_until([&] { return got.find("line 1\r\n\n") != std::string::npos; },
               [&] { read_available(client, got); });
    EXPECT_THAT(got, HasSubstr("Connected to the Test Machine simulator TMX device, line 1\r\n\n"));

    // The guest dropping DTR hangs up, saying so on a telnet line.
    simulation_running = false;
    EXPECT_EQ(tmxr_set_get_modem_bits(&tmx_lines[1], 0, TMXR_MDM_DTR, nullptr), SCPE_OK);
    EXPECT_EQ(tmx_lines[1].connected, 0);
    read_available(client, got, 50);
    EXPECT_THAT(got, HasSubstr("\r\nDisconnected from the Test Machine simulator\r\n"));
}

// After three seconds of ringing the caller gets a message and the multiplexer forgets the call,
// including its socket and the ring bits.
TEST_F(AttachTest, UnansweredCallIsTurnedAway)
{
    ASSERT_EQ(tmxr_set_modem_control(&tmx_mux, true), SCPE_OK);
    int port = free_tcp_port();
    ASSERT_EQ(mux_status("ATTACH TMX " + std::to_string(port)), SCPE_OK);
    int client = connect_client(port);
    ASSERT_GE(client, 0);
    clients_.push_back(client);
    int32_t result = -1;
    wait_until([&] { return result == -2; }, [&] { result = poll_now(&tmx_mux); });
    ASSERT_NE(tmx_mux.ring_start, 0u);
    tmx_mux.ring_start = sim_os_msec() - 3001;   // 3 seconds of ringing
    EXPECT_EQ(poll_now(&tmx_mux), -2);
    std::string got;
    read_available(client, got, 100);
    EXPECT_EQ(got, "No answer on any connection\r\n");
    EXPECT_EQ(tmx_mux.ring_socket, TMXR_NO_SOCKET);
    EXPECT_FALSE(tmx_lines[0].modem_bits & TMXR_MDM_RNG);
    // No call is waiting any more: raising DTR connects nothing.
    tmxr_set_get_modem_bits(&tmx_lines[0], TMXR_MDM_DTR, 0, nullptr);
    EXPECT_EQ(tmx_lines[0].connected, 0);
}

// Each line listens on its own port and connects to the port of the other, so both directions are
// under way at the same moment.
TEST_F(AttachTest, LinesConnectingToEachOther)
{
    int p0 = free_tcp_port();
    int p1 = free_tcp_port();
    std::string text = "Line=0," + std::to_string(p0) + ";notelnet,Connect=127.0.0.1:" +
                       std::to_string(p1) + ";notelnet,Line=1," + std::to_string(p1) +
                       ";notelnet,Connect=127.0.0.1:" + std::to_string(p0) + ";notelnet";
    ASSERT_EQ(mux_status("ATTACH TMX " + text), SCPE_OK);
    // Both sides accept and connect at once; stale connections end when
    // their line reads, until one pair stands and carries data.
    tmx_lines[0].rx_enabled = tmx_lines[1].rx_enabled = 1;
    std::string got;
    EXPECT_TRUE(wait_until([&] { return got.find("across") != std::string::npos; },
                           [&] {
                               poll_now(&tmx_mux);
                               tmxr_poll_rx(&tmx_mux);
                               got += read_line_input(&tmx_lines[1]);
                               read_line_input(&tmx_lines[0]);
                               if (tmx_lines[0].connected && tmx_lines[1].connected &&
                                   tmxr_tx_queued(&tmx_lines[0]) == 0)
                                   write_line_output(&tmx_mux, &tmx_lines[0], "across");
                           },
                           10000));
    EXPECT_TRUE(tmx_lines[0].connected && tmx_lines[1].connected);
}

// An outgoing line keeps trying until its destination starts to listen, without a new ATTACH.
TEST_F(AttachTest, OutgoingAttemptRetriesAfterFailure)
{
    int port = free_tcp_port();
    std::string dest = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(mux_status("ATTACH ONE Connect=" + dest), SCPE_OK);
    TMXR_LINE *line = &one_line[0];
    // The ATTACH itself starts the first attempt, before any poll.
    EXPECT_NE(line->connecting_socket, TMXR_NO_SOCKET);
    EXPECT_FALSE(one_unit[0].dyn_flags & UNITD_MULTI_ATTACH);
    // Nobody listens: the attempt fails and a new one starts.
    wait_until([&] { return false; }, [&] { poll_now(&one_mux); }, 100);
    EXPECT_NE(line->connecting_socket, TMXR_NO_SOCKET);
    EXPECT_FALSE(line->connected);
    int server = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    listen(server, 1);
    // The kernel completes the connection as soon as the server listens, so the line can come up
    // before accept is called.
    EXPECT_TRUE(wait_until([&] { return line->connected != 0; }, [&] { poll_now(&one_mux); }));
    int peer = accept(server, nullptr, nullptr);
    std::string got;
    read_available(peer, got, 100);
    EXPECT_EQ(got.substr(0, 3), "\xFF\xFB\x22");   // telnet: preamble, no greeting
    // Exactly the 15 bytes of negotiation that TelnetGreetingAndDataOverPlainSocket skips; one
    // byte more would mean that a greeting was sent.
    EXPECT_EQ(got.size(), 15u);
    // An outgoing line shows its destination with the port, whereas an accepted call shows the
    // address alone.
    EXPECT_STREQ(line->peer_address, dest.c_str());
    close(peer);
    close(server);
}

// A line with both a listener and a destination takes calls only from the address of that
// destination, here 127.0.0.1.
TEST_F(AttachTest, UnexpectedSourceIsRejected)
{
    int listen_port = free_tcp_port();
    int dest_port = free_tcp_port();
    std::string text = "Line=3," + std::to_string(listen_port) + ",Connect=127.0.0.1:" +
                       std::to_string(dest_port);
    ASSERT_EQ(mux_status("ATTACH TMX " + text), SCPE_OK);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    clients_.push_back(client);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);   // 127.0.0.2, another loopback address
    ASSERT_EQ(bind(client, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(listen_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    std::string got;
    wait_until([&] { return !got.empty(); },
               [&] {
                   poll_now(&tmx_mux);
                   read_available(client, got);
               });
    EXPECT_EQ(got, "Rejecting connection from unexpected source\r\n");
    EXPECT_FALSE(tmx_lines[3].connected);
}

TEST_F(AttachTest, UdpLine)
{
    // The peer takes a port the host chooses, so no other test running at
    // the same time can take it between a probe and the bind.
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    clients_.push_back(peer);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    // The bind asked for port 0; this writes the port actually chosen back into the address.
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr *>(&a), &size), 0);
    int remote = ntohs(a.sin_port);
    // The line's own port is probed free first; another test may take it
    // before the ATTACH does, so a refused ATTACH tries another port.
    int local = 0;
    std::string text;
    // Starts as a failure so that the loop runs at least once.
    sim_status attached = SCPE_OPENERR;
    for (int attempt = 0; attempt < 5 && attached != SCPE_OK; ++attempt) {
        local = free_udp_port();
        text = "Line=1,UDP," + std::to_string(local) + ",Connect=127.0.0.1:" +
               std::to_string(remote);
        attached = mux_status("ATTACH TMX " + text);
    }
    ASSERT_EQ(attached, SCPE_OK);
    EXPECT_EQ(std::string(tmx_unit[0].file_name), "Line=1,UDP," + std::to_string(local) +
                                                      ",Connect=127.0.0.1:" + std::to_string(remote));
    TMXR_LINE *line = &tmx_lines[1];
    // The peer has sent nothing so far: a datagram line comes up by polling alone.
    EXPECT_TRUE(wait_until([&] { return line->connected != 0; }, [&] { poll_now(&tmx_mux); }));
    // Telnet is off although the text does not say so, in keeping with the refusal of TELNET on a
    // datagram line in ErrorsNameTheItem.
    EXPECT_EQ(line->no_telnet, 1);
    line->rx_enabled = 1;
    // The peer sends from the socket bound to the Connect port, so the datagram comes from the
    // address the line expects.
    sockaddr_in to = a;
    to.sin_port = htons(static_cast<uint16_t>(local));
    ASSERT_EQ(sendto(peer, "dgram", 5, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 5);
    std::string in;
    wait_until([&] { return in == "dgram"; },
               [&] { tmxr_poll_rx(&tmx_mux); in += read_line_input(line); });
    EXPECT_EQ(in, "dgram");
    // Counts datagrams, not bytes: the five characters came as one packet.
    EXPECT_EQ(line->rx_packets, 1);
    write_line_output(&tmx_mux, line, "reply");
    char buffer[64];
    pollfd p = {peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    // One recv returns one datagram, so a match also shows that the reply was not split up.
    ssize_t n = recv(peer, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "reply");
}

// The master end plays the device on the cable while the multiplexer opens the slave by its path,
// as it would a real port.
TEST_F(AttachTest, SerialPortThroughPseudoTerminal)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Reads of the master must return when nothing is there instead of blocking the test.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string path = ttyname(slave);
    simulation_running = false;   // the -V greeting is written at once
    CommandResult r = mux_command(("ATTACH -V TMX Line=2,Connect=" + path + ";4800-8N2").c_str());
    ASSERT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    // Closed only after the ATTACH has opened the port itself; with no slave open at all, Linux
    // fails reads on the master.
    close(slave);
    TMXR_LINE *line = &tmx_lines[2];
    ASSERT_NE(line->serial_port, nullptr);
    EXPECT_EQ(line->rx_bps, 4800u);   // paced at the port's speed
    EXPECT_EQ(std::string(tmx_unit[0].file_name), "Line=2,Connect=" + path + ";4800-8N2");
    std::string greeting;
    read_available(master, greeting, 100);
    EXPECT_EQ(greeting, "\n\r\nConnected to the Test Machine simulator TMX device, line 2\r\n\n");
    // The greeting went out during the ATTACH, yet the line counts as connected only once a poll
    // has reported it.
    EXPECT_FALSE(line->connected);
    simulation_running = true;
    EXPECT_EQ(poll_now(&tmx_mux), 2);
    EXPECT_TRUE(line->connected);
    line->rx_enabled = 1;
    tmxr_set_line_speed(line, "0");   // unpaced for the test
    write_all(master, "abc");
    std::string in;
    wait_until([&] { return in.size() >= 3; },
               [&] { tmxr_poll_rx(&tmx_mux); in += read_line_input(line); });
    EXPECT_EQ(in, "abc");
    for (char c : std::string("xyz")) {
        // The condition itself hands over the character, so a refused one is tried again after a
        // transmit poll has made room.
        wait_until([&] { return tmxr_putc_ln(line, c) == SCPE_OK; }, [&] { tmxr_poll_tx(&tmx_mux); });
        tmxr_poll_tx(&tmx_mux);
    }
    std::string out;
    read_available(master, out, 100);
    EXPECT_EQ(out, "xyz");
    // Without modem control the port's status comes back, with SCPE_INCOMP.
    int32_t bits = -1;
    // Starting from -1 shows that the call does store a value even though its status is not
    // SCPE_OK.
    EXPECT_EQ(tmxr_set_get_modem_bits(line, 0, 0, &bits), SCPE_INCOMP);
    EXPECT_EQ(bits, 0);   // a pseudo-terminal has no modem lines
    // DISCONNECT -C closes the port and, as it was the only line, detaches.
    cmd_switches = swmask('C');
    EXPECT_EQ(tmxr_dscln(tmx_unit, 1, "2", &tmx_mux), SCPE_OK);
    cmd_switches = 0;
    EXPECT_EQ(line->serial_port, nullptr);
    EXPECT_FALSE(tmx_unit[0].flags & UNITF_ATTACHED);
    close(master);
}

// In loopback the modem outputs come back as inputs: DTR appears as DSR and DCD, and RTS as CTS.
TEST_F(AttachTest, LoopbackModemBits)
{
    ASSERT_EQ(tmxr_set_modem_control(&one_mux, true), SCPE_OK);
    CommandResult r = mux_command("ATTACH ONE LOOPBACK");
    ASSERT_EQ(bare_status(r.status), SCPE_OK);
    EXPECT_EQ(r.output, "Operating in loopback mode\n");
    TMXR_LINE *line = &one_line[0];
    int32_t bits = 0;
    EXPECT_EQ(tmxr_set_get_modem_bits(line, TMXR_MDM_DTR, 0, &bits), SCPE_OK);
    // The ring bit is masked out, so this check holds whether or not it is set.
    EXPECT_EQ(bits & ~TMXR_MDM_RNG, TMXR_MDM_DTR | TMXR_MDM_DSR | TMXR_MDM_DCD);
    EXPECT_EQ(poll_now(&one_mux), 0);
    EXPECT_TRUE(line->connected);
    EXPECT_EQ(tmxr_set_get_modem_bits(line, TMXR_MDM_RTS, 0, &bits), SCPE_OK);
    EXPECT_TRUE(bits & TMXR_MDM_CTS);
    EXPECT_EQ(tmxr_set_get_modem_bits(line, 0, TMXR_MDM_DTR, &bits), SCPE_OK);
    EXPECT_FALSE(line->connected);   // dropping DTR ends the loopback connection
    EXPECT_EQ(tmxr_set_get_modem_bits(line, 4, 0, &bits), SCPE_ARG);
    // Asking for the same bit to be set and cleared in one call is refused.
    EXPECT_EQ(tmxr_set_get_modem_bits(line, 1, 1, &bits), SCPE_ARG);
}

// DISCONNECT drops a single connection and leaves the listener open; DETACH says goodbye to the
// peers and closes the listener as well.
TEST_F(AttachTest, DisconnectCommandAndDetach)
{
    int port = free_tcp_port();
    ASSERT_EQ(mux_status("ATTACH TMX " + std::to_string(port)), SCPE_OK);
    int32_t n;
    int client = connect_and_poll(&tmx_mux, port, &n);
    std::string got;
    read_available(client, got, 50);
    got.clear();
    // A missing line number, one out of range and an idle line give three different results, and
    // only the first two are errors.
    EXPECT_EQ(mux_status("SET TMX DISCONNECT"), SCPE_MISVAL);
    EXPECT_EQ(mux_status("SET TMX DISCONNECT=9"), SCPE_ARG);
    EXPECT_EQ(mux_status("SET TMX DISCONNECT=1"), SCPE_OK);   // not connected: nothing
    EXPECT_EQ(mux_status("SET TMX DISCONNECT=" + std::to_string(n)), SCPE_OK);
    read_available(client, got, 100);
    EXPECT_EQ(got, "\r\nOperator disconnected line\r\n\n");
    EXPECT_FALSE(tmx_lines[n].connected);

    // The listener survived the DISCONNECT, so a new caller gets through without another ATTACH.
    client = connect_and_poll(&tmx_mux, port, &n);
    read_available(client, got, 50);
    simulation_running = false;
    ASSERT_EQ(mux_status("DETACH TMX"), SCPE_OK);
    // Drops the greeting so that only the farewell, still waiting in the socket, is compared.
    got.clear();
    read_available(client, got, 100);
    EXPECT_EQ(got, "\r\nDisconnected from the Test Machine simulator\r\n\r\n");
    EXPECT_FALSE(tmx_unit[0].flags & UNITF_ATTACHED);
    EXPECT_EQ(tmx_mux.master, TMXR_NO_SOCKET);
    EXPECT_EQ(connect_client(port), -1);   // nobody listens any more
}

}   // namespace
