// A small multiplexer device of the tests' own, and plain socket peers.
//
// TMX is a four-line multiplexer (one poll unit, the usual modifier rows),
// ONE a one-line multiplexer; both are registered as internal devices so the
// commands find them.  Every port is chosen at run time, so tests running
// in parallel never meet.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_timer.h"
#include "host/sim_tmxr.h"
#include "tests/unit/command_runner.h"

extern TMXR tmx_mux;
extern TMXR_LINE tmx_lines[4];
extern DEVICE tmx_dev;
extern UNIT tmx_unit[1];
extern TMXR one_mux;
extern TMXR_LINE one_line[1];
extern DEVICE one_dev;
extern UNIT one_unit[1];

// Puts both test multiplexers back into their first state (detached, fresh
// line records).
void reset_test_muxes();

// A TCP port nobody listens on right now (bound once to port 0, then freed).
int free_tcp_port();
int free_udp_port();

// Waits up to timeout_ms for check() to hold, running step() between tries.
bool wait_until(const std::function<bool()> &check, const std::function<void()> &step,
                int timeout_ms = 5000);

// A blocking-free TCP client of 127.0.0.1:port; -1 on failure.
int connect_client(int port);
// Everything readable on fd within ms milliseconds (appended to out).
void read_available(int fd, std::string &out, int ms = 20);
void write_all(int fd, const std::string &bytes);

// Forces the next tmxr_poll_conn to poll now, then polls.
int32_t poll_now(TMXR *mux);

// The bytes the device reads from a line now (valid characters only).
std::string read_line_input(TMXR_LINE *line);
// Queues text on a line and sends it.
void write_line_output(TMXR *mux, TMXR_LINE *line, const std::string &text);

// A command as typed at the prompt (no simulation running while it runs).
CommandResult mux_command(const std::string &line);
sim_status mux_status(const std::string &line);

// Common fixture: resets the multiplexers and marks the simulation running
// (so output is not sent and slept on character by character).
class MuxTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
