// The tests' own multiplexer devices and socket helpers.

#include "tests/unit/host/tmxr_fixture.h"

#include <thread>

// Sets up two self-contained multiplexers, one of four lines and one of a single line, each made
// of a line array, a descriptor, a unit and a device whose callbacks lead back to that descriptor.
// All of it is global state, so reset_mux has to release what one test left behind and rebuild the
// records before the next test starts; MuxTest does this before and after every test. The socket
// helpers act as the remote peer on the loopback interface, and the poll, read and write helpers
// drive the multiplexer from the same thread. Nothing moves on a line unless a test polls it.
TMXR_LINE tmx_lines[4];
TMXR tmx_mux;
UNIT tmx_unit[1] = {{.flags = UNITF_ATTACHABLE}};
TMXR_LINE one_line[1];
TMXR one_mux;
UNIT one_unit[1] = {{.flags = UNITF_ATTACHABLE}};

// An attach callback receives only the unit, so each device needs its own wrapper to supply the
// matching descriptor.
static sim_status tmx_attach(UNIT *unit, const char *text)
{
    return tmxr_attach(&tmx_mux, unit, text);
}

static sim_status tmx_detach(UNIT *unit)
{
    return tmxr_detach(&tmx_mux, unit);
}

static sim_status one_attach(UNIT *unit, const char *text)
{
    return tmxr_attach(&one_mux, unit, text);
}

static sim_status one_detach(UNIT *unit)
{
    return tmxr_detach(&one_mux, unit);
}

constexpr uint32_t DEV_LEVEL = MODF_EXTENDED | MODF_DEVICE;

// Every handler row carries the address of the given descriptor, which is how one set of handlers
// serves both devices. CONNECTIONS and STATISTICS share tmxr_show_line_status and are told apart
// only by the second field, 1 or 0. The row of zeros and nulls ends the table and must stay last.
#define MUX_MODIFIERS(mux)                                                                      \
    {DEV_LEVEL | MODF_VALUE_REQUIRED, 1, nullptr, "DISCONNECT", tmxr_dscln, nullptr, &mux,     \
     "Disconnect a specific line"},                                                            \
    {DEV_LEVEL, 0, "", nullptr, nullptr, tmxr_show_summary, &mux,                               \
     "Display a summary of line states"},                                                      \
    {DEV_LEVEL | MODF_NOT_SHOWN, 1, "CONNECTIONS", nullptr, nullptr, tmxr_show_line_status,    \
     &mux, "Display current connections"},                                                     \
    {DEV_LEVEL | MODF_NOT_SHOWN, 0, "STATISTICS", nullptr, nullptr, tmxr_show_line_status,     \
     &mux, "Display multiplexer statistics"},                                                  \
    {DEV_LEVEL, 0, "LINES", nullptr, nullptr, tmxr_show_lines, &mux, "Display number of lines"}, \
    {DEV_LEVEL | MODF_VALUE_REQUIRED | MODF_NOT_SHOWN | MODF_KEEP_CASE, 0, nullptr, "LOG",       \
     tmxr_set_log, nullptr,                                                                    \
     &mux, "Logging on designated line"},                                                      \
    {DEV_LEVEL | MODF_VALUE_REQUIRED | MODF_NOT_SHOWN, 0, nullptr, "NOLOG", tmxr_set_nolog,     \
     nullptr, &mux, "Disable logging on designated line"},                                     \
    {DEV_LEVEL | MODF_NOT_SHOWN, 0, "LOG", nullptr, nullptr, tmxr_show_log, &mux,              \
     "Display logging for all lines"},                                                         \
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

static MODTAB tmx_modifiers[] = {MUX_MODIFIERS(tmx_mux)};
static MODTAB one_modifiers[] = {MUX_MODIFIERS(one_mux)};

// Holds nothing but the terminating row, so ONE has no named debug flags, while TMX uses
// tmxr_debug_table.
static DEBTAB no_flags[] = {{nullptr, 0, nullptr}};

// The name is the one the tests type and expect back, as in ATTACH TMX, TMX:3 or the greeting
// text.
DEVICE tmx_dev = {
    .name = "TMX", .units = tmx_unit, .modifiers = tmx_modifiers, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .examine = tmxr_no_examine, .deposit = tmxr_no_deposit,
    .attach = tmx_attach, .detach = tmx_detach,
    .flags = DEVF_DEBUG | DEVF_TYPE_MUX, .debug_table = tmxr_debug_table,
    .attach_help = tmxr_attach_help, .help_context = &tmx_mux,
};

DEVICE one_dev = {
    .name = "ONE", .units = one_unit, .modifiers = one_modifiers, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .examine = tmxr_no_examine, .deposit = tmxr_no_deposit,
    .attach = one_attach, .detach = one_detach,
    .flags = DEVF_DEBUG | DEVF_TYPE_MUX, .debug_table = no_flags,
    .attach_help = tmxr_attach_help, .help_context = &one_mux,
};

