// EXPECT and SEND: rule matching on the console's output (plain text,
// expressions with groups, case-blind, counts, HALTAFTER, the match
// variables), the commands and their errors, SHOW EXPECT and SHOW SEND, and
// the pacing of injected input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/scp_setshow.h"
#include "framework/sim_break.h"
#include "framework/sim_event.h"
#include "framework/sim_expect.h"
#include "framework/sim_output.h"
#include "host/sim_console.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

namespace {

// SetUp unsets each of these, so a default or match variable written by one test can't change the
// next. The two names without a suffix are listed as well, because a test sets SIM_SEND_DELAY to
// show that it is ignored.
const char *const ENV_NAMES[] = {
    "SIM_EXPECT_HALTAFTER_CONSOLE", "SIM_SEND_DELAY_CONSOLE", "SIM_SEND_AFTER_CONSOLE",
    "SIM_SEND_DELAY_DZ_2",          "SIM_SEND_AFTER_DZ_2",    "_EXPECT_MATCH_PATTERN",
    "_EXPECT_MATCH_GROUP_0",        "_EXPECT_MATCH_GROUP_1",  "_EXPECT_MATCH_GROUP_2",
    "SIM_EXPECT_HALTAFTER",         "SIM_SEND_DELAY",
};

// A stand-in multiplexer with one line, DZ:2.
EXPECT_CTX line_expect;
SEND_CTX line_send;

// Reached through expect_line_hooks once MultiplexerLines installs it. The comparison is exact and
// case-sensitive, and a failed lookup leaves both output pointers untouched, so a caller must test
// the status before using them.
sim_status locate_dz2(const char *text, SEND_CTX **send, EXPECT_CTX **expect)
{
    if (strcmp(text, "DZ:2") != 0)
        return SCPE_NXUN;
    *send = &line_send;
    *expect = &line_expect;
    return SCPE_OK;
}

// Either pointer is enough to identify the line, so a caller that holds only the send side or only
// the expect side still gets the name. Other contexts give an empty string.
const char *name_dz2(const SEND_CTX *send, const EXPECT_CTX *expect)
{
    return (send == &line_send || expect == &line_expect) ? "DZ:2" : "";
}

// Instructions per second, as reported through event_timer_hooks. At 1000000 one instruction
// equals one microsecond; tests change the value to make the two units differ, or set 0 for an
// unknown rate.
double rate = 1000000.0;
double test_rate()
{
    return rate;
}

// The placeholder keeps a variable that is not set apart from one set to an empty string.
// RegularExpressionGroups depends on that difference when it expects group 1 to be emptied rather
// than removed.
std::string env(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "(unset)";
}

// Fixture for tests that share global state: the console and line contexts, the hooks, the pending
// actions and the stop event. SetUp puts the inputs in a known state and TearDown undoes what a
// test left behind, so the tests don't depend on their order.
class ExpectSend : public testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        event_queue_startup();
        for (const char *name : ENV_NAMES)
            unsetenv(name);
        expect_match_groups = 0;
        cmd_switches = 0;
        verify_mode = false;
        quiet_mode = false;
        rate = 1000000.0;
        // A fixed rate makes every conversion from microseconds to instructions exact, where a
        // measured rate would vary from run to run.
        event_timer_hooks.inst_per_sec = test_rate;
        sim_brk_clract();
    }
    // The contexts are globals that outlive the fixture object, so rules, buffers and hooks would
    // otherwise leak into the next test.
    void TearDown() override
    {
        expect_clear_all(&console_expect);
        expect_clear_all(&line_expect);
        // The buffers must be freed before the contexts are overwritten below, since the
        // assignment drops the only pointers to them used here. A test that sent nothing is no
        // special case, as free accepts null.
        free(console_send.buffer);
        free(line_send.buffer);
        // Puts the console's delay back to 1000 instructions, the default that SHOW SEND prints
        // and that a SEND without DELAY= falls back to. The other fields return to their initial
        // values.
        console_send = SEND_CTX{.delay = 1000};
        line_send = SEND_CTX{};
        console_expect.debug_device = nullptr;
        console_send.debug_device = nullptr;
        expect_line_hooks = saved_hooks_;
        event_timer_hooks = event_timer_default_hooks;
        // Many tests end with the stop still scheduled. Left in place, it would make
        // stop_scheduled() true in the next test before anything had matched.
        event_cancel(int_expect_unit);
        sim_brk_clract();
    }

    // The machine writes text to the console.
    static void output(const std::string &text, EXPECT_CTX *ctx = &console_expect)
    {
        // Bytes go in one at a time, so rules are checked after each of them and a test can pin
        // down the exact byte that completes a match. The cast keeps characters above 127 from
        // turning negative where char is signed.
        for (char c : text)
            expect_check_byte(ctx, static_cast<unsigned char>(c));
    }
    static bool stop_scheduled() { return event_is_scheduled(int_expect_unit) != 0; }
    // Runs n instructions' worth of simulated time.
    static void run_instructions(int32_t n)
    {
        // Moves time by hand: lowering sim_interval counts as n instructions executed, though none
        // are. Deadlines can thus be tested to the instruction, as with 999 followed by 1.
        sim_interval -= n;
        sim_clock_now();
    }
    // Folds the two results of send_poll_input into one number. -1 means nothing is queued and the
    // caller should read real input, 0 means bytes are queued but not yet due, and SEND_CHAR_VALID
    // combined with a byte is a delivery.
    static int32_t poll(SEND_CTX *ctx = &console_send)
    {
        int32_t status = -1;
        return send_poll_input(ctx, &status) ? status : -1;   // -1: no answer
    }

