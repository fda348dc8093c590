// RESET, ATTACH, DETACH, ASSIGN, LOAD, DUMP, DEBUG and the parsing of
// breakpoint lists, over the stand-in machine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/scp_setshow.h"
#include "framework/sim_break.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The unnamed stream is destroyed at the end of the statement, so the
// bytes are on file before the next line of a test runs a command on it.
void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own directory and the stand-in machine as linked.
class DeviceCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // Unique per run: several builds may run their tests at once.
        dir_ = fs::path(testing::TempDir()) /
               ("devcmd_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Clears the record of loader calls, so the call counts in a test start at 0.
        test_load = TestLoadCall{};
        // The tests compare messages word for word, so printing must be on.
        quiet_mode = false;
    }
    void TearDown() override
    {
        // Suppresses the messages of the detaches below, which would otherwise mix with the test
        // output.
        cmd_switches = SWMASK_DETACH_QUIET;
        // Detaching comes before the restore: it relies on the attached flags and closes the
        // files, and restoring the flags first could leave streams open. The files must also be
        // closed before their directory goes.
        for (DEVICE **d = device_list; *d; ++d)
            for (uint32_t i = 0; i < (*d)->unit_count; ++i)
                if ((*d)->units[i].flags & UNITF_ATTACHED)
                    unit_detach_file(&(*d)->units[i]);
        cmd_switches = 0;
        snapshot_.restore();
        // Back to no supported breakpoint types, the state in which BREAK answers that there is no
        // breakpoint support.
        brk_types_mask = 0;
        fs::remove_all(dir_);
    }
    // The path of a file in the test's directory, as command text.
    std::string file(const char *name) const { return (dir_ / name).string(); }
    // Gives a line such as "ATTACH RZ1 <directory>/new.img". Callers pass c_str() of the returned
    // temporary, which lives until the end of the full expression, long enough for the command to
    // run.
    std::string line(const char *command, const char *name) const
    {
        return std::string(command) + " " + file(name);
    }

    fs::path dir_;

private:
    // A member, so it is built before SetUp changes anything.
    MachineSnapshot snapshot_;
};

UNIT *rz(int n)
{
    return &test_rz_dev.units[n];
}

TEST_F(DeviceCommands, AttachCreatesOpensAndRefuses)
{
    // A missing file is created, with the message.
    CommandResult r = run_command(line("ATTACH RZ1", "new.img").c_str());
    // Status, message, flag and file are checked separately, since each could go wrong while the
    // others look right.
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "RZ: creating new file\n");
    EXPECT_TRUE(rz(1)->flags & UNITF_ATTACHED);
    EXPECT_TRUE(fs::exists(dir_ / "new.img"));
    EXPECT_EQ(run_command("SHOW RZ1").output,
              "RZ1\t51KB, attached to " + file("new.img") + ", write enabled\n\tlabel=\n");

    // -E: the file must exist; nothing is attached and no name is kept.
    r = run_command(line("ATTACH -E RZ2", "missing.img").c_str());
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_EQ(r.output, "File open error\n");
    EXPECT_FALSE(rz(2)->flags & UNITF_ATTACHED);
    // A failed attach must leave no file name behind, or the unit would look half attached.
    EXPECT_EQ(rz(2)->file_name, nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "missing.img"));

    // -R on a unit that may not be read-only.
    write_file(dir_ / "mem.img", "0123");
    // The switch stands before the unit here and after it in the RZ3 case below; both places are
    // accepted.
    r = run_command(line("ATTACH -R MEM", "mem.img").c_str());
    EXPECT_EQ(bare_status(r.status), SCPE_NORO);
    EXPECT_EQ(r.output, "Read only operation not allowed\n");
    // The read-only flag is checked too: if it outlived the refusal, it would affect the next
    // attach.
    EXPECT_FALSE(test_mem_dev.units[0].flags & (UNITF_ATTACHED | UNITF_READ_ONLY));
    EXPECT_EQ(test_mem_dev.units[0].file_name, nullptr);

    // -R on a unit that may: read-only until detached.
    write_file(dir_ / "ro.img", "data");
    r = run_command(line("ATTACH RZ3 -R", "ro.img").c_str());
    EXPECT_EQ(r.output, "RZ: unit is read only\n");
    EXPECT_TRUE(rz(3)->flags & UNITF_READ_ONLY);
    EXPECT_NE(run_command("SHOW RZ3").output.find(", read only"), std::string::npos);
    EXPECT_EQ(command_status("DETACH RZ3"), SCPE_OK);
    EXPECT_FALSE(rz(3)->flags & (UNITF_READ_ONLY | UNITF_ATTACHED));
    // Attaching read-only and detaching leaves the contents as they were.
    EXPECT_EQ(read_file(dir_ / "ro.img"), "data");

    // A name longer than the name buffer is refused, never cut short.
    std::string long_name = "ATTACH RZ4 " + file("") + std::string(700, 'n');
    // The directory plus 700 characters exceeds the buffer. A shortened name would have created
    // some other file.
    r = run_command(long_name.c_str());
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_FALSE(rz(4)->flags & UNITF_ATTACHED);
    EXPECT_EQ(rz(4)->file_name, nullptr);
}

