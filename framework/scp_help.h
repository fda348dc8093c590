// HELP and the structured help.
//
// A help text is either plain text or a document in the structured-help
// language: numbered topic headings ("1 Commands", "2 SET", ...), text lines
// that begin with a blank or "+" (each "+" indents four more columns),
// comment lines that begin with ";", escapes introduced by "%" and
// conditional headings ("2 ?1 Title" exists only when parameter 1 begins
// with T, t or 1).  A document is shown flat, or interactively at a
// "Subtopic? " prompt when the console is an interactive terminal.  The
// framework's own command documentation is one such document; command rows
// point into it with locators ("*Commands SET Console").
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim_records.h"
#include "sim_status.h"

// Call flags of help_structured and of the device help routines.
constexpr uint32_t HELP_FLAT = 0x80000000u;        // no interaction (also the log copy)
constexpr uint32_t HELP_ONE_TOPIC = 0x40000000u;   // show one topic and a hint, no prompt
constexpr uint32_t HELP_ATTACH = 0x20000000u;      // ATTACH help: the title gets " ATTACH"

// The framework's command documentation.
extern const char framework_help_text[];

// Shows a structured help document: the topic words (separated by blanks)
// select the topic to start at; the parameters (const char *) are the texts
// that "%nH", "%ns" and "?n" refer to.  0, or the status of a parse error
// (after its message).
sim_status help_structured(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags, const char *help,
                           const char *words, ...);
sim_status help_structured_v(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags,
                             const char *help, const char *words, va_list params);
// The same with the parameters in an array; input is where interactive
// answers are read (NULL: standard input) and interactive forces the mode
// (-1: flat unless the console is an interactive terminal).
sim_status help_structured_with(FILE *st, DEVICE *dev, UNIT *unit, uint32_t flags,
                                const char *help, const char *words,
                                const std::vector<const char *> &params, FILE *input,
                                int interactive);

// HELP without arguments: the commands that have help.
sim_status help_command_list(FILE *st);

// The per-device listings; a silent call prints nothing when there is
// nothing to list.  Devices call them from their own help routines.
sim_status help_print_registers(FILE *st, DEVICE *dev, int32_t silent);
sim_status help_print_set_commands(FILE *st, DEVICE *dev, int32_t silent);
sim_status help_print_show_commands(FILE *st, DEVICE *dev, int32_t silent);
sim_status help_print_attach(FILE *st, DEVICE *dev, int32_t silent);
sim_status help_print_breakpoints(FILE *st, DEVICE *dev, int32_t silent);

// ATTACH help of the libraries, by device type: each library sets its own
// (the multiplexer, disk, tape and Ethernet libraries); NULL offers none.
extern device_help_routine mux_library_attach_help;
extern device_help_routine disk_library_attach_help;
extern device_help_routine tape_library_attach_help;
extern device_help_routine eth_library_attach_help;

// ---------------------------------------------------------------------------
// The topic tree of a parsed document (exposed for the tests).

constexpr uint32_t HELP_TOPIC_GENERATED = 0x1;   // "$Registers", "$Set commands", ...

struct help_topic {
    uint32_t level = 0;              // 0 for the top topic
    std::string title;               // as written ("$" kept for generated topics)
    std::string label;               // "1", "1.3", "1.3.2" ...
    help_topic *parent = nullptr;
    std::vector<std::unique_ptr<help_topic>> children;
    std::string text;                // the topic's text lines, indented
    uint32_t flags = 0;
    size_t child_title_width = 0;    // widest child title as shown
};

struct HELP_PARSE_ERROR {
    sim_status status = SCPE_OK;     // SCPE_ARG, or SCPE_MEM
    unsigned block = 0;              // 1-based block and line of the error
    unsigned line = 0;
    const char *message = "";
    std::string near;                // up to 15 characters at the error
};

// Parses a document and its parameter blocks into a tree under a top topic
// titled after the device (or the simulator); NULL with *error filled in.
std::unique_ptr<help_topic> help_parse(DEVICE *dev, UNIT *unit, uint32_t flags, const char *help,
                                       const std::vector<const char *> &params,
                                       HELP_PARSE_ERROR *error);
// 1-based index of the subtopic that word (upper case) abbreviates; 0 none,
// -1 ambiguous, -2 for "*".
int help_match_topic(const help_topic *topic, const char *word);
