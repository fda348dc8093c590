// Terminal multiplexer: line speeds and the scheduling of poll units, line
// logs, DISCONNECT, the SHOW texts and the ATTACH help.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "sim_timer.h"
#include "sim_tmxr.h"
#include "sim_tmxr_private.h"

// ---------------------------------------------------------------------------
// Speed pacing

struct SPEED_ROW {
    // Matched as text of exact length by find_speed and also converted by strtoul in
    // tmxr_set_line_speed, so it must be plain decimal digits.
    const char *text;
    int32_t usecs_per_char;   // 10,000,000 / speed: ten bit times a character
};

// The delays are truncated, for example 10,000,000 / 110 = 90909.09 is kept as 90909. The row "0"
// carries delay 0, which makes speed 0 a valid setting that means unpaced, while a speed with no
// row is refused by tmxr_set_line_speed.
static const SPEED_ROW speed_table[] = {
    {"50", 200000},   {"75", 133333},   {"110", 90909},   {"134", 74626},   {"150", 66666},
    {"300", 33333},   {"600", 16666},   {"1200", 8333},   {"1800", 5555},   {"2000", 5000},
    {"2400", 4166},   {"3600", 2777},   {"4800", 2083},   {"7200", 1388},   {"9600", 1041},
    {"19200", 520},   {"25000", 400},   {"38400", 260},   {"40000", 250},   {"50000", 200},
    {"57600", 173},   {"76800", 130},   {"80000", 125},   {"115200", 86},   {"0", 0},
};

// Takes a length because the speed is usually followed by more text, as in "9600*4" or "9600-8N1".
// The length test comes first so that a prefix does not match: "1200" with length 3 is not taken
// for any row, and "50" does not match "50000".
static const SPEED_ROW *find_speed(const char *text, size_t length)
{
    for (const SPEED_ROW &row : speed_table)
        if (strlen(row.text) == length && strncmp(row.text, text, length) == 0)
            return &row;
    return nullptr;
}

// Delay of a speed in bits per second (0 unpaced).
static int32_t speed_delay(uint32_t bps)
{
    // Going through the text form lets both directions share one table. A number without a row
    // yields 0, the same as an unpaced line.
    std::string text = std::to_string(bps);
    const SPEED_ROW *row = find_speed(text.c_str(), text.size());
    return row ? row->usecs_per_char : 0;
}

