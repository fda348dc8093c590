// The NAT stack reads SLIRP_DEBUG itself, once per process; its trace lines
// and the glue's own go to the debug output under the owner's flag.  A
// program of its own, so that the variable is set before the first stack
// starts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ether_fixture.h"
#include "tests/unit/command_runner.h"

using testing::HasSubstr;

namespace {

TEST(NatDebug, StackTracesGoToTheDebugOutput)
{
    simulator_thread = pthread_self();
    register_xe();
    disable_capture_library();
    setenv("SLIRP_DEBUG", "call,misc", 1);
    char path[] = "/tmp/tavi-nat-debug-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(command_status((std::string("SET DEBUG -N ") + path).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("SET XE DEBUG=ETH"), SCPE_OK);
    const uint8_t mac[6] = {0x08, 0x00, 0x2B, 0x5A, 0x5A, 0x02};
    Station guest(mac);
    testing::internal::CaptureStdout();
    ASSERT_EQ(guest.open("nat:"), SCPE_OK);
    guest.set_filter(1, 0);
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes ping = {8, 0, 0xF7, 0xFF, 0, 0, 0, 0};
    guest.send(ethernet_frame(broadcast, mac, 0x0800,
                              ipv4_packet({ipv4_address("10.0.2.15"), ipv4_address("10.0.2.2"), 1},
                                          ping)));
    usleep(300000);
    guest.close();
    testing::internal::GetCapturedStdout();
    command_status("SET XE NODEBUG");
    command_status("SET NODEBUG");
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    unlink(path);
    std::string log = all.str();
    EXPECT_THAT(log, HasSubstr("XE ETH: Select returned "));
    EXPECT_THAT(log, testing::ContainsRegex("XE ETH: [0-9]+: save_rfd=1, rfd=1\r\n"));
    EXPECT_THAT(log, HasSubstr("XE ETH: ip_input"));
    // The set-up is shown on the debug output too.
    EXPECT_THAT(log, HasSubstr("NAT network setup:\n"));
}

}   // namespace