// Works in a fixed order: close connections, free what each line owns, and only then overwrite the
// records. Overwriting first would lose the pointers and leave sockets open.
static void reset_mux(TMXR &mux, TMXR_LINE *lines, int32_t count, DEVICE &dev, UNIT *unit)
{
    // An attached unit goes through the full detach. Tests that wire lines by hand never attach,
    // so for them the master is closed directly; on the very first call lines is still null and
    // neither branch runs.
    if (unit->flags & UNITF_ATTACHED)
        tmxr_detach(&mux, unit);
    else if (mux.lines)
        tmxr_close_master(&mux);
    for (int32_t i = 0; i < count; ++i) {
        expect_clear_all(&lines[i].expect);
        send_clear(&lines[i].send);
        // Buffers that were never allocated are null here, which free accepts.
        free(lines[i].send.buffer);
        tmxr_clear_line_log(i, &mux);
        free(lines[i].serial_config);
        lines[i] = TMXR_LINE{};
    }
    mux = TMXR{};
    mux.line_count = count;
    mux.lines = lines;
    // Has to come before the unit is overwritten below, which drops this pointer.
    free(unit->file_name);
    UNIT fresh = {};
    fresh.flags = UNITF_ATTACHABLE;
    // The unit name is the only value carried over; every other field returns to zero apart from
    // the attachable flag.
    fresh.unit_name = unit->unit_name;
    *unit = fresh;
    register_internal_device(&dev);
}

void reset_test_muxes()
{
    // The counts must match the array sizes, because reset_mux walks that many lines.
    reset_mux(tmx_mux, tmx_lines, 4, tmx_dev, tmx_unit);
    reset_mux(one_mux, one_line, 1, one_dev, one_unit);
}

// Leaves sin_port at zero so that the kernel picks a port at bind, then reads the choice back into
// the same address with getsockname. TCP and UDP ports are separate sets, hence the socket type
// parameter. The result is in host byte order.
static int free_port(int type)
{
    int s = socket(AF_INET, type, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

int free_tcp_port()
{
    return free_port(SOCK_STREAM);
}

int free_udp_port()
{
    return free_port(SOCK_DGRAM);
}

// The condition is tested before the clock, so a check that already holds succeeds even with a
// zero timeout, and the effect of the last step is always looked at before giving up. An empty
// step makes this a plain wait.
bool wait_until(const std::function<bool()> &check, const std::function<void()> &step,
                int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (step)
            step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int connect_client(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes a loopback connection to a listening socket before the program accepts
    // it, so a test can connect here and poll the multiplexer afterwards in the same thread.
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

void read_available(int fd, std::string &out, int ms)
{
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        // POLLHUP counts as readable so that bytes sent before the peer closed are still
        // collected; the read that returns 0 then ends the loop.
        if (poll(&p, 1, ms) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
            return;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        out.append(buffer, static_cast<size_t>(n));
        // The full wait applies only to the first bytes. After that a gap of 5 ms ends the read,
        // so a steady sender can keep this going longer than ms.
        ms = 5;
    }
}

// Repeats after short writes, and stops silently on an error, so a test notices only through the
// bytes that fail to arrive.
void write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Tests take a result of 0 or more as the line that has just connected and -1 as nothing new.
int32_t poll_now(TMXR *mux)
{
    mux->last_poll = 0;
    return tmxr_poll_conn(mux);
}

std::string read_line_input(TMXR_LINE *line)
{
    std::string got;
    // A received NUL does not end the loop, because its value still carries the valid flag; only a
    // plain 0 means that nothing is ready. The mask drops the flags, BREAK included.
    for (int32_t c; (c = tmxr_getc_ln(line)) != 0;)
        got += static_cast<char>(c & 0xFF);
    return got;
}

void write_line_output(TMXR *mux, TMXR_LINE *line, const std::string &text)
{
    for (char c : text)
        tmxr_putc_ln(line, static_cast<uint8_t>(c));
    tmxr_poll_tx(mux);
}

// Puts the running flag back to its earlier value rather than to true, so tests that have already
// stopped the simulation stay that way.
CommandResult mux_command(const std::string &line)
{
    bool running = simulation_running;
    simulation_running = false;
    CommandResult r = run_command(line.c_str());
    simulation_running = running;
    return r;
}

sim_status mux_status(const std::string &line)
{
    return bare_status(mux_command(line).status);
}

void MuxTest::SetUp()
{
    simulator_thread = pthread_self();
    event_queue_startup();
    reset_test_muxes();
    // Set only after the reset, so the multiplexers are torn down and rebuilt as if at the prompt;
    // TearDown clears it first for the same reason.
    simulation_running = true;
    cmd_switches = 0;
    quiet_mode = false;
}

void MuxTest::TearDown()
{
    simulation_running = false;
    reset_test_muxes();
    cmd_switches = 0;
}