sim_status tmxr_set_line_speed(TMXR_LINE *line, const char *text)
{
    // Accepted forms are "speed", "speed*factor" and "*factor", each optionally followed by "-"
    // and serial parameters, which are not examined here. NULL and empty text are refused before
    // the line is touched.
    if (!text || !*text)
        return SCPE_2FARG;
    const char *star = strchr(text, '*');
    // The speed ends at the star when there is one, otherwise at the first "-". So "9600-8N1"
    // gives length 4, "9600*2-8N1" also 4, and "*8" gives 0, the factor-only form.
    size_t speed_length = star ? static_cast<size_t>(star - text) : strcspn(text, "-");
    double factor = 0.0;   // none given
    if (star) {
        char *end;
        long f = strtol(star + 1, &end, 10);
        // strtol leaves end at its start when it found no digits, which catches "9600*". Only the
        // end of the text or a "-" may follow the factor, and the range 1 to 32 keeps the
        // divisions below away from zero.
        if (end == star + 1 || (*end && *end != '-') || f < 1 || f > 32)
            return SCPE_ARG;
        factor = static_cast<double>(f);
    }
    // A factor of 0.0 means that none was ever set. It has to become 1.0 before the delay is
    // divided by it further down; this happens even when the speed then turns out to be unknown.
    if (line->bps_factor == 0.0)
        line->bps_factor = 1.0;
    if (speed_length == 0) {
        if (!star)
            return SCPE_ARG;
        // Factor alone: the speed stays and only the delays are worked out again. On a line at
        // 9600 the text "*4" gives 1041 / 4 = 260 for both directions. The delays of a serial port
        // are left as they are.
        line->bps_factor = factor;
        if (!line->serial_port)
            line->rx_delay = line->tx_delay =
                static_cast<int32_t>(speed_delay(line->rx_bps) / factor);
        return SCPE_OK;
    }
    // An unknown speed returns here, before the line's speed or delays have been changed.
    const SPEED_ROW *row = find_speed(text, speed_length);
    if (!row)
        return SCPE_ARG;
    line->rx_bps = static_cast<uint32_t>(strtoul(row->text, nullptr, 10));
    // A factor given once (at attach, say) stays when the simulated system
    // later sets a plain speed; a serial port runs at its real speed.
    if (line->serial_port)
        line->bps_factor = 1.0;
    else if (factor != 0.0)
        line->bps_factor = factor;
    // Uses the factor now stored in the line, not the one in the text, so a factor from an earlier
    // call still applies. With a stored factor of 8, a plain "9600" gives 1041 / 8 = 130 after
    // truncation.
    line->rx_delay = static_cast<int32_t>(row->usecs_per_char / line->bps_factor);
    // Zero drops the wait computed with the former speed, so that the next character counts as due
    // at once.
    line->rx_next_time = 0;
    // Lines without a polling unit of their own are polled by the multiplexer's unit, and a line
    // outside any multiplexer may have none at all, hence the test before wait is set.
    UNIT *input = line->input_unit ? line->input_unit : (line->mux ? line->mux->unit : nullptr);
    if (input)
        input->wait = line->rx_delay;
    line->tx_bps = line->rx_bps;
    line->tx_delay = line->rx_delay;
    // Output falls back to the unit that handles input. Both directions have the same delay by
    // now, so when one unit serves both, the second store writes the same value again.
    UNIT *output = line->output_unit ? line->output_unit : input;
    if (output)
        output->wait = line->tx_delay;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Scheduling of poll units

// Instructions from now until the simulated time when (at least 0).
static int32_t instructions_until(double when, double now)
{
    // Works in double and clamps before the conversion, because casting a double beyond the
    // int32_t range is undefined. Fractions are cut off, so a time 0.5 ahead counts as 0.
    double d = when - now;
    if (d <= 0)
        return 0;
    return d >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(d);
}

// Finds how soon the unit has work on any line of any open multiplexer. The caller's value is the
// upper limit and is only ever lowered: with 10000 given and a received character due in 1041, the
// result is 1041. The call is not a pure query, since it may also transmit queued output.
int32_t tmxr_poll_delay(UNIT *unit, int32_t instructions)
{
    int32_t result = instructions;
    double now = sim_clock_now();
    // Delay for work that is already due: 0 normally, but at least one instruction ahead while
    // events are being processed.
    int32_t due_now = events_in_progress ? 1 : 0;
    for (TMXR *mux : open_mux_list) {
        for (int32_t i = 0; i < mux->line_count; ++i) {
            TMXR_LINE *line = &mux->lines[i];
            if (line->input_unit == unit) {
                // Queued send data with a future time decides the input side of this line alone;
                // received bytes are looked at only when that is not the case. Both can only
                // shorten the result.
                if (line->send.extract < line->send.insert && line->send.next_time > now) {
                    result = std::min(result, instructions_until(line->send.next_time, now));
                } else if (line->rx_bps && line->rx_remove != line->rx_insert) {
                    result = std::min(result, line->rx_next_time > now
                                                  ? instructions_until(line->rx_next_time, now)
                                                  : due_now);
                }
            }
            // The output side is checked separately from the input side, since one unit can serve
            // both. Lines that are neither connected nor buffered, or have no output speed, are
            // passed over.
            if (line->output_unit == unit && (line->connected || line->tx_buffered) &&
                line->tx_bps) {
                // Output that is already due is sent right here. The checks below must come after
                // it, because they read the queue and tx_next_time as the sending left them.
                if (tmxr_tx_queued(line) && now >= line->tx_next_time)
                    tmxr_send_buffered_data(line);
                int32_t d;
                // Three outcomes: a future send time gives the distance to it, leftover bytes that
                // are due give due_now, and an empty queue gives the caller's own value, which
                // leaves the result unchanged.
                if (line->tx_next_time > now)
                    d = instructions_until(line->tx_next_time, now);
                else
                    d = tmxr_tx_queued(line) ? due_now : instructions;
                result = std::min(result, d);
            }
        }
    }
    return result;
}

static bool is_mux_poll_unit(const UNIT *unit)
{
    // Units that carry the timer flag are excluded even when they poll a multiplexer, since the
    // clock code schedules them and their interval must not be shortened for line traffic.
    return (unit->dyn_flags & UNITD_MUX_POLL) && !(unit->dyn_flags & UNITD_TIMER);
}

// Declared apart from its definition because GCC does not accept the format attribute after the
// declarator of a definition. The attribute makes the compiler check the arguments against the
// format.
static void trace_schedule(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void trace_schedule(const char *fmt, ...)
{
    // Tested first so that no formatting is done when this trace is off, as the function is called
    // on every scheduling.
    if (!dbg_wanted(TIMER_DBG_MUX, &sim_timer_dev))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(TIMER_DBG_MUX, &sim_timer_dev, nullptr, fmt, args);
    va_end(args);
}

// Schedules a unit by instruction count. Timer units go to the timer code unchanged; a polling
// unit may be moved forward to the next line activity but never later than asked; any other unit
// is queued with the count as given.
sim_status tmxr_activate(UNIT *unit, int32_t instructions)
{
    if (unit->dyn_flags & UNITD_TIMER)
        return sim_timer_activate_insts(unit, instructions);
    if (unit->dyn_flags & UNITD_MUX_POLL) {
        int32_t sooner = tmxr_poll_delay(unit, instructions);
        if (sooner < instructions) {
            trace_schedule("tmxr_activate() - scheduling %s after %d instructions rather than %d instructions\n",
                           unit_display_name(unit), sooner, instructions);
            instructions = sooner;
        } else {
            trace_schedule("tmxr_activate() - scheduling %s after %d instructions\n",
                           unit_display_name(unit), instructions);
        }
    }
    return event_queue_insert(unit, instructions);
}

// Schedules a unit by time. For a polling unit, pending line activity takes precedence and is
// queued in instructions; the microseconds are used when there is none, or when the unit is not a
// multiplexer poller.
sim_status tmxr_activate_after(UNIT *unit, double usecs)
{
    if (is_mux_poll_unit(unit)) {
        // The largest int32_t serves as the "nothing pending" mark: tmxr_poll_delay returns its
        // limit unchanged when no line has work for the unit, so a smaller result means that some
        // line does.
        constexpr int32_t longest = 2147483647;
        int32_t sooner = tmxr_poll_delay(unit, longest);
        if (sooner < 0) {
            trace_schedule("tmxr_activate_after() - scheduling %s for %u usecs produced overflow interval %d instructions, sceduling for %d instructions\n",
                           unit_display_name(unit), static_cast<uint32_t>(usecs), sooner, longest);
            sooner = tmxr_poll_delay(unit, longest);
        }
        if (sooner >= 0 && sooner < longest) {
            trace_schedule("tmxr_activate_after() - scheduling %s after %d instructions rather than %u usecs\n",
                           unit_display_name(unit), sooner, static_cast<uint32_t>(usecs));
            return event_queue_insert(unit, sooner);
        }
    }
    trace_schedule("tmxr_activate_after() - scheduling %s after %.0f usecs\n",
                   unit_display_name(unit), usecs);
    return event_schedule_after_usecs_d(unit, usecs);
}

// Instructions of one tick of the timer (10000 when it has no rate yet).
static int32_t tick_size(int32_t tmr)
{
    int32_t size = (tmr >= 0 && tmr <= SIM_NTIMERS) ? rtc_state[tmr].insts_per_tick : 0;
    // The fallback also keeps the division in tmxr_clock_coschedule from dividing by zero before a
    // timer has been calibrated.
    return size > 0 ? size : 10000;
}

sim_status tmxr_clock_coschedule(UNIT *unit, int32_t instructions)
{
    // Timer 0 is the default. The calibrated timer replaces it only when timer 0 has no tick rate
    // and a calibrated timer has been chosen; a negative calibrated_timer means none.
    int32_t tmr = 0;
    if (!rtc_state[0].ticks_per_second && calibrated_timer >= 0)
        tmr = calibrated_timer;
    int32_t size = tick_size(tmr);
    // Rounds to the nearest tick. With 10000 instructions per tick, 14999 becomes (14999 + 5000) /
    // 10000 = 1 tick and 15000 becomes 2, while anything below 5000 becomes 0. The 64-bit sum
    // keeps large counts from overflowing.
    int32_t ticks = static_cast<int32_t>((static_cast<int64_t>(instructions) + size / 2) / size);
    return tmxr_clock_coschedule_tmr(unit, tmr, ticks);
}

// Lets a unit run in step with a clock so that polling falls together with its ticks. Zero ticks
// are allowed and negative ones refused. A polling unit leaves that rhythm for one interval when a
// line needs service earlier.
sim_status tmxr_clock_coschedule_tmr(UNIT *unit, int32_t tmr, int32_t ticks)
{
    if (ticks < 0)
        return SCPE_ARG;
    if (is_mux_poll_unit(unit)) {
        // The argument value for the internal timer is not its index in rtc_state, so it is
        // translated for the tick_size lookup only. The call at the end still passes tmr as the
        // caller gave it.
        int32_t timer = tmr == SIM_INTERNAL_TIMER_ARG ? SIM_INTERNAL_TIMER : tmr;
        int64_t span = static_cast<int64_t>(ticks) * tick_size(timer);
        // The product is formed in 64 bits and clamped: 300000 ticks of 10000 instructions are
        // 3,000,000,000, more than an int32_t holds, and become 2147483647.
        int32_t wanted = span > 2147483647 ? 2147483647 : static_cast<int32_t>(span);
        int32_t sooner = tmxr_poll_delay(unit, wanted);
        // Only a strictly earlier need breaks the link with the clock. On a tie the unit stays
        // coscheduled, which keeps it aligned with the ticks.
        if (sooner < wanted) {
            trace_schedule("tmxr_clock_coschedule_tmr(tmr=%d) - scheduling %s after %d instructions rather than %d ticks (%d instructions)\n",
                           tmr, unit_display_name(unit), sooner, ticks, wanted);
            return event_queue_insert(unit, sooner);
        }
    }
    trace_schedule("tmxr_clock_coschedule_tmr(tmr=%d) - coscheduling %s after interval %d ticks\n",
                   tmr, unit_display_name(unit), ticks);
    return sim_clock_coschedule_tmr(unit, tmr, ticks);
}

// ---------------------------------------------------------------------------
// Line logs

static TMXR *mux_of(const void *desc)
{
    // SHOW routines receive the descriptor as a const pointer and SET routines as a plain one.
    // Dropping const here lets both share the helper, so SHOW code must itself take care not to
    // change the multiplexer.
    return static_cast<TMXR *>(const_cast<void *>(desc));
}

sim_status tmxr_set_line_log(int32_t n, const char *file, TMXR *mux)
{
    if (!file || !*file)
        return SCPE_2FARG;
    // A bad line number is reported as an internal error here, unlike a malformed one, which
    // tmxr_set_log refuses as an argument error before it calls this.
    if (!mux || n < 0 || n >= mux->line_count)
        return SCPE_IERR;
    TMXR_LINE *line = &mux->lines[n];
    tmxr_set_text(&line->log_name, nullptr);
    // The former log is given up before the new one is opened, so when the open fails the line
    // ends up with no log at all.
    tmxr_release_log(line);
    // Cuts the name to at most SOCK_TEXT_SIZE - 1 characters. strnlen also stops reading at that
    // limit.
    std::string name(file, strnlen(file, SOCK_TEXT_SIZE - 1));
    tmxr_set_text(&line->log_name, name.c_str());
    if (open_log_file(name.c_str(), false, &line->log_stream, &line->log_ref) != SCPE_OK) {
        // Name and stream are cleared together because the reports use different fields:
        // tmxr_show_log goes by log_name, tmxr_show_line_connection by log_stream. Leaving one set
        // would make them disagree.
        tmxr_set_text(&line->log_name, nullptr);
        line->log_stream = nullptr;
        return SCPE_OPENERR;
    }
    // The attach text of an attached unit is rebuilt from the current settings, so it must be
    // refreshed after the log has changed. A detached unit has none to refresh.
    if (mux->unit && (mux->unit->flags & UNITF_ATTACHED))
        tmxr_update_attach_text(mux, mux->unit);
    return SCPE_OK;
}

sim_status tmxr_clear_line_log(int32_t n, TMXR *mux)
{
    if (!mux || n < 0 || n >= mux->line_count)
        return SCPE_IERR;
    TMXR_LINE *line = &mux->lines[n];
    tmxr_release_log(line);
    tmxr_set_text(&line->log_name, nullptr);
    if (mux->unit && (mux->unit->flags & UNITF_ATTACHED))
        tmxr_update_attach_text(mux, mux->unit);
    return SCPE_OK;
}

// The line number at the start of a modifier value; SCPE_ARG when it is none.
static sim_status parse_line_number(const char *text, int32_t *n)
{
    const char *p = text;
    // Refuses empty text, signs and leading blanks at once. The cast is needed because isdigit is
    // undefined for negative char values.
    if (!isdigit(static_cast<unsigned char>(*p)))
        return SCPE_ARG;
    int64_t v = 0;
    // Stops as soon as the value passes 2147483647, so a long row of digits cannot overflow the
    // 64-bit sum. 2147483647 is still accepted, 2147483648 is not.
    while (isdigit(static_cast<unsigned char>(*p)) && v <= 0x7FFFFFFF)
        v = v * 10 + (*p++ - '0');
    // Characters left over, as in "3x", make the whole value invalid, and n is then left unset.
    if (*p || v > 0x7FFFFFFF)
        return SCPE_ARG;
    *n = static_cast<int32_t>(v);
    return SCPE_OK;
}

sim_status tmxr_set_log(UNIT *, int32_t, const char *value, void *desc)
{
    if (!value || !*value)
        return SCPE_2FARG;
    const char *eq = strchr(value, '=');
    if (!eq || !eq[1])
        return SCPE_2FARG;
    int32_t n;
    // The temporary string holds just the digits before the "=" and lives until the end of this
    // condition, long enough for the parser to read it.
    if (parse_line_number(std::string(value, eq).c_str(), &n) != SCPE_OK)
        return SCPE_ARG;
    return tmxr_set_line_log(n, eq + 1, mux_of(desc));
}

sim_status tmxr_set_nolog(UNIT *, int32_t, const char *value, void *desc)
{
    if (!value || !*value)
        return SCPE_2FARG;
    int32_t n;
    if (parse_line_number(value, &n) != SCPE_OK)
        return SCPE_ARG;
    return tmxr_clear_line_log(n, mux_of(desc));
}

sim_status tmxr_show_log(FILE *st, UNIT *, int32_t, const void *desc)
{
    TMXR *mux = mux_of(desc);
    for (int32_t i = 0; i < mux->line_count; ++i) {
        const TMXR_LINE *line = &mux->lines[i];
        if (line->log_name)
            out_fprintf(st, "line %d: logging to %s\n", i, line->log_name);
        else
            out_fprintf(st, "line %d: no logging\n", i);
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// DISCONNECT

sim_status tmxr_dscln(UNIT *unit, int32_t match, const char *value, void *desc)
{
    TMXR *mux = mux_of(desc);
    tmxr_debug_mux(TMXR_DBG_TRC, mux, "tmxr_dscln()\n");
    int32_t n;
    // A nonzero match means that the line number comes as a value. Otherwise the command was given
    // for a unit, and the position of that unit in its device is the line number.
    if (match) {
        if (!value || !*value)
            return SCPE_MISVAL;
        // Only the upper bound needs a test, since parse_line_number never yields a negative
        // number.
        if (parse_line_number(value, &n) != SCPE_OK || n >= mux->line_count)
            return SCPE_ARG;
    } else {
        DEVICE *dev = device_of_unit(unit);
        if (!dev)
            return SCPE_IERR;
        n = static_cast<int32_t>(unit_number(dev, unit));
        if (n < 0 || n >= mux->line_count)
            return SCPE_IERR;
    }
    TMXR_LINE *line = &mux->lines[n];
    // A line without a socket or serial port has nothing to disconnect, and the command still
    // succeeds.
    if (line->socket == TMXR_NO_SOCKET && !line->serial_port)
        return SCPE_OK;
    // The notice has to go out before the line is reset. Raw lines do not get it, because the text
    // would mix with their data.
    if (!line->no_telnet)
        tmxr_line_puts(line, "\r\nOperator disconnected line\r\n\n");
    // With -C a serial line is detached, which closes the port; without it the line is only reset,
    // the same as for a network connection.
    if (line->serial_port && (cmd_switches & swmask('C')))
        return tmxr_detach_ln(line);
    return tmxr_reset_ln_ex(line, false);
}

// ---------------------------------------------------------------------------
// SHOW texts

static bool line_in_use(const TMXR_LINE *line)
{
    // Neither an outgoing attempt still in progress nor a mere listening socket counts, so such
    // lines are missing from the connection counts.
    return line->socket != TMXR_NO_SOCKET || line->serial_port;
}

static int32_t connection_count(const TMXR *mux)
{
    int32_t count = 0;
    for (int32_t i = 0; i < mux->line_count; ++i)
        if (line_in_use(&mux->lines[i]))
            ++count;
    return count;
}

static void print_summary(FILE *st, const TMXR *mux)
{
    int32_t count = connection_count(mux);
    // Prints no newline, since show_one_multiplexer continues the same line. The plural is used
    // for every count but 1, so 0 gives "0 current connections".
    if (mux->line_count == 1)
        out_fprintf(st, "%s", count ? "connected" : "disconnected");
    else
        out_fprintf(st, "%d current connection%s", count, count == 1 ? "" : "s");
}

sim_status tmxr_show_summary(FILE *st, UNIT *, int32_t, const void *desc)
{
    print_summary(st, mux_of(desc));
    return SCPE_OK;
}

sim_status tmxr_show_line_status(FILE *st, UNIT *, int32_t match, const void *desc)
{
    TMXR *mux = mux_of(desc);
    int32_t shown = 0;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        // A multiplexer with a single line needs no number; -1 makes the two routines below leave
        // out their prefix.
        int32_t number = mux->line_count > 1 ? i : -1;
        if (line_in_use(line))
            ++shown;
        // Match 1 asks for connections and also lists idle lines under modem control, whose
        // signals are worth seeing. Match 0 asks for statistics and covers only lines in use.
        if (match == 1 && (line_in_use(line) || line->modem_control))
            tmxr_show_line_connection(st, line, number);
        else if (match == 0 && line_in_use(line))
            tmxr_show_line_statistics(st, line, number);
    }
    // Counts lines in use, not lines printed, so this text can follow the entries of idle
    // modem-controlled lines.
    if (shown == 0)
        out_fprintf(st, mux->line_count == 1 ? "disconnected\n" : "all disconnected\n");
    return SCPE_OK;
}

sim_status tmxr_show_lines(FILE *st, UNIT *, int32_t, const void *desc)
{
    out_fprintf(st, "lines=%d", mux_of(desc)->line_count);
    return SCPE_OK;
}

sim_status tmxr_show_line_connection(FILE *st, TMXR_LINE *line, int32_t number)
{
    if (number >= 0)
        out_fprintf(st, "line %d: ", number);
    if (line->socket != TMXR_NO_SOCKET || line->connecting_socket != TMXR_NO_SOCKET) {
        // Without a destination the peer called in. With one the connection was made from here,
        // and for datagrams the local port is named as well.
        if (!line->destination)
            out_fprintf(st, "Connection from IP address %s\n",
                        line->peer_address ? line->peer_address : "");
        else if (line->datagram)
            out_fprintf(st, "Datagram Connection from %s to remote port %s\n",
                        line->listen_port ? line->listen_port : "", line->destination);
        else
            out_fprintf(st, "Connection to remote port %s\n", line->destination);
    } else if (line->destination && !line->serial_port) {
        // A destination without any socket is an outgoing line between attempts. Serial ports also
        // keep their name in destination and are reported separately below.
        out_fprintf(st, "Connecting to remote port %s\n", line->destination);
    }
    if (line->socket != TMXR_NO_SOCKET) {
        // sock_names hands back heap strings that are freed here. Starting from nullptr keeps the
        // print and the free calls valid when a name is not supplied.
        char *local = nullptr;
        char *peer = nullptr;
        sock_names(line->socket, &local, &peer);
        out_fprintf(st, "Connection %s->%s\n", local ? local : "", peer ? peer : "");
        free(local);
        free(peer);
    }
    // For datagram lines the port is the local end of the connection and not a listener, so it is
    // left out here.
    if (line->listen_port && !line->datagram)
        out_fprintf(st, "Listening on port %s\n", line->listen_port);
    if (line->serial_port)
        out_fprintf(st, "Connected to serial port %s\n", line->destination ? line->destination : "");
    if (line->connect_time) {
        // Whole seconds are split into hours, minutes and seconds: 3725 prints as 01:02:05. A
        // connection younger than one second prints no duration.
        uint32_t seconds = (sim_os_msec() - line->connect_time) / 1000;
        if (seconds)
            out_fprintf(st, " %s %02d:%02d:%02d\n",
                        line->connecting_socket != TMXR_NO_SOCKET ? "Connecting for" : "Connected",
                        static_cast<int>(seconds / 3600), static_cast<int>((seconds / 60) % 60),
                        static_cast<int>(seconds % 60));
    } else {
        out_fprintf(st, " Line disconnected%s\n", line->tx_buffered ? " (buffered)" : "");
    }
    if (line->modem_control) {
        int32_t b = line->modem_bits;
        out_fprintf(st, " Modem Bits: %s%s%s%s%s%s\n", (b & TMXR_MDM_DTR) ? "DTR " : "",
                    (b & TMXR_MDM_RTS) ? "RTS " : "", (b & TMXR_MDM_DCD) ? "DCD " : "",
                    (b & TMXR_MDM_RNG) ? "RNG " : "", (b & TMXR_MDM_CTS) ? "CTS " : "",
                    (b & TMXR_MDM_DSR) ? "DSR " : "");
    }
    // The telnet setting is shown only for stream sockets, as it does not describe serial or
    // datagram traffic.
    if (line->socket != TMXR_NO_SOCKET && !line->serial_port && !line->datagram)
        out_fprintf(st, " %s\n", line->no_telnet ? "Telnet disabled (RAW data)" : "Telnet protocol");
    if (line->send.buffer)
        send_show(st, &line->send);
    if (line->expect.rule_count)
        expect_show_rules(st, &line->expect);
    if (line->log_stream)
        out_fprintf(st, " Logging to %s\n", line->log_name ? line->log_name : "");
    return SCPE_OK;
}

sim_status tmxr_show_line_statistics(FILE *st, TMXR_LINE *line, int32_t number)
{
    if (number >= 0)
        out_fprintf(st, "Line %d:", number);
    if (line->socket != TMXR_NO_SOCKET || line->connecting_socket != TMXR_NO_SOCKET ||
        line->serial_port) {
        out_fprintf(st, "  input (%s)", line->rx_enabled ? "on" : "off");
        // The input count is the plain difference of the two indices. The output count below goes
        // through tmxr_tx_queued, which allows for wrapping: size 1000, insert 10 and remove 990
        // give 20 bytes.
        if (line->rx_total)
            out_fprintf(st, " queued/total = %d/%d", line->rx_insert - line->rx_remove,
                        line->rx_total);
        if (line->rx_packets)
            out_fprintf(st, " packets = %d", line->rx_packets);
        out_fprintf(st, "\n  output (%s)", line->tx_enabled ? "on" : "off");
        if (line->tx_total)
            out_fprintf(st, " queued/total = %d/%d", tmxr_tx_queued(line), line->tx_total);
        if (line->tx_packet_size || line->tx_packets)
            out_fprintf(st, " packet data queued/packets sent = %d/%d",
                        line->tx_packet_size - line->tx_packet_offset, line->tx_packets);
        out_fprintf(st, "\n");
        if (line->rx_bps) {
            // One number is printed when both directions run at the same speed, otherwise
            // input/output.
            if (line->rx_bps == line->tx_bps)
                out_fprintf(st, "  speed = %u", line->rx_bps);
            else
                out_fprintf(st, "  speed = %u/%u", line->rx_bps, line->tx_bps);
            if (line->bps_factor > 1.0)
                out_fprintf(st, "*%.0f", line->bps_factor);
            out_fprintf(st, " bps\n");
        }
    } else {
        out_fprintf(st, " not connected\n");
    }
    if (line->tx_buffered) {
        out_fprintf(st, "  output buffer size = %d\n", line->tx_size);
        // Once more bytes have gone through than the ring holds, it is full of old and new output
        // and its size is printed; with size 32768 and a total of 40000 that is 32768. Before that
        // the insert index tells how much was stored.
        if (line->tx_total || line->tx_insert)
            out_fprintf(st, "  bytes in buffer = %d\n",
                        line->tx_total > line->tx_size ? line->tx_size : line->tx_insert);
    }
    if (line->tx_dropped)
        out_fprintf(st, "  dropped = %d\n", line->tx_dropped);
    if (line->tx_stalled)
        out_fprintf(st, "  stalled = %d\n", line->tx_stalled);
    return SCPE_OK;
}

static void print_speed(FILE *st, const TMXR_LINE *line)
{
    if (line->rx_bps) {
        out_fprintf(st, ", Speed=%d", static_cast<int>(line->rx_bps));
        if (line->bps_factor != 1.0)
            out_fprintf(st, "*%.0f", line->bps_factor);
        out_fprintf(st, " bps");
    } else if (line->bps_factor != 1.0) {
        // A factor can be set before any speed is known. It is then shown without a speed, for
        // instance as "*8".
        out_fprintf(st, ", Speed=*%.0f bps", line->bps_factor);
    }
}

// The unit all lines share in that role, or NULL.
static UNIT *shared_unit(const TMXR *mux, UNIT *TMXR_LINE::*role)
{
    // The role is a pointer to member, so one loop serves input and output units. A multiplexer
    // without lines, lines that differ and lines that all have no unit give the same NULL, and the
    // caller then prints nothing.
    UNIT *shared = mux->line_count ? mux->lines[0].*role : nullptr;
    for (int32_t i = 1; i < mux->line_count; ++i)
        if (mux->lines[i].*role != shared)
            return nullptr;
    return shared;
}

static void show_one_multiplexer(FILE *st, TMXR *mux)
{
    out_fprintf(st, "Multiplexer device: %s", device_display_name(mux->device));
    if (mux->line_count > 1)
        out_fprintf(st, ", lines=%d", mux->line_count);
    if (mux->packet)
        out_fprintf(st, ", Packet");
    if (mux->datagram)
        out_fprintf(st, ", UDP");
    if (mux->no_telnet)
        out_fprintf(st, ", Telnet=disabled");
    if (mux->modem_control)
        out_fprintf(st, ", ModemControl=enabled");
    if (mux->buffered)
        out_fprintf(st, ", Buffered=%d", mux->buffered);
    UNIT *output = shared_unit(mux, &TMXR_LINE::output_unit);
    UNIT *input = shared_unit(mux, &TMXR_LINE::input_unit);
    if (output)
        out_fprintf(st, ", Output Unit: %s", unit_display_name(output));
    if (input)
        out_fprintf(st, ",\n    Input Polling Unit: %s", unit_display_name(input));
    // Named only when it differs from the shared input unit, which was printed just before. If the
    // lines have no common input unit, it is printed as well.
    if (mux->unit && mux->unit != input)
        out_fprintf(st, ", Connection Polling Unit: %s", unit_display_name(mux->unit));
    // The text is allocated for the caller and must be freed after printing.
    char *attach = tmxr_attach_text(mux);
    out_fprintf(st, ",\n    attached to %s, ", attach ? attach : "");
    free(attach);
    print_summary(st, mux);
    out_fprintf(st, ", sessions=%d", mux->sessions);
    // A single line gets its speed in the heading, because the loop over the lines below is not
    // reached for it.
    if (mux->line_count == 1 && mux->lines[0].rx_bps) {
        out_fprintf(st, ", Speed=%d", static_cast<int>(mux->lines[0].rx_bps));
        if (mux->lines[0].bps_factor != 1.0)
            out_fprintf(st, "*%.0f", mux->lines[0].bps_factor);
        out_fprintf(st, " bps");
    }
    out_fprintf(st, "\n");
    if (mux->ring_start)
        out_fprintf(st, "    incoming Connection from: %s ringing for %d milliseconds\n",
                    mux->ring_address ? mux->ring_address : "",
                    static_cast<int>(sim_os_msec() - mux->ring_start));
    if (mux->line_count <= 1)
        return;
    for (int32_t i = 0; i < mux->line_count; ++i) {
        TMXR_LINE *line = &mux->lines[i];
        // From here on a line mostly prints what sets it apart from the multiplexer, such as its
        // own device, telnet mode, units or modem control, so common settings are not repeated for
        // each line.
        if (line->debug_device && line->debug_device != mux->device)
            out_fprintf(st, "Device: %s ", device_display_name(line->debug_device));
        out_fprintf(st, "Line: %d", i);
        // A negative connected value marks a disabled line; code that tests the field for truth
        // alone would take it for a connected one.
        if (line->connected < 0)
            out_fprintf(st, " - Disabled");
        if (line->no_telnet != mux->no_telnet)
            out_fprintf(st, " - %stelnet", line->no_telnet ? "no" : "");
        if (line->input_unit && line->input_unit != mux->unit)
            out_fprintf(st, " - Unit: %s", unit_display_name(line->input_unit));
        if (line->output_unit && line->output_unit != line->input_unit)
            out_fprintf(st, " - Output Unit: %s", unit_display_name(line->output_unit));
        if (line->modem_control != mux->modem_control)
            out_fprintf(st, ", ModemControl=%s", line->modem_control ? "enabled" : "disabled");
        if (line->loopback)
            out_fprintf(st, ", Loopback");
        print_speed(st, line);
        out_fprintf(st, "\n");
        // Active, connecting and listening lines get both reports. No number is passed, as the
        // line number has just been printed.
        if (line->socket != TMXR_NO_SOCKET || line->connecting_socket != TMXR_NO_SOCKET ||
            line->serial_port || line->listen_socket != TMXR_NO_SOCKET) {
            tmxr_show_line_connection(st, line);
            tmxr_show_line_statistics(st, line);
        } else if (line->modem_control || line->tx_buffered) {
            tmxr_show_line_connection(st, line);
        }
    }
}

sim_status show_multiplexer_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    char name[CMD_LINE_SIZE];
    const char *rest = scan_token(skip_spaces(text ? text : ""), name);
    // At most one name is allowed; anything but blanks after it is an error.
    if (*skip_spaces(rest))
        return SCPE_2MARG;
    // Without a name every attached multiplexer is shown. Having none is reported in the output
    // and is not an error.
    if (!name[0]) {
        if (open_mux_list.empty()) {
            out_fprintf(st, "No Attached Multiplexer Devices\n");
            return SCPE_OK;
        }
        for (TMXR *mux : open_mux_list)
            show_one_multiplexer(st, mux);
        return SCPE_OK;
    }
    DEVICE *dev = lookup_device(name);
    for (TMXR *mux : open_mux_list) {
        // dev is NULL for an unknown name. The test keeps that from matching a multiplexer whose
        // device is NULL, and the name then ends in the same message as a device that is not
        // attached.
        if (dev && mux->device == dev) {
            show_one_multiplexer(st, mux);
            return SCPE_OK;
        }
    }
    return msg_status(SCPE_ARG, "Multiplexer device %s not found or attached\n", name);
}

// ---------------------------------------------------------------------------
// ATTACH help

// The multiplexer of a device: its help context (where multiplexer devices
// keep their TMXR), else the one its units were linked to at attach.
static TMXR *device_mux(DEVICE *dev)
{
    if (dev->help_context)
        return static_cast<TMXR *>(dev->help_context);
    // lib_link has no type of its own, so it is taken for a TMXR only on units flagged as
    // multiplexer pollers.
    for (uint32_t i = 0; i < dev->unit_count; ++i)
        if (dev->units[i].lib_link && (dev->units[i].dyn_flags & UNITD_MUX_POLL))
            return static_cast<TMXR *>(dev->units[i].lib_link);
    // Last resort: search the attached multiplexers for one that belongs to the device. NULL
    // remains possible, and the caller has to handle it.
    for (TMXR *mux : open_mux_list)
        if (mux->device == dev)
            return mux;
    return nullptr;
}

sim_status tmxr_attach_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    TMXR *mux = device_mux(dev);
    const char *name = device_display_name(dev);
    // Without a multiplexer the help describes a single line with neither modem control nor a
    // speed set by the program. The line count selects between the Line=n forms and the plain
    // ones.
    int32_t lines = mux ? mux->line_count : 1;
    bool modem = mux && mux->modem_control;
    bool by_program = mux && mux->speed_by_program;
// A shorthand for this function only, removed again at its end so that the short name cannot
// affect later code.
#define p(...) out_fprintf(st, __VA_ARGS__)
    p("%s Multiplexer Attach Help\n\n", name);
    p("The %s multiplexer can be attached to a telnet listening port:\n\n", name);
    p("   sim> ATTACH %s {interface:}port\n\n", name);
    p("Incoming telnet connections then take the %s lines.  Add ;notelnet\n", name);
    p("after the port for connections that carry raw data.\n\n");
    if (lines > 1) {
        p("Per-line modem control can be chosen with Line=n,Modem and Line=n,NoModem:\n\n");
        p("   sim> ATTACH %s Line=2,Modem\n\n", name);
    }
    p("Output written while nobody is connected can be kept and replayed to the\n");
    p("next connection:\n\n");
    p("   sim> ATTACH %s Buffered{=bytes}\n\n", name);
    p("The default buffer size is 32k bytes, the max buffer size is 1024k bytes\n\n");
    p("The output of the lines can be logged:\n\n");
    p("   sim> ATTACH %s Log=filename\n\n", name);
    if (lines > 1)
        p("Each line then logs to the file name with _n added (n being the line number).\n\n");
    p("A line can be connected to a host serial port, named by the operating\n");
    p("system's name or by the generic names serN as SHOW SERIAL lists them:\n\n");
    if (lines > 1)
        p("   sim> ATTACH %s Line=n,Connect=ser0\n\n", name);
    else
        p("   sim> ATTACH %s Connect=ser0\n\n", name);
    if (lines > 1)
        p("Valid line numbers are from 0 thru %d\n\n", lines - 1);
    // When the simulated system sets the speed, the list of rates is left out and only the factor
    // is offered, which persists as tmxr_set_line_speed keeps it.
    if (by_program) {
        p("The %s simulator programmatically sets the %s port speed; a speed\n", simulator_name,
          name);
        p("factor can still be given as Speed=*factor.\n\n");
    } else {
        p("Lines can be paced to a speed with Speed=bps, one of:\n\n");
        // This list is written by hand and not produced from speed_table, so a change to the table
        // does not show up here by itself.
        p("   0 50 75 110 134 150 300 600 1200 1800 2000 2400\n");
        p("   3600 4800 7200 9600 19200 38400 57600 76800 115200\n\n");
        p("A speed of 0 delivers input as fast as it arrives.\n");
    }
    p("The speed can be multiplied by a factor from 1 thru 32, in the form\n");
    p("speed*factor or *factor.  A factor given at attach time persists over\n");
    p("speed changes made by the simulated system.\n\n");
    // With modem control the simulated system sets the serial parameters, so the syntax for giving
    // them at attach is explained only without it.
    if (!modem) {
        p("A serial port's line parameters can follow its name:\n\n");
        p("   sim> ATTACH %s Connect=ser0;<rate>-<charsize><parity><stopbits>\n\n", name);
        p("Character sizes are 5 to 8, parity N, E, O, M or S, stop bits 1, 1.5 or 2;\n");
        p("the default is 9600-8N1.\n\n");
    } else {
        p("Serial line parameters are set by the simulated operating system.\n\n");
    }
    p("With -V a connection message is written to a serial port when it is attached.\n\n");
    if (lines > 1) {
        p("A line can have its own listening port:\n\n");
        p("   sim> ATTACH %s Line=n,port{;notelnet}\n\n", name);
        p("A line can make an outgoing connection, one-way or as a symmetric virtual\n");
        p("null-modem connection with a listening port on the same line:\n\n");
        p("   sim> ATTACH %s Line=n,Connect=host:port\n", name);
        p("   sim> ATTACH %s Line=n,port,Connect=host:port\n\n", name);
        p("Incoming connections on such a line are compared with the destination host.\n\n");
    } else {
        p("The line can make an outgoing connection:\n\n");
        p("   sim> ATTACH %s Connect=host:port\n\n", name);
    }
    p("In loopback mode outgoing data arrives as input; DTR is reflected as DCD\n");
    p("and DSR, RTS as CTS:\n\n");
    p("   sim> ATTACH %s Loopback\n", name);
    if (lines > 1) {
        p("   sim> ATTACH %s Line=n,Loopback\n\n", name);
        p("A line can be disabled:\n\n");
        p("   sim> ATTACH %s Line=n,Disable\n\n", name);
    } else {
        // Supplies the blank line after the Loopback example, which ends in a single newline; in
        // the other branch the Line=n example follows directly.
        p("\n");
    }
    p("DETACH %s closes every connection and port.\n\n", name);
    p("A line is disconnected with SET %s %s=n (a serial port has DTR dropped\n", name,
      "DISCONNECT");
    p("for 500 ms); with -C a serial port line is closed.\n");
#undef p
    return SCPE_OK;
}
