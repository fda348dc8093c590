// Log and debug output, the redirectable stream writer and text formatters.

#include "sim_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "scp.h"
#include "sim_event.h"

// Routes the simulator's log, trace and formatted text to files, standard streams, a memory ring,
// a capture string or a redirect callback. A trace call tests its mask, dbg_vprint adds line
// prefixes, dbg_write holds back repeated lines, and dbg_write_raw puts the bytes into the ring or
// the stream. out_fprintf text for the debug stream joins that path at dbg_write. Outputs that
// share a file share one counted LOGFILE_REF. Debug stream, ring and repeat state change under
// AsynchLockGuard, which is taken again while already held, so one thread must be able to re-enter
// it.
LOGFILE_REF *log_ref = nullptr;
// Like log_ref, this stays NULL while the output is stdout or stderr, which no LOGFILE_REF owns;
// test the stream, not the reference, to learn whether output is on.
LOGFILE_REF *debug_ref = nullptr;
// One bit per switch letter, tested with swmask(). It is stored apart from cmd_switches because it
// must outlive the command that set it.
uint32_t debug_switches = 0;
DEBUG_TIME debug_base_time = {0, 0};
std::string *output_capture = nullptr;
// Handed back unchanged as the first argument of output_redirect_write. A non-NULL value here is
// what turns redirection on.
void *output_redirect_line = nullptr;
void (*output_redirect_write)(void *line, const char *text, size_t length) = nullptr;

constexpr size_t LOGFILE_BUFFER_SIZE = 65536;

// The circular memory buffer of SET DEBUG -B (guarded by asynch_lock).
static char *debug_ring = nullptr;
static size_t debug_ring_size = 0;
// Until the first wrap this equals debug_ring_pos; afterwards it stays at the size, which tells
// dbg_close that the oldest byte lies at debug_ring_pos and not at offset 0.
static size_t debug_ring_fill = 0;   // bytes held, up to the size
static size_t debug_ring_pos = 0;    // next byte to write

// Repeat state of the debug writer (guarded by asynch_lock).
struct RepeatState {
    std::string pending;         // text not yet split into lines
    std::string held;            // last "DBG(...)> " line, not yet written
    // Lines are compared from this offset on, so two lines that differ only in the time, clock or
    // PC inside the parentheses still count as repeats.
    size_t held_body = 0;        // offset of ")> " in held
    int32_t count = 0;           // 0 nothing held, else 1 + repeats
    std::string repeat_prefix;   // prefix of the last repeat, up to ")> "
};
static RepeatState repeat;
constexpr size_t REPEAT_PREFIX_MAX = 255;

// dbg_vprint left the last line of this thread open (no line feed yet).
static thread_local bool debug_line_open = false;

// Changes only the ASCII letters, whatever the locale, and is used to match destination keywords
// in any case.
static std::string upper_case(const char *text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The host's date and time as "Wed Jun 30 21:49:08 1993\n".
static const char *date_time_text()
{
    // One buffer serves every call, so the text must be used before the next call overwrites it.
    static char text[64];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
    return text;
}

static DEBUG_TIME wall_time_now()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return DEBUG_TIME{ns / 1000000000, static_cast<int32_t>(ns % 1000000000)};
}

static bool has_text(const char *text)
{
    return text && *skip_spaces(text);
}

// ---------------------------------------------------------------------------
// Destinations

// Takes the single name of text into name (quotes removed): SCPE_2FARG when
// there is none, SCPE_2MARG when more follows.
static sim_status take_one_name(const char *text, char *name, size_t size)
{
    const char *rest = scan_token(text ? text : "", name, size, 0, false, true, 0);
    if (!name[0])
        return SCPE_2FARG;
    if (*rest)
        return SCPE_2MARG;
    size_t len = strlen(name);
    // Quotes go only as a matching pair, so a lone quote character stays. A quoted empty name
    // shrinks to nothing and is then reported as a missing argument by the return below.
    if (len >= 2 && (name[0] == '"' || name[0] == '\'') && name[len - 1] == name[0]) {
        memmove(name, name + 1, len - 2);
        name[len - 2] = '\0';
    }
    return name[0] ? SCPE_OK : SCPE_2FARG;
}

// Opens the destination called name.  The shared forms take their new
// reference before the old one is dropped, so that "DEBUG" into the debug
// output itself cannot close the file it is about to share.
static sim_status open_destination(const char *name, bool binary, FILE **stream,
                                   LOGFILE_REF **ref)
{
    // Only the copy used for the keyword test is folded to upper case; a file is opened under the
    // name as typed.
    std::string word = upper_case(name);
    FILE *shared_stream = nullptr;
    LOGFILE_REF *shared_ref = nullptr;
    bool shared = true;
    if (word == "LOG" || word == "DEBUG") {
        shared_stream = word == "LOG" ? log_stream : debug_stream;
        shared_ref = word == "LOG" ? log_ref : debug_ref;
        // Nothing has changed yet at this point, so asking for LOG or DEBUG while that output is
        // off leaves the caller's stream and reference as they were.
        if (!shared_stream)
            return SCPE_ARG;
    } else if (word == "STDOUT") {
        shared_stream = stdout;
    } else if (word == "STDERR") {
        shared_stream = stderr;
    } else {
        shared = false;
    }
    if (shared) {
        // With log and debug output in one file the count is 2, and the file closes only when the
        // second of them lets go. The standard streams have no record to count.
        if (shared_ref)
            ++shared_ref->refcount;
        close_log_file(ref);
        *stream = shared_stream;
        *ref = shared_ref;
        return SCPE_OK;
    }
    // The old file is closed before the new one is opened, so its buffered text is on disk if the
    // same name is opened again. The price is that a failure from here on leaves the caller with
    // no destination at all.
    close_log_file(ref);
    *stream = nullptr;
    if (strlen(name) >= LOGFILE_NAME_SIZE)
        return SCPE_ARG;   // never cut a name silently
    auto record = new (std::nothrow) LOGFILE_REF{};
    if (!record)
        return SCPE_MEM;
    str_copy_bounded(record->name, name, sizeof record->name);
    // The N switch is read from cmd_switches, not from an argument, so a caller that reopens a
    // file must clear it there or the file is emptied. Without N the file is opened for appending.
    bool truncate = (cmd_switches & swmask('N')) != 0;
    const char *mode = truncate ? (binary ? "w+b" : "w+") : (binary ? "a+b" : "a+");
    record->stream = fopen(name, mode);
    if (!record->stream) {
        delete record;
        return SCPE_OPENERR;
    }
    // The buffer has to be installed before the first write to the stream. If memory is short the
    // stream simply keeps the library's own buffer, so this failure is not reported.
    record->buffer = static_cast<char *>(malloc(LOGFILE_BUFFER_SIZE));
    if (record->buffer)
        setvbuf(record->stream, record->buffer, _IOFBF, LOGFILE_BUFFER_SIZE);
    record->refcount = 1;
    *stream = record->stream;
    *ref = record;
    return SCPE_OK;
}

