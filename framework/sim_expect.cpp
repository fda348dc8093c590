// EXPECT and SEND: rules that watch the machine's output and stop the
// simulation when it matches, and input queued to be fed to the machine as
// if typed; the commands EXPECT, NOEXPECT, SEND, NOSEND, SHOW EXPECT and
// SHOW SEND.

#include "sim_expect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <cstdlib>
#include <cstring>
#include <pcreposix.h>
#include <string>
#include <vector>

#include "scp.h"
#include "sim_break.h"
#include "sim_event.h"
#include "sim_output.h"

// Compares output bytes with a list of rules and feeds queued input bytes back at a set pace, both
// held per line in a context. A command first picks the console's contexts or those of a named
// line, then edits the rule list or the input queue. Each output byte goes through
// expect_check_byte, where the first matching rule leads to rule_matched, which hands over the
// actions and schedules the stop. Input goes in through send_queue_input and comes out one byte at
// a time through send_poll_input, timed in simulated instructions. Default pacing lives in
// per-line environment variables. Nothing here takes a lock, so two threads must not work on one
// context at once.
struct EXPECT_REGEX_CODE {
    regex_t compiled;
};

EXPECT_CTX console_expect = {};
SEND_CTX console_send = {.delay = 1000};
// Highest group number the last regular expression match set; set_match_groups uses it to empty
// variables left over from a match with more groups.
int32_t expect_match_groups = 0;

namespace {

constexpr uint32_t DEFAULT_SEND_DELAY = 1000;
// Upper limits for typed values; both fit in 32 bits, so the casts after parse_unsigned lose
// nothing.
constexpr sim_value MAX_HALT_AFTER = 100000000;
constexpr sim_value MAX_SEND_PACING = 10000000;
constexpr uint32_t REGEX_BUFFER_MINIMUM = 1024;

constexpr const char *PARAM_HALTAFTER = "SIM_EXPECT_HALTAFTER";
constexpr const char *PARAM_SEND_DELAY = "SIM_SEND_DELAY";
constexpr const char *PARAM_SEND_AFTER = "SIM_SEND_AFTER";

// Default hook: any "dev:line" name fails with SCPE_ARG until other hooks are installed, while the
// console works without them.
sim_status no_line(const char *, SEND_CTX **, EXPECT_CTX **)
{
    return SCPE_ARG;   // no multiplexer owns the device
}

const char *no_line_name(const SEND_CTX *, const EXPECT_CTX *)
{
    return "";
}

}   // namespace

// A locate hook that returns SCPE_OK must have set both context pointers, because take_line_token
// passes them on untested.
EXPECT_LINE_HOOKS expect_line_hooks = {no_line, no_line_name};

// Debug lines of a context; the test first, so a disabled trace costs one test.
#define CTX_TRACE(ctx, ...)                                                        \
    do {                                                                           \
        if ((ctx)->debug_device && dbg_wanted((ctx)->debug_mask, (ctx)->debug_device)) \
            dbg_device((ctx)->debug_mask, (ctx)->debug_device, __VA_ARGS__);        \
    } while (0)

