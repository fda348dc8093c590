// The remote console's own logic, tested directly: EXECUTE lists, the
// sampling interval, COLLECT's parsing and its bit rings, REPEAT's parsing,
// the status messages and the settings that depend on the command's line.
// The session over real connections is tested by the script tests.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_console.h"
#include "host/sim_remote.h"
#include "host/sim_tmxr.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

namespace {

// Two connections (never listening) whose REPEAT and sampling end with the test.
class RemoteConsole : public testing::Test {
protected:
    // The command is run first so that the console has two lines before pointers to them are
    // taken.
    void SetUp() override
    {
        ASSERT_EQ(command_status("set remote connections=2"), SCPE_OK);
        line0 = &rem_con_lines[0];
        line1 = &rem_con_lines[1];
    }
    // Lines, events and flags are global and outlive the fixture. Both lines are stopped so that
    // no scheduled REPEAT or sampling event reaches the next test, and clearing exec_next drops a
    // half-read EXECUTE list. A rem_cmd_line of -1 means that the command comes from no
    // connection.
    void TearDown() override
    {
        for (remcon_line *rem : {line0, line1}) {
            rem_con_repeat_setup(rem, "STOP");
            rem_con_collect_setup(rem, "STOP");
            rem->exec_next = nullptr;
        }
        rem_cmd_line = -1;
        simulation_running = false;
    }

