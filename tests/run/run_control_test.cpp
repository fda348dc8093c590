// Run control on the toy machine: RUN, GO, STEP, NEXT, CONTINUE and BOOT,
// their argument errors, UNTIL, the reset warning, the stop report, and the
// ways a run is stopped from outside.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "framework/scp_setshow.h"
#include "framework/sim_break.h"
#include "framework/sim_event.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"
#include "run_machine.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/startup.h"

namespace {

// The start-up of framework_main, without the command loop.
class RunEnvironment : public TimerStartup {
public:
    RunEnvironment() : TimerStartup(true) {}
    void SetUp() override
    {
        // The base start-up runs first. The devices are then reset under the P switch, which is
        // cleared again so that no later command inherits it. cpu_reset has to run before the
        // first command, because it installs the PC register and the breakpoint types that run
        // control uses.
        TimerStartup::SetUp();
        examine_buffer = static_cast<sim_value *>(calloc(1, sizeof(sim_value)));
        default_device = device_list[0];
        cmd_switches = swmask('P');
        ASSERT_EQ(reset_devices_from(0), SCPE_OK);
        cmd_switches = 0;
        ASSERT_EQ(brk_init(), SCPE_OK);
    }
};
// Registered during static initialisation, so it is in place before the tests start. Googletest
// takes ownership of the object and deletes it.
testing::Environment *const environment = testing::AddGlobalTestEnvironment(new RunEnvironment);

// Fills the half-open range from..to-1, so RUN_MEMORY_SIZE is a valid end.
void fill(uint32_t from, uint32_t to, uint8_t op)
{
    for (uint32_t a = from; a < to; ++a)
        run_memory[a] = op;
}

// Stores the bytes at consecutive addresses. There is no wrap at 64 KB, so the last byte must lie
// at or below 0xFFFF.
void put(uint32_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        run_memory[at++] = b;
}

class RunControl : public testing::Test {
protected:
    void SetUp() override
    {
        // With NOPs everywhere a program can start at any address. The HALT in the last byte ends
        // a run that misses its intended stop.
        fill(0, RUN_MEMORY_SIZE, TOY_NOP);
        run_memory[0xFFFF] = TOY_HALT;
        run_pc = 0;
        quiet_mode = false;
        stop_requested = false;
        // Breakpoints outlive a test, so they are removed here. Simulated time and the reset
        // counters are not restored, which is why the tests compare against values they read
        // beforehand.
        brk_clear_all(0);
    }
};

TEST_F(RunControl, HaltStopsWithTheStopReport)
{
    put(0x100, {TOY_NOP, TOY_NOP, TOY_HALT});
    CommandResult r = run_command("GO 100");
    // Status 1 is what the instruction loop returns for HALT; bare_status takes off the
    // already-printed mark. The PC stays on the HALT: 0x100 plus two NOPs is 0x102.
    EXPECT_EQ(bare_status(r.status), 1);
    EXPECT_EQ(r.output, "\nHALT instruction, PC: 00000102 (HALT)\n");
    EXPECT_EQ(run_pc, 0x102u);
}

TEST_F(RunControl, StopCodesWithoutTextAreReportedAsUnknown)
{
    put(0x10, {0x77});   // not a toy instruction: stop code 14
    CommandResult r = run_command("GO 10");
    EXPECT_EQ(r.output, "\nUnknown abort code, PC: 00000010 (77)\n");
    testing::internal::CaptureStdout();
    // No toy instruction returns 40, so the message routine is called directly. The PC is still
    // 0x10, and 0x77 has no mnemonic, so both reports show the byte as a number.
    print_stop_message(stdout, 40);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nUnknown Run Test Machine simulator stop code 40, PC: 00000010 (77)\n");
}

TEST_F(RunControl, StepCountsInstructions)
{
    run_pc = 0x40;
    // Earlier tests have already advanced the clock, so only the difference counts: five NOPs from
    // 0x40 give 5.0 and PC 0x45.
    double before = sim_clock_now();
    CommandResult r = run_command("STEP 5");
    EXPECT_EQ(bare_status(r.status), SCPE_STEP);
    EXPECT_EQ(run_pc, 0x45u);
    EXPECT_EQ(sim_clock_now() - before, 5.0);
    EXPECT_EQ(r.output, "\nStep expired, PC: 00000045 (NOP)\n");
    // Without a count STEP executes one instruction.
    r = run_command("STEP");
    EXPECT_EQ(run_pc, 0x46u);
    EXPECT_EQ(bare_status(r.status), SCPE_STEP);
    // Nothing of the run is left scheduled.
    EXPECT_FALSE(event_is_scheduled(int_step_unit));
    EXPECT_FALSE(event_is_scheduled(int_flush_unit));
}

TEST_F(RunControl, StepInMicroseconds)
{
    // The rate is read before the run because calibration may change it while the clock ticks. At
    // 1,000,000 instructions per second, 1000 us is 1000 instructions, and the bounds accept 500
    // to 2002.
    double rate = sim_timer_inst_per_sec();
    double before = sim_clock_now();
    EXPECT_EQ(command_status("STEP -T 1000"), SCPE_STEP);
    double executed = sim_clock_now() - before;
    // 1000 us at the rate the timer library had when the run started (the
    // delay is converted once the run is under way, one instruction in).
    EXPECT_GE(executed, rate / 1000 * 0.5);
    EXPECT_LE(executed, rate / 1000 * 2 + 2);
}

struct ArgumentCase {
    const char *line;
    sim_status status;
    const char *output;   // NULL: not checked
};

TEST_F(RunControl, ArgumentErrorsChangeNothing)
{
    // Each line must be refused before the command resets, boots or moves the PC. Two numbers sit
    // just past a limit: 2147483648 is one more than a signed 32-bit count holds, and 100000000,
    // read as hex, is one more than a 32-bit PC holds. CPU has no boot routine, DSK has only unit
    // 0, and BOOT DSK fails because no file is attached.
    const ArgumentCase cases[] = {
        {"STEP 0", SCPE_ARG, nullptr},
        {"STEP -5", SCPE_ARG, nullptr},
        {"STEP 3 4", SCPE_2MARG, nullptr},
        {"STEP 2147483648", SCPE_ARG, nullptr},
        {"STEP x", SCPE_ARG, nullptr},
        {"CONTINUE X", SCPE_2MARG, "CONTINUE command takes no arguments\n"},
        {"RUN XYZ", SCPE_ARG, nullptr},
        {"RUN 100000000", SCPE_ARG, nullptr},
        {"RUN 100 FOO", SCPE_2MARG, "Unexpected RUN command argument: FOO \n"},
        {"GO 100 FOO BAR", SCPE_2MARG, "Unexpected GO command argument: FOO BAR\n"},
        {"RUN 100 UNTIL", SCPE_2FARG, nullptr},
        {"RUN -% 100", SCPE_INVSW, nullptr},
        {"BOOT", SCPE_2FARG, nullptr},
        {"BOOT DSK CPU", SCPE_2MARG, nullptr},
        {"BOOT NOSUCH", SCPE_NXDEV, nullptr},
        {"BOOT DSK7", SCPE_NXUN, nullptr},
        {"BOOT CPU", SCPE_NOFNC, nullptr},
        {"BOOT DSK", SCPE_UNATT, nullptr},
    };
    for (const ArgumentCase &c : cases) {
        // None of the commands names this address, so a PC set from a rejected line would show.
        run_pc = 0x1234;
        uint32_t resets = run_cpu_resets;
        uint32_t boots = run_boots;
        double time = sim_clock_now();
        CommandResult r = run_command(c.line);
        EXPECT_EQ(bare_status(r.status), c.status) << c.line;
        if (c.output) {
            EXPECT_EQ(r.output, c.output) << c.line;
        }
        EXPECT_EQ(run_pc, 0x1234u) << c.line;
        EXPECT_EQ(run_cpu_resets, resets) << c.line;
        EXPECT_EQ(run_boots, boots) << c.line;
        EXPECT_EQ(sim_clock_now(), time) << c.line;
    }
}

TEST_F(RunControl, SecondRunWarnsAboutTheReset)
{
    const char *warning = "Resetting all devices...  This may not have been your intention.\n"
                          "The GO and CONTINUE commands do not reset devices.\n";
    // SetUp leaves this flag alone and earlier runs may have set it, so the test starts from a
    // known state.
    run_reset_warning = false;
    put(0x20, {TOY_HALT});
    auto run_output = [](const char *line) {
        std::string out = run_command(line).output;
        // Cuts off the stop report, leaving what was printed before the run. If there is no
        // report, as with -Q, find gives npos and the whole output is kept.
        return out.substr(0, out.find("\nHALT"));
    };
    EXPECT_EQ(run_output("RUN 20"), "");
    EXPECT_EQ(run_output("RUN 20"), warning);
    // RESET withdraws the warning, so the next RUN is silent again. The one after it would warn,
    // but -Q suppresses that, and GO does not reset at all.
    EXPECT_EQ(command_status("RESET"), SCPE_OK);
    EXPECT_EQ(run_output("RUN 20"), "");
    EXPECT_EQ(run_output("RUN -Q 20"), "");
    EXPECT_EQ(run_output("GO 20"), "");
}

TEST_F(RunControl, RunResetsTimeAndDevices)
{
    put(0x20, {TOY_HALT});
    // Starting at 0x40 keeps the 100 steps clear of the HALT at 0x20. They move the clock on, so
    // the 1.0 below can only come from a reset.
    run_pc = 0x40;
    EXPECT_EQ(command_status("STEP 100"), SCPE_STEP);
    uint32_t resets = run_cpu_resets;
    EXPECT_EQ(command_status("RUN 20"), 1);
    EXPECT_EQ(run_cpu_resets, resets + 1);
    EXPECT_EQ(sim_clock_now(), 1.0);   // only the HALT ran since the reset
}

TEST_F(RunControl, RunUntilBreakpoint)
{
    put(0x2000, {TOY_HALT});
    CommandResult r = run_command("RUN 1000 UNTIL 1800");
    // 2 is the loop's breakpoint status. The loop tests for breakpoints before it executes, so the
    // NOP at 0x1800 has not run yet.
    EXPECT_EQ(bare_status(r.status), 2);
    EXPECT_EQ(run_pc, 0x1800u);
    EXPECT_EQ(r.output, "\nBreakpoint, PC: 00001800 (NOP)\n");
    EXPECT_FALSE(brk_present(0x1800, ~0u));   // the temporary breakpoint is gone
    EXPECT_EQ(command_status("GO"), 1);        // on to the HALT
    EXPECT_EQ(run_pc, 0x2000u);
}

TEST_F(RunControl, GoUntilKeepsUserBreakpointsAndDevices)
{
    run_pc = 0x500;
    uint32_t resets = run_cpu_resets;
    EXPECT_EQ(command_status("BREAK 600"), SCPE_OK);
    // The temporary stop at 0x580 comes first, then CONTINUE reaches the user's at 0x600. Neither
    // command may reset the CPU.
    EXPECT_EQ(command_status("GO UNTIL 580"), 2);
    EXPECT_EQ(run_pc, 0x580u);
    EXPECT_EQ(command_status("CONTINUE"), 2);
    EXPECT_EQ(run_pc, 0x600u);
    EXPECT_TRUE(brk_present(0x600, BRK_TYP_E));   // a user breakpoint stays
    EXPECT_EQ(run_cpu_resets, resets);
}

TEST_F(RunControl, NextStepsOverCalls)
{
    // The operand bytes 00 04 are address 0x0400, and the three-byte CALL returns to 0x303.
    put(0x300, {TOY_CALL, 0x00, 0x04, TOY_NOP});
    put(0x400, {TOY_NOP, TOY_NOP, TOY_OUT, 'x', TOY_RET});
    EXPECT_EQ(command_status("BREAK 303"), SCPE_OK);   // a user breakpoint at the return
    run_pc = 0x300;
    testing::internal::CaptureStdout();
    // Called directly because run_command would add the stop report, and the output should be only
    // the x written by the subroutine.
    sim_status st = run_family_command(3, "");
    std::string output = testing::internal::GetCapturedStdout();
    // The user's breakpoint lies on the same address as NEXT's own, and the user's decides the
    // status: 2 instead of SCPE_STEP.
    EXPECT_EQ(bare_status(st), 2);
    EXPECT_EQ(run_pc, 0x303u);
    EXPECT_EQ(output, "x");
    EXPECT_FALSE(brk_present(0x303, BRK_TYP_NEXT));   // no NEXT breakpoint is left
    EXPECT_TRUE(brk_present(0x303, BRK_TYP_E));       // the user's is
    EXPECT_EQ(command_status("NOBREAK 303"), SCPE_OK);
    // NEXT on an instruction that calls nothing is one STEP.
    EXPECT_EQ(command_status("NEXT"), SCPE_STEP);
    EXPECT_EQ(run_pc, 0x304u);
    // NEXT 2: over the call, then one more instruction.
    run_pc = 0x300;
    brk_clear_all(0);
    EXPECT_EQ(command_status("NEXT 2"), SCPE_STEP);
    // The whole call counts as one and ends at 0x303; the NOP there is the second.
    EXPECT_EQ(run_pc, 0x304u);
}

TEST_F(RunControl, BootResetsAndStartsTheDevice)
{
    char path[] = "/tmp/run_boot_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed, since ATTACH opens the file itself. It may stay empty because the
    // boot routine reads nothing from it.
    close(fd);
    ASSERT_EQ(command_status((std::string("ATTACH DSK ") + path).c_str()), SCPE_OK);
    put(0x200, {TOY_NOP, TOY_HALT});
    // With this flag set a RUN would print the warning, so its absence below is due to BOOT.
    run_reset_warning = true;
    uint32_t resets = run_cpu_resets;
    CommandResult r = run_command("BOOT DSK");
    EXPECT_EQ(bare_status(r.status), 1);
    EXPECT_EQ(r.output.find("Resetting"), std::string::npos);   // BOOT never warns
    EXPECT_EQ(run_cpu_resets, resets + 1);
    // The boot routine sets the PC to 0x200; one NOP later the HALT stops at 0x201.
    EXPECT_EQ(run_pc, 0x201u);
    // The argument test expects BOOT DSK to find nothing attached.
    EXPECT_EQ(command_status("DETACH DSK"), SCPE_OK);
    unlink(path);
}

TEST_F(RunControl, QuietRunPrintsNoReport)
{
    put(0x20, {TOY_HALT});
    CommandResult r = run_command("GO -Q 20");
    EXPECT_EQ(bare_status(r.status), 1);
    // The mark tells the command loop that the status needs no more text, so the output stays
    // empty.
    EXPECT_TRUE(r.status & SCPE_REPORTED);
    EXPECT_EQ(r.output, "");
}

// A run of an endless loop that something outside ends.
sim_status run_loop_stopped_by(void (*stopper)())
{
    // A jump to itself never reaches the HALT at 0xFFFF, so only the stopper can end this run.
    put(0x700, {TOY_JMP, 0x00, 0x07});
    run_pc = 0x700;
    std::thread outside([stopper] {
        // Gives the run 100 ms to get under way. For SIGTERM this matters most: before the run has
        // its own handling in place, the signal would end the test process.
        usleep(100000);
        stopper();
    });
    testing::internal::CaptureStdout();
    sim_status st = run_family_command(1, "");
    testing::internal::GetCapturedStdout();
    // The thread must be joined before it goes out of scope, or its destructor terminates the
    // program.
    outside.join();
    return bare_status(st);
}

TEST_F(RunControl, StopRequestAndSigtermEndTheRun)
{
    EXPECT_EQ(run_loop_stopped_by([] { stop_requested = true; }), SCPE_STOP);
    EXPECT_EQ(run_loop_stopped_by([] { kill(getpid(), SIGTERM); }), SCPE_STOP);
    // After the run SIGTERM has its handling from before the run again.
    struct sigaction now;
    // With a null new action sigaction only reads the current one.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(RunControl, ClockStopEndsTheRunAtAnInstructionCount)
{
    // STOP takes an absolute instruction count, so the current time is added. From 0x40, 5000 NOPs
    // end at 0x13C8, well before the HALT.
    double stop_at = sim_clock_now() + 5000;
    char line[64];
    snprintf(line, sizeof line, "SET CLOCK STOP=%.0f", stop_at);
    EXPECT_EQ(command_status(line), SCPE_OK);
    run_pc = 0x40;
    EXPECT_EQ(command_status("GO"), SCPE_STOP);
    EXPECT_EQ(sim_clock_now(), stop_at);
    // A stop time equal to the present is refused; it has to lie ahead.
    snprintf(line, sizeof line, "SET CLOCK STOP=%.0f", sim_clock_now());
    EXPECT_EQ(command_status(line), SCPE_ARG);
}

}   // namespace