namespace {

// Instruction rate of the timer library, per microsecond.
double instructions_per_usec()
{
    return event_timer_hooks.inst_per_sec() / 1000000.0;
}

// Multiplies in double and clamps before the cast, so a large delay saturates at UINT32_MAX
// instead of overflowing. At 2,500,000 instructions per second, 250 microseconds become 625
// instructions; fractions are dropped.
uint32_t usecs_to_instructions(uint32_t usecs)
{
    double n = static_cast<double>(usecs) * instructions_per_usec();
    return static_cast<uint32_t>(std::clamp(n, 0.0, static_cast<double>(UINT32_MAX)));
}

// A heap text quoted for display; freed at the end of the scope.
struct QuotedText {
    char *text;
    // The object owns the text, so copying is deleted: two copies would free it twice.
    QuotedText(const uint8_t *bytes, size_t length) : text(quote_for_display(bytes, length)) {}
    ~QuotedText() { free(text); }
    QuotedText(const QuotedText &) = delete;
    QuotedText &operator=(const QuotedText &) = delete;
    const char *c_str() const { return text ? text : ""; }
};

bool starts_with_quote(const char *text)
{
    return *text == '"' || *text == '\'';
}

// A quoted string as typed: at least two characters, the same quote at
// both ends.
bool is_quoted(const std::string &text)
{
    return text.size() >= 2 && starts_with_quote(text.c_str()) && text.back() == text[0];
}

// One quoted token (escapes kept) and the text after it.
const char *take_quoted(const char *text, std::string &token)
{
    // A token is never longer than its source text, so this size always holds it with its
    // terminator.
    std::vector<char> buffer(strlen(text) + 1);
    const char *rest = scan_token(text, buffer.data(), buffer.size(), 0, false, true, '\\');
    token = buffer.data();
    return rest;
}

// One token, upper-cased, ended by a blank or the terminator.
const char *take_word(const char *text, std::string &word, char terminator)
{
    std::vector<char> buffer(strlen(text) + 1);
    const char *rest = scan_token(text, buffer.data(), buffer.size(), terminator, true, false, 0);
    word = buffer.data();
    return rest;
}

// The line a command names: when the first token (upper-cased, ended by a
// blank or ",") begins with a letter and holds ":", the multiplexer line
// it names, and the text after it; otherwise the console and the whole
// text.  NULL with *status when the line cannot be found.
const char *take_line_token(const char *text, SEND_CTX **send, EXPECT_CTX **expect,
                            std::string &token, sim_status *status)
{
    *send = &console_send;
    *expect = &console_expect;
    const char *rest = take_word(text, token, ',');
    unsigned char first = static_cast<unsigned char>(token.c_str()[0]);
    // The letter test keeps quoted text on the console: in EXPECT "login:" the token holds a colon
    // but starts with a quote. The test below 128 comes first, so isalpha sees only ASCII.
    if (!(first < 128 && isalpha(first)) || token.find(':') == std::string::npos)
        return text;
    SEND_CTX *line_send = nullptr;
    EXPECT_CTX *line_expect = nullptr;
    *status = expect_line_hooks.locate(token.c_str(), &line_send, &line_expect);
    if (*status != SCPE_OK)
        return nullptr;
    *send = line_send;
    *expect = line_expect;
    return rest;
}

// Joins parameter and line name with "_" and replaces the first colon: SIM_SEND_DELAY for line
// DZ:3 gives SIM_SEND_DELAY_DZ_3, and for the console SIM_SEND_DELAY_CONSOLE.
std::string env_param_name(const char *param, const char *line_name)
{
    std::string name = std::string(param) + "_";
    if (const char *colon = strchr(line_name, ':')) {
        name.append(line_name, static_cast<size_t>(colon - line_name));
        name += "_";
        name += colon + 1;
    } else {
        name += line_name;
    }
    return name;
}

// "  Expect Debugging via: SET dev DEBUG=FLAG" when the context traces.
void show_debug_hint(FILE *st, const char *what, DEVICE *dev, uint32_t mask)
{
    if (!dev || !(dev->debug_mask & mask))
        return;
    const char *flag = "";
    // Stops at the first table row that shares a bit with the mask, so one flag is named even when
    // the mask covers several.
    for (const DEBTAB *row = dev->debug_table; row && row->name; ++row)
        if (row->mask & mask) {
            flag = row->name;
            break;
        }
    out_fprintf(st, "  %s Debugging via: SET %s DEBUG%s%s\n", what, device_display_name(dev),
                dev->debug_table ? "=" : "", dev->debug_table ? flag : "");
}

// ---------------------------------------------------------------------------
// Rules

void free_rule(EXPECT_RULE *rule)
{
    free(rule->match_data);
    free(rule->match_text);
    free(rule->actions);
    if (rule->regex) {
        regfree(&rule->regex->compiled);
        delete rule->regex;
    }
}

void remove_rule(EXPECT_CTX *ctx, int32_t index)
{
    // Closes the gap by moving the later entries down, so indexes and pointers to them change.
    // With four rules and index 1, the count becomes 3 and two entries move. The match buffer
    // stays allocated even when the last rule goes.
    EXPECT_RULE *rule = &ctx->rules[index];
    free_rule(rule);
    --ctx->rule_count;
    memmove(rule, rule + 1, static_cast<size_t>(ctx->rule_count - index) * sizeof(EXPECT_RULE));
    if (ctx->rule_count == 0) {
        free(ctx->rules);
        ctx->rules = nullptr;
    }
}

void clear_matching(EXPECT_CTX *ctx, const char *match)
{
    // Runs from the end because remove_rule shifts later entries down; going upwards would skip
    // the entry after each removal. The comparison includes the quotes, as match_text is kept as
    // typed.
    for (int32_t i = ctx->rule_count - 1; i >= 0; --i)
        if (strcmp(ctx->rules[i].match_text, match) == 0)
            remove_rule(ctx, i);
}

// Grows the match buffer so every rule fits; a regular expression needs room
// for the text it may span.  False without memory.
bool size_match_buffer(EXPECT_CTX *ctx, const EXPECT_RULE *added)
{
    // Keeps buffer_size strictly larger than the longest string rule. The spare byte matters after
    // a wrap: expect_check_byte writes a NUL at the insert offset, over the oldest byte, and that
    // byte must lie outside any match. With size 6, a 5-byte rule and insert 2, the NUL is at 2
    // and the match's older part starts at 3.
    for (int32_t i = 0; i < ctx->rule_count; ++i) {
        const EXPECT_RULE *rule = &ctx->rules[i];
        size_t needed = rule->match_length;
        if (rule->switches & EXPECT_REGEX)
            needed = std::max<size_t>(REGEX_BUFFER_MINIMUM, 10 * strlen(added->match_text));
        if (needed < ctx->buffer_size)
            continue;
        if (needed + 2 > UINT32_MAX)
            return false;
        // The allocation is one byte larger than buffer_size, which leaves room for the NUL when
        // the insert offset equals the size. A 5-byte rule on an empty context allocates 7 bytes
        // and sets the size to 6.
        size_t old_allocation = ctx->buffer ? ctx->buffer_size + 1 : 0;
        auto grown = static_cast<uint8_t *>(realloc(ctx->buffer, needed + 2));
        if (!grown)
            return false;
        // Only the new part is zeroed; text already collected survives the growth.
        memset(grown + old_allocation, 0, needed + 2 - old_allocation);
        ctx->buffer = grown;
        ctx->buffer_size = static_cast<uint32_t>(needed + 1);
    }
    return true;
}

sim_status regex_error(int code, regex_t *re)
{
    // The first call, with no buffer, returns the length needed including the terminator; the
    // second fills the text.
    size_t size = regerror(code, re, nullptr, 0);
    std::string text(size ? size : 1, '\0');
    regerror(code, re, text.data(), text.size());
    return msg_status(SCPE_ARG, "Regular Expression Error: %s\n", text.c_str());
}

int regex_flags(uint32_t switches)
{
    return (switches & EXPECT_CASE_BLIND) ? REG_ICASE : 0;
}

// The text a regular expression is matched against: the buffer up to the
// insert offset, its NUL-separated pieces joined when it holds NULs.
const char *regex_subject(const EXPECT_CTX *ctx, std::string &joined)
{
    auto text = reinterpret_cast<const char *>(ctx->buffer);
    // expect_check_byte ends the text with a NUL at the insert offset, so a shorter strlen means
    // the output itself held a NUL. Such bytes are dropped, because regexec would stop at the
    // first one.
    if (strlen(text) >= ctx->insert)
        return text;
    joined.clear();
    for (uint32_t i = 0; i < ctx->insert; ++i)
        if (ctx->buffer[i])
            joined += static_cast<char>(ctx->buffer[i]);
    return joined.c_str();
}

// Sets _EXPECT_MATCH_GROUP_n for the groups of this match and empties the
// ones the previous match set beyond them.
void set_match_groups(EXPECT_CTX *ctx, const char *subject, const regmatch_t *groups,
                      int32_t group_count)
{
    char name[40];
    // Group 0 is the whole match, hence the inclusive upper bound. A group that took no part has
    // offset -1 and becomes an empty string. The offsets count from subject, which may be the
    // joined text, so the buffer must not be used in its place.
    for (int32_t g = 0; g <= group_count; ++g) {
        std::string value;
        if (groups[g].rm_so >= 0 && groups[g].rm_eo >= groups[g].rm_so)
            value.assign(subject + groups[g].rm_so,
                         static_cast<size_t>(groups[g].rm_eo - groups[g].rm_so));
        snprintf(name, sizeof name, "_EXPECT_MATCH_GROUP_%d", g);
        setenv(name, value.c_str(), 1);
        CTX_TRACE(ctx, "%s=%s\n", name, value.c_str());
    }
    // After a match with three groups, one with a single group sets 0 and 1 and empties 2 and 3.
    for (int32_t g = group_count + 1; g <= expect_match_groups; ++g) {
        snprintf(name, sizeof name, "_EXPECT_MATCH_GROUP_%d", g);
        setenv(name, "", 1);
    }
    expect_match_groups = group_count;
}

bool regex_rule_matches(EXPECT_CTX *ctx, EXPECT_RULE *rule, const char *subject)
{
    // Kept between calls and only ever enlarged, so checking a byte does not usually allocate.
    static std::vector<regmatch_t> groups;
    regex_t *re = &rule->regex->compiled;
    // One slot more than the sub expressions, for the whole match in slot 0.
    size_t count = re->re_nsub + 1;
    if (groups.size() < count)
        groups.resize(count);
    CTX_TRACE(ctx, "Checking String: %s\n", subject);
    CTX_TRACE(ctx, "Against RegEx Match Rule: %s\n", rule->match_text);
    // REG_NOTBOL says that the subject does not begin a line, so "^" does not match at its first
    // character.
    if (regexec(re, subject, count, groups.data(), REG_NOTBOL) != 0)
        return false;
    set_match_groups(ctx, subject, groups.data(), static_cast<int32_t>(re->re_nsub));
    return true;
}

// Compares length bytes of the buffer at offset with the match data at
// data_offset, tracing both.
bool pieces_equal(EXPECT_CTX *ctx, uint32_t offset, const uint8_t *data, uint32_t length,
                  bool from_start)
{
    // Quoting allocates memory, so it is done only when the trace is on; this runs for string
    // rules on every output byte.
    if (ctx->debug_device && dbg_wanted(ctx->debug_mask, ctx->debug_device)) {
        QuotedText seen(ctx->buffer + offset, length);
        QuotedText wanted(data, length);
        if (from_start)
            CTX_TRACE(ctx, "Checking String[0:%d]: %s\n", length, seen.c_str());
        else
            CTX_TRACE(ctx, "Checking String[%d:%d]: %s\n", offset, length, seen.c_str());
        CTX_TRACE(ctx, "Against Match Data: %s\n", wanted.c_str());
    }
    // memcmp rather than a string comparison, so NUL bytes in the match data count like any
    // others.
    return memcmp(ctx->buffer + offset, data, length) == 0;
}

// A string rule matches the last bytes written, compared in place; the
// match may straddle the end of the circular buffer.
bool string_rule_matches(EXPECT_CTX *ctx, const EXPECT_RULE *rule)
{
    uint32_t length = rule->match_length;
    // Without enough bytes since the last reset, the buffer holds old or zero data that must not
    // be compared.
    if (ctx->data_count < length)
        return false;
    if (ctx->insert >= length)
        return pieces_equal(ctx, ctx->insert - length, rule->match_data, length, false);
    // Splits the match at the wrap. With size 6, a 5-byte rule and insert 2, the last 2 match
    // bytes are compared with offsets 0 and 1, and the first 3 with offsets 3 to 5.
    uint32_t head = ctx->insert;          // bytes at the buffer's start
    uint32_t tail = length - head;        // bytes at the buffer's end
    return pieces_equal(ctx, 0, rule->match_data + tail, head, true) &&
           pieces_equal(ctx, ctx->buffer_size - tail, rule->match_data, tail, false);
}

// The rule at index matched: counted rules wait, others act.
void rule_matched(EXPECT_CTX *ctx, int32_t index)
{
    EXPECT_RULE *rule = &ctx->rules[index];
    CTX_TRACE(ctx, "Matched expect pattern: %s\n", rule->match_text);
    setenv("_EXPECT_MATCH_PATTERN", rule->match_text, 1);
    // count is the number of matches still to let pass. A rule entered with [3] starts at 2: two
    // matches lower it to 0 and return, and the third acts. Nothing reloads it, so a persistent
    // rule then acts on every later match.
    if (rule->count > 0) {
        --rule->count;
        CTX_TRACE(ctx, "Waiting for %d more match%s before stopping\n", rule->count,
                  rule->count == 1 ? "" : "es");
        return;
    }
    if (rule->actions)
        CTX_TRACE(ctx, "Initiating actions: %s\n", rule->actions);
    else
        CTX_TRACE(ctx, "No actions specified, stopping...\n");
    // Must come before the removal below, which frees the rule's action text.
    sim_brk_setact(rule->actions);
    // Copied now because the clearing or removal below frees the rule or moves another one into
    // its place.
    uint32_t halt_after = rule->halt_after;
    uint32_t switches = rule->switches;
    // EXPECT_CLEAR_ALL wins over EXPECT_PERSIST: a rule with both goes away with the rest.
    if (switches & EXPECT_CLEAR_ALL)
        expect_clear_all(ctx);
    else if (!(switches & EXPECT_PERSIST))
        remove_rule(ctx, index);
    if (switches & EXPECT_USECS)
        halt_after = usecs_to_instructions(halt_after);
    // The stop is a queued unit rather than a direct one, so it takes effect when event_run_due
    // reaches it. The delay is signed, so a larger value is cut to INT32_MAX.
    event_schedule(int_expect_unit,
                   static_cast<int32_t>(std::min<uint32_t>(halt_after, INT32_MAX)));
}

}   // namespace