    // What a routine prints on standard output.
    template <typename F>
    static std::string printed(F f)
    {
        testing::internal::CaptureStdout();
        f();
        // Text still in the stdio buffer would miss the capture, so it is flushed first.
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // What a routine writes to the stream it is given.
    template <typename F>
    static std::string written(F f)
    {
        FILE *stream = tmpfile();
        f(stream);
        // After the routine has run, the stream position is the number of bytes written, which
        // sizes the string before the text is read back.
        std::string text(static_cast<size_t>(ftell(stream)), '\0');
        rewind(stream);
        text.resize(fread(text.data(), 1, text.size(), stream));
        fclose(stream);
        return text;
    }

    // The sampling report of one line as a string, in the form that the tests compare.
    static std::string sampleout(const remcon_line *rem)
    {
        return written([rem](FILE *st) { rem_con_sampleout(st, rem); });
    }

    remcon_line *line0 = nullptr;
    remcon_line *line1 = nullptr;
};

TEST_F(RemoteConsole, ExecuteListsSplitAtSemicolonsOutsideQuotes)
{
    struct Case {
        const char *list;
        std::vector<std::string> commands;
    };
    // Blanks before a command are dropped and those after it are kept, so "  show clocks ;" yields
    // "show clocks " with its last space. Two semicolons in a row yield an empty command, but a
    // final semicolon or a list of blanks adds none.
    const Case cases[] = {
        {"examine r0;examine r1", {"examine r0", "examine r1"}},
        {"  show clocks ;  echo x  ", {"show clocks ", "echo x  "}},
        {"echo 'a;b';echo \"c;d\"", {"echo 'a;b'", "echo \"c;d\""}},
        // A backslash before the quote character does not end the quote.
        {"echo \"a\\\";b\";next", {"echo \"a\\\";b\"", "next"}},
        {"a;;b", {"a", "", "b"}},
        {"one;", {"one"}},
        {"   ", {}},
    };
    for (const Case &c : cases) {
        line0->exec_buffer = c.list;
        // exec_next points into exec_buffer, so the buffer is filled first and must not change
        // while the list is being read.
        line0->exec_next = line0->exec_buffer.c_str();
        std::vector<std::string> got;
        std::string command;
        // Each call takes one command and moves exec_next on. When the list is used up the call
        // returns false and exec_next is null, which is how a line shows that no list is running.
        while (rem_con_next_exec_command(line0, command))
            got.push_back(command);
        EXPECT_EQ(got, c.commands) << c.list;
        EXPECT_EQ(line0->exec_next, nullptr) << "the list ends: " << c.list;
    }
}

TEST_F(RemoteConsole, SamplingIntervalVariesByTheDitherEitherWay)
{
    line0->sample_cycles = 1000;
    line0->sample_dither = 0;
    EXPECT_EQ(rem_con_sample_interval(line0), 1000);

    line0->sample_dither = 10;
    // Ten percent of 1000 is 100, so the lowest interval is 900. The range stops just short of the
    // full amount above: the highest is 1090, not 1100. The 4000 draws are there so that both ends
    // turn up.
    int32_t low = INT32_MAX, high = 0;
    for (int i = 0; i < 4000; ++i) {
        int32_t interval = rem_con_sample_interval(line0);
        low = std::min(low, interval);
        high = std::max(high, interval);
    }
    EXPECT_EQ(low, 900);
    EXPECT_EQ(high, 1090);

    // The largest cycles with the largest dither stay a valid count.
    line0->sample_cycles = INT32_MAX;
    line0->sample_dither = 25;
    // INT32_MAX plus 25 percent is about 2.68 billion, which does not fit in 32 signed bits; an
    // overflow would show here as a negative interval.
    for (int i = 0; i < 100; ++i)
        EXPECT_GT(rem_con_sample_interval(line0), 0);
}

TEST_F(RemoteConsole, CollectRefusesWhatItCannotSample)
{
    struct Case {
        const char *text;
        sim_status status;
        const char *message;
    };
    // Each refused text is correct up to the word that its message names, so the table also shows
    // the order of the checks. Keywords and numbers are echoed in upper case (x becomes X), but a
    // bad subscript is echoed as typed (ARR[x]). Text that ends where something must follow gives
    // SCPE_2FARG and prints nothing. PC is refused as ambiguous because two devices have a
    // register of that name.
    const Case cases[] = {
        {"", SCPE_2FARG, ""},
        {"x SAMPLES EVERY 10 CYCLES DITHER 0 PERCENT R0", SCPE_ARG, "Expected value or STOP found: X\n"},
        {"0 SAMPLES EVERY 10 CYCLES DITHER 0 PERCENT R0", SCPE_ARG, "Expected value or STOP found: 0\n"},
        {"5 SAMPLE5 EVERY 10 CYCLES DITHER 0 PERCENT R0", SCPE_ARG, "Expected SAMPLES found: SAMPLE5\n"},
        {"5 SAMPLES AT 10 CYCLES DITHER 0 PERCENT R0", SCPE_ARG, "Expected EVERY found: AT\n"},
        {"5 SAMPLES EVERY 0 CYCLES DITHER 0 PERCENT R0", SCPE_ARG, "Expected value found: 0\n"},
        {"5 SAMPLES EVERY 10 TICKS DITHER 0 PERCENT R0", SCPE_ARG, "Expected CYCLES found: TICKS\n"},
        {"5 SAMPLES EVERY 10 CYCLES R0", SCPE_ARG, "Expected DITHER found: R0\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 26 PERCENT R0", SCPE_ARG, "Expected value found: 26\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 R0", SCPE_ARG, "Expected PERCENT found: R0\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT", SCPE_2FARG, ""},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT R0,NOPE", SCPE_ARG, "Nonexistent Register: NOPE\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT R0[1]", SCPE_ARG, "Not Array Register: R0\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT ARR[x]", SCPE_ARG,
         "Missing or Invalid Register Subscript: ARR[x]\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT ARR[2", SCPE_ARG,
         "Missing or Invalid Register Subscript: ARR[2\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT ARR[4]", SCPE_ARG,
         "Invalid Register Subscript: ARR[4]\n"},
        {"5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT PC", SCPE_AMBREG,
         "Ambiguous register.  PC appears in devices CPU and TTY\n"},
        {"STOP ALL", SCPE_OK, ""},
        {"STOP ALL NOW", SCPE_ARG, ""},
    };
    for (const Case &c : cases) {
        // Each refusal also ends the sampling that ran before.
        ASSERT_EQ(rem_con_collect_setup(line0, "2 SAMPLES EVERY 10 CYCLES DITHER 0 PERCENT R0"), SCPE_OK);
        sim_status st = SCPE_OK;
        std::string out = printed([&] { st = rem_con_collect_setup(line0, c.text); });
        EXPECT_EQ(bare_status(st), c.status) << c.text;
        EXPECT_EQ(out, c.message) << c.text;
    }
    ASSERT_EQ(rem_con_collect_setup(line0, "2 SAMPLES EVERY 10 CYCLES DITHER 0 PERCENT R0"), SCPE_OK);
    // R0 is valid and comes first, yet it is not kept: one bad name drops the whole list.
    rem_con_collect_setup(line0, "5 SAMPLES EVERY 10 CYCLES DITHER 5 PERCENT R0,NOPE");
    EXPECT_TRUE(line0->samples.empty()) << "a bad register stops the sampling";
    EXPECT_EQ(sampleout(line0), "Samples are not being collected\n");
    // STOP ALL belongs to line 0.
    ASSERT_EQ(rem_con_collect_setup(line0, "2 SAMPLES EVERY 10 CYCLES DITHER 0 PERCENT R0"), SCPE_OK);
    EXPECT_EQ(rem_con_collect_setup(line1, "STOP ALL"), SCPE_ARG);
    EXPECT_FALSE(line0->samples.empty());
    EXPECT_EQ(rem_con_collect_setup(line0, "STOP ALL"), SCPE_OK);
    EXPECT_TRUE(line0->samples.empty());
}

TEST_F(RemoteConsole, SampledBitsKeepRingsWhileRunningAndFillThemWhenStopped)
{
    test_cpu_r0 = 0;
    test_cpu_array[2] = 0;
    // Keywords are accepted in lower case, and blanks may follow the commas. The -I prefix samples
    // the memory that RO points to instead of RO itself.
    ASSERT_EQ(rem_con_collect_setup(line0,
                                    "3 samples every 100 cycles dither 0 percent FIELD, ARR[2], -I RO"),
              SCPE_OK);
    ASSERT_EQ(line0->samples.size(), 3u);
    EXPECT_EQ(line0->samples[0].bits, 4);
    EXPECT_EQ(line0->samples[1].bits, 12);
    EXPECT_EQ(line0->samples[2].bits, 8) << "indirect: the device's data width";
    EXPECT_TRUE(event_is_scheduled(line0->sample_unit));

    // FIELD is bits 11:8 of R0; RO holds an address into EXM's memory.
    test_exm_ro = 0x10;
    test_exm_bytes[0x10] = 0x81;
    simulation_running = true;
    // FIELD takes the values 5, 1 and 1 in turn. Three samples fill the ring, whose depth is 3.
    for (uint32_t r0 : {0x500u, 0x100u, 0x100u}) {
        test_cpu_r0 = r0;
        test_cpu_array[2] = 0x801;
        rem_con_sample_all_lines();
    }
    // After the depth comes one count per bit, lowest bit first, of the samples in which that bit
    // was set. FIELD had 0101, 0001 and 0001, so bit 0 counts 3 and bit 2 counts 1. ARR[2] held
    // 0x801, which is bits 0 and 11, and the memory byte 0x81 is bits 0 and 7, each set in all
    // three samples.
    EXPECT_EQ(sampleout(line0), "}CPU FIELD 3:3,0,1,0\n"
                                "}CPU ARR[2]  3:3,0,0,0,0,0,0,0,0,0,0,3\n"
                                "}EXM RO -I 3:3,0,0,0,0,0,0,3\n");
    // The ring holds the last three: a fourth sample drops the oldest.
    test_cpu_r0 = 0;
    rem_con_sample_all_lines();
    // The ring now holds 1, 1 and 0, so bit 0 falls to 2 and bit 2, last set in the dropped
    // sample, falls to 0. The first 21 characters are the FIELD line with its newline.
    EXPECT_EQ(sampleout(line0).substr(0, 21), "}CPU FIELD 3:2,0,0,0\n");
    // Stopped, one sample stands for the whole ring.
    simulation_running = false;
    // All four bits of FIELD are set, and a single sample lifts each count straight to 3.
    test_cpu_r0 = 0xF00;
    rem_con_sample_all_lines();
    EXPECT_EQ(sampleout(line0).substr(0, 21), "}CPU FIELD 3:3,3,3,3\n");

    // The service samples and comes back after the interval.
    event_cancel(line0->sample_unit);
    test_cpu_r0 = 0;
    EXPECT_EQ(sim_rem_con_smp_collect_svc(line0->sample_unit), SCPE_OK);
    EXPECT_EQ(sampleout(line0).substr(0, 21), "}CPU FIELD 3:0,0,0,0\n");
    // With no dither the interval is exactly 100 cycles, and the time left reads one more than
    // that.
    EXPECT_EQ(event_time_left(line0->sample_unit), 101);
}

TEST_F(RemoteConsole, ShowRemoteListsTheSampledRegisters)
{
    ASSERT_EQ(rem_con_collect_setup(line0, "2 samples every 50 cycles dither 4 percent R0,ARR[1],-I RO"),
              SCPE_OK);
    std::string text = written([this](FILE *st) { rem_con_show_line_activity(st, line0); });
    // The device name is printed where it changes: ARR[1] follows R0 without a second "CPU", while
    // RO brings in "EXM". Each register but the last is followed by a comma.
    EXPECT_EQ(text, "Register Bit Sampling is occurring every 50 cycles (dithered 4 percent)\n"
                    " Registers being sampled are: CPU R0, ARR[1],  indirect EXM RO\n");
}

TEST_F(RemoteConsole, RepeatNeedsAnIntervalInMicrosecondsAndACommand)
{
    struct Case {
        const char *text;
        sim_status status;
    };
    // The interval must be from 1 to INT32_MAX, and 2147483648 is one too many. USECS is required
    // as the unit, a command must follow it, and STOP takes no word here other than ALL.
    const Case cases[] = {
        {"", SCPE_2FARG},
        {"EVERY", SCPE_ARG},
        {"EVERY 0 USECS SHOW CLOCKS", SCPE_ARG},
        {"EVERY -1 USECS SHOW CLOCKS", SCPE_ARG},
        {"EVERY 2147483648 USECS SHOW CLOCKS", SCPE_ARG},
        {"EVERY 10 SECONDS SHOW CLOCKS", SCPE_ARG},
        {"EVERY 10 USECS", SCPE_ARG},
        {"SOMETIMES", SCPE_ARG},
        {"STOP NOW", SCPE_ARG},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rem_con_repeat_setup(line0, c.text), c.status) << c.text;
        // Zero means that no REPEAT is set, so a refused text must not leave an interval behind.
        EXPECT_EQ(line0->repeat_usecs, 0) << c.text;
    }
    ASSERT_EQ(rem_con_repeat_setup(line0, "every 250000 usecs show clocks;echo x"), SCPE_OK);
    EXPECT_EQ(line0->repeat_usecs, 250000);
    // Everything after USECS is kept as one text, semicolon included; the setup does not split it.
    EXPECT_EQ(line0->repeat_command, "show clocks;echo x");
    EXPECT_TRUE(event_is_scheduled(line0->repeat_unit));
    ASSERT_EQ(rem_con_repeat_setup(line1, "every 10 usecs echo y"), SCPE_OK);

