// The tests of command files (IF, ELSE, ASSERT) with their string, file,
// expression, register and memory forms, compare_quoted_strings, and the
// output commands ECHO and ECHOF.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sim_fio.h"
#include "scp.h"
#include "sim_break.h"
#include "sim_output.h"
#include "sim_script.h"

// Runs the IF, ELSE and ASSERT tests, queues the actions of a test that holds, and prints the text
// of ECHO and ECHOF. The three test commands go through test_command, which picks a string, file,
// expression, register or memory form from the start of the operand. Each test helper moves the
// shared text pointer past what it used and gives its truth value apart from its status. An IF
// leaves its result for ELSE in the state from if_state(), not in the return code. The hook here
// starts out null, and ECHOF to a named line fails until it is set.
sim_status (*echof_line_output)(const char *line_name, const char *text, size_t length) = nullptr;

namespace {

enum class TestKind { if_test, assert_test, else_test };

// The condition of a register or memory test: directly after the operand
// or as the next token; it must hold a relation.
sim_status take_condition(const char *&p, uint32_t radix, bool symbolic, SEARCH_COND &cond)
{
    p = skip_spaces(p);
    if (!*p)
        return SCPE_2FARG;
    // The condition ends at the first blank or tab, so relation and value must be written
    // together: ==5 is one condition, but in == 5 only the relation would reach the parser.
    size_t len = strcspn(p, " \t");
    std::string text(p, len);
    reset_search_condition(&cond);
    SEARCH_COND *parsed = symbolic ? parse_search_symbolic(text.c_str(), radix, &cond)
                                   : parse_search_condition(text.c_str(), radix, &cond);
    // A text that the parser accepts but that holds none of = ! < > is refused as well, so no test
    // gets by without a relation.
    if (!parsed || text.find_first_of("=!<>") == std::string::npos)
        return SCPE_MISVAL;
    p = skip_spaces(p + len);
    return SCPE_OK;
}

bool is_name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.';
}

// The caller must have confirmed with is_register_of that the name is a register of dev, because
// reg is used without a null test. On success p is left at the actions or at the end of the line.
sim_status register_test(const char *&p, DEVICE *dev, bool *result)
{
    const char *q = p;
    while (is_name_char(*q))
        ++q;
    std::string upper = upper_case(std::string(p, q));
    const char *end;
    REGTAB *reg = lookup_register(upper.c_str(), &end, dev);
    // end points into the upper-cased copy, so its distance from the start of that copy is applied
    // to the original text.
    p += end - upper.c_str();
    uint32_t index = 0;
    if (*p == '[') {
        char *close;
        unsigned long n = strtoul(p + 1, &close, 10);
        // A subscript needs a number, a bracket straight after it and a register deeper than 1.
        // With depth 4, [3] is taken and [4] gives SCPE_SUB below.
        if (close == p + 1 || *close != ']' || register_depth(reg) <= 1)
            return SCPE_ARG;
        if (n >= register_depth(reg))
            return SCPE_SUB;
        index = static_cast<uint32_t>(n);
        p = close + 1;
    }
    SEARCH_COND cond;
    sim_status st = take_condition(p, reg->radix, false, cond);
    if (st != SCPE_OK)
        return st;
    sim_value value = register_get(reg, dev, index);
    *result = search_match(&cond, &value);
    return SCPE_OK;
}

