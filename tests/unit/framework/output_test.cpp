// Log and debug output: destinations and their sharing, SET/SHOW LOG and
// DEBUG, the debug line prefix, repeat collapsing, the circular buffer,
// bit-field and data traces, the stream writer and the formatters.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

namespace {

constexpr uint32_t INTR = 0x1;   // the stand-in CPU's first debug flag

// Opens the file separately from the log or debug stream, so while that stream is open it sees
// just what has been flushed. A missing file and an empty one both give an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Log and debug output live in globals, so the fixture starts each test from known settings and
// closes both outputs afterwards. Tests can therefore leave a destination open when they end.
class Output : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected prefixes start at DBG(0), so simulated time must begin again even after a
        // test that advanced it.
        event_queue_startup();
        quiet_mode = true;   // no banners in the files unless a test asks
        cmd_switches = 0;
        // Enables the flag that most tests write under; lines under a flag that is not enabled are
        // dropped.
        test_cpu_dev.debug_mask = INTR;
        // Saved because some tests change the unit's mask; TearDown puts it back.
        test_cpu_units_mask = test_cpu_dev.units[0].debug_mask;
        static int tests_run = 0;
        // The counter is static and so survives from one fixture object to the next. With the
        // process id it gives each test a directory of its own.
        dir_ = testing::TempDir() + "output_test_" + std::to_string(getpid()) + "_" +
               std::to_string(++tests_run);
        mkdir(dir_.c_str(), 0700);
    }
    void TearDown() override
    {
        quiet_mode = true;
        // Either output may be closed already, so the status is ignored. Both are closed before
        // the directory is removed.
        set_nodebug(0, "");
        set_nolog(0, "");
        quiet_mode = false;
        cmd_switches = 0;
        test_cpu_dev.debug_mask = 0;
        test_cpu_dev.units[0].debug_mask = test_cpu_units_mask;
        // The prefix tests point this at the PC register; clearing it keeps the setting from
        // reaching later tests.
        machine_pc_register = nullptr;
        std::string command = "rm -rf '" + dir_ + "'";
        (void)system(command.c_str());
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    // SET DEBUG with the given switches into a fresh file; returns its path.
    std::string debug_to_file(const char *switches, const char *name = "debug.txt")
    {
        std::string file = path(name);
        std::string text = std::string(switches) + " " + file;
        EXPECT_EQ(set_debug(0, text.c_str()), SCPE_OK);
        // Parsing the switches leaves them in the global, where the next direct call would pick
        // them up.
        cmd_switches = 0;
        return file;
    }
    // Ends debug output and returns what the file holds.
    std::string finish_debug(const std::string &file)
    {
        // Closing comes before reading because held text, such as a repeat count or the circular
        // buffer, reaches the file at that point.
        EXPECT_EQ(set_nodebug(0, ""), SCPE_OK);
        return read_file(file);
    }
    std::string dir_;
    uint32_t test_cpu_units_mask = 0;
};

// ---------------------------------------------------------------------------
// Destinations

TEST_F(Output, LogAndDebugShareOneFileUntilBothAreClosed)
{
    std::string log = path("session.log");
    ASSERT_EQ(set_log(0, log.c_str()), SCPE_OK);
    // The word "log" names the open log instead of a new file, so both outputs use one stream and
    // one reference record with a count of 2.
    ASSERT_EQ(set_debug(0, "log"), SCPE_OK);
    EXPECT_EQ(debug_stream, log_stream);
    ASSERT_NE(log_ref, nullptr);
    EXPECT_EQ(debug_ref, log_ref);
    EXPECT_EQ(log_ref->refcount, 2);
    // Closing the log drops its reference alone. The file stays open for the debug output, which
    // the next debug line proves.
    ASSERT_EQ(set_nolog(0, ""), SCPE_OK);
    EXPECT_EQ(log_stream, nullptr);
    ASSERT_NE(debug_ref, nullptr);
    EXPECT_EQ(debug_ref->refcount, 1);
    dbg_device(INTR, &test_cpu_dev, "still writing\n");
    // Sharing the debug output with itself keeps the one reference.
    ASSERT_EQ(set_debug(0, "DEBUG"), SCPE_OK);
    EXPECT_EQ(debug_ref->refcount, 1);
    dbg_device(INTR, &test_cpu_dev, "after sharing\n");
    ASSERT_EQ(set_nodebug(0, ""), SCPE_OK);
    EXPECT_EQ(debug_ref, nullptr);
    std::string text = read_file(log);
    // The two searches differ after the name: one line ends there, the other goes on with a time.
    EXPECT_NE(text.find("Logging to file \"" + log + "\"\n"), std::string::npos);
    EXPECT_NE(text.find("Logging to file \"" + log + "\" at "), std::string::npos);
    EXPECT_NE(text.find("Log file closed\n"), std::string::npos);
    // Debug lines end in CR LF, while the log's own messages end in a plain newline.
    EXPECT_NE(text.find("DBG(0)> CPU INTR: still writing\r\n"), std::string::npos);
    EXPECT_NE(text.find("DBG(0)> CPU INTR: after sharing\r\n"), std::string::npos);
}

