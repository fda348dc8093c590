// Substitution, variable transforms, built-in date names, quoted-string
// comparison and path parts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/sim_script.h"
#include "host/sim_fio.h"
#include "tests/unit/test_machine.h"

namespace {

std::string expand(const char *line, char *args[])
{
    char buffer[CMD_LINE_SIZE];
    // Substitution works in place and can lengthen the line, so it runs on a full-size copy rather
    // than on the literal.
    str_copy_bounded(buffer, line, sizeof buffer);
    substitute_args(buffer, sizeof buffer, args);
    return buffer;
}

TEST(Substitution, Arguments)
{
    // The values are chosen for the quoting in %*: a plain word, one with a blank and one that
    // itself contains double quotes.
    char a0[] = "file.do", a1[] = "a", a2[] = "b c", a3[] = "say \"x\"";
    char *args[CMDFILE_ARG_COUNT] = {a0, a1, a2, a3};
    EXPECT_EQ(expand("x %1 %2 [%4] [%9] %%", args), "x a b c [] [] %");
    // %* leaves out argument 0 and quotes what would otherwise split: "b c" gets double quotes,
    // and the text with double quotes inside gets single ones, so the list can be scanned again
    // into the same arguments.
    EXPECT_EQ(expand("%*", args), "a \"b c\" 'say \"x\"'");
    // The letters between ~ and the digit choose parts of the argument as a file name: n is the
    // name, x the extension with its dot.
    EXPECT_EQ(expand("%~nx0 %~x0 %~n0", args), "file.do .do file");
    char *none[CMDFILE_ARG_COUNT] = {};
    EXPECT_EQ(expand("[%0] [%1] [%*]", none), "[] [] []");
    // A gap: an argument after a missing one is empty too.
    char *gap[CMDFILE_ARG_COUNT] = {a0, nullptr, a2};
    EXPECT_EQ(expand("[%2]", gap), "[]");
}

TEST(Substitution, VariablesAndFirstWord)
{
    setenv("SUBST_X", "abcdef", 1);
    setenv("SUBST_CMD", "ECHO from variable", 1);
    setenv("SUBST_EMPTYISH", "", 1);
    // The name between percent signs is found in lower case too, and an unset variable expands to
    // nothing.
    EXPECT_EQ(expand("echo %SUBST_X% %subst_x% %SUBST_NONE%|", nullptr), "echo abcdef abcdef |");
    // The first word of a line is replaced without percent signs if it names a variable. Leading
    // blanks and the tail stay, and the same word further along, as after echo, is left alone.
    EXPECT_EQ(expand("  SUBST_CMD tail", nullptr), "  ECHO from variable tail");
    EXPECT_EQ(expand("subst_cmd", nullptr), "ECHO from variable");
    EXPECT_EQ(expand("echo SUBST_CMD", nullptr), "echo SUBST_CMD");
    // A command name is never replaced, even when the host exports it.
    setenv("PWD", "/somewhere", 1);
    EXPECT_EQ(expand("pwd", nullptr), "pwd");
    // A line that is one quoted string runs its decoded contents.
    EXPECT_EQ(expand("\"  echo \\x41\\tB\"", nullptr), "echo A\tB");
    // Text after the closing quote means the line is not one quoted string, so it stays as it is,
    // quotes included.
    EXPECT_EQ(expand("\"echo a\" b", nullptr), "\"echo a\" b");
}

TEST(Substitution, UnexpandedTextMapsBack)
{
    setenv("SUBST_V", "value", 1);
    char buffer[CMD_LINE_SIZE] = "IF %SUBST_V% == 1 ECHO %SUBST_V%";
    substitute_args(buffer, sizeof buffer, nullptr);
    ASSERT_STREQ(buffer, "IF value == 1 ECHO value");
    // Offsets before and after expansion differ, so the call has to map them. "%SUBST_V%" has 9
    // characters and "value" 5, which puts ECHO at offset 14 in the buffer but 18 in the original
    // line.
    EXPECT_STREQ(unexpanded_text_of(buffer + 3), "%SUBST_V% == 1 ECHO %SUBST_V%");
    EXPECT_STREQ(unexpanded_text_of(strstr(buffer, "ECHO")), "ECHO %SUBST_V%");
    const char *outside = "other";
    // A pointer outside the expanded buffer comes back unchanged, so a caller may pass text that
    // was never substituted.
    EXPECT_EQ(unexpanded_text_of(outside), outside);
    // The start of the buffer also maps to itself, not to the unexpanded line.
    EXPECT_EQ(unexpanded_text_of(buffer), buffer);
}

struct TransformCase {
    const char *transform;
    const char *result;
};

class Transform : public testing::TestWithParam<TransformCase> {};

TEST_P(Transform, OfAbcdef)
{
    char value[64] = "abcdef";
    // The transform rewrites the value in place, so a row whose result is "abcdef" checks that it
    // was left untouched.
    env_value_transform(GetParam().transform, value, sizeof value);
    EXPECT_STREQ(value, GetParam().result) << GetParam().transform;
}

// "~start,length" takes a substring, and negative numbers count from the end: "~0,-2" stops two
// characters early and gives abcd. Out-of-range numbers are clamped, even those too large for 32
// bits, so "~-10" starts at 0. "old=new" replaces, and an empty new part deletes. A leading *
// extends the match back to the start, so "*c=Q" turns abc into Q. Malformed forms such as "=Q" or
// "~,2" change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Transform,
    testing::Values(TransformCase{"~2", "cdef"}, TransformCase{"~-2", "ef"},
                    TransformCase{"~1,2", "bc"}, TransformCase{"~0,-2", "abcd"},
                    TransformCase{"~-10", "abcdef"}, TransformCase{"~10", ""},
                    TransformCase{"~4,10", "ef"}, TransformCase{"cd=ZZ", "abZZef"},
                    TransformCase{"*c=Q", "Qdef"}, TransformCase{"x=Q", "abcdef"},
                    TransformCase{"=Q", "abcdef"}, TransformCase{"*x=Q", "abcdef"},
                    TransformCase{"plain", "abcdef"}, TransformCase{"c=", "abdef"},
                    TransformCase{"~-99999999999999,2", "ab"}, TransformCase{"~1,-99999999999", ""},
                    TransformCase{"~,2", "abcdef"}));

