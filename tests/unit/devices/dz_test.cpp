// The DZ serial controller through its registers in corlen's machine:
// multiplexer lines reached by raw TCP clients, the silo and its alarm,
// the line parameters, the transmit scanner, controller clear, maintenance
// loopback and the line roles of the two models.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/serial_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_tmxr.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/host/tmxr_fixture.h"
#include "tests/unit/startup.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

constexpr uint32_t CSR = 0x200A0000, RBUF = 0x200A0004, LPR = 0x200A0004;
constexpr uint32_t TCR = 0x200A0008, MSR = 0x200A000C, TDR = 0x200A000C;
constexpr int32_t MSE = 0x20, RDONE = 0x80, SAE = 0x1000, SA = 0x2000, TRDY = 0x8000;
constexpr int32_t MAINT = 0x08;
constexpr int32_t RX_INT = 0x80, TX_INT = 0x40;   // corlen's bits
constexpr int32_t RCVE_9600_8N1 = 0x1E18;

// What a client received within ms milliseconds of quiet.
std::string read_client(int fd, int ms = 200)
{
    std::string out;
    read_available(fd, out, ms);
    return out;
}

class Dz : public testing::Test {
protected:
    void SetUp() override
    {
        cmd_switches = 0;
        simulation_running = false;
        reset_with_model(0);
    }

    void TearDown() override
    {
        for (int fd : clients)
            close(fd);
        if (dz_units[0].flags & UNITF_ATTACHED)
            EXPECT_EQ(dz_dev.detach(&dz_units[0]), SCPE_OK);
        MODEL = 0;
        dz_dev.reset(&dz_dev);
        cmd_switches = 0;
    }

    void reset_with_model(int32_t model)
    {
        MODEL = model;
        int_req = 0;
        ASSERT_EQ(dz_dev.reset(&dz_dev), SCPE_OK);
        ASSERT_EQ(lk_reset(&lk_dev), SCPE_OK);
        ASSERT_EQ(vs_reset(&vs_dev), SCPE_OK);
    }

    // Raw TCP (no telnet), so the bytes arrive as sent.
    void attach()
    {
        port = free_tcp_port();
        std::string text = std::to_string(port) + ";notelnet";
        ASSERT_EQ(dz_dev.attach(&dz_units[0], text.c_str()), SCPE_OK);
    }

    // A client that the next poll puts on a line; returns its socket.
    int connect_client()
    {
        int s = ::connect_client(port);
        EXPECT_GE(s, 0);
        clients.push_back(s);
        wait_until([&] { return connected_lines() == clients.size(); },
                   [&] { poll_lines(); }, 500);
        read_client(s, 50);   // the greeting
        return s;
    }

    size_t connected_lines() const
    {
        size_t n = 0;
        for (int32_t i = 0; i < DZ_LINES; ++i)
            n += dz_mux.lines[i].connected > 0;
        return n;
    }

    // The poll unit's service, with the connection poll due.
    sim_status poll_lines()
    {
        dz_mux.last_poll = 0;
        return dz_units[0].action(&dz_units[0]);
    }

    // Writes bytes from a client and polls until the silo holds count
    // entries (or a second has passed).
    void send_from(int fd, const std::string &bytes, int32_t count)
    {
        write_all(fd, bytes);
        wait_until([&] { return silo_count() >= count; },
                   [&] { dz_units[0].action(&dz_units[0]); }, 1000);
        ASSERT_EQ(silo_count(), count);
    }

    int32_t silo_count()
    {
        const char *end;
        REGTAB *reg = lookup_register("SCNT", &end, &dz_dev);
        return static_cast<int32_t>(register_get(reg, &dz_dev, 0));
    }

    void start(int32_t csr = MSE) { dz_wr(CSR, csr, 4); }
    void receive_on(int32_t line) { dz_wr(LPR, RCVE_9600_8N1 | line, 4); }

    int port = 0;
    std::vector<int> clients;
};

// One character on line 1 sets RDONE and the receive request; reading RBUF
// gives 0x8100 | the character and clears both once the silo is empty.
TEST_F(Dz, OneCharacterOnLine1)
{
    attach();
    start();
    receive_on(1);
    connect_client();
    int second = connect_client();
    ASSERT_EQ(dz_mux.lines[1].connected, 1);
    send_from(second, "x", 1);
    EXPECT_TRUE(dz_rd(CSR) & RDONE);
    EXPECT_TRUE(int_req & RX_INT);
    EXPECT_EQ(dz_rd(RBUF), 0x8100 | 'x');
    EXPECT_FALSE(dz_rd(CSR) & RDONE);
    EXPECT_FALSE(int_req & RX_INT);
    EXPECT_EQ(dz_rd(RBUF), 0) << "an empty silo reads 0";
}

