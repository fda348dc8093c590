// The CPU's opcode vocabulary: the name table and the descriptor table.
//
// Both tables have 512 entries: 0x000..0x0FF are the one-byte opcodes and
// 0x100 + n is the two-byte opcode 0xFD n.  A descriptor row is seven 16-bit
// words: a header, then one specifier code per operand in operand order.
// A row of zeros belongs to an unnamed opcode.
#pragma once

#include <cstdint>

// Defines the numbering and bit layouts through which instruction descriptors are read. An opcode
// number selects a row: word 0 is the header, whose fields the DR_ masks and the two header
// helpers extract, and the other six words are specifier codes, whose low four bits specifier_size
// turns into a byte count. The opcode enumerators index the same 512 rows, so those behind the
// 0xFD prefix carry 0x100. Nothing here holds changing state; both tables are constant and only
// declared.
constexpr int OPCODE_COUNT = 512;

// Mnemonics (upper case), null where the opcode has no name.
extern const char *const opcode_name_table[OPCODE_COUNT];
// Seven words leave room for at most six operands, so a three-bit count in the header is enough.
extern const uint16_t opcode_descriptor_table[OPCODE_COUNT][7];

// Header word fields.
constexpr uint16_t DR_SPECIFIERS = 0x7;       // specifiers the loop decodes
// Rows that use this field must keep bits 2:0 zero, because descriptor_print_count looks here only
// then. Header 0x0030 gives the loop no specifiers to decode but still prints three operands.
constexpr int DR_V_PRINT_SPECIFIERS = 4;      // count of an H_floating / octaword row
constexpr uint16_t DR_PRINT_SPECIFIERS = 0x70;
constexpr uint16_t DR_FPD = 0x80;             // may restart with PSL<FPD> set
constexpr int DR_V_RESULT = 8;                // history result class
constexpr uint16_t DR_RESULT = 0xF00;

// Header 0x0383 gives 0x300 >> 8 = 3, which is RESULT_LONG. The field is four bits wide, so a
// class above 0xF would be cut off.
inline int descriptor_result_class(uint16_t header)
{
    return (header & DR_RESULT) >> DR_V_RESULT;
}
// Operand count for printing: bits 2:0, or bits 6:4 when those are 0.
inline int descriptor_print_count(uint16_t header)
{
    // A nonzero low count wins: 0x0023 yields 3 and its bits 6:4 are ignored, while 0x0020 yields
    // 2. When both fields are zero the result is 0 operands.
    int n = header & DR_SPECIFIERS;
    return n ? n : (header & DR_PRINT_SPECIFIERS) >> DR_V_PRINT_SPECIFIERS;
}

// History result classes.
constexpr int RESULT_NONE = 0;
// For classes 1 to 5 the result size is 1 << (class - 1) bytes: byte 1, word 2, longword 4,
// quadword 8, octaword 16.
constexpr int RESULT_BYTE = 1;
constexpr int RESULT_WORD = 2;
constexpr int RESULT_LONG = 3;
constexpr int RESULT_QUAD = 4;
constexpr int RESULT_OCTA = 5;
constexpr int RESULT_R0 = 0xA;
constexpr int RESULT_R1 = 0xB;
constexpr int RESULT_R3 = 0xC;
constexpr int RESULT_R5 = 0xD;
constexpr int RESULT_STACK = 0xE;

