// The expression evaluator of IF, ASSERT and SET ENVIRONMENT -A: C-like
// signed 64-bit integer expressions over numbers, registers, variables and
// quoted strings, converted to postfix form with an operator stack.

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "scp.h"
#include "sim_script.h"

namespace {

using IntRoutine = int64_t (*)(int64_t left, int64_t right);
using StringRoutine = bool (*)(const char *left, const char *right);

// One row serves all three stages: expr_get_token recognises the operator by its text,
// expr_to_postfix orders it by precedence, and expr_eval_postfix calls one of its routines. A null
// int_routine marks a parenthesis, which expr_eval_postfix rejects. A null string_routine means
// the operator has no text form, so an operand that is no number takes part as 0.
struct ExprOp {
    const char *text;
    int precedence;          // smaller binds more tightly
    bool unary;
    IntRoutine int_routine;
    StringRoutine string_routine;
    const char *description;
};

// Arithmetic wraps modulo 2^64 as the two's complement machine does.
int64_t wrap(uint64_t v)
{
    // The callers calculate in uint64_t because signed overflow is undefined in C++ while unsigned
    // arithmetic wraps; INT64_MAX + 1 thus becomes INT64_MIN here.
    return static_cast<int64_t>(v);
}

// String comparison, case-blind with -I.
int compare_texts(const char *a, const char *b)
{
    if (cmd_switches & swmask('I'))
        return compare_nocase(a, b);
    int r = strcmp(a, b);
    return (r > 0) - (r < 0);
}

int64_t shift_right(int64_t l, int64_t r)
{
    // The count is taken as an unsigned 32-bit number, so -1 becomes 4294967295 and lands in the
    // branch for 64 and more. C++ leaves such a shift of a 64-bit value undefined, so its result
    // is formed by hand: -1 for a negative value, else 0.
    uint32_t count = static_cast<uint32_t>(r);
    if (count >= 64)
        return l < 0 ? -1 : 0;
    return l >> count;
}

int64_t shift_left(int64_t l, int64_t r)
{
    uint32_t count = static_cast<uint32_t>(r);
    if (count >= 64)
        return 0;
    // Shifting the unsigned form keeps a bit that moves into the sign position well defined: 1 <<
    // 63 gives INT64_MIN.
    return wrap(static_cast<uint64_t>(l) << count);
}

// Row order matters: expr_get_token takes the first row whose text starts the input, so "&&" must
// stand before "&", "<=" and "<<" before "<", and "!=" before "!". Otherwise "a && b" would be
// read as two "&" operators. The 99 of the parentheses is looser than the other rows' 2 to 12, so
// the popping loop in expr_to_postfix stops at an open parenthesis.
const ExprOp expr_ops[] = {
    {"(", 99, false, nullptr, nullptr, "Open Parenthesis"},
    {")", 99, false, nullptr, nullptr, "Close Parenthesis"},
    {"+", 4, false, [](int64_t l, int64_t r) { return wrap(static_cast<uint64_t>(l) + static_cast<uint64_t>(r)); },
     nullptr, "Addition"},
    {"-", 4, false, [](int64_t l, int64_t r) { return wrap(static_cast<uint64_t>(l) - static_cast<uint64_t>(r)); },
     nullptr, "Subtraction"},
    {"*", 3, false, [](int64_t l, int64_t r) { return wrap(static_cast<uint64_t>(l) * static_cast<uint64_t>(r)); },
     nullptr, "Multiplication"},
    {"/", 3, false,
     [](int64_t l, int64_t r) -> int64_t {
         // A zero divisor yields the largest value instead of an error, so 5 / 0 is
         // 9223372036854775807; the "%" row yields 0 in that case.
         if (r == 0)
             return INT64_MAX;
         if (r == -1)   // INT64_MIN / -1 does not fit; it wraps
             return wrap(0 - static_cast<uint64_t>(l));
         return l / r;
     },
     nullptr, "Division"},
    {"%", 3, false, [](int64_t l, int64_t r) -> int64_t { return (r == 0 || r == -1) ? 0 : l % r; },
     nullptr, "Modulus"},
    {"&&", 11, false, [](int64_t l, int64_t r) -> int64_t { return l != 0 && r != 0; }, nullptr, "Logical AND"},
    {"||", 12, false, [](int64_t l, int64_t r) -> int64_t { return l != 0 || r != 0; }, nullptr, "Logical OR"},
    {"&", 8, false, [](int64_t l, int64_t r) { return l & r; }, nullptr, "Bitwise AND"},
    {">>", 5, false, shift_right, nullptr, "Bitwise Right Shift"},
    {"<<", 5, false, shift_left, nullptr, "Bitwise Left Shift"},
    {"|", 10, false, [](int64_t l, int64_t r) { return l | r; }, nullptr, "Bitwise Inclusive OR"},
    {"^", 9, false, [](int64_t l, int64_t r) { return l ^ r; }, nullptr, "Bitwise Exclusive OR"},
    {"==", 7, false, [](int64_t l, int64_t r) -> int64_t { return l == r; },
     [](const char *l, const char *r) { return compare_texts(l, r) == 0; }, "Equality"},
    {"!=", 7, false, [](int64_t l, int64_t r) -> int64_t { return l != r; },
     [](const char *l, const char *r) { return compare_texts(l, r) != 0; }, "Inequality"},
    {"<=", 6, false, [](int64_t l, int64_t r) -> int64_t { return l <= r; },
     [](const char *l, const char *r) { return compare_texts(l, r) <= 0; }, "Less than or Equal"},
    {"<", 6, false, [](int64_t l, int64_t r) -> int64_t { return l < r; },
     [](const char *l, const char *r) { return compare_texts(l, r) < 0; }, "Less than"},
    {">=", 6, false, [](int64_t l, int64_t r) -> int64_t { return l >= r; },
     [](const char *l, const char *r) { return compare_texts(l, r) >= 0; }, "Greater than or Equal"},
    {">", 6, false, [](int64_t l, int64_t r) -> int64_t { return l > r; },
     [](const char *l, const char *r) { return compare_texts(l, r) > 0; }, "Greater than"},
    {"!", 2, true, [](int64_t, int64_t r) -> int64_t { return r == 0; }, nullptr, "Logical Negation"},
    {"~", 2, true, [](int64_t, int64_t r) { return ~r; }, nullptr, "Bitwise Compliment"},
};

const ExprOp &op_named(const char *text)
{
    for (const ExprOp &op : expr_ops)
        if (strcmp(op.text, text) == 0)
            return op;
    return expr_ops[0];
}

bool is_open(const ExprOp *op) { return op && op->text[0] == '(' ; }
bool is_close(const ExprOp *op) { return op && op->text[0] == ')'; }

// One element of an expression: an operator row, or an operand's text.
struct Element {
    const ExprOp *op = nullptr;
    std::string text;
};

// Counts the stacks that exist now, so an identifier is a nesting depth and is reused: in one
// evaluation the postfix stack is 1, the operator stack is 2, and the value stack is 2 again once
// the operator stack is gone.
int live_stacks = 0;

// A stack of elements; its identifier appears in the debug output only.
class ExprStack {
public:
    ExprStack() : id_(++live_stacks)
    {
        SCRIPT_TRACE(SCP_DBG_EXPSTACK, "[Stack %d has been allocated]\n", id_);
    }
    ~ExprStack()
    {
        --live_stacks;
        SCRIPT_TRACE(SCP_DBG_EXPSTACK, "[Stack %d has been deallocated]\n", id_);
    }
    // A copy would not raise live_stacks, yet its destructor would lower it, so the count would
    // drift.
    ExprStack(const ExprStack &) = delete;
    ExprStack &operator=(const ExprStack &) = delete;