TEST(TransformBounds, ReplacesEveryOccurrenceWithinTheBuffer)
{
    char value[8] = "aaa";
    env_value_transform("a=bcd", value, sizeof value);
    // The full result would be the 9 characters bcdbcdbcd; the 8-byte buffer keeps 7 and the NUL,
    // cutting the last replacement short.
    EXPECT_STREQ(value, "bcdbcdb");
}

class Builtins : public testing::Test {
protected:
    void SetUp() override
    {
        // With local time equal to UTC, the expected texts do not depend on the host's zone. tzset
        // makes the C library pick up the new TZ.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    std::string at(const char *name, int year, int month, int day, int hour = 12)
    {
        // struct tm counts years from 1900 and months from 0, hence the two subtractions below.
        struct tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = 34;
        t.tm_sec = 56;
        // timegm reads the fields as UTC, which matches the zone set in SetUp.
        time_t seconds = timegm(&t);
        char buffer[128];
        // The last argument is the nanosecond part: 789000000 becomes 789 in TIME_MSEC. A false
        // result means the name is unknown.
        if (!builtin_variable(name, buffer, sizeof buffer, seconds, 789000000))
            return "<none>";
        return buffer;
    }
};

TEST_F(Builtins, DateAndTimeForms)
{
    EXPECT_EQ(at("DATE", 2021, 3, 7), "2021-03-07");
    EXPECT_EQ(at("TIME", 2021, 3, 7, 9), "09:34:56");
    EXPECT_EQ(at("DATETIME", 2021, 3, 7), "2021-03-07T12:34:56");
    EXPECT_EQ(at("DATE_YY", 2021, 3, 7), "21");
    EXPECT_EQ(at("DATE_YC", 2021, 3, 7), "20");
    // Day of the year, counted from 1 and padded to three digits: 31 + 28 + 7 = 66.
    EXPECT_EQ(at("DATE_JJJ", 2021, 3, 7), "066");
    // Days of the week run from Monday as 1 to Sunday as 7, not from Sunday as 0 as in struct tm.
    EXPECT_EQ(at("DATE_D", 2021, 3, 7), "7");   // a Sunday
    EXPECT_EQ(at("DATE_D", 2021, 3, 8), "1");
    EXPECT_EQ(at("DATE_MMM", 2021, 3, 7), "Mar");
    EXPECT_EQ(at("DATE_MONTH", 2021, 3, 7), "March");
    EXPECT_EQ(at("TIME_MSEC", 2021, 3, 7), "789");
    EXPECT_EQ(at("LTIME", 2021, 3, 7, 15), "03:34:56 PM");
    EXPECT_EQ(at("CTIME", 2021, 3, 7), "Sun Mar  7 12:34:56 2021");
    // Seconds since 1970: one day of 86400, plus 34*60 + 56 = 2096.
    EXPECT_EQ(at("UTIME", 1970, 1, 2, 0), "88496");
    // Built-in names are matched by case at this level, so the lower-case form is unknown.
    EXPECT_EQ(at("date", 2021, 3, 7), "<none>");
}

TEST_F(Builtins, SameCalendarYearAndIsoWeek)
{
    // The chosen year has the same calendar: 1991 and 2019 are both common years starting on a
    // Tuesday, so dates fall on the same weekdays.
    EXPECT_EQ(at("DATE_19XX_YYYY", 2019, 6, 1), "1991");
    EXPECT_EQ(at("DATE_19XX_YY", 2019, 6, 1), "91");
    EXPECT_EQ(at("DATE_19XX_YYYY", 2020, 6, 1), "1992");   // leap, Wednesday
    EXPECT_EQ(at("DATE_19XX_YYYY", 2023, 6, 1), "1989");   // common, Sunday
    // An ISO week belongs to the year that holds its Thursday. 31 December 2018 is a Monday whose
    // Thursday is 3 January 2019, so it is week 01 of 2019. 1 January 2021 is a Friday and still
    // belongs to week 53 of 2020. The week number is therefore right only together with
    // DATE_WYYYY, not with the calendar year.
    EXPECT_EQ(at("DATE_WW", 2018, 12, 31), "01");
    EXPECT_EQ(at("DATE_WYYYY", 2018, 12, 31), "2019");
    EXPECT_EQ(at("DATE_WW", 2021, 1, 1), "53");
    EXPECT_EQ(at("DATE_WYYYY", 2021, 1, 1), "2020");
    EXPECT_EQ(at("DATE_WW", 2021, 1, 4), "01");
    EXPECT_EQ(at("DATE_WW", 2020, 12, 31), "53");
}

TEST(StatusVariables, StatusAndModes)
{
    char buffer[64];
    last_command_status = SCPE_UNK;
    // The status is printed as eight hex digits, while TSTATUS gives its message text.
    EXPECT_STREQ(env_lookup_special("STATUS", buffer, sizeof buffer), "0000004A");
    EXPECT_STREQ(env_lookup_special("TSTATUS", buffer, sizeof buffer), "Unknown command");
    // A transform after the colon works on these names as it does on environment variables.
    EXPECT_STREQ(env_lookup_special("TSTATUS:~0,7", buffer, sizeof buffer), "Unknown");
    last_command_status = SCPE_OK;
    // The modes are globals shared with other tests, so each is set back after its checks.
    verify_mode = true;
    EXPECT_STREQ(env_lookup_special("SIM_VERIFY", buffer, sizeof buffer), "-V");
    EXPECT_STREQ(env_lookup_special("SIM_VERBOSE", buffer, sizeof buffer), "-V");
    verify_mode = false;
    // A mode that is off gives an empty string, while a name that is not known at all gives NULL,
    // as the last check shows.
    EXPECT_STREQ(env_lookup_special("SIM_VERIFY", buffer, sizeof buffer), "");
    show_messages = false;
    EXPECT_STREQ(env_lookup_special("SIM_MESSAGE", buffer, sizeof buffer), "-Q");
    show_messages = true;
    // An environment variable of the same name comes first.
    setenv("SIM_QUIET", "mine", 1);
    EXPECT_STREQ(env_lookup_special("SIM_QUIET", buffer, sizeof buffer), "mine");
    unsetenv("SIM_QUIET");
    EXPECT_EQ(env_lookup_special("NO_SUCH_NAME_AT_ALL", buffer, sizeof buffer), nullptr);
}

struct CompareCase {
    const char *a, *b;
    int sign;
};

class CompareQuoted : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareQuoted, Sign)
{
    int r = compare_quoted_strings(GetParam().a, GetParam().b);
    // Reduced to -1, 0 or 1, because just the sign of the result matters here, not its size.
    EXPECT_EQ((r > 0) - (r < 0), GetParam().sign) << GetParam().a << " " << GetParam().b;
}