// The last form tried, so it also receives names that are neither variables nor registers; when no
// address can be read from them the answer is SCPE_NXREG. The address uses the device's address
// radix, the condition its data radix.
sim_status memory_test(const char *&p, DEVICE *dev, UNIT *unit, bool *result)
{
    const char *end;
    sim_addr address = dev ? text_to_value(p, &end, dev->addr_radix) : 0;
    // dev is tested first because end is set only when there is a device.
    if (!dev || end == p)
        return SCPE_NXREG;
    p = end;
    SEARCH_COND cond;
    sim_status st = take_condition(p, dev->data_radix, true, cond);
    if (st != SCPE_OK)
        return st;
    if (!unit)
        return SCPE_NXUN;
    st = examine_unit_values(dev, unit, address);
    if (st != SCPE_OK)
        return st;
    *result = search_match(&cond, examine_buffer);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// String tests

struct CompareOp {
    const char *text;
    // The signs of the comparison, -1, 0 or 1, that satisfy the operator; where one sign is enough
    // it is stored twice.
    int result1, result2;
    bool invert;
};

// Rows match as prefixes, in this order. Since < stands before <=, find_compare_op must look for
// the two-character forms first.
const CompareOp compare_ops[] = {
    {"==", 0, 0, false}, {"EQU", 0, 0, false}, {"!=", 0, 0, true}, {"NEQ", 0, 0, true},
    {"<", -1, -1, false}, {"LSS", -1, -1, false}, {"<=", 0, -1, false}, {"LEQ", 0, -1, false},
    {">", 1, 1, false}, {"GTR", 1, 1, false}, {">=", 0, 1, false}, {"GEQ", 0, 1, false},
};

bool is_letter_or_digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The operator row that begins the token, or NULL.
const CompareOp *find_compare_op(const char *token)
{
    const CompareOp *found = nullptr;
    for (const char *two : {"<=", ">="})
        if (strncmp(token, two, 2) == 0)
            for (const CompareOp &op : compare_ops)
                if (strcmp(op.text, two) == 0 && !found)
                    found = &op;
    if (!found)
        for (const CompareOp &op : compare_ops)
            if (strncmp(token, op.text, strlen(op.text)) == 0) {
                found = &op;
                break;
            }
    if (found) {
        size_t len = strlen(found->text);
        char last = found->text[len - 1];
        // A word operator must end where the word ends: EQUAL begins with EQU but is refused,
        // while EQU followed by a quote is taken.
        if (last >= 'A' && last <= 'Z' && is_letter_or_digit(token[len]))
            return nullptr;
    }
    return found;
}

// Whether the whole name, upper-cased, is a register of the device.
bool is_register_of(DEVICE *dev, const std::string &name)
{
    if (name.empty())
        return false;
    std::string upper = upper_case(name);
    const char *end;
    return lookup_register(upper.c_str(), &end, dev) && *end == '\0';
}

// An environment variable name that is not a register of the device.
bool names_string_variable(const std::string &word, DEVICE *dev)
{
    char value[CMD_NAME_SIZE];
    return !word.empty() && env_lookup(word.c_str(), value, sizeof value) &&
           !is_register_of(dev, word);
}

// A quoted string (upper-cased with -I), or a variable's value in double
// quotes.  Moves p past it; false when there is none.
bool get_compare_operand(const char *&p, DEVICE *dev, std::string &operand)
{
    p = skip_spaces(p);
    bool upcase = (cmd_switches & swmask('I')) != 0;
    if (*p == '"' || *p == '\'') {
        char token[CMD_LINE_SIZE];
        p = scan_token(p, token, sizeof token, 0, upcase, true, '\\');
        operand = token;
        return true;
    }
    const char *q = p;
    while (is_name_char(*q))
        ++q;
    std::string word(p, q);
    if (!names_string_variable(word, dev))
        return false;
    char value[CMD_NAME_SIZE];
    env_lookup(word.c_str(), value, sizeof value);
    // The value is wrapped in quotes so that contents_of can treat it like a typed string: 12
    // becomes "12".
    operand = "\"" + (upcase ? upper_case(value) : std::string(value)) + "\"";
    p = q;
    return true;
}

sim_status string_test(const char *&p, DEVICE *dev, bool *result)
{
    std::string first, second;
    // The result needs no check, because test_command comes here only when the text starts with a
    // quote or a variable's name.
    get_compare_operand(p, dev, first);
    p = skip_spaces(p);
    char quote = first[0];
    size_t len = 0;
    while (p[len] && !is_space_ascii(static_cast<unsigned char>(p[len])) && p[len] != quote)
        ++len;
    std::string token = upper_case(std::string(p, len));
    const CompareOp *op = find_compare_op(token.c_str());
    if (!op)
        return msg_status(SCPE_ARG, "Invalid operator: %s\n", token.c_str());
    // Moves by the operator's length and not the token's, since the token may run into the second
    // operand: in "A"==X it is ==X.
    p += strlen(op->text);
    if (!*skip_spaces(p))
        return SCPE_2FARG;
    if (!get_compare_operand(p, dev, second))
        return SCPE_ARG;
    int r = compare_quoted_strings(first.c_str(), second.c_str());
    // File and text comparisons can return any difference, so it is cut to its sign to fit the
    // operator rows. For <=, a difference of -7 becomes -1, matches result2 and makes the test
    // true.
    r = (r > 0) - (r < 0);
    *result = (r == op->result1 || r == op->result2) != op->invert;
    p = skip_spaces(p);
    return SCPE_OK;
}

sim_status exist_test(const char *&p, bool *result)
{
    char name[CMD_LINE_SIZE];
    p = scan_token(p, name, sizeof name, 0, false, true, '\\');
    if (!name[0])
        return SCPE_2FARG;
    FILE *f = fopen(name, "r");
    // A quoted name is first tried exactly as scanned, quotes included, and only then by the path
    // taken from it. That path belongs to this function, which frees it.
    if (!f && (name[0] == '"' || name[0] == '\'')) {
        if (char *path = file_path_parts(name, "f")) {
            f = fopen(path, "r");
            free(path);
        }
    }
    *result = f != nullptr;
    if (f)
        fclose(f);
    return SCPE_OK;
}

sim_status test_command(TestKind kind, const char *text)
{
    sim_status st;
    const char *p = take_command_options(CMDOPT_UNIT, text, &st);
    if (!p)
        return st;
    DEVICE *dev = options_device;
    if (*p == '\0')
        return SCPE_2FARG;
    // IF and ELSE queue their actions with sim_brk_setact, so neither may itself come from an
    // action. ASSERT queues nothing and is allowed there.
    if (kind != TestKind::assert_test && command_from_action())
        return msg_status(SCPE_UNK, "Invalid Command Sequence, IF/ELSE nesting not allowed\n");
    IF_STATE &state = if_state();
    if (kind == TestKind::else_test) {
        if (!state.last_executed)
            return msg_status(SCPE_UNK, "Invalid Command Sequence, ELSE not following IF\n");
        if (!state.last_result)
            sim_brk_setact(p);
        return SCPE_OK;
    }

    char word[CMD_LINE_SIZE];
    bool invert = false;
    const char *rest = scan_token(p, word, sizeof word, 0, true, false, 0);
    if (strcmp(word, "NOT") == 0) {
        invert = true;
        p = rest;
        rest = scan_token(p, word, sizeof word, 0, true, false, 0);
    }
    bool result = false;
    std::string expression_actions;
    bool expression = false;
    if (strcmp(word, "EXIST") == 0) {
        p = rest;
        st = exist_test(p, &result);
    } else if (*p == '(') {
        // The expression is evaluated from the unexpanded line so that
        // variables and quoted %n are read as they are now.
        expression = true;
        std::string unexpanded = unexpanded_text_of(p);
        sim_value value = 0;
        const char *end = eval_expression(unexpanded.c_str(), &value, true, &st);
        result = value != 0;
        // end points into unexpanded, which is destroyed with this block, so the action text has
        // to be copied out.
        expression_actions = end;
    } else {
        const char *q = p;
        while (is_name_char(*q))
            ++q;
        std::string name(p, q);
        // The order decides what a bare name means. names_string_variable already gives way to a
        // register of the same name, so a variable cannot hide one.
        if (*p == '"' || *p == '\'' || names_string_variable(name, dev))
            st = string_test(p, dev, &result);
        else if (is_register_of(dev, name))
            st = register_test(p, dev, &result);
        else
            st = memory_test(p, dev, options_unit, &result);
    }
    if (st != SCPE_OK)
        return st;
    // p has not moved past an expression, so these checks of what remains apply only to the other
    // forms.
    if (!expression) {
        if (kind == TestKind::if_test && *p == '\0')
            return SCPE_2FARG;
        if (kind == TestKind::assert_test && *p != '\0')
            return SCPE_2MARG;
    }
    result = result != invert;
    // An ASSERT clears the mark instead of setting it. A test that ended in an error returned
    // above and leaves the state as it was.
    state.executed = kind == TestKind::if_test;
    if (kind == TestKind::assert_test)
        return result ? SCPE_OK : SCPE_AFAIL;
    state.result = result;
    // A false IF still returns SCPE_OK and merely queues nothing. The unexpanded text is queued
    // because the command loop substitutes arguments when it runs the action.
    if (result)
        sim_brk_setact(expression ? expression_actions.c_str() : unexpanded_text_of(p));
    return SCPE_OK;
}

}   // namespace

