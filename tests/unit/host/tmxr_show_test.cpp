// Line speeds, line logs and the SHOW texts of multiplexers.

#include <filesystem>
#include <fstream>
#include <random>

#include "host/sim_tmxr_private.h"
#include "tests/unit/host/tmxr_fixture.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;

// Checks how speed texts turn into character delays, and what the SHOW commands and line logs
// report about a multiplexer. The speed tests work on bare line records and need no device. The
// others go through ShowTest, which types commands at TMX or ONE, keeps the status of the last
// one, and compares the printed text. Connections in those texts come from real loopback clients
// that stay open until the test ends, so the counts build up within a test.
struct SpeedCase {
    const char *text;
    sim_status status;
    uint32_t bps;
    double factor;
    int32_t delay;
};

TEST(LineSpeed, Table)
{
    // The delay is the time of ten bits in microseconds, divided by the factor and cut to a whole
    // number: 9600*8 gives 1041.67 / 8 = 130, and 300*32 gives 33333 / 32 = 1041. Speed 0 means no
    // pacing. A factor of 32 is accepted but 33 and 0 are not, and 96OO is spelled with letters.
    const SpeedCase cases[] = {
        {"9600", SCPE_OK, 9600, 1, 1041},      {"9600*8", SCPE_OK, 9600, 8, 130},
        {"115200", SCPE_OK, 115200, 1, 86},    {"0", SCPE_OK, 0, 1, 0},
        {"50", SCPE_OK, 50, 1, 200000},        {"300*32", SCPE_OK, 300, 32, 1041},
        {"9600-8N1", SCPE_OK, 9600, 1, 1041},  {"*33", SCPE_ARG, 0, 1, 0},
        {"9600*0", SCPE_ARG, 0, 1, 0},         {"9601", SCPE_ARG, 0, 1, 0},
        {"96OO", SCPE_ARG, 0, 1, 0},           {"", SCPE_2FARG, 0, 1, 0},
        {"*", SCPE_ARG, 0, 1, 0},
    };
    for (const SpeedCase &c : cases) {
        SCOPED_TRACE(c.text);
        // A new line for each case, because the factor outlives a call. It also shows that a
        // rejected text leaves the defaults of speed 0 and factor 1 untouched.
        TMXR_LINE line;
        EXPECT_EQ(tmxr_set_line_speed(&line, c.text), c.status);
        EXPECT_EQ(line.rx_bps, c.bps);
        EXPECT_EQ(line.tx_bps, c.bps);
        EXPECT_EQ(line.bps_factor, c.factor);
        EXPECT_EQ(line.rx_delay, c.delay);
        EXPECT_EQ(line.tx_delay, c.delay);
    }
}

TEST(LineSpeed, FactorAloneScalesTheCurrentSpeed)
{
    TMXR_LINE line;
    UNIT unit = {};
    line.input_unit = &unit;
    ASSERT_EQ(tmxr_set_line_speed(&line, "9600"), SCPE_OK);
    // Setting the speed also sets the wait of the line's input unit, so that the unit polls at the
    // pace of the characters.
    EXPECT_EQ(unit.wait, 1041);
    ASSERT_EQ(tmxr_set_line_speed(&line, "*4"), SCPE_OK);
    // A text with only a factor keeps the 9600 already set: 1041 / 4 = 260.
    EXPECT_EQ(line.rx_delay, 260);
    EXPECT_EQ(line.bps_factor, 4.0);
    // A plain speed set later (by the simulated system) keeps the factor.
    ASSERT_EQ(tmxr_set_line_speed(&line, "1200"), SCPE_OK);
    // One character at 1200 bps takes 8333 microseconds; the factor of 4 still applies and makes
    // it 2083.
    EXPECT_EQ(line.rx_delay, 8333 / 4);
}

