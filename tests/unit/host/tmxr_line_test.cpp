// Multiplexer lines: the telnet receive machine, the transmit ring, the
// greeting, loopback and datagram framing, speed pacing, and lines by name.

#include <sys/socket.h>

#include <vector>

#include "framework/sim_script.h"
#include "host/sim_tmxr_private.h"
#include "tests/unit/host/tmxr_fixture.h"

namespace {

// Line n of TMX connected to one end of a socket pair; the other end is
// the peer.
class LineTest : public MuxTest {
protected:
    // Brings line n to the connected state by hand, without a listening port, so no greeting or
    // opening negotiation mixes with the bytes under test. The line takes over sv[0]; sv[1] is
    // returned as the peer and also stored for TearDown to close.
    int connect_pair(int32_t n, bool telnet)
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        TMXR_LINE *line = &tmx_lines[n];
        line->mux = &tmx_mux;
        line->no_telnet = telnet ? 0 : 1;
        line->connected = 1;
        line->socket = sv[0];
        line->rx_enabled = 1;
        tmxr_init_line(line);
        // Zeroed room for one byte per possible option code, 0 to 255.
        line->telnet_options = static_cast<uint8_t *>(calloc(256, 1));
        peers_.push_back(sv[1]);
        return sv[1];
    }
    // Lines wired by hand belong to no attached unit, so their sockets are closed here, while the
    // records still hold them. The base class wipes those records and therefore runs last.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            if (tmx_lines[i].socket != TMXR_NO_SOCKET)
                tmxr_reset_ln(&tmx_lines[i]);
        for (int fd : peers_)
            close(fd);
        MuxTest::TearDown();
    }
    // Descriptors that TearDown closes. A test that closes its peer early must also take it out of
    // this list, or the same number would be closed twice.
    std::vector<int> peers_;
};

// One row of the receive table. The split into reads matters, because the receive state has to
// survive from one read to the next. The strings delivered and breaks have equal length, one
// character for each byte.
struct TelnetCase {
    const char *name;
    std::vector<std::string> reads;   // what the peer sends, one read each
    std::string delivered;            // bytes the device gets
    std::string breaks;               // 'B' where a byte carries a BREAK, '.' else
    std::string answer;               // what the line sends back
};

TEST_F(LineTest, TelnetReceiveMachine)
{
    const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE";
    // Literals such as "a\xFF" "b" are split because a hex escape would otherwise swallow the
    // following b as another digit. Strings containing NUL are given a length, since a plain
    // literal would end there. In the CR case, 1 CR LF 2 CR NUL 3 CR A comes out as 1 CR 2 CR 3 CR
    // A: only the LF and the NUL directly after a CR vanish, and the A stays.
    const std::vector<TelnetCase> cases = {
        {"doubled IAC is one 255", {"a" + IAC + IAC + "b"}, "a\xFF" "b", "...", ""},
        {"IAC BRK is a NUL with BREAK", {"x" + IAC + "\xF3" + "y"}, std::string("x\0y", 3), ".B.", ""},
        {"refused binary strips LF and NUL after CR",
         {IAC + WONT + std::string("\0", 1) + "1\r\n2\r" + std::string("\0", 1) + "3\rA"},
         "1\r2\r3\rA", ".......", ""},
        {"WILL STATUS answered once",
         {IAC + WILL + "\x05", IAC + WILL + "\x05"}, "", "", IAC + DONT + "\x05"},
        {"DO STATUS answered once while connected",
         {IAC + DO + "\x05", IAC + DO + "\x05"}, "", "", IAC + WONT + "\x05"},
        {"WILL ECHO needs no answer", {IAC + WILL + "\x01" + "e"}, "e", ".", ""},
        {"a byte below 240 keeps waiting for the command",
         {IAC + "A" + WILL + "\x05" + "z"}, "z", ".", IAC + DONT + "\x05"},
        {"other commands are dropped", {IAC + "\xF1" + "n" + IAC + "\xF9"}, "n", ".", ""},
        {"a sequence split between reads", {"p" + IAC, WILL, "\x18" "q"}, "pq", "..",
         IAC + DONT + "\x18"},
        {"DONT is dropped", {IAC + DONT + "\x01" + "d"}, "d", ".", ""},
    };
    for (const TelnetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh line, so options answered in one case cannot silence an answer
        // expected in the next.
        reset_test_muxes();
        int peer = connect_pair(0, true);
        TMXR_LINE *line = &tmx_lines[0];
        std::string delivered, breaks;
        for (const std::string &chunk : c.reads) {
            write_all(peer, chunk);   // a socket pair delivers at once
            tmxr_poll_rx(&tmx_mux);
            // Draining after every chunk, rather than once at the end, shows that a sequence cut
            // between two reads delivers nothing early and loses nothing later.
            for (int32_t v; (v = tmxr_getc_ln(line)) != 0;) {
                EXPECT_TRUE(v & TMXR_VALID);
                delivered += static_cast<char>(v & 0xFF);
                breaks += (v & TMXR_BREAK) ? 'B' : '.';
            }
        }
        // The answers are collected once after all chunks, so an option requested twice but
        // answered once shows up as a single three-byte reply.
        tmxr_poll_tx(&tmx_mux);
        std::string answer;
        read_available(peer, answer);
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(breaks, c.breaks);
        EXPECT_EQ(answer, c.answer);
        tmxr_reset_ln(line);
    }
}

