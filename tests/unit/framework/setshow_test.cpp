// SET and SHOW over the stand-in machine's devices, typed as a user types
// them, with the exact texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pcre.h>
#include <random>
#include <string>
#include <vector>

#include "framework/scp_setshow.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

namespace {

// Every test starts from the stand-in machine as linked and leaves it so.
class SetShow : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and constructs snapshot_ before calling this.
    // The empty format and label matter: displays such as "format=, 9 units" and "label=" are
    // compared exactly and would otherwise show leftover text.
    void SetUp() override
    {
        test_rz_format[0] = test_rz_label[0] = '\0';
        test_rz_mode = 0;
        quiet_mode = false;
    }
    void TearDown() override { snapshot_.restore(); }

private:
    MachineSnapshot snapshot_;
};

struct Case {
    const char *line;
    sim_status status;    // bare
    const char *output;   // exact console text, or NULL when it does not matter
};

// Runs the lines in order against one machine, so a row can rely on what earlier rows set or
// failed to set. The checks are EXPECT, not ASSERT: a failing row is reported with its line and
// the rest still run.
void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        CommandResult r = run_command(c.line);
        // The returned status can carry SCPE_REPORTED on top of its code, as the last check of
        // DirectoryCommands shows, so the codes are compared without such marks.
        EXPECT_EQ(bare_status(r.status), c.status) << c.line;
        if (c.output) {
            EXPECT_EQ(r.output, c.output) << c.line;
        }
    }
}

int rows(const CMDTAB *t)
{
    int n = 0;
    while (t[n].name)
        ++n;
    return n;
}

int rows(const SHOWTAB *t)
{
    int n = 0;
    while (t[n].name)
        ++n;
    return n;
}

// The 27-row SHOW checks have to come before trim_show_table, which shortens the same table.
TEST(SetShowTables, GlobalTablesInOrder)
{
    const char *set_names[] = {
        "CONSOLE", "REMOTE", "BREAK", "NOBREAK", "DEFAULT", "TELNET", "NOTELNET",
        "LOG", "NOLOG", "DEBUG", "NODEBUG", "THROTTLE", "NOTHROTTLE", "CLOCKS",
        "ASYNCH", "NOASYNCH", "ENVIRONMENT", "ON", "NOON", "VERIFY", "VERBOSE",
        "NOVERIFY", "NOVERBOSE", "MESSAGE", "NOMESSAGE", "QUIET", "NOQUIET", "PROMPT",
    };
    // Fatal on purpose: the loop below indexes 28 entries, and a shorter table would make it read
    // past the closing one.
    ASSERT_EQ(rows(set_command_table), 28);
    for (int i = 0; i < 28; ++i) {
        EXPECT_STREQ(set_command_table[i].name, set_names[i]);
        bool telnet = strstr(set_names[i], "TELNET") != nullptr;
        EXPECT_EQ(set_command_table[i].help == nullptr, telnet) << set_names[i];
        if (!telnet) {
            EXPECT_EQ(set_command_table[i].help[0], '*') << set_names[i];
        }
    }
    // T begins both TELNET and THROTTLE, and the earlier row is the one expected, so moving rows
    // changes what an abbreviation means. An unknown word gives a null pointer rather than a
    // nearest match.
    EXPECT_EQ(cmdtab_find(set_command_table, "T")->action, set_telnet_command);
    EXPECT_EQ(cmdtab_find(set_command_table, "ENV")->arg, 1);
    EXPECT_EQ(cmdtab_find(set_command_table, "NOB")->arg, 2);
    EXPECT_EQ(cmdtab_find(set_command_table, "XYZZY"), nullptr);

    const char *show_names[] = {
        "CONFIGURATION", "DEVICES", "FEATURES", "QUEUE", "TIME", "MODIFIERS", "NAMES",
        "SHOW", "VERSION", "DEFAULT", "CONSOLE", "REMOTE", "BREAK", "LOG", "TELNET",
        "DEBUG", "THROTTLE", "ASYNCH", "ETHERNET", "SERIAL", "MULTIPLEXER", "MUX",
        "VIDEO", "CLOCKS", "SEND", "EXPECT", "ON",
    };
    ASSERT_EQ(rows(show_command_table), 27);
    for (int i = 0; i < 27; ++i)
        EXPECT_STREQ(show_command_table[i].name, show_names[i]);
    EXPECT_EQ(showtab_find(show_command_table, "DEVICES")->arg, 1);
    EXPECT_EQ(showtab_find(show_command_table, "FEATURES")->arg, 2);
    EXPECT_EQ(showtab_find(show_command_table, "VERSION")->arg, 1);
    // The stand-in has no video: start-up drops the VIDEO row, keeping the order.
    trim_show_table();
    ASSERT_EQ(rows(show_command_table), 26);
    // VIDEO was at index 22, so the next row, CLOCKS, moves from 23 into its place. VI then
    // matches nothing, since VERSION parts from it at the second letter.
    EXPECT_STREQ(show_command_table[22].name, "CLOCKS");
    EXPECT_EQ(showtab_find(show_command_table, "VI"), nullptr);
}