// With SAE the request follows the silo alarm: 16 characters raise SA once,
// the next read clears it, and the alarm is armed again only by a read that
// finds the silo empty.  A 17th character waits in the line until the silo
// has room.  (The line runs unpaced: at the speed LPR gives, a line has at
// most one character ready per receive scan of the same instant.)
TEST_F(Dz, SiloAlarm)
{
    attach();
    start(MSE | SAE);
    receive_on(0);
    ASSERT_EQ(tmxr_set_line_speed(&dz_mux.lines[0], "0"), SCPE_OK);
    int client = connect_client();
    send_from(client, "abcdefghijklmnopq", 16);
    EXPECT_TRUE(dz_rd(CSR) & SA);
    EXPECT_TRUE(int_req & RX_INT);
    EXPECT_EQ(tmxr_rx_queue_length(&dz_mux.lines[0]), 1) << "the 17th is still in the line";
    EXPECT_EQ(dz_rd(RBUF), 0x8000 | 'a');
    EXPECT_FALSE(dz_rd(CSR) & SA);
    EXPECT_FALSE(int_req & RX_INT) << "with SAE the request is the alarm";
    EXPECT_EQ(silo_count(), 16) << "the read made room for the 17th";
    EXPECT_EQ(tmxr_rx_queue_length(&dz_mux.lines[0]), 0);
    for (char c = 'b'; c <= 'q'; ++c)
        EXPECT_EQ(dz_rd(RBUF), 0x8000 | c);
    EXPECT_FALSE(dz_rd(CSR) & (SA | RDONE)) << "a full silo again, but the alarm is not armed";
    send_from(client, "0123456789ABCDEF", 16);
    EXPECT_FALSE(dz_rd(CSR) & SA) << "not armed until a read finds the silo empty";
    for (int i = 0; i < 17; ++i)
        dz_rd(RBUF);   // the 17th read finds it empty
    send_from(client, "0123456789ABCDEF", 16);
    EXPECT_TRUE(dz_rd(CSR) & SA);
}

// RBUF with the controller off reads 0 and takes nothing.
TEST_F(Dz, NothingIsReceivedWhileTheControllerIsOff)
{
    attach();
    start();
    receive_on(0);
    int client = connect_client();
    start(0);
    write_all(client, "z");
    read_client(client, 20);
    event_cancel(&dz_units[0]);
    EXPECT_EQ(poll_lines(), SCPE_OK);
    EXPECT_FALSE(event_is_scheduled(&dz_units[0])) << "polling stays off without MSE";
    EXPECT_EQ(dz_rd(RBUF), 0);
    EXPECT_EQ(silo_count(), 0);
}

// The line parameter register's setting text, applied only when it
// changes; RCVE enables the line's receiver.
TEST_F(Dz, LineParameters)
{
    const struct {
        int32_t lpr;
        int line;
        const char *text;
    } cases[] = {
        {0x1E18, 0, "9600-8N1"},
        {0x04E1, 1, "150-5O1.5"},    // 5 bits with STOPBITS: 1.5
        {0x0F72, 2, "19200-7E2"},
        {0x0B9B, 3, "3600-8N1"},     // PARODD without PARENB: no parity
    };
    for (const auto &c : cases) {
        dz_wr(LPR, c.lpr, 4);
        const TMXR_LINE &line = dz_mux.lines[c.line];
        ASSERT_NE(line.serial_config, nullptr) << c.text;
        EXPECT_STREQ(line.serial_config, c.text);
        EXPECT_EQ(line.rx_enabled, (c.lpr & 0x1000) ? 1 : 0) << c.text;
    }
    // The same value again changes nothing: the line's setting is not set
    // again (traced by the library as a routine call).
    char *text = nullptr;
    size_t size = 0;
    FILE *capture = open_memstream(&text, &size);
    FILE *saved = debug_stream;
    debug_stream = capture;
    dz_dev.debug_mask = TMXR_DBG_TRC;
    dz_wr(LPR, 0x1E18, 4);
    dz_wr(LPR, 0x1E18, 4);
    dz_wr(LPR, 0x0E18, 4);   // receiver off: the same setting text
    dz_dev.debug_mask = 0;
    dbg_flush();
    debug_stream = saved;
    fclose(capture);
    EXPECT_EQ(std::string(text).find("tmxr_set_config_line"), std::string::npos) << text;
    free(text);
    EXPECT_EQ(dz_mux.lines[0].rx_enabled, 0);
}