private:
    // Initialised when the fixture is constructed, before SetUp and the test body run. GoogleTest
    // builds a new fixture for each test, so this holds the hooks as they were before the test
    // replaced them.
    EXPECT_LINE_HOOKS saved_hooks_ = expect_line_hooks;
};

TEST_F(ExpectSend, PlainTextRuleStopsAfterTheWholeMatch)
{
    ASSERT_EQ(command_status("EXPECT \"login:\""), SCPE_OK);
    output("Welcome\r\nlogin");
    EXPECT_FALSE(stop_scheduled());
    output(":");
    EXPECT_TRUE(stop_scheduled());
    // The time left is one more than the halt-after value: 0 gives 1 here, and further down 5000
    // gives 5001 and 500 gives 501.
    EXPECT_EQ(event_time_left(int_expect_unit), 1);   // halt-after 0: at once
    // The pattern variable keeps the quotes as typed; they are part of the rule's stored text.
    EXPECT_EQ(env("_EXPECT_MATCH_PATTERN"), "\"login:\"");
    EXPECT_EQ(console_expect.rule_count, 0);          // not persistent: gone
    EXPECT_EQ(console_expect.insert, 0u);
    EXPECT_EQ(console_expect.data_count, 0u);
}

TEST_F(ExpectSend, TheConsoleFeedsTheRulesAndReadsQueuedInput)
{
    ASSERT_EQ(command_status("EXPECT \"ok\""), SCPE_OK);
    testing::internal::CaptureStdout();
    // Uses sim_putchar instead of output(), so the path from the real console routine to
    // console_expect is covered. The captured text shows that matching doesn't swallow the
    // characters.
    sim_putchar('o');
    sim_putchar('k');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ok");
    EXPECT_TRUE(stop_scheduled());
    event_cancel(int_expect_unit);

    ASSERT_EQ(command_status("SEND AFTER=10 \"y\""), SCPE_OK);
    EXPECT_EQ(sim_poll_kbd(), 0);   // queued but not due: the keyboard is not read
    run_instructions(10);
    EXPECT_EQ(sim_poll_kbd(), SEND_CHAR_VALID | 'y');
}

TEST_F(ExpectSend, LoginPromptAnsweredBySendAction)
{
    // The command receives a backslash and an r, not a carriage return. SEND decodes the pair
    // later, so five bytes are injected: r, o, o, t and CR.
    ASSERT_EQ(command_status("EXPECT \"login: \" SEND \"root\\r\""), SCPE_OK);
    output("login: ");
    ASSERT_TRUE(stop_scheduled());
    // The stop ends the run silently unless verifying.
    EXPECT_EQ(int_expect_unit->action(int_expect_unit), SCPE_EXPECT | SCPE_REPORTED);
    const char *action = pending_action();
    ASSERT_NE(action, nullptr);
    // The action is stored as typed, with its escape still undecoded, so it can be run as a
    // command line just as it stands.
    EXPECT_STREQ(action, "SEND \"root\\r\"");
    ASSERT_EQ(command_status(action), SCPE_OK);
    event_cancel(int_expect_unit);

    // Nothing before the first wait of 1000 instructions, then one byte per
    // 1000 instructions.
    EXPECT_EQ(poll(), 0);
    run_instructions(999);
    EXPECT_EQ(poll(), 0);
    run_instructions(1);
    EXPECT_EQ(poll(), SEND_CHAR_VALID | 'r');
    // The first poll in each round comes right after a delivery, which shows that the wait
    // restarts with every byte. The 999 and 1 steps then check both sides of the deadline.
    for (char c : std::string("oot\r")) {
        EXPECT_EQ(poll(), 0) << "a byte came too soon";
        run_instructions(999);
        EXPECT_EQ(poll(), 0) << "a byte came too soon";
        run_instructions(1);
        EXPECT_EQ(poll(), SEND_CHAR_VALID | c);
    }
    run_instructions(5000);
    EXPECT_EQ(poll(), -1);   // drained: the console reads real input again
}

