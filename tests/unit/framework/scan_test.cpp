// Line input, tokens, switches and number conversion.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/test_machine.h"

namespace {

// Feeds text to read_input_line through a memory stream.
std::string read_line_from(const std::string &text, int size = CMD_LINE_SIZE)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::vector<char> buffer(size);
    char *line = read_input_line(nullptr, buffer.data(), size, f);
    fclose(f);
    return line ? line : "<eof>";
}

TEST(ReadInputLine, CutsAndTrims)
{
    EXPECT_EQ(read_line_from("\xEF\xBB\xBFSHOW TIME\r\n"), "SHOW TIME");
    EXPECT_EQ(read_line_from("   spaced out  \n"), "spaced out");
    EXPECT_EQ(read_line_from("; a comment\n"), "");
    EXPECT_EQ(read_line_from("# another\n"), "");
    EXPECT_EQ(read_line_from(""), "<eof>");
}

TEST(ReadInputLine, OverlongLinesAreMarkedAndTheirTailConsumed)
{
    std::string text = std::string(20, 'a') + "EXIT\nnext\n";
    FILE *f = fmemopen(text.data(), text.size(), "r");
    char buffer[8];
    ASSERT_NE(read_input_line(nullptr, buffer, sizeof buffer, f), nullptr);
    EXPECT_TRUE(input_line_overflow);
    char *line = read_input_line(nullptr, buffer, sizeof buffer, f);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "next");   // the tail never appears as a line
    EXPECT_FALSE(input_line_overflow);
    fclose(f);
}

TEST(ScanToken, QuotesAndEscapes)
{
    char token[64];
    const char *rest = scan_token("'a b'c", token, sizeof token, 0, false, true, '\\');
    EXPECT_STREQ(token, "'a b'");
    EXPECT_STREQ(rest, "c");
    rest = scan_token("\"x\\\"y\" z", token, sizeof token, 0, false, true, '\\');
    EXPECT_STREQ(token, "\"x\\\"y\"");
    EXPECT_STREQ(rest, "z");
    rest = scan_token("abc=def", token, sizeof token, '=', true, false, 0);
    EXPECT_STREQ(token, "ABC");
    EXPECT_STREQ(rest, "def");
    rest = scan_token("abcdefgh", token, 4, 0, true, false, 0);   // bounded
    EXPECT_STREQ(token, "ABC");
}

TEST(ScanCommandName, BangTakesTheRest)
{
    char word[32];
    EXPECT_STREQ(scan_command_name("!dir /tmp", word, sizeof word), "dir /tmp");
    EXPECT_STREQ(word, "!");
    EXPECT_STREQ(scan_command_name("! dir", word, sizeof word), "dir");
    EXPECT_STREQ(word, "!");
    EXPECT_STREQ(scan_command_name("exam pc", word, sizeof word), "pc");
    EXPECT_STREQ(word, "EXAM");
}

TEST(AbbrevCompare, PrefixRule)
{
    EXPECT_TRUE(keyword_matches("ex", "EXAMINE"));
    EXPECT_TRUE(keyword_matches("E", "EXAMINE"));
    EXPECT_FALSE(keyword_matches("EXAMINES", "EXAMINE"));
    EXPECT_FALSE(keyword_matches("X", "EXAMINE"));
    EXPECT_EQ(compare_nocase("abc", "ABC"), 0);
    EXPECT_NE(compare_nocase("abc", "ABD"), 0);
}

TEST(Switches, LettersAndNumbers)
{
    uint32_t bits;
    int32_t number = 0;
    EXPECT_EQ(parse_switch_token("-ab", &bits, &number), 1);
    uint32_t lower = bits;
    EXPECT_EQ(parse_switch_token("-AB", &bits, &number), 1);
    EXPECT_EQ(bits, lower);
    EXPECT_EQ(bits, swmask('A') | swmask('B'));
    EXPECT_EQ(parse_switch_token("-2", &bits, &number), 2);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(parse_switch_token("-2", &bits, nullptr), 0);   // start-up takes no numbers
    EXPECT_EQ(parse_switch_token("-2x", &bits, &number), 0);
    EXPECT_EQ(parse_switch_token("-a1", &bits, &number), 0);
    EXPECT_EQ(parse_switch_token("plain", &bits, &number), 1);
    EXPECT_EQ(bits, 0u);

    cmd_switches = 0;
    EXPECT_STREQ(take_switches("-q -V rest"), "rest");
    EXPECT_EQ(cmd_switches, swmask('Q') | swmask('V'));
    EXPECT_EQ(take_switches("-q+ rest"), nullptr);
    cmd_switches = 0;
}

struct ValueCase {
    const char *text;
    uint32_t radix;
    sim_value value;
    const char *rest;   // NULL: the conversion fails
};

class TextToValue : public testing::TestWithParam<ValueCase> {};

TEST_P(TextToValue, RadixAndPrefixes)
{
    const ValueCase &c = GetParam();
    const char *end;
    sim_value v = text_to_value(c.text, &end, c.radix);
    if (!c.rest) {
        EXPECT_EQ(end, c.text);
        EXPECT_EQ(v, 0u);
    } else {
        EXPECT_EQ(v, c.value);
        EXPECT_STREQ(end, c.rest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TextToValue,
    testing::Values(ValueCase{"12A", 10, 12, "A"}, ValueCase{"0x1G", 0, 0, nullptr},
                    ValueCase{"0b101", 0, 5, ""}, ValueCase{"017", 0, 15, ""},
                    ValueCase{"017", 10, 17, ""}, ValueCase{"ff", 16, 255, ""},
                    ValueCase{"0XFF", 16, 255, ""}, ValueCase{"19", 8, 0, nullptr},
                    ValueCase{"", 10, 0, nullptr}, ValueCase{"10", 37, 0, nullptr},
                    ValueCase{"  42 rest", 10, 42, " rest"}));

TEST(ParseUnsigned, LimitsAndOverflow)
{
    sim_status st;
    EXPECT_EQ(parse_unsigned("8", 10, 8, &st), 8u);
    EXPECT_EQ(st, SCPE_OK);
    parse_unsigned("9", 10, 8, &st);
    EXPECT_EQ(st, SCPE_ARG);
    parse_unsigned("12x", 10, 100, &st);
    EXPECT_EQ(st, SCPE_ARG);
    parse_unsigned("FFFFFFFFFFFFFFFF", 16, UINT64_MAX, &st);
    EXPECT_EQ(st, SCPE_OK);
    // A number too large for 64 bits is invalid, not wrapped.
    parse_unsigned("10000000000000000", 16, UINT64_MAX, &st);
    EXPECT_EQ(st, SCPE_ARG);
    parse_unsigned("18446744073709551616", 10, UINT64_MAX, &st);
    EXPECT_EQ(st, SCPE_ARG);
}

TEST(StringBounds, CopyAndAppend)
{
    char buf[6];
    EXPECT_EQ(str_copy_bounded(buf, "abcdefgh", sizeof buf), 8u);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(str_append_bounded(buf, "xy", sizeof buf), 7u);
    EXPECT_STREQ(buf, "abcde");
    strcpy(buf, "ab");
    EXPECT_EQ(str_append_bounded(buf, "cd", sizeof buf), 4u);
    EXPECT_STREQ(buf, "abcd");
}

}   // namespace