TEST_F(SetShow, DeviceRadixAndEnable)
{
    // SET CPU HEX=1 is refused, and the SHOW after it must still print the 2 set before. The last
    // two rows separate a device without modifiers (TTY) from one that has some, but not this one
    // (RZ).
    run_cases({
        {"SET CPU OCTAL", SCPE_OK, ""},
        {"SHOW CPU RADIX", SCPE_OK, "Radix=8\n"},
        {"set cpu bin", SCPE_OK, ""},
        {"show cpu radix", SCPE_OK, "Radix=2\n"},
        {"SET CPU HEX=1", SCPE_ARG, "Invalid argument\n"},
        {"SHOW CPU RADIX", SCPE_OK, "Radix=2\n"},
        {"SET CPU", SCPE_2FARG, "Too few arguments\n"},
        {"SET -1x CPU HEX", SCPE_INVSW, "Invalid switch\n"},
        {"SET RZ9 HEX", SCPE_NXUN, "Non-existent unit\n"},
        {"SET RZ DISABLED", SCPE_NOFNC, "Command not allowed\n"},
        {"SET XYZZY", SCPE_NXDEV, "Non-existent device\n"},
        {"SET XYZZY ON", SCPE_NXDEV, "Non-existent device\n"},
        {"SET TTY NOSUCH", SCPE_NOPARAM, "No settable parameters\n"},
        {"SET RZ NOSUCH", SCPE_NXPAR, "Non-existent parameter\n"},
    });
    EXPECT_EQ(test_cpu_dev.data_radix, 2u);

    // DISK0 may be enabled; enabling runs its reset, repeating does nothing.
    int resets = test_off_resets;
    // The count is compared with its value before these lines, not with a fixed number. Only the
    // first of the two identical lines changes the state, so together they add one reset.
    run_cases({
        {"SET DISK0 ENABLED", SCPE_OK, ""},
        {"SET DISK0 ENABLED", SCPE_OK, ""},
    });
    EXPECT_FALSE(test_off_dev.flags & DEVF_DISABLED);
    EXPECT_EQ(test_off_resets, resets + 1);
    run_cases({{"SET DISK0 DISABLED", SCPE_OK, ""}, {"SHOW DISK0", SCPE_OK, "DISK0\tdisabled\n"}});
    EXPECT_EQ(test_off_resets, resets + 2);
}

