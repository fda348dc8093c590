// The expression evaluator: precedence, radix, operands and errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/sim_script.h"
#include "tests/unit/test_machine.h"

namespace {

// One row of the value table: an expression in parentheses, its expected result as a signed
// number, and the switch mask in force while it is evaluated. Rows that leave out switches run
// with none set.
struct ValueCase {
    const char *text;
    int64_t value;
    uint32_t switches = 0;
};

class ExprValue : public testing::TestWithParam<ValueCase> {
protected:
    // The register and variable rows rest on these values: (EXPR_N + R0 + 2) is 40 + 5 + 2 = 47.
    // EXPR_WORD holds text that is not a number, and the table expects it to count as 1 on its
    // own, as the string "a" does.
    void SetUp() override
    {
        setenv("EXPR_N", "40", 1);
        setenv("EXPR_WORD", "hello", 1);
        test_cpu_r0 = 5;
    }
};

TEST_P(ExprValue, Evaluates)
{
    const ValueCase &c = GetParam();
    // The switches reach the evaluator through a global and not as an argument, so they are set
    // just for the call and cleared for the tests that follow.
    cmd_switches = c.switches;
    // No row expects 12345, so a call that leaves the result unwritten fails the comparison.
    sim_value value = 12345;
    sim_status st = 1;
    eval_expression(c.text, &value, true, &st);
    cmd_switches = 0;
    EXPECT_EQ(st, SCPE_OK) << c.text;
    // The cast lets a negative result such as -5 + 2 = -3 be compared as a signed number.
    EXPECT_EQ(static_cast<int64_t>(value), c.value) << c.text;
}

constexpr uint32_t SW_I = 1u << ('I' - 'A');

// Several rows give another result under a wrong precedence. 1 << 4 + 1 is 1 << 5 = 32, not 16 + 1
// = 17; 6 & 3 | 8 is 2 | 8 = 10, not 6 & 11 = 2; 1 | 2 ^ 3 is 1 | 1 = 1, not 3 ^ 3 = 0. The radix
// row adds 16 + 8 + 2 = 26. Shift counts of 64 or more are defined here: a left shift gives 0, a
// right shift fills with the sign, so -8 >> 70 is -1.
INSTANTIATE_TEST_SUITE_P(
    Table, ExprValue,
    testing::Values(
        // precedence and associativity
        ValueCase{"(1 + 2 * 3)", 7}, ValueCase{"(2 * (1 + 2))", 6}, ValueCase{"(10 - 4 - 3)", 3},
        ValueCase{"(100 / 10 / 5)", 2}, ValueCase{"(1 << 4 + 1)", 32}, ValueCase{"(6 & 3 | 8)", 10},
        ValueCase{"(1 | 2 ^ 3)", 1}, ValueCase{"(1 == 1 && 2 < 1)", 0},
        ValueCase{"(0 || 1 && 0)", 0}, ValueCase{"(1 < 2 == 1)", 1},
        // signs: after an operand the sign is the operator
        ValueCase{"(-5 + 2)", -3}, ValueCase{"(7 -2)", 5}, ValueCase{"(3 * -2)", -6},
        ValueCase{"(-3)", -3}, ValueCase{"((1) -2)", -1},
        // radix
        ValueCase{"(0x10 + 010 + 0b10)", 26}, ValueCase{"(0XfF)", 255}, ValueCase{"(0)", 0},
        // division and shifts that would trap or be undefined in C
        ValueCase{"(1 / 0)", INT64_MAX}, ValueCase{"(1 % 0)", 0}, ValueCase{"(-7 % 3)", -1},
        ValueCase{"(0x8000000000000000 / -1)", INT64_MIN}, ValueCase{"(1 << 64)", 0},
        ValueCase{"(-8 >> 1)", -4}, ValueCase{"(-8 >> 70)", -1},
        // unary operators
        ValueCase{"(!0)", 1}, ValueCase{"(!5)", 0}, ValueCase{"(~0)", -1}, ValueCase{"(1 + !0)", 2},
        // strings
        ValueCase{"(\"abc\" == \"abc\")", 1}, ValueCase{"(\"abc\" < \"abd\")", 1},
        ValueCase{"('abc' == \"abc\")", 1}, ValueCase{"(\"abc\" != \"abc\")", 0},
        ValueCase{"(\"ABC\" == \"abc\")", 0}, ValueCase{"(\"ABC\" == \"abc\")", 1, SW_I},
        ValueCase{"(\"\")", 0}, ValueCase{"(\"a\")", 1},
        // registers, device-qualified registers, variables, built-ins
        ValueCase{"(R0 * 2)", 10}, ValueCase{"(cpu.r0 + 1)", 6}, ValueCase{"(RZ.POS + 3)", 3},
        ValueCase{"(EXPR_N + R0 + 2)", 47}, ValueCase{"(EXPR_WORD == \"x\")", 0},
        ValueCase{"(EXPR_UNDEFINED)", 0}, ValueCase{"(EXPR_WORD)", 1}));

TEST(ExprPosition, WithoutParenthesesRunsToTheEnd)
{
    sim_value value;
    sim_status st;
    // With the flag false no enclosing parentheses are needed, and the returned pointer stands at
    // the terminating null.
    const char *end = eval_expression("3*4", &value, false, &st);
    EXPECT_EQ(st, SCPE_OK);
    EXPECT_EQ(value, 12u);
    EXPECT_STREQ(end, "");
}

TEST(ExprPosition, ParenthesisedExpressionLeavesTheRest)
{
    sim_value value;
    sim_status st;
    // Evaluation stops at the matching parenthesis, and the blank after it is skipped too: the
    // rest starts at the E of ECHO, ready to be run as a command.
    const char *end = eval_expression("(1 == 1) ECHO yes", &value, true, &st);
    EXPECT_EQ(st, SCPE_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_STREQ(end, "ECHO yes");
}

struct ErrorCase {
    const char *text;
    bool parens;
    sim_status status;
    const char *message;   // console text, "" for none
};

class ExprError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ExprError, Reports)
{
    const ErrorCase &c = GetParam();
    // Starts away from 0, so the check below shows that a failed evaluation stores 0 itself.
    sim_value value = 99;
    sim_status st;
    testing::internal::CaptureStdout();
    eval_expression(c.text, &value, c.parens, &st);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, c.status) << c.text;
    EXPECT_EQ(value, 0u) << c.text;
    EXPECT_EQ(out, c.message) << c.text;
}