sim_status open_log_file(const char *text, bool binary, FILE **stream, LOGFILE_REF **ref)
{
    char name[CMD_LINE_SIZE];
    sim_status st = take_one_name(text, name, sizeof name);
    if (st != SCPE_OK)
        return st;
    return open_destination(name, binary, stream, ref);
}

void close_log_file(LOGFILE_REF **ref)
{
    LOGFILE_REF *record = *ref;
    *ref = nullptr;
    // A NULL record means a standard stream or an output that is already closed; neither may be
    // passed to fclose here.
    if (!record)
        return;
    if (--record->refcount > 0)
        return;
    // fclose still writes out what the buffer holds, so the buffer can be freed only after it.
    fclose(record->stream);
    free(record->buffer);
    delete record;
}

const char *log_file_name(FILE *stream, const LOGFILE_REF *ref)
{
    if (!stream)
        return "";
    if (stream == stdout)
        return "STDOUT";
    if (stream == stderr)
        return "STDERR";
    return ref ? ref->name : "";
}

// ---------------------------------------------------------------------------
// LOG

sim_status set_log(int32_t, const char *text)
{
    // take_switches moves the leading switches into cmd_switches, where open_destination later
    // looks for N; NULL from it means an invalid switch.
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    char name[CMD_LINE_SIZE];
    sim_status st = take_one_name(text, name, sizeof name);
    if (st != SCPE_OK)
        return st;
    // The running log is closed only after the new name has passed its checks, so a malformed
    // command does not end it. As log_stream is then NULL, the name LOG is refused by
    // open_destination.
    set_nolog(0, "");
    st = open_destination(name, false, &log_stream, &log_ref);
    if (st != SCPE_OK)
        return st;
    const char *shown = log_file_name(log_stream, log_ref);
    if (!quiet_mode)
        printf("Logging to file \"%s\"\n", shown);
    fprintf(log_stream, "Logging to file \"%s\"\n", shown);
    fprintf(log_stream, "Logging to file \"%s\" at %s", shown, date_time_text());
    return SCPE_OK;
}

sim_status set_nolog(int32_t, const char *text)
{
    if (has_text(text))
        return SCPE_2MARG;
    if (!log_stream)
        return SCPE_OK;
    if (!quiet_mode)
        printf("Log file closed\n");
    fprintf(log_stream, "Log file closed\n");
    // When the file is shared with the debug output, close_log_file only lowers the count, so this
    // flush is what gets the closing line out.
    fflush(log_stream);
    close_log_file(&log_ref);
    log_stream = nullptr;
    return SCPE_OK;
}