TEST_F(SetShow, UnitDisableRefusedWhileAttached)
{
    // The flag is set by hand, so no file has to be attached. It must be cleared again before the
    // next group, whose first line expects the same command to succeed.
    test_rz_dev.units[3].flags |= UNITF_ATTACHED;
    run_cases({{"SET RZ3 DISABLED", SCPE_NOFNC, "Command not allowed\n"}});
    test_rz_dev.units[3].flags &= ~UNITF_ATTACHED;
    // A disabled unit refuses SHOW and LOCKED with SCPE_UDIS, yet has to accept ENABLED, or it
    // could not be brought back. ENABLED takes no value, so ENABLED=1 is an argument error.
    run_cases({
        {"SET RZ3 DISABLED", SCPE_OK, ""},
        {"SHOW RZ3", SCPE_UDIS, "Unit disabled\n"},
        {"SET RZ3 LOCKED", SCPE_UDIS, "Unit disabled\n"},
        {"SET RZ3 ENABLED=1", SCPE_ARG, "Invalid argument\n"},
        {"SET RZ3 ENABLED", SCPE_OK, ""},
        {"SET TTY0 DISABLED", SCPE_NOFNC, "Command not allowed\n"},
    });
    EXPECT_FALSE(test_rz_dev.units[3].flags & UNITF_DISABLED);
}

TEST_F(SetShow, PlainAndExtendedModifiers)
{
    // LABEL has to be addressed to a unit, such as RZ2, and is refused for the whole device.
    // Values of SET keep their case, while the item of SHOW SECRET arrives upper-cased. FORMAT
    // without a value is an error; MODE with the value 3 is one too.
    run_cases({
        {"SET RZ0 LOCKED=1", SCPE_ARG, "Invalid argument\n"},
        {"SET RZ1 LOCKED", SCPE_OK, ""},
        // Items are comma-separated; the keyword may be abbreviated.
        {"SET RZ FORM=\"a, B\",MODE", SCPE_OK, ""},
        {"SET RZ2 LABEL=MixedCase", SCPE_OK, ""},
        {"SET RZ LABEL=x", SCPE_ARG, "Invalid argument\n"},
        {"SET RZ MODE=3", SCPE_ARG, "Invalid argument\n"},
        {"SET RZ FORMAT", SCPE_MISVAL, "Missing value\n"},
        {"SHOW RZ FORMAT", SCPE_OK, "format=\"a, B\"\n"},
        {"SHOW RZ2 LABEL", SCPE_OK, "label=MixedCase\n"},
        {"SHOW RZ FORMAT=x", SCPE_ARG, "Invalid argument\n"},
        // A row not listed by SHOW that shows a given value (items are
        // upper-cased).
        {"SHOW RZ SECRET=abc", SCPE_OK, "secret=ABC\n"},
        {"SHOW RZ SECRET", SCPE_OK, "secret=none\n"},
        {"SHOW RZ NOSUCH", SCPE_NXPAR, "Non-existent parameter\n"},
        {"SHOW TTY NOSUCH", SCPE_NOPARAM, "No settable parameters\n"},
        {"SHOW RZ9", SCPE_NXUN, "Non-existent unit\n"},
    });
    EXPECT_TRUE(test_rz_dev.units[1].flags & TEST_RZ_LOCKED);
    EXPECT_FALSE(test_rz_dev.units[0].flags & TEST_RZ_LOCKED);
    // SetUp cleared this to 0, so the 7 comes from the bare MODE item in the comma-separated line;
    // the refused MODE=3 left it alone.
    EXPECT_EQ(test_rz_mode, 7u);
    EXPECT_STREQ(test_rz_label, "MixedCase");
    // The label was given to RZ2 but appears under RZ1 too, because it is one text, test_rz_label,
    // and not one per unit.
    run_cases({
        {"SHOW RZ1", SCPE_OK, "RZ1\t51KB, not attached, write locked\n\tlabel=MixedCase\n"},
        {"SET RZ1 WRITEENABLED", SCPE_OK, ""},
        {"SHOW RZ1", SCPE_OK, "RZ1\t51KB, not attached, write enabled\n\tlabel=MixedCase\n"},
    });
}

