// The command-file language: per-level ON and IF state, argument and
// variable substitution, string comparison and the expression evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scp.h"
#include "sim_output.h"

constexpr int CMDFILE_ARG_COUNT = 10;        // %0 .. %9

// ON condition slots of a level: ERROR (ON_SLOT_ERROR), the status codes
// 1..111 and CONTROL_C (ON_SLOT_CONTROL_C); on_check_enabled and
// on_action_text (scp.h) read them.
constexpr int ON_SLOT_COUNT = 113;

// Debug lines of the command-file engine and the expression evaluator go
// through these flags of SCP-PROCESS.
constexpr uint32_t SCP_DBG_EXPSTACK = 0x10000000;
constexpr uint32_t SCP_DBG_EXPEVAL = 0x20000000;
constexpr uint32_t SCP_DBG_DO = 0x80000000;
#define SCRIPT_TRACE(flag, ...)                                    \
    do {                                                           \
        if (dbg_wanted((flag), &scp_process_dev))                  \
            dbg_device((flag), &scp_process_dev, __VA_ARGS__);     \
    } while (0)

// IF state of one level: this line's IF and the previous file line's.
struct IF_STATE {
    bool executed;          // an IF ran on this line (an ASSERT clears it)
    bool result;            // its test was true
    bool last_executed;
    bool last_result;
};
// The IF state of the current level.
IF_STATE &if_state();
// Moves the current level's IF state on by one line; called before each
// line read from a file or typed at the prompt (not before actions).
void if_state_next_line();
// Whether the command now running at the current level came from its
// pending actions rather than from the file or the keyboard.
bool command_from_action();
void set_command_from_action(bool from_action);

// The text with a..z upper-cased (names and keywords of the command files).
inline std::string upper_case(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// ---------------------------------------------------------------------------
// Substitution

// Expands a command line in place (see substitute_args in scp.h); this form
// can leave out the whole-line quoted-string decoding and the recording of
// the origin map, which the expression evaluator needs for quoted operands.
char *substitute_args_ex(char *line, size_t size, char *args[], bool decode_quoted_line,
                         bool record_origin);
// Argument list (ten entries, NULL for missing ones) of the last expansion.
char **last_expansion_args();

// Environment variable of that name, else of the upper-cased name; copied
// into buffer.  NULL when there is none.
char *env_lookup(const char *name, char *buffer, size_t size);
// env_lookup, then the built-in names (DATE, TIME, STATUS, ...), with an
// optional ":transform" after the name.  NULL when nothing matches.
char *env_lookup_special(const char *name, char *buffer, size_t size);
// The value of a built-in name (DATE, TIME, STATUS, ...) at the given host
// time, in local time; NULL when the name is none of them.
char *builtin_variable(const char *name, char *buffer, size_t size, int64_t seconds,
                       int32_t nanoseconds);
// Applies a "~offset[,length]" or "[*]search=replacement" transform to the
// value in place.
void env_value_transform(const char *transform, char *value, size_t size);

// Compares two quoted texts: files with -F, numbers numerically, texts of
// equal length by content, others including their quotes.  Negative, zero
// or positive.
int compare_quoted_strings(const char *a, const char *b);

// ---------------------------------------------------------------------------
// ECHOF to a multiplexer line: the terminal multiplexer library sets this
// hook; it locates the line named like "DZ:2" and sends the text at once.
// While it is NULL no multiplexer is open and every line name is refused.
extern sim_status (*echof_line_output)(const char *line_name, const char *text, size_t length);
