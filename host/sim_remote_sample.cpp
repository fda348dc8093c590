// The remote console's own commands: REPEAT (a command run periodically),
// COLLECT and SAMPLEOUT (statistical sampling of register bits) and the
// EXECUTE list of a line.

#include <cstdarg>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "sim_remote.h"
#include "sim_timer.h"
#include "sim_tmxr.h"

// The largest value an int32_t holds, so a count parsed against this limit survives the narrowing
// casts below.
constexpr sim_value LONGEST_COUNT = 2147483647;
constexpr uint32_t QUEUED_RETRY_MS = 100;

void rem_con_debug(uint32_t mask, const char *fmt, ...)
{
    // Leaving before va_start means a disabled flag costs one test and no formatting.
    if (!dbg_wanted(mask, &rem_con_dev))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(mask, &rem_con_dev, nullptr, fmt, args);
    va_end(args);
}

// Blocks the simulator thread until the queue is empty or the connection drops. Without the
// connected test, a peer that went away with output pending could keep the loop running forever.
void rem_con_send_queued(remcon_line *rem)
{
    TMXR_LINE *lp = rem->mux_line;
    while (lp->connected && tmxr_send_buffered_data(lp) > 0)
        sim_os_sleep_ms(QUEUED_RETRY_MS);
}

// A positive decimal up to 2147483647; 0 when the word is none.
static int32_t positive_decimal(const char *word)
{
    // An empty word also yields 0, which lets callers test one value for a missing word, a bad
    // number and a literal zero alike.
    if (!word[0])
        return 0;
    sim_status st;
    sim_value n = parse_unsigned(word, 10, LONGEST_COUNT, &st);
    return st == SCPE_OK ? static_cast<int32_t>(n) : 0;
}

// STOP [ALL]: true when the words after STOP are nothing, or ALL given
// from line 0 with nothing after it; *all tells which.
static bool parse_stop(const remcon_line *rem, const char *rest, bool *all)
{
    char word[CMD_LINE_SIZE];
    *all = false;
    if (!*rest)
        return true;
    rest = scan_token(rest, word);
    if (!keyword_matches(word, "ALL") || *rest || rem->line != 0)
        return false;
    *all = true;
    return true;
}

// Applies stop to this line, or to every line.
template <typename F>
static void for_line_or_all(remcon_line *rem, bool all, F stop)
{
    if (!all) {
        stop(rem);
        return;
    }
    // Lines with nothing running are visited too, so the stop callbacks must tolerate an idle line
    // and a null unit.
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i)
        stop(&rem_con_lines[i]);
}

// ---------------------------------------------------------------------------
// REPEAT

static void stop_repeat(remcon_line *rem)
{
    // A zero interval is what marks REPEAT as off: the service and SHOW both test it. Cancelling
    // the unit as well keeps an already queued expiry from firing.
    rem->repeat_usecs = 0;
    rem->repeat_command.clear();
    if (rem->repeat_unit)
        event_cancel(rem->repeat_unit);
}

// The start of REPEAT and COLLECT: the text (traced), its first word and
// what follows; false when there is no text.
static bool take_setup_word(uint32_t mask, const char *label, const char **text, char *word,
                            const char **rest)
{
    *text = skip_spaces(*text ? *text : "");
    // The trace comes before the empty check, so a command without arguments still shows up in the
    // debug output.
    rem_con_debug(mask, "%s Setup: %s\n", label, *text);
    if (!**text)
        return false;
    *rest = scan_token(*text, word);
    return true;
}

// Parses the whole command before touching the line's state, so a malformed REPEAT leaves a
// running one as it was. For "EVERY 500000 USECS SHOW TIME" the interval becomes 500000 and
// everything after USECS, spaces included, is kept as the command text.
sim_status rem_con_repeat_setup(remcon_line *rem, const char *text)
{
    char word[CMD_LINE_SIZE];
    const char *rest;
    if (!take_setup_word(REM_DBG_REPEAT, "Repeat", &text, word, &rest))
        return SCPE_2FARG;
    if (keyword_matches(word, "EVERY")) {
        rest = scan_token(rest, word);
        int32_t usecs = positive_decimal(word);
        if (!usecs)
            return SCPE_ARG;
        rest = scan_token(rest, word);
        // The empty test on rest refuses an interval with no command behind it.
        if (!word[0] || !keyword_matches(word, "USECS") || !*rest)
            return SCPE_ARG;
        // Drops the old command and its queued expiry first, so the new interval counts from now.
        stop_repeat(rem);
        rem->repeat_command = rest;
        rem->repeat_usecs = usecs;
        event_schedule_after_usecs(rem->repeat_unit, static_cast<uint32_t>(usecs));
    } else if (keyword_matches(word, "STOP")) {
        bool all;
        if (!parse_stop(rem, rest, &all))
            return SCPE_ARG;
        for_line_or_all(rem, all, stop_repeat);
    } else {
        return SCPE_ARG;
    }
    // Forgets an expiry of the previous setting that was flagged but not yet acted on.
    rem->repeat_due = 0;
    tmxr_send_buffered_data(rem->mux_line);
    // Accepting REPEAT, in either form, ends the EXECUTE list of this line; commands still waiting
    // in it are not run.
    rem->exec_next = nullptr;
    return SCPE_OK;
}

