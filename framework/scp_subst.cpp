// Expansion of command lines: arguments, variables, built-in names and a
// first word that names an environment variable.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/sim_fio.h"
#include "scp.h"
#include "sim_output.h"
#include "sim_script.h"

namespace {

constexpr size_t VALUE_SIZE = CMD_NAME_SIZE;   // 640-byte variable values
constexpr int MAX_PATH_LETTERS = 31;

// The host time of the expansion now running: every date and time variable
// of one line shows the same instant.
struct CmdTime {
    // The zero defaults stand until the first recorded expansion, so a date variable looked up
    // before then is formatted from second 0 of 1970.
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};
CmdTime cmd_time;

// Where each character of the last expanded line came from.
struct SubstitutionOrigin {
    // Kept as an address, not a copy, so unexpanded_text_of can tell whether a pointer lies inside
    // this buffer. The mapping describes only the most recent recorded expansion; the next one
    // replaces it.
    const char *buffer = nullptr;   // the buffer that was expanded
    size_t length = 0;              // its expanded length
    std::string unexpanded;         // the line before expansion
    std::vector<uint32_t> origin;   // per output character (and terminator)
};
SubstitutionOrigin substitution_origin;
// Borrowed from the caller of the last recorded expansion. The array has to outlive every use made
// through last_expansion_args.
char **expansion_args = nullptr;

void take_cmd_time()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // The count since 1970 is split so that the remainder stays below one billion and fits 32
    // bits.
    cmd_time.seconds = ns / 1000000000;
    cmd_time.nanoseconds = static_cast<int32_t>(ns % 1000000000);
}

// ---------------------------------------------------------------------------
// Built-in variables

// Two-digit year of the 20th-century year that has the same calendar.
int same_calendar_year(const struct tm &t)
{
    // Seven common and seven leap years cover every possible calendar, because a calendar is fixed
    // by the weekday of January 1 and by whether the year is leap.
    static const int common[7] = {89, 90, 91, 97, 98, 99, 94};   // by weekday of Jan 1, Sunday 0
    static const int leap[7] = {84, 96, 80, 92, 76, 88, 72};
    int year = t.tm_year + 1900;
    bool is_leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Steps back from today's weekday by the days elapsed this year, modulo 7; the added 7 keeps
    // the result out of the negatives. For Friday 1 March 2024, weekday 5 and day 60 give 5 - 4 =
    // 1, a Monday, and the leap table yields 96.
    int jan1 = ((t.tm_wday - t.tm_yday % 7) % 7 + 7) % 7;
    return is_leap ? leap[jan1] : common[jan1];
}

// ISO week number and the year it belongs to.
void iso_week(const struct tm &t, int *week_out, int *year_out)
{
    int year = t.tm_year + 1900;
    int day = t.tm_yday;
    int weekday = t.tm_wday == 0 ? 7 : t.tm_wday;
    // Day is zero-based and weekday runs from Monday 1 to Sunday 7. The result is 0 for January
    // days that still belong to the last week of the previous year.
    int week = (day - weekday + 11) / 7;
    if (week == 0) {
        --year;
        // The day is renumbered as if the previous year had gone on, then the same formula is
        // applied. Friday 1 January 2021 first gives (0 - 5 + 11) / 7 = 0; as day 366 of 2020 it
        // gives 372 / 7 = 53, so the result is week 53 of 2020.
        day += 365 + (year % 4 == 0 ? 1 : 0);
        week = (day - weekday + 11) / 7;
    } else if (week == 53 && t.tm_wday - t.tm_mday + 31 < 4) {
        // The condition computes the weekday of December 31. When that falls before Thursday,
        // these last days already belong to week 1 of the next year. Monday 30 December 2024 gives
        // 1 - 30 + 31 = 2, hence week 1 of 2025, while Thursday 31 December 2020 gives 4 and stays
        // in week 53.
        week = 1;
        ++year;
    }
    *week_out = week;
    *year_out = year;
}

// One instant of host time: local calendar fields, seconds since 1970 and
// the nanoseconds within the second.
struct Instant {
    struct tm t;
    int64_t seconds;
    int32_t ns;
};
using BuiltinRoutine = void (*)(char *buf, size_t size, const Instant &at);

void put_strftime(char *buf, size_t size, const char *format, const struct tm &t)
{
    // A result of 0 means that the text did not fit or was empty, and the buffer contents are then
    // unspecified, so it is made an empty string explicitly.
    if (strftime(buf, size, format, &t) == 0)
        buf[0] = '\0';
}