// Specifier codes: access * 0x100 + data type.
constexpr uint16_t SPEC_ACCESS = 0x300;
// The access kinds occupy bits 9:8, so they are compared after masking with SPEC_ACCESS and not
// tested as single flags: SPEC_WRITE contains the bits of both SPEC_MODIFY and SPEC_ADDRESS.
constexpr uint16_t SPEC_READ = 0x000;
constexpr uint16_t SPEC_MODIFY = 0x100;
constexpr uint16_t SPEC_ADDRESS = 0x200;
constexpr uint16_t SPEC_WRITE = 0x300;
constexpr uint16_t SPEC_TYPE = 0xF;
// The integer types 0 to 4 are the base-2 logarithm of the operand size, which specifier_size
// depends on.
constexpr uint16_t TYPE_BYTE = 0;
constexpr uint16_t TYPE_WORD = 1;
constexpr uint16_t TYPE_LONG = 2;
constexpr uint16_t TYPE_QUAD = 3;
constexpr uint16_t TYPE_OCTA = 4;
constexpr uint16_t TYPE_FIELD = 8;            // variable bit-field base (vb)
// The floating types set bit 3 and keep the size logarithm in bits 2:0: 0xA gives 2 (4 bytes), 0xB
// gives 3 (8 bytes), 0xC gives 4 (16 bytes).
constexpr uint16_t TYPE_F = 0xA;
constexpr uint16_t TYPE_D = 0xB;
constexpr uint16_t TYPE_H = 0xC;
// The branch types break the logarithm rule: their low three bits are 6 and 7, which would give 64
// and 128 bytes, so specifier_size has to catch them first.
constexpr uint16_t TYPE_BRANCH_BYTE = 0xE;
constexpr uint16_t TYPE_BRANCH_WORD = 0xF;

constexpr uint16_t RB = 0x000, RW = 0x001, RL = 0x002, RQ = 0x003, RO = 0x004;
// RG has the same type nibble as RD, 0xB, and differs only in bit 8, which elsewhere means modify.
// Testing the access bits alone therefore classes RG as a modify operand; the whole code must be
// compared to recognize it.
constexpr uint16_t RF = 0x00A, RD = 0x00B, RG = 0x10B, RH = 0x00C;
constexpr uint16_t MB = 0x100, MW = 0x101, ML = 0x102, MQ = 0x103;
// For these codes specifier_size gives the size of the addressed item, not of the address: AQ,
// 0x203, yields 8.
constexpr uint16_t AB = 0x200, AW = 0x201, AL = 0x202, AQ = 0x203, AO = 0x204;
constexpr uint16_t WB = 0x300, WW = 0x301, WL = 0x302, WQ = 0x303, WO = 0x304;
// These three carry the same access bits as SPEC_WRITE, so the type must be examined before a code
// with 0x300 is taken for a write operand.
constexpr uint16_t VB = 0x308, BB = 0x30E, BW = 0x30F;

// Operand size in bytes of a specifier code (the bit-field base counts as a
// byte, as for printing an immediate).
inline int specifier_size(uint16_t code)
{
    // The access bits drop out here, so RL, ML, AL and WL all give 4 bytes.
    uint16_t type = code & SPEC_TYPE;
    if (type == TYPE_FIELD || type == TYPE_BRANCH_BYTE)
        return 1;
    if (type == TYPE_BRANCH_WORD)
        return 2;
    // RH, 0x00C, has low bits 4 and gives 16; RG, 0x10B, has low bits 3 and gives 8.
    return 1 << (type & 7);
}