class ShowTest : public MuxTest {
protected:
    void TearDown() override
    {
        for (int fd : clients_)
            close(fd);
        MuxTest::TearDown();
    }
    // Returns the printed text and leaves the status in last_status_, so a test can check either
    // or both.
    std::string show(const char *command)
    {
        CommandResult r = mux_command(command);
        last_status_ = bare_status(r.status);
        return r.output;
    }
    // Polls TMX until it reports the new line and returns that line's number, or -1 if none came
    // in time. Inside this class the name hides the socket call, which is why the real work is
    // left to connect_client.
    int connect(int port)
    {
        int client = connect_client(port);
        clients_.push_back(client);
        int32_t n = -1;
        wait_until([&] { return n >= 0; }, [&] { n = poll_now(&tmx_mux); });
        return n;
    }
    std::vector<int> clients_;
    sim_status last_status_ = SCPE_OK;
};

TEST_F(ShowTest, NoMultiplexers)
{
    EXPECT_EQ(show("SHOW MUX"), "No Attached Multiplexer Devices\n");
    EXPECT_EQ(show("SHOW MULTIPLEXER TMX"), "Multiplexer device TMX not found or attached\n");
    EXPECT_EQ(last_status_, SCPE_ARG);
    // At most one device name is taken, so the second is an error even though both devices exist.
    show("SHOW MUX TMX ONE");
    EXPECT_EQ(last_status_, SCPE_2MARG);
}

TEST_F(ShowTest, SummaryCountsConnections)
{
    int port = free_tcp_port();
    std::string p = std::to_string(port);
    ASSERT_EQ(mux_status("ATTACH TMX " + p), SCPE_OK);
    // The count is plural for 0 and 2 and singular for 1, so all three wordings are checked as
    // clients join.
    EXPECT_EQ(show("SHOW TMX"), "TMX\t0 current connections, lines=4\n\tattached to " + p + "\n");
    connect(port);
    EXPECT_EQ(show("SHOW TMX"), "TMX\t1 current connection, lines=4\n\tattached to " + p + "\n");
    connect(port);
    EXPECT_EQ(show("SHOW TMX"), "TMX\t2 current connections, lines=4\n\tattached to " + p + "\n");
    std::string stats = show("SHOW TMX STATISTICS");
    EXPECT_THAT(stats, HasSubstr("Line 0:  input (off)\n  output (on)"));
    EXPECT_THAT(stats, HasSubstr("Line 1:  input (off)"));
    std::string connections = show("SHOW TMX CONNECTIONS");
    EXPECT_THAT(connections, HasSubstr("line 0: Connection from IP address 127.0.0.1\nConnection [127.0.0.1]:" + p + "->[127.0.0.1]:"));
    EXPECT_THAT(connections, HasSubstr(" Telnet protocol\n"));
    EXPECT_EQ(connections.find("line 2:"), std::string::npos);

    std::string mux = show("SHOW MUX");
    EXPECT_EQ(mux.substr(0, mux.find("Line: 0")),
              "Multiplexer device: TMX, lines=4, Output Unit: TMX,\n"
              "    Input Polling Unit: TMX,\n"
              "    attached to " + p + ", 2 current connections, sessions=2\n");
    EXPECT_THAT(mux, HasSubstr("\nLine: 2\nLine: 3\n"));
}

TEST_F(ShowTest, OneLineMultiplexer)
{
    ASSERT_EQ(mux_status("ATTACH ONE LOOPBACK,SPEED=9600*2"), SCPE_OK);
    // The multiplexer has not been polled since the attach, so even a loopback line still counts
    // as disconnected with no sessions.
    EXPECT_EQ(show("SHOW ONE"), "ONE\tdisconnected, lines=1\n\tattached to Loopback\n");
    EXPECT_EQ(show("SHOW ONE CONNECTIONS"), "disconnected\n");
    EXPECT_EQ(show("SHOW MUX ONE"),
              "Multiplexer device: ONE, Output Unit: ONE,\n"
              "    Input Polling Unit: ONE,\n"
              "    attached to Loopback, disconnected, sessions=0, Speed=9600*2 bps\n");
}

TEST_F(ShowTest, PerLineDetails)
{
    int p0 = free_tcp_port();
    int p3 = free_tcp_port();
    std::string text = std::to_string(p0) + ",Line=1,Loopback,Line=2,Disabled,Line=3," +
                       std::to_string(p3) + ";notelnet,Line=3,Speed=*4";
    ASSERT_EQ(mux_status("ATTACH TMX " + text), SCPE_OK);
    std::string mux = show("SHOW MUX TMX");
    EXPECT_THAT(mux, HasSubstr("\nLine: 0\nLine: 1, Loopback\nLine: 2 - Disabled\n"
                               "Line: 3 - notelnet, Speed=*4 bps\n"
                               "Listening on port " + std::to_string(p3) + "\n"
                               " Line disconnected\n not connected\n"));
    EXPECT_EQ(show("SHOW TMX LINES"), "lines=4\n");
}

