// The VAX instruction printer and parser and the machine hooks that
// EXAMINE, DEPOSIT and EVALUATE call.

#include <gtest/gtest.h>

#include "framework/scp.h"
#include "symbolic_test_util.h"
#include "vax/vax_cpu.h"
#include "vax/vax_symbolic.h"

namespace {

// Checks the VAX instruction printer and parser against tables that pair bytes with text, then
// exercises the symbolic hooks on the CPU and on a byte-wide device. Successful calls return 1
// minus the number of bytes used, so zero and negative results are successes and positive ones are
// errors. Printed text is collected through an in-memory stream, while parsed bytes are read back
// from an array of values. The printer's table also serves as parser input, so the two directions
// must agree. The hook tests depend on global settings, which a fixture prepares before each test.
std::string print_instruction(std::initializer_list<unsigned> bytes, sim_addr address,
                              sim_status *status)
{
    auto values = byte_values(bytes);
    return printed([&](FILE *st) {
        return vax_print_instruction(st, address, values.data(), VAX_SYMBOLIC_DEPTH);
    }, status);
}

// One instruction, its expected text and its expected result. MOVL #12345678,R0 takes an opcode, a
// specifier, four immediate bytes and a register byte, 7 in all, so status is 1 - 7 = -6. Refused
// encodings carry an empty text and SCPE_ARG.
struct PrintCase {
    std::initializer_list<unsigned> bytes;
    const char *text;
    sim_status status;
};

// At address 0x1000.
const PrintCase print_cases[] = {
    {{0xD0, 0x8F, 0x78, 0x56, 0x34, 0x12, 0x50}, "MOVL #12345678,R0", -6},
    {{0xD0, 0x05, 0x50}, "MOVL #5,R0", -2},
    {{0xD0, 0x8F, 0x05, 0x00, 0x00, 0x00, 0x50}, "MOVL I^#5,R0", -6},
    {{0x90, 0x8F, 0xFF, 0x50}, "MOVB #FF,R0", -3},
    {{0xD0, 0xA1, 0xFC, 0x50}, "MOVL -4(R1),R0", -3},
    {{0xD0, 0xA1, 0x7F, 0x50}, "MOVL 7F(R1),R0", -3},
    {{0xD0, 0xC1, 0x10, 0x00, 0x50}, "MOVL W^10(R1),R0", -4},
    {{0xD0, 0xC1, 0xFF, 0x00, 0x50}, "MOVL W^FF(R1),R0", -4},
    {{0xD0, 0xC1, 0x00, 0x01, 0x50}, "MOVL 100(R1),R0", -4},
    {{0xD0, 0xC1, 0x00, 0x80, 0x50}, "MOVL -8000(R1),R0", -4},
    {{0xD0, 0xE1, 0x00, 0x00, 0x00, 0x80, 0x50}, "MOVL -80000000(R1),R0", -6},
    {{0xD0, 0xE1, 0xFE, 0xFF, 0xFF, 0xFF, 0x50}, "MOVL L^-2(R1),R0", -6},
    {{0xD0, 0xE1, 0x00, 0x00, 0x01, 0x00, 0x50}, "MOVL 10000(R1),R0", -6},
    {{0xD0, 0xB1, 0x04, 0x50}, "MOVL @4(R1),R0", -3},
    {{0xD0, 0xDE, 0x04, 0x00, 0x50}, "MOVL @W^4(SP),R0", -4},
    {{0xD0, 0x9F, 0x34, 0x12, 0x00, 0x00, 0x50}, "MOVL @#1234,R0", -6},
    {{0xD0, 0xAF, 0x10, 0x50}, "MOVL 1013,R0", -3},
    {{0xD0, 0xBF, 0xF0, 0x50}, "MOVL @FF3,R0", -3},
    {{0xD0, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x50}, "MOVL L^1006,R0", -6},
    {{0xD0, 0xCF, 0x00, 0x10, 0x50}, "MOVL 2004,R0", -4},
    {{0xD0, 0x42, 0xA1, 0x04, 0x50}, "MOVL 4(R1)[R2],R0", -4},
    {{0xD0, 0x4E, 0x9F, 0x00, 0x20, 0x00, 0x00, 0x50}, "MOVL @#2000[SP],R0", -7},
    {{0xD0, 0x81, 0x91, 0x00, 0x00}, "MOVL (R1)+,@(R1)+", -2},
    {{0xD0, 0x7E, 0x61}, "MOVL -(SP),(R1)", -2},
    {{0xD0, 0x5C, 0x5D}, "MOVL AP,FP", -2},
    {{0x7D, 0x8F, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00, 0x50}, "MOVQ #123456789,R0", -10},
    {{0x7D, 0x8F, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x50}, "MOVQ I^#5,R0", -10},
    {{0x7D, 0x8F, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x50}, "MOVQ #1000000000,R0", -10},
    {{0xFD, 0x7D, 0x8F, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50},
     "MOVO #1234,R0", -19},
    {{0xFD, 0x7D, 0x50, 0x54}, "MOVO R0,R4", -3},
    {{0xFD, 0x61, 0x50, 0x51, 0x52}, "ADDH3 R0,R1,R2", -4},
    {{0x11, 0xFE}, "BRB 1000", -1},
    {{0x31, 0xFD, 0xFF}, "BRW 1000", -2},
    {{0x13, 0x7F}, "BEQL 1081", -1},
    {{0xE0, 0x01, 0x60, 0xFC}, "BBS #1,(R0),1000", -3},
    {{0x9D, 0x01, 0x02, 0x50, 0x00, 0x10}, "ACBB #1,#2,R0,2006", -5},
    {{0x8F, 0x50, 0x00, 0x02}, "CASEB R0,#0,#2", -3},
    {{0x50, 0x0C, 0x51}, "MOVF #C,R1", -2},
    {{0xFB, 0x02, 0xEF, 0x10, 0x00, 0x00, 0x00}, "CALLS #2,L^1017", -6},
    {{0x01}, "NOP", 0},
    {{0x57}, "", SCPE_ARG},
    {{0xFD, 0x00}, "", SCPE_ARG},
    {{0xD0, 0x41, 0x42, 0x51, 0x50}, "", SCPE_ARG},   // index on an index
};

TEST(VaxPrint, EveryOperandForm)
{
    // Relative operands print as absolute targets, counted from the address after the
    // displacement. For D0 AF 10 at 0x1000 that address is 0x1003, and adding 0x10 gives the 1013
    // in the text.
    for (const PrintCase &c : print_cases) {
        sim_status st;
        EXPECT_EQ(print_instruction(c.bytes, 0x1000, &st), c.text) << c.text;
        // The print call in the check above fills st, so this check has to come second.
        EXPECT_EQ(st, c.status) << c.text;
    }
}

TEST(VaxPrint, RefusesAnInstructionRunningPastTheValues)
{
    // The 8F specifier of a MOVL needs four immediate bytes, but only two follow it here. The
    // vector holds exactly the four values announced in the call, so reading on would leave the
    // array.
    std::vector<sim_value> values = {0xD0, 0x8F, 0x78, 0x56};
    sim_status st;
    std::string text = printed([&](FILE *s) {
        return vax_print_instruction(s, 0x1000, values.data(), 4);
    }, &st);
    EXPECT_EQ(st, SCPE_ARG);
    EXPECT_EQ(text, "");   // nothing half-printed
}

// Returns just the bytes the parser reports as used, 1 - *status of them, or an empty vector when
// it refuses the text. A result of -2 yields three bytes.
std::vector<unsigned> parse_instruction(const char *text, sim_addr address, sim_status *status)
{
    // The nonzero fill exposes an entry that the parser counts but does not write; with a zero
    // fill, a missing 00 byte would go unnoticed.
    std::vector<sim_value> values(VAX_SYMBOLIC_DEPTH, 0xEE);
    *status = vax_parse_instruction(text, address, values.data(), VAX_SYMBOLIC_DEPTH);
    std::vector<unsigned> bytes;
    if (*status <= 0)
        for (int i = 0; i < 1 - *status; ++i)
            bytes.push_back(static_cast<unsigned>(values[i]));
    return bytes;
}

// The expected status is not stored, because it follows from the length of bytes. An empty list
// can stand for refusal since even the shortest instruction, such as NOP, has one byte.
struct ParseCase {
    const char *text;
    std::vector<unsigned> bytes;   // empty: refused with SCPE_ARG
};

// At address 0x1000.
const ParseCase parse_cases[] = {
    {"MOVL #12345678,R0", {0xD0, 0x8F, 0x78, 0x56, 0x34, 0x12, 0x50}},
    {"MOVL #5,R0", {0xD0, 0x05, 0x50}},
    {"MOVL I^#5,R0", {0xD0, 0x8F, 0x05, 0x00, 0x00, 0x00, 0x50}},
    {"movl #5, r0", {0xD0, 0x05, 0x50}},
    {"CLRD R0", {0x7C, 0x50}},
    {"CLRF R1", {0xD4, 0x51}},
    {"MOVAH (R1),R2", {0xFD, 0x7E, 0x61, 0x52}},
    {"BCS 1000", {0x1F, 0xFE}},
    {"MOVL R12,R13", {0xD0, 0x5C, 0x5D}},
    {"MOVL R14,R15", {0xD0, 0x5E, 0x5F}},
    {"MOVL R011,R1", {0xD0, 0x5B, 0x51}},
    {"MOVL R16,R0", {}},
    {"BRB 1081", {0x11, 0x7F}},
    {"BRB F82", {0x11, 0x80}},
    {"BRB 1082", {}},
    {"BRW 1082", {0x31, 0x7F, 0x00}},
    {"BRW 9003", {}},
    {"MOVB #-80,R0", {0x90, 0x8F, 0x80, 0x50}},
    {"MOVB #-81,R0", {}},
    {"MOVB #+7F,R0", {0x90, 0x8F, 0x7F, 0x50}},
    {"MOVB #+80,R0", {}},
    {"MOVB #FF,R0", {0x90, 0x8F, 0xFF, 0x50}},
    {"MOVB #100,R0", {}},
    {"MOVW #-8000,R0", {0xB0, 0x8F, 0x00, 0x80, 0x50}},
    {"MOVW #-8001,R0", {}},
    {"MOVL #-1,R0", {0xD0, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0x50}},
    {"MOVL #100000000,R0", {}},
    {"MOVQ #-1,R0", {0x7D, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x50}},
    {"MOVQ #10000000000000000,R0", {}},
    {"MOVF #40C00000,R0", {0x50, 0x8F, 0x00, 0x00, 0xC0, 0x40, 0x50}},
    {"MOVL S^#3F,R0", {0xD0, 0x3F, 0x50}},
    {"MOVL S^#40,R0", {}},
    {"MOVL S^#-1,R0", {}},
    {"MOVL @#1234,R0", {0xD0, 0x9F, 0x34, 0x12, 0x00, 0x00, 0x50}},
    {"MOVL @#100000000,R0", {}},
    {"MOVL 1013,R0", {0xD0, 0xAF, 0x10, 0x50}},
    {"MOVL @FF3,R0", {0xD0, 0xBF, 0xF0, 0x50}},
    {"MOVL W^1013,R0", {0xD0, 0xCF, 0x0F, 0x00, 0x50}},
    {"MOVL L^1006,R0", {0xD0, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x50}},
    {"MOVL B^2000,R0", {}},
    {"MOVL 7F(R1),R0", {0xD0, 0xA1, 0x7F, 0x50}},
    {"MOVL FF(R1),R0", {0xD0, 0xA1, 0xFF, 0x50}},
    {"MOVL +FF(R1),R0", {0xD0, 0xC1, 0xFF, 0x00, 0x50}},
    {"MOVL -80(R1),R0", {0xD0, 0xA1, 0x80, 0x50}},
    {"MOVL -81(R1),R0", {0xD0, 0xC1, 0x7F, 0xFF, 0x50}},
    {"MOVL 80000000(R1),R0", {0xD0, 0xE1, 0x00, 0x00, 0x00, 0x80, 0x50}},
    {"MOVL W^FF(R1),R0", {0xD0, 0xC1, 0xFF, 0x00, 0x50}},
    {"MOVL B^100(R1),R0", {}},
    {"MOVL L^80000000(R1),R0", {}},
    {"MOVL @W^4(SP),R0", {0xD0, 0xDE, 0x04, 0x00, 0x50}},
    {"MOVL 100000000(R1),R0", {}},
    {"MOVL (R1)[R2],R0", {0xD0, 0x42, 0x61, 0x50}},
    {"MOVL @R1[R2],R0", {0xD0, 0x42, 0x61, 0x50}},
    {"MOVL @R1,R0", {0xD0, 0x61, 0x50}},
    {"MOVL R1[R2],R0", {}},
    {"MOVL -(R1),(R1)+", {0xD0, 0x71, 0x81}},
    {"MOVL @(R1)+,R0", {0xD0, 0x91, 0x50}},
    {"MOVL @(R1),R0", {}},
    {"MOVL +(R1),R0", {}},
    {"MOVL (R1,R0", {}},
    {"MOVL (R1)[R2,R0", {}},
    {"MOVL #5,R0 X", {}},
    {"MOVL #5", {}},
    {"MOVL ,R0", {}},
    {"FOO R0", {}},
    {"ADDH3 R0,R1,R2", {0xFD, 0x61, 0x50, 0x51, 0x52}},
    {"NOP", {0x01}},
    {"NOP R0", {}},
    {"CALLS #2,1017", {0xFB, 0x02, 0xAF, 0x13}},
};

TEST(VaxParse, SpecifierSyntaxAndLimits)
{
    // Several rows sit on either side of a limit. BRB at 0x1000 counts from 0x1002, so it reaches
    // from F82 (-80 hex) to 1081 (+7F), and 1082 is refused. An unsigned byte immediate may go up
    // to FF, but an explicit plus sign makes it signed: +7F is accepted and +80 is not.
    for (const ParseCase &c : parse_cases) {
        sim_status st;
        std::vector<unsigned> bytes = parse_instruction(c.text, 0x1000, &st);
        if (c.bytes.empty()) {
            EXPECT_EQ(st, SCPE_ARG) << c.text;
        } else {
            EXPECT_EQ(bytes, c.bytes) << c.text;
            // Three bytes give 1 - 3 = -2. The cast comes before the subtraction because size() is
            // unsigned and the difference would otherwise wrap instead of going negative.
            EXPECT_EQ(st, 1 - static_cast<sim_status>(c.bytes.size())) << c.text;
        }
    }
}

// Every printed form above parses back to its own bytes.
TEST(VaxParse, PrintedFormsParseBack)
{
    // The W^, L^ and I^ prefixes in the printed text are what make this work. C1 FF 00 prints as
    // W^FF(R1); a bare FF(R1) would parse to the shorter A1 FF, and a bare #5 to a one-byte
    // literal instead of 8F and a longword.
    for (const PrintCase &c : print_cases) {
        if (c.status > 0)
            continue;
        sim_status st;
        // The address must be the one the table was printed for, since branch and relative
        // operands appear as absolute targets: BRB 1000 encodes to 11 FE only at 0x1000.
        std::vector<unsigned> bytes = parse_instruction(c.text, 0x1000, &st);
        std::vector<unsigned> expected(c.bytes.begin(), c.bytes.begin() + (1 - c.status));
        EXPECT_EQ(bytes, expected) << c.text;
    }
}

// ---------------------------------------------------------------------------
// The hooks, on the machine's CPU (device 0) and on another byte-wide
// device.

DEVICE byte_device = {.name = "BYTES", .addr_radix = 16, .addr_width = 16, .addr_step = 1,
                      .data_radix = 16, .data_width = 8};
UNIT byte_unit = {};

// Calls the print hook with the bytes zero-padded to examine_depth values. That global must be at
// least the number of bytes given, because byte_values stores them without a bounds check; the
// fixture raises it first.
std::string hook_print(std::initializer_list<unsigned> bytes, sim_addr address, UNIT *unit,
                       int32_t switches, sim_status *status)
{
    auto values = byte_values(bytes, examine_depth);
    return printed([&](FILE *st) {
        return vax_print_symbolic(st, values.data(), address, unit, switches);
    }, status);
}

// Gives each hook test a value array deep enough for an instruction and a cleared number_switch.
// examine_depth is saved and restored, whereas number_switch is simply set to 0 again.
class SymbolicHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        byte_unit.device = &byte_device;
        saved_depth = examine_depth;
        examine_depth = VAX_SYMBOLIC_DEPTH;
        number_switch = 0;
    }
    void TearDown() override
    {
        examine_depth = saved_depth;
        number_switch = 0;
    }
    uint32_t saved_depth = 1;
    // Evaluated when the fixture object is constructed, before SetUp runs, so device_list must
    // already have the CPU as its first entry.
    UNIT *cpu = &device_list[0]->units[0];
    // Points to the static unit shared by these tests; SetUp attaches its device.
    UNIT *bytes = &byte_unit;
};