// ---------------------------------------------------------------------------
// Line names and defaults

const char *expect_line_name(const SEND_CTX *send, const EXPECT_CTX *expect)
{
    if (send == &console_send || expect == &console_expect)
        return "CONSOLE";
    const char *name = expect_line_hooks.name(send, expect);
    return name ? name : "";
}

uint32_t env_param_get(const char *param, const char *line_name, uint32_t default_value)
{
    const char *text = getenv(env_param_name(param, line_name).c_str());
    // strtoull would accept leading blanks and a sign, so the first character must be a digit.
    // Base 0 then reads "0x10" as 16 and "010" as 8. Trailing text or a value above 32 bits gives
    // the default, not an error.
    if (!text || !(*text >= '0' && *text <= '9'))
        return default_value;
    errno = 0;
    char *end;
    unsigned long long value = strtoull(text, &end, 0);
    if (*end || errno || value > UINT32_MAX)
        return default_value;
    return static_cast<uint32_t>(value);
}

void env_param_set(const char *param, const char *line_name, uint32_t value)
{
    setenv(env_param_name(param, line_name).c_str(), std::to_string(value).c_str(), 1);
}

// ---------------------------------------------------------------------------
// EXPECT rules

sim_status expect_parse_rule(EXPECT_CTX *ctx, const char *text)
{
    text = skip_spaces(text ? text : "");
    if (!*text)
        return SCPE_2FARG;
    uint32_t halt_after = env_param_get(PARAM_HALTAFTER, expect_line_name(nullptr, ctx), 0);
    int32_t count = 0;
    if (*text == '[') {
        const char *p = text + 1;
        int64_t n = 0;
        bool digits = false;
        // The cap at 2^40 keeps a long run of digits from overflowing while staying above
        // INT32_MAX, so the range test below still rejects it.
        for (; *p >= '0' && *p <= '9'; ++p, digits = true)
            n = std::min<int64_t>(n * 10 + (*p - '0'), INT64_C(1) << 40);
        if (!digits || *p != ']' || n <= 0 || n > INT32_MAX)
            return msg_status(SCPE_ARG, "Invalid Repeat count specification\n");
        // Stored as matches to let pass before the acting one, so [1] behaves like no count.
        count = static_cast<int32_t>(n - 1);
        text = skip_spaces(p + 1);
    }
    bool halt_given = false;
    std::string word;
    // Only a look ahead: text moves past the word when it is a HALTAFTER setting, otherwise the
    // word is read again as the quoted string.
    const char *after_word = take_word(text, word, 0);
    if (word.compare(0, 10, "HALTAFTER=") == 0 && word.size() > 10) {
        sim_status st;
        sim_value n = parse_unsigned(word.c_str() + 10, 10, MAX_HALT_AFTER, &st);
        if (st != SCPE_OK)
            return msg_status(SCPE_ARG, "Invalid Halt After Value\n");
        halt_after = static_cast<uint32_t>(n);
        halt_given = true;
        text = after_word;
    }
    if (*text && !starts_with_quote(text))
        return msg_status(SCPE_ARG, "String must be quote delimited\n");
    std::string match;
    const char *actions = text;
    if (*text)
        actions = take_quoted(text, match);
    if (halt_given && match.empty() && !*actions) {
        env_param_set(PARAM_HALTAFTER, expect_line_name(nullptr, ctx), halt_after);
        return SCPE_OK;
    }
    return expect_set_rule(ctx, match.c_str(), count, halt_after, actions);
}