TEST_F(Output, FilesAppendUnlessNIsGiven)
{
    std::string file = path("append.log");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(set_log(0, file.c_str()), SCPE_OK);
        ASSERT_EQ(set_nolog(0, ""), SCPE_OK);
    }
    std::string twice = read_file(file);
    // Two equal sessions make two equal halves, which shows that the second one was appended. Half
    // the size is then the length of one session, the size expected after -n starts the file
    // afresh.
    EXPECT_EQ(twice.substr(twice.size() / 2), twice.substr(0, twice.size() / 2));
    std::string text = "-n " + file;
    ASSERT_EQ(set_log(0, text.c_str()), SCPE_OK);
    ASSERT_EQ(set_nolog(0, ""), SCPE_OK);
    EXPECT_EQ(read_file(file).size(), twice.size() / 2);
}

// One refused command with its bare status and its exact console output. The text $DIR in a
// command stands for the test's directory.
struct BadDestination {
    const char *command;
    sim_status status;
    const char *output;
};

class OutputErrors : public Output, public testing::WithParamInterface<BadDestination> {};

TEST_P(OutputErrors, RefuseAndChangeNothing)
{
    std::string line = GetParam().command;
    // The table is written without knowing the directory, which SetUp creates, so the placeholder
    // is replaced here.
    size_t at = line.find("$DIR");
    if (at != std::string::npos)
        line.replace(at, 4, dir_);
    quiet_mode = false;
    CommandResult r = run_command(line.c_str());
    EXPECT_EQ(bare_status(r.status), GetParam().status) << line;
    EXPECT_EQ(r.output, GetParam().output) << line;
    // A refused command must not leave a half-opened destination behind.
    EXPECT_EQ(log_stream, nullptr);
    EXPECT_EQ(debug_stream, nullptr);
}

// The table keeps just the c_str() pointer, so the string has to be a lasting object; a temporary
// would leave the pointer dangling.
const std::string long_name = "set log " + std::string(700, 'n');

// "log" and "debug" are refused as destinations here because no such output is open to share. For
// -b, the sizes 0 and 1025 are refused by value and "big" as no number at all. In "-b 1" the 1 is
// taken as the size, which leaves no destination.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputErrors,
    testing::Values(
        BadDestination{"set log", SCPE_2FARG, "Too few arguments\n"},
        BadDestination{"set log a b", SCPE_2MARG, "Too many arguments\n"},
        BadDestination{"set log log", SCPE_ARG, "Invalid argument\n"},
        BadDestination{"set debug debug", SCPE_ARG, "Invalid argument\n"},
        BadDestination{"set log $DIR/missing/x.log", SCPE_OPENERR, "File open error\n"},
        BadDestination{long_name.c_str(), SCPE_ARG, "Invalid argument\n"},
        BadDestination{"set nolog now", SCPE_2MARG, "Too many arguments\n"},
        BadDestination{"set nodebug now", SCPE_2MARG, "Too many arguments\n"},
        BadDestination{"set debug", SCPE_2FARG, "Too few arguments\n"},
        BadDestination{"set debug -b 0 x", SCPE_ARG, "Invalid debug memory buffersize 0 MB\n"},
        BadDestination{"set debug -b 1025 x", SCPE_ARG,
                       "Invalid debug memory buffersize 1025 MB\n"},
        BadDestination{"set debug -b big x", SCPE_ARG, "Invalid argument\n"},
        BadDestination{"set debug -b 1", SCPE_2FARG, "Too few arguments\n"},
        BadDestination{"show log now", SCPE_2MARG, "Too many arguments\n"}));

