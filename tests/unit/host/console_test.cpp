// The simulated console and the host console layer: character modes, the
// console settings and their display, scripted input, the keyboard poll of a
// standard input that is no terminal, and the output writer's bell and
// escape-sequence rules.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <unistd.h>

#include "framework/sim_event.h"
#include "framework/sim_expect.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"
#include "host/sim_tmxr.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/startup.h"
#include "tests/unit/test_machine.h"

namespace {

testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new TimerStartup(true));

// The console settings as linked, put back after each test.
class Console : public testing::Test {
protected:
    void TearDown() override
    {
        console_wru_char = 5;
        console_brk_char = 0;
        console_del_char = 8;
        console_dbgint_char = 0;
        console_pchar_mask = 0x2780;
        console_line = TMXR_LINE{};
        console_line.mux = &console_mux;
        send_clear(&console_send);
        event_cancel(&con_telnet_units[1]);
        console_flush_escape(nullptr);
    }
};

struct ConvertCase {
    int32_t c;
    uint32_t mode;
    int32_t result;
};

TEST_F(Console, InputConversion)
{
    const ConvertCase cases[] = {
        {0xE1, TT_MODE_7B, 0x61},                       // bit 7 stripped
        {0xE1, TT_MODE_8B, 0xE1},                       // 8 bits as they are
        {0xE1, TT_MODE_8B | TT_PAR_EVEN, 0xE1},         // no parity in 8B
        {'C', TT_MODE_7B | TT_PAR_EVEN, 0xC3},          // three ones: parity bit set
        {'C', TT_MODE_7B | TT_PAR_ODD, 0x43},
        {'A', TT_MODE_7B | TT_PAR_ODD, 0xC1},           // two ones
        {'A', TT_MODE_7B | TT_PAR_EVEN, 0x41},
        {'A', TT_MODE_7B | TT_PAR_MARK, 0xC1},
        {'a', TT_MODE_UC, 'A'},
        {'1', TT_MODE_UC | TT_UC_HIGH, 0x80 | '1'},     // upper case with bit 7
        {'a', TT_MODE_7P, 'a'},
    };
    for (const ConvertCase &c : cases)
        EXPECT_EQ(sim_tt_input_convert(c.c, c.mode), c.result)
            << std::hex << c.c << " mode " << c.mode;
}

TEST_F(Console, OutputConversion)
{
    const ConvertCase cases[] = {
        {0x1B, TT_MODE_7P, -1},      // ESC, NUL and DEL dropped in 7P
        {0x00, TT_MODE_7P, -1},
        {0x7F, TT_MODE_7P, -1},
        {0x07, TT_MODE_7P, 0x07},    // BEL, BS, HT, LF, CR printable by default
        {0x08, TT_MODE_7P, 0x08},
        {0x09, TT_MODE_7P, 0x09},
        {0x0A, TT_MODE_7P, 0x0A},
        {0x0D, TT_MODE_7P, 0x0D},
        {0xC1, TT_MODE_7P, 0x41},
        {0x1B, TT_MODE_8B, 0x1B},    // 8B passes everything
        {0xFF, TT_MODE_8B, 0xFF},
        {0x9B, TT_MODE_7B, 0x1B},    // 7B strips bit 7 and drops nothing
        {0x00, TT_MODE_7B, 0x00},
        {'q', TT_MODE_UC, 'Q'},
        {0x1B, TT_MODE_UC, -1},      // upper case then the 7P test
        {'`', TT_MODE_UC | TT_UC_HIGH, -1},
        {'_', TT_MODE_UC | TT_UC_HIGH, '_'},
    };
    for (const ConvertCase &c : cases)
        EXPECT_EQ(sim_tt_output_convert(c.c, c.mode), c.result)
            << std::hex << c.c << " mode " << c.mode;
}

TEST_F(Console, TildeEscapes)
{
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"abc~M", "abc\r"},   {"~E~e", "\x05\x05"}, {"~[x", "\x1bx"},
        {"a~~b", "a~b"},      {"end~", "end"},      {"~1x", "x"},
        {"~@", std::string(1, '\0')},
    };
    for (const auto &c : cases) {
        char out[32];
        size_t n = decode_tilde_escapes(out, c.in);
        EXPECT_EQ(std::string(out, n), c.out) << c.in;
    }
}

struct SetCase {
    const char *line;
    sim_status status;
};