sim_status expect_set_rule(EXPECT_CTX *ctx, const char *match, int32_t count,
                           uint32_t halt_after, const char *actions)
{
    // The switches come from the last command line parsed, not from a parameter, so callers must
    // have cmd_switches set for this rule.
    uint32_t switches = cmd_switches;
    std::string text = match ? match : "";
    // An expression is the text between the quotes, so it needs both.
    if (text.empty() || (is_quoted(text) && text.size() == 2) ||
        ((switches & EXPECT_REGEX) && !is_quoted(text)))
        return msg_status(SCPE_ARG, "Invalid quoted string\n");
    std::string pattern;
    std::vector<uint8_t> decoded(text.size() + 1);
    size_t decoded_length = 0;
    if (switches & EXPECT_REGEX) {
        pattern = text.substr(1, text.size() - 2);
        regex_t check;
        // A trial compile that reports syntax errors before the context changes. The rule's own
        // copy is compiled later, once its storage exists.
        int code = regcomp(&check, pattern.c_str(), regex_flags(switches));
        if (code != 0)
            return regex_error(code, &check);
        CTX_TRACE(ctx, "Expect Regular Expression: \"%s\" has %d sub expressions\n",
                  pattern.c_str(), static_cast<int>(check.re_nsub));
        regfree(&check);
    } else {
        if (switches & EXPECT_CASE_BLIND)
            return msg_status(SCPE_ARG,
                              "Case independed matching is only valid for RegEx expect rules\n");
        if (parse_quoted_string(text.c_str(), decoded.data(), &decoded_length) != SCPE_OK)
            return msg_status(SCPE_ARG, "Invalid quoted string\n");
        if (ctx->debug_device)
            dbg_data_trace(ctx->debug_device, nullptr, decoded.data(), "", decoded_length,
                           "Expect Match String", ctx->debug_mask);
    }
    // Only a rule that is already persistent blocks the text. Equal one-shot rules may stand side
    // by side, and the one entered first matches first.
    for (int32_t i = 0; i < ctx->rule_count; ++i)
        if ((ctx->rules[i].switches & EXPECT_PERSIST) && text == ctx->rules[i].match_text)
            return msg_status(SCPE_ARG,
                              "Persistent Expect rule with identical match string already exists\n");
    // halt_after may come from the line's default, so a non-zero default also refuses a second
    // rule that gives no value of its own.
    if (halt_after != 0 && ctx->rule_count > 0)
        return msg_status(SCPE_ARG, "Multiple concurrent EXPECT rules aren't valid when a "
                                    "HALTAFTER parameter is non-zero\n");

    // The array may move, so pointers to rules do not stay valid when a rule is added.
    auto grown = static_cast<EXPECT_RULE *>(
        realloc(ctx->rules, static_cast<size_t>(ctx->rule_count + 1) * sizeof(EXPECT_RULE)));
    if (!grown)
        return SCPE_MEM;
    ctx->rules = grown;
    int32_t index = ctx->rule_count++;
    EXPECT_RULE *rule = &ctx->rules[index];
    // Zeroed before anything is filled in, so that remove_rule can undo the entry after a failure
    // at any later step.
    memset(rule, 0, sizeof *rule);
    rule->halt_after = halt_after;
    rule->match_text = strdup(text.c_str());
    rule->count = count;
    rule->switches = switches;
    bool complete = rule->match_text != nullptr;
    if (complete && (switches & EXPECT_REGEX)) {
        auto code = new (std::nothrow) EXPECT_REGEX_CODE;
        complete = code != nullptr;
        if (complete && regcomp(&code->compiled, pattern.c_str(), regex_flags(switches)) != 0) {
            // The failed compile left nothing for regfree, and rule->regex is still NULL, so
            // remove_rule frees only the text.
            delete code;
            remove_rule(ctx, index);
            return msg_status(SCPE_ARG, "Invalid quoted string\n");
        }
        rule->regex = code;
    } else if (complete) {
        rule->match_data = static_cast<uint8_t *>(malloc(decoded_length + 1));
        complete = rule->match_data != nullptr;
        if (complete) {
            memcpy(rule->match_data, decoded.data(), decoded_length + 1);
            rule->match_length = static_cast<uint32_t>(decoded_length);
        }
    }
    actions = skip_spaces(actions ? actions : "");
    if (complete && *actions) {
        // Taken as typed, so variables in the actions expand when they run.
        rule->actions = strdup(unexpanded_text_of(actions));
        complete = rule->actions != nullptr;
    }
    // All allocation failures meet here; the new entry is removed and the earlier rules stay as
    // they were.
    if (!complete || !size_match_buffer(ctx, rule)) {
        remove_rule(ctx, index);
        return SCPE_MEM;
    }
    return SCPE_OK;
}

