// Status codes, their names and texts, and the console message routines.

#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_output.h"

namespace {

// Turns status codes into names and texts, parses them back, and sends formatted messages to the
// console, the log and the debug stream. The table is indexed by code minus SCPE_BASE, so lookups
// in both directions depend on its order. Message text is formatted once into a string, and that
// string is then handed to each stream, with checks that keep one stream from getting it twice.
// msg_status adds the command-file position and marks the status it returns as reported.
struct StatusRow {
    const char *name;
    const char *text;
};

// Rows for the codes 64..111, in code order.
constexpr StatusRow status_rows[] = {
    {"NXM", "Address space exceeded"},
    {"UNATT", "Unit not attached"},
    {"IOERR", "I/O error"},
    {"CSUM", "Checksum error"},
    {"FMT", "Format error"},
    {"NOATT", "Unit not attachable"},
    {"OPENERR", "File open error"},
    {"MEM", "Memory exhausted"},
    {"ARG", "Invalid argument"},
    {"STEP", "Step expired"},
    {"UNK", "Unknown command"},
    {"RO", "Read only argument"},
    {"INCOMP", "Command not completed"},
    {"STOP", "Simulation stopped"},
    {"EXIT", "Goodbye"},
    {"TTIERR", "Console input I/O error"},
    {"TTOERR", "Console output I/O error"},
    {"EOF", "End of file"},
    {"REL", "Relocation error"},
    {"NOPARAM", "No settable parameters"},
    {"ALATT", "Unit already attached"},
    {"TIMER", "Hardware timer error"},
    {"SIGERR", "Signal handler setup error"},
    {"TTYERR", "Console terminal setup error"},
    {"SUB", "Subscript out of range"},
    {"NOFNC", "Command not allowed"},
    {"UDIS", "Unit disabled"},
    {"NORO", "Read only operation not allowed"},
    {"INVSW", "Invalid switch"},
    {"MISVAL", "Missing value"},
    {"2FARG", "Too few arguments"},
    {"2MARG", "Too many arguments"},
    {"NXDEV", "Non-existent device"},
    {"NXUN", "Non-existent unit"},
    {"NXREG", "Non-existent register"},
    {"NXPAR", "Non-existent parameter"},
    {"NEST", "Nested DO command limit exceeded"},
    {"IERR", "Internal error"},
    {"MTRLNT", "Invalid magtape record length"},
    {"LOST", "Console Telnet connection lost"},
    {"TTMO", "Console Telnet connection timed out"},
    {"STALL", "Console Telnet output stall"},
    {"AFAIL", "Assertion failed"},
    {"INVREM", "Invalid remote console command"},
    {"EXPECT", "Expect matched"},
    {"AMBREG", "Ambiguous register name"},
    {"REMOTE", "remote console command"},
    {"INVEXPR", "invalid expression"},
};

// Catches a missing or surplus row at build time: 111 - 64 + 1 = 48. It can't see two rows
// swapped, so a new code's row must go at the matching position.
static_assert(sizeof status_rows / sizeof status_rows[0] == SCPE_MAX_ERR - SCPE_BASE + 1,
              "one row per framework code");

}   // namespace

// Code 66, for example, picks row 66 - 64 = 2, "I/O error". Codes outside the table are formatted
// into a static buffer, so that text lasts only until the next such call.
const char *status_text(sim_status status)
{
    static char unknown[64];
    sim_status code = bare_status(status);
    if (code == SCPE_OK)
        return "No Error";
    if (code >= SCPE_BASE && code <= SCPE_MAX_ERR)
        return status_rows[code - SCPE_BASE].text;
    snprintf(unknown, sizeof unknown, "Error %d", code);
    return unknown;
}

// Returns NULL for SCPE_OK and for codes outside the table, so callers must test the result before
// printing it.
const char *status_name(sim_status status)
{
    sim_status code = bare_status(status);
    if (code >= SCPE_BASE && code <= SCPE_MAX_ERR)
        return status_rows[code - SCPE_BASE].name;
    return nullptr;
}