struct Builtin {
    const char *name;
    BuiltinRoutine routine;
};

// Searched from top to bottom by builtin_variable with an exact, case-sensitive match. Each
// routine must write a terminated string within the given size and take the time only from the
// instant passed in, so that several variables of one line agree.
const Builtin builtins[] = {
    {"DATE", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%4d-%02d-%02d", at.t.tm_year + 1900, at.t.tm_mon + 1, at.t.tm_mday);
     }},
    {"TIME", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d:%02d:%02d", at.t.tm_hour, at.t.tm_min, at.t.tm_sec);
     }},
    {"DATETIME", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%04d-%02d-%02dT%02d:%02d:%02d", at.t.tm_year + 1900, at.t.tm_mon + 1,
                  at.t.tm_mday, at.t.tm_hour, at.t.tm_min, at.t.tm_sec);
     }},
    {"LDATE", [](char *b, size_t s, const Instant &at) { put_strftime(b, s, "%x", at.t); }},
    {"LTIME", [](char *b, size_t s, const Instant &at) {
         // Some locales have no AM/PM text. A 12-hour time would then be ambiguous, so the 24-hour
         // form is used instead.
         char ampm[32];
         put_strftime(ampm, sizeof ampm, "%p", at.t);
         put_strftime(b, s, ampm[0] ? "%I:%M:%S %p" : "%H:%M:%S", at.t);
     }},
    {"CTIME", [](char *b, size_t s, const Instant &at) {
         put_strftime(b, s, "%a %b %e %H:%M:%S %Y", at.t);
     }},
    {"UTIME", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%lld", static_cast<long long>(at.seconds));
     }},
    {"DATE_YYYY", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%04d", at.t.tm_year + 1900);
     }},
    {"DATE_YY", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d", (at.t.tm_year + 1900) % 100);
     }},
    {"DATE_YC", [](char *b, size_t s, const Instant &at) {
         // Integer division gives the leading digits of the year: 2024 becomes 20.
         snprintf(b, s, "%d", (at.t.tm_year + 1900) / 100);
     }},
    {"DATE_19XX_YY", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%d", same_calendar_year(at.t));
     }},
    {"DATE_19XX_YYYY", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%d", same_calendar_year(at.t) + 1900);
     }},
    {"DATE_MM", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d", at.t.tm_mon + 1);
     }},
    {"DATE_MMM", [](char *b, size_t s, const Instant &at) { put_strftime(b, s, "%b", at.t); }},
    {"DATE_MONTH", [](char *b, size_t s, const Instant &at) { put_strftime(b, s, "%B", at.t); }},
    {"DATE_DD", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d", at.t.tm_mday);
     }},
    {"DATE_D", [](char *b, size_t s, const Instant &at) {
         // Sunday, 0 in struct tm, is reported as 7, in line with the weekday numbering of
         // iso_week.
         snprintf(b, s, "%d", at.t.tm_wday == 0 ? 7 : at.t.tm_wday);
     }},
    {"DATE_WW", [](char *b, size_t s, const Instant &at) {
         int week, year;
         iso_week(at.t, &week, &year);
         snprintf(b, s, "%02d", week);
     }},
    {"DATE_WYYYY", [](char *b, size_t s, const Instant &at) {
         int week, year;
         iso_week(at.t, &week, &year);
         // The year that owns the week, which near January 1 can differ from DATE_YYYY.
         snprintf(b, s, "%04d", year);
     }},
    {"DATE_JJJ", [](char *b, size_t s, const Instant &at) {
         // tm_yday counts from 0, so January 1 is shown as 001.
         snprintf(b, s, "%03d", at.t.tm_yday + 1);
     }},
    {"TIME_HH", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d", at.t.tm_hour);
     }},
    {"TIME_MM", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d", at.t.tm_min);
     }},
    {"TIME_SS", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%02d", at.t.tm_sec);
     }},
    {"TIME_MSEC", [](char *b, size_t s, const Instant &at) {
         // Truncates rather than rounds, so the value never reaches 1000.
         snprintf(b, s, "%03d", at.ns / 1000000);
     }},
    {"STATUS", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%08X", static_cast<unsigned>(last_command_status));
     }},
    {"TSTATUS", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%s", status_text(last_command_status));
     }},
    {"SIM_VERIFY", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%s", verify_mode ? "-V" : "");
     }},
    {"SIM_VERBOSE", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%s", verify_mode ? "-V" : "");
     }},
    {"SIM_QUIET", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%s", quiet_mode ? "-Q" : "");
     }},
    {"SIM_MESSAGE", [](char *b, size_t s, const Instant &at) {
         snprintf(b, s, "%s", show_messages ? "" : "-Q");
     }},
};