TEST_F(ExpectSend, RepeatCountActsOnTheNthMatch)
{
    ASSERT_EQ(command_status("EXPECT [3] \"x\""), SCPE_OK);
    CommandResult shown = run_command("SHOW EXPECT");
    // The number shown is how many matches must still pass before the one that acts, so [3] is
    // listed as [2].
    EXPECT_NE(shown.output.find("    EXPECT \"x\" [2]\n"), std::string::npos) << shown.output;
    output("x");
    output("yx");
    EXPECT_FALSE(stop_scheduled());
    // Two matches take the count from 2 through 1 to 0 without a stop. A rule at 0 is armed, and
    // the next match acts.
    EXPECT_EQ(console_expect.rules[0].count, 0);
    EXPECT_EQ(console_expect.insert, 0u);   // counted matches reset the buffer
    output("x");
    EXPECT_TRUE(stop_scheduled());
}

TEST_F(ExpectSend, HaltAfterDefaultsAndConcurrentRules)
{
    // Without a match string, HALTAFTER= sets the console's default in the environment and adds no
    // rule. Rules created afterwards copy it into halt_after.
    ASSERT_EQ(command_status("EXPECT HALTAFTER=5000"), SCPE_OK);
    EXPECT_EQ(env("SIM_EXPECT_HALTAFTER_CONSOLE"), "5000");
    EXPECT_EQ(console_expect.rule_count, 0);
    ASSERT_EQ(command_status("EXPECT \"a\""), SCPE_OK);
    EXPECT_EQ(console_expect.rules[0].halt_after, 5000u);

    // Refused because rule "a" is waiting with 5000 and "b" would take the same default. The first
    // rule must survive the refusal.
    CommandResult second = run_command("EXPECT \"b\"");
    EXPECT_EQ(bare_status(second.status), SCPE_ARG);
    EXPECT_EQ(second.output, "Multiple concurrent EXPECT rules aren't valid when a HALTAFTER "
                             "parameter is non-zero\n");
    EXPECT_EQ(console_expect.rule_count, 1);

    output("a");
    EXPECT_EQ(event_time_left(int_expect_unit), 5001);

    // With the default back at 0 several rules may wait together; a rule's
    // own HALTAFTER is shown because it differs from the default.
    ASSERT_EQ(command_status("EXPECT HALTAFTER=0"), SCPE_OK);
    ASSERT_EQ(command_status("EXPECT \"c\""), SCPE_OK);
    ASSERT_EQ(command_status("EXPECT \"d\""), SCPE_OK);
    // The check works in this direction too: "c" and "d" both have 0, but a newcomer with 7 can't
    // join them. Once the context is cleared, the same command succeeds as the only rule.
    EXPECT_EQ(bare_status(run_command("EXPECT HALTAFTER=7 \"e\"").status), SCPE_ARG);
    expect_clear_all(&console_expect);
    ASSERT_EQ(command_status("EXPECT HALTAFTER=7 \"e\""), SCPE_OK);
    EXPECT_NE(run_command("SHOW EXPECT").output.find("    EXPECT HALTAFTER=7 \"e\"\n"),
              std::string::npos);
}

TEST_F(ExpectSend, HaltAfterInMicroseconds)
{
    rate = 5000000.0;   // five instructions per microsecond
    // -t gives the value in microseconds: 100 at five instructions each makes 500 instructions,
    // and the time left reads one more, 501.
    ASSERT_EQ(command_status("EXPECT -t HALTAFTER=100 \"a\""), SCPE_OK);
    output("a");
    EXPECT_EQ(event_time_left(int_expect_unit), 501);
}

TEST_F(ExpectSend, RegularExpressionGroups)
{
    ASSERT_EQ(command_status("EXPECT -r \"([0-9]+) blocks\""), SCPE_OK);
    output("copied 42 block");
    EXPECT_FALSE(stop_scheduled());
    output("s");
    ASSERT_TRUE(stop_scheduled());
    EXPECT_EQ(env("_EXPECT_MATCH_GROUP_0"), "42 blocks");
    EXPECT_EQ(env("_EXPECT_MATCH_GROUP_1"), "42");
    // Counts only the parenthesised groups. Group 0, the whole matched text, is not included, so
    // an expression without parentheses gives 0.
    EXPECT_EQ(expect_match_groups, 1);
    EXPECT_EQ(env("_EXPECT_MATCH_PATTERN"), "\"([0-9]+) blocks\"");

    // A later match without groups empties the group the earlier one set.
    ASSERT_EQ(command_status("EXPECT -r \"done\""), SCPE_OK);
    output("all done");
    EXPECT_EQ(env("_EXPECT_MATCH_GROUP_0"), "done");
    EXPECT_EQ(env("_EXPECT_MATCH_GROUP_1"), "");
    EXPECT_EQ(expect_match_groups, 0);
}