TEST_F(SymbolicHooks, PrintsNumbersCharactersAndInstructions)
{
    // Values are little-endian and their size comes from the switches or else the unit: a longword
    // on the CPU, a byte on the other device. Numbers are padded to the full width, so 78 56 with
    // L and O becomes 00005678 hex and prints as 11 octal digits. Characters print from the
    // highest address down, which turns A, B, C, 01 into <01>CBA.
    struct {
        std::initializer_list<unsigned> bytes;
        UNIT *unit;
        int32_t switches;
        int32_t number_switch;
        const char *text;
        sim_status status;
    } cases[] = {
        {{0x78, 0x56, 0x34, 0x12}, cpu, 0, 0, "12345678", -3},
        {{0x78, 0x56, 0x34, 0x12}, nullptr, 0, 0, "12345678", -3},
        {{0x78, 0x56}, cpu, static_cast<int32_t>(swmask('W')), 0, "5678", -1},
        {{0x78, 0x56}, cpu, static_cast<int32_t>(swmask('B') | swmask('D')), 0, "120", 0},
        {{0x08, 0x00}, cpu, static_cast<int32_t>(swmask('W')), 8, "000010", -1},
        {{0x78, 0x56}, bytes, 0, 0, "78", 0},
        {{0x78, 0x56}, bytes, static_cast<int32_t>(swmask('L') | swmask('O')), 0, "00000053170", -3},
        {{'A', 'B', 'C', 0x01}, cpu, static_cast<int32_t>(swmask('A')), 0, "<01>CBA", -3},
        {{'A' | 0x80, 'B'}, cpu, static_cast<int32_t>(swmask('C') | swmask('W')), 0, "BA", -1},
        {{0xD0, 0x05, 0x50}, cpu, static_cast<int32_t>(swmask('M')), 0, "MOVL #5,R0", -2},
        {{0xD0, 0x05, 0x50}, bytes, static_cast<int32_t>(swmask('M')), 0, "D0", 0},
        {{0x57, 0x00, 0x00, 0x00}, cpu, static_cast<int32_t>(swmask('M')), 0, "00000057", -3},
        {{0x83, 0x10}, cpu, static_cast<int32_t>(swmask('P')), 0, "MOV R2,R3", -1},
        {{0x00, 0x00}, cpu, static_cast<int32_t>(swmask('R')), 0, "   ", -1},
    };
    for (auto &c : cases) {
        // This sets the global that the hook reads as default radix, here 8 for one row. The last
        // row leaves it at 0, so the checks after the loop print in hexadecimal.
        number_switch = c.number_switch;
        sim_status st;
        EXPECT_EQ(hook_print(c.bytes, 0x1000, c.unit, c.switches, &st), c.text) << c.text;
        EXPECT_EQ(st, c.status) << c.text;
    }
    sim_status st;
    // Compatibility mode wants an even address; the value then prints as a
    // number.
    EXPECT_EQ(hook_print({0x83, 0x10, 0, 0}, 0x1001, cpu, static_cast<int32_t>(swmask('P')), &st),
              "00001083");
    // The word is FA00 hex, or 64000 = 40 * 40 * 40, one more than three characters from a set of
    // 40 can encode. It therefore prints as a number, and as a longword since W is not given.
    EXPECT_EQ(hook_print({0x00, 0xFA}, 0x1000, cpu, static_cast<int32_t>(swmask('R')), &st),
              "0000FA00");
}