TEST_F(DeviceCommands, AttachArgumentErrors)
{
    // RZ5 exists but is disabled, which gives SCPE_UDIS; RZ9 does not exist and gives SCPE_NXUN.
    rz(5)->flags |= UNITF_DISABLED;
    struct {
        const char *line;
        sim_status status;
    } cases[] = {
        {"ATTACH", SCPE_2FARG},        {"ATTACH RZ1", SCPE_2FARG},
        {"ATTACH -1x RZ1 f", SCPE_INVSW}, {"ATTACH RZ1 -1x f", SCPE_INVSW},
        {"ATTACH XYZ f", SCPE_NXDEV},  {"ATTACH RZ9 f", SCPE_NXUN},
        {"ATTACH RZ5 f", SCPE_UDIS},   {"ATTACH TTY f", SCPE_NOATT},
        {"ATTACH DISK0 f", SCPE_NXDEV},   // a disabled device has no units to attach
        {"DETACH", SCPE_2FARG},        {"DETACH RZ1 RZ2", SCPE_2MARG},
        {"DETACH XYZ", SCPE_NXDEV},    {"DETACH RZ9", SCPE_NXUN},
        {"DETACH RZ1", SCPE_UNATT},    {"DETACH TTY", SCPE_NOATT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_status(c.line), c.status) << c.line;
    // The name is relative to the working directory. Its absence shows that the refused attaches
    // were turned down before a file was created.
    EXPECT_FALSE(fs::exists("f"));
    EXPECT_EQ(run_command("DETACH RZ1").output, "Unit not attached\n");
}

TEST_F(DeviceCommands, AttachOfAttachedUnit)
{
    write_file(dir_ / "a.img", "a");
    write_file(dir_ / "b.img", "b");
    ASSERT_EQ(command_status(line("ATTACH RZ1", "a.img").c_str()), SCPE_OK);
    // An attached unit is detached first ...
    ASSERT_EQ(command_status(line("ATTACH RZ1", "b.img").c_str()), SCPE_OK);
    EXPECT_EQ(std::string(rz(1)->file_name), file("b.img"));
    // ... unless its device refuses automatic detach.
    test_rz_dev.flags |= DEVF_NO_AUTO_DETACH;
    // The refusal comes before anything is touched, so b.img stays attached.
    EXPECT_EQ(command_status(line("ATTACH RZ1", "a.img").c_str()), SCPE_ALATT);
    EXPECT_EQ(std::string(rz(1)->file_name), file("b.img"));
    // DETACH RZ names unit 0; DETACH ALL detaches every attached unit.
    ASSERT_EQ(command_status(line("ATTACH RZ", "a.img").c_str()), SCPE_OK);
    // RZ without a number means unit 0, so now two units are attached and DETACH ALL has more than
    // one to find.
    EXPECT_TRUE(rz(0)->flags & UNITF_ATTACHED);
    EXPECT_EQ(command_status("DETACH ALL"), SCPE_OK);
    EXPECT_FALSE(rz(0)->flags & UNITF_ATTACHED);
    EXPECT_FALSE(rz(1)->flags & UNITF_ATTACHED);
    // With nothing attached DETACH ALL still succeeds, unlike DETACH RZ1, which reports
    // SCPE_UNATT.
    EXPECT_EQ(command_status("DETACH ALL"), SCPE_OK);
}

TEST_F(DeviceCommands, AppendPositionsSequentialUnitsAtTheEnd)
{
    write_file(dir_ / "tape.img", "0123456789");
    // The file holds 10 bytes, so a sequential unit such as RZ8 starts at position 10, where the
    // next write extends the file.
    ASSERT_EQ(command_status(line("ATTACH -A RZ8", "tape.img").c_str()), SCPE_OK);
    EXPECT_EQ(rz(8)->position, 10u);
    ASSERT_EQ(command_status(line("ATTACH RZ7 -A", "tape.img").c_str()), SCPE_OK);
    EXPECT_EQ(rz(7)->position, 0u);   // not sequential
    // RZ8 is still attached, so this detaches it first; without -A the position must go back from
    // 10 to 0.
    ASSERT_EQ(command_status(line("ATTACH RZ8", "tape.img").c_str()), SCPE_OK);
    EXPECT_EQ(rz(8)->position, 0u);
}

// A file the process may read but not write is attached read-only.  Under
// privileges that override file permissions the open for update succeeds;
// ctest then runs this test once more as an unprivileged user.
TEST_F(DeviceCommands, ReadOnlyFallback)
{
    fs::path image = dir_ / "locked.img";
    write_file(image, "locked");
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Tries the open itself instead of asking who the user is, so it notices whatever privilege
    // lets the write through.
    if (FILE *f = fopen(image.c_str(), "rb+")) {
        fclose(f);
        GTEST_SKIP() << "this process may write read-only files";
    }
    // No -R is given: the read-only state comes from the failed open for update alone.
    CommandResult r = run_command(line("ATTACH RZ2", "locked.img").c_str());
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "RZ: unit is read only\n");
    EXPECT_TRUE(rz(2)->flags & UNITF_READ_ONLY);
    EXPECT_EQ(command_status("DETACH RZ2"), SCPE_OK);
    // The flag lasts only as long as the attachment, so the unit can take a writable file next.
    EXPECT_FALSE(rz(2)->flags & UNITF_READ_ONLY);
    // A unit that may not be read-only refuses such a file.
    r = run_command(line("ATTACH MEM", "locked.img").c_str());
    EXPECT_EQ(bare_status(r.status), SCPE_NORO);
    EXPECT_FALSE(test_mem_dev.units[0].flags & (UNITF_ATTACHED | UNITF_READ_ONLY));
}

