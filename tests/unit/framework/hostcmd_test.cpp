// The host commands as typed (COPY, DELETE, TYPE, "!"), SET and SHOW
// ASYNCH, the Park-Miller generator and the library self-tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/unit/command_runner.h"

namespace fs = std::filesystem;

namespace {

// Binary mode returns the bytes exactly as stored, so the comparisons see line ends unchanged. A
// file that cannot be opened reads as an empty string, so comparing with non-empty text also
// catches a missing file.
std::string contents(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next command runs. An existing file is truncated.
void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Each test works in a fresh directory of its own.
class HostCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps repeated or parallel runs out of each other's files.
        dir_ = fs::path(testing::TempDir()) /
               ("hostcmd_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // The tests compare the messages that commands print, and this global may have been left
        // on by an earlier test.
        quiet_mode = false;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    CommandResult run(const std::string &line) { return run_command(line.c_str()); }

    fs::path dir_;
};

TEST_F(HostCommands, CopyIntoADirectoryKeepsTheName)
{
    write_file(path("a.txt"), "alpha\n");
    fs::create_directory(path("out"));
    // The destination is the directory with a trailing slash, so the file name has to come from
    // the source: a.txt ends up as out/a.txt.
    CommandResult r = run("COPY " + path("a.txt") + " " + path("out") + "/");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "        1 file(s) copied\n");
    EXPECT_EQ(contents(path("out/a.txt")), "alpha\n");
}

TEST_F(HostCommands, CopyReplacesAndTakesQuotedNames)
{
    write_file(path("my file"), "new\n");
    // The old text is longer than the new one on purpose. A copy that overwrote without truncating
    // would leave the old tail behind the four new bytes.
    write_file(path("dest"), "old contents that are longer\n");
    // The quotes keep the blank in the source name from splitting it into two arguments.
    CommandResult r = run("CP \"" + path("my file") + "\" " + path("dest"));
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(contents(path("dest")), "new\n");
}

TEST_F(HostCommands, CopyArgumentsAndNothingMatched)
{
    // COPY takes exactly two names: none or one is too few, three are too many.
    EXPECT_EQ(command_status("COPY"), SCPE_2FARG);
    EXPECT_EQ(command_status(("COPY " + path("x")).c_str()), SCPE_2FARG);
    EXPECT_EQ(command_status(("COPY " + path("x") + " y z").c_str()), SCPE_2MARG);
    // A pattern without a match is a silent success here, whereas DELETE reports the same pattern
    // as an error.
    CommandResult r = run("COPY " + path("nothing*") + " " + path("out"));
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "");
}

// A file copied onto itself must keep its contents.
TEST_F(HostCommands, CopyOntoItselfIsRefused)
{
    write_file(path("a.txt"), "precious\n");
    // The status can carry flag bits beside its code, so it goes through bare_status before the
    // comparison.
    CommandResult r = run("COPY " + path("a.txt") + " " + path("a.txt"));
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "Error Copying '" + path("a.txt") + "' to '" + path("a.txt") +
                            "': Source and destination are the same file\n");
    EXPECT_EQ(contents(path("a.txt")), "precious\n");
}

// A failure after some files were copied is still a failure, and the copying
// stops there.
TEST_F(HostCommands, CopyStopsAtTheFirstFailure)
{
    fs::create_directory(path("src"));
    write_file(path("src/a"), "a");
    write_file(path("src/b"), "b");
    write_file(path("src/c"), "c");
    fs::create_directories(path("out/b"));   // b cannot be written over a directory
    // The expected result depends on the matches being taken in name order: a is copied, b fails
    // on the directory out/b, and c is not reached.
    CommandResult r = run("COPY " + path("src") + "/* " + path("out"));
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    // The flag is tested on the raw status, because the comparison above works on the code alone.
    EXPECT_TRUE(r.status & SCPE_REPORTED);
    EXPECT_EQ(r.output, "Error Copying '" + path("src/b") + "' to '" + path("out/b") +
                            "': Is a directory\n        1 file(s) copied\n");
    EXPECT_EQ(contents(path("out/a")), "a");
    EXPECT_FALSE(fs::exists(path("out/c")));
}

TEST_F(HostCommands, DeleteRemovesFilesButNotDirectories)
{
    write_file(path("x1.tmp"), "1");
    write_file(path("x2.tmp"), "2");
    write_file(path("keep.txt"), "k");
    // The question mark stands for one character, so x1.tmp and x2.tmp match and keep.txt does
    // not.
    EXPECT_EQ(run("DELETE " + path("x?.tmp")).status, SCPE_OK);
    EXPECT_FALSE(fs::exists(path("x1.tmp")));
    EXPECT_FALSE(fs::exists(path("x2.tmp")));
    EXPECT_TRUE(fs::exists(path("keep.txt")));

    fs::create_directory(path("sub"));
    // A directory named outright is refused and left in place, even though it is empty.
    CommandResult r = run("RM " + path("sub"));
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "Is a directory\n");
    EXPECT_TRUE(fs::exists(path("sub")));

    r = run("DELETE " + path("nothing*"));
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "No such file or directory: " + path("nothing*") + "\n");
    EXPECT_EQ(command_status("DELETE"), SCPE_2FARG);
}