// The stop report asks for the instruction at PC with switch M: in
// compatibility mode it is a PDP-11 instruction.
TEST_F(SymbolicHooks, InstructionAtPcInCompatibilityMode)
{
    // PSL and PC are globals of the simulated machine that later tests also see. The checks below
    // are EXPECT, not ASSERT, so a failure still reaches the lines that restore them.
    int32_t saved_psl = PSL, saved_pc = PC;
    PSL = PSL_CM;
    PC = 0x1000;
    sim_status st;
    // The bytes form the word 1083 hex, 010203 octal: opcode 01 is MOV, followed by source 02 and
    // destination 03.
    EXPECT_EQ(hook_print({0x83, 0x10}, 0x1000, cpu, static_cast<int32_t>(swmask('M')), &st),
              "MOV R2,R3");
    EXPECT_EQ(st, -1);
    // Elsewhere, or outside compatibility mode, the bytes are VAX code.
    EXPECT_EQ(hook_print({0xD0, 0x05, 0x50}, 0x1004, cpu, static_cast<int32_t>(swmask('M')), &st),
              "MOVL #5,R0");
    // PC still equals the address printed next, so this shows that a matching address is not
    // enough without the compatibility mode bit.
    PSL = 0;
    EXPECT_EQ(hook_print({0xD0, 0x05, 0x50}, 0x1000, cpu, static_cast<int32_t>(swmask('M')), &st),
              "MOVL #5,R0");
    PSL = saved_psl;
    PC = saved_pc;
}