TEST_F(DeviceCommands, BufferedUnitIsWrittenBackAtDetach)
{
    UNIT *mem = &test_mem_dev.units[0];
    // Each byte holds its own offset, so a lost, moved or swapped word shows up in the comparison
    // at the end.
    std::string image(32, '\0');
    for (int i = 0; i < 32; ++i)
        image[i] = static_cast<char>(i);
    write_file(dir_ / "mem.img", image);
    CommandResult r = run_command(line("ATTACH MEM", "mem.img").c_str());
    EXPECT_EQ(r.output, "MEM: buffering file in memory\n");
    ASSERT_TRUE(mem->flags & UNITF_BUFFERED);
    // 32 bytes addressed in steps of 2 are 16 words; high_water counts words.
    EXPECT_EQ(mem->high_water, 16u);
    auto words = static_cast<uint16_t *>(mem->file_buffer);
    // Word 15 covers bytes 30 and 31, which hold 0x1E and 0x1F; with the low byte first that reads
    // 0x1F1E.
    EXPECT_EQ(words[15], 0x1F1E);
    // Stored low byte first, 0x4142 becomes 0x42 at offset 30 and 0x41 at offset 31. The change is
    // made in memory only and reaches the file through DETACH. After that the pointer words must
    // not be used.
    words[15] = 0x4142;
    r = run_command("DETACH MEM");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "MEM: writing buffer to file\n");
    EXPECT_EQ(mem->file_buffer, nullptr);
    EXPECT_FALSE(mem->flags & (UNITF_BUFFERED | UNITF_ATTACHED));
    image[30] = 0x42;
    image[31] = 0x41;
    EXPECT_EQ(read_file(dir_ / "mem.img"), image);   // every word, none lost

    // A shorter file is written back with its own length.
    write_file(dir_ / "short.img", "abcdef");
    ASSERT_EQ(command_status(line("ATTACH MEM", "short.img").c_str()), SCPE_OK);
    // Six bytes are three words. The write back goes by this count, not by the capacity of 16
    // words, or the file would grow to 32 bytes.
    EXPECT_EQ(mem->high_water, 3u);
    EXPECT_EQ(command_status("DETACH MEM"), SCPE_OK);
    EXPECT_EQ(read_file(dir_ / "short.img"), "abcdef");
}

