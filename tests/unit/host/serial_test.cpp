// The host serial-port library, with pseudo-terminals standing in for the
// host's ports: configuration texts, the serN names, reads with line
// conditions, writes, modem control and SHOW SERIAL.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "framework/scp.h"
#include "host/sim_serial.h"
#include "host/sim_tmxr.h"
#include "host/sim_tmxr_private.h"

namespace fs = std::filesystem;

namespace {

// Tests the serial library from the bottom up: first the configuration parser, then the stripping
// of line marks in plain arrays, then whole ports on a pseudo-terminal. In the port tests the
// slave side plays the host port, so bytes written to the master come out of serial_read and bytes
// given to serial_write are read back from the master. The global list of port patterns is pointed
// at an empty temporary directory, where a test makes symbolic links for the ports it wants found.
// A port must be closed before it can be opened again, so the tests close what they open.
struct ConfigCase {
    const char *text;
    sim_status result;
    uint32_t rate;
    uint32_t size;
    char parity;
    SerialStopBits stop;
};

TEST(SerialConfig, Texts)
{
    using S = SerialStopBits;
    // The parser judges the form of the text, not whether a port can do it: 9600-8N1.5 passes
    // here, though serial_configure refuses it below. Stop bits written as 0 mean one and a half,
    // and an empty text gives 9600-8N1.
    const ConfigCase cases[] = {
        {"9600-8N1", SCPE_OK, 9600, 8, 'N', S::one},
        {"9600-8n1", SCPE_OK, 9600, 8, 'N', S::one},
        {"9600-7E2", SCPE_OK, 9600, 7, 'E', S::two},
        {"300-5O1.5", SCPE_OK, 300, 5, 'O', S::one_and_half},
        {"9600-8N1.5", SCPE_OK, 9600, 8, 'N', S::one_and_half},
        {"9600-8N0", SCPE_OK, 9600, 8, 'N', S::one_and_half},
        {"1200-6M1", SCPE_OK, 1200, 6, 'M', S::one},
        {"1200-6S2", SCPE_OK, 1200, 6, 'S', S::two},
        {"", SCPE_OK, 9600, 8, 'N', S::one},
        {"9600-8X1", SCPE_ARG, 0, 0, 0, S::one},
        {"9600-4N1", SCPE_ARG, 0, 0, 0, S::one},
        {"9600-9N1", SCPE_ARG, 0, 0, 0, S::one},
        {"9600-8N3", SCPE_ARG, 0, 0, 0, S::one},
        {"9600", SCPE_ARG, 0, 0, 0, S::one},
        {"9600-8N", SCPE_ARG, 0, 0, 0, S::one},
        {"-8N1", SCPE_ARG, 0, 0, 0, S::one},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.text);
        SERIAL_CONFIG config;
        EXPECT_EQ(serial_parse_config(c.text, &config), c.result);
        // A refused text is checked by its status alone; the zeros in those rows are placeholders.
        if (c.result == SCPE_OK) {
            EXPECT_EQ(config.rate, c.rate);
            EXPECT_EQ(config.char_size, c.size);
            EXPECT_EQ(config.parity, c.parity);
            EXPECT_EQ(config.stop_bits, c.stop);
        }
    }
}

TEST(SerialUnmark, LineConditionsInTheData)
{
    // BREAK, a doubled 0377, a byte with a framing error, plain data.
    uint8_t data[] = {'a', 0377, 0, 0, 'b', 0377, 0377, 0377, 0, 'c', 'd'};
    uint8_t brk[sizeof data];
    int32_t state = 0;
    // The marks have the form PARMRK gives them: 0377 0 0 for a break, 0377 0 and the byte for an
    // error, 0377 0377 for a real 0377. The 11 bytes shrink in place to 6: a, the break as a zero
    // byte, b, 0377, c, d.
    int32_t n = serial_unmark(data, sizeof data, brk, &state);
    ASSERT_EQ(n, 6);
    // The length is given on both sides because the data holds a zero byte, which would end a C
    // string early.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 6), std::string("a\0b\377cd", 6));
    // The break at index 1 is flagged; c at index 4, which had the framing error, is delivered as
    // ordinary data.
    const uint8_t expected_breaks[] = {0, 1, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(brk, expected_breaks, 6));
    EXPECT_EQ(state, 0);

    // A mark cut between two reads finishes in the next one.
    uint8_t first[] = {'x', 0377};
    uint8_t second[] = {0, 0, 'y'};
    // Of the two bytes x alone is delivered; the 0377 may begin a mark, so it is remembered in
    // state instead of being returned.
    EXPECT_EQ(serial_unmark(first, 2, brk, &state), 1);
    EXPECT_EQ(state, 1);
    // The two zeros complete the break begun by the previous call, so three bytes give two: the
    // break and y. The flags are written from index 0 again.
    EXPECT_EQ(serial_unmark(second, 3, brk, &state), 2);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(brk[0], 1);
    EXPECT_EQ(second[1], 'y');
    EXPECT_EQ(brk[1], 0);
}