void expect_clear_all(EXPECT_CTX *ctx)
{
    for (int32_t i = 0; i < ctx->rule_count; ++i)
        free_rule(&ctx->rules[i]);
    free(ctx->rules);
    ctx->rules = nullptr;
    ctx->rule_count = 0;
    // Goes further than removing rules one by one: the buffer is released too, so callers must
    // test ctx->buffer afterwards, as expect_check_byte does.
    free(ctx->buffer);
    ctx->buffer = nullptr;
    ctx->buffer_size = 0;
    ctx->insert = 0;
    ctx->data_count = 0;
}

sim_status expect_check_byte(EXPECT_CTX *ctx, int32_t byte)
{
    // With no rules nothing is stored, so a rule sees only output written after it was added.
    if (!ctx || ctx->rule_count == 0 || !ctx->buffer)
        return SCPE_OK;
    // The byte is stored before the rules run, so a match can end with it. The insert offset is
    // below buffer_size on entry, because a full buffer is slid or wrapped before the call ends.
    ctx->buffer[ctx->insert++] = static_cast<uint8_t>(byte);
    ctx->buffer[ctx->insert] = '\0';
    if (ctx->data_count < ctx->buffer_size)
        ++ctx->data_count;
    bool regex_tried = false;
    int32_t matched = -1;
    static std::string joined;
    const char *subject = nullptr;   // built at most once per byte
    // Stops at the first match, so at most one rule acts per byte and the order of entry decides.
    for (int32_t i = 0; i < ctx->rule_count && matched < 0; ++i) {
        EXPECT_RULE *rule = &ctx->rules[i];
        if (rule->regex) {
            regex_tried = true;
            if (!subject)
                subject = regex_subject(ctx, joined);
            if (regex_rule_matches(ctx, rule, subject))
                matched = i;
        } else if (string_rule_matches(ctx, rule)) {
            matched = i;
        }
    }
    if (ctx->insert == ctx->buffer_size) {
        if (regex_tried) {
            // Regular expressions need their text in one piece from the buffer's start, so the
            // newer half is moved down instead of wrapping. With size 1025, keep is 513: offsets
            // 512 to 1024 move to 0, and both insert and data_count become 513.
            uint32_t keep = ctx->buffer_size - ctx->buffer_size / 2;
            memmove(ctx->buffer, ctx->buffer + ctx->buffer_size - keep, keep);
            ctx->insert = ctx->data_count = keep;
            ctx->buffer[keep] = '\0';
            CTX_TRACE(ctx, "Buffer Full - sliding the last %d bytes to start of buffer new "
                           "insert at: %d\n", keep, keep);
        } else {
            // String rules can compare across the end, so the old bytes stay in place and
            // data_count is left alone.
            ctx->insert = 0;
            CTX_TRACE(ctx, "Buffer wrapping\n");
        }
    }
    if (matched >= 0) {
        rule_matched(ctx, matched);
        // Also done for a match that only lowered a count, so the same output cannot be matched
        // twice.
        ctx->insert = 0;
        ctx->data_count = 0;
        if (ctx->buffer)
            ctx->buffer[0] = '\0';
    }
    return SCPE_OK;
}

