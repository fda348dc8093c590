// IF and ASSERT register and memory tests on the stand-in machine, and the
// actions an IF pushes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/sim_break.h"
#include "framework/sim_script.h"
#include "tests/unit/test_machine.h"

namespace {

// Gives each test the same known registers, memory and empty action list, so the expected statuses
// can be written as constants.
class Tests : public testing::Test {
protected:
    void SetUp() override
    {
        // A register named without a device, as in "ASSERT R0==5", is looked up in this device.
        default_device = &test_cpu_dev;
        // The buffer is allocated once and then kept, since later tests find the pointer already
        // set.
        if (!examine_buffer)
            examine_buffer = static_cast<sim_value *>(calloc(examine_depth, sizeof(sim_value)));
        // These values are what the table below relies on: R0 is 5, R[1] of EXM is 7 and EXM
        // address 10 (hex) holds AB.
        test_cpu_r0 = 5;
        test_exm_r[1] = 7;
        test_exm_bytes[0x10] = 0xAB;
        // Actions left by an earlier test would otherwise be returned by sim_brk_getact as if this
        // test had pushed them.
        sim_brk_clract();
    }
    void TearDown() override { sim_brk_clract(); }
    // Runs one command line as the command loop does.
    sim_status run(const std::string &line)
    {
        char buffer[CMD_LINE_SIZE];
        // Argument substitution rewrites the line in place, so it needs a writable copy with a
        // known size.
        str_copy_bounded(buffer, line.c_str(), sizeof buffer);
        substitute_args(buffer, sizeof buffer, nullptr);
        // Must come once per line and before the command: it moves the IF state on, which is how
        // an ELSE knows that the line before it was an IF.
        if_state_next_line();
        // Captures the messages to keep them out of the test log; the tests look at the status
        // alone.
        testing::internal::CaptureStdout();
        sim_status st = run_command_line(buffer, nullptr);
        testing::internal::GetCapturedStdout();
        return bare_status(st);
    }
};

struct Case {
    const char *line;
    sim_status status;
};

class AssertTests : public Tests, public testing::WithParamInterface<Case> {};

TEST_P(AssertTests, Status)
{
    // The text is not 5, so a lookup that took the environment before the register would make the
    // R0 rows fail.
    setenv("R0", "a variable that a register hides", 1);
    EXPECT_EQ(run(GetParam().line), GetParam().status) << GetParam().line;
    unsetenv("R0");
}

// Values are read in hexadecimal here: R0|8 is 5|8 = 13, written D, and R0&4 is 4. A condition
// that is false gives SCPE_AFAIL, while the other errors tell which part of the line could not be
// used.
INSTANTIATE_TEST_SUITE_P(
    Table, AssertTests,
    testing::Values(
        // registers of the default device or of a named one
        Case{"ASSERT R0==5", SCPE_OK}, Case{"ASSERT R0 ==5", SCPE_OK},
        Case{"ASSERT r0==5", SCPE_OK}, Case{"ASSERT CPU R0==5", SCPE_OK},
        Case{"ASSERT R0==6", SCPE_AFAIL}, Case{"ASSERT NOT R0==6", SCPE_OK},
        Case{"ASSERT R0!=6", SCPE_OK}, Case{"ASSERT R0>4", SCPE_OK}, Case{"ASSERT R0<=4", SCPE_AFAIL},
        Case{"ASSERT R0&4==4", SCPE_OK}, Case{"ASSERT R0|8==D", SCPE_OK},
        Case{"ASSERT R0", SCPE_2FARG}, Case{"ASSERT R0&4", SCPE_MISVAL},
        Case{"ASSERT R0==ZZ", SCPE_MISVAL}, Case{"ASSERT R0[0]==5", SCPE_ARG},
        Case{"ASSERT R0==5 extra", SCPE_2MARG}, Case{"ASSERT -x- R0==5", SCPE_INVSW},
        Case{"ASSERT EXM R[1]==7", SCPE_OK}, Case{"ASSERT EXM R[1] ==7", SCPE_OK},
        Case{"ASSERT EXM R[16]==0", SCPE_SUB}, Case{"ASSERT EXM R[x]==0", SCPE_ARG},
        // memory through the device's examine routine
        Case{"ASSERT EXM 10==AB", SCPE_OK}, Case{"ASSERT EXM 10>=AC", SCPE_AFAIL},
        Case{"ASSERT EXM 100==0", SCPE_NXM}, Case{"ASSERT EXM ZZ==0", SCPE_NXREG},
        Case{"ASSERT EXM 10", SCPE_2FARG}, Case{"ASSERT", SCPE_2FARG},
        // IF needs actions; ELSE must follow an IF
        Case{"IF R0==5", SCPE_2FARG}, Case{"ELSE ECHO x", SCPE_UNK}));

TEST_F(Tests, IfPushesItsActionsOnlyWhenTrue)
{
    EXPECT_EQ(run("IF R0==5 ECHO one; ECHO two"), SCPE_OK);
    char buffer[CMD_LINE_SIZE];
    // Each call takes one action off the list, in the order typed, and returns null once the list
    // is empty.
    ASSERT_NE(sim_brk_getact(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "ECHO one");
    ASSERT_NE(sim_brk_getact(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "ECHO two");
    EXPECT_EQ(sim_brk_getact(buffer, sizeof buffer), nullptr);
    // A false IF is still a successful command; it just pushes nothing.
    EXPECT_EQ(run("IF R0==6 ECHO no"), SCPE_OK);
    EXPECT_EQ(sim_brk_getact(buffer, sizeof buffer), nullptr);
    // ELSE on the next line runs its actions after the false IF.
    EXPECT_EQ(run("ELSE ECHO else"), SCPE_OK);
    ASSERT_NE(sim_brk_getact(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "ECHO else");
}

TEST_F(Tests, IfActionsAreTheUnexpandedText)
{
    setenv("IF_TEST_V", "expanded", 1);
    // The condition is compared with the variable expanded, yet the pushed action keeps
    // %IF_TEST_V% as typed.
    EXPECT_EQ(run("IF \"%IF_TEST_V%\" == \"expanded\" ECHO %IF_TEST_V%"), SCPE_OK);
    char buffer[CMD_LINE_SIZE];
    ASSERT_NE(sim_brk_getact(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "ECHO %IF_TEST_V%");
    // An expression is read from the unexpanded line too; its quoted
    // strings are expanded when it is evaluated.
    EXPECT_EQ(run("IF (\"%IF_TEST_V%\" == \"expanded\") ECHO yes"), SCPE_OK);
    ASSERT_NE(sim_brk_getact(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "ECHO yes");
}

TEST_F(Tests, IfAsAnActionIsRefused)
{
    // Marks the commands that follow as coming from an action. IF is then refused, while ASSERT
    // still works.
    set_command_from_action(true);
    EXPECT_EQ(run("IF R0==5 ECHO x"), SCPE_UNK);
    EXPECT_EQ(run("ASSERT R0==5"), SCPE_OK);
    // The mark outlives the test, so it has to be cleared here.
    set_command_from_action(false);
}

TEST_F(Tests, ExpressionErrorsFailTheTest)
{
    EXPECT_EQ(run("ASSERT NOT ((1)"), SCPE_ARG);
    EXPECT_EQ(run("ASSERT (1 *)"), SCPE_INVEXPR);
    // Numbers in a parenthesised expression are decimal, unlike in the plain form: 5 * 2 equals 10
    // here, where a hexadecimal 10 would be 16 and the test would fail.
    EXPECT_EQ(run("ASSERT (R0 * 2 == 10)"), SCPE_OK);
}

}   // namespace