    bool empty() const { return items_.empty(); }
    const std::vector<Element> &items() const { return items_; }
    void push(const Element &e)
    {
        trace("Pushing", e);
        items_.push_back(e);
    }
    // Neither pop nor top checks for an empty stack, and back() on an empty vector is undefined,
    // so callers test empty() first.
    Element pop()
    {
        Element e = items_.back();
        items_.pop_back();
        trace("Popping", e);
        return e;
    }
    const Element &top() const
    {
        trace("Topping", items_.back());
        return items_.back();
    }

private:
    void trace(const char *what, const Element &e) const
    {
        if (e.op)
            SCRIPT_TRACE(SCP_DBG_EXPSTACK, "[Stack %d - %s '%s'(precedence %d)]\n", id_, what,
                    e.op->text, e.op->precedence);
        else
            SCRIPT_TRACE(SCP_DBG_EXPSTACK, "[Stack %d - %s %s]\n", id_, what, e.text.c_str());
    }
    int id_;
    std::vector<Element> items_;
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The next token at p (blanks already skipped); false for a character that
// starts no token or a number directly followed by a letter.
bool expr_get_token(const char *&p, Element &out)
{
    // On success p stands past the token and the blanks after it. On failure it may already have
    // moved, as with "12ab", so expr_to_postfix reports its own saved start.
    const char *start = p;
    out = Element{};
    if (is_letter(*p) || *p == '_') {
        // The dot belongs to the name so that a device and its register arrive as one token;
        // expr_value_of splits it.
        while (is_letter(*p) || is_digit(*p) || *p == '.' || *p == '_')
            ++p;
    } else if ((*p == '+' || *p == '-') && is_digit(p[1])) {
        // The sign is taken with the digits here because the caller knows the previous token and
        // can tell "3 -1" from "3 * -1".
        ++p;
        while (is_digit(*p))
            ++p;
    } else if (*p == '"' || *p == '\'') {
        char token[CMD_LINE_SIZE];
        bool upcase = (cmd_switches & swmask('I')) != 0;
        p = skip_blanks(scan_token(p, token, sizeof token, 0, upcase, true, '\\'));
        out.text = token;
        SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Glyph: %s]\n", out.text.c_str());
        return true;
    } else if (is_digit(*p)) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            while (is_hex_digit(*p))
                ++p;
        } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
            p += 2;
            while (*p == '0' || *p == '1')
                ++p;
        } else if (p[0] == '0') {
            while (*p >= '0' && *p <= '7')
                ++p;
        } else {
            while (is_digit(*p))
                ++p;
        }
        if (is_letter(*p))
            return false;
    } else {
        for (const ExprOp &op : expr_ops) {
            size_t len = strlen(op.text);
            if (strncmp(p, op.text, len) == 0) {
                out.op = &op;
                p = skip_blanks(p + len);
                SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Glyph: %s]\n", op.text);
                return true;
            }
        }
        return false;
    }
    out.text.assign(start, p);
    p = skip_blanks(p);
    SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Glyph: %s]\n", out.text.c_str());
    return true;
}