TEST_F(DeviceCommands, FailedWriteBackFinishesTheDetachAndReportsIt)
{
    UNIT *mem = &test_mem_dev.units[0];
    // The device /dev/full reads as endless zeros and fails every write for lack of space, so the
    // attach fills the buffer and only the write back fails.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this host";
    ASSERT_EQ(command_status("ATTACH MEM /dev/full"), SCPE_OK);
    ASSERT_EQ(mem->high_water, 16u);   // reads as zeros
    CommandResult r = run_command("DETACH MEM");
    EXPECT_EQ(bare_status(r.status), SCPE_IOERR);
    EXPECT_EQ(r.output, "MEM: writing buffer to file\nMEM: I/O error - No space left on device\n");
    // The error is reported, yet the unit ends fully detached: flags, name, stream and buffer are
    // all cleared, so it can be attached again.
    EXPECT_FALSE(mem->flags & (UNITF_ATTACHED | UNITF_BUFFERED));
    EXPECT_EQ(mem->file_name, nullptr);
    EXPECT_EQ(mem->file, nullptr);
    EXPECT_EQ(mem->file_buffer, nullptr);
}

TEST_F(DeviceCommands, DetachAllUnitsAtShutdown)
{
    write_file(dir_ / "a.img", "a");
    ASSERT_EQ(command_status(line("ATTACH RZ6", "a.img").c_str()), SCPE_OK);
    EXPECT_EQ(detach_all_units(2, false), SCPE_IERR);
    // Cleared first, so that the mark found afterwards was set by the call itself.
    cmd_switches = 0;
    EXPECT_EQ(detach_all_units(0, true), SCPE_OK);
    EXPECT_TRUE(cmd_switches & SWMASK_SHUTDOWN);
    EXPECT_FALSE(rz(6)->flags & UNITF_ATTACHED);
    cmd_switches = 0;
    // The generic detach of an unattached unit is silent with the quiet mark.
    cmd_switches = SWMASK_DETACH_QUIET;
    EXPECT_EQ(unit_detach_file(rz(6)), SCPE_OK);
    cmd_switches = 0;
    // The same call without the quiet mark reports the missing attachment; a null unit is an
    // internal error.
    EXPECT_EQ(unit_detach_file(rz(6)), SCPE_UNATT);
    EXPECT_EQ(unit_detach_file(nullptr), SCPE_IERR);
}

TEST_F(DeviceCommands, Reset)
{
    // The counter runs on across tests, so the checks are relative to its value here.
    int resets = test_off_resets;
    run_reset_warning = true;
    // DISK0 is a disabled device, but it can still be reset by name. The reset also takes back the
    // warning.
    EXPECT_EQ(command_status("RESET DISK0"), SCPE_OK);
    EXPECT_FALSE(run_reset_warning);
    EXPECT_EQ(test_off_resets, resets + 1);
    EXPECT_EQ(command_status("RESET"), SCPE_OK);
    EXPECT_EQ(command_status("RESET ALL"), SCPE_OK);
    // One reset by name, one by RESET and one by RESET ALL make three: both general forms reach
    // disabled devices too.
    EXPECT_EQ(test_off_resets, resets + 3);
    EXPECT_EQ(command_status("RESET XYZ"), SCPE_NXDEV);
    EXPECT_EQ(command_status("RESET RZ TTY"), SCPE_2MARG);
    EXPECT_EQ(command_status("RESET -1x"), SCPE_INVSW);
    // An index past the end of the device list is refused.
    EXPECT_EQ(reset_devices_from(99), SCPE_IERR);
}

