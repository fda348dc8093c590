// Command-line scanning and value conversion.
//
// Every command handler parses its argument text with these routines, which
// is what makes the command language behave alike everywhere: case-blind
// keywords matched by abbreviation, switches before arguments, one number
// syntax, one way to print values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim_records.h"

// ---------------------------------------------------------------------------
// Line input and tokens

// Prints the prompt, reads one line (cut at CR/LF, byte-order mark removed,
// blanks trimmed; comment lines become "").  NULL at end of file.
char *read_input_line(const char *prompt, char *buffer, int size, FILE *stream);
// Set by read_input_line when the last line did not fit its buffer; the
// line's rest was consumed, so it never runs as a command of its own.
extern bool input_line_overflow;
// Set while a command runs on behalf of a remote-console line.
extern bool command_from_remote_line;
// Copies one token into dest; returns the start of the next token.
const char *scan_token(const char *source, char *dest, size_t dest_size, char terminator,
                       bool upcase, bool quotes, char escape);
// Simple form: upper-cased, no quotes, unbounded destination of CMD_LINE_SIZE.
const char *scan_token(const char *source, char *dest, char terminator = 0);
const char *scan_command_name(const char *line, char *dest, size_t dest_size);
void trim_trailing_spaces(char *text);
bool is_space_ascii(int c);
bool is_print_ascii(int c);
const char *skip_spaces(const char *text);
int abbrev_compare(const char *typed, const char *name, size_t count);
// True when typed is a case-blind prefix of name (the keyword rule).
bool keyword_matches(const char *typed, const char *name);
int compare_nocase(const char *a, const char *b);
size_t str_copy_bounded(char *dest, const char *source, size_t size);
size_t str_append_bounded(char *dest, const char *source, size_t size);
int confirm_yes_no(const char *question);
// Where a command of a ';'-separated list ends (action lists, EXECUTE): the
// first ';' outside single or double quotes, a backslash before the quote
// character not ending the quoted part; else the end of the text.
const char *command_list_end(const char *text);

// ---------------------------------------------------------------------------
// Switches

// 0 invalid, 1 letters (bits in *bits), 2 number (in *number).
int parse_switch_token(const char *token, uint32_t *bits, int32_t *number);
// Takes leading switches into cmd_switches; NULL when one is invalid.
const char *take_switches(const char *text);
char *switches_to_text(char *buffer, uint32_t switches);

// ---------------------------------------------------------------------------
// Command options of EXAMINE, DEPOSIT and SHOW: switches, an @file for the
// output, a search condition and the unit the command works on.

// Search condition: each fetched value i is combined with mask[i] by the
// mask operator, then the values are compared with compare[] as one number
// whose most significant element is the last.
constexpr uint32_t SEARCH_OR = 0;        // "|"
constexpr uint32_t SEARCH_AND = 1;       // "&"
constexpr uint32_t SEARCH_XOR = 2;       // "^"
constexpr uint32_t SEARCH_EQ = 0;        // "="
constexpr uint32_t SEARCH_NE = 1;        // "!"
constexpr uint32_t SEARCH_GT = 2;        // ">"
constexpr uint32_t SEARCH_LT = 3;        // "<"
constexpr uint32_t SEARCH_EQ_EQ = 4;     // "=="
constexpr uint32_t SEARCH_NE_EQ = 5;     // "!="
constexpr uint32_t SEARCH_GE = 6;        // ">="
constexpr uint32_t SEARCH_LE = 7;        // "<="

struct SEARCH_COND {
    uint32_t mask_op;
    uint32_t compare_op;
    uint32_t count;                      // elements compared
    std::vector<sim_value> mask;         // examine_depth elements
    std::vector<sim_value> compare;      // examine_depth elements
};

// Bits of take_command_options' allowed word and of options_mask.
constexpr uint32_t CMDOPT_OUT_FILE = 0x2;   // "@file" appends the output to a file
constexpr uint32_t CMDOPT_SEARCH = 0x4;     // a search condition
constexpr uint32_t CMDOPT_UNIT = 0x8;       // a device or unit name

extern DEVICE *options_device;          // device the command works on
extern UNIT *options_unit;              // its unit (NULL: none selected)
extern FILE *options_out_file;          // stream of the @file option or NULL
extern uint32_t options_mask;           // CMDOPT_ bits of the options given
extern SEARCH_COND search_cond_numeric;     // for register values
extern SEARCH_COND search_cond_symbolic;    // for memory values

// Takes the leading options of the text; NULL with *status set on an
// invalid one.  The result points at the first token that is no option.
const char *take_command_options(uint32_t allowed, const char *text, sim_status *status);
// Closes the @file of the last take_command_options, if any.
void close_options_out_file();
// Sets a condition to its default ("|0>=0", which every value satisfies).
void reset_search_condition(SEARCH_COND *cond);
// Parses "|&^" mask items and "=!<>" comparison items with numbers in the
// radix into element 0; NULL (condition unchanged) when the text is none.
SEARCH_COND *parse_search_condition(const char *text, uint32_t radix, SEARCH_COND *cond);
// The same operators with values parsed by the machine's symbolic layer
// (possibly several elements each); numeric where the machine declines.
SEARCH_COND *parse_search_symbolic(const char *text, uint32_t radix, SEARCH_COND *cond);
// Whether the values (cond->count of them) satisfy the condition.
bool search_match(const SEARCH_COND *cond, const sim_value *values);

// ---------------------------------------------------------------------------
// Numbers

sim_value text_to_value(const char *text, const char **end, uint32_t radix);
int64_t text_to_signed(const char *text, const char **end);
sim_value parse_unsigned(const char *text, uint32_t radix, sim_value maximum,
                         sim_status *status);

extern sim_addr last_address;   // "." in address ranges
extern sim_value last_value;    // "$" in address ranges

const char *parse_address_range(DEVICE *dev, const char *text, sim_addr *low, sim_addr *high,
                                uint32_t radix, sim_addr maximum, char terminator);

// Quoted strings with backslash escapes.
sim_status parse_quoted_string(const char *text, uint8_t *buffer, size_t *length);
// New heap text with the bytes quoted for display; the caller frees it.
char *quote_for_display(const uint8_t *bytes, size_t length);

const char *match_file_extension(const char *file_name, const char *extension);

// Value formatting: formats 0 zero-filled, 1 blank-filled, 2 commas, 3 plain;
// 6 and 7 signed forms.
constexpr uint32_t PV_ZERO_FILL = 0;
constexpr uint32_t PV_BLANK_FILL = 1;
constexpr uint32_t PV_COMMAS = 2;
constexpr uint32_t PV_PLAIN = 3;
constexpr uint32_t PV_SIGNED_COMMAS = 6;
constexpr uint32_t PV_SIGNED = 7;

sim_status value_to_text(char *buffer, uint32_t radix, sim_value value, uint32_t width,
                         uint32_t format);
sim_status print_value(FILE *stream, uint32_t radix, sim_value value, uint32_t width,
                       uint32_t format);