namespace {

void show_rule(FILE *st, const EXPECT_RULE *rule, uint32_t default_halt_after)
{
    static const struct {
        uint32_t bit;
        const char *text;
    } flags[] = {
        {EXPECT_PERSIST, " -p"},
        {EXPECT_CLEAR_ALL, " -c"},
        {EXPECT_REGEX, " -r"},
        {EXPECT_CASE_BLIND, " -i"},
    };
    out_fprintf(st, "    EXPECT");
    for (const auto &f : flags)
        if (rule->switches & f.bit)
            out_fprintf(st, "%s", f.text);
    // Left out when it equals the line's default, so the output changes if that default is changed
    // later.
    if (rule->halt_after != default_halt_after)
        out_fprintf(st, " HALTAFTER=%d", static_cast<int>(rule->halt_after));
    out_fprintf(st, " %s", rule->match_text);
    if (rule->count > 0)
        out_fprintf(st, " [%d]", rule->count);
    if (rule->actions)
        out_fprintf(st, " %s", rule->actions);
    out_fprintf(st, "\n");
}

uint32_t default_halt_after(const EXPECT_CTX *ctx)
{
    return env_param_get(PARAM_HALTAFTER, expect_line_name(nullptr, ctx), 0);
}

}   // namespace

sim_status expect_show_rules(FILE *st, EXPECT_CTX *ctx)
{
    uint32_t defaults = default_halt_after(ctx);
    for (int32_t i = 0; i < ctx->rule_count; ++i)
        show_rule(st, &ctx->rules[i], defaults);
    return SCPE_OK;
}