TEST_F(LineTest, RawLineKeepsEveryByte)
{
    int peer = connect_pair(1, false);
    // On a telnet line these bytes would be IAC WILL STATUS and a CR LF. With telnet off all five
    // must arrive unchanged, and the single 0xFF sent back below must not be doubled.
    write_all(peer, "\xFF\xFB\x05\r\n");
    std::string got;
    wait_until([&] { return got.size() >= 5; },
               [&] { tmxr_poll_rx(&tmx_mux); got += read_line_input(&tmx_lines[1]); });
    EXPECT_EQ(got, "\xFF\xFB\x05\r\n");
    write_line_output(&tmx_mux, &tmx_lines[1], "\xFF");
    std::string out;
    read_available(peer, out);
    EXPECT_EQ(out, "\xFF");
}

TEST_F(LineTest, TelnetOutputDoublesIAC)
{
    int peer = connect_pair(0, true);
    write_line_output(&tmx_mux, &tmx_lines[0], "a\xFF" "b");
    std::string out;
    read_available(peer, out);
    EXPECT_EQ(out, "a\xFF\xFF" "b");
    // The total counts bytes as they go on the wire: three characters, one of them doubled, make
    // 4.
    EXPECT_EQ(tmx_lines[0].tx_total, 4);
}

// A ring of 256 bytes holds at most 255, because one slot stays free to tell a full ring from an
// empty one. Telnet is off, so each character takes exactly one byte and the counts below are
// exact.
TEST_F(LineTest, UnbufferedRingStallsWithOneByteFree)
{
    connect_pair(0, false);
    TMXR_LINE *line = &tmx_lines[0];
    ASSERT_EQ(line->tx_size, 256);
    for (int i = 0; i < 240; ++i)
        ASSERT_EQ(tmxr_putc_ln(line, 'x'), SCPE_OK);
    EXPECT_EQ(line->tx_enabled, 1);   // 16 bytes free
    ASSERT_EQ(tmxr_putc_ln(line, 'x'), SCPE_OK);
    // Going below 16 free bytes only tells the device to pause; characters are still accepted
    // until a single free byte is left, as the next loop shows with numbers 242 to 255.
    EXPECT_EQ(line->tx_enabled, 0);   // 15 free
    for (int i = 241; i < 255; ++i)
        ASSERT_EQ(tmxr_putc_ln(line, 'x'), SCPE_OK);
    EXPECT_EQ(tmxr_putc_ln(line, 'x'), SCPE_STALL);   // 1 byte free
    EXPECT_EQ(line->tx_stalled, 1);
    // A result of 0 means no bytes are left waiting, so the ring is empty and the refused
    // character can be offered again.
    EXPECT_EQ(tmxr_send_buffered_data(line), 0);
    EXPECT_EQ(tmxr_putc_ln(line, 'x'), SCPE_OK);
}