TEST_F(ExpectSend, ExpressionsAreNotAnchoredAtTheBufferStart)
{
    // The buffer's start is no line start (REG_NOTBOL): "^" never matches there.
    ASSERT_EQ(command_status("EXPECT -r \"^abc\""), SCPE_OK);
    output("abc");
    EXPECT_FALSE(stop_scheduled());
    expect_clear_all(&console_expect);
    // A counterpart to the case above: an expression without "^" does match text at the very start
    // of the buffer, so the earlier silence comes from the anchor.
    ASSERT_EQ(command_status("EXPECT -r \"x.z\""), SCPE_OK);
    output("xyz");
    EXPECT_TRUE(stop_scheduled());
}

TEST_F(ExpectSend, CaseBlindOnlyForExpressions)
{
    CommandResult refused = run_command("EXPECT -i \"ABC\"");
    EXPECT_EQ(bare_status(refused.status), SCPE_ARG);
    EXPECT_EQ(refused.output, "Case independed matching is only valid for RegEx expect rules\n");
    EXPECT_EQ(console_expect.rule_count, 0);

    ASSERT_EQ(command_status("EXPECT -r -i \"abc\""), SCPE_OK);
    output("xxAB");
    EXPECT_FALSE(stop_scheduled());
    output("C");
    EXPECT_TRUE(stop_scheduled());
    EXPECT_EQ(env("_EXPECT_MATCH_GROUP_0"), "ABC");

    // Without -i case counts.
    ASSERT_EQ(command_status("EXPECT -r \"abc\""), SCPE_OK);
    // The stop from the "ABC" match must be cancelled first, or the final check would see that one
    // and fail.
    event_cancel(int_expect_unit);
    output("ABC");
    EXPECT_FALSE(stop_scheduled());
}

TEST_F(ExpectSend, MatchStraddlingTheEndOfTheCircularBuffer)
{
    ASSERT_EQ(command_status("EXPECT \"abcde\""), SCPE_OK);
    // Five pattern bytes plus one. The test relies on this size to place the wrap exactly.
    ASSERT_EQ(console_expect.buffer_size, 6u);
    // Offsets 0 to 5 take X, Y, Z, W, a and b. The next bytes c, d and e go to 0, 1 and 2, so the
    // comparison has to continue from offset 5 to offset 0.
    output("XYZWab");   // fills the buffer: the insert offset wraps to 0
    EXPECT_EQ(console_expect.insert, 0u);
    output("cd");
    EXPECT_FALSE(stop_scheduled());
    output("e");   // "ab" at the buffer's end, "cde" at its start
    EXPECT_TRUE(stop_scheduled());
}

TEST_F(ExpectSend, NoMatchOnBytesLeftFromThePreviousMatch)
{
    // After a match the buffer counts as empty, whatever bytes it holds.
    ASSERT_EQ(command_status("EXPECT -p \"aa\""), SCPE_OK);
    output("xaa");
    ASSERT_TRUE(stop_scheduled());
    // Clears the first stop so that the checks below report only new matches.
    event_cancel(int_expect_unit);
    output("a");
    EXPECT_FALSE(stop_scheduled()) << "matched with one byte of output";
    output("a");
    EXPECT_TRUE(stop_scheduled());
    EXPECT_EQ(console_expect.rule_count, 1);   // persistent
}

TEST_F(ExpectSend, ExpressionBufferSlidesAndSkipsNulBytes)
{
    ASSERT_EQ(command_status("EXPECT -r \"needle\""), SCPE_OK);
    ASSERT_EQ(console_expect.buffer_size, 1025u);
    // The last of the 1025 bytes fills the buffer and makes it slide: 1025 / 2 = 512 bytes are
    // dropped and 513 remain, so both the insert offset and the data count read 513.
    output(std::string(1025, '.'));
    EXPECT_EQ(console_expect.insert, 513u);   // the last half moved to the start
    EXPECT_EQ(console_expect.data_count, 513u);
    // The explicit length is needed, because a string built from the literal alone would end at
    // the NUL and hold only "nee". The match succeeds across the NUL, so that byte takes no part
    // in it.
    output(std::string("nee\0dle", 7));
    EXPECT_TRUE(stop_scheduled());
}

TEST_F(ExpectSend, ClearSwitchAndPersistentRules)
{
    ASSERT_EQ(command_status("EXPECT -c \"a\""), SCPE_OK);
    ASSERT_EQ(command_status("EXPECT \"b\""), SCPE_OK);
    // Only "a" matches, yet its -c switch removes the waiting "b" rule as well. With no rules left
    // the buffer is released too.
    output("a");
    EXPECT_EQ(console_expect.rule_count, 0);
    EXPECT_EQ(console_expect.buffer, nullptr);

    ASSERT_EQ(command_status("EXPECT -p \"y\""), SCPE_OK);
    // A second rule with the same text is refused because the existing one is persistent.
    // Duplicates of an ordinary rule are accepted, as the next test shows with "x".
    CommandResult twice = run_command("EXPECT \"y\"");
    EXPECT_EQ(bare_status(twice.status), SCPE_ARG);
    EXPECT_EQ(twice.output, "Persistent Expect rule with identical match string already exists\n");
}