TEST_F(Output, CommandsAnnounceWhatTheyDo)
{
    quiet_mode = false;
    std::string log = path("announce.log");
    CommandResult r = run_command(("set log " + log).c_str());
    EXPECT_EQ(r.output, "Logging to file \"" + log + "\"\n");
    EXPECT_EQ(run_command("show log").output, "Logging enabled to \"" + log + "\"\n");
    r = run_command("set debug -p -r -f -e stdout");
    // The comparison stops before the line with " at ", since the time in it changes from run to
    // run.
    EXPECT_EQ(r.output.substr(0, r.output.find("Debug output to \"STDOUT\" at ")),
              "Debug output to \"STDOUT\"\n"
              "   Debug messages contain current PC value\n"
              "   Debug messages display time of day as hh:mm:ss.msec relative to the start of "
              "debugging\n"
              "   Debug messages will not be filtered to summarize duplicate lines\n"
              "   Debug messages containing blob data in EBCDIC will display in readable "
              "form\n");
    // SHOW lists the same settings as SET but in another order: the EBCDIC line comes before the
    // one on duplicate lines.
    EXPECT_EQ(run_command("show debug").output,
              "Debug output enabled to \"STDOUT\"\n"
              "   Debug messages contain current PC value\n"
              "   Debug messages display time of day as hh:mm:ss.msec relative to the start of "
              "debugging\n"
              "   Debug messages containing blob data in EBCDIC will display in readable form\n"
              "   Debug messages are not being filtered to summarize duplicate lines\n"
              "Device: CPU    Debug=INTR\n");
    EXPECT_EQ(run_command("set nodebug").output, "Debug output disabled\n");
    // SET NODEBUG closes the destination but leaves the device's debug flags alone, so the CPU is
    // still listed with INTR.
    EXPECT_EQ(run_command("show debug").output,
              "Debug output disabled\nDevice: CPU    Debug=INTR\n");
    EXPECT_EQ(run_command("set nolog").output, "Log file closed\n");
    EXPECT_EQ(run_command("show log").output, "Logging disabled\n");
    // The messages that commands print while the log is open are written to it as well, so the SET
    // DEBUG announcement must be there.
    std::string text = read_file(log);
    EXPECT_NE(text.find("Debug output to \"STDOUT\"\n   Debug messages contain"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Debug lines

TEST_F(Output, RepeatedLinesCollapse)
{
    // Lines are compared without their time. The three equal lines carry times 0, 10 and 20: the
    // first is written, and the other two become one count line with the time of the last, 20.
    // That line appears once different text arrives.
    std::string file = debug_to_file("");
    for (int i = 0; i < 3; ++i) {
        dbg_device(INTR, &test_cpu_dev, "same text\n");
        // Lowering the interval by 10 moves simulated time on by 10, so it stands at 30 after the
        // loop.
        sim_interval -= 10;   // the prefixes differ in their time
    }
    dbg_device(INTR, &test_cpu_dev, "other text\n");
    dbg_device(INTR, &test_cpu_dev, "other text\n");
    // Raw text gets no prefix and no carriage return, but it still ends the run of repeats, so the
    // count line is written ahead of it.
    dbg_write("plain line\n", 11, false);
    dbg_device(INTR, &test_cpu_dev, "last\n");
    EXPECT_EQ(finish_debug(file),
              "DBG(0)> CPU INTR: same text\r\n"
              "DBG(20)> same as above (2 times)\r\n"
              "DBG(30)> CPU INTR: other text\r\n"
              "DBG(30)> same as above (1 time)\r\n"
              "plain line\n"
              "DBG(30)> CPU INTR: last\r\n");
}

TEST_F(Output, SwitchFWritesEveryLineAtOnce)
{
    std::string file = debug_to_file("-f");
    for (int i = 0; i < 3; ++i)
        dbg_device(INTR, &test_cpu_dev, "same text\n");
    dbg_device(INTR, &test_cpu_dev, "other text\n");
    // Reading before the close shows that no line is held back with -f; closing must then add
    // nothing.
    fflush(debug_stream);
    std::string four = "DBG(0)> CPU INTR: same text\r\nDBG(0)> CPU INTR: same text\r\n"
                       "DBG(0)> CPU INTR: same text\r\nDBG(0)> CPU INTR: other text\r\n";
    EXPECT_EQ(read_file(file), four);
    EXPECT_EQ(finish_debug(file), four);
}

TEST_F(Output, LinesAreSplitContinuedAndEmptyOnesDropped)
{
    std::string file = debug_to_file("-f");
    // Without a newline the line stays open, and the next call continues it under the same prefix.
    dbg_device(INTR, &test_cpu_dev, "part one ");
    dbg_device(INTR, &test_cpu_dev, "two\nthree\n\n");
    // Two empty lines go in, one after "three" and one before "four", yet just one reaches the
    // file.
    dbg_device(INTR, &test_cpu_dev, "\nfour\n");
    // The flag is not in the device's mask, so nothing is written.
    dbg_device(0x2000000, &test_cpu_dev, "not enabled\n");
    // The unit leads to its device for the name and the flag table. The flag is enabled in the
    // unit's own mask although the device's mask lacks it, and that is enough for the line to
    // appear.
    test_cpu_dev.units[0].device = &test_cpu_dev;
    test_cpu_dev.units[0].debug_mask = 0x2000000;
    dbg_unit(0x2000000, &test_cpu_dev.units[0], "unit flag\n");
    EXPECT_EQ(finish_debug(file),
              "DBG(0)> CPU INTR: part one two\r\n"
              "DBG(0)> CPU INTR: three\r\n"
              "DBG(0)> CPU INTR: \r\n"
              "DBG(0)> CPU INTR: four\r\n"
              "DBG(0)> CPU EVENT: unit flag\r\n");
}

struct PrefixCase {
    const char *switches;
    const char *pattern;
};

class DebugPrefix : public Output, public testing::WithParamInterface<PrefixCase> {};

TEST_P(DebugPrefix, Forms)
{
    // The -p switch prints the register this points to; 0xABCD appears padded to eight digits.
    machine_pc_register = lookup_register("PC", nullptr, &test_cpu_dev);
    test_cpu_pc = 0xABCD;
    std::string file = debug_to_file(GetParam().switches);
    dbg_device(INTR, &test_cpu_dev, "x\n");
    std::string text = finish_debug(file);
    // The whole file has to match the pattern, so an extra line fails the test as well.
    EXPECT_TRUE(std::regex_match(text, std::regex(GetParam().pattern))) << text;
}

// In each form the simulated time 0 comes last or just before the PC. -a takes precedence over -t,
// and together with -r it gives plain seconds since debugging began. That pattern allows one digit
// of seconds, so the case must finish within ten seconds.
INSTANTIATE_TEST_SUITE_P(
    Switches, DebugPrefix,
    testing::Values(PrefixCase{"", R"(DBG\(0\)> CPU INTR: x\r\n)"},
                    PrefixCase{"-t", R"(DBG\(\d\d:\d\d:\d\d\.\d{3} 0\)> CPU INTR: x\r\n)"},
                    PrefixCase{"-a", R"(DBG\(\d{9,}\.\d{3} 0\)> CPU INTR: x\r\n)"},
                    PrefixCase{"-a -t", R"(DBG\(\d{9,}\.\d{3} 0\)> CPU INTR: x\r\n)"},
                    PrefixCase{"-r", R"(DBG\(00:00:0\d\.\d{3} 0\)> CPU INTR: x\r\n)"},
                    PrefixCase{"-r -a", R"(DBG\(\d\.\d{3} 0\)> CPU INTR: x\r\n)"},
                    PrefixCase{"-p", R"(DBG\(0-PC:0000ABCD\)> CPU INTR: x\r\n)"}));

TEST_F(Output, LinesFromOtherThreadsCarryAPlus)
{
    std::string file = debug_to_file("");
    // Joining at once means the worker's line is complete before the main thread writes, which
    // fixes the order in the file.
    std::thread([] { dbg_device(INTR, &test_cpu_dev, "from a worker\n"); }).join();
    dbg_device(INTR, &test_cpu_dev, "from the simulator\n");
    EXPECT_EQ(finish_debug(file),
              "DBG(0)+> CPU INTR: from a worker\r\n"
              "DBG(0)> CPU INTR: from the simulator\r\n");
}

TEST_F(Output, FlagNames)
{
    static DEBTAB table[] = {
        {"ONE", 0x1, ""}, {"TWO", 0x2, ""}, {"BOTH", 0x3, ""}, {"HIGH", 0x10, ""}, {nullptr, 0, nullptr},
    };
    DEVICE dev = {.name = "X", .debug_mask = 0x13, .debug_table = table};
    UNIT unit = {.debug_mask = 0x10};
    // ONE and TWO also share bits with 0x3 and stand earlier in the table, so this shows that an
    // exact match is preferred to a partial one.
    EXPECT_STREQ(dbg_flag_name(0x3, &dev, nullptr), "BOTH");   // exact match first
    EXPECT_STREQ(dbg_flag_name(0x2, &dev, nullptr), "TWO");
    // No row equals 0x11. ONE, BOTH and HIGH each share a bit with it, and the last of them wins.
    EXPECT_STREQ(dbg_flag_name(0x11, &dev, nullptr), "HIGH");  // last row in common
    EXPECT_STREQ(dbg_flag_name(0x30, &dev, &unit), "HIGH");
    EXPECT_STREQ(dbg_flag_name(0x40, &dev, nullptr), "DEBTAB_NOMATCH");
    dev.debug_table = nullptr;
    EXPECT_STREQ(dbg_flag_name(0x1, &dev, nullptr), "DEBTAB_ISNULL");
}

// ---------------------------------------------------------------------------
// The circular buffer

TEST_F(Output, CircularBufferIsWrittenOldestFirstAtNoDebug)
{
    std::string file = debug_to_file("-f -b 1");
    // Lines of 32 bytes: 40000 of them wrap the 1 MB ring.
    char line[64];
    for (int i = 0; i < 40000; ++i) {
        // Five characters, 26 digits and a newline make 32 bytes, so 40000 lines are 1280000 bytes
        // against a ring of 1048576.
        snprintf(line, sizeof line, "line %026d\n", i);
        dbg_write(line, 32, false);
    }
    fflush(debug_stream);
    EXPECT_EQ(read_file(file), "");   // held in memory only
    std::string text = finish_debug(file);
    const std::string header = "Circular Buffer Contents follow here:\n\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    std::string ring = text.substr(header.size());
    ASSERT_EQ(ring.size(), 1048576u);
    // The newest line ends the ring; the oldest kept one is cut at the wrap.
    EXPECT_EQ(ring.substr(ring.size() - 32), "line 00000000000000000000039999\n");
    // The ring size is a multiple of 32, so the oldest line kept here is a whole one: number 40000
    // - 32768 = 7232.
    size_t kept = 1048576 / 32;   // 32768 whole lines
    snprintf(line, sizeof line, "line %026d\n", static_cast<int>(40000 - kept));
    EXPECT_EQ(ring.substr(0, 32), line);
}

TEST_F(Output, CircularBufferBeforeWrappingAndOnStandardOutput)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(set_debug(0, "-f -b 1 stdout"), SCPE_OK);
    // The two texts fill 13 bytes of the ring. Before it wraps, the dump must stop at the end of
    // what was written and not print the unused rest.
    dbg_write("first\n", 6, false);
    dbg_write("second\n", 7, false);
    ASSERT_EQ(set_nodebug(0, ""), SCPE_OK);
    // At the prompt the text is shown at once and again from the buffer.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "first\nsecond\nCircular Buffer Contents follow here:\n\nfirst\nsecond\n");
}

// ---------------------------------------------------------------------------
// dbg_flush

TEST_F(Output, FlushOnAStandardStreamIsAPlainFlush)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(set_debug(0, "stdout"), SCPE_OK);
    dbg_device(INTR, &test_cpu_dev, "held\n");
    // On standard output the flush must not close the stream, because the console still needs it;
    // the checks below look at the stream, at a later printf and at the descriptor.
    dbg_flush();
    EXPECT_EQ(debug_stream, stdout);
    dbg_device(INTR, &test_cpu_dev, "after\n");
    dbg_flush();
    printf("console still open\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DBG(0)> CPU INTR: held\r\nDBG(0)> CPU INTR: after\r\nconsole still open\n");
    // F_GETFD returns -1 for a closed descriptor, so this checks the descriptor itself and not
    // just the C stream.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

TEST_F(Output, FlushMakesTheFileCompleteAndKeepsAppending)
{
    std::string file = debug_to_file("-n -r -a");
    // The base time and switches are saved for comparison: a flush that reset them would restart
    // the relative times or change the form of the lines after it.
    DEBUG_TIME base = debug_base_time;
    uint32_t switches = debug_switches;
    dbg_device(INTR, &test_cpu_dev, "one\n");
    dbg_flush();
    // The file is read while debug output is still open, so the line can be there only because the
    // flush wrote it.
    std::string flushed = read_file(file);
    EXPECT_TRUE(std::regex_match(flushed, std::regex(R"(DBG\(\d\.\d{3} 0\)> CPU INTR: one\r\n)")))
        << flushed;
    EXPECT_EQ(debug_switches, switches);
    EXPECT_EQ(debug_base_time.seconds, base.seconds);
    EXPECT_EQ(debug_base_time.nanoseconds, base.nanoseconds);
    dbg_device(INTR, &test_cpu_dev, "two\n");
    std::string text = finish_debug(file);
    EXPECT_EQ(text.substr(0, flushed.size()), flushed);   // not truncated by -N again
    EXPECT_NE(text.find("CPU INTR: two\r\n"), std::string::npos);
}

// The video window flushes the debug output from its own thread while the
// simulator thread writes: the file must neither be closed under the
// writer (a crash) nor lose lines.
TEST_F(Output, FlushFromAnotherThreadWhileTheSimulatorWritesLosesNothing)
{
    std::string file = debug_to_file("");
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done)
            dbg_flush();
    });
    constexpr int LINES = 20000;
    // The number makes each line different, so none is folded into a repeat count and each must
    // appear in full.
    for (int i = 0; i < LINES; ++i)
        dbg_device(INTR, &test_cpu_dev, "line %d\n", i);
    // The flusher has to be stopped and joined before the debug output is closed and read.
    done = true;
    flusher.join();
    std::string text = finish_debug(file);
    std::istringstream lines(text);
    std::string line;
    int next = 0;
    // The counter moves on only at the next expected line, so one that is lost or out of order
    // stops it short of LINES. The "\r" stays because getline removes just the newline.
    while (std::getline(lines, line))
        if (line == "DBG(0)> CPU INTR: line " + std::to_string(next) + "\r")
            ++next;
    EXPECT_EQ(next, LINES);
}