TEST_F(SetShow, DefaultDeviceModifiers)
{
    // With a default device set, a word that names no device is tried among that device's
    // modifiers. If it is unknown there too, the error still speaks of a device, not of a
    // parameter.
    default_device = &test_rz_dev;
    run_cases({
        {"SET FORMAT=xyz", SCPE_OK, ""},
        {"SET MODE", SCPE_OK, ""},
        {"SHOW FORMAT", SCPE_OK, "format=xyz\n"},
        {"SHOW RADIX", SCPE_OK, "Radix=16\n"},
        {"SET NOSUCH", SCPE_NXDEV, "Non-existent device\n"},
        {"SHOW NOSUCH", SCPE_NXDEV, "Non-existent device\n"},
    });
    EXPECT_EQ(test_rz_mode, 7u);
    default_device = &test_tty_dev;   // no modifiers at all
    run_cases({{"SET FORMAT=abc", SCPE_NXDEV, "Non-existent device\n"}});
}

TEST_F(SetShow, DebugFlags)
{
    // Flags take effect from left to right: XMT;FOO fails at FOO, but XMT is already on, as the
    // next SHOW proves. A refused line can therefore have partial effect. DEBUG= adds to the mask
    // and NODEBUG= removes from it, so XMT plus RCV less XMT leaves RCV.
    run_cases({
        {"SET DZ DEBUG=XMT;FOO", SCPE_ARG, "Invalid DEBUG option 'FOO' for DZ device\n"},
        {"SHOW DZ DEBUG", SCPE_OK, "Debug=XMT\n"},
        {"SET DZ DEBUG=rcv", SCPE_OK, ""},
        {"SHOW DZ DEBUG", SCPE_OK, "Debug=XMT;RCV\n"},
        {"SET DZ NODEBUG=XMT", SCPE_OK, ""},
        {"SHOW DZ DEBUG", SCPE_OK, "Debug=RCV\n"},
        {"SET DZ NODEBUG", SCPE_OK, ""},
        {"SHOW DZ DEBUG", SCPE_OK, "Debugging disabled\n"},
        {"SET TTY DEBUG", SCPE_NOFNC, "Command not allowed\n"},
        {"SHOW TTY DEBUG", SCPE_NOFNC, "Command not allowed\n"},
        {"SET RZ DEBUG=X", SCPE_ARG, "The RZ device doesn't have DEBUG options.\n"},
        // Unit-level flags of a device without a table: all of them.
        {"SET RZ3 DEBUG", SCPE_OK, ""},
        {"SHOW RZ DEBUG", SCPE_OK, "Debugging disabled\nRZ3: Debugging enabled\n"},
        {"SHOW RZ3 DEBUG", SCPE_OK, "RZ3: Debugging enabled\n"},
        {"SHOW RZ DEBUG=1", SCPE_2MARG, "Too many arguments\n"},
    });
    // RZ has no flag table to name single bits, so the plain form fills the whole mask of this one
    // unit. The device itself stays off, which is why SHOW RZ DEBUG prints both states.
    EXPECT_EQ(test_rz_dev.units[3].debug_mask, ~0u);
    // DEBUG with no flags sets bit 0 and every flag of the table.
    run_cases({{"SET DZ DEBUG", SCPE_OK, ""}});
    EXPECT_EQ(test_dz_dev.debug_mask, 3u);
}

TEST_F(SetShow, DeviceDisplays)
{
    run_cases({
        {"SHOW TTY", SCPE_OK, "TTY\n"},
        {"SHOW RZ3", SCPE_OK, "RZ3\t51KB, not attached, write enabled\n\tlabel=\n"},
        {"SHOW MEM", SCPE_OK, "MEM\n\tnot attached\n"},
        {"SHOW RZ NAMES", SCPE_OK, "no logical name assigned\n"},
        {"SHOW RZ RADIX,NAMES", SCPE_OK, "Radix=16\nno logical name assigned\n"},
        {"SHOW RZ RADIX=1", SCPE_2MARG, "Too many arguments\n"},
    });
    CommandResult r = run_command("SHOW RZ");
    std::string units;
    for (int i = 0; i < 9; ++i)
        units += "  RZ" + std::to_string(i) + "\t51KB, not attached, write enabled\n\tlabel=\n";
    EXPECT_EQ(r.output, "RZ\tformat=, 9 units\n" + units);
}

