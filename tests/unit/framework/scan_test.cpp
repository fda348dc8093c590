// Line input, tokens, switches and number conversion.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/test_machine.h"

namespace {

// Feeds text to read_input_line through a memory stream.
std::string read_line_from(const std::string &text, int size = CMD_LINE_SIZE)
{
    // The const_cast is needed because fmemopen takes a non-const pointer; mode "r" never writes
    // through it. The length is passed explicitly, so the string's terminating NUL is not part of
    // the stream.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::vector<char> buffer(size);
    char *line = read_input_line(nullptr, buffer.data(), size, f);
    fclose(f);
    // NULL means end of file and is mapped to a marker, so that it stays distinct from a line that
    // is empty after trimming. The result is built before the local buffer goes away, as line may
    // point into it.
    return line ? line : "<eof>";
}

TEST(ReadInputLine, CutsAndTrims)
{
    // The three leading bytes are a UTF-8 byte order mark. It must go, or the first command of a
    // file saved with one would not be recognised; the CR of a CRLF ending must go too.
    EXPECT_EQ(read_line_from("\xEF\xBB\xBFSHOW TIME\r\n"), "SHOW TIME");
    EXPECT_EQ(read_line_from("   spaced out  \n"), "spaced out");
    // A comment gives an empty line, not NULL, so a loop that reads until NULL does not stop at
    // it.
    EXPECT_EQ(read_line_from("; a comment\n"), "");
    EXPECT_EQ(read_line_from("# another\n"), "");
    EXPECT_EQ(read_line_from(""), "<eof>");
}

TEST(ReadInputLine, OverlongLinesAreMarkedAndTheirTailConsumed)
{
    // The line has 24 characters, while the 8-byte buffer has room for 7 and the NUL. The tail
    // ends in EXIT, which would be taken for a command if the rest of the line came back as the
    // next one.
    std::string text = std::string(20, 'a') + "EXIT\nnext\n";
    FILE *f = fmemopen(text.data(), text.size(), "r");
    char buffer[8];
    ASSERT_NE(read_input_line(nullptr, buffer, sizeof buffer, f), nullptr);
    EXPECT_TRUE(input_line_overflow);
    char *line = read_input_line(nullptr, buffer, sizeof buffer, f);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "next");   // the tail never appears as a line
    // The flag describes the latest read: a line that fits clears it again, so a caller has to
    // test it before reading on.
    EXPECT_FALSE(input_line_overflow);
    fclose(f);
}

TEST(ScanToken, QuotesAndEscapes)
{
    char token[64];
    // The arguments after the size are an extra terminator (0 for none), whether to fold to upper
    // case, whether quotes group text, and the escape character. The quotes stay in the token, and
    // the closing quote ends it even though no blank follows, leaving "c".
    const char *rest = scan_token("'a b'c", token, sizeof token, 0, false, true, '\\');
    EXPECT_STREQ(token, "'a b'");
    EXPECT_STREQ(rest, "c");
    // The escaped quote does not end the string, and the escape is copied undecoded. The blank
    // after the token is skipped, so the rest starts at z.
    rest = scan_token("\"x\\\"y\" z", token, sizeof token, 0, false, true, '\\');
    EXPECT_STREQ(token, "\"x\\\"y\"");
    EXPECT_STREQ(rest, "z");
    // The terminator belongs to neither side: "abc=def" splits into ABC and def, without the '='.
    rest = scan_token("abc=def", token, sizeof token, '=', true, false, 0);
    EXPECT_STREQ(token, "ABC");
    EXPECT_STREQ(rest, "def");
    // A size of 4 holds three characters and the NUL, so the token is cut to ABC rather than
    // written past its bound.
    rest = scan_token("abcdefgh", token, 4, 0, true, false, 0);   // bounded
    EXPECT_STREQ(token, "ABC");
}

TEST(ScanCommandName, BangTakesTheRest)
{
    char word[32];
    // "!" is a complete command name and needs no blank after it. What follows is returned
    // unfolded, while an ordinary name such as exam is folded to upper case.
    EXPECT_STREQ(scan_command_name("!dir /tmp", word, sizeof word), "dir /tmp");
    EXPECT_STREQ(word, "!");
    EXPECT_STREQ(scan_command_name("! dir", word, sizeof word), "dir");
    EXPECT_STREQ(word, "!");
    EXPECT_STREQ(scan_command_name("exam pc", word, sizeof word), "pc");
    EXPECT_STREQ(word, "EXAM");
}