sim_status expect_show(FILE *st, EXPECT_CTX *ctx, const char *match)
{
    uint32_t defaults = default_halt_after(ctx);
    if (ctx->buffer) {
        QuotedText contents(ctx->buffer, ctx->insert);
        out_fprintf(st, "  Match Buffer Size: %d\n", static_cast<int>(ctx->buffer_size));
        out_fprintf(st, "  Buffer Insert Offset: %d\n", static_cast<int>(ctx->insert));
        out_fprintf(st, "  Buffer Contents: %s\n", contents.c_str());
        if (defaults)
            out_fprintf(st, "  Default HaltAfter: %u instructions\n", defaults);
    }
    show_debug_hint(st, "Expect", ctx->debug_device, ctx->debug_mask);
    out_fprintf(st, "  Match Rules:\n");
    // No text lists all rules; otherwise every rule with exactly that quoted text is shown, and
    // SCPE_ARG tells the caller that none was found.
    if (!match || !*match)
        return expect_show_rules(st, ctx);
    bool found = false;
    for (int32_t i = 0; i < ctx->rule_count; ++i)
        if (strcmp(ctx->rules[i].match_text, match) == 0) {
            show_rule(st, &ctx->rules[i], defaults);
            found = true;
        }
    if (!found) {
        out_fprintf(st, "  No Rules match '%s'\n", match);
        return SCPE_ARG;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// SEND

sim_status send_queue_input(SEND_CTX *ctx, const uint8_t *bytes, uint32_t length,
                            uint32_t after, uint32_t delay)
{
    // Drops the bytes already taken before appending, so the buffer does not grow with use. With
    // insert 10, extract 4 and 5 new bytes, 6 bytes move down, insert becomes 6 and 11 bytes are
    // needed.
    if (ctx->extract > 0) {
        memmove(ctx->buffer, ctx->buffer + ctx->extract,
                static_cast<size_t>(ctx->insert - ctx->extract));
        ctx->insert -= ctx->extract;
        ctx->extract = 0;
    }
    size_t needed = static_cast<size_t>(ctx->insert) + length;
    // insert and extract are signed 32-bit offsets, so the total may not exceed INT32_MAX.
    if (needed > INT32_MAX)
        return SCPE_MEM;
    if (needed > ctx->buffer_size) {
        auto grown = static_cast<uint8_t *>(realloc(ctx->buffer, needed));
        if (!grown)
            return SCPE_MEM;
        ctx->buffer = grown;
        ctx->buffer_size = static_cast<uint32_t>(needed);
    }
    if (length)
        memcpy(ctx->buffer + ctx->insert, bytes, length);
    ctx->insert += static_cast<int32_t>(length);
    // With this switch both times are in microseconds and are converted at the present instruction
    // rate; a later change of rate does not adjust them.
    if (cmd_switches & swmask('T')) {
        delay = usecs_to_instructions(delay);
        after = usecs_to_instructions(after);
    }
    // The new pacing covers the whole queue, including bytes still pending from earlier calls, and
    // the wait before the next byte starts again from now.
    ctx->delay = delay;
    ctx->after = after;
    ctx->next_time = sim_clock_now() + after;
    return SCPE_OK;
}

// False means nothing is pending and *status is untouched. True means the queue has input: *status
// is 0 while it is too early, otherwise the byte with SEND_CHAR_VALID, which tells a NUL byte from
// no byte.
bool send_poll_input(SEND_CTX *ctx, int32_t *status)
{
    if (!ctx || ctx->extract >= ctx->insert)
        return false;
    double now = sim_clock_now();
    if (now < ctx->next_time) {
        *status = 0;
        CTX_TRACE(ctx, "Too soon to inject next byte\n");
        return true;
    }
    uint8_t c = ctx->buffer[ctx->extract++];
    *status = c | SEND_CHAR_VALID;
    // Counted from the actual injection, not from the planned time, so a late poll delays the rest
    // instead of causing a burst. With delay 1000, a byte taken at 5200 allows the next at 6200.
    ctx->next_time = now + ctx->delay;
    if (ctx->extract >= ctx->insert)
        ctx->extract = ctx->insert = 0;   // drained: the buffer starts over
    char shown[8] = "";
    if (is_print_ascii(c))
        snprintf(shown, sizeof shown, " '%c'", c);
    CTX_TRACE(ctx, "Byte value: 0x%02X%s injected\n", c, shown);
    return true;
}

// Drops pending bytes only; the buffer's memory and the pacing remain.
void send_clear(SEND_CTX *ctx)
{
    ctx->insert = 0;
    ctx->extract = 0;
}

namespace {

// "Minimum of n instructions (m microseconds) <what>", the microseconds when
// the rate is known and n exceeds one microsecond's worth.
void show_pacing(FILE *st, double instructions, const char *what)
{
    double per_usec = instructions_per_usec();
    // Also keeps the division away from a zero rate. At 1,000,000 instructions per second the rate
    // is 1 per microsecond, so 1000 instructions show as 1000 microseconds.
    if (per_usec > 0 && instructions > per_usec)
        out_fprintf(st, "  Minimum of %d instructions (%d microseconds) %s\n",
                    static_cast<int>(instructions), static_cast<int>(instructions / per_usec),
                    what);
    else
        out_fprintf(st, "  Minimum of %d instructions %s\n", static_cast<int>(instructions), what);
}

}   // namespace

sim_status send_show(FILE *st, SEND_CTX *ctx)
{
    const char *name = expect_line_name(ctx, nullptr);
    out_fprintf(st, "%s\n", name);
    if (ctx->insert > ctx->extract) {
        QuotedText pending(ctx->buffer + ctx->extract,
                           static_cast<size_t>(ctx->insert - ctx->extract));
        out_fprintf(st, "  %d bytes of pending input Data:\n    %s\n",
                    ctx->insert - ctx->extract, pending.c_str());
    } else {
        out_fprintf(st, "  No Pending Input Data\n");
    }
    double now = sim_clock_now();
    if (ctx->next_time > now)
        show_pacing(st, ctx->next_time - now, "before sending first character");
    show_pacing(st, ctx->delay, "between characters");
    uint32_t default_delay = env_param_get(PARAM_SEND_DELAY, name, DEFAULT_SEND_DELAY);
    // The delay default serves as fallback, so a line with only SIM_SEND_DELAY set shows that
    // value twice; send_command resolves it the same way.
    uint32_t default_after = env_param_get(PARAM_SEND_AFTER, name, default_delay);
    if (default_after)
        out_fprintf(st, "  Default delay before first character input is %u instructions\n",
                    default_after);
    if (default_delay)
        out_fprintf(st, "  Default delay between character input is %u instructions\n",
                    default_delay);
    show_debug_hint(st, "Send", ctx->debug_device, ctx->debug_mask);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Commands

// EXPECT (arg 1) and NOEXPECT (arg 0).
sim_status expect_command(int32_t arg, const char *text)
{
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    SEND_CTX *send;
    EXPECT_CTX *expect;
    std::string token;
    sim_status st = SCPE_OK;
    const char *rest = take_line_token(text, &send, &expect, token, &st);
    if (!rest)
        return msg_status(st, "No such active line: %s\n", token.c_str());
    if (arg)
        return expect_parse_rule(expect, rest);
    // NOEXPECT without text removes all rules of the line; with a quoted text only the equal ones,
    // and finding none is not an error.
    if (!*rest) {
        expect_clear_all(expect);
        return SCPE_OK;
    }
    if (!starts_with_quote(rest))
        return msg_status(SCPE_ARG, "String must be quote delimited\n");
    std::string match;
    if (*take_quoted(rest, match))
        return SCPE_2MARG;
    clear_matching(expect, match.c_str());
    return SCPE_OK;
}

// SEND (arg 1) and NOSEND (arg 0).
sim_status send_command(int32_t arg, const char *text)
{
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    SEND_CTX *send;
    EXPECT_CTX *expect;
    std::string token;
    sim_status st = SCPE_OK;
    const char *rest = take_line_token(text, &send, &expect, token, &st);
    if (!rest)
        return st;
    if (!arg) {
        send_clear(send);
        return SCPE_OK;
    }
    const char *name = expect_line_name(send, nullptr);
    uint32_t delay = env_param_get(PARAM_SEND_DELAY, name, DEFAULT_SEND_DELAY);
    uint32_t after = env_param_get(PARAM_SEND_AFTER, name, delay);
    if (!*rest)
        return SCPE_2FARG;
    bool after_given = false;
    // Takes DELAY= and AFTER= in either order, separated by blanks or commas, until a quote or the
    // end.
    while (*rest && !starts_with_quote(rest)) {
        std::string word;
        const char *next = take_word(rest, word, ',');
        bool is_delay = word.compare(0, 6, "DELAY=") == 0;
        bool is_after = word.compare(0, 6, "AFTER=") == 0;
        if (!(is_delay || is_after) || word.size() == 6)
            return SCPE_ARG;
        sim_value value = parse_unsigned(word.c_str() + 6, 10, MAX_SEND_PACING, &st);
        if (st != SCPE_OK)
            return msg_status(SCPE_ARG, is_delay ? "Invalid Delay Value\n" : "Invalid After Value\n");
        if (is_delay) {
            delay = static_cast<uint32_t>(value);
            // AFTER follows DELAY unless it was given. DELAY=500 alone makes both 500, while
            // AFTER=2000,DELAY=500 keeps 2000.
            if (!after_given)
                after = delay;
        } else {
            after = static_cast<uint32_t>(value);
            after_given = true;
        }
        rest = next;
    }
    if (!*rest) {
        // Only pacing given: it becomes the line's default.
        env_param_set(PARAM_SEND_DELAY, name, delay);
        env_param_set(PARAM_SEND_AFTER, name, after);
        return SCPE_OK;
    }
    std::string quoted;
    // Text after the closing quote is refused before anything is queued.
    if (*take_quoted(rest, quoted))
        return SCPE_2MARG;
    std::vector<uint8_t> bytes(quoted.size() + 1);
    size_t length = 0;
    if (parse_quoted_string(quoted.c_str(), bytes.data(), &length) != SCPE_OK)
        return msg_status(SCPE_ARG, "Invalid String\n");
    return send_queue_input(send, bytes.data(), static_cast<uint32_t>(length), after, delay);
}

// SHOW EXPECT [dev:line] ["match"]
sim_status show_expect_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    SEND_CTX *send;
    EXPECT_CTX *expect;
    std::string token;
    sim_status status = SCPE_OK;
    const char *rest = take_line_token(text ? text : "", &send, &expect, token, &status);
    if (!rest)
        return status;
    std::string match;
    if (*rest) {
        if (!starts_with_quote(rest))
            return SCPE_ARG;
        if (*take_quoted(rest, match))
            return SCPE_2MARG;
        // take_quoted can return a token without its closing quote, so both ends are tested here.
        // An empty match, when no text was typed, makes expect_show list every rule.
        if (!is_quoted(match))
            return SCPE_ARG;
    }
    return expect_show(st, expect, match.c_str());
}

// SHOW SEND [dev:line]
sim_status show_send_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    SEND_CTX *send;
    EXPECT_CTX *expect;
    std::string token;
    sim_status status = SCPE_OK;
    const char *rest = take_line_token(text ? text : "", &send, &expect, token, &status);
    if (!rest)
        return status;
    if (*rest)
        return SCPE_2MARG;
    return send_show(st, send);
}
