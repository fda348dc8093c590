// Idle detection: small guest loops shaped like each operating system's
// idle loop run in the machine, and the idle hook counts how often the CPU
// asked the host to sleep.  Also SET/SHOW CPU IDLE.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "host/sim_timer.h"
#include "vax/vax_cpu.h"
#include "vax/vax_history.h"
#include "vax/vax_idle.h"
#include "vax_harness.h"

namespace {

int idle_calls;

void count_idle()
{
    ++idle_calls;
}

constexpr int LOOPS = 5;
constexpr uint32_t DATA = 0x4000;      // R1 points here

int32_t psl_with(int ipl, bool interrupt_stack)
{
    return (ipl << PSL_V_IPL) | (interrupt_stack ? PSL_IS : 0);
}

struct IdleLoop {
    const char *name;
    const char *os;                 // SET CPU IDLE=os
    uint32_t pc;                    // where the loop is loaded and entered
    std::vector<uint8_t> code;      // ends with HALT
    std::vector<uint8_t> data;      // at DATA
    int32_t psl;
    int expected;                   // idle requests
};

// SOBGTR R2,<back to the start>; HALT -- the tail of most loops, for a
// loop body of n bytes.
std::vector<uint8_t> with_tail(std::vector<uint8_t> body)
{
    int8_t back = static_cast<int8_t>(-(static_cast<int>(body.size()) + 3));
    body.insert(body.end(), {0xF5, 0x52, static_cast<uint8_t>(back), 0x00});
    return body;
}

const std::vector<uint8_t> one_bit = {0x01};
const std::vector<uint8_t> zeros = {0, 0, 0, 0, 0, 0, 0, 0};
// TSTL (R1)+ over LOOPS zero longwords, then a non-zero one.
std::vector<uint8_t> zero_longwords()
{
    std::vector<uint8_t> d(4 * LOOPS, 0);
    d.insert(d.end(), {1, 0, 0, 0});
    return d;
}
// L-4: TSTL (R1)+; NOP; NOP   L: BEQL L-4   L+2: HALT
const std::vector<uint8_t> beql_back = {0xD5, 0x81, 0x01, 0x01, 0x13, 0xFA, 0x00};

std::vector<IdleLoop> idle_loops()
{
    // BBS #0,(R1),.+4 (taken: the bit is set)
    auto bbs = with_tail({0xE0, 0x00, 0x61, 0x00});
    // BITL #1,B^4(R1): 8 bytes, zero result
    auto bitl = with_tail({0xD3, 0x8F, 0x01, 0x00, 0x00, 0x00, 0xA1, 0x04});
    // TSTL @#4000: 6 bytes, zero operand
    auto tstl = with_tail({0xD5, 0x9F, 0x00, 0x40, 0x00, 0x00});
    // FFS #0,#8,(R1),R3: no bit set
    auto ffs = with_tail({0xEA, 0x00, 0x08, 0x61, 0x53});
    // MTPR #1,#12 (IPL 1)
    auto mtpr = with_tail({0xDA, 0x01, 0x12});
    // TSTL (R1): 2 bytes only
    auto short_tstl = with_tail({0xD5, 0x61});
    return {
        {"VMS: BBS on the interrupt stack at IPL 3", "VMS", 0x1000, bbs, one_bit,
         psl_with(3, true), LOOPS},
        {"VMS: BBS at IPL 4", "VMS", 0x1000, bbs, one_bit, psl_with(4, true), 0},
        {"VMS: BBS off the interrupt stack", "VMS", 0x1000, bbs, one_bit, psl_with(3, false), 0},
        {"32V shares VMS's pattern", "32v", 0x1000, bbs, one_bit, psl_with(3, true), LOOPS},
        {"ULTRIX does not know VMS's loop", "ULTRIX", 0x1000, bbs, one_bit, psl_with(3, true), 0},
        {"ULTRIX: BITL at IPL 24", "ULTRIX", 0x80001000, bitl, zeros, psl_with(24, true), LOOPS},
        {"ULTRIX: BITL in process space", "ULTRIX", 0x1000, bitl, zeros, psl_with(24, true), 0},
        {"ULTRIX: BITL past offset 6000", "ULTRIX", 0x80006000, bitl, zeros, psl_with(24, true), 0},
        {"ULTRIXOLD: TSTL at IPL 1", "ULTRIXOLD", 0x80001000, tstl, zeros, psl_with(1, false),
         LOOPS},
        {"NETBSDOLD shares ULTRIXOLD's pattern", "NETBSDOLD", 0x80001000, tstl, zeros,
         psl_with(1, false), LOOPS},
        {"ULTRIXOLD: TSTL at IPL 0", "ULTRIXOLD", 0x80001000, tstl, zeros, psl_with(0, false), 0},
        {"4.3BSD: TSTL at IPL 0", "4.3BSD", 0x80001000, tstl, zeros, psl_with(0, false), LOOPS},
        {"4.4BSD-Reno: TSTL at IPL 0", "4.4BSD-Reno", 0x80001000, tstl, zeros,
         psl_with(0, false), LOOPS},
        {"4.3BSD: a 2-byte TSTL", "4.3BSD", 0x80001000, short_tstl, zeros, psl_with(0, false), 0},
        {"ULTRIX-1.X: FFS finds nothing", "ULTRIX-1.X", 0x80001000, ffs, zeros,
         psl_with(0, false), LOOPS},
        {"4.2BSD: FFS finds a bit", "4.2BSD", 0x80001000, ffs, one_bit, psl_with(0, false), 0},
        {"NETBSD: MTPR #1 to IPL", "NETBSD", 0x80001000, mtpr, {}, psl_with(0, false), LOOPS},
        {"OPENBSD: MTPR in process space", "OPENBSD", 0x1000, mtpr, {}, psl_with(0, false), 0},
        {"ELN: BEQL .-4 at IPL 4", "ELN", 0x1000, beql_back, zero_longwords(), psl_with(4, true),
         LOOPS},
        {"ELN: BEQL at IPL 5", "ELN", 0x1000, beql_back, zero_longwords(), psl_with(5, true), 0},
        {"the console firmware's loop, whatever the system", "VMS", 0x20043617, beql_back,
         zero_longwords(), psl_with(31, true), LOOPS},
        {"the firmware's address at IPL 30", "VMS", 0x20043617, beql_back, zero_longwords(),
         psl_with(30, true), 0},
    };
}

class IdleDetection : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness_power_up();
        vax_idle_hook = count_idle;
        idle_calls = 0;
    }
    void TearDown() override
    {
        vax_idle_hook = nullptr;
        sim_timer_clr_idle();
    }
};