TEST_F(Console, SetConsoleCharacters)
{
    // The CPU's data radix is 16, so values are hexadecimal.
    const SetCase cases[] = {
        {"SET CONSOLE WRU=1F", SCPE_OK},     {"SET CONSOLE WRU=80", SCPE_ARG},
        {"SET CONSOLE WRU=0", SCPE_ARG},     {"SET CONSOLE WRU", SCPE_2FARG},
        {"SET CONSOLE BRK=0", SCPE_OK},      {"SET CONSOLE DEL=0", SCPE_ARG},
        {"SET CONSOLE DBGINT=0", SCPE_ARG},  {"SET CONSOLE DBGINT=3", SCPE_OK},
        {"SET CONSOLE PCHAR=0", SCPE_ARG},   {"SET CONSOLE PCHAR=400", SCPE_OK},
        {"SET CONSOLE NOSUCH", SCPE_NOPARAM}, {"SET CONSOLE", SCPE_2FARG},
        {"SET CONSOLE WRU=1x", SCPE_ARG},
    };
    for (const SetCase &c : cases)
        EXPECT_EQ(command_status(c.line), c.status) << c.line;
    EXPECT_EQ(console_wru_char, 0x1F);
    EXPECT_EQ(console_brk_char, 0);
    EXPECT_EQ(console_dbgint_char, 3);
    EXPECT_EQ(console_pchar_mask, 0x400u);
    // A list runs in order and stops at the first failure.
    EXPECT_EQ(command_status("SET CONSOLE WRU=3,BRK=4 DEL=80,DEL=7F"), SCPE_ARG);
    EXPECT_EQ(console_wru_char, 3);
    EXPECT_EQ(console_brk_char, 4);
    EXPECT_EQ(console_del_char, 8);
}

TEST_F(Console, ShowConsole)
{
    EXPECT_EQ(run_command("SHOW CONSOLE WRU").output, "WRU = 0x5 = ^E\n");
    EXPECT_EQ(run_command("SHOW CONSOLE PCHAR").output,
              "pchar mask = 2780 {CR(^M),LF(^J),HT(^I),BS(^H),BEL(^G)}\n");
    console_brk_char = 'A';
    console_del_char = 0x1B;
    EXPECT_EQ(run_command("SHOW CONSOLE BRK,DEL").output, "BRK = 0x41 = 'A'\nDEL = 0x1B\n");
    EXPECT_EQ(run_command("SHOW CONSOLE SPEED").output, "");
    EXPECT_EQ(command_status("SET CONSOLE SPEED=9600*8"), SCPE_OK);
    EXPECT_EQ(run_command("SHOW CONSOLE SPEED").output, "Speed = 9600*8 bps\n");
    EXPECT_EQ(run_command("SHOW CONSOLE TELNET").output, "Connected to console window\n");
    EXPECT_EQ(command_status("SHOW CONSOLE NOSUCH"), SCPE_NOPARAM);
    EXPECT_EQ(command_status("SHOW TELNET X"), SCPE_2MARG);
    std::string all = run_command("SHOW CONSOLE").output;
    EXPECT_EQ(all.find("WRU = 0x5 = ^E\nBRK = 0x41 = 'A'\nDEL = 0x1B\npchar mask"), 0u) << all;
    EXPECT_NE(all.find("Console Send processing:\n"), std::string::npos) << all;
}

TEST_F(Console, LineSpeeds)
{
    const struct {
        const char *text;
        sim_status status;
        int32_t delay;
    } cases[] = {
        {"9600*8", SCPE_OK, 130}, {"115200", SCPE_OK, 86}, {"0", SCPE_OK, 0},
        {"50", SCPE_OK, 200000},  {"*33", SCPE_ARG, -1},   {"1234", SCPE_ARG, -1},
        {"", SCPE_2FARG, -1},     {"9600*0", SCPE_ARG, -1},
    };
    for (const auto &c : cases) {
        TMXR_LINE line;
        EXPECT_EQ(tmxr_set_line_speed(&line, c.text), c.status) << c.text;
        if (c.delay >= 0) {
            EXPECT_EQ(line.rx_delay, c.delay) << c.text;
        }
    }
    TMXR_LINE line;
    ASSERT_EQ(tmxr_set_line_speed(&line, "2400"), SCPE_OK);
    ASSERT_EQ(tmxr_set_line_speed(&line, "*2"), SCPE_OK);   // a factor alone keeps the speed
    EXPECT_EQ(line.rx_bps, 2400u);
    EXPECT_EQ(line.rx_delay, 4166 / 2);
}