// Whether the session unit may be moved: not while a command of some line
// is handed over or a STEP counts its instructions.
static void wake_session()
{
    // The due flag is already set by then, so returning here loses no expiry; it merely stays
    // pending instead of hurrying the session unit.
    if (remote_active_line >= 0)
        return;
    UNIT *session = &rem_con_dev.units[1];
    // The unit may already be queued for a later time, so that entry is removed before it is
    // activated anew.
    event_cancel(session);
    tmxr_activate(session, -1);
}

// Runs no command itself: it flags the line as due, rearms its own unit and wakes the session
// unit. Because the flag is not a counter, several expiries before it is cleared amount to one.
sim_status sim_rem_con_repeat_svc(UNIT *unit)
{
    require_simulator_thread(unit);
    remcon_line *rem = &rem_con_lines[unit->dev_word1];
    rem_con_debug(REM_DBG_REPEAT, "sim_rem_con_repeat_svc(line=%d) - interval=%d usecs\n",
                  rem->line, rem->repeat_usecs);
    if (rem->repeat_usecs) {
        rem->repeat_due = 1;
        event_schedule_after_usecs(unit, static_cast<uint32_t>(rem->repeat_usecs));
        wake_session();
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// COLLECT and sampling

static void stop_sampling(remcon_line *rem)
{
    // Clearing the list frees the rings, and the zero cycle count tells the collect service not to
    // rearm.
    rem->samples.clear();
    rem->sample_count = 0;
    rem->sample_cycles = 0;
    rem->sample_dither = 0;
    if (rem->sample_unit)
        event_cancel(rem->sample_unit);
}

int32_t rem_con_sample_interval(const remcon_line *rem)
{
    // 64-bit arithmetic is needed: 25 times a cycle count near 2147483647 overflows 32 bits.
    int64_t cycles = rem->sample_cycles;
    int64_t dither = rem->sample_dither;
    if (dither == 0)
        return static_cast<int32_t>(cycles);
    int64_t r = random_park_miller();
    // The remainder runs from 0 to 2 * dither - 1, giving an offset of -dither to dither - 1
    // percent. With 1000 cycles and dither 10, remainder 0 gives 900 and remainder 19 gives 1090.
    // The division truncates, so fewer than 4 cycles are never varied, even at 25 percent.
    int64_t interval = cycles + (r % (2 * dither) - dither) * cycles / 100;
    // Dither can push a count near the limit past int32_t, so it is capped before the cast.
    if (interval > static_cast<int64_t>(LONGEST_COUNT))
        interval = static_cast<int64_t>(LONGEST_COUNT);
    return static_cast<int32_t>(interval < 1 ? 1 : interval);
}

// Keeps each bit's sum equal to the total of its ring, so reading the sums needs no pass over the
// stored values. The setup refuses a depth of 0, which the modulo below relies on.
void rem_con_sample_register(remcon_sample *sample)
{
    sim_value value = register_get(sample->reg, sample->device, static_cast<uint32_t>(sample->index));
    // The register's value serves as an address here, read through the device's examine routine on
    // its first unit. A device without that routine samples as 0.
    if (sample->indirect) {
        sim_value contents = 0;
        if (sample->device->examine)
            sample->device->examine(&contents, value, sample->unit, 0);
        value = contents;
    }
    bool running = simulation_running;
    for (int32_t b = 0; b < sample->bits; ++b) {
        // Shifting a 64-bit value by 64 or more is undefined, so bits beyond that count as 0.
        int32_t v = b < 64 ? static_cast<int32_t>((value >> b) & 1) : 0;
        remcon_bit &bit = sample->bit[static_cast<size_t>(b)];
        if (running) {
            // Swaps the oldest value for the new one in the sum. With depth 4, ring 1,0,1,1 and
            // next 0, a new 0 turns the sum from 3 into 2, and next moves to 1.
            bit.sum += v - bit.values[static_cast<size_t>(bit.next)];
            bit.values[static_cast<size_t>(bit.next)] = v;
            bit.next = (bit.next + 1) % bit.depth;
        } else {
            // While stopped, the current value stands for the full history: the sum becomes either
            // 0 or the depth.
            bit.values.assign(static_cast<size_t>(bit.depth), v);
            bit.sum = bit.depth * v;
            bit.next = 0;
        }
    }
}

void rem_con_sample_all_lines()
{
    // Lines without COLLECT have an empty list and are passed over; the scheduled sampling events
    // are not disturbed.
    for (int32_t i = 0; i < rem_con_mux.line_count; ++i)
        for (remcon_sample &sample : rem_con_lines[i].samples)
            rem_con_sample_register(&sample);
}

sim_status sim_rem_con_smp_collect_svc(UNIT *unit)
{
    remcon_line *rem = &rem_con_lines[unit->dev_word1];
    int32_t interval = rem->sample_cycles ? rem_con_sample_interval(rem) : 0;
    rem_con_debug(REM_DBG_SAMPLE, "sim_rem_con_smp_collect_svc(line=%d) - interval=%d, dither=%d%%\n",
                  rem->line, interval, rem->sample_dither);
    // Returning without rescheduling is how sampling ends if the unit fires after the settings
    // were cleared.
    if (!rem->sample_cycles || rem->samples.empty())
        return SCPE_OK;
    for (remcon_sample &sample : rem->samples)
        rem_con_sample_register(&sample);
    event_schedule(unit, interval);
    return SCPE_OK;
}

// One register item of COLLECT's list: [switches] name[[index]].
static sim_status parse_sample_register(const char *item, int32_t depth, remcon_sample *sample)
{
    // take_switches reports through the global cmd_switches, so the command's own switches are set
    // aside and put back before any return. This also keeps one item's -I from carrying over to
    // the next.
    uint32_t saved_switches = cmd_switches;
    cmd_switches = 0;
    const char *name = take_switches(item);
    bool indirect = (cmd_switches & swmask('I')) != 0;
    cmd_switches = saved_switches;
    if (!name)
        return SCPE_INVSW;
    // The lookup gets an upper-case copy while name keeps the typed spelling for messages. The end
    // pointer leads into this copy, so upper must stay unchanged while end is in use.
    std::string upper = name;
    for (char &c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const char *end = nullptr;
    DEVICE *dev = nullptr;
    sim_status st = SCPE_OK;
    REGTAB *reg = lookup_register_any(upper.c_str(), &end, &dev, &st);
    if (!reg) {
        if (st != SCPE_OK)
            return st;
        return msg_status(SCPE_ARG, "Nonexistent Register: %s\n", name);
    }
    std::string reg_name(upper.c_str(), end);
    int32_t index = 0;
    if (*end == '[') {
        if (register_depth(reg) <= 1)
            return msg_status(SCPE_ARG, "Not Array Register: %s\n", reg_name.c_str());
        const char *digits = end + 1;
        const char *close = strchr(digits, ']');
        std::string number = close ? std::string(digits, close) : std::string();
        sim_status nst;
        sim_value n = parse_unsigned(number.c_str(), 10, LONGEST_COUNT, &nst);
        // Nothing but spaces may follow the bracket. The message takes the subscript from the
        // typed text at the same offset, closing bracket included: "r[9x]" is reported as R[9x].
        if (!close || number.empty() || nst != SCPE_OK || *skip_spaces(close + 1))
            return msg_status(SCPE_ARG, "Missing or Invalid Register Subscript: %s[%s\n",
                              reg_name.c_str(), name + (digits - upper.c_str()));
        // Valid subscripts run from 0 to depth - 1; an array register named without one samples
        // element 0.
        if (n >= register_depth(reg))
            return msg_status(SCPE_ARG, "Invalid Register Subscript: %s[%d]\n", reg_name.c_str(),
                              static_cast<int32_t>(n));
        index = static_cast<int32_t>(n);
    } else if (*skip_spaces(end)) {
        return msg_status(SCPE_ARG, "Nonexistent Register: %s\n", name);
    }
    sample->reg = reg;
    sample->index = index;
    sample->indirect = indirect;
    sample->device = dev;
    sample->unit = dev->units;
    // An indirect sample needs as many bits as a memory word of the device, not as the register
    // that holds the address.
    sample->bits = static_cast<int32_t>(indirect ? dev->data_width : reg->width);
    sample->bit.assign(static_cast<size_t>(sample->bits), remcon_bit{});
    for (remcon_bit &bit : sample->bit) {
        bit.depth = depth;
        // Rings start full of zeros, so until depth samples have been taken while running, the
        // sums count the missing ones as 0.
        bit.values.assign(static_cast<size_t>(depth), 0);
    }
    return SCPE_OK;
}

// The words of "n SAMPLES EVERY m CYCLES DITHER p PERCENT" in order: a
// value (with its largest allowed) or a keyword, and the message for a word
// that does not fit.
struct COLLECT_WORD {
    const char *keyword;      // NULL: a value
    int32_t maximum;
    const char *expected;
};
// The order of the rows is the grammar, and the three value rows fill values[0] to values[2] as
// depth, cycles and dither. Another value row would need a larger array in the setup.
static const COLLECT_WORD collect_words[] = {
    {nullptr, 2147483647, "Expected value or STOP found: %s\n"},
    {"SAMPLES", 0, "Expected SAMPLES found: %s\n"},
    {"EVERY", 0, "Expected EVERY found: %s\n"},
    {nullptr, 2147483647, "Expected value found: %s\n"},
    {"CYCLES", 0, "Expected CYCLES found: %s\n"},
    {"DITHER", 0, "Expected DITHER found: %s\n"},
    {nullptr, REM_CON_MAX_DITHER, "Expected value found: %s\n"},
    {"PERCENT", 0, "Expected PERCENT found: %s\n"},
};

// Checks the fixed words against the table, then parses the registers into a local list that
// replaces the line's list once all of them are valid. An error in the fixed words leaves earlier
// sampling running; a missing or bad register list stops it.
sim_status rem_con_collect_setup(remcon_line *rem, const char *text)
{
    char word[CMD_LINE_SIZE];
    const char *rest;
    if (!take_setup_word(REM_DBG_SAMPLE, "Collect", &text, word, &rest))
        return SCPE_2FARG;
    if (keyword_matches(word, "STOP")) {
        bool all;
        if (!parse_stop(rem, rest, &all))
            return SCPE_ARG;
        for_line_or_all(rem, all, stop_sampling);
        return SCPE_OK;
    }
    int32_t values[3] = {};
    int32_t value_count = 0;
    // Scanning restarts at the beginning because the word already taken, when it is not STOP, is
    // the sample count.
    rest = text;
    for (const COLLECT_WORD &expect : collect_words) {
        rest = scan_token(rest, word);
        if (expect.keyword) {
            if (!word[0] || !keyword_matches(word, expect.keyword))
                return msg_status(SCPE_ARG, expect.expected, word);
            continue;
        }
        sim_status st;
        sim_value v = word[0] ? parse_unsigned(word, 10, static_cast<sim_value>(expect.maximum), &st)
                              : 0;
        // The dither row is recognized by its maximum, and it alone accepts 0, meaning no
        // variation. A different row given the same maximum would start to accept 0 as well.
        bool zero_allowed = expect.maximum == REM_CON_MAX_DITHER;
        // The empty-word test must come first, since st is not set when there was nothing to
        // parse.
        if (!word[0] || st != SCPE_OK || (v == 0 && !zero_allowed))
            return msg_status(SCPE_ARG, expect.expected, word);
        values[value_count++] = static_cast<int32_t>(v);
    }
    stop_sampling(rem);
    if (!*rest)
        return SCPE_2FARG;
    const int32_t depth = values[0];
    std::vector<remcon_sample> samples;
    while (*rest) {
        const char *comma = strchr(rest, ',');
        std::string item(rest, comma ? comma : rest + strlen(rest));
        // Skipping spaces after the comma lets "R0, R1" work, and a trailing comma simply ends the
        // loop.
        rest = comma ? skip_spaces(comma + 1) : rest + strlen(rest);
        trim_trailing_spaces(item.data());
        // Trimming works on the character buffer and cannot change the string's own length, so it
        // is brought back in step here.
        item.resize(strlen(item.c_str()));
        remcon_sample sample;
        sim_status st = parse_sample_register(skip_spaces(item.c_str()), depth, &sample);
        if (st != SCPE_OK) {
            stop_sampling(rem);
            return st;
        }
        samples.push_back(std::move(sample));
    }
    rem->samples = std::move(samples);
    rem->sample_count = depth;
    rem->sample_cycles = values[1];
    rem->sample_dither = values[2];
    // The first sample is taken one interval from now, not at once.
    event_schedule(rem->sample_unit, rem_con_sample_interval(rem));
    return SCPE_OK;
}

// Writes one line per register, with the sums starting at bit 0. A two-bit register R of device
// CPU at depth 4, whose low bit was set in all samples and whose high bit in one, prints "}CPU R
// 4:4,1". Dividing a sum by the depth gives the share of samples with that bit set.
sim_status rem_con_sampleout(FILE *st, const remcon_line *rem)
{
    if (rem->samples.empty()) {
        out_fprintf(st, "Samples are not being collected\n");
        return SCPE_OK;
    }
    for (const remcon_sample &sample : rem->samples) {
        const char *dev = device_display_name(sample.device);
        int32_t depth = rem->sample_count;
        if (register_depth(sample.reg) > 1)
            out_fprintf(st, "}%s %s[%d] %s %d:", dev, sample.reg->name, sample.index,
                        sample.indirect ? "-I" : "", depth);
        else
            out_fprintf(st, "}%s %s%s %d:", dev, sample.reg->name, sample.indirect ? " -I" : "",
                        depth);
        const char *separator = "";
        for (const remcon_bit &bit : sample.bit) {
            out_fprintf(st, "%s%d", separator, bit.sum);
            separator = ",";
        }
        out_fprintf(st, "\n");
    }
    return SCPE_OK;
}

void rem_con_show_line_activity(FILE *st, const remcon_line *rem)
{
    if (rem->repeat_usecs) {
        out_fprintf(st, "The Command: %s\n", rem->repeat_command.c_str());
        // The interval is kept in microseconds and shown from seconds: 2500000 is passed on as
        // 2.5.
        out_fprintf(st, "    is repeated every %s\n", fmt_elapsed(rem->repeat_usecs / 1000000.0));
    }
    if (rem->samples.empty())
        return;
    if (rem->sample_dither)
        out_fprintf(st, "Register Bit Sampling is occurring every %d cycles (dithered %d percent)\n",
                    rem->sample_cycles, rem->sample_dither);
    else
        out_fprintf(st, "Register Bit Sampling is occurring every %d cycles\n", rem->sample_cycles);
    out_fprintf(st, " Registers being sampled are: ");
    const DEVICE *last_device = nullptr;
    for (size_t i = 0; i < rem->samples.size(); ++i) {
        const remcon_sample &sample = rem->samples[i];
        const char *separator = i + 1 < rem->samples.size() ? ", " : "";
        if (sample.indirect)
            out_fprintf(st, " indirect ");
        // The device name is printed when it differs from the previous register's, so neighbours
        // of one device share a single prefix.
        if (sample.device != last_device)
            out_fprintf(st, "%s ", device_display_name(sample.device));
        last_device = sample.device;
        if (register_depth(sample.reg) > 1)
            out_fprintf(st, "%s[%d]%s", sample.reg->name, sample.index, separator);
        else
            out_fprintf(st, "%s%s", sample.reg->name, separator);
    }
    out_fprintf(st, "\n");
    // With -D the current sums follow the settings, in the same form as SAMPLEOUT.
    if (cmd_switches & swmask('D'))
        rem_con_sampleout(st, rem);
}

// ---------------------------------------------------------------------------
// EXECUTE lists

bool rem_con_next_exec_command(remcon_line *rem, std::string &command)
{
    if (!rem->exec_next)
        return false;
    const char *p = skip_spaces(rem->exec_next);
    // Only blanks are left: queued output is sent on and the pointer goes back to null, which
    // marks the list as finished.
    if (!*p) {
        tmxr_send_buffered_data(rem->mux_line);
        rem->exec_next = nullptr;
        return false;
    }
    const char *end = command_list_end(p);
    // The caller gets a copy, so it does not depend on the list text afterwards.
    command.assign(p, end);
    // Steps over the separator but not past the terminating NUL. After the last command the
    // pointer rests on that NUL, and the next call ends the list.
    rem->exec_next = *end ? end + 1 : end;
    return true;
}
