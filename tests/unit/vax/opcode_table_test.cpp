// The opcode name and descriptor tables against the instruction set's
// operand lists.

#include <gtest/gtest.h>

#include <cstring>

#include "vax/board.h"
#include "vax/vax_history.h"
#include "vax/vax_mmu.h"
#include "vax/vax_opcodes.h"
#include "vax/vax_string.h"

namespace {

TEST(OpcodeTables, NamesExistExactlyWhereTheArchitectureDefinesThem)
{
    int named = 0;
    for (int i = 0; i < OPCODE_COUNT; ++i) {
        bool has_name = opcode_name_table[i] != nullptr;
        bool has_row = opcode_descriptor_table[i][0] != 0;
        named += has_name;
        // Every named row has a header (NOP and HALT decode nothing but keep
        // their name; their header is 0).
        if (!has_name) {
            EXPECT_FALSE(has_row) << std::hex << i;
        }
    }
    EXPECT_EQ(named, 304);
    for (int unnamed : {0x57, 0x59, 0x5A, 0x5B, 0x77, 0xFD, 0xFE, 0xFF, 0x100, 0x131, 0x157,
                        0x177, 0x17B, 0x180, 0x1F8})
        EXPECT_EQ(opcode_name_table[unnamed], nullptr) << std::hex << unnamed;
}

struct HeaderCase {
    const char *name;
    uint16_t header;
};

// Header words the instruction loop, the history and the symbolic layer
// depend on: specifier count, First Part Done, result class.
const HeaderCase header_cases[] = {
    {"MOVC3", 0x0D83}, {"MOVC5", 0x0D85}, {"CMPC3", 0x0C83}, {"CMPC5", 0x0C85},
    {"LOCC", 0x0B83},  {"SKPC", 0x0B83},  {"SCANC", 0x0C84}, {"SPANC", 0x0C84},
    {"CRC", 0x0384},   {"CVTPL", 0x0383}, {"INDEX", 0x0306}, {"POLYF", 0x0C03},
    {"POLYD", 0x0D03}, {"POLYG", 0x0D03}, {"EMODF", 0x0005}, {"EMODD", 0x0005},
    {"EMODG", 0x0005}, {"PUSHL", 0x0E01}, {"PUSHAB", 0x0E01}, {"PUSHAW", 0x0E01},
    {"PUSHAL", 0x0E01}, {"PUSHAQ", 0x0E01}, {"ADDH2", 0x0520}, {"ADDH3", 0x0530},
    {"TSTH", 0x0010},  {"CMPH", 0x0020},  {"CLRO", 0x0510},  {"MOVO", 0x0520},
    {"PUSHAO", 0x0E10}, {"ADDP6", 0x0D86}, {"MOVP", 0x0C83},  {"EDITPC", 0x0D84},
    {"MOVL", 0x0302},  {"CMPL", 0x0002},  {"EMUL", 0x0404},  {"HALT", 0x0000},
};

int opcode_of(const char *name)
{
    for (int i = 0; i < OPCODE_COUNT; ++i)
        if (opcode_name_table[i] && strcmp(opcode_name_table[i], name) == 0)
            return i;
    return -1;
}

TEST(OpcodeTables, HeaderWords)
{
    for (const HeaderCase &c : header_cases) {
        int op = opcode_of(c.name);
        ASSERT_GE(op, 0) << c.name;
        EXPECT_EQ(opcode_descriptor_table[op][0], c.header) << c.name;
    }
}

struct OperandCase {
    uint16_t opcode;
    int count;
    uint16_t specifiers[6];
};

// The program's own codings: ADAWI's sum as a write word, G reads as 0x10B,
// D/G/F writes by size, the bit-field base, branch displacements, MOVO's two
// octaword reads.
const OperandCase operand_cases[] = {
    {OP_ADAWI, 2, {RW, WW}},
    {OP_ADDG3, 3, {RG, RG, WQ}},
    {OP_ADDD2, 2, {RD, MQ}},
    {OP_ADDF2, 2, {RF, ML}},
    {OP_CVTFD, 2, {RF, WQ}},
    {OP_BBSSI, 3, {RL, VB, BB}},
    {OP_INSV, 4, {RL, RL, RB, VB}},
    {OP_ACBG, 4, {RG, RG, MQ, BW}},
    {OP_CASEL, 3, {RL, RL, RL}},
    {OP_SOBGTR, 2, {ML, BB}},
    {OP_EDIV, 4, {RL, RQ, WL, WL}},
    {OP_MOVO, 2, {RO, RO}},
    {OP_EMODG, 5, {RG, RW, RG, WL, WQ}},
    {OP_REMQTI, 2, {AQ, WL}},
    {OP_CALLS, 2, {RL, AB}},
    {OP_MFPR, 2, {RL, WL}},
};

TEST(OpcodeTables, OperandCodes)
{
    for (const OperandCase &c : operand_cases) {
        const uint16_t *row = opcode_descriptor_table[c.opcode];
        int count = descriptor_print_count(row[0]);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(row[i + 1], c.specifiers[i])
                << opcode_name_table[c.opcode] << " operand " << i;
        EXPECT_EQ(count, c.count) << opcode_name_table[c.opcode];
    }
}

TEST(OpcodeTables, BranchCodesAreLastAndOnlyCodesAtOrAbove0x30E)
{
    for (int i = 0; i < OPCODE_COUNT; ++i) {
        const uint16_t *row = opcode_descriptor_table[i];
        int count = descriptor_print_count(row[0]);
        for (int j = 1; j <= count; ++j)
            if (row[j] >= BB) {
                EXPECT_EQ(j, count) << opcode_name_table[i];
            }
    }
}

}  // namespace