TEST_F(IdleDetection, EachSystemsLoopIsRecognisedAndOnlyIt)
{
    for (const IdleLoop &loop : idle_loops()) {
        harness_reset();
        harness_load(loop.pc & 0x3FFFFFFF, loop.code);   // the physical address
        if (!loop.data.empty())
            harness_load(DATA, loop.data);
        ASSERT_EQ(cpu_set_idle_os(&cpu_unit, 0, loop.os, nullptr), SCPE_OK) << loop.os;
        R[1] = static_cast<int32_t>(DATA);
        R[2] = LOOPS;
        PSL = loop.psl;
        idle_calls = 0;
        GuestRun run = harness_run(loop.pc, 10000);
        EXPECT_EQ(run.stop, STOP_HALT) << loop.name;
        EXPECT_EQ(idle_calls, loop.expected) << loop.name;
    }
}

TEST_F(IdleDetection, NothingIsRecognisedWhileIdlingIsOff)
{
    harness_reset();
    auto bbs = with_tail({0xE0, 0x00, 0x61, 0x00});
    harness_load(0x1000, bbs);
    harness_load(DATA, one_bit);
    ASSERT_EQ(cpu_set_idle_os(&cpu_unit, 0, "VMS", nullptr), SCPE_OK);
    sim_timer_clr_idle();
    R[1] = static_cast<int32_t>(DATA);
    R[2] = LOOPS;
    PSL = psl_with(3, true);
    EXPECT_EQ(harness_run(0x1000, 10000).stop, STOP_HALT);
    EXPECT_EQ(idle_calls, 0);
}

std::string show_idle(uint32_t switches = 0)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    uint32_t saved = cmd_switches;
    cmd_switches = switches;
    cpu_show_idle_os(stream, &cpu_unit, 0, nullptr);
    cmd_switches = saved;
    fclose(stream);
    std::string out(text, size);
    free(text);
    return out;
}

TEST_F(IdleDetection, SetAndShowCpuIdle)
{
    EXPECT_EQ(show_idle(), "idle disabled");
    ASSERT_EQ(cpu_set_idle_os(&cpu_unit, 0, "NETBSD", nullptr), SCPE_OK);
    EXPECT_EQ(IDLE_MASK, 0x20);
    EXPECT_EQ(IDLE_INDX, 12);
    EXPECT_EQ(show_idle(), "idle=NETBSD, idle enabled");
    EXPECT_EQ(cpu_set_idle_os(&cpu_unit, 0, "FOO", nullptr), SCPE_ARG);
    EXPECT_EQ(IDLE_MASK, 0x20);   // unchanged

    // SET passes the text upper-cased: names are matched case-blind.
    ASSERT_EQ(cpu_set_idle_os(&cpu_unit, 0, "4.4BSD-RENO:10", nullptr), SCPE_OK);
    EXPECT_EQ(IDLE_INDX, 11);
    EXPECT_EQ(IDLE_MASK, 0x10);
    EXPECT_EQ(idle_stable, 10u);
    std::string detail = show_idle(swmask('D'));
    EXPECT_EQ(detail.rfind("idle=4.4BSD-Reno, idle enabled, stability wait = 10s, "
                           "minimum sleep resolution = ", 0), 0u) << detail;

    ASSERT_EQ(cpu_set_idle_os(&cpu_unit, 0, "ELN", nullptr), SCPE_OK);
    EXPECT_EQ(IDLE_INDX, 17);   // the last row
    EXPECT_EQ(bare_status(cpu_set_idle_os(&cpu_unit, 0, "VMS:1", nullptr)), SCPE_ARG);   // below 2 s
    sim_timer_clr_idle();
    EXPECT_EQ(show_idle(), "idle disabled");
}

}  // namespace
