// Command-line scanning and value conversion.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_output.h"

sim_addr last_address = 0;
sim_value last_value = 0;

// ---------------------------------------------------------------------------
// Character classes limited to ASCII, so bytes of other encodings are text.

bool is_space_ascii(int c)
{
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

void trim_trailing_spaces(char *text)
{
    size_t len = strlen(text);
    while (len > 0 && is_space_ascii(static_cast<unsigned char>(text[len - 1])))
        text[--len] = '\0';
}

static int fold_upper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// ---------------------------------------------------------------------------
// Line input

char *read_input_line(const char *prompt, char *buffer, int size, FILE *stream)
{
    if (prompt) {
        printf("%s", prompt);
        fflush(stdout);
    }
    if (size <= 0)
        return nullptr;
    buffer[0] = '\0';
    if (fgets(buffer, size, stream) == nullptr) {
        clearerr(stream);
        return nullptr;
    }
    size_t len = strcspn(buffer, "\r\n");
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
    if (static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
        static_cast<unsigned char>(line[2]) == 0xBF)
        memmove(line, line + 3, strlen(line + 3) + 1);
    char *start = line;
    while (is_space_ascii(static_cast<unsigned char>(*start)))
        ++start;
    if (start != line)
        memmove(line, start, strlen(start) + 1);
    trim_trailing_spaces(line);
    if (line[0] == ';' || line[0] == '#') {
        if (verify_mode)
            con_printf("%s> %s\n", cmdfile_position(), line);
        line[0] = '\0';
    }
    return line;
}

bool input_line_overflow = false;

// ---------------------------------------------------------------------------
// Tokens

const char *scan_token(const char *source, char *dest, size_t dest_size, char terminator,
                       bool upcase, bool quotes, char escape)
{
    size_t n = 0;
    char quote = 0;
    auto put = [&](char c) {
        if (n + 1 < dest_size)
            dest[n++] = c;
    };
    source = skip_spaces(source);
    while (*source) {
        char c = *source;
        if (quote) {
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
    if (terminator && *source == terminator)
        ++source;
    return skip_spaces(source);
}

const char *scan_token(const char *source, char *dest, char terminator)
{
    return scan_token(source, dest, CMD_LINE_SIZE, terminator, true, false, 0);
}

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
        if (a == 0)
            break;
    }
    return 0;
}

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
    size_t have = strnlen(dest, size);
    if (have >= size)
        return size + strlen(source);
    return have + str_copy_bounded(dest + have, source, size - have);
}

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

bool command_from_remote_line = false;

// ---------------------------------------------------------------------------
// Switches

int parse_switch_token(const char *token, uint32_t *bits, int32_t *number)
{
    *bits = 0;
    if (token[0] != '-')
        return 1;
    if (isdigit(static_cast<unsigned char>(token[1]))) {
        if (number == nullptr)
            return 0;
        char *end;
        long v = strtol(token + 1, &end, 10);
        if (*end != '\0' && !is_space_ascii(static_cast<unsigned char>(*end)))
            return 0;
        *number = static_cast<int32_t>(v);
        return 2;
    }
    for (const char *p = token + 1; *p && !is_space_ascii(static_cast<unsigned char>(*p)); ++p) {
        if (!isalpha(static_cast<unsigned char>(*p)))
            return 0;
        *bits |= 1u << ((*p - 1) % 32);
    }
    return 1;
}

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
// Numbers

static int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = fold_upper(c);
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

