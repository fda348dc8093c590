// Search conditions and the command options of EXAMINE, DEPOSIT and SHOW.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tests/unit/test_machine.h"

namespace {

class CommandOptions : public testing::Test {
protected:
    void SetUp() override
    {
        examine_depth = 8;
        examine_buffer = static_cast<sim_value *>(calloc(examine_depth, sizeof(sim_value)));
        default_device = &test_cpu_dev;
    }
    void TearDown() override
    {
        close_options_out_file();
        free(examine_buffer);
        examine_buffer = nullptr;
        examine_depth = 1;
        cmd_switches = 0;
        number_switch = 0;
    }
};

struct ConditionCase {
    const char *text;
    bool accepted;
    uint32_t mask_op;
    sim_value mask;
    uint32_t compare_op;
    sim_value compare;
};

TEST_F(CommandOptions, ParseSearchCondition)
{
    const ConditionCase cases[] = {
        {"&0F=5", true, SEARCH_AND, 0xF, SEARCH_EQ, 5},
        {"|80", true, SEARCH_OR, 0x80, SEARCH_GE, 0},
        {"^FF", true, SEARCH_XOR, 0xFF, SEARCH_GE, 0},
        {"!3", true, SEARCH_OR, 0, SEARCH_NE, 3},
        {">3", true, SEARCH_OR, 0, SEARCH_GT, 3},
        {"<3", true, SEARCH_OR, 0, SEARCH_LT, 3},
        {"==3", true, SEARCH_OR, 0, SEARCH_EQ_EQ, 3},
        {"!=3", true, SEARCH_OR, 0, SEARCH_NE_EQ, 3},
        {">=10", true, SEARCH_OR, 0, SEARCH_GE, 0x10},
        {"<=A&F0", true, SEARCH_AND, 0xF0, SEARCH_LE, 0xA},
        {"=1=2", true, SEARCH_OR, 0, SEARCH_EQ, 2},   // the last item of a kind holds
        {"", false, 0, 0, 0, 0},
        {"5", false, 0, 0, 0, 0},
        {"=", false, 0, 0, 0, 0},        // an operator without digits
        {"&0F=", false, 0, 0, 0, 0},
        {"&0F+5", false, 0, 0, 0, 0},    // any other character
        {"=G", false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SEARCH_COND cond;
        reset_search_condition(&cond);
        cond.compare[1] = 77;   // a leftover that a new condition clears
        SEARCH_COND *got = parse_search_condition(c.text, 16, &cond);
        if (!c.accepted) {
            EXPECT_EQ(got, nullptr) << c.text;
            EXPECT_EQ(cond.compare_op, SEARCH_GE) << c.text;   // unchanged
            EXPECT_EQ(cond.compare[1], 77u) << c.text;
            continue;
        }
        ASSERT_EQ(got, &cond) << c.text;
        EXPECT_EQ(cond.mask_op, c.mask_op) << c.text;
        EXPECT_EQ(cond.mask[0], c.mask) << c.text;
        EXPECT_EQ(cond.compare_op, c.compare_op) << c.text;
        EXPECT_EQ(cond.compare[0], c.compare) << c.text;
        EXPECT_EQ(cond.compare[1], 0u) << c.text;
        EXPECT_EQ(cond.count, 1u) << c.text;
    }
}

struct MatchCase {
    const char *condition;
    std::vector<sim_value> values;   // element 0 least significant
    bool match;
};

// Builds a condition of several elements the way the symbolic form does:
// the stand-in parses a quoted text into one element per character.
TEST_F(CommandOptions, SearchMatchComparesFromTheMostSignificantElement)
{
    const MatchCase cases[] = {
        {"&0F=5", {0x35}, true},
        {"&0F=5", {0x36}, false},
        {"|80=85", {0x05}, true},
        {"^FF=0", {0xFF}, true},
        {">3", {4}, true},
        {">3", {3}, false},
        {"<3", {2}, true},
        {">=3", {3}, true},
        {"<=3", {4}, false},
        {"!3", {3}, false},
        {"!=3", {4}, true},
        // Two-element values "AB" (0x42 above 0x41): ordered comparisons
        // decide on the highest element that differs.
        {"='AB", {'A', 'B'}, true},
        {"='AB", {'A', 'C'}, false},
        {">'AB", {'A', 'C'}, true},    // higher top element, equal below
        {">'AB", {'B', 'A'}, false},   // lower top element wins over a higher low one
        {"<'AB", {'B', 'A'}, true},
        {">'AB", {'Z', 'B'}, true},    // top equal: the next one decides
        {">'AB", {'A', 'B'}, false},
        {">='AB", {'A', 'B'}, true},
        {"<='AB", {'0', 'C'}, false},
        {"!='AB", {'A', 'C'}, true},   // differs in any element
        {"!='AB", {'A', 'B'}, false},
    };
    for (const auto &c : cases) {
        SEARCH_COND cond;
        reset_search_condition(&cond);
        ASSERT_NE(parse_search_symbolic(c.condition, 16, &cond), nullptr) << c.condition;
        std::vector<sim_value> values = c.values;
        values.resize(examine_depth, 0);
        EXPECT_EQ(cond.count, std::max<size_t>(c.values.size(), 1)) << c.condition;
        EXPECT_EQ(search_match(&cond, values.data()), c.match) << c.condition;
    }
}

TEST_F(CommandOptions, SymbolicFormFallsBackToNumbers)
{
    SEARCH_COND cond;
    reset_search_condition(&cond);
    // The stand-in declines plain numbers: the numeric form is used.
    ASSERT_NE(parse_search_symbolic("&0F=5", 16, &cond), nullptr);
    EXPECT_EQ(cond.count, 1u);
    EXPECT_EQ(cond.mask[0], 0xFu);
    EXPECT_EQ(cond.compare[0], 5u);
    EXPECT_EQ(parse_search_symbolic("5", 16, &cond), nullptr);
    // A mask item applies to every element it holds: &'__ keeps the bits
    // that '_' (0x5F) has in both bytes.
    reset_search_condition(&cond);
    ASSERT_NE(parse_search_symbolic("&'__='AB", 16, &cond), nullptr);
    EXPECT_EQ(cond.count, 2u);
    sim_value lower[8] = {'a', 'b'};
    EXPECT_TRUE(search_match(&cond, lower));
}

TEST_F(CommandOptions, DefaultsMatchEveryValue)
{
    sim_status st;
    const char *rest = take_command_options(CMDOPT_SEARCH | CMDOPT_UNIT, "PC", &st);
    EXPECT_EQ(st, SCPE_OK);
    EXPECT_STREQ(rest, "PC");
    EXPECT_EQ(options_mask, 0u);
    EXPECT_EQ(options_device, &test_cpu_dev);
    EXPECT_EQ(options_unit, &test_cpu_dev.units[0]);
    sim_value values[8] = {0};
    EXPECT_TRUE(search_match(&search_cond_numeric, values));
    values[0] = UINT64_MAX;
    EXPECT_TRUE(search_match(&search_cond_symbolic, values));
}

struct OptionsCase {
    const char *text;
    uint32_t allowed;
    sim_status status;      // of a failure, else SCPE_OK
    const char *rest;
    uint32_t switches;
    int32_t number;
    uint32_t mask;
    DEVICE *device;
    int unit;               // unit number, -1 none
};

TEST_F(CommandOptions, TakeCommandOptions)
{
    const uint32_t all = CMDOPT_SEARCH | CMDOPT_UNIT;
    const OptionsCase cases[] = {
        {"-m -h 100", all, SCPE_OK, "100", swmask('M') | swmask('H'), 0, 0, &test_cpu_dev, 0},
        {"-mh -16 100 5", all, SCPE_OK, "100 5", swmask('M') | swmask('H'), 16, 0,
         &test_cpu_dev, 0},
        {"rz3 r0", all, SCPE_OK, "r0", 0, 0, CMDOPT_UNIT, &test_rz_dev, 3},
        {"rz3 tty r0", all, SCPE_OK, "tty r0", 0, 0, CMDOPT_UNIT, &test_rz_dev, 3},
        {"rz9 0", all, SCPE_OK, "0", 0, 0, CMDOPT_UNIT, &test_rz_dev, -1},
        {"tty -a &7=1 0-5", all, SCPE_OK, "0-5", swmask('A'), 0, CMDOPT_UNIT | CMDOPT_SEARCH,
         &test_tty_dev, 0},
        {"rz3 r0", CMDOPT_SEARCH, SCPE_OK, "rz3 r0", 0, 0, 0, &test_cpu_dev, 0},
        {"=5 r0", CMDOPT_UNIT, SCPE_OK, "=5 r0", 0, 0, 0, &test_cpu_dev, 0},
        {"-m+ pc", all, SCPE_INVSW, nullptr, 0, 0, 0, nullptr, 0},
        {"@out pc", all, SCPE_OK, "@out pc", 0, 0, 0, &test_cpu_dev, 0},   // @ not allowed
        {"", all, SCPE_OK, "", 0, 0, 0, &test_cpu_dev, 0},
    };
    for (const auto &c : cases) {
        cmd_switches = swmask('Z');   // cleared by every call
        number_switch = 3;
        sim_status st = -1;
        const char *rest = take_command_options(c.allowed, c.text, &st);
        EXPECT_EQ(st, c.status) << c.text;
        if (c.status != SCPE_OK) {
            EXPECT_EQ(rest, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(rest, nullptr) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
        EXPECT_EQ(cmd_switches, c.switches) << c.text;
        EXPECT_EQ(number_switch, c.number) << c.text;
        EXPECT_EQ(options_mask, c.mask) << c.text;
        EXPECT_EQ(options_device, c.device) << c.text;
        EXPECT_EQ(options_unit, c.unit < 0 ? nullptr : &c.device->units[c.unit]) << c.text;
    }
}

TEST_F(CommandOptions, SearchRadixIsTheDevicesDataRadix)
{
    sim_status st;
    // TTY's data radix is 8: "=17" is 15; CPU's is 16: 0x17.
    take_command_options(CMDOPT_SEARCH | CMDOPT_UNIT, "tty =17 0", &st);
    EXPECT_EQ(search_cond_numeric.compare[0], 15u);
    take_command_options(CMDOPT_SEARCH | CMDOPT_UNIT, "=17 0", &st);
    EXPECT_EQ(search_cond_numeric.compare[0], 0x17u);
    // A new command starts with no condition.
    take_command_options(CMDOPT_SEARCH | CMDOPT_UNIT, "0", &st);
    EXPECT_EQ(options_mask & CMDOPT_SEARCH, 0u);
    EXPECT_EQ(search_cond_numeric.compare_op, SEARCH_GE);
}

TEST_F(CommandOptions, OutputFile)
{
    char dir[] = "/tmp/tavi-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/Out.Log";   // the name keeps its case
    sim_status st;
    const char *rest = take_command_options(CMDOPT_OUT_FILE | CMDOPT_UNIT,
                                            ("@" + path + " -h pc").c_str(), &st);
    ASSERT_EQ(st, SCPE_OK);
    EXPECT_STREQ(rest, "pc");
    EXPECT_EQ(options_mask, CMDOPT_OUT_FILE);
    ASSERT_NE(options_out_file, nullptr);
    fputs("one\n", options_out_file);
    close_options_out_file();
    EXPECT_EQ(options_out_file, nullptr);
    // Appended, not truncated.
    take_command_options(CMDOPT_OUT_FILE, ("@" + path + " pc").c_str(), &st);
    ASSERT_EQ(st, SCPE_OK);
    fputs("two\n", options_out_file);
    close_options_out_file();
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[32] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(text, n), "one\ntwo\n");
    // A second @file fails and closes the first.
    EXPECT_EQ(take_command_options(CMDOPT_OUT_FILE, ("@" + path + " @" + path + " pc").c_str(),
                                   &st),
              nullptr);
    EXPECT_EQ(st, SCPE_ARG);
    EXPECT_EQ(options_out_file, nullptr);
    // A file that cannot be opened.
    EXPECT_EQ(take_command_options(CMDOPT_OUT_FILE, ("@" + path + "/no/such pc").c_str(), &st),
              nullptr);
    EXPECT_EQ(st, SCPE_OPENERR);
    // A bad switch after the file leaves no file open.
    EXPECT_EQ(take_command_options(CMDOPT_OUT_FILE, ("@" + path + " -1x pc").c_str(), &st),
              nullptr);
    EXPECT_EQ(st, SCPE_INVSW);
    EXPECT_EQ(options_out_file, nullptr);
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(CommandOptions, NoDefaultDeviceSelectsNoUnit)
{
    default_device = nullptr;
    sim_status st;
    EXPECT_STREQ(take_command_options(CMDOPT_SEARCH | CMDOPT_UNIT, "=1 0", &st), "0");
    EXPECT_EQ(options_device, nullptr);
    EXPECT_EQ(options_unit, nullptr);
}

}   // namespace