bool is_signed_number(const Element &e)
{
    return !e.op && (e.text[0] == '+' || e.text[0] == '-') && e.text.size() > 1 &&
           is_digit(e.text[1]);
}

// Prints the syntax-error report with a caret under the position reached.
sim_status syntax_error(const char *text, const char *at)
{
    return msg_status(SCPE_ARG, "Invalid Expression Element:\n%s\n%*s^\n", text,
                      static_cast<int>(at - text), "");
}

sim_status nesting_error(const char *text, const char *at)
{
    msg_status(SCPE_INVEXPR, "Invalid Parenthesis nesting\n");
    return syntax_error(text, at);
}

// Converts the text to postfix in out; returns the position after the
// expression.
const char *expr_to_postfix(const char *text, ExprStack &out, bool parens_required,
                            sim_status *status)
{
    // Operators wait here until one arrives that binds no more tightly, while operands go straight
    // to out: "1+2*3" becomes 1 2 3 * +.
    ExprStack ops;
    const char *p = skip_blanks(text);
    *status = SCPE_OK;
    if (parens_required && *p != '(') {
        *status = syntax_error(text, p);
        return p;
    }
    int nesting = 0;
    bool after_operand = false;   // the previous token ends an operand
    while (*p) {
        const char *start = p;
        Element e;
        if (!expr_get_token(p, e)) {
            *status = syntax_error(text, start);
            return start;
        }
        // After an operand a signed number's sign is the operator, and a
        // leading sign applies to the digits after it.
        bool first = start == skip_blanks(text);
        if (is_signed_number(e) && (after_operand || first)) {
            // "3-1" is read as 3 and -1; the second element is replaced by the "-" operator and p
            // is put back to the digit, so that 1 comes next. In "2*-3" the sign follows an
            // operator, and -3 stays one operand. A leading "-5" becomes an operator without a
            // left operand, which expr_eval_postfix computes as 0 - 5.
            e = Element{&op_named(e.text[0] == '+' ? "+" : "-"), {}};
            p = start + 1;
        }
        if (!e.op) {
            SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Expression element: %s\n", e.text.c_str());
            out.push(e);
            after_operand = true;
            continue;
        }
        SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Expression element: %s (%d)\n", e.op->text, e.op->precedence);
        if (is_open(e.op)) {
            ++nesting;
            ops.push(e);
            after_operand = false;
        } else if (is_close(e.op)) {
            --nesting;
            if (nesting < 0) {
                *status = nesting_error(text, start);
                return start;
            }
            while (!ops.empty() && !is_open(ops.top().op))
                out.push(ops.pop());
            if (ops.empty()) {
                *status = nesting_error(text, start);
                return start;
            }
            ops.pop();
            after_operand = true;
            // The first token was "(", so nothing is left in ops here and the postfix form is
            // complete. The position returned lets the caller go on with the text after the
            // parenthesis.
            if (parens_required && nesting == 0)
                return p;
        } else {
            // Popping on equal precedence makes operators group from the left: for "10-4-3" the
            // second "-" sends the first one out, giving 10 4 - 3 -, which is 3 and not 9.
            while (!ops.empty() && ops.top().op->precedence <= e.op->precedence)
                out.push(ops.pop());
            ops.push(e);
            after_operand = false;
        }
    }
    if (nesting != 0) {
        *status = nesting_error(text, p);
        return p;
    }
    while (!ops.empty())
        out.push(ops.pop());
    return p;
}