TEST_F(ShowTest, BufferedStatistics)
{
    ASSERT_EQ(mux_status("ATTACH TMX BUFFERED=100,LINE=0,DISABLED"), SCPE_OK);
    TMXR_LINE *line = &tmx_lines[1];
    write_line_output(&tmx_mux, line, "0123456789");
    char *text = nullptr;
    size_t size = 0;
    FILE *st = open_memstream(&text, &size);
    tmxr_show_line_statistics(st, line, 1);
    tmxr_show_line_connection(st, line, 1);
    // The text pointer is only valid up to date after a flush or close, so the stream is closed
    // before the comparison.
    fclose(st);
    EXPECT_STREQ(text, "Line 1: not connected\n"
                       "  output buffer size = 100\n"
                       "  bytes in buffer = 10\n"
                       "line 1:  Line disconnected (buffered)\n");
    free(text);
}

TEST_F(ShowTest, LineLogs)
{
    // The random suffix keeps test runs in parallel from sharing a directory.
    fs::path dir = fs::path(testing::TempDir()) / ("tmxlog_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    ASSERT_EQ(mux_status("ATTACH TMX LINE=0,DISABLED"), SCPE_OK);
    std::string file = (dir / "l1.log").string();
    // Three ways to fail: a line number beyond 3, a missing file name, and a directory that does
    // not exist. After the failed open the line must not keep the name of a log it never got.
    EXPECT_EQ(mux_status("SET TMX LOG=7=" + file), SCPE_IERR);
    EXPECT_EQ(mux_status("SET TMX LOG=1"), SCPE_2FARG);
    EXPECT_EQ(mux_status("SET TMX LOG=1=" + (dir / "no" / "such.log").string()),
              SCPE_OPENERR);
    EXPECT_EQ(tmx_lines[1].log_name, nullptr);
    ASSERT_EQ(mux_status("SET TMX LOG=1=" + file), SCPE_OK);
    // The unit's file name is the attach text rebuilt from the current settings, so turning on a
    // log adds a Line=1 part, and NOLOG below takes it out again.
    EXPECT_EQ(std::string(tmx_unit[0].file_name), "Line=0,Disabled,Line=1,Log=" + file);
    EXPECT_EQ(show("SHOW TMX LOG"), "line 0: no logging\nline 1: logging to " + file +
                                        "\nline 2: no logging\nline 3: no logging\n");
    // What the line queues goes to its log (a buffered line queues without
    // a connection).
    tmx_lines[1].tx_buffered = 1;
    write_line_output(&tmx_mux, &tmx_lines[1], "logged\n");
    // Ends the logging before the file is read, so that the whole text is on disk.
    EXPECT_EQ(mux_status("SET TMX NOLOG=1"), SCPE_OK);
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "logged\n");
    EXPECT_EQ(std::string(tmx_unit[0].file_name), "Line=0,Disabled");
    fs::remove_all(dir);
}

TEST_F(ShowTest, AttachHelp)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *st = open_memstream(&text, &size);
    tmxr_attach_help(st, &tmx_dev, nullptr, 0, nullptr);
    fclose(st);
    std::string help(text);
    free(text);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the help text.
    EXPECT_EQ(help.rfind("TMX Multiplexer Attach Help\n\n", 0), 0u);
    EXPECT_THAT(help, HasSubstr("   sim> ATTACH TMX {interface:}port\n\n"));
    EXPECT_THAT(help, HasSubstr("The default buffer size is 32k bytes, the max buffer size is 1024k bytes\n\n"));
    // The highest line number comes from the multiplexer's count of 4 lines, less one.
    EXPECT_THAT(help, HasSubstr("Valid line numbers are from 0 thru 3\n\n"));
    EXPECT_THAT(help, HasSubstr("3600 4800 7200 9600 19200 38400 57600 76800 115200"));
}

}   // namespace