// Accepts a name with or without "SCPE_", "OK", or a nonzero number in C notation. The token is
// upper-cased first, so "scpe_ioerr" yields 66.
sim_status status_parse(const char *text, sim_status *code)
{
    char token[CMD_LINE_SIZE];
    scan_token(text, token, sizeof token, 0, true, false, 0);
    const char *name = token;
    if (strncmp(name, "SCPE_", 5) == 0)
        name += 5;
    // Names are tried before numbers because some, such as "2FARG", begin with a digit.
    for (sim_status c = SCPE_BASE; c <= SCPE_MAX_ERR; ++c) {
        if (strcmp(name, status_rows[c - SCPE_BASE].name) == 0) {
            *code = c;
            return SCPE_OK;
        }
    }
    if (strcmp(name, "OK") == 0) {
        *code = SCPE_OK;
        return SCPE_OK;
    }
    char *end;
    unsigned long value = strtoul(name, &end, 0);
    if (value == 0 || end == name || *end != '\0') {
        *code = SCPE_ARG;
        return SCPE_ARG;
    }
    *code = static_cast<sim_status>(value);
    // A number of 112 or more is still stored in *code, although the result is SCPE_ARG.
    return value < 112 ? SCPE_OK : SCPE_ARG;
}

// ---------------------------------------------------------------------------
// Console output

// Formats into a growing buffer; false without memory.
bool format_text(std::string &out, const char *fmt, va_list args)
{
    char small[2048];
    va_list copy;
    // The first vsnprintf consumes its argument list, so it works on a copy and args stays usable
    // for a second pass.
    va_copy(copy, args);
    int len = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (len < 0)
        return false;
    // A length equal to the buffer size means truncation, since the terminating NUL needs a byte:
    // 2047 characters fit, 2048 take the second pass.
    if (static_cast<size_t>(len) < sizeof small) {
        out.assign(small, static_cast<size_t>(len));
        return true;
    }
    try {
        out.resize(static_cast<size_t>(len) + 2);
    } catch (...) {
        return false;
    }
    vsnprintf(out.data(), out.size(), fmt, args);
    // Drops the room reserved for the NUL, leaving size() equal to the text length.
    out.resize(static_cast<size_t>(len));
    return true;
}

// Writes to standard output; while the machine runs the console is in raw
// mode, so line feeds become carriage return and line feed.
static void write_console(const std::string &text)
{
    if (!simulation_running) {
        fwrite(text.data(), 1, text.size(), stdout);
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            // A line feed already preceded by a carriage return is left alone, so "a\r\n" isn't
            // given a second one.
            if (c == '\n' && i > 0 && text[i - 1] != '\r')
                fputc('\r', stdout);
            fputc(c, stdout);
        }
    }
    fflush(stdout);
}

static void write_log(const std::string &text)
{
    // A log directed to stdout is skipped, as write_console has already put the text there.
    if (log_stream && log_stream != stdout && !output_redirected()) {
        fwrite(text.data(), 1, text.size(), log_stream);
    }
}

void con_vprintf(const char *fmt, va_list args)
{
    std::string text;
    if (!format_text(text, fmt, args))
        return;
    write_console(text);
    write_log(text);
    if (debug_stream && debug_stream != stdout && debug_stream != log_stream)
        dbg_write(text.data(), text.size(), false);
}

void con_printf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    con_vprintf(fmt, args);
    va_end(args);
}

// Returns SCPE_OK unchanged and any other status with SCPE_REPORTED added, so passing that result
// in again prints nothing more on the console.
sim_status msg_status(sim_status status, const char *fmt, ...)
{
    bool suppressed = !show_messages || (status & SCPE_REPORTED);
    // Success messages vanish entirely in quiet mode or with -Q, even from the debug stream;
    // errors carry on.
    if (status == SCPE_OK && (quiet_mode || (cmd_switches & swmask('Q'))))
        return SCPE_OK;
    std::string text;
    va_list args;
    va_start(args, fmt);
    bool ok = format_text(text, fmt, args);
    va_end(args);
    if (!ok)
        return SCPE_MEM;
    if (cmdfile_file) {
        // The position line is printed once per command; cmd_echoed stops later messages of the
        // same command from repeating it. Otherwise it goes to the debug stream alone.
        if (!verify_mode && !suppressed && !cmd_echoed) {
            con_printf("%s> %s\n", cmdfile_position(), cmdfile_command_text());
            cmd_echoed = true;
        } else if (debug_stream) {
            std::string position = std::string(cmdfile_position()) + "> " +
                                   cmdfile_command_text() + "\n";
            dbg_write(position.data(), position.size(), false);
        }
    }
    if (!suppressed) {
        write_console(text);
        write_log(text);
    }
    // A suppressed message reached neither console nor log, so it goes to the debug stream even
    // when that shares one of their streams.
    if (debug_stream &&
        ((debug_stream != stdout && debug_stream != log_stream) || suppressed))
        dbg_write(text.data(), text.size(), false);
    return status == SCPE_OK ? SCPE_OK : (status | SCPE_REPORTED);
}