TEST(AbbrevCompare, PrefixRule)
{
    // The first argument is what the user typed, the second the full keyword. One letter is enough
    // to match, but typing beyond the end of the keyword is not a match.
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
    // The result is 0 for an invalid switch, 1 for letters and 2 for a number. Letters are
    // case-blind, so -ab and -AB must give the same bits.
    EXPECT_EQ(parse_switch_token("-ab", &bits, &number), 1);
    uint32_t lower = bits;
    EXPECT_EQ(parse_switch_token("-AB", &bits, &number), 1);
    EXPECT_EQ(bits, lower);
    EXPECT_EQ(bits, swmask('A') | swmask('B'));
    EXPECT_EQ(parse_switch_token("-2", &bits, &number), 2);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(parse_switch_token("-2", &bits, nullptr), 0);   // start-up takes no numbers
    // Digits and letters cannot be mixed in one switch, whichever comes first.
    EXPECT_EQ(parse_switch_token("-2x", &bits, &number), 0);
    EXPECT_EQ(parse_switch_token("-a1", &bits, &number), 0);
    // A word that is no switch also returns 1, but with no bits set, so the caller must look at
    // bits to tell it from letters.
    EXPECT_EQ(parse_switch_token("plain", &bits, &number), 1);
    EXPECT_EQ(bits, 0u);

    // cmd_switches is a global that outlives the test, so it is cleared before the calls and again
    // at the end.
    cmd_switches = 0;
    EXPECT_STREQ(take_switches("-q -V rest"), "rest");
    EXPECT_EQ(cmd_switches, swmask('Q') | swmask('V'));
    // One bad switch makes the whole call fail with NULL instead of returning the text after it.
    EXPECT_EQ(take_switches("-q+ rest"), nullptr);
    cmd_switches = 0;
}

struct ValueCase {
    const char *text;
    uint32_t radix;
    sim_value value;
    const char *rest;   // NULL: the conversion fails
};

// Each ValueCase in the table below runs as a test of its own, so one failure does not hide the
// others.
class TextToValue : public testing::TestWithParam<ValueCase> {};

TEST_P(TextToValue, RadixAndPrefixes)
{
    const ValueCase &c = GetParam();
    const char *end;
    sim_value v = text_to_value(c.text, &end, c.radix);
    if (!c.rest) {
        // A failed conversion is reported by end still pointing at the start of the text, since
        // the value 0 is also a valid result.
        EXPECT_EQ(end, c.text);
        EXPECT_EQ(v, 0u);
    } else {
        EXPECT_EQ(v, c.value);
        EXPECT_STREQ(end, c.rest);
    }
}

// Radix 0 lets the prefix choose: "017" is 1*8+7 = 15, but 17 in radix 10. "12A" in radix 10 stops
// at the letter and gives 12, whereas "19" in radix 8 fails on the 9 instead of returning 1. Radix
// 2 and 36 are accepted, 1 and 37 refused. "zZ" shows that letters are case-blind digits up to 35.
// A prefix without digits, as in "0x", fails. The last case is 16^16 + 1, which is 1 modulo 2^64.
INSTANTIATE_TEST_SUITE_P(
    Forms, TextToValue,
    testing::Values(ValueCase{"12A", 10, 12, "A"}, ValueCase{"0x1G", 0, 0, nullptr},
                    ValueCase{"0b101", 0, 5, ""}, ValueCase{"017", 0, 15, ""},
                    ValueCase{"017", 10, 17, ""}, ValueCase{"ff", 16, 255, ""},
                    ValueCase{"0XFF", 16, 255, ""}, ValueCase{"19", 8, 0, nullptr},
                    ValueCase{"", 10, 0, nullptr}, ValueCase{"10", 37, 0, nullptr},
                    ValueCase{"  42 rest", 10, 42, " rest"},
                    // "0b" is a prefix only in radix 0 and 2; in 16 it is digits.
                    ValueCase{"0b11", 16, 0xB11, ""}, ValueCase{"0b11", 2, 3, ""},
                    ValueCase{"0x10", 10, 0, "x10"}, ValueCase{"0x", 16, 0, nullptr},
                    ValueCase{"zZ", 36, 35 * 36 + 35, ""}, ValueCase{"08", 0, 0, nullptr},
                    ValueCase{"0", 0, 0, ""}, ValueCase{"777", 8, 511, ""},
                    ValueCase{"-5", 10, 0, nullptr}, ValueCase{"12", 1, 0, nullptr},
                    // The value accumulates modulo 2^64.
                    ValueCase{"10000000000000001", 16, 1, ""}));