// Without a connection and without buffering there is nowhere to keep the character, so it is
// counted as dropped. A buffered line in the same state would store it.
TEST_F(LineTest, OutputWithoutConnectionIsLost)
{
    TMXR_LINE *line = &tmx_lines[2];
    line->mux = &tmx_mux;
    tmxr_init_line(line);
    EXPECT_EQ(tmxr_putc_ln(line, 'a'), SCPE_LOST);
    EXPECT_EQ(line->tx_dropped, 1);
    EXPECT_EQ(tmxr_getc_ln(line), 0);
}

TEST_F(LineTest, ClosedPeerClosesTheLine)
{
    int peer = connect_pair(3, true);
    close(peer);
    // The peer was closed by the test itself, so it is removed from the list to keep TearDown from
    // closing that number again.
    peers_.pop_back();
    TMXR_LINE *line = &tmx_lines[3];
    EXPECT_TRUE(wait_until([&] { return !line->connected; }, [&] { tmxr_poll_rx(&tmx_mux); }));
    EXPECT_EQ(line->socket, TMXR_NO_SOCKET);
}

// Bytes written before anyone connects wait in the ring and must follow the negotiation and the
// greeting. The 100 bytes fit easily into the 1000-byte ring, so none are overwritten.
TEST_F(LineTest, GreetingFollowedByBufferedOutput)
{
    int port = free_tcp_port();
    std::string attach = "ATTACH TMX BUFFERED=1000," + std::to_string(port);
    ASSERT_EQ(mux_status(attach.c_str()), SCPE_OK);
    TMXR_LINE *line = &tmx_lines[0];
    EXPECT_EQ(line->tx_size, 1000);
    std::string kept;
    for (int i = 0; i < 100; ++i)
        kept += static_cast<char>('A' + i % 26);
    write_line_output(&tmx_mux, line, kept);   // nobody connected: kept in the ring
    int client = connect_client(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(wait_until([&] { return line->connected != 0; }, [&] { poll_now(&tmx_mux); }));
    std::string greeting = "\n\r\nConnected to the Test Machine simulator TMX device, line 0\r\n\n";
    std::string got;
    // Reads until the whole expected length has arrived, since it may come in several pieces; the
    // comparisons below report a shortfall.
    wait_until([&] { return got.size() >= 15 + greeting.size() + kept.size(); },
               [&] { read_available(client, got); });
    ASSERT_GE(got.size(), 15u);
    // Five telnet requests of three bytes each make the 15: WILL for options 34, 3, 1 and 0, then
    // DO for option 0. The length is explicit because the text contains NULs.
    EXPECT_EQ(got.substr(0, 15), std::string("\xFF\xFB\x22\xFF\xFB\x03\xFF\xFB\x01\xFF\xFB\x00\xFF\xFD\x00", 15));
    EXPECT_EQ(got.substr(15), greeting + kept);
    close(client);
}

TEST_F(LineTest, OverflowedBufferReplaysItsNewestBytes)
{
    int port = free_tcp_port();
    // With notelnet the client receives neither negotiation nor greeting, so what it reads is the
    // ring's content alone.
    ASSERT_EQ(mux_status(("ATTACH TMX BUFFERED=300," + std::to_string(port) + ";notelnet").c_str()),
              SCPE_OK);
    TMXR_LINE *line = &tmx_lines[0];
    std::string sent;
    for (int i = 0; i < 1000; ++i)
        sent += static_cast<char>('a' + i % 26);
    // Kept while nobody is connected (the device sends as it goes); the ring
    // overwrites its oldest bytes.
    for (char c : sent)
        write_line_output(&tmx_mux, line, std::string(1, c));
    int client = connect_client(port);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(wait_until([&] { return line->connected != 0; }, [&] { poll_now(&tmx_mux); }));
    std::string got;
    read_available(client, got, 100);
    // A 300-byte ring keeps 299 bytes, so of the 1000 sent the replay starts at index 701, which
    // is the letter z (701 % 26 = 25).
    EXPECT_EQ(got, sent.substr(sent.size() - 299));
    close(client);
}

TEST_F(LineTest, DatagramLoopbackKeepsPacketsWhole)
{
    TMXR_LINE *line = &tmx_lines[0];
    line->mux = &tmx_mux;
    line->datagram = 1;
    tmxr_init_line(line);
    tmxr_set_line_loopback(line, true);
    // Loopback does not connect the line at once; the connection is only pending until a poll
    // picks it up, which needs the unit set below.
    EXPECT_EQ(line->serial_pending, 1);
    EXPECT_EQ(poll_now(&tmx_mux), -1);   // no poll unit yet: nothing is polled
    tmx_mux.unit = tmx_unit;
    EXPECT_EQ(poll_now(&tmx_mux), 0);
    EXPECT_EQ(line->connected, 1);
    line->rx_enabled = 1;
    write_line_output(&tmx_mux, line, "first");
    write_line_output(&tmx_mux, line, "second!");
    // Each packet is stored behind a 4-byte length, so 5 and 7 data bytes take 20 in all. That
    // length is what lets the receiver hand them back separately, one packet for each receive
    // poll.
    EXPECT_EQ(line->loop_count, 4 + 5 + 4 + 7);
    tmxr_poll_rx(&tmx_mux);
    EXPECT_EQ(read_line_input(line), "first");
    tmxr_poll_rx(&tmx_mux);
    EXPECT_EQ(read_line_input(line), "second!");
    // A packet larger than the ring's free space is not written at all.
    std::string big(line->loop_size, 'x');
    write_line_output(&tmx_mux, line, big);
    tmxr_poll_rx(&tmx_mux);
    std::string got = read_line_input(line);
    EXPECT_TRUE(got.empty() || got.size() < big.size());
    tmxr_set_line_loopback(line, false);
}

TEST_F(LineTest, StreamLoopbackEchoes)
{
    ASSERT_EQ(mux_status("ATTACH ONE LOOPBACK"), SCPE_OK);
    TMXR_LINE *line = &one_line[0];
    EXPECT_EQ(poll_now(&one_mux), 0);
    line->rx_enabled = 1;
    write_line_output(&one_mux, line, "ping\r\n");
    tmxr_poll_rx(&one_mux);
    EXPECT_EQ(read_line_input(line), "ping\r\n");
    EXPECT_STREQ(one_unit[0].file_name, "Loopback");
}

// Simulated time is set by hand, so the pacing is checked to the exact instruction. At 9600 bps
// and ten bits per character, one character takes 10000000 / 9600 = 1041.67 microseconds, cut to
// 1041.
TEST_F(LineTest, PacedInputWaitsForSimulatedTime)
{
    int peer = connect_pair(0, false);
    TMXR_LINE *line = &tmx_lines[0];
    ASSERT_EQ(tmxr_set_line_speed(line, "9600"), SCPE_OK);
    EXPECT_EQ(line->rx_delay, 1041);
    write_all(peer, "ab");
    // Both bytes must be in the buffer before the clock is set, so that a missing b can only be
    // due to pacing.
    wait_until([&] { return line->rx_insert == 2; }, [&] { tmxr_poll_rx(&tmx_mux); });
    double start = 1000000.0;
    simulated_time.store(start);
    EXPECT_EQ(tmxr_getc_ln(line), 'a' | TMXR_VALID);
    double rate = sim_timer_inst_per_sec();
    // The next character is due 1041 microseconds after the first, converted to instructions and
    // rounded down. At a rate of 1000000 per second that would be 1001041.
    double due = floor(start + rate * 1041 / 1000000.0);
    EXPECT_EQ(line->rx_next_time, due);
    simulated_time.store(due - 1);
    EXPECT_EQ(tmxr_getc_ln(line), 0);
    // The b is already buffered, but the queue length counts it only once it is due.
    EXPECT_EQ(tmxr_rx_queue_length(line), 0);
    EXPECT_EQ(tmxr_poll_delay(tmx_unit, 100000), 100000);   // not TMX's input unit
    line->input_unit = tmx_unit;
    tmx_mux.unit = tmx_unit;
    tmxr_add_to_open_list(&tmx_mux);
    // With one instruction left until b is due, the requested delay of 100000 is cut to 1. This
    // takes both the line's input unit and the open list entry, which is why the same call above
    // returned its argument unchanged.
    EXPECT_EQ(tmxr_poll_delay(tmx_unit, 100000), 1);
    simulated_time.store(due);
    EXPECT_EQ(tmxr_rx_queue_length(line), 1);
    EXPECT_EQ(tmxr_getc_ln(line), 'b' | TMXR_VALID);
    tmxr_remove_from_open_list(&tmx_mux);
    // The fixture does not reset the simulated clock, so the test puts it back itself.
    simulated_time.store(0);
}

TEST_F(LineTest, PacedOutputGoesOutAtTheLineRate)
{
    int peer = connect_pair(0, false);
    TMXR_LINE *line = &tmx_lines[0];
    ASSERT_EQ(tmxr_set_line_speed(line, "9600"), SCPE_OK);
    simulated_time.store(500.0);
    ASSERT_EQ(tmxr_putc_ln(line, 'a'), SCPE_OK);
    EXPECT_EQ(line->tx_enabled, 0);   // a paced line takes one character at a time
    tmxr_poll_tx(&tmx_mux);
    ASSERT_EQ(tmxr_putc_ln(line, 'b'), SCPE_OK);
    // The a went out at time 500 and set the next send time, so this poll must leave b in the ring
    // although the socket could take it.
    tmxr_poll_tx(&tmx_mux);   // too soon: b waits
    std::string out;
    read_available(peer, out);
    EXPECT_EQ(out, "a");
    simulated_time.store(line->tx_next_time);
    tmxr_poll_tx(&tmx_mux);
    read_available(peer, out);
    // The reads append to the same string, so ab shows that b came exactly once and after a.
    EXPECT_EQ(out, "ab");
    simulated_time.store(0);
}

TEST_F(LineTest, SendInjectionComesFirst)
{
    int peer = connect_pair(2, false);
    TMXR_LINE *line = &tmx_lines[2];
    write_all(peer, "r");
    // Makes sure r is already waiting before s is injected, so the order below proves precedence
    // and not arrival time.
    wait_until([&] { return line->rx_insert == 1; }, [&] { tmxr_poll_rx(&tmx_mux); });
    const uint8_t injected[] = {'s'};
    ASSERT_EQ(send_queue_input(&line->send, injected, 1, 0, 0), SCPE_OK);
    EXPECT_EQ(tmxr_getc_ln(line), 's' | 0x10000000);
    EXPECT_EQ(tmxr_getc_ln(line), 'r' | TMXR_VALID);
}

// Lookup works only for multiplexers on the open list, and the names come from the device pointers
// set here. Device names match in either case, line numbers run from 0 to 3, and the result
// pointers a caller does not want may be null.
TEST_F(LineTest, LinesByName)
{
    tmx_mux.device = &tmx_dev;
    one_mux.device = &one_dev;
    tmxr_add_to_open_list(&tmx_mux);
    tmxr_add_to_open_list(&one_mux);
    TMXR_LINE *line = nullptr;
    SEND_CTX *send = nullptr;
    EXPECT_EQ(tmxr_locate_line("TMX:3", &line, &send, nullptr), SCPE_OK);
    EXPECT_EQ(line, &tmx_lines[3]);
    EXPECT_EQ(send, &tmx_lines[3].send);
    EXPECT_EQ(tmxr_locate_line("tmx:1", &line, nullptr, nullptr), SCPE_OK);
    EXPECT_EQ(line, &tmx_lines[1]);
    EXPECT_NE(tmxr_locate_line("TMX:4", &line, nullptr, nullptr), SCPE_OK);
    EXPECT_EQ(tmxr_locate_line("RZ:0", &line, nullptr, nullptr), SCPE_ARG);
    EXPECT_EQ(tmxr_locate_line("NOSUCH:0", &line, nullptr, nullptr), SCPE_ARG);
    EXPECT_STREQ(tmxr_line_ctx_name(&tmx_lines[2].send, nullptr), "TMX:2");
    // A multiplexer with a single line is named by its device alone, without a line number.
    EXPECT_STREQ(tmxr_line_ctx_name(nullptr, &one_line[0].expect), "ONE");
    SEND_CTX other{};
    // A context that belongs to no open line gives an empty string, not a null pointer.
    EXPECT_STREQ(tmxr_line_ctx_name(&other, nullptr), "");
    tmxr_remove_from_open_list(&tmx_mux);
    tmxr_remove_from_open_list(&one_mux);
    EXPECT_EQ(tmxr_locate_line("TMX:3", &line, nullptr, nullptr), SCPE_ARG);
}

TEST_F(LineTest, EchofAndRedirectedOutputReachTheLine)
{
    tmx_mux.device = &tmx_dev;
    int peer = connect_pair(1, false);
    tmxr_add_to_open_list(&tmx_mux);
    // With the simulation stopped, output leaves as it is written; the test never calls
    // tmxr_poll_tx itself.
    simulation_running = false;
    EXPECT_EQ(mux_status("ECHOF TMX:1 hello"), SCPE_OK);
    output_redirect_line = &tmx_lines[1];
    out_fprintf(stdout, "a\nb\r\n");
    // This global would otherwise keep sending console output to a line that the teardown resets.
    output_redirect_line = nullptr;
    std::string out;
    read_available(peer, out, 50);
    // ECHOF ends its text with CR LF. In the redirected text the bare LF after a gains a CR, while
    // the CR LF after b is left as it is.
    EXPECT_EQ(out, "hello\r\na\r\nb\r\n");
    EXPECT_NE(mux_status("ECHOF TMX:7 x"), SCPE_OK);
    tmxr_remove_from_open_list(&tmx_mux);
}

TEST_F(LineTest, TrafficDumps)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *capture = open_memstream(&text, &size);
    FILE *saved = debug_stream;
    debug_stream = capture;
    tmx_mux.device = &tmx_dev;
    tmx_dev.debug_mask = TMXR_DBG_RCV;
    int peer = connect_pair(0, true);
    // Eight bytes: five of data (A, CR, LF, 0x01, 0x1B) and a three-byte IAC WILL STATUS. The
    // first dump must therefore show 8 received, and the second 5 remaining once the negotiation
    // has been taken out.
    write_all(peer, "A\r\n\x01\x1B" "\xFF\xFB\x05");
    wait_until([&] { return tmx_lines[0].rx_total >= 8; }, [&] { tmxr_poll_rx(&tmx_mux); });
    // Switches the next dump from named telnet codes to rows of hex digits.
    tmx_lines[0].no_telnet = 1;
    // The 49 bytes are three identical rows of 16 and a final exclamation mark, so rows 0010 and
    // 0020 fold into one note and the last byte lands at offset 0030.
    tmxr_debug_traffic(TMXR_DBG_RCV, &tmx_lines[0], "Raw", reinterpret_cast<const uint8_t *>(
                                                               "0123456789abcdef0123456789abcdef0123456789abcdef!"),
                       49);
    // Buffered debug text must reach the capture before the old stream is restored, and text is
    // only final once the capture is closed.
    dbg_flush();
    debug_stream = saved;
    tmx_dev.debug_mask = 0;
    fclose(capture);
    std::string dump(text);
    free(text);
    EXPECT_NE(dump.find("Line:0 Received 8 bytes 'A_TN_CR__TN_LF__^A__\\033__TN_IAC__TN_WILL__TN_STATUS_'"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Line:0 Remaining 5 bytes"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Line:0 0000 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Line:0 0010 thru 0020 same as above"), std::string::npos) << dump;
    // One byte leaves 15 empty columns of three characters each, hence the 45 spaces that keep the
    // text column aligned.
    EXPECT_NE(dump.find("Line:0 0030 21" + std::string(45, ' ') + " !"), std::string::npos) << dump;
}

}   // namespace