TEST_F(Console, ResponseComesBeforeTheKeyboard)
{
    ASSERT_EQ(command_status("SET CONSOLE RESPONSE=abc~M"), SCPE_OK);
    for (int32_t c : {'a', 'b', 'c', '\r'})
        EXPECT_EQ(sim_poll_kbd(), CON_CHAR_VALID | c);
    EXPECT_EQ(sim_poll_kbd(), 0);
    ASSERT_EQ(command_status("SET CONSOLE RESPONSE=xy"), SCPE_OK);
    EXPECT_EQ(command_status("SET CONSOLE NORESPONSE"), SCPE_OK);
    EXPECT_EQ(sim_poll_kbd(), 0);
    EXPECT_EQ(command_status("SET CONSOLE RESPONSE"), SCPE_2FARG);
}

// With standard input a pipe, polls read nothing and leave the data for
// the command reader.
TEST_F(Console, PipedStandardInputIsNeverRead)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(STDIN_FILENO);
    ASSERT_EQ(write(fds[1], "xyz", 3), 3);
    dup2(fds[0], STDIN_FILENO);
    EXPECT_EQ(sim_os_poll_kbd(), 0);
    EXPECT_EQ(sim_poll_kbd(), 0);
    EXPECT_EQ(sim_os_ttrun(), SCPE_OK);
    EXPECT_EQ(sim_os_ttcmd(), SCPE_OK);
    char buffer[4] = {};
    EXPECT_EQ(read(STDIN_FILENO, buffer, 3), 3);
    EXPECT_STREQ(buffer, "xyz");
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
}

// What the console writer writes for a sequence of characters.
std::string written(std::initializer_list<int32_t> chars)
{
    testing::internal::CaptureStdout();
    for (int32_t c : chars)
        console_write_char(c);
    return testing::internal::GetCapturedStdout();
}

TEST_F(Console, WriterDropsNulAndDelAndLimitsBells)
{
    EXPECT_EQ(written({'a', 0, 127, 'b'}), "ab");
    usleep(600000);
    EXPECT_EQ(written({7, 7, 'x'}), "\ax");   // one bell of two at once
    usleep(600000);
    EXPECT_EQ(written({7}), "\a");             // the next, 600 ms later
}

TEST_F(Console, WriterKeepsEscapeSequencesTogether)
{
    EXPECT_EQ(written({27, '[', '1', ';', '2', 'H'}), "");
    EXPECT_TRUE(event_is_scheduled(&con_telnet_units[1]));   // the flush timer
    testing::internal::CaptureStdout();
    con_telnet_units[1].action(&con_telnet_units[1]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[1;2H");
    // The next ESC writes the pending sequence at once; a BEL goes out
    // directly even then.
    usleep(600000);
    EXPECT_EQ(written({27, '[', 'J', 7, 27, 'c'}), "\a\x1b[J");
    EXPECT_EQ(written({'x'}), "");
    testing::internal::CaptureStdout();
    console_flush_escape(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b" "cx");
    // Longer than 32 bytes: the first 32 as a block, then the rest directly.
    std::string sequence = "\x1b";
    for (int i = 0; i < 39; ++i)
        sequence += static_cast<char>('0' + i % 10);
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < sequence.size(); ++i) {
        console_write_char(sequence[i]);
        if (i == 30) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            testing::internal::CaptureStdout();
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), sequence);
}

TEST_F(Console, TelnetAndSerialForms)
{
    // A port nobody uses: bound once to port 0, then freed.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    close(probe);
    std::string port = std::to_string(ntohs(address.sin_port));
    EXPECT_EQ(command_status(("SET CONSOLE TELNET=" + port).c_str()), SCPE_OK);
    EXPECT_TRUE(console_is_telnet());
    CommandResult shown = run_command("SHOW TELNET");
    EXPECT_EQ(shown.output, "Listening on port " + port + "\n not connected\n");
    EXPECT_EQ(command_status("SET NOTELNET"), SCPE_OK);
    EXPECT_FALSE(console_is_telnet());
    EXPECT_EQ(command_status("SET TELNET"), SCPE_2FARG);
    EXPECT_EQ(command_status("SET NOTELNET X"), SCPE_2MARG);
    // No host ports here (the tests never touch the machine's own).
    std::vector<std::string> patterns = serial_host_port_patterns;
    serial_host_port_patterns.clear();
    EXPECT_EQ(command_status("SET CONSOLE SERIAL=ser0"), SCPE_ARG);
    serial_host_port_patterns = patterns;
    EXPECT_EQ(command_status("SET CONSOLE NOSERIAL"), SCPE_OK);
    EXPECT_FALSE(console_is_telnet());
    EXPECT_FALSE(console_is_serial());
    // A local console writes; it never reports a lost connection.
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim_putchar('k'), SCPE_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "k");
    EXPECT_EQ(sim_check_console(30), SCPE_OK);
}

}   // namespace