    // A due REPEAT: the service marks it and comes back after the interval.
    event_cancel(line0->repeat_unit);
    EXPECT_EQ(sim_rem_con_repeat_svc(line0->repeat_unit), SCPE_OK);
    EXPECT_EQ(line0->repeat_due, 1);
    EXPECT_TRUE(event_is_scheduled(line0->repeat_unit));

    // STOP ALL only from line 0; it ends a running EXECUTE list too.
    EXPECT_EQ(rem_con_repeat_setup(line1, "STOP ALL"), SCPE_ARG);
    line0->exec_buffer = "echo a;echo b";
    line0->exec_next = line0->exec_buffer.c_str();
    EXPECT_EQ(rem_con_repeat_setup(line0, "stop all"), SCPE_OK);
    EXPECT_EQ(line0->repeat_usecs, 0);
    EXPECT_EQ(line1->repeat_usecs, 0);
    EXPECT_EQ(line0->repeat_due, 0);
    EXPECT_EQ(line0->exec_next, nullptr);
    EXPECT_FALSE(event_is_scheduled(line0->repeat_unit));
    EXPECT_FALSE(event_is_scheduled(line1->repeat_unit));
}

TEST_F(RemoteConsole, StatusMessagesLikeTheRemoteConsoleShowsThem)
{
    struct Case {
        sim_status status;
        const char *printed;
    };
    // Lines end in "\r\n" for a terminal. An error that carries SCPE_REPORTED has been printed
    // already and must not appear twice. Codes 5 and 63 also print nothing, while 200 has no text
    // of its own and is shown by number.
    const Case cases[] = {
        {SCPE_ARG, "Invalid argument\r\n"},
        {SCPE_INVREM, "Invalid remote console command\r\n"},
        {SCPE_ARG | SCPE_REPORTED, ""},
        {5, ""},
        {63, ""},
        {200, "Error 200\r\n"},
    };
    for (const Case &c : cases) {
        // Starts at a value that no case expects, so the comparison below fails if the call does
        // not set it.
        sim_status bare = -1;
        EXPECT_EQ(printed([&] { bare = rem_con_status_message("EXAMINE", c.status); }), c.printed)
            << c.status;
        // The caller gets the code without the flag, so SCPE_ARG comes back as SCPE_ARG whether or
        // not it was reported before.
        EXPECT_EQ(bare, bare_status(c.status));
    }
}

