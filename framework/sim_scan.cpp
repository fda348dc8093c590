// Command-line scanning and value conversion.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_output.h"

// Turns typed command lines into tokens, switches, options, numbers, address ranges, quoted
// strings and search conditions, and formats values back into text. A line flows from
// read_input_line through scan_token, and take_command_options then sorts the leading tokens into
// output file, switches, search condition and unit, leaving its results in globals such as
// cmd_switches, options_unit and search_cond_numeric. The number parsers share scan_digits, which
// reports overflow, but parse_unsigned and the numeric switch reject it while text_to_value
// returns the wrapped value. Most scanners return the position after what they consumed, and
// several use a null pointer to report bad input.
sim_addr last_address = 0;
// Start address that '$' selects in parse_address_range, as '.' selects last_address. A parsed
// range moves last_address but leaves this value alone.
sim_value last_value = 0;

// ---------------------------------------------------------------------------
// Character classes limited to ASCII, so bytes of other encodings are text.

bool is_space_ascii(int c)
{
    // The range test comes first because isspace is defined only for EOF and unsigned char values,
    // and because a locale could class bytes above 127 as blanks.
    return c >= 0 && c < 128 && isspace(c);
}

bool is_print_ascii(int c)
{
    return c >= 0 && c < 128 && isprint(c);
}