TEST_F(DeviceCommands, PowerUpResetMergesLibraryDebugFlagsOnce)
{
    // XMT is in both tables and must not appear twice. DZ has two flags of its own, so MODEM lands
    // at index 2 and the end mark at index 3.
    static DEBTAB mux_flags[] = {
        {"XMT", 0x1, "transmit"},         // already in DZ's table
        {"MODEM", 0x1000000, "modem"},
        {nullptr, 0, nullptr},
    };
    mux_library_debug_table = mux_flags;
    DEBTAB *own = test_dz_dev.debug_table;
    EXPECT_EQ(command_status("RESET ALL"), SCPE_OK);   // no -P: nothing merged
    EXPECT_EQ(test_dz_dev.debug_table, own);
    EXPECT_EQ(command_status("RESET -P ALL"), SCPE_OK);
    DEBTAB *merged = test_dz_dev.debug_table;
    ASSERT_NE(merged, own);
    EXPECT_STREQ(merged[2].name, "MODEM");
    EXPECT_EQ(merged[3].name, nullptr);
    EXPECT_EQ(command_status("RESET ALL -P"), SCPE_OK);
    // The same pointer shows that a second power-up reset does not merge again; otherwise each one
    // would build another table.
    EXPECT_EQ(test_dz_dev.debug_table, merged);
    EXPECT_EQ(test_rz_dev.debug_table, nullptr);   // not a multiplexer
    mux_library_debug_table = nullptr;
    // The merged table is heap memory and is released here. Nothing may use DZ's debug table after
    // this until it is set back.
    free(merged);
}

TEST_F(DeviceCommands, AssignAndDeassign)
{
    struct {
        const char *line;
        sim_status status;
    } cases[] = {
        {"ASSIGN RZ CPU", SCPE_ARG},    {"ASSIGN RZ", SCPE_2FARG},   {"ASSIGN", SCPE_2FARG},
        {"ASSIGN XYZ DISK", SCPE_NXDEV}, {"ASSIGN RZ A B", SCPE_2MARG},
        {"ASSIGN -1x RZ DISK", SCPE_INVSW}, {"assign rz disk", SCPE_OK},
        {"ASSIGN TTY DISK", SCPE_ARG},  {"DEASSIGN", SCPE_2FARG},   {"DEASSIGN RZ X", SCPE_2MARG},
        {"DEASSIGN XYZ", SCPE_NXDEV},
    };
    // The lines run in order and build on each other: "assign rz disk" takes the name, so DISK is
    // refused for TTY afterwards. CPU is refused for RZ because it is a device name already. The
    // failed DEASSIGN lines leave the name in place.
    for (const auto &c : cases)
        EXPECT_EQ(command_status(c.line), c.status) << c.line;
    // Typed in lower case, stored in upper case.
    EXPECT_STREQ(test_rz_dev.logical_name, "DISK");
    EXPECT_EQ(run_command("SHOW NAMES").output, "DISK -> RZ\n");
    EXPECT_EQ(run_command("SHOW DISK NAMES").output, "DISK -> RZ\n");
    // The logical name is accepted wherever the device name is, even to remove itself.
    EXPECT_EQ(command_status("DEASSIGN DISK"), SCPE_OK);
    EXPECT_EQ(test_rz_dev.logical_name, nullptr);
    EXPECT_EQ(run_command("SHOW NAMES").output, "");
}