sim_value text_to_value(const char *text, const char **end, uint32_t radix)
{
    const char *start = text;
    if (end)
        *end = start;
    if (radix != 0 && (radix < 2 || radix > 36))
        return 0;
    const char *p = skip_spaces(text);
    if ((radix == 0 || radix == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        radix = 16;
        p += 2;
    } else if ((radix == 0 || radix == 2) && p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        radix = 2;
        p += 2;
    } else if (radix == 0) {
        radix = (p[0] == '0') ? 8 : 10;
    }
    sim_value value = 0;
    int digits = 0;
    for (;; ++p) {
        int c = static_cast<unsigned char>(*p);
        int d = digit_value(c);
        if (d < 0)
            break;
        if (d >= 10 && radix <= 10)
            break;   // a letter ends a number of radix 10 or less
        if (static_cast<uint32_t>(d) >= radix)
            return 0;
        value = value * radix + static_cast<sim_value>(d);
        ++digits;
    }
    if (digits == 0)
        return 0;
    if (end)
        *end = p;
    return value;
}

int64_t text_to_signed(const char *text, const char **end)
{
    const char *p = skip_spaces(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char *stop;
    sim_value v = text_to_value(p, &stop, 0);
    if (stop == p) {
        if (end)
            *end = text;
        return 0;
    }
    if (end)
        *end = stop;
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// Whether the digits from p in radix would overflow 64 bits.
static bool overflows_64(const char *p, const char *stop, uint32_t radix)
{
    sim_value value = 0;
    for (; p < stop; ++p) {
        int d = digit_value(static_cast<unsigned char>(*p));
        if (d < 0)
            continue;   // prefix characters
        if (value > (UINT64_MAX - static_cast<sim_value>(d)) / radix)
            return true;
        value = value * radix + static_cast<sim_value>(d);
    }
    return false;
}

sim_value parse_unsigned(const char *text, uint32_t radix, sim_value maximum,
                         sim_status *status)
{
    const char *end;
    sim_value value = text_to_value(text, &end, radix);
    sim_status st = SCPE_OK;
    if (end == text) {
        st = SCPE_ARG;
    } else {
        // A number too large for 64 bits is invalid, never stored wrapped.
        const char *digits = skip_spaces(text);
        uint32_t r = radix;
        if ((r == 0 || r == 16) && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            r = 16;
            digits += 2;
        } else if ((r == 0 || r == 2) && digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) {
            r = 2;
            digits += 2;
        } else if (r == 0) {
            r = digits[0] == '0' ? 8 : 10;
        }
        if (overflows_64(digits, end, r) || value > maximum || *skip_spaces(end) != '\0')
            st = SCPE_ARG;
    }
    if (status)
        *status = st;
    return value;
}

const char *parse_address_range(DEVICE *dev, const char *text, sim_addr *low, sim_addr *high,
                                uint32_t radix, sim_addr maximum, char terminator)
{
    (void)dev;
    const char *p = text;
    if (maximum != 0 && strncmp(p, "ALL", 3) == 0 &&
        (p[3] == '\0' || p[3] == terminator || is_space_ascii(static_cast<unsigned char>(p[3])))) {
        *low = 0;
        *high = maximum;
        p += 3;
    } else {
        if (p[0] == '.' && (p[1] == '\0' || p[1] == '-' || p[1] == '/' || p[1] == ':' ||
                            (terminator && p[1] == terminator) ||
                            is_space_ascii(static_cast<unsigned char>(p[1])))) {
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
            if (end == start || count == 0)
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

char *quote_for_display(const uint8_t *bytes, size_t length)
{
    bool has_double = memchr(bytes, '"', length) != nullptr;
    bool has_single = memchr(bytes, '\'', length) != nullptr;
    char quote = (has_double && !has_single) ? '\'' : '"';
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
            p += sprintf(p, "\\%03o", c);
        }
    }
    *p++ = quote;
    *p = '\0';
    return out;
}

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
        value = 0 - value;
    }
    // The digits, most significant first; at least one.
    std::string digits;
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
        do {
            ++need;
            m /= radix;
        } while (m);
        if (need > digits.size())
            digits.insert(0, need - digits.size(), format == PV_ZERO_FILL ? '0' : ' ');
        text = digits;
    } else if (format == PV_COMMAS || format == PV_SIGNED_COMMAS) {
        for (size_t i = 0; i < digits.size(); ++i) {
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
    char text[VALUE_FIELD + 2];
    sim_status st = value_to_text(text, radix, value, width > VALUE_FIELD ? VALUE_FIELD : width,
                                  format);
    if (st != SCPE_OK)
        return st;
    if (out_fprintf(stream, "%s", text) < 0 || ferror(stream))
        return SCPE_IOERR;
    return SCPE_OK;
}