// If both sides are whole numbers they compare by value, prefixes included: "10" is above "9",
// although as text it would be below, and "0x10" equals "16". "9x" is not a number, so that pair
// compares as text, where 9 is above 1. The kind of quote makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareQuoted,
    testing::Values(CompareCase{"\"abc\"", "\"abc\"", 0}, CompareCase{"\"abc\"", "\"abd\"", -1},
                    CompareCase{"\"10\"", "\"9\"", 1}, CompareCase{"\"0x10\"", "\"16\"", 0},
                    CompareCase{"\"017\"", "\"15\"", 0}, CompareCase{"\"-2\"", "\"1\"", -1},
                    CompareCase{"\"abc\"", "\"ab\"", 1}, CompareCase{"\"ab\"", "\"abc\"", -1},
                    CompareCase{"\"a\"", "'a'", 0}, CompareCase{"\"\"", "\"a\"", -1},
                    CompareCase{"\"9x\"", "\"10\"", 1}));

TEST(CompareFiles, FilesWithF)
{
    FILE *f = fopen("cmp_a.txt", "wb");
    fputs("abc", f);
    fclose(f);
    f = fopen("cmp_b.txt", "wb");
    fputs("abd", f);
    fclose(f);
    // This is the bit of the F switch, which makes the strings name files whose contents are
    // compared.
    cmd_switches = 1u << ('F' - 'A');
    EXPECT_EQ(compare_quoted_strings("\"cmp_a.txt\"", "\"cmp_a.txt\""), 0);
    EXPECT_LT(compare_quoted_strings("\"cmp_a.txt\"", "\"cmp_b.txt\""), 0);
    // A missing file ranks below an existing one, and two missing files are equal, so a result of
    // 0 does not prove that the files exist.
    EXPECT_EQ(compare_quoted_strings("\"cmp_a.txt\"", "\"cmp_none\""), 1);
    EXPECT_EQ(compare_quoted_strings("\"cmp_none\"", "\"cmp_a.txt\""), -1);
    EXPECT_EQ(compare_quoted_strings("\"cmp_none\"", "\"cmp_none\""), 0);
    cmd_switches = 0;
    remove("cmp_a.txt");
    remove("cmp_b.txt");
}