// A resolved operand: whether its text is a whole number, and its value.
struct Operand {
    bool number = false;
    int64_t value = 0;
    std::string text;
};

// Tokens are resolved at evaluation: a name is tried as a register and then as a variable, a
// quoted text has its arguments substituted, and anything else is taken as written. A name that is
// neither leaves an empty text, which counts as 0 in arithmetic and raises no error.
sim_status expr_value_of(const std::string &token, Operand *out)
{
    out->text.clear();
    if (is_letter(token[0]) || token[0] == '_') {
        std::string name = upper_case(token);
        DEVICE *dev = nullptr;
        REGTAB *reg = nullptr;
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            dev = lookup_device(name.substr(0, dot).c_str());
            const char *end;
            std::string reg_name = name.substr(dot + 1);
            reg = dev ? lookup_register(reg_name.c_str(), &end, dev) : nullptr;
            if (reg && *end)
                reg = nullptr;
        } else {
            const char *end;
            sim_status st;
            reg = lookup_register_any(name.c_str(), &end, &dev, &st);
            if (st != SCPE_OK)
                return st;
            if (reg && *end)
                reg = nullptr;
        }
        if (reg) {
            // Reads element 0 of the register; a 64-bit value with its top bit set becomes
            // negative.
            out->text = std::to_string(static_cast<int64_t>(register_get(reg, dev, 0)));
        } else {
            char value[CMD_NAME_SIZE];
            if (env_lookup_special(token.c_str(), value, sizeof value))
                out->text = value;
        }
    } else if (token[0] == '"' || token[0] == '\'') {
        std::string quoted = token;
        if (token[0] == '\'' && token.size() >= 2 && token.back() == '\'')
            quoted = "\"" + token.substr(1, token.size() - 2) + "\"";
        char buffer[CMD_NAME_SIZE + 2];
        str_copy_bounded(buffer, quoted.c_str(), sizeof buffer);
        substitute_args_ex(buffer, sizeof buffer, last_expansion_args(), false, false);
        out->text = buffer;
    } else {
        out->text = token;
    }
    const char *end;
    out->value = text_to_signed(out->text.c_str(), &end);
    // The whole text must be consumed: "12" is a number, while "12ab" is not and keeps its text
    // but gets the value 0.
    out->number = !out->text.empty() && end != out->text.c_str() && *end == '\0';
    if (!out->number)
        out->value = 0;
    SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Value: %s=%s]\n", token.c_str(), out->text.c_str());
    return SCPE_OK;
}