TEST_F(SetShow, Configuration)
{
    // Static, because registration is given the helper's address, which must not go stale when
    // this body ends. The lambda captures nothing, so it converts to a plain function pointer.
    static UNIT helper_unit[1] = {};
    static DEVICE helper = {
        .name = "INT-HELPER", .units = helper_unit, .unit_count = 1, .addr_step = 1,
        .flags = DEVF_NOT_SAVED,
        .description = [](DEVICE *) -> const char * { return "Helper facility"; },
    };
    register_internal_device(&helper);
    // The common start of several expectations: -E leaves out the disabled DISK0, while -I keeps
    // the complete list and appends a section. The switch may stand before or after DEVICES.
    const char *listed = "Test Machine simulator configuration\n\n"
                         "CPU\nRZ\tformat=, 9 units\nTTY\nDISK0\tdisabled\nMEM\nDZ\nEXM\n"
                         "FD\t2 units\n";
    // The c_str() pointers come from temporary strings. They stay valid because temporaries live
    // until the end of the full expression, which includes the run_cases call; storing this list
    // in a variable first would leave them dangling.
    run_cases({
        {"SHOW DEVICES", SCPE_OK, listed},
        {"SHOW DEVICES -E", SCPE_OK,
         "Test Machine simulator configuration (enabled devices)\n\n"
         "CPU\nRZ\tformat=, 9 units\nTTY\nMEM\nDZ\nEXM\nFD\t2 units\n"},
        {"SHOW DEVICES -I", SCPE_OK,
         (std::string(listed) + "\nInternal Devices\n\nINT-HELPER\n").c_str()},
        {"SHOW -I DEVICES", SCPE_OK,
         (std::string(listed) + "\nInternal Devices\n\nINT-HELPER\n").c_str()},
        {"SHOW FEATURES -I", SCPE_OK,
         (std::string(listed) + "\nInternal Devices\n\nINT-HELPER\tHelper facility\n").c_str()},
        {"SHOW DEVICES X", SCPE_2MARG, "Too many arguments\n"},
        {"SHOW", SCPE_2FARG, "Too few arguments\n"},
    });
    CommandResult r = run_command("SHOW CONFIGURATION");
    EXPECT_NE(r.output.find("MEM\n\tnot attached\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  RZ8\t51KB"), std::string::npos) << r.output;
}

TEST(CapacityText, ScaledByThousandsOrBinaryK)
{
    // With DEVF_SECTORS the capacity counts 512-byte sectors: 100 of them are 51200 bytes, cut to
    // 51KB by thousands, and 409600 are 209715200 bytes, exactly 200MB in binary units. In
    // decimal, 9999 still prints in bytes and 10000 as 10KB. A 16-bit width gives KW with an
    // address step of 1 and KB with a step of 2.
    struct {
        uint64_t capacity;
        uint32_t dev_flags, unit_flags, data_width, addr_step;
        const char *text;
    } cases[] = {
        {100, DEVF_SECTORS, 0, 8, 1, "51KB"},
        {9999, 0, 0, 8, 1, "9999B"},
        {10000, 0, 0, 8, 1, "10KB"},
        {20000000, 0, 0, 8, 1, "20MB"},
        {20480, 0, UNITF_BINARY_K, 8, 1, "20KB"},
        {10240, 0, UNITF_BINARY_K, 16, 1, "10KW"},
        {10240, 0, UNITF_BINARY_K, 16, 2, "10KB"},
        {409600, DEVF_SECTORS, UNITF_BINARY_K, 8, 1, "200MB"},
    };
    for (const auto &c : cases) {
        UNIT unit = {};
        unit.capacity = c.capacity;
        unit.flags = c.unit_flags;
        DEVICE dev = {};
        dev.flags = c.dev_flags;
        dev.data_width = c.data_width;
        dev.addr_step = c.addr_step;
        EXPECT_STREQ(print_capacity_text(&dev, &unit), c.text) << c.capacity;
    }
}