const char *skip_spaces(const char *text)
{
    while (is_space_ascii(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// Works in place, so the text must be writable. A text of blanks alone becomes empty.
void trim_trailing_spaces(char *text)
{
    size_t len = strlen(text);
    while (len > 0 && is_space_ascii(static_cast<unsigned char>(text[len - 1])))
        text[--len] = '\0';
}

// Independent of the locale, unlike toupper, so keywords fold the same way everywhere and bytes
// above 127 stay unchanged.
static int fold_upper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// Letters count from 10 in either case, so 'f' gives 15 and 'z' gives 35. The result is not
// checked against a radix; scan_digits does that.
static int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = fold_upper(c);
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

// One conversion of digits: the value modulo 2^64, where it stopped and
// whether the digits needed more than 64 bits.
struct DigitScan {
    sim_value value;
    const char *end;      // NULL: no number in the radix
    bool overflow;
};

// Converts the digits at text (no blanks skipped) in the radix; radix 0
// takes the prefix rules of text_to_value.
static DigitScan scan_digits(const char *p, uint32_t radix)
{
    DigitScan scan = {0, nullptr, false};
    // A prefix is honoured when it agrees with the radix asked for. With radix 16, "0b1" is
    // therefore the hexadecimal number B1 (177), while with radix 0 it is binary 1.
    if ((radix == 0 || radix == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        radix = 16;
        p += 2;
    } else if ((radix == 0 || radix == 2) && p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        radix = 2;
        p += 2;
    } else if (radix == 0) {
        // A leading zero selects octal, so "017" gives 15 and "09" is no number at all. A lone "0"
        // is read as octal zero.
        radix = (p[0] == '0') ? 8 : 10;
    }
    int digits = 0;
    for (;; ++p) {
        int d = digit_value(static_cast<unsigned char>(*p));
        // In radix 10, "12K" stops at the K with value 12, which lets a caller look at the suffix.
        // In radix 16 a letter such as G is taken as a digit, and the next test rejects the whole
        // number.
        if (d < 0 || (d >= 10 && radix <= 10))
            break;   // a letter ends a number of radix 10 or less
        if (static_cast<uint32_t>(d) >= radix)
            return scan;   // a digit not below the radix: no number at all
        // Tests before multiplying whether value * radix + d would pass 2^64 - 1. The scan goes on
        // after an overflow so that end still points past the whole number.
        if (scan.value > (UINT64_MAX - static_cast<sim_value>(d)) / radix)
            scan.overflow = true;
        scan.value = scan.value * radix + static_cast<sim_value>(d);
        ++digits;
    }
    // A bare prefix such as "0x" has no digits, so end stays null and the text counts as no
    // number.
    if (digits > 0)
        scan.end = p;
    return scan;
}

// ---------------------------------------------------------------------------
// Line input

char *read_input_line(const char *prompt, char *buffer, int size, FILE *stream)
{
    // The flush is needed because the prompt has no newline and could otherwise stay in the output
    // buffer while the read waits.
    if (prompt) {
        printf("%s", prompt);
        fflush(stdout);
    }
    if (size <= 0)
        return nullptr;
    buffer[0] = '\0';
    if (fgets(buffer, size, stream) == nullptr) {
        // Clearing the end-of-file state lets a later call try the stream again, for instance a
        // terminal where the user typed the end-of-file key.
        clearerr(stream);
        return nullptr;
    }
    size_t len = strcspn(buffer, "\r\n");
    // Must be decided before the terminator is overwritten on the next line. A last line without a
    // newline still counts as complete because the stream is at its end.
    bool complete = buffer[len] != '\0' || feof(stream);
    buffer[len] = '\0';
    if (!complete && len == static_cast<size_t>(size - 1)) {
        // The line did not fit.  Consume its rest so it never runs as a
        // command of its own, and hand back an overlong marker.
        int c;
        while ((c = getc(stream)) != EOF && c != '\n')
            ;
        input_line_overflow = true;
    } else {
        input_line_overflow = false;
    }
    char *line = buffer;
    // Drops a UTF-8 byte order mark. The tests run left to right and stop at the terminator, so a
    // short line is not read past its end. memmove is used because the regions overlap, and the
    // extra 1 moves the terminator too.
    if (static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
        static_cast<unsigned char>(line[2]) == 0xBF)
        memmove(line, line + 3, strlen(line + 3) + 1);
    char *start = line;
    while (is_space_ascii(static_cast<unsigned char>(*start)))
        ++start;
    if (start != line)
        memmove(line, start, strlen(start) + 1);
    trim_trailing_spaces(line);
    // A comment line becomes an empty line rather than null, since null means end of input. It is
    // echoed first in verify mode, while its text still exists.
    if (line[0] == ';' || line[0] == '#') {
        if (verify_mode)
            con_printf("%s> %s\n", cmdfile_position(), line);
        line[0] = '\0';
    }
    return line;
}

// Describes the latest line read by read_input_line. A call that ends in end of input leaves it
// unchanged, so test the returned pointer first.
bool input_line_overflow = false;

// ---------------------------------------------------------------------------
// Tokens

const char *scan_token(const char *source, char *dest, size_t dest_size, char terminator,
                       bool upcase, bool quotes, char escape)
{
    size_t n = 0;
    char quote = 0;
    auto put = [&](char c) {
        // Keeps one byte back for the terminator; further characters are dropped silently.
        if (n + 1 < dest_size)
            dest[n++] = c;
    };
    source = skip_spaces(source);
    while (*source) {
        char c = *source;
        if (quote) {
            // The escape character and the one after it are both copied, so an escaped quote does
            // not close the string and a later parser still sees the escape. An escape at the very
            // end of the text is treated as an ordinary character.
            if (escape && c == escape && source[1]) {
                put(upcase ? static_cast<char>(fold_upper(c)) : c);
                ++source;
                c = *source;
                put(upcase ? static_cast<char>(fold_upper(c)) : c);
                ++source;
                continue;
            }
            put(upcase ? static_cast<char>(fold_upper(c)) : c);
            ++source;
            if (c == quote) {
                quote = 0;
                // Text directly after the closing quote starts the next token even without a
                // blank: "ab"cd gives "ab" first and leaves cd.
                break;   // the matching quote ends the token
            }
            continue;
        }
        if (is_space_ascii(static_cast<unsigned char>(c)) || (terminator && c == terminator))
            break;
        if (quotes && (c == '"' || c == '\'')) {
            quote = c;
            put(c);
            ++source;
            continue;
        }
        put(upcase ? static_cast<char>(fold_upper(c)) : c);
        ++source;
    }
    if (dest_size)
        dest[n] = '\0';
    // Swallows one terminator, so two in a row yield an empty token on the next call.
    if (terminator && *source == terminator)
        ++source;
    return skip_spaces(source);
}

// Short form without quote handling that folds to upper case. The destination must hold
// CMD_LINE_SIZE bytes, because no size is passed in.
const char *scan_token(const char *source, char *dest, char terminator)
{
    return scan_token(source, dest, CMD_LINE_SIZE, terminator, true, false, 0);
}

// Splits '!' from text that follows it directly, so "!dir" gives the name "!" and leaves "dir".
// With a blank after it, the ordinary token scan already yields "!".
const char *scan_command_name(const char *line, char *dest, size_t dest_size)
{
    if (line[0] == '!' && line[1] && !is_space_ascii(static_cast<unsigned char>(line[1]))) {
        str_copy_bounded(dest, "!", dest_size);
        return line + 1;
    }
    return scan_token(line, dest, dest_size, 0, true, false, 0);
}

int abbrev_compare(const char *typed, const char *name, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int a = fold_upper(static_cast<unsigned char>(typed[i]));
        int b = fold_upper(static_cast<unsigned char>(name[i]));
        if (a != b)
            return a < b ? -1 : 1;
        // Both characters are equal here, so a zero means both texts ended before count was
        // reached; going on would read past them.
        if (a == 0)
            break;
    }
    return 0;
}

// Accepts abbreviations: "ex" matches "EXAMINE". An empty typed text matches every name, so
// callers must handle that case themselves, and in a table the first matching row decides what a
// short form means.
bool keyword_matches(const char *typed, const char *name)
{
    return abbrev_compare(typed, name, strlen(typed)) == 0;
}

int compare_nocase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        int x = fold_upper(static_cast<unsigned char>(*a));
        int y = fold_upper(static_cast<unsigned char>(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

// Returns the full source length, not the copied length, so a result of size or more tells the
// caller that the text was cut. With size 0 nothing is written, not even a terminator.
size_t str_copy_bounded(char *dest, const char *source, size_t size)
{
    size_t len = strlen(source);
    if (size == 0)
        return len;
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dest, source, n);
    dest[n] = '\0';
    return len;
}

size_t str_append_bounded(char *dest, const char *source, size_t size)
{
    // If no terminator lies within size bytes, dest is left alone and the result is at least size,
    // which again signals truncation.
    size_t have = strnlen(dest, size);
    if (have >= size)
        return size + strlen(source);
    return have + str_copy_bounded(dest + have, source, size - have);
}

// The Y switch wins over N. A command from a remote line gets "no" without a prompt, because the
// question is answered from stdin. End of input and an empty answer also count as no.
int confirm_yes_no(const char *question)
{
    if (cmd_switches & swmask('Y'))
        return 1;
    if ((cmd_switches & swmask('N')) || command_from_remote_line)
        return 0;
    char answer[CMD_NAME_SIZE];
    const char *line = read_input_line(question, answer, sizeof answer, stdin);
    return line && (line[0] == 'Y' || line[0] == 'y');
}

// While set, confirm_yes_no does not wait on stdin and refuses unless the Y switch was given.
bool command_from_remote_line = false;

// Finds the ';' that ends the first command of a list, or the end of the text. A ';' inside quotes
// does not count, and an unclosed quote therefore runs to the end.
const char *command_list_end(const char *text)
{
    char quote = 0;
    const char *p = text;
    for (; *p; ++p) {
        if (quote) {
            // A backslash matters only before the quote character that is open; skipping both
            // keeps that quote from closing the string.
            if (*p == '\\' && p[1] == quote)
                ++p;
            else if (*p == quote)
                quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == ';') {
            break;
        }
    }
    return p;
}

// ---------------------------------------------------------------------------
// Switches

int parse_switch_token(const char *token, uint32_t *bits, int32_t *number)
{
    *bits = 0;
    if (token[0] != '-')
        return 1;
    if (token[1] >= '0' && token[1] <= '9') {
        // A null number pointer means that the caller does not accept numeric switches.
        if (number == nullptr)
            return 0;
        DigitScan scan = scan_digits(token + 1, 10);
        const char *end = scan.end;
        if (!end || (*end != '\0' && !is_space_ascii(static_cast<unsigned char>(*end))))
            return 0;
        // A number that does not fit the switch word's number is invalid,
        // never taken wrapped.
        if (scan.overflow || scan.value > static_cast<sim_value>(INT32_MAX))
            return 0;
        *number = static_cast<int32_t>(scan.value);
        return 2;
    }
    // Maps letters to bits 0..25 whatever their case: 'A' is 65 and 64 % 32 is 0, 'a' is 97 and 96
    // % 32 is also 0.
    for (const char *p = token + 1; *p && !is_space_ascii(static_cast<unsigned char>(*p)); ++p) {
        bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
        if (!letter)
            return 0;
        *bits |= 1u << ((*p - 1) % 32);
    }
    return 1;
}

// Adds to cmd_switches without clearing it, so switches from several places on a line combine. For
// numbers the last one wins. On null, the switches before the bad one have already been applied.
const char *take_switches(const char *text)
{
    text = skip_spaces(text);
    while (*text == '-') {
        char token[CMD_LINE_SIZE];
        text = scan_token(text, token, sizeof token, 0, true, false, 0);
        uint32_t bits;
        int32_t number;
        int kind = parse_switch_token(token, &bits, &number);
        if (kind == 0)
            return nullptr;
        if (kind == 2)
            number_switch = number;
        else
            cmd_switches |= bits;
    }
    return text;
}

// The buffer needs up to 28 bytes: the dash, 26 letters and the terminator. With no letter bits
// set, the result is an empty string rather than a lone dash.
char *switches_to_text(char *buffer, uint32_t switches)
{
    char *p = buffer;
    if (switches & 0x3FFFFFF) {
        *p++ = '-';
        for (int i = 0; i < 26; ++i)
            if (switches & (1u << i))
                *p++ = static_cast<char>('A' + i);
    }
    *p = '\0';
    return buffer;
}

// ---------------------------------------------------------------------------
// Command options and search conditions

DEVICE *options_device = nullptr;
UNIT *options_unit = nullptr;
// Opened by take_command_options, which clears the pointer at its start without closing a file.
// The command must therefore call close_options_out_file before options are taken again.
FILE *options_out_file = nullptr;
uint32_t options_mask = 0;
SEARCH_COND search_cond_numeric = {SEARCH_OR, SEARCH_GE, 1, {}, {}};
SEARCH_COND search_cond_symbolic = {SEARCH_OR, SEARCH_GE, 1, {}, {}};

// The defaults match any value: OR with 0 leaves it unchanged, and an unsigned value is at least
// 0. The vectors get at least one element, so element 0 can be assigned even when examine_depth is
// 0.
void reset_search_condition(SEARCH_COND *cond)
{
    cond->mask_op = SEARCH_OR;
    cond->compare_op = SEARCH_GE;
    cond->count = 1;
    cond->mask.assign(examine_depth ? examine_depth : 1, 0);
    cond->compare.assign(examine_depth ? examine_depth : 1, 0);
}

void close_options_out_file()
{
    if (options_out_file)
        fclose(options_out_file);
    options_out_file = nullptr;
}

// Takes options until a token fits none of the allowed kinds, then returns the start of that token
// so the command can parse it in its original case. Switches are accepted whatever allowed says.
// On an error the result is null, status holds the reason and the output file is closed.
const char *take_command_options(uint32_t allowed, const char *text, sim_status *status)
{
    cmd_switches = 0;
    number_switch = 0;
    options_out_file = nullptr;
    options_mask = 0;
    reset_search_condition(&search_cond_numeric);
    reset_search_condition(&search_cond_symbolic);
    options_device = default_device;
    options_unit = (default_device && default_device->unit_count) ? default_device->units : nullptr;
    *status = SCPE_OK;
    auto fail = [status](sim_status st) -> const char * {
        close_options_out_file();
        *status = st;
        return nullptr;
    };
    text = skip_spaces(text);
    char token[CMD_LINE_SIZE];
    while (*text) {
        const char *start = text;
        if ((allowed & CMDOPT_OUT_FILE) && *text == '@') {
            if (options_out_file)
                return fail(SCPE_ARG);   // one output file per command
            // Case is kept because file names may depend on it. Append mode keeps what the file
            // already holds.
            text = scan_token(text + 1, token, sizeof token, 0, false, false, 0);
            options_out_file = fopen(token, "a");
            if (!options_out_file)
                return fail(SCPE_OPENERR);
            options_mask |= CMDOPT_OUT_FILE;
            continue;
        }
        text = scan_token(text, token, sizeof token, 0, true, false, 0);
        if (token[0] == '-') {
            uint32_t bits;
            int32_t number;
            int kind = parse_switch_token(token, &bits, &number);
            if (kind == 0)
                return fail(SCPE_INVSW);
            if (kind == 2)
                number_switch = number;
            else
                cmd_switches |= bits;
            continue;
        }
        // Taken anew for each token, so a unit named earlier on the line decides the radix of a
        // later search value; before that, the default device does.
        uint32_t radix = options_device ? options_device->data_radix : 16;
        if ((allowed & CMDOPT_SEARCH) && parse_search_condition(token, radix, &search_cond_numeric)) {
            // The same token is parsed a second time as symbolic text, which uses options_unit.
            // Its result is not tested: the numeric condition is already valid and is enough to
            // accept the option.
            parse_search_symbolic(token, radix, &search_cond_symbolic);
            options_mask |= CMDOPT_SEARCH;
            continue;
        }
        // Only the first unit is taken here. A second token that names a unit ends the scan and
        // stays for the command.
        if ((allowed & CMDOPT_UNIT) && !(options_mask & CMDOPT_UNIT)) {
            UNIT *unit;
            if (DEVICE *dev = lookup_unit(token, &unit)) {
                // A device without that unit number leaves no unit selected,
                // which the command reports as a non-existent unit.
                options_device = dev;
                options_unit = unit;
                options_mask |= CMDOPT_UNIT;
                continue;
            }
        }
        return start;
    }
    return text;
}

// The position in each string is the operator code, so the order must stay in step with the
// SEARCH_ constants.
static constexpr char MASK_OPERATORS[] = "|&^";
static constexpr char COMPARE_OPERATORS[] = "=!><";

// Operator at *p: sets *is_mask and *code and moves p past it ("x=" forms of
// the comparisons count 4 more); false for any other character.
static bool take_search_operator(const char *&p, bool *is_mask, uint32_t *code)
{
    // strchr also finds the terminating zero, so *p is tested to keep the end of the text from
    // passing as an operator.
    if (const char *m = strchr(MASK_OPERATORS, *p); m && *p) {
        *is_mask = true;
        *code = static_cast<uint32_t>(m - MASK_OPERATORS);
        ++p;
        return true;
    }
    if (const char *c = strchr(COMPARE_OPERATORS, *p); c && *p) {
        *is_mask = false;
        *code = static_cast<uint32_t>(c - COMPARE_OPERATORS);
        // For example '>' has code 2 and ">=" gives 6, while "!=" gives 5. A mask operator has no
        // such form.
        if (*++p == '=') {
            *code += 4;
            ++p;
        }
        return true;
    }
    return false;
}

// Accepts a run of operator and value pairs, such as "&FF=12", which masks with FF and then
// compares with 12. If an operator kind repeats, the last one wins. cond is changed only after the
// whole text has parsed, so null leaves the previous condition intact.
SEARCH_COND *parse_search_condition(const char *text, uint32_t radix, SEARCH_COND *cond)
{
    if (*text == '\0')
        return nullptr;
    int mask_op = -1, compare_op = -1;
    sim_value mask_value = 0, compare_value = 0;
    const char *p = text;
    while (*p) {
        bool is_mask;
        uint32_t code;
        if (!take_search_operator(p, &is_mask, &code))
            return nullptr;
        const char *end;
        sim_value v = text_to_value(p, &end, radix);
        if (end == p)
            return nullptr;
        p = end;
        if (is_mask) {
            mask_op = static_cast<int>(code);
            mask_value = v;
        } else {
            compare_op = static_cast<int>(code);
            compare_value = v;
        }
    }
    size_t size = examine_depth ? examine_depth : 1;
    cond->mask.assign(size, 0);
    cond->compare.assign(size, 0);
    // An operator kind that was not given keeps its earlier code with a zero operand, so options
    // given separately on one line do not add up their operands.
    if (mask_op >= 0) {
        cond->mask_op = static_cast<uint32_t>(mask_op);
        cond->mask[0] = mask_value;
    }
    if (compare_op >= 0) {
        cond->compare_op = static_cast<uint32_t>(compare_op);
        cond->compare[0] = compare_value;
    }
    cond->count = 1;
    return cond;
}

SEARCH_COND *parse_search_symbolic(const char *text, uint32_t radix, SEARCH_COND *cond)
{
    if (*text == '\0')
        return nullptr;
    size_t size = examine_depth ? examine_depth : 1;
    std::vector<sim_value> mask(size, 0), compare(size, 0);
    int mask_op = -1, compare_op = -1;
    uint32_t count = 1;
    const char *p = text;
    while (*p) {
        bool is_mask;
        uint32_t code;
        if (!take_search_operator(p, &is_mask, &code))
            return nullptr;
        // The value runs to the next operator.
        size_t len = strcspn(p, "|&^=!><");
        std::string value(p, len);
        p += len;
        std::vector<sim_value> &target = is_mask ? mask : compare;
        // Clears what an earlier operator of the same kind stored, since a shorter value would
        // leave its upper elements behind.
        std::fill(target.begin(), target.end(), 0);
        sim_status r = vax_parse_symbolic(value.c_str(), options_unit, 0, target.data(),
                                          static_cast<int32_t>(cmd_switches));
        // A positive result means the value is not valid symbolic text, so the whole condition is
        // parsed again as plain numbers. Nothing has been stored in cond yet.
        if (r > 0)
            return parse_search_condition(text, radix, cond);
        // Zero or a negative result tells how many elements were filled beyond the first: 0 gives
        // 1 and -3 gives 4. The count is capped at the vector size and covers the longer of mask
        // and compare value.
        uint32_t used = static_cast<uint32_t>(1 - r);
        count = std::max(count, std::min<uint32_t>(used, static_cast<uint32_t>(size)));
        (is_mask ? mask_op : compare_op) = static_cast<int>(code);
    }
    cond->mask.assign(size, 0);
    cond->compare.assign(size, 0);
    if (mask_op >= 0) {
        cond->mask_op = static_cast<uint32_t>(mask_op);
        cond->mask = mask;
    }
    if (compare_op >= 0) {
        cond->compare_op = static_cast<uint32_t>(compare_op);
        cond->compare = compare;
    }
    cond->count = count;
    return cond;
}

bool search_match(const SEARCH_COND *cond, const sim_value *values)
{
    // The smallest of the three bounds keeps the loop inside both vectors. If they are still
    // empty, n is 0 and order stays "equal".
    size_t n = std::min<size_t>({cond->count, cond->mask.size(), cond->compare.size()});
    // The values form one number whose most significant element is the
    // last: the first element from the top that differs decides the order.
    int order = 0;
    // Counts down without letting the unsigned index wrap: i is tested before it is decremented,
    // so the body sees n - 1 down to 0.
    for (size_t i = n; i-- > 0;) {
        sim_value v = values[i];
        switch (cond->mask_op) {
        case SEARCH_AND: v &= cond->mask[i]; break;
        case SEARCH_XOR: v ^= cond->mask[i]; break;
        default: v |= cond->mask[i]; break;
        }
        if (v != cond->compare[i]) {
            order = v > cond->compare[i] ? 1 : -1;
            break;
        }
    }
    switch (cond->compare_op) {
    case SEARCH_NE:
    case SEARCH_NE_EQ: return order != 0;
    case SEARCH_GT: return order > 0;
    case SEARCH_LT: return order < 0;
    case SEARCH_GE: return order >= 0;
    case SEARCH_LE: return order <= 0;
    default: return order == 0;
    }
}

// ---------------------------------------------------------------------------
// Numbers

sim_value text_to_value(const char *text, const char **end, uint32_t radix)
{
    if (end)
        *end = text;
    if (radix != 0 && (radix < 2 || radix > 36))
        return 0;
    DigitScan scan = scan_digits(skip_spaces(text), radix);
    if (!scan.end)
        return 0;
    if (end)
        *end = scan.end;
    return scan.value;
}

int64_t text_to_signed(const char *text, const char **end)
{
    if (end)
        *end = text;
    const char *p = skip_spaces(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    DigitScan scan = scan_digits(p, 0);
    if (!scan.end)
        return 0;
    if (end)
        *end = scan.end;
    // Negates in unsigned arithmetic, where wrapping is defined, so "-9223372036854775808"
    // converts without signed overflow.
    return negative ? static_cast<int64_t>(0 - scan.value) : static_cast<int64_t>(scan.value);
}

sim_value parse_unsigned(const char *text, uint32_t radix, sim_value maximum,
                         sim_status *status)
{
    sim_status st = SCPE_ARG;
    sim_value value = 0;
    if (radix == 0 || (radix >= 2 && radix <= 36)) {
        DigitScan scan = scan_digits(skip_spaces(text), radix);
        if (scan.end) {
            // The value is returned even when the status is SCPE_ARG, so callers must test the
            // status. Apart from blanks, nothing may follow the number.
            value = scan.value;
            // A number too large for 64 bits is invalid, never taken wrapped.
            if (!scan.overflow && value <= maximum && *skip_spaces(scan.end) == '\0')
                st = SCPE_OK;
        }
    }
    if (status)
        *status = st;
    return value;
}

// Accepts ALL, a single address, low-high, low:high or low/count. In radix 16, "100/10" covers 100
// to 10F. The maximum serves only as the end of ALL; other ranges are not checked against it.
const char *parse_address_range(DEVICE *dev, const char *text, sim_addr *low, sim_addr *high,
                                uint32_t radix, sim_addr maximum, char terminator)
{
    (void)dev;   // devices have no address syntax of their own
    const char *p = text;
    if (maximum != 0 && strncmp(p, "ALL", 3) == 0) {
        *low = 0;
        *high = maximum;
        p += 3;
    } else {
        if (p[0] == '.' && (p[1] == '\0' || p[1] == '-' || p[1] == '/' || p[1] == ':')) {
            *low = last_address;
            ++p;
        } else if (p[0] == '$') {
            *low = last_value;
            ++p;
        } else {
            const char *end;
            *low = text_to_value(p, &end, radix);
            if (end == p)
                return nullptr;
            p = end;
        }
        if (*p == '-' || *p == ':') {
            // Remembered because text_to_value reports a missing number by leaving end at its
            // start.
            const char *start = p + 1;
            const char *end;
            *high = text_to_value(start, &end, radix);
            if (end == start || *high < *low)
                return nullptr;
            p = end;
        } else if (*p == '/') {
            const char *start = p + 1;
            const char *end;
            sim_value count = text_to_value(start, &end, radix);
            // A count that would run past the top of the address space is
            // refused rather than wrapped round to a range below its start.
            if (end == start || count == 0 || count - 1 > UINT64_MAX - *low)
                return nullptr;
            *high = *low + count - 1;
            p = end;
        } else {
            *high = *low;
        }
    }
    last_address = *high;
    if (terminator) {
        if (*p != terminator)
            return nullptr;
        ++p;
    }
    return p;
}

// ---------------------------------------------------------------------------
// Quoted strings

sim_status parse_quoted_string(const char *text, uint8_t *buffer, size_t *length)
{
    size_t len = strlen(text);
    *length = 0;
    if (len < 2)
        return SCPE_ARG;
    char quote = text[0];
    if ((quote != '"' && quote != '\'') || text[len - 1] != quote)
        return SCPE_ARG;
    size_t n = 0;
    for (size_t i = 1; i < len - 1; ++i) {
        char c = text[i];
        if (c == quote)
            return SCPE_ARG;   // an unescaped copy of the enclosing quote
        if (c != '\\') {
            buffer[n++] = static_cast<uint8_t>(c);
            continue;
        }
        // A backslash right before the final quote has nothing left to escape, so the string is
        // rejected.
        if (++i >= len - 1)
            return SCPE_ARG;
        c = text[i];
        switch (c) {
        case '"': case '\'': case '\\': case '?':
            buffer[n++] = static_cast<uint8_t>(c);
            break;
        case 'b': buffer[n++] = '\b'; break;
        case 'e': buffer[n++] = 27; break;
        case 'f': buffer[n++] = '\f'; break;
        case 'n': buffer[n++] = '\n'; break;
        case 'r': buffer[n++] = '\r'; break;
        case 't': buffer[n++] = '\t'; break;
        case 'v': buffer[n++] = '\v'; break;
        case 'x': case 'X': {
            int v = 0, digits = 0;
            // At most two digits are taken, so "\x414" gives the byte 41 hex followed by the
            // character 4. The bound keeps the closing quote out of the escape.
            while (digits < 2 && i + 1 < len - 1 && isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                v = v * 16 + digit_value(static_cast<unsigned char>(text[++i]));
                ++digits;
            }
            if (digits == 0)
                return SCPE_ARG;
            buffer[n++] = static_cast<uint8_t>(v);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0', digits = 1;
                // The first digit is already in v, so up to two more follow: "\101" gives 65.
                while (digits < 3 && i + 1 < len - 1 && text[i + 1] >= '0' && text[i + 1] <= '7') {
                    v = v * 8 + (text[++i] - '0');
                    ++digits;
                }
                buffer[n++] = static_cast<uint8_t>(v);
                break;
            }
            return SCPE_ARG;
        }
    }
    buffer[n] = '\0';
    *length = n;
    return SCPE_OK;
}

// Produces text that parse_quoted_string can read back. Single quotes are used only if the bytes
// contain a double quote and no single one, which avoids escapes. The caller frees the result with
// free.
char *quote_for_display(const uint8_t *bytes, size_t length)
{
    bool has_double = memchr(bytes, '"', length) != nullptr;
    bool has_single = memchr(bytes, '\'', length) != nullptr;
    char quote = (has_double && !has_single) ? '\'' : '"';
    // Worst case: each byte becomes a four-character octal escape, plus two quotes and the
    // terminator.
    char *out = static_cast<char *>(malloc(4 * length + 3));
    if (!out)
        return nullptr;
    char *p = out;
    *p++ = quote;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        switch (c) {
        case '\b': *p++ = '\\'; *p++ = 'b'; continue;
        case '\t': *p++ = '\\'; *p++ = 't'; continue;
        case '\n': *p++ = '\\'; *p++ = 'n'; continue;
        case '\v': *p++ = '\\'; *p++ = 'v'; continue;
        case '\f': *p++ = '\\'; *p++ = 'f'; continue;
        case '\r': *p++ = '\\'; *p++ = 'r'; continue;
        case '\\': *p++ = '\\'; *p++ = '\\'; continue;
        default: break;
        }
        if (c == static_cast<uint8_t>(quote)) {
            *p++ = '\\';
            *p++ = static_cast<char>(c);
        } else if (is_print_ascii(c)) {
            *p++ = static_cast<char>(c);
        } else {
            // Always three digits, so a digit that follows is not drawn into the escape: byte 1
            // and then '7' becomes \0017.
            p += sprintf(p, "\\%03o", c);
        }
    }
    *p++ = quote;
    *p = '\0';
    return out;
}

// Returns a pointer to the dot, so a caller can cut or replace the extension there. The extension
// is passed without its dot and compared without regard to case.
const char *match_file_extension(const char *file_name, const char *extension)
{
    const char *dot = strrchr(file_name, '.');
    if (dot && compare_nocase(dot + 1, extension) == 0)
        return dot;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Value formatting

constexpr int VALUE_FIELD = 86;

// Width counts bits for the two fill formats but characters for the comma formats. A null buffer
// asks for the text length instead of a status. If the text is longer than a nonzero width, the
// result is SCPE_IOERR and the buffer stays empty.
sim_status value_to_text(char *buffer, uint32_t radix, sim_value value, uint32_t width,
                         uint32_t format)
{
    if (buffer)
        buffer[0] = '\0';
    if (radix < 2 || radix > 36)
        radix = 16;
    bool negative = false;
    if ((format == PV_SIGNED_COMMAS || format == PV_SIGNED) && static_cast<int64_t>(value) < 0) {
        negative = true;
        // Unsigned negation also gives the right magnitude for the most negative value, 2^63.
        value = 0 - value;
    }
    // The digits, most significant first; at least one.
    std::string digits;
    // The loop tests at its end so that zero still yields the digit 0.
    do {
        int d = static_cast<int>(value % radix);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        value /= radix;
    } while (value);
    std::string text;
    if (format == PV_ZERO_FILL || format == PV_BLANK_FILL) {
        // Widened to the digits that the width's largest value needs.
        sim_value m = width_mask[width > 64 ? 64 : width];
        size_t need = 0;
        // Counts digits by dividing the largest value: 16 bits in radix 8 means 65535, which is
        // 177777 and so needs 6 digits.
        do {
            ++need;
            m /= radix;
        } while (m);
        if (need > digits.size())
            digits.insert(0, need - digits.size(), format == PV_ZERO_FILL ? '0' : ' ');
        text = digits;
    } else if (format == PV_COMMAS || format == PV_SIGNED_COMMAS) {
        for (size_t i = 0; i < digits.size(); ++i) {
            // A comma goes before a digit when the digits left are a multiple of three: for
            // 1234567 that is at i = 1 and i = 4, giving 1,234,567.
            if (i && (digits.size() - i) % 3 == 0)
                text += ',';
            text += digits[i];
        }
        if (negative && format == PV_SIGNED_COMMAS)
            text.insert(0, "-");
        if (width > VALUE_FIELD) {
            // The whole right-justified field, left-justified in width.
            if (text.size() < VALUE_FIELD)
                text.insert(0, VALUE_FIELD - text.size(), ' ');
            text.resize(width, ' ');
        } else if (width > 0) {
            // The rightmost width characters; higher digits are cut.
            if (text.size() > width)
                text.erase(0, text.size() - width);
            else
                text.insert(0, width - text.size(), ' ');
        }
    } else {
        text = digits;
        if (negative && format == PV_SIGNED)
            text.insert(0, "-");
    }
    if (!buffer)
        return static_cast<sim_status>(text.size());
    if (width && text.size() > width)
        return SCPE_IOERR;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return SCPE_OK;
}

sim_status print_value(FILE *stream, uint32_t radix, sim_value value, uint32_t width,
                       uint32_t format)
{
    if (!stream)
        return value_to_text(nullptr, radix, value, width, format);
    // A text that does not fit the width leaves the buffer empty, and the
    // empty text is what gets written.
    char text[VALUE_FIELD + 2];
    // The width is clamped so padding cannot outgrow the buffer. The longest text, 64 binary
    // digits with 21 commas and a sign, is 86 characters and fits as well.
    value_to_text(text, radix, value, width > VALUE_FIELD ? VALUE_FIELD : width, format);
    if (out_fprintf(stream, "%s", text) < 0)
        return SCPE_IOERR;
    return SCPE_OK;
}