constexpr sim_status ARG_REPORTED = SCPE_ARG | SCPE_REPORTED;

// The caret stands under the offending column: in "(1 $ 2)" three blanks put it below the $, and
// for "((1)" four blanks put it just past the end, where the closing parenthesis was expected.
// Elements that are well formed but do not combine, as in (1 *), give SCPE_INVEXPR and print
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ExprError,
    testing::Values(
        ErrorCase{"((1)", true, ARG_REPORTED,
                  "Invalid Parenthesis nesting\nInvalid Expression Element:\n((1)\n    ^\n"},
        ErrorCase{"((1 + 2)", true, ARG_REPORTED,
                  "Invalid Parenthesis nesting\nInvalid Expression Element:\n((1 + 2)\n        ^\n"},
        ErrorCase{"1)", false, ARG_REPORTED,
                  "Invalid Parenthesis nesting\nInvalid Expression Element:\n1)\n ^\n"},
        ErrorCase{"1 + 2", true, ARG_REPORTED, "Invalid Expression Element:\n1 + 2\n^\n"},
        ErrorCase{"(12abc)", true, ARG_REPORTED, "Invalid Expression Element:\n(12abc)\n ^\n"},
        ErrorCase{"(1 $ 2)", true, ARG_REPORTED, "Invalid Expression Element:\n(1 $ 2)\n   ^\n"},
        ErrorCase{"(1 = 2)", true, ARG_REPORTED, "Invalid Expression Element:\n(1 = 2)\n   ^\n"},
        ErrorCase{"(1 *)", true, SCPE_INVEXPR, ""}, ErrorCase{"(* 2)", true, SCPE_INVEXPR, ""},
        ErrorCase{"()", true, SCPE_INVEXPR, ""}));

TEST(ExprRegisters, AmbiguousRegisterFails)
{
    sim_value value;
    sim_status st;
    testing::internal::CaptureStdout();
    eval_expression("(PC + 1)", &value, true, &st);
    std::string out = testing::internal::GetCapturedStdout();
    // The code is compared through bare_status, while the message is checked separately in the
    // captured text.
    EXPECT_EQ(bare_status(st), SCPE_AMBREG);
    EXPECT_NE(out.find("Ambiguous register"), std::string::npos);
    // The device-qualified name is not ambiguous.
    test_cpu_pc = 0x100;
    eval_expression("(CPU.PC + 1)", &value, true, &st);
    EXPECT_EQ(st, SCPE_OK);
    EXPECT_EQ(value, 0x101u);
}

}   // namespace