TEST_F(SetShow, FrameworkDisplays)
{
    run_cases({
        {"SHOW QUEUE", SCPE_OK,
         "Test Machine event queue empty, time = 0, executing 1,000,000 instructios/sec\n"
         "asynchronous pending event queue\n  Empty\n"
         "asynch latency: 4000 nanoseconds\nasynch instruction latency: 20 instructions\n"},
        {"SHOW TIME", SCPE_OK, "Time:\t0\n"},
        {"SHOW TIME NOW", SCPE_2MARG, "Too many arguments\n"},
        {"SHOW ON", SCPE_OK, "On Processing for input commands is disabled\n\n"},
        {"SHOW NAMES", SCPE_OK, ""},
    });
    on_inherit = true;
    run_cases({{"SHOW ON", SCPE_OK,
                "On Processing for input commands is disabled\n\n"
                "on state and actions are inherited by nested do commands and subroutines\n"}});
    on_inherit = false;
}

TEST_F(SetShow, ShowToFile)
{
    // The random number keeps runs that share the temporary directory apart. Output is appended,
    // so a leftover file of this name would spoil the exact comparison below.
    std::string name =
        testing::TempDir() + "show_out_" + std::to_string(std::random_device{}()) + ".txt";
    std::remove(name.c_str());
    std::string line = "SHOW @" + name + " RZ RADIX";
    run_cases({{line.c_str(), SCPE_OK, ""}, {line.c_str(), SCPE_OK, ""}});
    std::ifstream in(name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Radix=16\nRadix=16\n");   // appended
    std::string two = "SHOW @" + name + " @" + name + " TIME";
    run_cases({{two.c_str(), SCPE_ARG, "Invalid argument\n"}});
    std::remove(name.c_str());
}

TEST_F(SetShow, DirectoryCommands)
{
    namespace fs = std::filesystem;
    // The working directory belongs to the whole process, so the start is kept to go back to
    // before the target is removed.
    fs::path start = fs::current_path();
    fs::path dir = fs::path(testing::TempDir()) /
                   ("cd_target_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::string cd = "CD " + dir.string() + "   ";
    // PWD is expected to print the path with symbolic links resolved, so the expected text is made
    // canonical; a temporary directory reached through a link would otherwise fail.
    std::string shown = fs::canonical(dir).string() + "\n";
    run_cases({
        {cd.c_str(), SCPE_OK, ""},
        {"PWD", SCPE_OK, shown.c_str()},
        {"SHOW DEFAULT", SCPE_OK, shown.c_str()},
        {"PWD x", SCPE_2MARG, "Too many arguments\n"},
        {"CD", SCPE_2FARG, "Too few arguments\n"},
        {"CD /no/such/directory", SCPE_IOERR, "Unable to directory change to: /no/such/directory\n"},
    });
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir));
    std::string back = "SET DEFAULT " + start.string();
    run_cases({{back.c_str(), SCPE_OK, ""}});
    EXPECT_EQ(fs::current_path(), start);
    fs::remove(dir);
    // run_cases compares bare codes, so checking the mark for an already printed message needs the
    // raw status.
    CommandResult r = run_command("CD /no/such/directory");
    EXPECT_TRUE(r.status & SCPE_REPORTED);
}

