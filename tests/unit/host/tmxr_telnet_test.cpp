// A real telnet client on a pseudo-terminal talking to a multiplexer line
// that listens on a loopback port: the negotiation, the greeting, data both
// ways and the operator's disconnect.

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/unit/host/tmxr_fixture.h"

namespace {

using testing::HasSubstr;

bool have_program(const char *name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::string without_cr(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

class TelnetClient : public MuxTest {
protected:
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
        MuxTest::TearDown();
    }
    // Starts telnet 127.0.0.1 port on a pseudo-terminal.
    void start(int port)
    {
        std::string port_text = std::to_string(port);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            execlp("telnet", "telnet", "127.0.0.1", port_text.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    // One round of the device's work and of reading the client's screen.
    void step(TMXR_LINE *line)
    {
        poll_now(&tmx_mux);
        tmxr_poll_rx(&tmx_mux);
        received_ += read_line_input(line);
        tmxr_poll_tx(&tmx_mux);
        read_available(master_, screen_, 5);
    }
    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
    std::string received_;
};

TEST_F(TelnetClient, GreetingAndDataBothWays)
{
    ASSERT_TRUE(have_program("telnet")) << "the telnet client is missing (tools/deps installs it)";
    int port = free_tcp_port();
    ASSERT_EQ(mux_status("ATTACH TMX " + std::to_string(port)), SCPE_OK);
    start(port);
    TMXR_LINE *line = &tmx_lines[0];
    ASSERT_TRUE(wait_until([&] { return line->connected != 0; }, [&] { step(line); }, 10000))
        << screen_;
    line->rx_enabled = 1;
    const std::string greeting =
        "\n\nConnected to the Test Machine simulator TMX device, line 0\n\n";
    EXPECT_TRUE(wait_until([&] { return without_cr(screen_).find(greeting) != std::string::npos; },
                           [&] { step(line); }))
        << screen_;
    // The exact bytes of the greeting: telnet shows them as they came, or
    // with its terminal still adding a CR to each LF.
    const std::string exact = "\n\r\nConnected to the Test Machine simulator TMX device, line 0\r\n\n";
    std::string onlcr;
    for (char c : exact)
        onlcr += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(screen_.find(exact) != std::string::npos || screen_.find(onlcr) != std::string::npos)
        << screen_;

    // Typed on the client: arrives as line input, without telnet protocol.
    write_all(master_, "hello\r");
    EXPECT_TRUE(wait_until([&] { return received_.find("hello") != std::string::npos; },
                           [&] { step(line); }))
        << received_;
    EXPECT_EQ(received_.find('\xFF'), std::string::npos);
    EXPECT_EQ(received_.substr(0, 5), "hello");

    // Written by the device: shown by the client.
    write_line_output(&tmx_mux, line, "world\r\n");
    EXPECT_TRUE(wait_until([&] { return screen_.find("world") != std::string::npos; },
                           [&] { step(line); }))
        << screen_;

    // The operator disconnects the line: the client says so and ends.
    EXPECT_EQ(mux_status("SET TMX DISCONNECT=0"), SCPE_OK);
    EXPECT_FALSE(line->connected);
    EXPECT_TRUE(wait_until([&] { return screen_.find("Operator disconnected line") != std::string::npos; },
                           [&] { read_available(master_, screen_, 5); }))
        << screen_;
    int status = 0;
    bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                            [&] { read_available(master_, screen_, 5); });
    EXPECT_TRUE(ended);
    if (ended)
        pid_ = -1;
    EXPECT_THAT(screen_, HasSubstr("closed by foreign host"));
}

}   // namespace
