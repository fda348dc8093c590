// EXPECT and SEND: matching the machine's output and injecting input, for the
// console and for every multiplexer line.
//
// Each character stream of the machine carries one EXPECT_CTX (the rules
// watching what the machine writes, and the buffer they match against) and
// one SEND_CTX (bytes queued to be fed to the machine as if typed, paced in
// simulated instructions).  The console's pair lives here; every multiplexer
// line holds its own pair.  The stream's output path calls
// expect_check_byte for every byte written; its input path asks
// send_poll_input before reading real input.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim_records.h"

// Switches of an EXPECT rule (bits of the switch word).
constexpr uint32_t EXPECT_CLEAR_ALL = 1u << ('C' - 'A');    // -C: clear all rules on a match
constexpr uint32_t EXPECT_CASE_BLIND = 1u << ('I' - 'A');   // -I: case-blind expression
constexpr uint32_t EXPECT_PERSIST = 1u << ('P' - 'A');      // -P: the rule stays after it acts
constexpr uint32_t EXPECT_REGEX = 1u << ('R' - 'A');        // -R: regular expression
constexpr uint32_t EXPECT_USECS = 1u << ('T' - 'A');        // -T: halt-after in microseconds

// Mark of a byte returned by send_poll_input (the console's valid-character flag).
constexpr int32_t SEND_CHAR_VALID = 0x10000000;

// The compiled form of a regular expression (the POSIX wrapper's regex_t),
// kept out of this header so that its names meet no other regex header.
struct EXPECT_REGEX_CODE;

// One EXPECT rule.
struct EXPECT_RULE {
    uint8_t *match_data;       // decoded match string (NULL for expressions)
    uint32_t match_length;
    char *match_text;          // the rule's string as typed, with its quotes
    int32_t count;             // matches still to be ignored before the rule acts
    uint32_t halt_after;       // instructions (microseconds with -T) to the stop
    uint32_t switches;         // EXPECT_ bits
    EXPECT_REGEX_CODE *regex;  // compiled expression of -R rules, else NULL
    char *actions;             // commands run when the rule acts, or NULL
};

// The EXPECT state of one output stream.
struct EXPECT_CTX {
    DEVICE *debug_device;
    uint32_t debug_mask;
    EXPECT_RULE *rules;
    int32_t rule_count;
    uint8_t *buffer;           // match buffer, NUL-terminated at insert
    uint32_t insert;           // where the next output byte goes
    uint32_t buffer_size;
    uint32_t data_count;       // bytes of valid data, at most buffer_size
};

// The queued input of one input stream.
struct SEND_CTX {
    uint32_t delay;            // instructions between two injected bytes
    DEVICE *debug_device;
    uint32_t debug_mask;
    uint32_t after;            // instructions before the first byte
    double next_time;          // simulated time of the next byte
    uint8_t *buffer;
    uint32_t buffer_size;
    int32_t insert;            // end of the queued bytes
    int32_t extract;           // next byte to inject
};

// The console's contexts.  The console sets their debug device and flags
// when it starts.
extern EXPECT_CTX console_expect;
extern SEND_CTX console_send;

// Last group index set by the previous regular-expression match.
extern int32_t expect_match_groups;

// ---------------------------------------------------------------------------
// Multiplexer lines.  The multiplexer library installs these when it starts;
// until then no line exists ("dev:line" texts fail with SCPE_ARG).
struct EXPECT_LINE_HOOKS {
    // Finds the line a "DEV:n" text names and its two contexts.
    sim_status (*locate)(const char *text, SEND_CTX **send, EXPECT_CTX **expect);
    // "DEV:n" (or "DEV" for a one-line multiplexer) for a line's context
    // (either may be NULL), or "" when no line owns it.
    const char *(*name)(const SEND_CTX *send, const EXPECT_CTX *expect);
};
extern EXPECT_LINE_HOOKS expect_line_hooks;

// "CONSOLE" for the console's contexts, else the multiplexer's line name.
const char *expect_line_name(const SEND_CTX *send, const EXPECT_CTX *expect);

// Per-line defaults in environment variables: "<param>_<line>", a "DEV:n"
// line giving "<param>_DEV_n".  get answers the variable when its whole text
// is an unsigned number (C prefixes), else the default; set stores "%u".
uint32_t env_param_get(const char *param, const char *line_name, uint32_t default_value);
void env_param_set(const char *param, const char *line_name, uint32_t value);

// ---------------------------------------------------------------------------
// EXPECT

// Parses and adds one EXPECT rule (the EXPECT command's body): "[n]",
// "HALTAFTER=n", the quoted match text and the actions.  Switches come from
// cmd_switches.
sim_status expect_parse_rule(EXPECT_CTX *ctx, const char *text);
// Adds a rule; match is the quoted text as typed.
sim_status expect_set_rule(EXPECT_CTX *ctx, const char *match, int32_t count,
                           uint32_t halt_after, const char *actions);
// Deletes every rule and the match buffer.
void expect_clear_all(EXPECT_CTX *ctx);
// Called for every byte the machine writes to the stream; a match that acts
// pushes the rule's actions and schedules the INT-EXPECT stop.
sim_status expect_check_byte(EXPECT_CTX *ctx, int32_t byte);
// SHOW EXPECT body; match is "" for every rule.
sim_status expect_show(FILE *st, EXPECT_CTX *ctx, const char *match);
// Every rule, one line each.
sim_status expect_show_rules(FILE *st, EXPECT_CTX *ctx);

// ---------------------------------------------------------------------------
// SEND

// Appends bytes to the queued input; after and delay in instructions (in
// microseconds with switch -T).
sim_status send_queue_input(SEND_CTX *ctx, const uint8_t *bytes, uint32_t length,
                            uint32_t after, uint32_t delay);
// True when the context answers a poll: *status is 0 (input pending but not
// yet due) or the byte with SEND_CHAR_VALID.
bool send_poll_input(SEND_CTX *ctx, int32_t *status);
// Drops the queued input (NOSEND).
void send_clear(SEND_CTX *ctx);
// SHOW SEND body.
sim_status send_show(FILE *st, SEND_CTX *ctx);