TEST_F(SetShow, Environment)
{
    unsetenv("TAVI_X");
    run_cases({
        {"SET ENVIRONMENT TAVI_X=hello world  ", SCPE_OK, ""},
        {"SET ENVIRONMENT", SCPE_2FARG, "Too few arguments\n"},
    });
    EXPECT_STREQ(getenv("TAVI_X"), "hello world");
    // The lower-case name has to reach TAVI_X, and an empty value removes the variable instead of
    // storing an empty one.
    run_cases({{"SET ENV tavi_x=", SCPE_OK, ""}});
    EXPECT_EQ(getenv("TAVI_X"), nullptr);
    // In the first line the user types a backslash and a t; -S decodes the quoted text, so the
    // variable receives a real tab. The refused lines may not create TAVI_Y.
    run_cases({
        {"SET ENV -S TAVI_X=\"a\\tb\"", SCPE_OK, ""},
        {"SET ENV -S TAVI_Y=abc", SCPE_ARG, "Invalid quoted string: abc\n"},
        {"SET ENV -P TAVI_Y=1", SCPE_2FARG, "Missing Prompt and Environment Variable Name\n"},
        {"SET ENV -P \"\" TAVI_Y=1", SCPE_ARG, "Invalid Prompt\n"},
        {"SET ENV -P \"Value?\"", SCPE_2FARG, "Missing Environment Variable Name\n"},
    });
    EXPECT_STREQ(getenv("TAVI_X"), "a\tb");
    EXPECT_EQ(getenv("TAVI_Y"), nullptr);
    // A value that does not fit is refused, and the old value stays.
    std::string long_line = "SET ENV TAVI_X=" + std::string(700, 'v');
    run_cases({{long_line.c_str(), SCPE_ARG, "Invalid argument\n"}});
    EXPECT_STREQ(getenv("TAVI_X"), "a\tb");
    unsetenv("TAVI_X");
}

TEST_F(SetShow, DisplaySettingsAndPrompt)
{
    run_cases({
        {"SET VERIFY", SCPE_OK, ""},
        {"SET NOVERIFY X", SCPE_2MARG, "Too many arguments\n"},
    });
    EXPECT_TRUE(verify_mode);
    // NOVERBOSE clears the same flag that VERIFY set, so the two words name one setting.
    run_cases({{"SET NOVERBOSE", SCPE_OK, ""}, {"SET QUIET", SCPE_OK, ""}});
    EXPECT_FALSE(verify_mode);
    EXPECT_TRUE(quiet_mode);
    run_cases({{"SET NOQUIET", SCPE_OK, ""}, {"SET PROMPT \"tavi >\"", SCPE_OK, ""}});
    // A blank is added after the given prompt, whose own inner blank is kept.
    EXPECT_STREQ(sim_prompt, "tavi > ");
    set_prompt_command(0, "sim>");
}

TEST_F(SetShow, VersionBannerAndVariables)
{
    // Removed first, so the value read back below must have been put there by SHOW VERSION.
    unsetenv("SIM_GIT_COMMIT_ID");
    CommandResult r = run_command("SHOW VERSION");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output.rfind("Test Machine simulator V4.0-0 Current\n", 0), 0u) << r.output;
    std::string pcre = std::string("\n        PCRE RegEx (Version ") + pcre_version() +
                       ") support for EXPECT commands\n";
    EXPECT_NE(r.output.find(pcre), std::string::npos) << r.output;
    const char *id = getenv("SIM_GIT_COMMIT_ID");
    ASSERT_NE(id, nullptr);
    EXPECT_NE(r.output.find("\n        git commit id: " + std::string(id).substr(0, 8) + "\n"),
              std::string::npos);
    EXPECT_NE(r.output.find(std::string("\n        git commit time: ") +
                            getenv("SIM_GIT_COMMIT_TIME") + "\n"),
              std::string::npos);
    EXPECT_STREQ(getenv("SIM_MAJOR"), "4");
    EXPECT_STREQ(getenv("SIM_MINOR"), "0");
    EXPECT_STREQ(getenv("SIM_PATCH"), "0");
    EXPECT_STREQ(getenv("SIM_VERSION_MODE"), "Current");
    EXPECT_STREQ(getenv("SIM_OSTYPE"), "Linux");
    EXPECT_EQ(command_status("SHOW VERSION 2"), SCPE_2MARG);

    // The start-up banner is one line with the short commit id.
    testing::internal::CaptureStdout();
    // Argument 0 selects the one-line banner; the SHOW VERSION row carries 1, which gives the long
    // form.
    show_version(stdout, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Test Machine simulator V4.0-0 Current        git commit id: " +
                  std::string(id).substr(0, 8) + "\n");
}

}   // namespace