struct PathCase {
    const char *path, *letters, *result;
};

class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, Letters)
{
    char *parts = file_path_parts(GetParam().path, GetParam().letters);
    ASSERT_NE(parts, nullptr);
    EXPECT_STREQ(parts, GetParam().result);
    // The parts come back in allocated memory that the caller has to free.
    free(parts);
}

// Paths are normalised before the parts are taken: backslashes become slashes, "." and doubled
// slashes vanish, the drive letter is upper case, and ".." removes the directory before it, so
// a/b/../c.txt becomes a/c.txt. At the root ".." has nothing to remove and is dropped. Surrounding
// quotes are stripped, p keeps its trailing slash, and no letters at all gives the full path.
INSTANTIATE_TEST_SUITE_P(
    Table, PathParts,
    testing::Values(PathCase{"C:\\a\\b\\..\\c.txt", "pnx", "C:/a/c.txt"},
                    PathCase{"C:\\a\\b\\..\\c.txt", "x", ".txt"},
                    PathCase{"C:\\a\\b\\..\\c.txt", "n", "c"},
                    PathCase{"c:/a/./b//c", "f", "C:/a/b/c"},
                    PathCase{"/x/../../y.tar.gz", "nx", "y.tar.gz"},
                    PathCase{"/x/../../y.tar.gz", "f", "/y.tar.gz"},
                    PathCase{"\"/q/r s.ini\"", "", "/q/r s.ini"},
                    PathCase{"'/q/r.ini'", "p", "/q/"}, PathCase{"/noext", "x", ""}));

TEST(PathPartsRelative, RelativeNameJoinsTheCurrentDirectory)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char *parts = file_path_parts("x.ini", "f");
    ASSERT_NE(parts, nullptr);
    // The expected path is built from the directory at run time, so the test does not depend on
    // where it is started; the file x.ini need not exist.
    EXPECT_EQ(std::string(parts), std::string(cwd) + "/x.ini");
    free(parts);
}

}   // namespace