TEST_F(HostCommands, TypeOfAFileAndOfAPattern)
{
    write_file(path("a.txt"), "first\nsecond\n");
    write_file(path("b.txt"), "other\n");
    // A single plain name prints the bare contents, without the heading that a pattern adds.
    EXPECT_EQ(run("TYPE " + path("a.txt")).output, "first\nsecond\n");
    // A pattern prints every match under its full name.
    EXPECT_EQ(run("CAT " + path("*.txt")).output,
              "\n" + path("a.txt") + "\n\nfirst\nsecond\n\n" + path("b.txt") + "\n\nother\n");
    CommandResult r = run("TYPE " + path("missing"));
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_EQ(r.output, "The system cannot find the file specified.\n");
    EXPECT_EQ(command_status("TYPE"), SCPE_2FARG);
}

TEST_F(HostCommands, ShellCommandReturnsTheExitCode)
{
    // The shell's exit code comes back unchanged as the command status, so 7 stays 7 and 0 equals
    // SCPE_OK.
    EXPECT_EQ(run("!exit 7").status, 7);
    EXPECT_EQ(run("! exit 0").status, SCPE_OK);
    // The command line is the user's own: the shell expands it.
    run("!echo made >" + path("made.txt"));
    EXPECT_EQ(contents(path("made.txt")), "made\n");
}

TEST_F(HostCommands, DirOfAMissingPattern)
{
    // A missing pattern is not an error for DIR. The directory part of the argument is still
    // printed as the heading, with its trailing slash.
    CommandResult r = run("DIR " + path("nothing*"));
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "\n Directory of " + dir_.string() + "/\n\nFile Not Found\n\n");
}

// The test expects asynchronous I/O to be on when it starts, and the final SET ASYNCH leaves it on
// again for the tests that follow.
TEST(Asynch, SetTwiceChangesNothingTheSecondTime)
{
    quiet_mode = false;
    EXPECT_EQ(run_command("SHOW ASYNCH").output,
              "Asynchronous I/O is enabled, Lock free asynchronous event queue\n"
              "Asynchronous Clock is disabled\n");
    EXPECT_EQ(run_command("SET NOASYNCH").output, "Asynchronous I/O disabled\n");
    // Nothing is printed when the setting already has the requested value.
    EXPECT_EQ(run_command("SET NOASYNCH").output, "");
    EXPECT_FALSE(asynch_enabled);
    EXPECT_EQ(run_command("SET ASYNCH").output, "Asynchronous I/O enabled\n");
    EXPECT_TRUE(asynch_enabled);
    EXPECT_EQ(command_status("SET ASYNCH now"), SCPE_2MARG);
    EXPECT_EQ(command_status("SHOW ASYNCH now"), SCPE_2MARG);
}

TEST(ParkMiller, KnownValues)
{
    // The seed is multiplied by 16807 modulo 2^31 - 1 and the result is the new seed less one: 2 *
    // 16807 = 33614, returned as 33613.
    random_seed = 2;
    EXPECT_EQ(random_park_miller(), 33613);
    EXPECT_EQ(random_seed, 33614);
    // The generator's published check: from seed 1, the 10000th seed.
    random_seed = 1;
    int32_t lowest = INT32_MAX, highest = 0;
    for (int i = 0; i < 10000; ++i) {
        int32_t v = random_park_miller();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(random_seed, 1043618065);
    EXPECT_GE(lowest, 0);
    // Seeds run from 1 to 2^31 - 2, so the returned values run from 0 to 2^31 - 3, which is this
    // bound.
    EXPECT_LE(highest, 0x7FFFFFFF - 2);
    // The largest seed maps to a negative intermediate and is brought back.
    random_seed = 0x7FFFFFFE;
    // The seed 2^31 - 2 is -1 modulo 2^31 - 1, so the next seed is 2147483647 - 16807 =
    // 2147466840, and one less is returned.
    EXPECT_EQ(random_park_miller(), 2147466839);
    // The seed is a global, so it is put back to a fixed value for later tests.
    random_seed = 2;
}

TEST(LibrarySelfTests, NothingToRun)
{
    // The switch is set directly in the global because no command line is parsed here.
    cmd_switches = swmask('T');
    EXPECT_EQ(library_self_tests(), SCPE_OK);
}

}   // namespace