TEST_F(RemoteConsole, SettingsThatDependOnTheCommandsLine)
{
    // The default timeout is global and is not reset by TearDown, so it is saved here and restored
    // at the end.
    int32_t saved_default = rem_con_timeout;
    line1->timeout = 30;
    // Makes the next commands count as typed on connection 1.
    rem_cmd_line = 1;
    EXPECT_EQ(command_status("set remote timeout=7"), SCPE_OK);
    EXPECT_EQ(line1->timeout, 7) << "from a connection: that connection's timeout";
    EXPECT_EQ(rem_con_timeout, saved_default);

    // The mode is never changed from a connection; only connection 0 leaves
    // master mode.
    CommandResult r = run_command("set remote master");
    EXPECT_EQ(bare_status(r.status), SCPE_INVREM);
    EXPECT_EQ(r.output, "Can't change Remote Console mode from Remote Console\n");
    EXPECT_EQ(bare_status(run_command("set remote nomaster").status), SCPE_INVREM);
    // Connection 0 may not turn master mode on either; its one privilege is to leave it.
    rem_cmd_line = 0;
    EXPECT_EQ(bare_status(run_command("set remote master").status), SCPE_INVREM);
    // Set directly, since the command was just refused from a connection.
    rem_master_mode = true;
    EXPECT_EQ(command_status("set remote nomaster"), SCPE_OK);
    EXPECT_FALSE(rem_master_mode);
    EXPECT_EQ(line0->single_mode, 1);

    // The same command now comes from no connection, so it changes the default instead of one
    // line's timeout.
    rem_cmd_line = -1;
    EXPECT_EQ(command_status("set remote timeout=9"), SCPE_OK);
    EXPECT_EQ(rem_con_timeout, 9);
    rem_con_timeout = saved_default;
}

}   // namespace
