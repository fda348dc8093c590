// PDP-11 compatibility-mode printer and parser, and radix-50 words.

#include <gtest/gtest.h>

#include "framework/scp.h"
#include "symbolic_test_util.h"
#include "vax/vax_symbolic.h"

namespace {

// The count handed to the printer is the vector's own length, so a test cuts an instruction short
// by passing fewer values.
std::string cm_print(const std::vector<sim_value> &values, sim_addr address, int32_t switches,
                     sim_status *status)
{
    return printed([&](FILE *st) {
        return cm_print_instruction(st, values.data(), address, switches,
                                    static_cast<uint32_t>(values.size()));
    }, status);
}

struct PrintCase {
    std::vector<unsigned> words;   // instruction and operand words
    sim_addr address;
    const char *text;
};

// Instruction words are octal; operand words and the numbers in the text are hexadecimal.
// PC-relative operands count from the address after their own word: in MOV @1014,1026 the first
// index word ends at 1004 and 1004 + 10 = 1014, the second ends at 1006 and 1006 + 20 = 1026.
// Branches count words from the next instruction: 0000401 gives 1002 + 2 * 1 = 1004, while SOB
// subtracts, 1002 - 2 * 3 = FFC.
const PrintCase print_cases[] = {
    {{0010203}, 0x1000, "MOV R2,R3"},
    {{0012737, 0x1234, 0x2000}, 0x1000, "MOV #1234,@#2000"},
    {{0016162, 4, 6}, 0x1000, "MOV 4(R1),6(R2)"},
    {{0017767, 0x10, 0x20}, 0x1000, "MOV @1014,1026"},
    {{0000207}, 0x1000, "RTS PC"},
    {{0004767, 0x0010}, 0x1000, "JSR PC,1014"},
    {{0000401}, 0x1000, "BR 1004"},
    {{0000777}, 0x1000, "BR 1000"},
    {{0077103}, 0x1000, "SOB R1,FFC"},
    {{0000243}, 0x1000, "CLV CLC"},
    {{0000257}, 0x1000, "CCC"},
    {{0000277}, 0x1000, "SCC"},
    {{0000233}, 0x1000, "SPL 3"},
    {{0104477}, 0x1000, "TRAP 3F"},
    {{0006437}, 0x1000, "MARK 1F"},
    {{0070301}, 0x1000, "MUL R1,R3"},
    {{0074201}, 0x1000, "XOR R2,R1"},
    {{0005046}, 0x1000, "CLR -(SP)"},
    {{0005056}, 0x1000, "CLR @-(SP)"},
    {{0005727, 0x1234}, 0x1000, "TST #1234"},
    {{0005237, 0x0400}, 0x1000, "INC @#400"},
    {{0005031}, 0x1000, "CLR @(R1)+"},
    {{0105711}, 0x1000, "TSTB (R1)"},
    {{0076030}, 0x1000, "MOVC"},
    {{0076131}, 0x1000, "MOVRCI"},
    {{0075012}, 0x1000, "FSUB R2"},
    {{0076062}, 0x1000, "L3DR R2"},
    {{0000000}, 0x1000, "HALT"},
    {{0103000}, 0x1000, "BCC 1002"},
};

TEST(CmPrint, PrintsEveryOperandClassAndMode)
{
    for (const PrintCase &c : print_cases) {
        // The zeros behind the instruction offer more values than it needs, so the status check
        // below proves that just the words used are counted.
        std::vector<sim_value> values(60, 0);
        for (size_t i = 0; i < c.words.size(); ++i) {
            values[2 * i] = c.words[i] & 0xFF;
            values[2 * i + 1] = c.words[i] >> 8;
        }
        sim_status st;
        EXPECT_EQ(cm_print(values, c.address, swmask('P'), &st), c.text) << c.text;
        // Success is one minus the number of bytes used: -1 for a single word, -5 for an
        // instruction with two operand words.
        EXPECT_EQ(st, -2 * static_cast<sim_status>(c.words.size()) + 1) << c.text;
    }
}

TEST(CmPrint, RefusesOddAddressesHighAddressesAndUnknownWords)
{
    sim_status st;
    auto mov = word_values({0010203});
    EXPECT_EQ(cm_print(mov, 0x1001, swmask('P'), &st), "");
    EXPECT_EQ(st, SCPE_ARG);
    EXPECT_EQ(cm_print(mov, 0x10000, swmask('P'), &st), "");
    EXPECT_EQ(st, SCPE_ARG);
    EXPECT_EQ(cm_print(word_values({0000010}), 0x1000, swmask('P'), &st), "");
    EXPECT_EQ(st, SCPE_ARG);
    // An index word past the values given is refused, nothing printed.
    std::vector<sim_value> short_values = {0xDF, 0x15, 0x34, 0x12};   // MOV #1234,@#....
    // The bytes DF 15 form the word 0012737, whose two operands need a word each, and just the
    // first is there.
    EXPECT_EQ(cm_print(short_values, 0x1000, swmask('P'), &st), "");
    EXPECT_EQ(st, SCPE_ARG);
}

TEST(CmPrint, Radix50Words)
{
    // Three characters pack as c1 * 1600 + c2 * 40 + c3 with codes 0 to 39, so ABC is 1683 and the
    // largest valid word is 39 * 1600 + 39 * 40 + 39 = 63999.
    struct {
        unsigned word;
        const char *text;
        sim_status status;
    } cases[] = {
        {0, "   ", -1},
        {1, "  A", -1},
        {1 * 1600 + 2 * 40 + 3, "ABC", -1},
        {27 * 1600 + 28 * 40 + 29, "$._", -1},
        {63999, "999", -1},
        {64000, "", SCPE_ARG},
        {0xFFFF, "", SCPE_ARG},
    };
    for (auto &c : cases) {
        sim_status st;
        // Any address will do, odd ones too.
        EXPECT_EQ(cm_print(word_values({c.word}), 0x1001, swmask('R'), &st), c.text);
        EXPECT_EQ(st, c.status);
    }
}

std::vector<unsigned> cm_parse(const char *text, sim_addr address, sim_status *status,
                               int32_t switches = swmask('P'))
{
    // Filled with 0xEE so that a byte the parser counts but does not store shows up as a wrong
    // word.
    std::vector<sim_value> values(60, 0xEE);
    *status = cm_parse_instruction(text, address, values.data(), switches, 60);
    // Turns the status back into words: -5 means 6 bytes, hence 3 words. A positive status is an
    // error and leaves the list empty.
    std::vector<unsigned> words;
    if (*status <= 0)
        for (int i = 0; i < (1 - *status) / 2; ++i)
            words.push_back(static_cast<unsigned>(values[2 * i] | values[2 * i + 1] << 8));
    return words;
}

TEST(CmParse, ParsesThePrintersSyntax)
{
    // The branch rows reach the limits: BR 1100 is (1100 - 1002) / 2 = 7F words forward, BR F02 is
    // 80 words back, and SOB R1,F84 is 3F words back.
    struct {
        const char *text;
        std::vector<unsigned> words;
    } cases[] = {
        {"MOV R2,R3", {0010203}},
        {"mov r2, r3", {0010203}},
        {"MOV #1234,@#2000", {0012737, 0x1234, 0x2000}},
        {"MOV @1014,1026", {0017767, 0x10, 0x20}},
        {"BR .+4", {0000401}},
        {"BR .-2", {0000776}},
        {"BR 1100", {0000577}},
        {"BR F02", {0000600}},
        {"SOB R1,1002", {0077100}},
        {"SOB R1,F84", {0077177}},
        {"CLV CLC", {0000243}},
        {"SEN SEZ SEV SEC", {0000277}},
        {"NOP", {0000240}},
        {"SPL 7", {0000237}},
        {"EMT FF", {0104377}},
        {"BLO 1000", {0103777}},
        {"ASHC @(R3)+,R4", {0073433}},
        {"JSR R5,@-(SP)", {0004556}},
    };
    for (auto &c : cases) {
        sim_status st;
        EXPECT_EQ(cm_parse(c.text, 0x1000, &st), c.words) << c.text;
        EXPECT_EQ(st, -2 * static_cast<sim_status>(c.words.size()) + 1) << c.text;
    }
}

TEST(CmParse, RefusesMalformedTextAndOutOfRangeValues)
{
    // Several rows sit one step past a limit: BR 1102 needs 80 words forward, BR .-100 needs 81
    // back, SOB R1,F82 needs 40 back, and SOB cannot go forward at all.
    const char *bad[] = {
        "FOO", "MOV R2", "MOV R2,R3 X", "MOV R2,R8", "BR 1102",   // branch offset 258
        "BR 1001", "BR .-100", "SOB R1,1004", "SOB R1,F82", "SPL 8", "MARK 40",
        "EMT 100", "NOP SEC", "CLC SEC", "CLR @(R1)", "CLR (R1", "MOV #10000,R0",
        "RTS R9", "HALT R0", "",
    };
    for (const char *text : bad) {
        sim_status st;
        cm_parse(text, 0x1000, &st);
        EXPECT_EQ(st, SCPE_ARG) << text;
    }
    sim_status st;
    cm_parse("MOV R2,R3", 0x1001, &st);
    EXPECT_EQ(st, SCPE_ARG);
    cm_parse("MOV R2,R3", 0x1000, &st, swmask('R'));   // radix-50 is examine only
    EXPECT_EQ(st, SCPE_ARG);
}

// Every word the printer names parses back to the same words, except the
// second NOP (0260), which the parser reads as the first (0240).
TEST(CmRoundTrip, EveryPrintableWordParsesBack)
{
    int printable = 0;
    for (unsigned word = 0; word <= 0xFFFF; ++word) {
        // Two operand words follow each candidate, so that an instruction with two index or
        // immediate operands can be printed in full.
        auto values = word_values({word, 0x0123, 0xFEDC});
        sim_status st;
        std::string text = cm_print(values, 0x2000, swmask('P'), &st);
        if (st > 0)
            continue;
        ++printable;
        std::vector<sim_value> parsed(60, 0);
        sim_status pst = cm_parse_instruction(text.c_str(), 0x2000, parsed.data(), swmask('P'), 60);
        if (word == 0260) {
            EXPECT_EQ(pst, -1);
            EXPECT_EQ(parsed[0] | parsed[1] << 8, 0240u);
            continue;
        }
        ASSERT_EQ(pst, st) << std::oct << word << " " << text;
        for (int i = 0; i < 1 - st; ++i)
            ASSERT_EQ(parsed[i], values[i]) << std::oct << word << " " << text;
    }
    // Guards against a printer that refuses nearly everything, which would leave the loop with
    // nothing to compare.
    EXPECT_GT(printable, 59000);
}

TEST(CmTable, HasTheDocumentedRows)
{
    EXPECT_EQ(cm_opcode_count, 173u);
    // A character's position is its radix-50 code: space is 0, A is 1, 9 is 39.
    EXPECT_STREQ(radix50_alphabet, " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789");
}

}  // namespace
