// Values turned into text in a radix, width and format, and quoted strings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/test_machine.h"

namespace {

struct FormatCase {
    sim_value value;
    uint32_t radix;
    // Bits for the fill formats, where the radix turns them into digits: 16 bits in hex are 4
    // digits. Characters for the comma formats, where 0 means neither padding nor cutting.
    uint32_t width;
    uint32_t format;
    const char *text;   // NULL: too long for the width (SCPE_IOERR)
};

std::string spaces(size_t n)
{
    return std::string(n, ' ');
}

// The number stands right-justified in 86 characters, behind 83 blanks, and 4 more blanks bring
// the text to 90.
const std::string wide_field = spaces(83) + "123" + spaces(4);   // width 90 > 86

TEST(ValueToText, FormatsAndWidths)
{
    const FormatCase cases[] = {
        {255, 8, 8, PV_ZERO_FILL, "377"},
        {5, 16, 16, PV_ZERO_FILL, "0005"},
        {5, 16, 16, PV_BLANK_FILL, "   5"},
        {0, 16, 32, PV_ZERO_FILL, "00000000"},
        {0x1FF, 16, 8, PV_ZERO_FILL, "1FF"},   // widened, never cut
        {7, 10, 64, PV_BLANK_FILL, "                   7"},
        {UINT64_MAX, 10, 64, PV_ZERO_FILL, "18446744073709551615"},
        {5, 2, 1, PV_ZERO_FILL, nullptr},       // three digits do not fit one
        {1234567, 10, 0, PV_COMMAS, "1,234,567"},
        {1234567, 10, 5, PV_COMMAS, "4,567"},   // the rightmost characters
        {12, 10, 6, PV_COMMAS, "    12"},
        {123, 10, 3, PV_COMMAS, "123"},
        {static_cast<sim_value>(-1234), 10, 0, PV_SIGNED_COMMAS, "-1,234"},
        {static_cast<sim_value>(-5), 10, 64, PV_SIGNED, "-5"},
        {5, 10, 64, PV_SIGNED, "5"},
        {static_cast<sim_value>(-5), 10, 64, PV_PLAIN, "18446744073709551611"},
        {static_cast<sim_value>(-5), 10, 0, PV_COMMAS, "18,446,744,073,709,551,611"},
        {255, 16, 0, PV_PLAIN, "FF"},
        {35, 36, 6, PV_PLAIN, "Z"},
        {0, 10, 0, PV_PLAIN, "0"},
        {0x80000000u, 16, 32, 4, "80000000"},
    };
    for (const auto &c : cases) {
        // Starts with other text, so that a refused value has to empty the buffer to pass.
        char text[128] = "junk";
        sim_status st = value_to_text(text, c.radix, c.value, c.width, c.format);
        std::string id = std::to_string(c.value) + "/" + std::to_string(c.radix) + "/" +
                         std::to_string(c.width) + "/" + std::to_string(c.format);
        if (!c.text) {
            EXPECT_EQ(st, SCPE_IOERR) << id;
            EXPECT_STREQ(text, "") << id;
            continue;
        }
        EXPECT_EQ(st, SCPE_OK) << id;
        EXPECT_STREQ(text, c.text) << id;
        // Without a buffer the function returns the length of the text in place of a status, so a
        // caller can measure first.
        EXPECT_EQ(value_to_text(nullptr, c.radix, c.value, c.width, c.format),
                  static_cast<sim_status>(strlen(c.text)))
            << id;
    }
    // Wider than the 86-character field: the field left-justified in width.
    char text[128];
    EXPECT_EQ(value_to_text(text, 10, 123, 90, PV_COMMAS), SCPE_OK);
    EXPECT_EQ(std::string(text), wide_field);
    EXPECT_EQ(value_to_text(nullptr, 10, 123, 90, PV_COMMAS), 90);
}

TEST(PrintValue, WritesTheTextAndLimitsTheWidth)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    EXPECT_EQ(print_value(f, 16, 0xAB, 16, PV_ZERO_FILL), SCPE_OK);
    EXPECT_EQ(print_value(f, 10, 123, 90, PV_COMMAS), SCPE_OK);   // limited to 86
    // Too long for the width: nothing is written.
    EXPECT_EQ(print_value(f, 2, 5, 1, PV_ZERO_FILL), SCPE_OK);
    // A memory stream updates data and size on flush or close, so they are read only after this.
    // The buffer then belongs to the test, which frees it.
    fclose(f);
    // The first call gives 4 characters and the second 86, without the 4 trailing blanks that
    // value_to_text adds for width 90. The third adds nothing, though it also returns SCPE_OK.
    EXPECT_EQ(std::string(data, size), "00AB" + spaces(83) + "123");
    free(data);
    EXPECT_EQ(print_value(nullptr, 10, 1234567, 0, PV_COMMAS), 9);
}