TEST_F(DeviceCommands, LoadAndDump)
{
    EXPECT_EQ(command_status("LOAD"), SCPE_2FARG);
    EXPECT_EQ(command_status(line("LOAD", "missing.bin").c_str()), SCPE_OPENERR);
    // A file that cannot be opened never reaches the loader.
    EXPECT_EQ(test_load.calls, 0);
    write_file(dir_ / "Image.Bin", "xyz");
    test_load.result = SCPE_OK;
    std::string load = "LOAD -R " + file("Image.Bin") + " -O 200";
    EXPECT_EQ(command_status(load.c_str()), SCPE_OK);
    EXPECT_EQ(test_load.calls, 1);
    EXPECT_TRUE(test_load.had_stream);
    // The file name keeps its case. The switches on both sides of it are taken off, so the loader
    // gets only "200" as text.
    EXPECT_EQ(test_load.name, file("Image.Bin"));   // as typed
    EXPECT_EQ(test_load.text, "200");
    EXPECT_EQ(test_load.dump, 0);
    // The loader's own status comes back unchanged as the status of the command.
    test_load.result = SCPE_NXM;
    EXPECT_EQ(command_status(load.c_str()), SCPE_NXM);

    // This machine cannot dump: refused before the file is opened, so an
    // existing file keeps its contents.
    write_file(dir_ / "keep.bin", "precious");
    CommandResult r = run_command(line("DUMP", "keep.bin").c_str());
    EXPECT_EQ(bare_status(r.status), SCPE_NOFNC);
    EXPECT_EQ(r.output, "Command Not Implemented\n");
    EXPECT_EQ(read_file(dir_ / "keep.bin"), "precious");
    EXPECT_FALSE(fs::exists(dir_ / "new.bin"));
    EXPECT_EQ(command_status(line("DUMP", "new.bin").c_str()), SCPE_NOFNC);
    EXPECT_FALSE(fs::exists(dir_ / "new.bin"));
    // Still the two loads from above: neither DUMP reached the loader.
    EXPECT_EQ(test_load.calls, 2);

    // While the boot path supplies an image no file is opened.
    static const uint8_t image[] = {1, 2, 3};
    load_image = image;
    load_image_size = sizeof image;
    test_load.result = SCPE_OK;
    EXPECT_EQ(command_status("LOAD -R builtin"), SCPE_OK);
    EXPECT_FALSE(test_load.had_stream);
    // These globals are cleared here, or a later LOAD would take the image instead of opening its
    // file.
    load_image = nullptr;
    load_image_size = 0;
}

TEST_F(DeviceCommands, DebugCommand)
{
    EXPECT_EQ(command_status("DEBUG DZ XMT"), SCPE_OK);
    EXPECT_EQ(test_dz_dev.debug_mask, 1u);
    // Without a name all flags of the device are set: XMT is 1 and RCV is 2, which makes 3.
    // Removing RCV leaves 1.
    EXPECT_EQ(command_status("DEBUG DZ"), SCPE_OK);
    EXPECT_EQ(test_dz_dev.debug_mask, 3u);
    EXPECT_EQ(command_status("NODEBUG DZ RCV"), SCPE_OK);
    EXPECT_EQ(test_dz_dev.debug_mask, 1u);
    CommandResult r = run_command("DEBUG DZ FOO");
    EXPECT_EQ(r.output, "Invalid DEBUG option 'FOO' for DZ device\n");
    EXPECT_EQ(command_status("NODEBUG DZ"), SCPE_OK);
    EXPECT_EQ(test_dz_dev.debug_mask, 0u);
    // TTY is refused as a device without debug support, not as an unknown one.
    EXPECT_EQ(command_status("DEBUG TTY"), SCPE_NOFNC);
    EXPECT_EQ(command_status("DEBUG -1x DZ"), SCPE_INVSW);
}

