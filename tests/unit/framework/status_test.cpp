// Status texts, status names and the message routines.

#include <gtest/gtest.h>

#include "tests/unit/test_machine.h"

namespace {

TEST(StatusText, TableAndUnknownCodes)
{
    EXPECT_STREQ(status_text(0), "No Error");
    // Hex 48 is 72, the argument error, with the reported mark 0x40000000 on top; the mark must
    // not hide the text.
    EXPECT_STREQ(status_text(0x40000048), "Invalid argument");
    EXPECT_STREQ(status_text(SCPE_NXM), "Address space exceeded");
    EXPECT_STREQ(status_text(SCPE_INVEXPR), "invalid expression");
    EXPECT_STREQ(status_text(112), "Error 112");
    EXPECT_STREQ(status_text(5), "Error 5");
}

struct ParseCase {
    const char *text;
    sim_status result;
    sim_status code;
};

class StatusParse : public testing::TestWithParam<ParseCase> {};

TEST_P(StatusParse, NamesAndNumbers)
{
    // No row expects -1, so a parse that leaves code unset is caught. The code is written on
    // failure too: 200 comes back as 200 beside SCPE_ARG, while 0 and FOO give SCPE_ARG itself.
    sim_status code = -1;
    EXPECT_EQ(status_parse(GetParam().text, &code), GetParam().result);
    EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StatusParse,
    testing::Values(ParseCase{"scpe_arg", SCPE_OK, 72}, ParseCase{"ARG", SCPE_OK, 72},
                    ParseCase{"72", SCPE_OK, 72}, ParseCase{"0x48", SCPE_OK, 72},
                    ParseCase{"OK", SCPE_OK, 0}, ParseCase{"0", SCPE_ARG, SCPE_ARG},
                    ParseCase{"FOO", SCPE_ARG, SCPE_ARG}, ParseCase{"200", SCPE_ARG, 200},
                    ParseCase{"exit extra", SCPE_OK, SCPE_EXIT}));

TEST(MsgStatus, MarksTheStatusAsReported)
{
    testing::internal::CaptureStdout();
    sim_status st = msg_status(SCPE_ARG, "bad %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bad 7\n");
    EXPECT_EQ(st, 0x40000048);
}

TEST(MsgStatus, QuietSuccessPrintsNothing)
{
    // The switches are global and this test has no fixture, so the body has to clear them again
    // for later tests.
    cmd_switches = swmask('Q');
    testing::internal::CaptureStdout();
    EXPECT_EQ(msg_status(SCPE_OK, "hello\n"), SCPE_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    cmd_switches = 0;
}

TEST(MsgStatus, NoMessageSuppressesTheConsole)
{
    // Only the text is suppressed: the status must still come back with the reported mark.
    show_messages = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(msg_status(SCPE_ARG, "hidden\n"), 0x40000048);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    show_messages = true;
}

TEST(ConPrintf, RunModeWritesCarriageReturns)
{
    // In run mode a lone newline gains a carriage return, but the one after "two" already has its
    // own and must not get a second.
    simulation_running = true;
    testing::internal::CaptureStdout();
    con_printf("one\ntwo\r\nthree\n");
    simulation_running = false;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\r\ntwo\r\nthree\r\n");
    testing::internal::CaptureStdout();
    con_printf("%s", std::string(5000, 'x').c_str());   // longer than the first buffer
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 5000u);
}

}   // namespace