// ---------------------------------------------------------------------------
// Expansion

// The output line and the origin of each of its characters.
struct Expansion {
    // Both members grow together in put, which keeps origin[k] valid for each character out[k].
    // Text must not be appended to one of them alone.
    std::string out;
    std::vector<uint32_t> origin;
    size_t limit;   // characters the buffer holds before its last two bytes

    // Ends the main loop one character earlier than put would refuse. With a limit of 10 the loop
    // stops at 8 characters, while a value being inserted may run on to 9, leaving one byte for
    // the terminator.
    bool full() const { return out.size() + 2 >= limit; }
    void put(char c, size_t from)
    {
        if (out.size() + 1 < limit) {
            out += c;
            origin.push_back(static_cast<uint32_t>(from));
        }
    }
    // All characters of an inserted value share one origin, the position of the text they replace.
    // What does not fit is dropped by put.
    void insert(const char *text, size_t from)
    {
        for (; *text; ++text)
            put(*text, from);
    }
};

// Argument n, empty when it or any argument before it is missing.
const char *argument(char *args[], int n)
{
    if (!args)
        return nullptr;
    // Walks from the start instead of reading args[n] directly, since entries after the first null
    // one may not exist.
    for (int i = 0; i <= n; ++i)
        if (!args[i])
            return nullptr;
    return args[n];
}

// %*: the arguments 1..9 up to the first missing one, quoted when they
// hold a blank, within one 640-byte value.
std::string all_arguments(char *args[])
{
    std::string list;
    for (int i = 1; i < CMDFILE_ARG_COUNT; ++i) {
        const char *arg = argument(args, i);
        if (!arg)
            break;
        std::string piece = arg;
        if (piece.find_first_of(" \t") != std::string::npos) {
            // Single quotes are chosen when the argument itself contains a double quote, so that
            // the wrapping quotes stay distinguishable from its contents.
            char quote = piece.find('"') == std::string::npos ? '"' : '\'';
            piece = quote + piece + quote;
        }
        // Counts the separating blank and keeps one byte for a terminator. An argument that would
        // not fit ends the list and is never cut in half; later, shorter ones are not tried.
        size_t needed = list.size() + (list.empty() ? 0 : 1) + piece.size();
        if (needed >= VALUE_SIZE)
            break;
        if (!list.empty())
            list += ' ';
        list += piece;
    }
    return list;
}

std::string strip_quotes(const std::string &value)
{
    // Needs two characters, so a lone quote is left as it is, and only one matching outer pair is
    // removed.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// Whether word is the whole name of a command of the machine's or the
// framework's table.  The host shell exports variables such as PWD whose
// names are commands; a first word naming a command is never replaced.
bool names_a_command(const char *word)
{
    for (const CMDTAB *table : {static_cast<const CMDTAB *>(vm_command_table),
                                static_cast<const CMDTAB *>(main_command_table)})
        for (const CMDTAB *row = table; row && row->name; ++row)
            if (strcmp(row->name, word) == 0)
                return true;
    return false;
}

bool is_path_letter(char c)
{
    return c == 'f' || c == 'p' || c == 'n' || c == 'x';
}

}   // namespace