TEST_F(SymbolicHooks, RefusesDevicesTheLayerCannotServe)
{
    // A copy differing only in data width, so the refusal can be due to nothing else. The shared
    // device stays unchanged.
    DEVICE wide = byte_device;
    wide.data_width = 16;
    UNIT unit{};
    unit.device = &wide;
    sim_status st;
    hook_print({1, 2}, 0, &unit, 0, &st);
    EXPECT_EQ(st, SCPE_ARG);
    std::vector<sim_value> values(examine_depth, 0);
    EXPECT_EQ(vax_parse_symbolic("1", &unit, 0, values.data(), 0), SCPE_ARG);
    // A unit without a device is an internal error, unlike a null unit pointer, which the hook
    // prints in the same way as the CPU.
    UNIT orphan{};
    hook_print({1, 2}, 0, &orphan, 0, &st);
    EXPECT_EQ(st, SCPE_IERR);
}

TEST_F(SymbolicHooks, ParsesCharactersNumbersAndInstructions)
{
    // Without a size switch, CPU numbers fill a longword, so ACBB gives BB AC 00 00. Text under A
    // stops at four characters, or two with W. A leading quote selects characters by itself, but
    // under C it is data and gives 22.
    struct {
        const char *text;
        UNIT *unit;
        int32_t switches;
        std::vector<unsigned> bytes;   // empty: refused
    } cases[] = {
        {"12345678", cpu, 0, {0x78, 0x56, 0x34, 0x12}},
        {"123456789", cpu, 0, {}},
        {"FF", cpu, static_cast<int32_t>(swmask('B')), {0xFF}},
        {"100", cpu, static_cast<int32_t>(swmask('B')), {}},
        {"255", cpu, static_cast<int32_t>(swmask('B') | swmask('D')), {0xFF}},
        {"12", bytes, 0, {0x12}},
        {"'AB", cpu, 0, {0x41, 0x42}},
        {"\"AB", cpu, 0, {0x41, 0x42}},
        {"\"AB", cpu, static_cast<int32_t>(swmask('C')), {0x22, 0x41, 0x42}},
        {"ABCDEF", cpu, static_cast<int32_t>(swmask('A')), {0x41, 0x42, 0x43, 0x44}},
        {"AB", cpu, static_cast<int32_t>(swmask('A') | swmask('W')), {0x41, 0x42}},
        {"'", cpu, 0, {}},
        {"NOP", cpu, 0, {0x01}},
        {"MOVL #5,R0", cpu, static_cast<int32_t>(swmask('M')), {0xD0, 0x05, 0x50}},
        {"MOVL #5,R0", bytes, 0, {}},
        {"MOV R2,R3", cpu, static_cast<int32_t>(swmask('P')), {0x83, 0x10}},
        {"ACBB", cpu, 0, {0xBB, 0xAC, 0x00, 0x00}},   // no operands: a number
    };
    for (auto &c : cases) {
        std::vector<sim_value> values(examine_depth, 0xEE);
        sim_status st = vax_parse_symbolic(c.text, c.unit, 0x1000, values.data(), c.switches);
        if (c.bytes.empty()) {
            // Any positive status counts as a refusal here; the particular error code is not
            // checked.
            EXPECT_GT(st, 0) << c.text;
            continue;
        }
        // ASSERT ends the test on an error, because the loop below uses st to work out how many
        // values to read.
        ASSERT_LE(st, 0) << c.text;
        std::vector<unsigned> bytes;
        // Masking to 8 bits is needed since the parser may return sign-extended characters that do
        // not fit in a byte.
        for (int i = 0; i < 1 - st; ++i)
            bytes.push_back(static_cast<unsigned>(values[i] & 0xFF));
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    // Characters are sign-extended into the values.
    std::vector<sim_value> values(examine_depth, 0);
    ASSERT_EQ(vax_parse_symbolic("'\xE9", cpu, 0, values.data(), 0), 0);
    // E9 as a signed byte is -17 hex, so all upper bits are set. All ones minus 16 hex gives the
    // same value, because FF - 16 = E9, whatever the width of sim_value.
    EXPECT_EQ(values[0], ~sim_value{0} - 0x16);
}

}  // namespace