TEST_F(Output, FlushOfADebugOutputSharedWithTheLogKeepsBoth)
{
    std::string log = path("shared.log");
    ASSERT_EQ(set_log(0, log.c_str()), SCPE_OK);
    ASSERT_EQ(set_debug(0, "LOG"), SCPE_OK);
    dbg_device(INTR, &test_cpu_dev, "shared\n");
    dbg_flush();
    // After the flush both outputs must still hold the same stream; if just one were replaced, the
    // other would be left with a closed file.
    EXPECT_EQ(debug_stream, log_stream);
    EXPECT_NE(read_file(log).find("DBG(0)> CPU INTR: shared\r\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Bit fields and data traces

TEST_F(Output, BitFieldsNameTheirChanges)
{
    static const char *const modes[] = {"IDLE", "READ", "WRITE", "SEEK"};
    // A start bit of -1 means "right after the field before": GO is bit 0, the unnamed gap 1 to 3,
    // MODE 4 to 5, CNT 6 to 9 and ADDR 10 to 17. DONE is fixed at 31, so RDY follows at 32.
    BITFIELD fields[] = {
        {"GO", -1, 1, nullptr, nullptr},   {"", -1, 3, nullptr, nullptr},
        {"MODE", -1, 2, modes, nullptr},   {"CNT", -1, 4, nullptr, "%u"},
        {"ADDR", -1, 8, nullptr, nullptr}, {"DONE", 31, 1, nullptr, nullptr},
        {"RDY", -1, 1, nullptr, nullptr},  {nullptr, 0, 0, nullptr, nullptr},
    };
    std::string captured;
    output_capture = &captured;
    // RDY (bit 32 of a 64-bit value) and DONE rise, ADDR 0x12 -> 0x34, CNT
    // 5 -> 3, MODE 1 -> 2, GO rises.
    dbg_bits(stdout, fields, (0x12u << 10) | (5u << 6) | (1u << 4),
             (1ull << 32) | (1ull << 31) | (0x34u << 10) | (3u << 6) | (2u << 4) | 1u);
    // The capture pointer is a global that refers to a local string, so it must be cleared before
    // the string goes away.
    output_capture = nullptr;
    // The computed positions are written back into the table, which is why it is not const.
    EXPECT_EQ(fields[1].start_bit, 1);
    EXPECT_EQ(fields[4].start_bit, 10);
    EXPECT_EQ(fields[6].start_bit, 32);
    // Fields are listed from the highest bit down, with ^ for a rise and _ for a fall. MODE shows
    // the name at index 2, CNT uses its own %u format, and ADDR without a format is in
    // hexadecimal.
    EXPECT_EQ(captured, "RDY^ DONE^ ADDR=^0x34 CNT=_3 MODE=^WRITE GO^ ");
}

TEST_F(Output, DataTraceRowsRepeatsAndColumns)
{
    UNIT *unit = &test_cpu_dev.units[0];
    unit->device = &test_cpu_dev;
    // Four full rows of 16 bytes and a short one of 5 make 69 bytes, or 0x45, the length in the
    // heading.
    uint8_t data[16 * 4 + 5] = {};
    // The text is exactly 16 bytes without its terminator and ends in three unprintable bytes,
    // which the text column shows as dots.
    memcpy(data, "Hello, world!\x01\x7f\xc1", 16);
    memcpy(data + 64, "xyz", 3);
    std::string file = debug_to_file("-f");
    dbg_data_trace(&test_cpu_dev, unit, data, "detail ", sizeof data, "read", INTR);
    // With length 0 the data pointer is not needed, and the heading is written alone.
    dbg_data_trace(&test_cpu_dev, unit, nullptr, "", 0, "none", INTR);
    std::string p = "DBG(0)> CPU INTR: ";
    // Rows 0010, 0020 and 0030 are all zero: the first is printed and the other two become one
    // "thru" line. The last row lacks 11 bytes of three columns each, hence 33 blanks to keep the
    // text column aligned.
    EXPECT_EQ(finish_debug(file),
              p + "CPU read detail len: 00000045\r\n" +
              p + "0000 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 01 7F C1 Hello, world!...\r\n" +
              p + "0010 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ................\r\n" +
              p + "0020 thru 003F same as above\r\n" +
              p + "0040" + std::string(" 78 79 7A 00 00").append(33, ' ') + " xyz..\r\n" +
              p + "CPU none len: 00000000\r\n");
}

TEST_F(Output, DataTraceEbcdicAndRad50Columns)
{
    UNIT *unit = &test_cpu_dev.units[0];
    unit->device = &test_cpu_dev;
    // EBCDIC "HI" and "0"; RAD50 words 1 ("  A"), 40 (" A "), 1600*3 ("C  "), 64000.
    const uint8_t data[] = {0xC8, 0xC9, 0xF0, 0x40, 0x01, 0x00, 0x28, 0x00,
                            0xC0, 0x12, 0x00, 0xFA};
    // The -d and -e switches add the RAD50 and EBCDIC columns beside the ASCII one.
    std::string file = debug_to_file("-f -d -e");
    dbg_data_trace(&test_cpu_dev, unit, data, "", sizeof data, "blk", INTR);
    // A RAD50 word is taken low byte first and holds three characters in base 40. C9C8 is 51656 =
    // 32 * 1600 + 11 * 40 + 16, which gives "2KP". From 64000, which is 40 cubed, there is no such
    // split, and "|||" is shown.
    std::string text = finish_debug(file);
    // Words C9C8 "2KP", 40F0 "JOX", 0001, 0028, 12C0, FA00 (64000 and above).
    EXPECT_NE(text.find(" ASCII:...@..(..... EBCDIC:HI0 ....{... RAD50:2KPJOX  A A C  |||\r\n"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------
// The stream writer

TEST_F(Output, StreamWriterCapturesRedirectsAndFeedsTheDebugWriter)
{
    std::string captured;
    output_capture = &captured;
    testing::internal::CaptureStdout();
    // Captured text goes to the string and not to standard output, but the length is still
    // returned.
    EXPECT_EQ(out_fprintf(stdout, "%s %d\n", "captured", 1), 11);
    output_capture = nullptr;
    // Long enough to show that the output is not cut at the size of a small formatting buffer.
    EXPECT_EQ(out_fprintf(stdout, "%s", std::string(5000, 'y').c_str()), 5000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(5000, 'y'));
    EXPECT_EQ(captured, "captured 1\n");

    // A lambda used as a plain function pointer cannot capture locals, so the string and the
    // marker have to be static. The string is then cleared in case the test runs more than once.
    static std::string redirected;
    static int line_marker;
    redirected.clear();
    output_redirect_line = &line_marker;
    output_redirect_write = [](void *line, const char *text, size_t length) {
        // The line pointer is passed back to the callback unchanged.
        EXPECT_EQ(line, &line_marker);
        redirected.append(text, length);
    };
    out_fprintf(stdout, "to the remote line\n");
    // Both globals are cleared so that later output goes to its normal stream again.
    output_redirect_line = nullptr;
    output_redirect_write = nullptr;
    EXPECT_EQ(redirected, "to the remote line\n");

    std::string file = debug_to_file("");
    dbg_device(INTR, &test_cpu_dev, "held\n");
    // Writing to the debug stream passes through the debug writer, so the held line is written
    // first and the order is kept.
    out_fprintf(debug_stream, "shown by SHOW\n");   // ends the held line
    EXPECT_EQ(finish_debug(file), "DBG(0)> CPU INTR: held\r\nshown by SHOW\n");
}

// ---------------------------------------------------------------------------
// Formatters

struct ElapsedCase {
    double seconds;
    const char *text;
};

class FmtElapsed : public testing::TestWithParam<ElapsedCase> {};

TEST_P(FmtElapsed, Forms)
{
    EXPECT_STREQ(fmt_elapsed(GetParam().seconds), GetParam().text) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Values, FmtElapsed,
    testing::Values(ElapsedCase{0, ""}, ElapsedCase{1, "1 second"},
                    ElapsedCase{2, "2 seconds"}, ElapsedCase{90, "1:30 minutes"},
                    ElapsedCase{-90, "-1:30 minutes"}, ElapsedCase{3600, "1:00:00 hours"},
                    ElapsedCase{3723.25, "1:02:03.25 hours"},
                    ElapsedCase{86400, "1 day 00:00:00 hours"},
                    ElapsedCase{2 * 86400 + 3661.5, "2 days 01:01:01.5 hours"},
                    ElapsedCase{1.5, "1.5 seconds"}, ElapsedCase{0.0015, "1.5 msecs"},
                    ElapsedCase{0.002, "2 msecs"}, ElapsedCase{0.000001, "1 usec"},
                    ElapsedCase{0.000250, "250 usecs"},
                    ElapsedCase{59.9999996, "1:00 minutes"}));

TEST(FmtThousands, CommasEveryThreeDigits)
{
    EXPECT_STREQ(fmt_thousands(1234567), "1,234,567");
    EXPECT_STREQ(fmt_thousands(0), "0");
    // 999 and 1000 lie on either side of the first comma.
    EXPECT_STREQ(fmt_thousands(999), "999");
    EXPECT_STREQ(fmt_thousands(1000), "1,000");
    // The sign is not counted as a digit, so no comma follows it.
    EXPECT_STREQ(fmt_thousands(-1234), "-1,234");
    // The value does not fit in 32 bits, so it also checks that the number is not narrowed on the
    // way.
    EXPECT_STREQ(fmt_thousands(123456789012.0), "123,456,789,012");
}

TEST(PrintDecimalCommas, WritesTheFieldToTheConsole)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_decimal_commas(1234567), SCPE_OK);
    // Eight blanks and nine characters make a field of 17 columns, with the number at its right
    // edge and no newline after it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "        1,234,567");
}

}   // namespace