// Expands line in place: the text is copied, rebuilt character by character in an Expansion, and
// copied back at the end. Inserted values are not scanned again, so a % inside a value stays
// literal. With record_origin set, the time, the arguments and the origin map become those of this
// line; otherwise date variables keep using the time of the last recorded expansion.
char *substitute_args_ex(char *line, size_t size, char *args[], bool decode_quoted_line,
                         bool record_origin)
{
    // With fewer than 3 bytes the output would count as full from the start, and the copy at the
    // end would wipe the line.
    if (size < 3)
        return line;
    if (record_origin) {
        take_cmd_time();
        expansion_args = args;
    }
    std::string in = line;
    size_t i = 0;
    while (i < in.size() && is_space_ascii(static_cast<unsigned char>(in[i])))
        ++i;
    const size_t lead = i;

    // A line that is one quoted string runs its decoded contents.
    if (decode_quoted_line && (in[i] == '"' || in[i] == '\'')) {
        char token[CMD_LINE_SIZE];
        const char *after = scan_token(in.c_str() + i, token, sizeof token, 0, false, true, '\\');
        // Text after the closing quote means the line is more than one string, and it is then
        // expanded as written.
        if (*after == '\0') {
            std::vector<uint8_t> decoded(strlen(token) + 1);
            size_t length;
            if (parse_quoted_string(token, decoded.data(), &length) == SCPE_OK) {
                in = in.substr(0, lead) + skip_spaces(reinterpret_cast<char *>(decoded.data()));
            }
        }
    }
    if (record_origin) {
        substitution_origin.buffer = line;
        // Taken after the quoted form was decoded, so origins index the decoded text and not the
        // quoted one.
        substitution_origin.unexpanded = in;
    }

    Expansion ex{{}, {}, size};
    for (size_t k = 0; k < lead; ++k)
        ex.put(in[k], k);
    char value[VALUE_SIZE];
    while (i < in.size() && !ex.full()) {
        char c = in[i];
        if (c != '%') {
            // Tried once, at the first non-blank character. If the lookup fails, one character is
            // copied and i moves past lead, so the rest of the word goes through as ordinary text.
            if (i == lead) {
                // A first word that names an environment variable.
                size_t len = 0;
                while (i + len < in.size() && !is_space_ascii(static_cast<unsigned char>(in[i + len])))
                    ++len;
                char word[CMD_LINE_SIZE];
                scan_token(in.substr(i, len).c_str(), word, sizeof word, 0, true, false, 0);
                if (word[0] && !names_a_command(word) && env_lookup(word, value, sizeof value)) {
                    ex.insert(value, i);
                    // Skips the whole word, not just the part that was looked up, and leaves the
                    // blank after it in place.
                    i += len;
                    continue;
                }
            }
            ex.put(c, i);
            ++i;
            continue;
        }
        const size_t at = i;
        char next = i + 1 < in.size() ? in[i + 1] : '\0';
        if (next == '%') {
            ex.put('%', at);
            i += 2;
            continue;
        }
        if (next == '\0') {
            ex.put('%', at);
            ++i;
            continue;
        }
        if (next == '*') {
            ex.insert(all_arguments(args).c_str(), at);
            i += 2;
            continue;
        }
        // Optional path modifiers, then an argument or a variable.
        std::string letters;
        bool path_form = false;
        size_t p = i + 1;
        // In %~nx1 the letters are "nx" and the argument is 1; in %~1 there are no letters and
        // only the quotes are removed.
        if (next == '~') {
            path_form = true;
            ++p;
            while (p < in.size() && is_path_letter(in[p]) &&
                   letters.size() < static_cast<size_t>(MAX_PATH_LETTERS))
                letters += in[p++];
        }
        const char *found = nullptr;
        if (p < in.size() && in[p] >= '0' && in[p] <= '9') {
            found = argument(args, in[p] - '0');
            ++p;
        } else {
            size_t end = p;
            // A name ends at the closing % or at a blank. The % is consumed but the blank stays,
            // so "%HOME x" expands as well. A transform after a colon is part of this name and
            // therefore cannot contain a blank.
            while (end < in.size() && in[end] != '%' && !is_space_ascii(static_cast<unsigned char>(in[end])))
                ++end;
            std::string name = in.substr(p, end - p);
            found = name.empty() ? nullptr : env_lookup_special(name.c_str(), value, sizeof value);
            p = end < in.size() && in[end] == '%' ? end + 1 : end;
        }
        i = p;
        // The reference has been skipped already, so a missing argument or unknown variable simply
        // disappears from the line.
        if (!found)
            continue;
        if (!path_form) {
            ex.insert(found, at);
        } else if (letters.empty()) {
            ex.insert(strip_quotes(found).c_str(), at);
        } else if (char *parts = file_path_parts(found, letters.c_str())) {
            ex.insert(parts, at);
            // The returned string belongs to this code and has to be released after it is
            // inserted.
            free(parts);
        }
    }
    // One extra entry for the terminator lets unexpanded_text_of accept a pointer to the very end
    // of the line.
    ex.origin.push_back(static_cast<uint32_t>(i));
    str_copy_bounded(line, ex.out.c_str(), size);
    if (record_origin) {
        substitution_origin.length = ex.out.size();
        substitution_origin.origin = std::move(ex.origin);
    }
    return line;
}

char *substitute_args(char *line, size_t size, char *args[])
{
    return substitute_args_ex(line, size, args, true, true);
}