TEST_F(ExpectSend, NoExpectRemovesEveryRuleWithTheText)
{
    ASSERT_EQ(command_status("EXPECT \"x\""), SCPE_OK);
    ASSERT_EQ(command_status("EXPECT \"z\""), SCPE_OK);
    ASSERT_EQ(command_status("EXPECT \"x\" ECHO again"), SCPE_OK);
    ASSERT_EQ(console_expect.rule_count, 3);
    // Removal goes by match text alone, so both "x" rules go although only one has an action.
    // NOEXPECT without text empties the context and releases its buffer.
    ASSERT_EQ(command_status("NOEXPECT \"x\""), SCPE_OK);
    ASSERT_EQ(console_expect.rule_count, 1);
    EXPECT_STREQ(console_expect.rules[0].match_text, "\"z\"");
    ASSERT_EQ(command_status("NOEXPECT"), SCPE_OK);
    EXPECT_EQ(console_expect.rule_count, 0);
    EXPECT_EQ(console_expect.buffer, nullptr);
}

TEST_F(ExpectSend, MatchWithoutActionsClearsPendingActions)
{
    // Gives the match something to clear; without it the null check below would hold even if
    // matching never touched the pending actions.
    sim_brk_setact("ECHO left over");
    ASSERT_EQ(command_status("EXPECT \"q\""), SCPE_OK);
    output("q");
    EXPECT_EQ(pending_action(), nullptr);
}

TEST_F(ExpectSend, ActionsRunAheadOfPendingOnes)
{
    sim_brk_setact("ECHO second");
    ASSERT_EQ(command_status("EXPECT \"q\" ECHO first"), SCPE_OK);
    output("q");
    // Only the head of the pending actions is looked at: the rule's action has to come before the
    // one already waiting.
    const char *action = pending_action();
    ASSERT_NE(action, nullptr);
    EXPECT_STREQ(action, "ECHO first");
}

TEST_F(ExpectSend, CommandErrors)
{
    struct Case {
        const char *command;
        sim_status status;
        const char *message;
    };
    // Each row gives a command, its status without extra flags, and the exact text printed. The
    // rows run against the same contexts with no cleanup between them, so a row that wrongly
    // succeeded would affect later ones.
    const Case cases[] = {
        {"EXPECT", SCPE_2FARG, "Too few arguments\n"},
        {"EXPECT -! \"a\"", SCPE_INVSW, "Invalid switch\n"},
        {"EXPECT [0] \"a\"", SCPE_ARG, "Invalid Repeat count specification\n"},
        {"EXPECT [x] \"a\"", SCPE_ARG, "Invalid Repeat count specification\n"},
        {"EXPECT [2 \"a\"", SCPE_ARG, "Invalid Repeat count specification\n"},
        {"EXPECT HALTAFTER=100000001 \"a\"", SCPE_ARG, "Invalid Halt After Value\n"},
        {"EXPECT HALTAFTER=1x \"a\"", SCPE_ARG, "Invalid Halt After Value\n"},
        {"EXPECT abc", SCPE_ARG, "String must be quote delimited\n"},
        {"EXPECT \"\"", SCPE_ARG, "Invalid quoted string\n"},
        {"EXPECT -r \"\"", SCPE_ARG, "Invalid quoted string\n"},
        {"EXPECT -r \"abc", SCPE_ARG, "Invalid quoted string\n"},
        {"EXPECT \"a\\q\"", SCPE_ARG, "Invalid quoted string\n"},
        {"NOEXPECT abc", SCPE_ARG, "String must be quote delimited\n"},
        {"NOEXPECT \"a\" b", SCPE_2MARG, "Too many arguments\n"},
        {"SEND", SCPE_2FARG, "Too few arguments\n"},
        {"SEND -! \"a\"", SCPE_INVSW, "Invalid switch\n"},
        {"SEND DELAY=x \"a\"", SCPE_ARG, "Invalid Delay Value\n"},
        {"SEND DELAY=10000001 \"a\"", SCPE_ARG, "Invalid Delay Value\n"},
        {"SEND AFTER=-1 \"a\"", SCPE_ARG, "Invalid After Value\n"},
        {"SEND abc", SCPE_ARG, "Invalid argument\n"},
        {"SEND DELAY= \"a\"", SCPE_ARG, "Invalid argument\n"},
        {"SEND \"a\" \"b\"", SCPE_2MARG, "Too many arguments\n"},
        {"SEND \"a\\q\"", SCPE_ARG, "Invalid String\n"},
        {"SEND DZ:2 \"x\"", SCPE_ARG, "Invalid argument\n"},   // no multiplexer line
        {"SHOW EXPECT abc", SCPE_ARG, "Invalid argument\n"},
        {"SHOW EXPECT \"abc", SCPE_ARG, "Invalid argument\n"},
        {"SHOW EXPECT \"a\" b", SCPE_2MARG, "Too many arguments\n"},
        {"SHOW SEND x", SCPE_2MARG, "Too many arguments\n"},
    };
    for (const Case &c : cases) {
        CommandResult r = run_command(c.command);
        EXPECT_EQ(bare_status(r.status), c.status) << c.command;
        EXPECT_EQ(r.output, c.message) << c.command;
    }
    // Checked once for the whole table: no refused command may leave a rule or a queued byte
    // behind.
    EXPECT_EQ(console_expect.rule_count, 0);
    EXPECT_EQ(console_send.insert, 0);
}