// A pseudo-terminal pair whose slave stands in for a host port.
class SerialPorts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        path_ = ttyname(slave_);
        // Without O_NONBLOCK, read_master would hang in read once the data ran out, instead of
        // getting -1 and trying again.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        dir_ = fs::path(testing::TempDir()) / ("serial_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // The patterns are global to the library, so they are saved here and put back in TearDown.
        // Until a test adds a link, no host port matches, whatever the machine really has.
        saved_patterns_ = serial_host_port_patterns;
        serial_host_port_patterns = {(dir_ / "ttyUSB*").string()};
    }
    void TearDown() override
    {
        serial_host_port_patterns = saved_patterns_;
        close(slave_);
        close(master_);
        fs::remove_all(dir_);
    }
    // Polls up to 100 times, 2 ms apart, so silence costs about 200 ms and yields an empty string.
    // Once something has arrived, the first read without data ends the collection.
    std::string read_master()
    {
        std::string got;
        for (int i = 0; i < 100; ++i) {
            char buffer[256];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (!got.empty())
                break;
            usleep(2000);
        }
        return got;
    }
    int master_ = -1;
    // Kept open for the whole test: it keeps the pair alive after serial_close and gives the tests
    // a descriptor for reading the terminal settings.
    int slave_ = -1;
    std::string path_;
    fs::path dir_;
    std::vector<std::string> saved_patterns_;
};

TEST_F(SerialPorts, OpenReadWriteClose)
{
    // Starts as an error, so the later check for SCPE_OK shows that serial_open stored its status.
    sim_status st = SCPE_IERR;
    SERIAL_PORT *port = serial_open((path_ + ";19200-7E1").c_str(), nullptr, &st);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(st, SCPE_OK);
    termios tio;
    // Settings belong to the terminal, not to one descriptor, so slave_ shows what serial_open set
    // through its own.
    ASSERT_EQ(tcgetattr(slave_, &tio), 0);
    // (A pseudo-terminal keeps 8 bits without parity whatever it is told.)
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_TRUE(tio.c_iflag & PARMRK);

    // The same port a second time: refused.
    sim_status again = SCPE_OK;
    EXPECT_EQ(serial_open(path_.c_str(), nullptr, &again), nullptr);
    EXPECT_EQ(again, SCPE_OPENERR);

    uint8_t buffer[32];
    uint8_t brk[32];
    EXPECT_EQ(serial_read(port, buffer, sizeof buffer, brk), 0);   // nothing: no wait
    write(master_, "ab\377c", 4);
    int32_t got = 0;
    // With PARMRK set the terminal doubles the 0377, so the four bytes written wait as five;
    // serial_read has to fold the pair back to return 4.
    for (int i = 0; i < 100 && got == 0; ++i) {
        got = serial_read(port, buffer, sizeof buffer, brk);
        if (!got)
            usleep(2000);
    }
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "ab\377c");

    const uint8_t out[] = {'o', 'k', 0377};
    EXPECT_EQ(serial_write(port, out, 3), 3);
    EXPECT_EQ(read_master(), "ok\377");

    EXPECT_EQ(serial_configure(port, "9600-8X1"), SCPE_ARG);
    EXPECT_EQ(serial_configure(port, "12345-8N1"), SCPE_ARG);   // no such rate here
    // The parser accepts this text, as the table above shows, so the refusal comes from a later
    // check of the combination.
    EXPECT_EQ(serial_configure(port, "9600-8N1.5"), SCPE_ARG);  // 1.5 only with 5 bits
    EXPECT_EQ(serial_configure(port, "9600-8N2"), SCPE_OK);
    ASSERT_EQ(tcgetattr(slave_, &tio), 0);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);

    // A pseudo-terminal has no modem lines: nothing to set, nothing reported.
    int32_t bits = -1;
    EXPECT_EQ(serial_control(port, SERIAL_DTR | SERIAL_RTS, 0, &bits), SCPE_OK);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(serial_control(port, 4, 0, nullptr), SCPE_ARG);
    // The same bit in both masks contradicts itself and is refused.
    EXPECT_EQ(serial_control(port, 1, 1, nullptr), SCPE_ARG);
    serial_close(port);

    // Closed: it may be opened again.
    port = serial_open(path_.c_str(), nullptr, &st);
    ASSERT_NE(port, nullptr);
    serial_close(port);
}