struct QuotedCase {
    const char *text;
    const char *bytes;   // NULL: SCPE_ARG
    // Kept apart from the bytes because decoded text may contain a zero byte, where strlen would
    // stop.
    size_t length;
};

TEST(ParseQuotedString, EscapesAndQuotes)
{
    // A hex escape takes one or two digits: \x4G is byte 4 followed by G. An octal escape takes up
    // to three, so \1234 is octal 123, the letter S, followed by 4.
    const QuotedCase cases[] = {
        {"\"abc\"", "abc", 3},
        {"'a\"b'", "a\"b", 3},
        {"\"a\\\"b\"", "a\"b", 3},
        {"'it\\'s'", "it's", 4},
        {"\"\"", "", 0},
        {"\"\\x41\\x4a\\x4G\"", "AJ\x04G", 4},
        {"\"\\101\\0\\1234\"", "A\0S4", 4},
        {"\"\\e\\?\\\\\\b\\f\\n\\r\\t\\v\"", "\x1b?\\\b\f\n\r\t\v", 9},
        {"\"\\q\"", nullptr, 0},
        {"\"\\x\"", nullptr, 0},
        {"\"ab'", nullptr, 0},
        {"\"", nullptr, 0},
        {"\"a\"b\"", nullptr, 0},   // an unescaped enclosing quote inside
        {"abc", nullptr, 0},
        {"\"abc\\\"", nullptr, 0},  // the closing quote is escaped
    };
    for (const auto &c : cases) {
        uint8_t buffer[64];
        size_t length = 99;
        sim_status st = parse_quoted_string(c.text, buffer, &length);
        if (!c.bytes) {
            EXPECT_EQ(st, SCPE_ARG) << c.text;
            continue;
        }
        ASSERT_EQ(st, SCPE_OK) << c.text;
        ASSERT_EQ(length, c.length) << c.text;
        EXPECT_EQ(memcmp(buffer, c.bytes, length), 0) << c.text;
        // The terminator is not counted in length, so a buffer needs room for one byte more than
        // the decoded text.
        EXPECT_EQ(buffer[length], 0) << c.text;
    }
}

// Double quotes are the normal choice, and single quotes serve when the text holds a double quote
// but no single one. With both inside, double quotes are used and the inner ones escaped. The
// result is heap memory that the caller frees.
TEST(QuoteForDisplay, QuoteChoiceAndEscapes)
{
    struct {
        std::string bytes;
        const char *shown;
    } cases[] = {
        {"abc", "\"abc\""},
        {"a\"b", "'a\"b'"},
        {"a\"b'c", "\"a\\\"b'c\""},
        {"it's", "\"it's\""},
        {std::string("\t\n\x01\xff\\\b\v\f\r", 9), "\"\\t\\n\\001\\377\\\\\\b\\v\\f\\r\""},
        {std::string("\0", 1), "\"\\000\""},
    };
    for (const auto &c : cases) {
        char *shown = quote_for_display(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                        c.bytes.size());
        EXPECT_STREQ(shown, c.shown);
        free(shown);
    }
}

// The 256 values include zero and both quote characters, so the check goes by length and memcmp,
// and the inner double quote must be escaped. The 300 bytes of back leave room for the terminator.
TEST(QuoteForDisplay, EveryByteSurvivesTheRoundTrip)
{
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    char *shown = quote_for_display(bytes, sizeof bytes);
    uint8_t back[300];
    size_t length = 0;
    EXPECT_EQ(parse_quoted_string(shown, back, &length), SCPE_OK);
    ASSERT_EQ(length, sizeof bytes);
    EXPECT_EQ(memcmp(back, bytes, sizeof bytes), 0);
    free(shown);
}

}   // namespace