TEST_F(DeviceCommands, BreakpointListsAreCheckedBeforeTheTable)
{
    // The type mask is still 0 here, so the commands are refused whatever address follows.
    CommandResult r = run_command("BREAK 100");
    EXPECT_EQ(bare_status(r.status), SCPE_NOFNC);
    EXPECT_EQ(r.output, "No breakpoint support in this simulator\n");
    EXPECT_EQ(command_status("SET BREAK 100"), SCPE_NOFNC);
    EXPECT_EQ(command_status("SHOW BREAK"), SCPE_NOFNC);

    // brk_init is not called in this test: the lines below have to fail while they are parsed,
    // before an entry is made.
    brk_types_mask = swmask('E');
    default_device = &test_rz_dev;   // addresses 0..99, decimal
    struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"BREAK XYZ", "Invalid address specifier: XYZ\n"},
        {"BREAK 20-5", "Invalid address specifier: 20-5\n"},
        {"BREAK 10[X]", "Invalid repeat count specifier: 10[X]\n"},
        {"BREAK 10[3", "Invalid repeat count specifier: 10[3\n"},
        {"NOBREAK 10[3]", "Invalid repeat count specifier: 10[3]\n"},
        {"BREAK 10[3]x", "Unexpected argument: X\n"},
        {"NOBREAK 10;ECHO hit", "Invalid argument: ECHO hit\n"},
        {"SHOW BREAK 10;ECHO", "Invalid argument: ECHO\n"},
    };
    // Each message quotes the part that failed. A range that runs backwards is a bad address, a
    // count is valid only when setting, and an action is refused by NOBREAK and SHOW BREAK.
    for (const auto &c : cases) {
        r = run_command(c.line);
        EXPECT_EQ(bare_status(r.status), SCPE_ARG) << c.line;
        EXPECT_EQ(r.output, c.message) << c.line;
    }
    // ALL covers every address: setting all of them is refused.
    r = run_command("BREAK ALL");
    EXPECT_EQ(r.status, SCPE_ARG);
    EXPECT_EQ(r.output, "Invalid argument\n");
    EXPECT_EQ(command_status("BREAK -1x 10"), SCPE_INVSW);
    default_device = nullptr;
    // Without a default device there is nothing to read the address with, so this is an internal
    // error, not a bad argument.
    EXPECT_EQ(command_status("BREAK 10"), SCPE_IERR);
}

TEST_F(DeviceCommands, BreakpointListsReachTheTable)
{
    ASSERT_EQ(brk_init(), SCPE_OK);
    brk_types_mask = brk_default_type = swmask('E');
    default_device = &test_cpu_dev;   // hexadecimal addresses
    // Both ends belong to the range: 0x100 and 0x1FF get entries, 0xFF and 0x200 do not.
    EXPECT_EQ(command_status("BREAK 100-1FF"), SCPE_OK);
    for (sim_addr a : {0x100u, 0x180u, 0x1FFu})
        EXPECT_NE(brk_find(a), nullptr) << a;
    EXPECT_EQ(brk_find(0xFF), nullptr);
    EXPECT_EQ(brk_find(0x200), nullptr);
    EXPECT_EQ(command_status("BREAK 300;ECHO hit"), SCPE_OK);
    ASSERT_NE(brk_find(0x300), nullptr);
    EXPECT_STREQ(brk_find(0x300)->action, "ECHO hit");
    // The slash gives a length: 500/2 covers 0x500 and 0x501. The count in brackets belongs to
    // 0x400 alone.
    EXPECT_EQ(command_status("SET BREAK 400[3],500/2"), SCPE_OK);
    EXPECT_EQ(brk_find(0x400)->count, 3);
    EXPECT_NE(brk_find(0x501), nullptr);
    CommandResult r = run_command("SHOW BREAK -E 300,400");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "300:\tE; ECHO hit\n400:\tE[3]\n");
    r = run_command("SHOW BREAK -C");
    // Searched for instead of compared whole, because the entries of the range 100-1FF are in the
    // listing as well.
    EXPECT_NE(r.output.find("SET BREAK -E 300; ECHO hit\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("SET BREAK -E 400[3]\n"), std::string::npos) << r.output;
    // Takes away the lower half of the range set above, so 0x17F goes and 0x180 stays.
    EXPECT_EQ(command_status("NOBREAK 100-17F"), SCPE_OK);
    EXPECT_EQ(brk_find(0x17F), nullptr);
    EXPECT_NE(brk_find(0x180), nullptr);
    // Without an address the operation applies at the PC.
    REGTAB *saved_pc = machine_pc_register;
    // BREAK without an address reads the PC through this register, which is set back below once
    // the value 0x777 has been used.
    machine_pc_register = lookup_register("PC", nullptr, &test_cpu_dev);
    test_cpu_pc = 0x777;
    EXPECT_EQ(command_status("BREAK"), SCPE_OK);
    EXPECT_NE(brk_find(0x777), nullptr);
    machine_pc_register = saved_pc;
    // ALL is allowed for removal though it is refused for setting.
    EXPECT_EQ(command_status("NOBREAK ALL"), SCPE_OK);
    for (sim_addr a : {0x180u, 0x300u, 0x400u, 0x777u})
        EXPECT_EQ(brk_find(a), nullptr) << a;
}

}   // namespace