TEST_F(ExpectSend, RegularExpressionErrorLeavesTheContextAlone)
{
    ASSERT_EQ(command_status("EXPECT \"keep\""), SCPE_OK);
    CommandResult r = run_command("EXPECT -r \"(unclosed\"");
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    // rfind with position 0 returns 0 only if the text starts with the prefix. What follows comes
    // from the regular expression library and differs between platforms, so the next line checks
    // only that some text is there.
    EXPECT_EQ(r.output.rfind("Regular Expression Error: ", 0), 0u) << r.output;
    EXPECT_GT(r.output.size(), strlen("Regular Expression Error: \n"));
    EXPECT_EQ(console_expect.rule_count, 1);
}

TEST_F(ExpectSend, ShowExpect)
{
    ASSERT_EQ(command_status("EXPECT -p -r \"a.c\" SEND \"x\"; ECHO y"), SCPE_OK);
    ASSERT_EQ(command_status("EXPECT -c [4] \"q\""), SCPE_OK);
    // Matches neither rule, so the two bytes stay in the buffer for SHOW EXPECT to print and the
    // insert offset reads 2.
    output("hi");
    // The size is 1025 because of the expression rule; the one-letter text rule needs far less.
    // [4] is listed as [3], the matches still to pass before it acts.
    EXPECT_EQ(run_command("SHOW EXPECT").output,
              "  Match Buffer Size: 1025\n"
              "  Buffer Insert Offset: 2\n"
              "  Buffer Contents: \"hi\"\n"
              "  Match Rules:\n"
              "    EXPECT -p -r \"a.c\" SEND \"x\"; ECHO y\n"
              "    EXPECT -c \"q\" [3]\n");
    // A match string limits the rule list only. The buffer lines are the same as in the full
    // listing.
    EXPECT_EQ(run_command("SHOW EXPECT \"q\"").output,
              "  Match Buffer Size: 1025\n"
              "  Buffer Insert Offset: 2\n"
              "  Buffer Contents: \"hi\"\n"
              "  Match Rules:\n"
              "    EXPECT -c \"q\" [3]\n");
    CommandResult none = run_command("SHOW EXPECT \"zz\"");
    EXPECT_EQ(bare_status(none.status), SCPE_ARG);
    EXPECT_NE(none.output.find("  No Rules match '\"zz\"'\n"), std::string::npos);

    // The default halt-after is shown, and a rule keeping it shows none.
    setenv("SIM_EXPECT_HALTAFTER_CONSOLE", "20", 1);
    EXPECT_NE(run_command("SHOW EXPECT").output.find("  Default HaltAfter: 20 instructions\n"),
              std::string::npos);
    // The rule was created while the default was 0 and keeps that value. Now that the default is
    // 20 the two differ, so even a zero is printed.
    EXPECT_NE(run_command("SHOW EXPECT").output.find("    EXPECT -c HALTAFTER=0 \"q\" [3]\n"),
              std::string::npos);
}