TEST_F(SerialPorts, GenericNamesFollowTheSortedList)
{
    // Two host ports, listed out of order.
    int m2, s2;
    ASSERT_EQ(openpty(&m2, &s2, nullptr, nullptr, nullptr), 0);
    // ttyUSB1 is created first but sorts second, so it becomes ser1, and ser1 leads to the
    // fixture's own pair.
    fs::create_symlink(path_, dir_ / "ttyUSB1");
    fs::create_symlink(ttyname(s2), dir_ / "ttyUSB0");
    std::vector<SERIAL_HOST_PORT> ports = serial_host_ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].device_name, "ttyUSB0");
    EXPECT_EQ(ports[1].port_name, (dir_ / "ttyUSB1").string());

    sim_status st;
    SERIAL_PORT *port = serial_open("SER1", nullptr, &st);   // case-blind
    ASSERT_NE(port, nullptr);
    write(master_, "z", 1);   // the second row is this fixture's pair
    // Starts at zero so that a loop that times out fails the comparison with z.
    uint8_t c = 0, brk;
    for (int i = 0; i < 100 && serial_read(port, &c, 1, &brk) == 0; ++i)
        usleep(2000);
    EXPECT_EQ(c, 'z');
    EXPECT_STREQ(serial_device_name(port), "ttyUSB1");
    sim_status again;
    EXPECT_EQ(serial_open("ttyUSB1", nullptr, &again), nullptr);   // by device name: same port
    EXPECT_EQ(again, SCPE_OPENERR);
    serial_close(port);

    // Two ports give rows 0 and 1, so 2 is the first number past the end.
    EXPECT_EQ(serial_open("ser2", nullptr, &st), nullptr);
    EXPECT_EQ(st, SCPE_OPENERR);
    EXPECT_EQ(serial_open("ser10", nullptr, &st), nullptr);   // generic, no such row
    EXPECT_EQ(st, SCPE_OPENERR);
    EXPECT_EQ(serial_open("ser100", nullptr, &st), nullptr);  // not generic: a file name
    EXPECT_EQ(st, SCPE_OPENERR);
    close(s2);
    close(m2);
}

TEST_F(SerialPorts, ShowSerial)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *st = open_memstream(&text, &size);
    show_serial_command(st, nullptr, nullptr, 0, "");
    // The stream must be closed before text is read, since open_memstream brings the pointer and
    // size up to date on a flush or close. The buffer is then the test's to free.
    fclose(st);
    EXPECT_STREQ(text, "Serial devices:\n"
                       "  no serial devices are available.\n"
                       "You may need to run with privilege or set device permissions\n"
                       "to access local serial ports\n");
    free(text);

    fs::create_symlink(path_, dir_ / "ttyUSB0");
    TMXR_LINE line;
    TMXR mux;
    DEVICE dev = {.name = "TTX"};
    mux.line_count = 1;
    mux.lines = &line;
    mux.device = &dev;
    // The line and its multiplexer point at each other; the listing needs the device name TTX from
    // one and the line's port and destination from the other.
    line.mux = &mux;
    sim_status status;
    SERIAL_PORT *port = serial_open("ser0;1200-7O2", &line, &status);
    ASSERT_NE(port, nullptr);
    line.serial_port = port;
    tmxr_set_text(&line.destination, "ser0");
    st = open_memstream(&text, &size);
    show_serial_command(st, nullptr, nullptr, 0, "");
    fclose(st);
    std::string expected = "Serial devices:\n ser0\t" + (dir_ / "ttyUSB0").string() +
                           " (ttyUSB0)\nOpen Serial Devices:\n TTX\tLn00 ser0 (ttyUSB0)\tConfig: 1200-7O2\n";
    EXPECT_EQ(std::string(text), expected);
    free(text);
    // The line paces itself at the port's speed.
    EXPECT_EQ(line.rx_bps, 1200u);
    // The port was opened with the address of a local line, so it is closed while that line still
    // exists.
    serial_close(port);
    line.serial_port = nullptr;
    free(line.destination);
    free(line.serial_config);
}

}   // namespace