sim_status expr_eval_postfix(const ExprStack &postfix, int64_t *result)
{
    ExprStack values;
    *result = 0;
    for (const Element &e : postfix.items()) {
        if (!e.op) {
            values.push(e);
            continue;
        }
        SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Expression element: %s (%d)\n", e.op->text, e.op->precedence);
        if (values.empty() || !e.op->int_routine)
            return SCPE_INVEXPR;
        Element right = values.pop();
        // A missing left operand is accepted for "+" and "-" alone: left keeps its empty text,
        // which expr_value_of turns into 0, so a leading "-5" gives -5. Other binary operators
        // fail with SCPE_INVEXPR.
        Element left;
        if (e.op->unary) {
            left.text = "0";
        } else if (!values.empty()) {
            left = values.pop();
        } else if (strcmp(e.op->text, "+") != 0 && strcmp(e.op->text, "-") != 0) {
            return SCPE_INVEXPR;
        }
        Operand l, r;
        sim_status st = expr_value_of(left.text, &l);
        if (st == SCPE_OK)
            st = expr_value_of(right.text, &r);
        if (st != SCPE_OK)
            return st;
        int64_t v;
        // Two numbers compare by value, so 10 < 9 is 0. If either side is not a number, a
        // comparison uses both texts, where 10 sorts before 9; operators without a text form use 0
        // for that side. Both sides have been resolved by now, so "&&" and "||" do not
        // short-circuit.
        if ((l.number && r.number) || !e.op->string_routine)
            v = e.op->int_routine(l.value, r.value);
        else
            v = e.op->string_routine(l.text.c_str(), r.text.c_str()) ? 1 : 0;
        values.push(Element{nullptr, std::to_string(v)});
    }
    if (values.empty())
        return SCPE_INVEXPR;
    // A lone operand has not passed through an operator, so it is resolved here. A text that is no
    // number counts as true when it is longer than two characters, which leaves a bare pair of
    // quotes false.
    Operand top;
    sim_status st = expr_value_of(values.top().text, &top);
    if (st != SCPE_OK)
        return st;
    *result = top.number ? top.value : (top.text.size() > 2 ? 1 : 0);
    return SCPE_OK;
}

}   // namespace

// The value is signed; it is handed back in the unsigned word of the
// framework's value type.
const char *eval_expression(const char *text, sim_value *value, bool parens_required,
                            sim_status *status)
{
    SCRIPT_TRACE(SCP_DBG_EXPEVAL, "[Evaluate Expression: %s\n", text);
    *value = 0;
    // The postfix form is built completely before anything is evaluated, so a syntax error is
    // reported before any register is read. The end position is returned on evaluation errors too,
    // with the value 0.
    ExprStack postfix;
    const char *end = expr_to_postfix(text, postfix, parens_required, status);
    if (*status != SCPE_OK)
        return end;
    int64_t result = 0;
    *status = expr_eval_postfix(postfix, &result);
    *value = *status == SCPE_OK ? static_cast<sim_value>(result) : 0;
    return end;
}