TEST_F(ExpectSend, SendDefaultsFromEnvironment)
{
    // With no string to send, the values become defaults and nothing is queued. DELAY= alone
    // writes both variables, while the AFTER= command below changes only its own.
    ASSERT_EQ(command_status("SEND DELAY=10"), SCPE_OK);
    EXPECT_EQ(env("SIM_SEND_DELAY_CONSOLE"), "10");
    EXPECT_EQ(env("SIM_SEND_AFTER_CONSOLE"), "10");
    EXPECT_EQ(console_send.insert, 0);
    ASSERT_EQ(command_status("SEND AFTER=3"), SCPE_OK);
    EXPECT_EQ(env("SIM_SEND_DELAY_CONSOLE"), "10");
    EXPECT_EQ(env("SIM_SEND_AFTER_CONSOLE"), "3");

    ASSERT_EQ(command_status("SEND \"ab\""), SCPE_OK);
    EXPECT_EQ(console_send.delay, 10u);
    EXPECT_EQ(console_send.after, 3u);
    // AFTER= before DELAY= is kept; DELAY= alone sets both.
    ASSERT_EQ(command_status("SEND AFTER=7 DELAY=50 \"c\""), SCPE_OK);
    EXPECT_EQ(console_send.after, 7u);
    EXPECT_EQ(console_send.delay, 50u);
    ASSERT_EQ(command_status("SEND DELAY=60,\"d\""), SCPE_OK);
    EXPECT_EQ(console_send.after, 60u);
    // The bytes of "ab", "c" and "d" are all still pending, since nothing has polled. Insert minus
    // extract is the number waiting.
    EXPECT_EQ(console_send.insert - console_send.extract, 4);   // appended

    // Only the suffixed names are read, and only whole unsigned numbers.
    unsetenv("SIM_SEND_DELAY_CONSOLE");
    unsetenv("SIM_SEND_AFTER_CONSOLE");
    setenv("SIM_SEND_DELAY", "5", 1);
    ASSERT_EQ(command_status("SEND \"e\""), SCPE_OK);
    EXPECT_EQ(console_send.delay, 1000u);
    // Hexadecimal is accepted, so 0x20 gives 32. No AFTER default is set at this point, so the
    // first wait takes the delay's value.
    setenv("SIM_SEND_DELAY_CONSOLE", "0x20", 1);
    ASSERT_EQ(command_status("SEND \"f\""), SCPE_OK);
    EXPECT_EQ(console_send.delay, 32u);
    EXPECT_EQ(console_send.after, 32u);
    // A number with trailing letters is rejected as a whole, not read as 12, and the delay falls
    // back to 1000.
    setenv("SIM_SEND_DELAY_CONSOLE", "12abc", 1);
    ASSERT_EQ(command_status("SEND \"g\""), SCPE_OK);
    EXPECT_EQ(console_send.delay, 1000u);

    ASSERT_EQ(command_status("NOSEND"), SCPE_OK);
    EXPECT_EQ(poll(), -1);
}

TEST_F(ExpectSend, SendMicrosecondsAtTheCurrentRate)
{
    rate = 5000000.0;
    // Read before the command because next_time is an absolute time. No instructions run in
    // between, so the comparison with start + 5000 can be exact.
    double start = sim_clock_now();
    ASSERT_EQ(command_status("SEND -T AFTER=1000 DELAY=2 \"ab\""), SCPE_OK);
    // At five instructions per microsecond, 1000 becomes 5000 and 2 becomes 10. The context stores
    // instructions, not microseconds.
    EXPECT_EQ(console_send.after, 5000u);
    EXPECT_EQ(console_send.delay, 10u);
    EXPECT_EQ(console_send.next_time, start + 5000);
    run_instructions(4999);
    EXPECT_EQ(poll(), 0);
    run_instructions(1);
    EXPECT_EQ(poll(), SEND_CHAR_VALID | 'a');
    run_instructions(10);
    EXPECT_EQ(poll(), SEND_CHAR_VALID | 'b');
}

TEST_F(ExpectSend, NewSendAppendsAndReplacesThePacing)
{
    ASSERT_EQ(command_status("SEND AFTER=0 DELAY=0 \"abc\""), SCPE_OK);
    EXPECT_EQ(poll(), SEND_CHAR_VALID | 'a');
    ASSERT_EQ(command_status("SEND DELAY=100 \"d\""), SCPE_OK);
    // After 'a' is taken, "bc" is moved down to offset 0 and "d" is appended, so the insert offset
    // is again 3.
    EXPECT_EQ(console_send.extract, 0);   // pending bytes moved to the start
    EXPECT_EQ(console_send.insert, 3);
    // "b" was queued with no delay at all, but the pacing belongs to the context and not to each
    // byte. The later DELAY=100 also sets the first wait, so "b" now has to wait 100 instructions.
    EXPECT_EQ(poll(), 0);
    run_instructions(100);
    EXPECT_EQ(poll(), SEND_CHAR_VALID | 'b');
}

TEST_F(ExpectSend, ShowSend)
{
    ASSERT_EQ(command_status("SEND AFTER=2000 DELAY=500 \"hi\\r\""), SCPE_OK);
    EXPECT_EQ(run_command("SHOW SEND").output,
              "CONSOLE\n"
              "  3 bytes of pending input Data:\n"
              "    \"hi\\r\"\n"
              "  Minimum of 2000 instructions (2000 microseconds) before sending first "
              "character\n"
              "  Minimum of 500 instructions (500 microseconds) between characters\n"
              "  Default delay before first character input is 1000 instructions\n"
              "  Default delay between character input is 1000 instructions\n");
    // Drops the queued bytes but not the pacing: the 2000 and 500 still appear in the second
    // listing.
    send_clear(&console_send);
    rate = 0;   // no rate known: instructions only
    // With a default of 0, both "Default delay" lines are left out of the listing.
    setenv("SIM_SEND_DELAY_CONSOLE", "0", 1);
    EXPECT_EQ(run_command("SHOW SEND").output,
              "CONSOLE\n"
              "  No Pending Input Data\n"
              "  Minimum of 2000 instructions before sending first character\n"
              "  Minimum of 500 instructions between characters\n");
}