// CLR clears the controller but keeps TCR<15:8>; only MAINT, MSE and SAE
// are writable; byte writes go to their half.
TEST_F(Dz, ClearAndByteWrites)
{
    dz_wr(TCR, 0x0A05, 4);
    dz_wr(LPR, 0x1E1B, 4);
    start(0xFFFF & ~0x10);
    EXPECT_EQ(dz_rd(CSR) & ~(TRDY | 0x0300), MSE | SAE | MAINT);
    dz_wr(CSR, 0x0010, 4);
    EXPECT_EQ(dz_rd(CSR), 0);
    EXPECT_EQ(dz_rd(TCR), 0x0A00);
    EXPECT_EQ(int_req & (RX_INT | TX_INT), 0);
    EXPECT_EQ(dz_mux.lines[3].rx_enabled, 0);
    // A byte at the odd address is CSR<15:8>.
    dz_wr(CSR, MSE, 1);
    dz_wr(CSR + 1, SAE >> 8, 1);
    EXPECT_EQ(dz_rd(CSR) & (MSE | SAE), MSE | SAE);
    dz_wr(TCR + 1, 0x04, 1);
    dz_wr(TCR, 0x01, 1);
    EXPECT_EQ(dz_rd(TCR), 0x0401);
    // TDR's odd byte is stored and sends nothing.
    testing::internal::CaptureStdout();
    dz_wr(TDR + 1, 0x0F, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The scanner offers the enabled lines in turn, starting after TLINE; the
// transmit request follows TRDY.
TEST_F(Dz, TransmitScan)
{
    start();
    const struct {
        int32_t tcr;
        std::vector<int> lines;
    } cases[] = {
        {0x0F, {1, 2, 3, 0, 1}},
        {0x05, {2, 0, 2}},
        {0x08, {3, 3}},
    };
    for (const auto &c : cases) {
        dz_wr(CSR, 0x0010, 4);   // TLINE 0
        start();
        dz_wr(TCR, c.tcr, 4);
        for (int want : c.lines) {
            int32_t csr = dz_rd(CSR);
            EXPECT_TRUE(csr & TRDY);
            EXPECT_EQ((csr >> 8) & 3, want) << "TCR " << c.tcr;
            EXPECT_TRUE(int_req & TX_INT);
            dz_units[1].action(&dz_units[1]);
        }
    }
    dz_wr(TCR, 0, 4);
    EXPECT_FALSE(dz_rd(CSR) & TRDY);
    EXPECT_FALSE(int_req & TX_INT);
}

// Server roles: what the guest writes on a multiplexer line reaches its
// client; the console line's output is the console's; connections never
// take the console line.
TEST_F(Dz, ServerLines)
{
    attach();
    start();
    std::vector<int> peers;
    for (int i = 0; i < 4; ++i)
        peers.push_back(connect_client());
    EXPECT_EQ(connected_lines(), 3u) << "three multiplexer lines";
    EXPECT_LE(dz_mux.lines[3].connected, 0);
    dz_wr(TCR, 0x04, 4);
    ASSERT_EQ((dz_rd(CSR) >> 8) & 3, 2);
    dz_wr(TDR, 'L', 4);
    EXPECT_EQ(read_client(peers[2]), "L");
    dz_wr(TCR, 0x08, 4);
    ASSERT_EQ((dz_rd(CSR) >> 8) & 3, 3);
    testing::internal::CaptureStdout();
    dz_wr(TDR, 'C', 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "C");
}

// The console line delivers what SEND types, converted by the unit's mode.
TEST_F(Dz, ConsoleInput)
{
    start();
    receive_on(3);
    ASSERT_EQ(command_status("send after=0 delay=0 \"\\xE9k\""), SCPE_OK);
    ASSERT_EQ(command_status("set dz 7b"), SCPE_OK);
    poll_lines();
    EXPECT_EQ(dz_rd(RBUF), 0x8300 | 0x69) << "7B drops bit 7";
    poll_lines();
    EXPECT_EQ(dz_rd(RBUF), 0x8300 | 'k');
    ASSERT_EQ(command_status("set dz 8b"), SCPE_OK);
}

// Workstation roles: line 0 is the keyboard and line 1 the mouse, whatever
// is connected; a command byte for the keyboard goes to it, not to the
// network, and its answer comes back on line 0.
TEST_F(Dz, WorkstationLines)
{
    reset_with_model(1);
    attach();
    start();
    int client = connect_client();
    EXPECT_EQ(dz_mux.lines[2].connected, 1) << "connections take lines 2 and 3 only";
    dz_wr(TCR, 0x01, 4);
    ASSERT_EQ((dz_rd(CSR) >> 8) & 3, 0);
    dz_wr(TDR, 0xAB, 4);   // request keyboard ID
    EXPECT_EQ(read_client(client, 50), "");
    poll_lines();
    EXPECT_EQ(dz_rd(RBUF), 0x8001);
    EXPECT_EQ(dz_rd(RBUF), 0x8000);
    // The mouse's bytes waiting when the guest writes to it are dropped
    // first: its self-test answer comes alone.
    ASSERT_EQ(dz_rd(RBUF), 0);
    vs_put_host_byte('R');
    VID_MOUSE_EVENT moved = {5, 5, 0, 0, 0, 0, 0};
    vs_motion_event(&moved);
    dz_wr(TCR, 0x02, 4);
    ASSERT_EQ((dz_rd(CSR) >> 8) & 3, 1);
    dz_wr(TDR, 'T', 4);
    poll_lines();
    for (int32_t byte : {0xA0, 0x12, 0x00, 0x00})
        EXPECT_EQ(dz_rd(RBUF), 0x8100 | byte);
    EXPECT_EQ(dz_rd(RBUF), 0);
}

// A model change takes the lines that become keyboard and mouse from their
// connections, with a notice.
TEST_F(Dz, ModelChangeDisconnectsTheNewKeyboardLine)
{
    attach();
    start();
    int client = connect_client();
    ASSERT_EQ(dz_mux.lines[0].connected, 1);
    reset_with_model(1);
    EXPECT_EQ(read_client(client), "\r\nOperator disconnected line\r\n");
    EXPECT_EQ(dz_mux.lines[0].connected, 0);
    EXPECT_TRUE(dz_units[0].flags & UNITF_ATTACHED) << "the multiplexer stays attached";
}

// Maintenance mode loops a character back in receive form (with FRME for
// the line's break bit) and sends nothing.
TEST_F(Dz, MaintenanceLoopback)
{
    attach();
    start(MSE | MAINT);
    int client = connect_client();
    dz_wr(TCR, 0x01, 4);
    dz_wr(TDR, 0x0100 | 'M', 4);   // TBR of line 0
    EXPECT_FALSE(dz_rd(CSR) & TRDY);
    EXPECT_EQ(read_client(client, 50), "");
    poll_lines();
    EXPECT_EQ(dz_rd(RBUF), 0x8000 | 0x2000 | 'M');
}

// ATTACH -M gives line 2 its modem signals (the other lines stay directly
// connected): a call waiting for line 2 rings (MSR<RI2>) until the guest
// raises DTR2, the connection then shows carrier and data set ready, and
// with -A dropping DTR2 hangs up.
TEST_F(Dz, ModemControlOnLine2)
{
    port = free_tcp_port();
    std::string text = std::to_string(port) + ";notelnet";
    cmd_switches = swmask('M') | swmask('A');
    testing::internal::CaptureStdout();
    ASSERT_EQ(dz_dev.attach(&dz_units[0], text.c_str()), SCPE_OK);
    std::string said = testing::internal::GetCapturedStdout();
    cmd_switches = 0;
    EXPECT_NE(said.find("Modem control activated\nAuto disconnect activated\n"),
              std::string::npos)
        << said;
    start();
    connect_client();
    connect_client();
    EXPECT_EQ(connected_lines(), 2u) << "lines 0 and 1 without modem signals";
    int caller = ::connect_client(port);
    ASSERT_GE(caller, 0);
    clients.push_back(caller);
    constexpr int32_t RI2 = 0x02, CTS2 = 0x04, DSR2 = 0x08, CD2 = 0x10;
    wait_until([&] { return (dz_rd(MSR) & RI2) != 0; }, [&] { poll_lines(); }, 1000);
    EXPECT_EQ(dz_rd(MSR) & (RI2 | CD2), RI2) << "ringing, no carrier";
    dz_wr(TCR, 0x0500, 4);   // DTR2 and RTS2
    wait_until([&] { return dz_mux.lines[2].connected > 0; }, [&] { poll_lines(); }, 1000);
    EXPECT_EQ(dz_rd(MSR) & (CD2 | DSR2 | CTS2), CD2 | DSR2 | CTS2);
    dz_wr(TCR, 0x0000, 4);   // DTR2 dropped: auto disconnect hangs up
    EXPECT_EQ(dz_mux.lines[2].connected, 0);
    EXPECT_EQ(dz_rd(MSR) & CD2, 0);
    EXPECT_EQ(dz_dev.detach(&dz_units[0]), SCPE_OK);
    EXPECT_EQ(dz_mux.modem_control, 0) << "a later ATTACH without -M takes calls on every line";
}

// LOG and NOLOG need a line number below 4 (and LOG a file name).
TEST_F(Dz, LogArguments)
{
    const struct {
        const char *command;
        sim_status status;
    } cases[] = {
        {"set dz log=4=x.log", SCPE_ARG}, {"set dz log=1", SCPE_ARG},
        {"set dz log=1=", SCPE_ARG},      {"set dz log", SCPE_ARG},
        {"set dz nolog=x", SCPE_ARG},     {"set dz nolog", SCPE_ARG},
        {"set dz nolog=2", SCPE_OK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_status(c.command), c.status) << c.command;
}

}   // namespace

int main(int argc, char *argv[])
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TimerStartup(true));
    return RUN_ALL_TESTS();
}