sim_status show_log(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (has_text(text))
        return SCPE_2MARG;
    if (log_stream)
        out_fprintf(st, "Logging enabled to \"%s\"\n", log_file_name(log_stream, log_ref));
    else
        out_fprintf(st, "Logging disabled\n");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// DEBUG

// The lines that SET DEBUG and SHOW DEBUG give for the switches in effect,
// each in its command's order; "%s" takes the relative-time suffix.
struct DebugSwitchLine {
    char letter;
    const char *text;
};
static constexpr const char *DEBUG_PC_TEXT = "   Debug messages contain current PC value\n";
static constexpr const char *DEBUG_TOD_TEXT =
    "   Debug messages display time of day as hh:mm:ss.msec%s\n";
static constexpr const char *DEBUG_SECONDS_TEXT =
    "   Debug messages display time of day as seconds.msec%s\n";
static constexpr const char *DEBUG_EBCDIC_TEXT =
    "   Debug messages containing blob data in EBCDIC will display in readable form\n";
static const DebugSwitchLine set_debug_lines[] = {
    {'P', DEBUG_PC_TEXT},
    {'T', DEBUG_TOD_TEXT},
    {'A', DEBUG_SECONDS_TEXT},
    {'F', "   Debug messages will not be filtered to summarize duplicate lines\n"},
    {'E', DEBUG_EBCDIC_TEXT},
};
static const DebugSwitchLine show_debug_lines[] = {
    {'P', DEBUG_PC_TEXT},
    {'T', DEBUG_TOD_TEXT},
    {'A', DEBUG_SECONDS_TEXT},
    {'E', DEBUG_EBCDIC_TEXT},
    {'F', "   Debug messages are not being filtered to summarize duplicate lines\n"},
};

// Calls emit with the text of each line whose switch is in effect.
template <size_t N, typename Emit>
static void each_switch_line(const DebugSwitchLine (&lines)[N], Emit emit)
{
    // Only the texts for T and A contain "%s"; for the others snprintf ignores the extra argument.
    const char *suffix =
        (debug_switches & swmask('R')) ? " relative to the start of debugging" : "";
    for (const DebugSwitchLine &line : lines) {
        if (!(debug_switches & swmask(line.letter)))
            continue;
        char text[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
        snprintf(text, sizeof text, line.text, suffix);
#pragma GCC diagnostic pop
        emit(text);
    }
}

// Frees the circular buffer (its contents are lost).
static void drop_debug_ring()
{
    // The lock keeps a writer in another thread from copying into the ring while it is freed.
    // Size, fill and position return to 0 together with the pointer.
    AsynchLockGuard hold;
    free(debug_ring);
    debug_ring = nullptr;
    debug_ring_size = debug_ring_fill = debug_ring_pos = 0;
}

// SET DEBUG after its arguments are checked: name is the destination,
// switches the command's, ring_mb the -B size (0 without -B).
static sim_status start_debug(const char *name, uint32_t switches, uint32_t ring_mb)
{
    // The ring is allocated first, so that running out of memory changes
    // nothing; it replaces the old one once the messages are out.
    size_t ring_size = static_cast<size_t>(ring_mb) * 1048576;
    char *ring = nullptr;
    if (ring_mb && !(ring = static_cast<char *>(calloc(ring_size, 1))))
        return SCPE_MEM;
    if (debug_stream)
        dbg_write("", 0, true);   // held lines go to the old destination
    sim_status st;
    {
        // Other threads write debug lines under the lock: none may meet
        // the stream while it changes.
        AsynchLockGuard hold;
        st = open_destination(name, false, &debug_stream, &debug_ref);
    }
    if (st != SCPE_OK) {
        free(ring);
        drop_debug_ring();
        debug_switches = 0;
        return st;
    }
    // Set only once the destination is open, since these bits steer how dbg_write and the prefix
    // code treat each line from here on.
    debug_switches = switches & DEBUG_SWITCH_MASK;
    if (debug_switches & swmask('R')) {
        // Relative times need a starting point and a time field to appear in, so R records the
        // base now and brings in T when neither T nor A was given.
        debug_base_time = wall_time_now();
        if (!(debug_switches & (swmask('T') | swmask('A'))))
            debug_switches |= swmask('T');
    }
    const char *shown = log_file_name(debug_stream, debug_ref);
    msg_status(SCPE_OK, "Debug output to \"%s\"\n", shown);
    each_switch_line(set_debug_lines, [](const char *text) { msg_status(SCPE_OK, "%s", text); });
    if (debug_switches & swmask('B'))
        msg_status(SCPE_OK,
                   "   Debug messages will be written to a %u MB circular memory buffer\n",
                   ring_mb);
    if (!quiet_mode) {
        out_fprintf(debug_stream, "Debug output to \"%s\" at %s", shown, date_time_text());
        show_version(debug_stream, 0);
    }
    // N concerns only the opening of the file, so it is not kept among the lasting debug switches.
    debug_switches &= ~swmask('N');
    if (ring) {
        // Writers copy into the ring under this same lock, so pointer, size, fill and position
        // must change as one step.
        AsynchLockGuard hold;
        free(debug_ring);
        debug_ring = ring;
        debug_ring_size = ring_size;
        debug_ring_fill = debug_ring_pos = 0;
    }
    return SCPE_OK;
}

sim_status set_debug(int32_t, const char *text)
{
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    if (!*text)
        return SCPE_2FARG;
    uint32_t ring_mb = 0;
    // With B the size comes before the name: "-B 4 trace.log" gives ring_mb 4, that is 4194304
    // bytes, and leaves "trace.log" for take_one_name.
    if (cmd_switches & swmask('B')) {
        char word[CMD_LINE_SIZE];
        text = scan_token(text, word);
        sim_status st;
        sim_value size = parse_unsigned(word, 10, UINT32_MAX, &st);
        if (st != SCPE_OK)
            return SCPE_ARG;
        // The accepted range is 1 to 1024 MB; 0 must not pass, because ring_mb 0 means "no ring"
        // to start_debug.
        if (size == 0 || size > 1024)
            return msg_status(SCPE_ARG, "Invalid debug memory buffersize %u MB\n",
                              static_cast<unsigned>(size));
        ring_mb = static_cast<uint32_t>(size);
    }
    char name[CMD_LINE_SIZE];
    sim_status st = take_one_name(text, name, sizeof name);
    if (st != SCPE_OK)
        return st;
    return start_debug(name, cmd_switches, ring_mb);
}

void dbg_close()
{
    if (!debug_stream) {
        drop_debug_ring();
        return;
    }
    // Flushing first puts the held line and any unfinished text into the ring or the stream while
    // both still exist.
    dbg_write("", 0, true);
    {
        AsynchLockGuard hold;
        if (debug_ring) {
            static const char header[] = "Circular Buffer Contents follow here:\n\n";
            fwrite(header, 1, sizeof header - 1, debug_stream);
            // A full ring starts with its oldest byte at the write position. With size 100 and
            // position 30, bytes 30 to 99 are written first and then 0 to 29, giving back the
            // order of writing.
            if (debug_ring_fill == debug_ring_size) {
                fwrite(debug_ring + debug_ring_pos, 1, debug_ring_size - debug_ring_pos,
                       debug_stream);
                fwrite(debug_ring, 1, debug_ring_pos, debug_stream);
            } else {
                fwrite(debug_ring, 1, debug_ring_fill, debug_stream);
            }
            drop_debug_ring();
        }
        fflush(debug_stream);
        close_log_file(&debug_ref);
        // close_log_file clears only the reference, so the stream must be cleared by hand, still
        // under the lock, for the second test in dbg_write and dbg_write_raw to see it.
        debug_stream = nullptr;
        debug_switches = 0;
    }
}

sim_status set_nodebug(int32_t, const char *text)
{
    if (has_text(text))
        return SCPE_2MARG;
    if (!debug_stream)
        return SCPE_OK;
    dbg_close();
    return msg_status(SCPE_OK, "Debug output disabled\n");
}

sim_status show_debug(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (has_text(text))
        return SCPE_2MARG;
    if (!debug_stream) {
        out_fprintf(st, "Debug output disabled\n");
    } else {
        out_fprintf(st, "Debug output enabled to \"%s\"\n",
                    log_file_name(debug_stream, debug_ref));
        each_switch_line(show_debug_lines, [st](const char *text) { out_fprintf(st, "%s", text); });
    }
    auto show_one = [st](DEVICE *dev) {
        // A device is listed only if it is enabled, can be debugged, and has a debug bit set
        // either itself or in one of its units.
        if ((dev->flags & DEVF_DISABLED) || !((dev->flags & DEVF_DEBUG) || dev->debug_table))
            return;
        bool enabled = dev->debug_mask != 0;
        for (uint32_t u = 0; u < dev->unit_count && !enabled; ++u)
            enabled = dev->units[u].debug_mask != 0;
        if (!enabled)
            return;
        out_fprintf(st, "Device: %-6s ", dev->name);
        show_device_debug(st, dev, dev->units, 0, "");
    };
    for (DEVICE **d = device_list; *d; ++d)
        show_one(*d);
    for (uint32_t i = 0; i < internal_device_count; ++i)
        show_one(internal_device_list[i]);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Debug lines

const char *dbg_flag_name(uint32_t mask, DEVICE *dev, UNIT *unit)
{
    if (!dev || !dev->debug_table)
        return "DEBTAB_ISNULL";
    // Only bits that are both asked for by the caller and switched on in the device or unit count
    // towards the name.
    uint32_t enabled = mask & ((unit ? unit->debug_mask : 0) | dev->debug_mask);
    const DEBTAB *table = dev->debug_table;
    for (int i = 0; i < 32 && table[i].name; ++i)
        if (table[i].mask == enabled)
            return table[i].name;
    // Without an exact match the last overlapping row wins. With rows of mask 1 and 2 and both
    // bits enabled, the combined value 3 equals neither row, so the name of the second is
    // returned.
    const char *overlap = nullptr;
    for (const DEBTAB *row = table; row->name; ++row)
        if (row->mask & enabled)
            overlap = row->name;
    return overlap ? overlap : "DEBTAB_NOMATCH";
}

// The time-of-day field of the prefix (switches T and A, relative with R).
static void time_of_day_text(char *text, size_t size)
{
    text[0] = '\0';
    if (!(debug_switches & (swmask('T') | swmask('A'))))
        return;
    DEBUG_TIME now = wall_time_now();
    bool relative = (debug_switches & swmask('R')) != 0;
    if (relative) {
        now.seconds -= debug_base_time.seconds;
        now.nanoseconds -= debug_base_time.nanoseconds;
        // Borrows a second when the nanosecond part goes negative: from a base of 10.9 s to 12.1 s
        // the parts are 2 s and -800000000 ns, which become 1 s and 200000000 ns, shown as 1.200.
        if (now.nanoseconds < 0) {
            now.nanoseconds += 1000000000;
            --now.seconds;
        }
    }
    int msec = now.nanoseconds / 1000000;
    // A is tested first, so it wins when both A and T are set. Without R it prints the host
    // clock's seconds since its epoch.
    if (debug_switches & swmask('A')) {
        snprintf(text, size, "%lld.%03d ", static_cast<long long>(now.seconds), msec);
        return;
    }
    long long hours, minutes, seconds;
    if (relative) {
        // Elapsed hours are not reduced to a day, so a run of 90000 seconds shows as 25:00:00; an
        // absolute time is instead converted to the host's local time below.
        hours = now.seconds / 3600;
        minutes = now.seconds / 60 % 60;
        seconds = now.seconds % 60;
    } else {
        time_t t = static_cast<time_t>(now.seconds);
        struct tm local;
        localtime_r(&t, &local);
        hours = local.tm_hour;
        minutes = local.tm_min;
        seconds = local.tm_sec;
    }
    snprintf(text, size, "%02lld:%02lld:%02lld.%03d ", hours, minutes, seconds, msec);
}

const char *dbg_line_prefix(uint32_t mask, DEVICE *dev, UNIT *unit)
{
    // Each thread has its own buffer, so prefixes built at the same time do not mix, but the next
    // call in the same thread overwrites the text.
    static thread_local char prefix[512];
    char time_text[64];
    time_of_day_text(time_text, sizeof time_text);
    char pc_text[160] = "";
    const REGTAB *pc = machine_pc_register;
    // If the PC value cannot be turned into text, pc_text stays empty and the prefix is still
    // built without it.
    if ((debug_switches & swmask('P')) && pc) {
        char value[128];
        if (value_to_text(value, pc->radix, register_get(pc, nullptr, 0), pc->width,
                          pc->flags & REGF_FORMAT) == SCPE_OK)
            snprintf(pc_text, sizeof pc_text, "-%s:%s", pc->name, value);
    }
    // collapse_line looks for the "DBG(" at the start and for ")> ", so changes to this format
    // must be matched there. A "+" after the parenthesis marks a line from a thread other than the
    // simulator's.
    snprintf(prefix, sizeof prefix, "DBG(%s%s%.0f%s)%s> %s %s: ", time_text, "",
             sim_clock_now(), pc_text, on_simulator_thread() ? "" : "+", dev ? dev->name : "",
             dbg_flag_name(mask, dev, unit));
    return prefix;
}

void dbg_vprint(uint32_t mask, DEVICE *dev, UNIT *unit, const char *fmt, va_list args)
{
    // The debug writer never goes through the remote-console redirection, so
    // trace lines stay out of a remote command's output.
    if (!debug_stream)
        return;
    std::string text;
    if (!format_text(text, fmt, args))
        return;
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        // Empty lines are dropped unless the line feed is the very first character: "a\n\nb\n"
        // gives two lines, not three. A leading line feed is kept because it may be what ends a
        // line left open by the previous call.
        if (i > start || i == 0) {
            if (!debug_line_open)
                out += dbg_line_prefix(mask, dev, unit);
            out.append(text, start, i - start);
            out += "\r\n";
        }
        debug_line_open = false;
        start = i + 1;
    }
    // Text after the last line feed goes out without an ending, and the flag makes the next call
    // in this thread continue it without a second prefix.
    if (start < text.size()) {
        if (!debug_line_open)
            out += dbg_line_prefix(mask, dev, unit);
        out.append(text, start, std::string::npos);
        debug_line_open = true;
    }
    dbg_write(out.data(), out.size(), false);
}

void dbg_device(uint32_t mask, DEVICE *dev, const char *fmt, ...)
{
    // Tests only the device's own mask; bits set on a single unit take effect through dbg_unit.
    if (!debug_stream || !dev || !(mask & dev->debug_mask))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(mask, dev, nullptr, fmt, args);
    va_end(args);
}

// Whether a unit-level trace under mask is written (the unit's own device
// field decides; a unit that never had it filled in writes nothing).
static DEVICE *unit_trace_device(uint32_t mask, UNIT *unit)
{
    if (!debug_stream || !unit)
        return nullptr;
    DEVICE *dev = unit->device;
    if (!dev || !(mask & (dev->debug_mask | unit->debug_mask)))
        return nullptr;
    return dev;
}

void dbg_unit(uint32_t mask, UNIT *unit, const char *fmt, ...)
{
    DEVICE *dev = unit_trace_device(mask, unit);
    if (!dev)
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(mask, dev, unit, fmt, args);
    va_end(args);
}

void dbg_bits(FILE *stream, BITFIELD *fields, sim_value before, sim_value after)
{
    size_t count = 0;
    int32_t next_bit = 0;
    for (BITFIELD *f = fields; f->name; ++f, ++count) {
        // A negative start means "directly after the field before". The result is stored in the
        // caller's table, so later calls find it filled in: widths 3, 1 and 4 give starts 0, 3 and
        // 4.
        if (f->start_bit < 0)
            f->start_bit = next_bit;
        next_bit = f->start_bit + static_cast<int32_t>(f->width);
    }
    // Walks from the last field to the first, so the highest bits come out leftmost when the table
    // is in ascending order.
    for (size_t i = count; i-- > 0;) {
        const BITFIELD &f = fields[i];
        // A field with an empty name is a gap: it is not printed, but the loop above has already
        // counted its width for the fields that follow.
        if (!f.name[0])
            continue;
        // Fields past the value's 64 bits read as 0.
        auto field = [&f](sim_value value) {
            if (f.start_bit >= 64)
                return 0u;
            return static_cast<uint32_t>((value >> f.start_bit) & width_mask[std::min(f.width, 64u)]);
        };
        uint32_t old_value = field(before);
        uint32_t new_value = field(after);
        char text[256];
        // A single bit shows its state and change in one character: 1 or 0 when unchanged, "^"
        // when it has just gone to 1, "_" when it has just gone to 0.
        if (f.width == 1 && !f.value_names) {
            char state = old_value == new_value ? (new_value ? '1' : '0')
                                                : (new_value ? '^' : '_');
            snprintf(text, sizeof text, "%s%c ", f.name, state);
        } else {
            const char *change = new_value > old_value ? "^" : new_value < old_value ? "_" : "";
            // The value itself is the index, so value_names must have an entry for each value that
            // fits in the field's width, for example 8 entries for a 3-bit field.
            if (f.value_names) {
                snprintf(text, sizeof text, "%s=%s%s ", f.name, change, f.value_names[new_value]);
            } else if (f.format) {
                // The caller's format is applied to one unsigned int and must consume exactly
                // that; it is appended after the name and the change mark.
                int n = snprintf(text, sizeof text, "%s=%s", f.name, change);
                if (n > 0 && static_cast<size_t>(n) < sizeof text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                    snprintf(text + n, sizeof text - static_cast<size_t>(n), f.format, new_value);
#pragma GCC diagnostic pop
                }
                str_append_bounded(text, " ", sizeof text);
            } else {
                snprintf(text, sizeof text, "%s=%s0x%X ", f.name, change, new_value);
            }
        }
        out_fprintf(stream, "%s", text);
    }
}

// EBCDIC to ASCII; what has no printable ASCII form is ".".
static const char EBCDIC_TO_ASCII[257] =
    "................"   // 00
    "................"   // 10
    "................"   // 20
    "................"   // 30
    " ...........<(+|"   // 40
    "&.........!$*);."   // 50
    "-/.........,%_>?"   // 60
    ".........`:#@'=\""  // 70
    ".abcdefghi......"   // 80
    ".jklmnopqr......"   // 90
    ".~stuvwxyz......"   // A0
    "^.........[]...."   // B0
    "{ABCDEFGHI......"   // C0
    "}JKLMNOPQR......"   // D0
    "\\.STUVWXYZ......"  // E0
    "0123456789......";  // F0

// Holds exactly 40 characters, so each base-40 digit from 0 to 39 is a valid index.
static const char RAD50_ALPHABET[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";

// One line of a data trace through the unit (or, without one, the device).
static void data_trace_line(uint32_t mask, DEVICE *dev, UNIT *unit, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
static void data_trace_line(uint32_t mask, DEVICE *dev, UNIT *unit, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    dbg_vprint(mask, dev, unit, fmt, args);
    va_end(args);
}

// The hex, ASCII, EBCDIC and RAD50 columns of one row of n bytes.
static void format_data_row(const uint8_t *row, size_t n, std::string &hex, std::string &text,
                            bool extra_columns)
{
    char byte[8];
    hex.clear();
    for (size_t i = 0; i < n; ++i) {
        snprintf(byte, sizeof byte, " %02X", row[i]);
        hex += byte;
    }
    text.clear();
    // Without the extra columns the switches count as unset, so a plain row shows its ASCII
    // characters with no "ASCII:" label.
    uint32_t switches = extra_columns ? debug_switches : 0;
    if (switches & (swmask('D') | swmask('E')))
        text += "ASCII:";
    for (size_t i = 0; i < n; ++i)
        text += (row[i] >= 0x20 && row[i] < 0x7F) ? static_cast<char>(row[i]) : '.';
    if (switches & swmask('E')) {
        text += " EBCDIC:";
        for (size_t i = 0; i < n; ++i)
            text += EBCDIC_TO_ASCII[row[i]];
    }
    if (switches & swmask('D')) {
        text += " RAD50:";
        // Steps through whole pairs of bytes, low byte first, so an odd last byte has no RAD50
        // text.
        for (size_t i = 0; i + 1 < n; i += 2) {
            unsigned word = row[i] | (row[i + 1] << 8);
            // Three base-40 digits reach 63999 at most, so larger words have no RAD50 form and
            // show as bars. The bytes 93 06 make the word 1683, which splits into 1, 2 and 3 and
            // prints "ABC".
            if (word >= 64000) {
                text += "|||";
            } else {
                text += RAD50_ALPHABET[word / 1600];
                text += RAD50_ALPHABET[word / 40 % 40];
                text += RAD50_ALPHABET[word % 40];
            }
        }
    }
}

// The rows of a data trace; a run of full rows equal to the one before
// collapses into one line.
static void data_trace_rows(uint32_t mask, DEVICE *dev, UNIT *unit, const uint8_t *data,
                            size_t length, bool extra_columns)
{
    std::string hex, text;
    size_t run_start = SIZE_MAX;   // first offset of a run of rows equal to the one before
    for (size_t offset = 0; offset < length; offset += 16) {
        size_t n = std::min<size_t>(16, length - offset);
        // Only full rows join a run, so the comparison never reads past the end.
        if (offset >= 16 && n == 16 && memcmp(data + offset, data + offset - 16, 16) == 0) {
            // Only the first row of a run is remembered. For 64 equal bytes the row at 0 is
            // printed, those at 16, 32 and 48 are skipped, and one line "0010 thru 003F same as
            // above" follows after the loop.
            if (run_start == SIZE_MAX)
                run_start = offset;
            continue;
        }
        // The summary must come before the differing row to keep the offsets in order. A short
        // last row also ends a run, since it never joins one.
        if (run_start != SIZE_MAX) {
            data_trace_line(mask, dev, unit, "%04X thru %04X same as above\n",
                            static_cast<unsigned>(run_start), static_cast<unsigned>(offset - 1));
            run_start = SIZE_MAX;
        }
        format_data_row(data + offset, n, hex, text, extra_columns);
        // The hex column is padded to 48 characters, 3 for each of 16 bytes, so the text column of
        // a short last row still lines up.
        data_trace_line(mask, dev, unit, "%04X%-48s %s\n", static_cast<unsigned>(offset),
                        hex.c_str(), text.c_str());
    }
    if (run_start != SIZE_MAX)
        data_trace_line(mask, dev, unit, "%04X thru %04X same as above\n",
                        static_cast<unsigned>(run_start), static_cast<unsigned>(length - 1));
}

// The device a data trace under mask goes to (the unit's, when given), or
// NULL when the trace is not wanted.
static DEVICE *data_trace_device(uint32_t mask, DEVICE *dev, UNIT *unit)
{
    // For a unit the dev argument is ignored: the unit's own device is used, and the bits of
    // either mask are enough.
    if (unit)
        return unit_trace_device(mask, unit);
    return debug_stream && dev && (mask & dev->debug_mask) ? dev : nullptr;
}

void dbg_data_rows(uint32_t mask, DEVICE *dev, UNIT *unit, const uint8_t *data, size_t length)
{
    dev = data_trace_device(mask, dev, unit);
    if (!dev)
        return;
    if (data)
        data_trace_rows(mask, dev, unit, data, length, false);
}

void dbg_data_trace(DEVICE *dev, UNIT *unit, const uint8_t *data, const char *detail,
                    size_t length, const char *label, uint32_t mask)
{
    dev = data_trace_device(mask, dev, unit);
    if (!dev)
        return;
    // The heading is written even when data is NULL, so a transfer without a buffer still shows
    // its length.
    data_trace_line(mask, dev, unit, "%s %s %slen: %08X\n",
                    unit ? unit_display_name(unit) : dev->name, label ? label : "",
                    detail ? detail : "", static_cast<unsigned>(length));
    if (data)
        data_trace_rows(mask, dev, unit, data, length, true);
}

// ---------------------------------------------------------------------------
// The debug writer

void dbg_write_raw(const char *text, size_t length)
{
    if (!debug_stream)
        return;
    // Under the lock, so that a line from another thread never meets the
    // stream while the simulator thread closes or reopens it.
    AsynchLockGuard hold;
    if (!debug_stream)
        return;
    {
        if (debug_ring) {
            // While the simulation is stopped, debug text for the console is shown at once as well
            // as being kept in the ring.
            if (debug_stream == stdout && !simulation_running)
                fwrite(text, 1, length, stdout);
            // Copies in pieces that end at the ring's edge. With 10 bytes left and 30 to write, 10
            // go to the end and 20 to the start, over the oldest text; text longer than the ring
            // leaves just its tail.
            while (length) {
                size_t n = std::min(length, debug_ring_size - debug_ring_pos);
                memcpy(debug_ring + debug_ring_pos, text, n);
                text += n;
                length -= n;
                debug_ring_pos += n;
                if (debug_ring_pos == debug_ring_size) {
                    debug_ring_pos = 0;
                    debug_ring_fill = debug_ring_size;
                } else if (debug_ring_fill < debug_ring_size) {
                    // This runs only before the first wrap, when everything held lies between
                    // offset 0 and the write position.
                    debug_ring_fill = debug_ring_pos;
                }
            }
            // With a ring in use nothing goes on to the stream from here; dbg_close writes the
            // contents out when debugging ends.
            return;
        }
    }
    fwrite(text, 1, length, debug_stream);
}

// Writes the held line and, after repeats, its "same as above" line.
static void write_held_line()
{
    if (repeat.count == 0)
        return;
    dbg_write_raw(repeat.held.data(), repeat.held.size());
    // A count of 3 means the line came three times: it is written once, followed by the last
    // repeat's prefix and "same as above (2 times)". That prefix shows when the repetition ended.
    if (repeat.count > 1) {
        int32_t more = repeat.count - 1;
        char message[64];
        int n = snprintf(message, sizeof message, "same as above (%d time%s)\r\n", more,
                         more == 1 ? "" : "s");
        dbg_write_raw(repeat.repeat_prefix.data(), repeat.repeat_prefix.size());
        dbg_write_raw(message, static_cast<size_t>(n));
    }
    // Marks the held line as spent; its text stays in place but is ignored while the count is 0.
    repeat.count = 0;
}

// One complete line (ending in a line feed) for the collapsing writer.
static void collapse_line(const char *line, size_t length)
{
    std::string_view view(line, length);
    // The body begins at the ")> " that ends the prefix. A line without both marks is not compared
    // at all.
    size_t body = view.starts_with("DBG(") ? view.find(")> ") : std::string_view::npos;
    if (body == std::string_view::npos) {
        // The held line is older than this one, so it has to go out first or the trace would be
        // out of order.
        write_held_line();
        dbg_write_raw(line, length);
        return;
    }
    std::string_view held_body = std::string_view(repeat.held).substr(
        std::min(repeat.held_body, repeat.held.size()));
    if (repeat.count > 0 && held_body == view.substr(body)) {
        ++repeat.count;
        // Keeps the prefix of the newest repeat, including the three characters of ")> ", and cuts
        // it at REPEAT_PREFIX_MAX.
        repeat.repeat_prefix.assign(line, std::min(body + 3, REPEAT_PREFIX_MAX));
        return;
    }
    // A new body ends the run. This line is now held in turn and reaches the output only when a
    // different line or a flush follows.
    write_held_line();
    repeat.held.assign(line, length);
    repeat.held_body = body;
    repeat.count = 1;
}

void dbg_write(const char *text, size_t length, bool flush)
{
    if (!debug_stream)
        return;
    // With F text goes straight out, without waiting for a whole line and without any comparison.
    if (debug_switches & swmask('F')) {
        dbg_write_raw(text, length);
        return;
    }
    AsynchLockGuard hold;
    // Tested again because another thread may have closed the output between the first test and
    // getting the lock.
    if (!debug_stream)
        return;
    // Text may arrive in pieces, but only whole lines can be compared, so an unfinished tail waits
    // here until its line feed or a flush arrives.
    repeat.pending.append(text, length);
    size_t start = 0;
    for (size_t nl; (nl = repeat.pending.find('\n', start)) != std::string::npos; start = nl + 1)
        collapse_line(repeat.pending.data() + start, nl + 1 - start);
    // A flush writes the held line before the unfinished tail, which is the order in which they
    // arrived. Afterwards nothing is left in held or pending.
    if (flush) {
        write_held_line();
        if (start < repeat.pending.size())
            dbg_write_raw(repeat.pending.data() + start, repeat.pending.size() - start);
        start = repeat.pending.size();
    }
    repeat.pending.erase(0, start);
}

void dbg_flush()
{
    if (!debug_stream)
        return;
    dbg_write("", 0, true);
    // Standard streams and a debug output shared with the log are only
    // flushed: closing them would lose the console or the log.  So is the
    // file when another thread (the video window's) asks: closing it there
    // would pull it from under the simulator thread's writes.
    AsynchLockGuard hold;
    if (!debug_stream)
        return;
    if (debug_stream == log_stream || debug_stream == stdout || debug_stream == stderr ||
        !debug_ref || !on_simulator_thread()) {
        fflush(debug_stream);
        return;
    }
    // The ring is written out only when debugging ends, so closing the file here would end the
    // capture early.
    if (debug_ring)
        return;
    // Close and reopen (appending), so the file is complete on disk.
    std::string name = debug_ref->name;
    // dbg_close clears the switches and deletes the record that holds the name, so both are copied
    // before closing.
    uint32_t switches = debug_switches;
    DEBUG_TIME base = debug_base_time;
    bool quiet = quiet_mode;
    // With cmd_switches at 0 open_destination appends; an N left over from the current command
    // would empty the file just closed. quiet_mode keeps start_debug from writing its header into
    // the file again.
    uint32_t saved_cmd_switches = cmd_switches;
    quiet_mode = true;
    cmd_switches = 0;
    set_nodebug(0, "");
    start_debug(name.c_str(), switches, 0);
    // start_debug sets a new base time when R is on, so the old base is put back and relative
    // times keep counting from the original start.
    debug_switches = switches;
    debug_base_time = base;
    cmd_switches = saved_cmd_switches;
    quiet_mode = quiet;
}

// ---------------------------------------------------------------------------
// The stream writer

int out_vfprintf(FILE *stream, const char *fmt, va_list args)
{
    // The first test matters while debugging is off: a NULL stream would otherwise equal the NULL
    // debug_stream.
    bool to_debug = stream && stream == debug_stream;
    if (output_capture || to_debug || output_redirect_line) {
        std::string text;
        if (!format_text(text, fmt, args))
            return -1;
        // The order is a priority: a capture takes everything, even text meant for the debug
        // stream, and debug text is never sent to the redirected line.
        if (output_capture) {
            try {
                // Running out of memory while appending becomes a -1 result, like a failed format,
                // and does not throw into callers that expect the behaviour of printf.
                output_capture->append(text);
            } catch (...) {
                return -1;
            }
        } else if (to_debug) {
            // Going through dbg_write and not straight to the stream keeps this text in order with
            // trace lines still being held back.
            dbg_write(text.data(), text.size(), false);
        } else if (output_redirect_write) {
            output_redirect_write(output_redirect_line, text.data(), text.size());
        } else {
            // Reached when a redirect line is set without a write function; the text then goes to
            // the stream it was meant for.
            fwrite(text.data(), 1, text.size(), stream);
        }
        return static_cast<int>(text.size());
    }
    return vfprintf(stream, fmt, args);
}

int out_fprintf(FILE *stream, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = out_vfprintf(stream, fmt, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------
// Formatters

const char *fmt_elapsed(double seconds)
{
    // Each thread has its own result buffer, overwritten by its next call, so two results cannot
    // be used in one printf.
    static thread_local char text[96];
    if (seconds == 0.0) {
        text[0] = '\0';
        return text;
    }
    const char *sign = seconds < 0 ? "-" : "";
    // Whole microseconds, so a rounded-up microsecond carries upwards.
    long long usecs_total = std::llround(std::fabs(seconds) * 1000000.0);
    double usecs = static_cast<double>(usecs_total % 1000);
    double msecs = static_cast<double>(usecs_total / 1000 % 1000);
    long long whole = usecs_total / 1000000;
    double secs = static_cast<double>(whole % 60);
    double mins = static_cast<double>(whole / 60 % 60);
    // Hours wrap at 24 because whole days are counted separately: 90000 seconds give 1 day and 1
    // hour.
    double hours = static_cast<double>(whole / 3600 % 24);
    double days = static_cast<double>(whole / 86400);
    char frac[16] = "";
    if (msecs > 0 || usecs > 0) {
        // Always six digits, three for milliseconds and three for microseconds, before trailing
        // zeros are cut: 1.5 seconds gives ".500000" and then ".5".
        snprintf(frac, sizeof frac, ".%03.0f%03.0f", msecs, usecs);
        size_t len = strlen(frac);
        while (len > 1 && frac[len - 1] == '0')
            frac[--len] = '\0';
        if (len == 1)
            frac[0] = '\0';
    }
    if (days > 0) {
        // The text begins "1 " only for exactly one day, which the plural
        // rule below then skips: "hours" gets its "s" here.
        bool one_day = days == 1 && !*sign;
        snprintf(text, sizeof text, "%s%.0f day%s %02.0f:%02.0f:%02.0f%s hour%s", sign, days,
                 days != 1 ? "s" : "", hours, mins, secs, frac, one_day ? "s" : "");
    } else if (hours > 0) {
        snprintf(text, sizeof text, "%s%.0f:%02.0f:%02.0f%s hour", sign, hours, mins, secs, frac);
    } else if (mins > 0) {
        snprintf(text, sizeof text, "%s%.0f:%02.0f%s minute", sign, mins, secs, frac);
    } else if (secs > 0) {
        snprintf(text, sizeof text, "%s%.0f%s second", sign, secs, frac);
    } else if (msecs == 0) {
        snprintf(text, sizeof text, "%s%.0f usec", sign, usecs);
    } else if (usecs > 0) {
        // Skips the dot and the three millisecond digits to reach the microseconds. For 0.0125
        // seconds frac is ".0125", so the text becomes "12.5 msec" and, with the plural, "12.5
        // msecs".
        snprintf(text, sizeof text, "%s%.0f.%s msec", sign, msecs, frac + 4);
    } else {
        snprintf(text, sizeof text, "%s%.0f msec", sign, msecs);
    }
    // Only text that begins with "1 " stays singular: "1 second", but "1.5 seconds" and "1:00
    // minutes".
    if (strncmp(text, "1 ", 2) != 0)
        str_append_bounded(text, "s", sizeof text);
    return text;
}

const char *fmt_thousands(double value)
{
    static thread_local char text[96];
    char digits[80];
    snprintf(digits, sizeof digits, "%.0f", value);
    size_t len = strlen(digits);
    size_t out = 0;
    for (size_t i = 0; i < len && out + 2 < sizeof text; ++i) {
        bool digit = digits[i] >= '0' && digits[i] <= '9';
        // A comma goes in where the number of characters left is a multiple of 3, so 1234567
        // becomes 1,234,567. The test for a digit before it keeps "-123456" from becoming
        // "-,123,456".
        if (digit && i > 0 && digits[i - 1] >= '0' && digits[i - 1] <= '9' && (len - i) % 3 == 0)
            text[out++] = ',';
        text[out++] = digits[i];
    }
    text[out] = '\0';
    return text;
}

sim_status print_decimal_commas(sim_value value)
{
    char text[96];
    // The text is made once and then sent to each output, so console, log and debug output show
    // the same digits.
    if (value_to_text(text, 10, value, 17, PV_COMMAS) != SCPE_OK)
        return SCPE_IOERR;
    bool failed = fputs(text, stdout) < 0;
    // An output that is the same stream as an earlier one is skipped here and below, so the number
    // does not appear twice in one place.
    if (log_stream && log_stream != stdout)
        failed |= fputs(text, log_stream) < 0;
    // Uses the debug writer to keep its place among held lines; unlike the console and the log, it
    // does not affect the returned status.
    if (debug_stream && debug_stream != stdout && debug_stream != log_stream)
        dbg_write(text, strlen(text), false);
    return failed ? SCPE_IOERR : SCPE_OK;
}
