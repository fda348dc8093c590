// The breakpoint table and the action stacks.

#include <gtest/gtest.h>

#include <string>

#include "framework/sim_break.h"
#include "tests/unit/test_machine.h"

namespace {

// Checks the breakpoint table through brk_set, brk_exec_test, brk_show and brk_clear, and the
// queue of pending actions through sim_brk_setact and sim_brk_getact. SetUp starts the table
// afresh before each test and supports only type E, so a type argument of 0 stands for E.
// Simulated time stands still here, so a test calls brk_reset_hit_times before a pass that is
// meant to count; without that call the entry still counts as hit and brk_exec_test returns 0.
class Breakpoints : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(brk_init(), SCPE_OK);
        brk_types_mask = BRK_TYP_E;
        brk_default_type = BRK_TYP_E;
        default_device = &test_cpu_dev;
    }
    // Returns what brk_show_all prints as a string, so that a test can compare the whole listing,
    // tabs and line ends included.
    std::string show_all(uint32_t switches)
    {
        char *text = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&text, &size);
        brk_show_all(f, switches);
        // The stream must be closed before text and size are read: open_memstream brings them up
        // to date only at a flush or close. The buffer then belongs to the caller, hence the copy
        // and the free.
        fclose(f);
        std::string out(text, size);
        free(text);
        return out;
    }
};

TEST_F(Breakpoints, PassCountStopsOnTheNthPass)
{
    // With a count of 3 the first two passes return 0 and the third returns the type.
    ASSERT_EQ(brk_set(0, 3, 0x1000, nullptr), SCPE_OK);
    // Each pass happens at a new simulated time; the stand-in clock is
    // constant, so reset the hit times (as a PC change does) between passes.
    brk_reset_hit_times();
    EXPECT_EQ(brk_exec_test(0x1000), 0u);
    brk_reset_hit_times();
    EXPECT_EQ(brk_exec_test(0x1000), 0u);
    brk_reset_hit_times();
    EXPECT_EQ(brk_exec_test(0x1000), BRK_TYP_E);
    EXPECT_EQ(brk_match_addr, 0x1000u);
    brk_reset_hit_times();
    EXPECT_EQ(brk_exec_test(0x1000), BRK_TYP_E);   // then on every pass
    EXPECT_EQ(brk_exec_test(0x1004), 0u);
}

TEST_F(Breakpoints, NoSecondStopBeforeTimeMoves)
{
    brk_set(0, 0, 0x2000, nullptr);
    // A new entry counts as hit at the time it was made.
    EXPECT_EQ(brk_exec_test(0x2000), 0u);
    brk_reset_hit_times();
    EXPECT_EQ(brk_exec_test(0x2000), BRK_TYP_E);
    EXPECT_EQ(brk_exec_test(0x2000), 0u);   // same simulated time
    brk_reset_hit_times();                   // a PC change
    EXPECT_EQ(brk_exec_test(0x2000), BRK_TYP_E);
}

TEST_F(Breakpoints, AHitMarksEveryEntryAtTheAddress)
{
    // brk_set refuses a type that is not in the mask, so NEXT is added before it is used.
    brk_types_mask |= BRK_TYP_NEXT;
    brk_set(0, 0, 0x2000, nullptr);
    brk_set(BRK_TYP_NEXT, 0, 0x2000, nullptr);
    brk_reset_hit_times();
    // Two entries share the address, so the test asks only for some stop, not for which type is
    // reported.
    EXPECT_NE(brk_exec_test(0x2000), 0u);
    // NEXT's temporary breakpoint goes; the user's stays but was hit too.
    brk_clear(BRK_TYP_NEXT | BRK_TYP_E, 0x2000);
    brk_set(0, 0, 0x2000, nullptr);
    EXPECT_EQ(brk_exec_test(0x2000), 0u);   // a new entry counts as just hit
    brk_set(BRK_TYP_NEXT, 0, 0x3000, nullptr);
    brk_set(0, 0, 0x3000, nullptr);
    brk_reset_hit_times();
    EXPECT_NE(brk_exec_test(0x3000), 0u);
    EXPECT_EQ(brk_exec_test(0x3000), 0u);   // the other entry does not stop again
}