// Opcode numbers.
enum : uint16_t {
    OP_HALT = 0x000,
    OP_NOP = 0x001,
    OP_REI = 0x002,
    OP_BPT = 0x003,
    OP_RET = 0x004,
    OP_RSB = 0x005,
    OP_LDPCTX = 0x006,
    OP_SVPCTX = 0x007,
    OP_CVTPS = 0x008,
    OP_CVTSP = 0x009,
    OP_INDEX = 0x00A,
    OP_CRC = 0x00B,
    OP_PROBER = 0x00C,
    OP_PROBEW = 0x00D,
    OP_INSQUE = 0x00E,
    OP_REMQUE = 0x00F,
    OP_BSBB = 0x010,
    OP_BRB = 0x011,
    // Conditional branches come in pairs of opposite conditions that differ only in bit 0, as with
    // 0x12 and 0x13. JSB and JMP at 0x16 and 0x17 interrupt the run and are not such a pair.
    OP_BNEQ = 0x012,
    OP_BEQL = 0x013,
    OP_BGTR = 0x014,
    OP_BLEQ = 0x015,
    OP_JSB = 0x016,
    OP_JMP = 0x017,
    OP_BGEQ = 0x018,
    OP_BLSS = 0x019,
    OP_BGTRU = 0x01A,
    OP_BLEQU = 0x01B,
    OP_BVC = 0x01C,
    OP_BVS = 0x01D,
    OP_BGEQU = 0x01E,
    OP_BLSSU = 0x01F,
    OP_ADDP4 = 0x020,
    OP_ADDP6 = 0x021,
    OP_SUBP4 = 0x022,
    OP_SUBP6 = 0x023,
    OP_CVTPT = 0x024,
    OP_MULP = 0x025,
    OP_CVTTP = 0x026,
    OP_DIVP = 0x027,
    OP_MOVC3 = 0x028,
    OP_CMPC3 = 0x029,
    OP_SCANC = 0x02A,
    OP_SPANC = 0x02B,
    OP_MOVC5 = 0x02C,
    OP_CMPC5 = 0x02D,
    OP_MOVTC = 0x02E,
    OP_MOVTUC = 0x02F,
    OP_BSBW = 0x030,
    OP_BRW = 0x031,
    OP_CVTWL = 0x032,
    OP_CVTWB = 0x033,
    OP_MOVP = 0x034,
    OP_CMPP3 = 0x035,
    OP_CVTPL = 0x036,
    OP_CMPP4 = 0x037,
    OP_EDITPC = 0x038,
    OP_MATCHC = 0x039,
    OP_LOCC = 0x03A,
    OP_SKPC = 0x03B,
    OP_MOVZWL = 0x03C,
    OP_ACBW = 0x03D,
    OP_MOVAW = 0x03E,
    OP_PUSHAW = 0x03F,
    // The floating arithmetic blocks share one layout: from an F opcode in 0x40..0x55, add 0x20
    // for D, 0x100 for G and 0x120 for H. ADDF2 0x040 thus corresponds to ADDD2 0x060, ADDG2 0x140
    // and ADDH2 0x160.
    OP_ADDF2 = 0x040,
    OP_ADDF3 = 0x041,
    OP_SUBF2 = 0x042,
    OP_SUBF3 = 0x043,
    OP_MULF2 = 0x044,
    OP_MULF3 = 0x045,
    OP_DIVF2 = 0x046,
    OP_DIVF3 = 0x047,
    OP_CVTFB = 0x048,
    OP_CVTFW = 0x049,
    OP_CVTFL = 0x04A,
    OP_CVTRFL = 0x04B,
    OP_CVTBF = 0x04C,
    OP_CVTWF = 0x04D,
    OP_CVTLF = 0x04E,
    OP_ACBF = 0x04F,
    OP_MOVF = 0x050,
    OP_CMPF = 0x051,
    OP_MNEGF = 0x052,
    OP_TSTF = 0x053,
    OP_EMODF = 0x054,
    OP_POLYF = 0x055,
    OP_CVTFD = 0x056,
    OP_ADAWI = 0x058,
    OP_INSQHI = 0x05C,
    OP_INSQTI = 0x05D,
    OP_REMQHI = 0x05E,
    OP_REMQTI = 0x05F,
    OP_ADDD2 = 0x060,
    OP_ADDD3 = 0x061,
    OP_SUBD2 = 0x062,
    OP_SUBD3 = 0x063,
    OP_MULD2 = 0x064,
    OP_MULD3 = 0x065,
    OP_DIVD2 = 0x066,
    OP_DIVD3 = 0x067,
    OP_CVTDB = 0x068,
    OP_CVTDW = 0x069,
    OP_CVTDL = 0x06A,
    OP_CVTRDL = 0x06B,
    OP_CVTBD = 0x06C,
    OP_CVTWD = 0x06D,
    OP_CVTLD = 0x06E,
    OP_ACBD = 0x06F,
    OP_MOVD = 0x070,
    OP_CMPD = 0x071,
    OP_MNEGD = 0x072,
    OP_TSTD = 0x073,
    OP_EMODD = 0x074,
    OP_POLYD = 0x075,
    OP_CVTDF = 0x076,
    OP_ASHL = 0x078,
    OP_ASHQ = 0x079,
    OP_EMUL = 0x07A,
    OP_EDIV = 0x07B,
    OP_CLRQ = 0x07C,
    OP_MOVQ = 0x07D,
    OP_MOVAQ = 0x07E,
    OP_PUSHAQ = 0x07F,
    // Byte, word and longword forms lie 0x20 apart from here through DECB at 0x97: ADDB2 0x80,
    // ADDW2 0xA0, ADDL2 0xC0. The regularity ends after the DEC opcodes.
    OP_ADDB2 = 0x080,
    OP_ADDB3 = 0x081,
    OP_SUBB2 = 0x082,
    OP_SUBB3 = 0x083,
    OP_MULB2 = 0x084,
    OP_MULB3 = 0x085,
    OP_DIVB2 = 0x086,
    OP_DIVB3 = 0x087,
    OP_BISB2 = 0x088,
    OP_BISB3 = 0x089,
    OP_BICB2 = 0x08A,
    OP_BICB3 = 0x08B,
    OP_XORB2 = 0x08C,
    OP_XORB3 = 0x08D,
    OP_MNEGB = 0x08E,
    OP_CASEB = 0x08F,
    OP_MOVB = 0x090,
    OP_CMPB = 0x091,
    OP_MCOMB = 0x092,
    OP_BITB = 0x093,
    OP_CLRB = 0x094,
    OP_TSTB = 0x095,
    OP_INCB = 0x096,
    OP_DECB = 0x097,
    OP_CVTBL = 0x098,
    OP_CVTBW = 0x099,
    OP_MOVZBL = 0x09A,
    OP_MOVZBW = 0x09B,
    OP_ROTL = 0x09C,
    OP_ACBB = 0x09D,
    OP_MOVAB = 0x09E,
    OP_PUSHAB = 0x09F,
    OP_ADDW2 = 0x0A0,
    OP_ADDW3 = 0x0A1,
    OP_SUBW2 = 0x0A2,
    OP_SUBW3 = 0x0A3,
    OP_MULW2 = 0x0A4,
    OP_MULW3 = 0x0A5,
    OP_DIVW2 = 0x0A6,
    OP_DIVW3 = 0x0A7,
    OP_BISW2 = 0x0A8,
    OP_BISW3 = 0x0A9,
    OP_BICW2 = 0x0AA,
    OP_BICW3 = 0x0AB,
    OP_XORW2 = 0x0AC,
    OP_XORW3 = 0x0AD,
    OP_MNEGW = 0x0AE,
    OP_CASEW = 0x0AF,
    OP_MOVW = 0x0B0,
    OP_CMPW = 0x0B1,
    OP_MCOMW = 0x0B2,
    OP_BITW = 0x0B3,
    OP_CLRW = 0x0B4,
    OP_TSTW = 0x0B5,
    OP_INCW = 0x0B6,
    OP_DECW = 0x0B7,
    OP_BISPSW = 0x0B8,
    OP_BICPSW = 0x0B9,
    OP_POPR = 0x0BA,
    OP_PUSHR = 0x0BB,
    // The low two bits of the four CHMx opcodes, 0 to 3, are the target mode number;
    // op_change_mode takes them with opcode & 3, so these values must stay consecutive from a
    // multiple of four.
    OP_CHMK = 0x0BC,
    OP_CHME = 0x0BD,
    OP_CHMS = 0x0BE,
    OP_CHMU = 0x0BF,
    OP_ADDL2 = 0x0C0,
    OP_ADDL3 = 0x0C1,
    OP_SUBL2 = 0x0C2,
    OP_SUBL3 = 0x0C3,
    OP_MULL2 = 0x0C4,
    OP_MULL3 = 0x0C5,
    OP_DIVL2 = 0x0C6,
    OP_DIVL3 = 0x0C7,
    OP_BISL2 = 0x0C8,
    OP_BISL3 = 0x0C9,
    OP_BICL2 = 0x0CA,
    OP_BICL3 = 0x0CB,
    OP_XORL2 = 0x0CC,
    OP_XORL3 = 0x0CD,
    OP_MNEGL = 0x0CE,
    OP_CASEL = 0x0CF,
    OP_MOVL = 0x0D0,
    OP_CMPL = 0x0D1,
    OP_MCOML = 0x0D2,
    OP_BITL = 0x0D3,
    OP_CLRL = 0x0D4,
    OP_TSTL = 0x0D5,
    OP_INCL = 0x0D6,
    OP_DECL = 0x0D7,
    OP_ADWC = 0x0D8,
    OP_SBWC = 0x0D9,
    OP_MTPR = 0x0DA,
    OP_MFPR = 0x0DB,
    OP_MOVPSL = 0x0DC,
    OP_PUSHL = 0x0DD,
    OP_MOVAL = 0x0DE,
    OP_PUSHAL = 0x0DF,
    OP_BBS = 0x0E0,
    OP_BBC = 0x0E1,
    OP_BBSS = 0x0E2,
    OP_BBCS = 0x0E3,
    OP_BBSC = 0x0E4,
    OP_BBCC = 0x0E5,
    OP_BBSSI = 0x0E6,
    OP_BBCCI = 0x0E7,
    OP_BLBS = 0x0E8,
    OP_BLBC = 0x0E9,
    OP_FFS = 0x0EA,
    OP_FFC = 0x0EB,
    OP_CMPV = 0x0EC,
    OP_CMPZV = 0x0ED,
    OP_EXTV = 0x0EE,
    OP_EXTZV = 0x0EF,
    OP_INSV = 0x0F0,
    OP_ACBL = 0x0F1,
    OP_AOBLSS = 0x0F2,
    OP_AOBLEQ = 0x0F3,
    OP_SOBGEQ = 0x0F4,
    OP_SOBGTR = 0x0F5,
    OP_CVTLB = 0x0F6,
    OP_CVTLW = 0x0F7,
    OP_ASHP = 0x0F8,
    OP_CVTLP = 0x0F9,
    OP_CALLG = 0x0FA,
    OP_CALLS = 0x0FB,
    OP_XFC = 0x0FC,
    // From here on the number is 0x100 plus the byte after the 0xFD prefix, so CVTDH, 0x132,
    // appears in the instruction stream as FD 32.
    OP_CVTDH = 0x132,
    OP_CVTGF = 0x133,
    OP_ADDG2 = 0x140,
    OP_ADDG3 = 0x141,
    OP_SUBG2 = 0x142,
    OP_SUBG3 = 0x143,
    OP_MULG2 = 0x144,
    OP_MULG3 = 0x145,
    OP_DIVG2 = 0x146,
    OP_DIVG3 = 0x147,
    OP_CVTGB = 0x148,
    OP_CVTGW = 0x149,
    OP_CVTGL = 0x14A,
    OP_CVTRGL = 0x14B,
    OP_CVTBG = 0x14C,
    OP_CVTWG = 0x14D,
    OP_CVTLG = 0x14E,
    OP_ACBG = 0x14F,
    OP_MOVG = 0x150,
    OP_CMPG = 0x151,
    OP_MNEGG = 0x152,
    OP_TSTG = 0x153,
    OP_EMODG = 0x154,
    OP_POLYG = 0x155,
    OP_CVTGH = 0x156,
    OP_ADDH2 = 0x160,
    OP_ADDH3 = 0x161,
    OP_SUBH2 = 0x162,
    OP_SUBH3 = 0x163,
    OP_MULH2 = 0x164,
    OP_MULH3 = 0x165,
    OP_DIVH2 = 0x166,
    OP_DIVH3 = 0x167,
    OP_CVTHB = 0x168,
    OP_CVTHW = 0x169,
    OP_CVTHL = 0x16A,
    OP_CVTRHL = 0x16B,
    OP_CVTBH = 0x16C,
    OP_CVTWH = 0x16D,
    OP_CVTLH = 0x16E,
    OP_ACBH = 0x16F,
    OP_MOVH = 0x170,
    OP_CMPH = 0x171,
    OP_MNEGH = 0x172,
    OP_TSTH = 0x173,
    OP_EMODH = 0x174,
    OP_POLYH = 0x175,
    OP_CVTHG = 0x176,
    OP_CLRO = 0x17C,
    OP_MOVO = 0x17D,
    OP_MOVAO = 0x17E,
    OP_PUSHAO = 0x17F,
    OP_CVTFH = 0x198,
    OP_CVTFG = 0x199,
    OP_CVTHF = 0x1F6,
    OP_CVTHD = 0x1F7,
};

// The one-byte opcode that introduces the two-byte opcodes.
constexpr uint16_t OPCODE_ESCAPE_FD = 0xFD;