// Maps a position in the expanded line back to the text before expansion. With argument 1 set to
// abc, "echo %1 x" becomes "echo abc x": a pointer to b yields "%1 x", and one to the final x
// yields "x". Pointers at the buffer's start or outside it come back unchanged. The result points
// into the stored line and is valid only until the next recorded expansion.
const char *unexpanded_text_of(const char *p)
{
    const SubstitutionOrigin &so = substitution_origin;
    if (!so.buffer || p <= so.buffer || p > so.buffer + so.length)
        return p;
    size_t offset = so.origin[static_cast<size_t>(p - so.buffer)];
    return so.unexpanded.c_str() + std::min(offset, so.unexpanded.size());
}

char **last_expansion_args()
{
    return expansion_args;
}

// ---------------------------------------------------------------------------
// Variables

char *env_lookup(const char *name, char *buffer, size_t size)
{
    const char *value = getenv(name);
    if (!value) {
        // The exact spelling wins; the upper-case form is tried only when it differs from the name
        // given.
        std::string upper = upper_case(name);
        if (upper != name)
            value = getenv(upper.c_str());
    }
    if (!value)
        return nullptr;
    str_copy_bounded(buffer, value, size);
    return buffer;
}

char *builtin_variable(const char *name, char *buffer, size_t size, int64_t seconds,
                       int32_t nanoseconds)
{
    for (const Builtin &b : builtins) {
        if (strcmp(name, b.name) == 0) {
            time_t t = static_cast<time_t>(seconds);
            Instant at{};
            // Converts to the host's local time zone, while UTIME keeps showing the raw seconds.
            localtime_r(&t, &at.t);
            at.seconds = seconds;
            at.ns = nanoseconds;
            b.routine(buffer, size, at);
            return buffer;
        }
    }
    // The buffer is left untouched when no name matches.
    return nullptr;
}

char *env_lookup_special(const char *name, char *buffer, size_t size)
{
    std::string variable = name;
    const char *transform = nullptr;
    size_t colon = variable.find(':');
    if (colon != std::string::npos) {
        // Points into name and not into the copy, which is cut at the colon next. "PATH:~0,3"
        // looks up PATH and applies "~0,3".
        transform = name + colon + 1;
        variable.resize(colon);
    }
    char *found = env_lookup(variable.c_str(), buffer, size);
    // Built-ins come second, so an environment variable named DATE hides the built-in one.
    if (!found)
        found = builtin_variable(variable.c_str(), buffer, size, cmd_time.seconds,
                                 cmd_time.nanoseconds);
    if (found && transform)
        env_value_transform(transform, buffer, size);
    return found;
}

void env_value_transform(const char *transform, char *value, size_t size)
{
    std::string v = value;
    std::string result;
    if (transform[0] == '~') {
        // "~offset[,length]"; numbers beyond the value's length clamp to it.
        long long vlen = static_cast<long long>(v.size());
        char *end;
        long long offset = strtoll(transform + 1, &end, 10);
        bool has_length = end != transform + 1 && *end == ',';
        long long length = has_length ? strtoll(end + 1, nullptr, 10) : 0;
        // A negative offset counts from the end: -3 on "abcdef" starts at 3, and -10 is held at 0.
        // The clamp also keeps substr from throwing, since an offset equal to the length just
        // gives an empty string.
        offset = std::clamp(offset < 0 ? vlen + std::max(offset, -vlen) : offset, 0LL, vlen);
        if (!has_length)
            length = vlen - offset;
        else if (length < 0)
            length = std::max(0LL, vlen + std::max(length, -vlen));
        length = std::min(length, vlen - offset);
        result = v.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    } else if (const char *eq = strchr(transform, '=')) {
        bool drop_before = transform[0] == '*';
        std::string search(transform + (drop_before ? 1 : 0), eq);
        std::string replacement = eq + 1;
        // An empty search text would match at every position without advancing, and the loop below
        // would never end.
        if (search.empty())
            return;
        size_t pos = 0;
        size_t first = v.find(search);
        // Text before the first match is dropped and that match and later ones are replaced:
        // "*-=+" turns "one-two-three" into "+two+three". Without a match the value is kept whole.
        if (drop_before && first != std::string::npos)
            pos = first;
        while (pos < v.size()) {
            size_t hit = v.find(search, pos);
            if (hit == std::string::npos) {
                result += v.substr(pos);
                break;
            }
            result += v.substr(pos, hit - pos);
            result += replacement;
            // Continues behind the match in the old value, so replacement text is never searched
            // again, even when it contains the search text.
            pos = hit + search.size();
        }
    } else {
        // A transform of neither form leaves the value as it was.
        return;
    }
    // A replacement can make the value longer than before, so the copy is bounded by the buffer
    // size.
    str_copy_bounded(value, result.c_str(), size);
}