TEST_F(Breakpoints, UnknownTypesAreRefused)
{
    testing::internal::CaptureStdout();
    sim_status st = brk_set(swmask('X'), 0, 0x1000, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown breakpoint type; -X\n");
    EXPECT_EQ(bare_status(st), SCPE_NOFNC);
    EXPECT_EQ(brk_find(0x1000), nullptr);
}

TEST_F(Breakpoints, ShowPlainAndCommandForm)
{
    brk_set(0, 0, 0x300, nullptr);
    // Set second but listed first: the listing is ordered by address. The action keeps its
    // semicolon, and a count of 0 prints no brackets.
    brk_set(0, 2, 0x100, "echo hit; echo again");
    EXPECT_EQ(show_all(0), "100:\tE[2]; echo hit; echo again\n300:\tE\n");
    EXPECT_EQ(show_all(BRK_TYP_COMMAND_FORM),
              "SET BREAK -E 100[2]; echo hit; echo again\nSET BREAK -E 300\n");
}

TEST_F(Breakpoints, ShowOneAddressTakesTheDefaultType)
{
    brk_set(0, 0, 0x300, nullptr);
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    brk_show(f, 0, 0x300);
    brk_show(f, BRK_TYP_COMMAND_FORM, 0x300);
    // No entry exists at 0x304, so this call adds nothing to the text.
    brk_show(f, 0, 0x304);
    fclose(f);
    EXPECT_EQ(std::string(text, size), "300:\tE\nSET BREAK -E 300\n");
    free(text);
}

TEST_F(Breakpoints, SupportedTypesAreListed)
{
    // With two types supported the listing gains a heading line. The two entries at 0x10 come out
    // in the order they were set, R before E.
    brk_types_mask = BRK_TYP_E | swmask('R');
    brk_set(swmask('R'), 0, 0x10, nullptr);
    brk_set(0, 0, 0x10, nullptr);
    EXPECT_EQ(show_all(0), "Supported Breakpoint Types: -E -R\n10:\tR\n10:\tE\n");
    EXPECT_EQ(show_all(swmask('E')),
              "Supported Breakpoint Types: -E -R\nDisplaying Breakpoint Types: -E\n10:\tE\n");
}

TEST_F(Breakpoints, ClearRemovesMatchingTypesAndKeepsOrder)
{
    // Added out of order, so the listing proves the sorting, and removing 0x30 from the middle
    // proves that the rest stays sorted.
    for (sim_addr a : {0x50, 0x10, 0x30, 0x20, 0x40})
        brk_set(0, 0, a, nullptr);
    brk_clear(0, 0x30);
    EXPECT_EQ(brk_find(0x30), nullptr);
    EXPECT_EQ(show_all(0), "10:\tE\n20:\tE\n40:\tE\n50:\tE\n");
    brk_clear_all(0);
    EXPECT_EQ(show_all(0), "");
    EXPECT_EQ(brk_summary, 0u);
}

TEST_F(Breakpoints, UntilBreakpointsGoAwayWhenHit)
{
    brk_types_mask |= BRK_TYP_UNTIL;
    brk_set(BRK_TYP_E, 0, 0x80, nullptr);
    brk_set(BRK_TYP_E | BRK_TYP_UNTIL, 0, 0x80, nullptr);
    // UNTIL is only a mark on the entry: it appears neither in the summary nor in the type that
    // the hit returns.
    EXPECT_EQ(brk_summary & BRK_TYP_UNTIL, 0u);
    brk_reset_hit_times();
    EXPECT_EQ(brk_exec_test(0x80), BRK_TYP_E);
    // The temporary one is deleted with the plain one at the same address.
    EXPECT_EQ(brk_find(0x80), nullptr);
}

TEST_F(Breakpoints, ActionsAreSplitAtSemicolonsOutsideQuotes)
{
    char buffer[CMD_LINE_SIZE];
    // After C unescaping the last action is echo 'c\';d'. The backslash keeps the inner quote from
    // ending the text, so the semicolon behind it does not split.
    sim_brk_setact("echo one; echo \"a;b\"; echo 'c\\';d'");
    EXPECT_STREQ(sim_brk_getact(buffer, sizeof buffer), "echo one");
    EXPECT_STREQ(sim_brk_getact(buffer, sizeof buffer), "echo \"a;b\"");
    EXPECT_STREQ(sim_brk_getact(buffer, sizeof buffer), "echo 'c\\';d'");
    EXPECT_EQ(sim_brk_getact(buffer, sizeof buffer), nullptr);
}

TEST_F(Breakpoints, NewActionsRunBeforeThePendingRest)
{
    char buffer[CMD_LINE_SIZE];
    sim_brk_setact("first; second");
    EXPECT_STREQ(sim_brk_getact(buffer, sizeof buffer), "first");
    // The new action goes in front of "second", which is still waiting and comes out afterwards.
    sim_brk_setact("urgent");
    EXPECT_STREQ(sim_brk_getact(buffer, sizeof buffer), "urgent");
    EXPECT_STREQ(sim_brk_getact(buffer, sizeof buffer), "second");
    EXPECT_EQ(sim_brk_getact(buffer, sizeof buffer), nullptr);
    sim_brk_setact("x");
    sim_brk_setact(nullptr);   // a hit without action clears what is pending
    EXPECT_EQ(sim_brk_getact(buffer, sizeof buffer), nullptr);
}

}   // namespace