TEST_F(ExpectSend, MultiplexerLines)
{
    // No hooks are installed yet, so DZ:2 isn't recognised as a line and the status is SCPE_ARG.
    // With hooks in place, an unknown line gives SCPE_NXUN instead.
    EXPECT_EQ(bare_status(run_command("EXPECT DZ:2 \"x\"").status), SCPE_ARG);
    expect_line_hooks = {locate_dz2, name_dz2};

    ASSERT_EQ(command_status("EXPECT DZ:2 \"ok\""), SCPE_OK);
    EXPECT_EQ(line_expect.rule_count, 1);
    EXPECT_EQ(console_expect.rule_count, 0);
    // The rule belongs to the line's own context, so the same text on the console must not trigger
    // it. A match on either context schedules the same stop event.
    output("ok");
    EXPECT_FALSE(stop_scheduled());
    output("ok", &line_expect);
    EXPECT_TRUE(stop_scheduled());

    // Typed in lower case but reported as DZ:3, so the line name is converted to upper case by the
    // time the message is printed.
    CommandResult missing = run_command("EXPECT dz:3 \"x\"");
    EXPECT_EQ(bare_status(missing.status), SCPE_NXUN);
    EXPECT_EQ(missing.output, "No such active line: DZ:3\n");
    EXPECT_EQ(bare_status(run_command("SEND DZ:3 \"x\"").status), SCPE_NXUN);

    ASSERT_EQ(command_status("SEND DZ:2 DELAY=7"), SCPE_OK);
    // The colon in the line name becomes an underscore in the variable name, and the console's
    // defaults are kept separately.
    EXPECT_EQ(env("SIM_SEND_DELAY_DZ_2"), "7");
    ASSERT_EQ(command_status("SEND DZ:2,\"z\""), SCPE_OK);
    EXPECT_EQ(line_send.delay, 7u);
    EXPECT_EQ(console_send.insert, 0);
    EXPECT_EQ(run_command("SHOW SEND DZ:2").output.rfind("DZ:2\n  1 bytes of pending", 0), 0u);
    ASSERT_EQ(command_status("NOSEND DZ:2"), SCPE_OK);
    EXPECT_EQ(poll(&line_send), -1);
}

TEST_F(ExpectSend, DebugLinesAndHint)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time from writing to one log file.
    fs::path log = fs::path(testing::TempDir()) / ("expect_debug_" + std::to_string(getpid()));
    console_expect.debug_device = &test_dz_dev;
    // The context's mask picks the device flag its messages use: 0x1 shows up as XMT and 0x2 as
    // RCV. The device's own mask is set to 0x3 below so that both are enabled.
    console_expect.debug_mask = 0x1;
    console_send.debug_device = &test_dz_dev;
    console_send.debug_mask = 0x2;
    uint32_t saved_mask = test_dz_dev.debug_mask;
    test_dz_dev.debug_mask = 0x3;
    ASSERT_EQ(command_status(("SET DEBUG " + log.string()).c_str()), SCPE_OK);

    ASSERT_EQ(command_status("EXPECT [2] \"ab\""), SCPE_OK);
    EXPECT_NE(run_command("SHOW EXPECT").output.find("  Expect Debugging via: SET DZ DEBUG=XMT\n"),
              std::string::npos);
    EXPECT_NE(run_command("SHOW SEND").output.find("  Send Debugging via: SET DZ DEBUG=RCV\n"),
              std::string::npos);
    // The first "ab" takes the count from 1 to 0 and logs the waiting line; the second one stops.
    // Both kinds of message therefore appear in a single run.
    output("abab");
    ASSERT_EQ(command_status("SEND AFTER=0 \"r\""), SCPE_OK);
    // AFTER=0 makes the byte due at once, and it is this poll that injects it and produces the RCV
    // line.
    poll();
    // Debug output is turned off before the log is opened for reading below.
    ASSERT_EQ(command_status("SET NODEBUG"), SCPE_OK);
    test_dz_dev.debug_mask = saved_mask;

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *line : {"DZ XMT: Matched expect pattern: \"ab\"",
                             "DZ XMT: Waiting for 0 more matches before stopping",
                             "DZ XMT: No actions specified, stopping...",
                             "DZ XMT: Against Match Data: \"ab\"",
                             "DZ RCV: Byte value: 0x72 'r' injected"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n----\n" << text;
    // The log is kept when a check fails, so that it can be inspected.
    if (!HasFailure()) fs::remove(log);
}

}   // namespace