struct SignedCase {
    const char *text;
    int64_t value;
    const char *rest;   // NULL: no number
};

// A sign may follow leading blanks but must touch the number, so "- 5" fails. The prefix is read
// after the sign: " -017" is -(1*8+7) = -15.
TEST(TextToSigned, SignsAndPrefixes)
{
    const SignedCase cases[] = {
        {"-5", -5, ""},    {"+0x10;", 16, ";"}, {"0x1z", 0, nullptr}, {" -017", -15, ""}, {"0b101", 5, ""},
        {"- 5", 0, nullptr}, {"+", 0, nullptr}, {"19a", 19, "a"},
    };
    for (const auto &c : cases) {
        const char *end;
        int64_t v = text_to_signed(c.text, &end);
        if (!c.rest) {
            // On failure end is back at the start of the text; the returned value is not checked
            // here.
            EXPECT_EQ(end, c.text) << c.text;
            continue;
        }
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_STREQ(end, c.rest) << c.text;
    }
}

struct UnsignedCase {
    const char *text;
    uint32_t radix;
    sim_value maximum;
    sim_status status;
    sim_value value;   // the converted value, returned in any case
};

TEST(ParseUnsigned, Table)
{
    // The status tells whether the value may be used, because the value comes back even when it is
    // refused: "100" in radix 16 yields 0x100 with SCPE_ARG. The long octal and binary rows sit on
    // both sides of the 64-bit limit: 1 followed by 21 sevens is 2^64-1 and passes, while 2*8^21
    // is 2^64 and is refused.
    const UnsignedCase cases[] = {
        {"FF", 16, 0xFF, SCPE_OK, 0xFF},
        {"100", 16, 0xFF, SCPE_ARG, 0x100},   // above the maximum
        {"  12  ", 10, 100, SCPE_OK, 12},     // blanks around are fine
        {"12 3", 10, 100, SCPE_ARG, 12},      // anything else after is not
        {"", 10, 100, SCPE_ARG, 0},
        {"xyz", 16, UINT64_MAX, SCPE_ARG, 0},
        {"0x1F", 0, 0xFF, SCPE_OK, 0x1F},
        {"017", 0, 0xFF, SCPE_OK, 15},
        {"1777777777777777777777", 8, UINT64_MAX, SCPE_OK, UINT64_MAX},
        {"2000000000000000000000", 8, UINT64_MAX, SCPE_ARG, 0},   // 2^64 wraps to 0
        {"1111111111111111111111111111111111111111111111111111111111111111", 2, UINT64_MAX,
         SCPE_OK, UINT64_MAX},
        {"10000000000000000000000000000000000000000000000000000000000000000", 2, UINT64_MAX,
         SCPE_ARG, 0},
        {"5", 40, 100, SCPE_ARG, 0},
    };
    for (const auto &c : cases) {
        // Preset so that a call storing no status is not judged by an uninitialised variable.
        sim_status st = -1;
        sim_value v = parse_unsigned(c.text, c.radix, c.maximum, &st);
        EXPECT_EQ(st, c.status) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(ParseUnsigned, LimitsAndOverflow)
{
    sim_status st;
    // The maximum itself is allowed: 8 passes with a limit of 8, and 9 does not.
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
    // This is 2^64 in decimal. Wrapped to 64 bits it would be 0 and pass a plain comparison with
    // the maximum, so overflow has to be detected separately.
    parse_unsigned("18446744073709551616", 10, UINT64_MAX, &st);
    EXPECT_EQ(st, SCPE_ARG);
}

struct RangeCase {
    const char *text;
    uint32_t radix;
    sim_addr maximum;
    char terminator;
    bool ok;
    // Both ends are inclusive, and a single address has low equal to high.
    sim_addr low, high;
    const char *rest;
};

TEST(ParseAddressRange, Table)
{
    // A colon and a dash both give the last address, while a slash gives a count: "100/10" in hex
    // ends at 0x100 + 0x10 - 1 = 0x10F. A count of 0 and a reversed range are refused. If a
    // terminator is given, it must be present. For the top address a count of 2 would end at 2^64,
    // which does not fit, but a count of 1 ends on the address itself.
    const RangeCase cases[] = {
        {"100:1FF", 16, 0, 0, true, 0x100, 0x1FF, ""},
        {"100-1FF", 16, 0, 0, true, 0x100, 0x1FF, ""},
        {"100/10", 16, 0, 0, true, 0x100, 0x10F, ""},
        {"100/0", 16, 0, 0, false, 0, 0, nullptr},
        {"200-100", 16, 0, 0, false, 0, 0, nullptr},
        {"200-", 16, 0, 0, false, 0, 0, nullptr},
        {"ALL", 16, 0xFFFF, 0, true, 0, 0xFFFF, ""},
        {"ALL", 10, 0, 0, false, 0, 0, nullptr},   // no maximum: no ALL
        {"17", 8, 0, 0, true, 15, 15, ""},
        {"5,6", 10, 0, 0, true, 5, 5, ",6"},       // a single address
        {"3-7]x", 10, 15, ']', true, 3, 7, "x"},   // the terminator is skipped
        {"3-7", 10, 15, ']', false, 0, 0, nullptr},
        {"ALL]", 10, 15, ']', true, 0, 15, ""},
        {"xyz", 10, 0, 0, false, 0, 0, nullptr},
        // A count running past the top of the address space is refused.
        {"FFFFFFFFFFFFFFFF/2", 16, 0, 0, false, 0, 0, nullptr},
        {"FFFFFFFFFFFFFFFF/1", 16, 0, 0, true, UINT64_MAX, UINT64_MAX, ""},
    };
    for (const auto &c : cases) {
        sim_addr low = 0, high = 0;
        const char *rest =
            parse_address_range(nullptr, c.text, &low, &high, c.radix, c.maximum, c.terminator);
        if (!c.ok) {
            // NULL is the sole failure signal checked; low and high are not looked at after a
            // refused range.
            EXPECT_EQ(rest, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(rest, nullptr) << c.text;
        EXPECT_EQ(low, c.low) << c.text;
        EXPECT_EQ(high, c.high) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
        // A successful parse also moves last_address to the end of the range, which is what "."
        // refers to next.
        EXPECT_EQ(last_address, c.high) << c.text;
    }
}

TEST(ParseAddressRange, DotAndDollar)
{
    sim_addr low, high;
    // The calls below depend on their order, because each parsed range changes what "." means. A
    // single "." leaves it at 0x40, and ".-50" moves it to 0x50.
    last_address = 0x40;
    last_value = 0x99;
    ASSERT_NE(parse_address_range(nullptr, ".", &low, &high, 16, 0, 0), nullptr);
    EXPECT_EQ(low, 0x40u);
    ASSERT_NE(parse_address_range(nullptr, ".-50", &low, &high, 16, 0, 0), nullptr);
    EXPECT_EQ(low, 0x40u);
    EXPECT_EQ(high, 0x50u);
    // The count starts at the new last address: 0x50 + 4 - 1 = 0x53.
    ASSERT_NE(parse_address_range(nullptr, "./4", &low, &high, 16, 0, 0), nullptr);
    EXPECT_EQ(low, 0x50u);   // "." is where the last range ended
    EXPECT_EQ(high, 0x53u);
    // "$" stands for last_value, here used as an address.
    ASSERT_NE(parse_address_range(nullptr, "$:A0", &low, &high, 16, 0, 0), nullptr);
    EXPECT_EQ(low, 0x99u);
    EXPECT_EQ(high, 0xA0u);
    // "." must stand alone; a digit directly after it makes the range invalid.
    EXPECT_EQ(parse_address_range(nullptr, ".5", &low, &high, 16, 0, 0), nullptr);
}

TEST(Switches, NumberSwitchMustFitAndBeComplete)
{
    uint32_t bits;
    int32_t number = 0;
    // 2147483647 is 2^31-1, the largest int32_t; one more must be refused, not wrapped to a
    // negative number.
    EXPECT_EQ(parse_switch_token("-2147483647", &bits, &number), 2);
    EXPECT_EQ(number, INT32_MAX);
    number = 7;
    EXPECT_EQ(parse_switch_token("-2147483648", &bits, &number), 0);
    EXPECT_EQ(parse_switch_token("-99999999999999999999999", &bits, &number), 0);
    EXPECT_EQ(number, 7);   // an invalid switch stores nothing
    cmd_switches = 0;
    number_switch = 0;
    // Numbers and letters go to separate globals: 8 to number_switch, X to cmd_switches. Both
    // blanks before r are skipped.
    EXPECT_STREQ(take_switches("-8 -x  r"), "r");
    EXPECT_EQ(number_switch, 8);
    EXPECT_EQ(cmd_switches, swmask('X'));
    cmd_switches = 0;
    number_switch = 0;
    char text[640];
    // Letters come out in alphabetical order however the mask was built, and SWMASK_SHUTDOWN has
    // no letter, so it leaves no trace in the text.
    EXPECT_STREQ(switches_to_text(text, swmask('Z') | swmask('A') | SWMASK_SHUTDOWN), "-AZ");
    EXPECT_STREQ(switches_to_text(text, 0), "");
}

// Runs confirm_yes_no with the given text as standard input; also reports
// whether any input was consumed.
int confirm_with_input(const char *input, bool *read_any)
{
    std::string text = input;
    FILE *saved = stdin;
    // confirm_yes_no takes no stream, so stdin itself is replaced, which works where it is an
    // assignable variable as in glibc. The saved stream must be put back before returning, or
    // later readers would use a closed one.
    stdin = fmemopen(text.data(), text.size(), "r");
    // Captured to keep the prompt out of the test output; the text itself is dropped.
    testing::internal::CaptureStdout();
    int answer = confirm_yes_no("Sure? ");
    testing::internal::GetCapturedStdout();
    *read_any = ftell(stdin) != 0;
    fclose(stdin);
    stdin = saved;
    return answer;
}

TEST(ConfirmYesNo, SwitchesAndAnswers)
{
    bool read_any;
    // The input says the opposite of the switch, so the answer 1 can only come from the switch.
    cmd_switches = swmask('Y');
    EXPECT_EQ(confirm_with_input("n\n", &read_any), 1);
    EXPECT_FALSE(read_any);   // -Y never reads input
    cmd_switches = swmask('N');
    EXPECT_EQ(confirm_with_input("y\n", &read_any), 0);
    EXPECT_FALSE(read_any);
    cmd_switches = 0;
    EXPECT_EQ(confirm_with_input("yes\n", &read_any), 1);
    EXPECT_TRUE(read_any);
    EXPECT_EQ(confirm_with_input("Y\n", &read_any), 1);
    EXPECT_EQ(confirm_with_input("no\n", &read_any), 0);
    // An unrecognised answer counts as no, so a mistyped reply never confirms.
    EXPECT_EQ(confirm_with_input(" maybe\n", &read_any), 0);
    EXPECT_EQ(confirm_with_input("", &read_any), 0);   // end of file is no
}

TEST(MatchFileExtension, LastDotCaseBlind)
{
    const char *name = "dir.v1/boot.Ini";
    // The result points at the dot, which is at offset 11, not at the letter after it. The earlier
    // dot in "dir.v1" does not count, which is why "v1/boot.ini" is refused below.
    EXPECT_EQ(match_file_extension(name, "INI"), name + 11);
    EXPECT_EQ(match_file_extension(name, "v1/boot.ini"), nullptr);
    EXPECT_EQ(match_file_extension("noext", "INI"), nullptr);
}

TEST(StringBounds, CopyAndAppend)
{
    char buf[6];
    // The result is the length the full text would need, 8, not the 5 characters stored. A result
    // of at least the buffer size therefore means the text was cut.
    EXPECT_EQ(str_copy_bounded(buf, "abcdefgh", sizeof buf), 8u);
    EXPECT_STREQ(buf, "abcde");
    // The buffer is already full, so nothing is added, yet the result is still 5 + 2 = 7.
    EXPECT_EQ(str_append_bounded(buf, "xy", sizeof buf), 7u);
    EXPECT_STREQ(buf, "abcde");
    strcpy(buf, "ab");
    EXPECT_EQ(str_append_bounded(buf, "cd", sizeof buf), 4u);
    EXPECT_STREQ(buf, "abcd");
}

}   // namespace