sim_status if_command(int32_t, const char *text)
{
    return test_command(TestKind::if_test, text);
}

sim_status else_command(int32_t, const char *text)
{
    return test_command(TestKind::else_test, text);
}

sim_status assert_command(int32_t, const char *text)
{
    return test_command(TestKind::assert_test, text);
}

// ---------------------------------------------------------------------------
// compare_quoted_strings

namespace {

std::string contents_of(const char *quoted)
{
    size_t len = strlen(quoted);
    if (len >= 2 && (quoted[0] == '"' || quoted[0] == '\''))
        return std::string(quoted + 1, len - 2);
    return quoted;
}

bool whole_number(const std::string &text, long long *value)
{
    // strtoll leaves end at the terminator of an empty text, which would then pass as the number
    // 0.
    if (text.empty())
        return false;
    char *end;
    *value = strtoll(text.c_str(), &end, 0);
    // The whole text must be used up, so 12A is no number. Base 0 also takes prefixes: 0x10 is 16
    // and 010 is 8.
    return *end == '\0';
}

// Gives the difference of the first unequal bytes. EOF is negative, so a file that is just the
// beginning of the other ranks lower; a file that cannot be opened ranks below one that can, and
// two such files count as equal.
int compare_files(const std::string &a, const std::string &b)
{
    FILE *fa = fopen(a.c_str(), "rb");
    FILE *fb = fopen(b.c_str(), "rb");
    int result;
    if (fa && fb) {
        int ca, cb;
        do {
            ca = getc(fa);
            cb = getc(fb);
        } while (ca == cb && ca != EOF);
        result = ca - cb;
    } else {
        result = fa ? 1 : (fb ? -1 : 0);
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return result;
}

}   // namespace

int compare_quoted_strings(const char *a, const char *b)
{
    std::string ca = contents_of(a), cb = contents_of(b);
    if (cmd_switches & swmask('F'))
        return compare_files(ca, cb);
    long long va, vb;
    // Values are compared only when both sides are numbers: "9" is then below "10", although as
    // text it would be above.
    if (whole_number(ca, &va) && whole_number(cb, &vb))
        return (va > vb) - (va < vb);
    if (ca.size() == cb.size())
        return strncmp(ca.c_str(), cb.c_str(), ca.size());
    // Contents of different lengths cannot be equal, so 0 is never returned here. Unlike the
    // equal-length case, this compares the text with its quotes.
    int r = strcmp(a, b);
    return r < 0 ? -1 : 1;
}

// ---------------------------------------------------------------------------
// ECHO and ECHOF

sim_status echo_command(int32_t, const char *text)
{
    // The text is passed as an argument and not as the format, so percent signs in it are printed
    // as they stand.
    con_printf("%s\n", text ? text : "");
    return SCPE_OK;
}

sim_status echof_command(int32_t, const char *text)
{
    const char *p = take_switches(text ? text : "");
    if (!p)
        return SCPE_INVSW;
    char token[CMD_LINE_SIZE];
    const char *rest = scan_token(p, token, sizeof token, ',', true, false, 0);
    std::string line_name;
    // Only a first token that starts with a letter and holds a colon names a line. Otherwise p
    // stays where it was and the token is printed as part of the text.
    if (((token[0] >= 'A' && token[0] <= 'Z')) && strchr(token, ':')) {
        line_name = token;
        p = take_switches(rest);
        if (!p)
            return SCPE_INVSW;
    }
    std::string out;
    if (*p == '"' || *p == '\'') {
        char quoted[CMD_LINE_SIZE];
        const char *after = scan_token(p, quoted, sizeof quoted, 0, false, true, '\\');
        if (*after)
            return SCPE_2MARG;
        std::vector<uint8_t> decoded(strlen(quoted) + 1);
        size_t length;
        if (parse_quoted_string(quoted, decoded.data(), &length) != SCPE_OK)
            return msg_status(SCPE_ARG, "Invalid String\n");
        out.assign(reinterpret_cast<char *>(decoded.data()),
                   std::min<size_t>(length, CMD_LINE_SIZE - 1));
    } else {
        out = p;
    }
    bool line_end = !(cmd_switches & swmask('N'));
    if (!line_name.empty()) {
        if (!echof_line_output)
            return SCPE_ARG;   // no multiplexer is open
        if (line_end)
            out += "\r\n";
        // The length goes along with the data, so decoded zero bytes do not cut the output short.
        return echof_line_output(line_name.c_str(), out.data(), out.size());
    }
    con_printf("%s%s", out.c_str(), line_end ? "\n" : "");
    return SCPE_OK;
}
