// SHOW: the global SHOW keywords, device and unit displays with their
// modifiers, and the framework's own displays (configuration, queue, time,
// names, ON state, current directory, version).

#include <cstring>
#include <string>

#include "host/sim_hostinfo.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"
#include "scp.h"
#include "scp_setshow.h"
#include "sim_event.h"
#include "sim_output.h"

namespace {

// Runs a SHOW command: it picks the output streams, resolves the first word to a device, unit,
// global keyword or modifier of the default device, and lets table rows do the printing.
// show_command calls show_dispatch once per stream, so the handlers run again on the same text for
// the log and debug output. Handlers share one signature; a null device means the keyword was used
// globally, which lets one function serve both the global and the device table. Switches collect
// in cmd_switches, so a handler must parse its trailing switches before it calls a display that
// reads them, such as show_device or print_capacity_text.
show_handler show_config, show_queue, show_time, show_modifiers, show_names,
    show_show_commands, show_version_command, show_default, show_on, show_radix;

}   // namespace

// ---------------------------------------------------------------------------
// The global SHOW table (TELNET has no help text), and the SHOW tables of
// every device and unit.

SHOWTAB show_command_table[] = {
    {"CONFIGURATION", show_config, 0, "*Commands SHOW Configuration", nullptr},
    {"DEVICES", show_config, 1, "*Commands SHOW Configuration", nullptr},
    {"FEATURES", show_config, 2, "*Commands SHOW Configuration", nullptr},
    {"QUEUE", show_queue, 0, "*Commands SHOW Queue", nullptr},
    {"TIME", show_time, 0, "*Commands SHOW Time", nullptr},
    {"MODIFIERS", show_modifiers, 0, "*Commands SHOW Modifiers", nullptr},
    {"NAMES", show_names, 0, "*Commands SHOW Names", nullptr},
    {"SHOW", show_show_commands, 0, "*Commands SHOW Show_Commands", nullptr},
    {"VERSION", show_version_command, 1, "*Commands SHOW Version", nullptr},
    {"DEFAULT", show_default, 0, "*Commands SHOW Default", nullptr},
    {"CONSOLE", show_console_command, 0, "*Commands SHOW Console", nullptr},
    {"REMOTE", show_remote_command, 0, "*Commands SHOW Remote", nullptr},
    {"BREAK", show_break_command, 0, "*Commands SHOW Breakpoints", nullptr},
    {"LOG", show_log, 0, "*Commands SHOW Log", nullptr},
    {"TELNET", show_telnet_command, 0, nullptr, nullptr},
    {"DEBUG", show_debug, 0, "*Commands SHOW Debug", nullptr},
    {"THROTTLE", show_throttle_command, 0, "*Commands SHOW Throttle", nullptr},
    {"ASYNCH", show_asynch_command, 0, "*Commands SHOW Asynch", nullptr},
    {"ETHERNET", eth_show_command, 0, "*Commands SHOW Ethernet", nullptr},
    {"SERIAL", show_serial_command, 0, "*Commands SHOW Serial", nullptr},
    {"MULTIPLEXER", show_multiplexer_command, 0, "*Commands SHOW Multiplexer", nullptr},
    {"MUX", show_multiplexer_command, 0, "*Commands SHOW Multiplexer", nullptr},
    {"VIDEO", show_video_command, 0, "*Commands SHOW Video", nullptr},
    {"CLOCKS", show_clocks_command, 0, "*Commands SHOW Clocks", nullptr},
    {"SEND", show_send_command, 0, "*Commands SHOW Send", nullptr},
    {"EXPECT", show_expect_command, 0, "*Commands SHOW Expect", nullptr},
    {"ON", show_on, 0, "*Commands SHOW On", nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// Searched only after the device's own modifier rows, so a modifier that matches the same word
// hides an entry here. MODIFIERS, NAMES and SHOW reuse the global handlers, which then get a
// device and limit their output to it.
SHOWTAB device_show_table[] = {
    {"RADIX", show_radix, 0, nullptr, nullptr},
    {"DEBUG", show_device_debug, 0, nullptr, nullptr},
    {"MODIFIERS", show_modifiers, 0, nullptr, nullptr},
    {"NAMES", show_names, 0, nullptr, nullptr},
    {"SHOW", show_show_commands, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// The argument 1 reaches show_device_debug as its flag and selects the single-unit form; the
// device table passes 0.
SHOWTAB unit_show_table[] = {
    {"DEBUG", show_device_debug, 1, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// Edits the global table in place. A second call finds no VIDEO row and changes nothing.
void trim_show_table()
{
    if (machine_has_video)
        return;
    SHOWTAB *row = show_command_table;
    // Stops at the terminator when there is no VIDEO row, and the copy loop below then does not
    // run.
    while (row->name && strcmp(row->name, "VIDEO") != 0)
        ++row;
    // Moves each later row up by one. The test reads the row's name before that row is
    // overwritten, so the last pass copies the null terminator over ON and the loop ends on the
    // old terminator.
    for (; row->name; ++row)
        row[0] = row[1];
}

// SHOW VIDEO: the video window library's report.
sim_status show_video_command(FILE *st, DEVICE *, UNIT *unit, int32_t arg, const char *)
{
    return vid_show(st, unit, arg, nullptr);
}

// ---------------------------------------------------------------------------
// SHOW and its dispatch

sim_status show_command(int32_t, const char *text)
{
    sim_status st = SCPE_OK;
    text = take_command_options(CMDOPT_OUT_FILE, text, &st);
    if (!text)
        return st;
    // With an output file option the display goes to that file alone, and the file is closed
    // whether or not the display succeeded. The log and debug streams get no copy.
    if (options_out_file) {
        st = show_dispatch(options_out_file, text);
        close_options_out_file();
        return st;
    }
    st = show_dispatch(stdout, text);
    // The log and the debug output receive the same display; a failing
    // display already sent its message there.
    if (bare_status(st) != SCPE_OK || output_redirected())
        return st;
    // The text is parsed and displayed anew for each stream, so a display routine can run up to
    // three times for one command and must give the same result each time.
    if (log_stream && log_stream != stdout)
        show_dispatch(log_stream, text);
    // When debug output shares the log's stream, the comparison keeps the display from appearing
    // there twice.
    if (debug_stream && debug_stream != stdout && debug_stream != log_stream)
        show_dispatch(debug_stream, text);
    // The result is that of the first display; failures while repeating it for the log or debug
    // stream are dropped.
    return st;
}

namespace {

// Whether word names a modifier of the default device that SHOW displays.
bool default_device_shows(DEVICE *dev, const char *word)
{
    for (MODTAB *row = dev->modifiers; row && row->mask; ++row) {
        if (row->mask & MODF_EXTENDED) {
            if ((row->mask & MODF_DEVICE) && row->show_text &&
                keyword_matches(word, row->show_text))
                return true;
        } else if (!(row->mask & 1) && row->set_keyword &&
                   keyword_matches(word, row->set_keyword)) {
            return true;
        }
    }
    return showtab_find(device_show_table, word) != nullptr;
}

// Finds the first row that can be displayed by name at this level. A row needs both a display
// routine and a show text, so a plain flag row that only has text is passed over and the item
// falls through to the fixed table.
MODTAB *find_show_modifier(DEVICE *dev, uint32_t level, const char *item)
{
    for (MODTAB *row = dev->modifiers; row && row->mask; ++row) {
        // Both the level and an extended row carry MODF_EXTENDED, so the test is narrowed to the
        // device and unit bits; otherwise every extended row would match at either level. Rows
        // that are not extended are not filtered by level.
        if ((row->mask & MODF_EXTENDED) && !(row->mask & level & (MODF_DEVICE | MODF_UNIT)))
            continue;
        if (row->display && row->show_text && keyword_matches(item, row->show_text))
            return row;
    }
    return nullptr;
}

}   // namespace

// Names are tried in a fixed order: device or unit first, then global keyword, then a modifier of
// the default device. A device whose name matches a global keyword therefore takes precedence over
// it.
sim_status show_dispatch(FILE *st, const char *text)
{
    char word[CMD_LINE_SIZE];
    sim_status r;
    const char *rest = take_command_word(text, word, &r);
    if (!rest)
        return r;
    // Keeps the start of the first word, because the default device case has to read that word
    // again as an item, including any "=value" part.
    text = skip_spaces(take_switches(text));   // the text from its first word on
    UNIT *unit;
    uint32_t level;
    DEVICE *dev = find_device_or_unit(word, &unit, &level);
    SHOWTAB *table = level == MODF_LEVEL_DEVICE ? device_show_table : unit_show_table;
    if (dev) {
        if (level == MODF_LEVEL_UNIT && !unit)
            return SCPE_NXUN;
        // A disabled unit is refused, whereas a disabled device is accepted here and show_device
        // reports it as disabled.
        if (level == MODF_LEVEL_UNIT && (unit->flags & UNITF_DISABLED))
            return SCPE_UDIS;
    } else if (SHOWTAB *row = showtab_find(show_command_table, word)) {
        // A global handler gets the remaining text unparsed and checks its own switches and
        // arguments.
        return row->action(st, nullptr, nullptr, row->arg, rest);
    } else {
        // Cuts the local copy so that the lookup sees just the keyword; text still holds the value
        // for the item loop.
        cut_at_equals(word);
        dev = default_device;
        if (!dev || !default_device_shows(dev, word))
            return SCPE_NXDEV;
        unit = dev->units;
        level = MODF_LEVEL_DEVICE;
        table = device_show_table;
        // Restarts parsing at the first word, so that word becomes the first item for the default
        // device instead of being consumed as a target name.
        rest = text;
    }
    // A bare name displays the whole device or unit. Flag 0 lists the enabled units too, and count
    // -1 makes show_unit print the unit's name without an indent.
    if (!*rest)
        return level == MODF_LEVEL_DEVICE ? show_device(st, dev, 0) : show_unit(st, unit, -1);
    rest = take_switches(rest);
    if (!rest)
        return SCPE_INVSW;
    // Handles comma-separated items from left to right and stops at the first failure; output from
    // earlier items has already been written by then.
    while (*rest) {
        char item[CMD_LINE_SIZE];
        rest = scan_token(rest, item, ',');
        char *value = cut_at_equals(item);
        if (MODTAB *row = find_show_modifier(dev, level, item)) {
            // Refuses a value for rows that do not declare one, before the display routine can
            // receive it in place of its descriptor.
            if (value && !(row->mask & MODF_SHOW_VALUE))
                return SCPE_ARG;
            r = show_one_modifier(st, unit, row, value, 1);
        } else if (SHOWTAB *entry = showtab_find(table, item)) {
            // Table handlers get an empty string when no value was given, which their argument
            // checks accept as no argument. A given value arrives as text, so DEBUG=X ends in
            // SCPE_2MARG.
            r = entry->action(st, dev, unit, entry->arg, value ? value : "");
        } else {
            r = dev->modifiers ? SCPE_NXPAR : SCPE_NOPARAM;
        }
        if (r != SCPE_OK)
            return r;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Device and unit displays

sim_status show_device(FILE *st, DEVICE *dev, int32_t flag)
{
    out_fprintf(st, "%s", device_display_name(dev));
    bool described = false;
    // The description closes the name's line, so what follows starts on a fresh one; described
    // records this for the line-end choices below.
    if ((flag == 2 || (cmd_switches & swmask('D'))) && dev->description) {
        out_fprintf(st, "\t%s\n", dev->description(dev));
        described = true;
    }
    if (dev->flags & DEVF_DISABLED) {
        out_fprintf(st, "\tdisabled\n");
        return SCPE_OK;
    }
    // A disabled unit counts only if it can be enabled again. With two units enabled, one disabled
    // but able to return and one permanently disabled, counted is 3 and the text is "3 units",
    // though only the two enabled ones are listed.
    int32_t enabled = 0, may_enable = 0;
    for (uint32_t i = 0; i < dev->unit_count; ++i) {
        uint32_t flags = dev->units[i].flags;
        if (!(flags & UNITF_DISABLED))
            ++enabled;
        else if (flags & UNITF_CAN_DISABLE)
            ++may_enable;
    }
    int32_t items = 0;
    // Device-level rows are displayed with the device's first unit as the unit argument.
    show_all_modifiers(st, dev, dev->units, MODF_LEVEL_DEVICE, &items);
    int32_t counted = enabled + may_enable;
    if (dev->unit_count) {
        if (enabled == 0)
            out_fprintf(st, "%sall units disabled\n", items ? ", " : "\t");
        else if (counted > 1)
            out_fprintf(st, "%s%d units\n", items ? ", " : "\t", counted);
        else if (flag != 2 || !described || items)
            out_fprintf(st, "\n");
    } else if (items || !described) {
        // A device without units ends its line here, also when it shows
        // nothing but its name.
        out_fprintf(st, "\n");
    }
    // The count passed on shapes each unit's line: above 1 the name is printed, while at exactly 1
    // the unit needs no name because the device line already gave it.
    if (flag == 0)
        for (uint32_t i = 0; i < dev->unit_count; ++i)
            if (!(dev->units[i].flags & UNITF_DISABLED))
                show_unit(st, &dev->units[i], counted);
    return SCPE_OK;
}

sim_status show_unit(FILE *st, UNIT *unit, int32_t count)
{
    DEVICE *dev = device_of_unit(unit);
    if (!dev)
        return SCPE_IERR;
    // Capacity, attachment and modifiers share this counter, which supplies the separators and the
    // line wrapping in show_all_modifiers.
    int32_t items = 0;
    if (count > 1)
        out_fprintf(st, "  %s%u", device_display_name(dev), unit_number(dev, unit));
    else if (count < 0)
        out_fprintf(st, "%s%u", device_display_name(dev), unit_number(dev, unit));
    if (unit->flags & UNITF_FIX_CAPACITY) {
        out_fprintf(st, "\t%s", print_capacity_text(dev, unit));
        ++items;
    }
    if (unit->flags & UNITF_ATTACHED) {
        out_fprintf(st, "%sattached to %s%s", items ? ", " : "\t",
                    unit->file_name ? unit->file_name : "",
                    (unit->flags & UNITF_READ_ONLY) ? ", read only" : "");
        ++items;
    } else if (unit->flags & UNITF_ATTACHABLE) {
        out_fprintf(st, "%snot attached", items ? ", " : "\t");
        ++items;
    }
    show_all_modifiers(st, dev, unit, MODF_LEVEL_UNIT, &items);
    // A sole unit with nothing to report has printed nothing, so its newline is left out to avoid
    // an empty line. In the other cases a name or an item is waiting for its line end.
    if (items || count != 1)
        out_fprintf(st, "\n");
    return SCPE_OK;
}

// Displays the rows that apply at the level, continuing the caller's item count. Extended rows are
// chosen by their level bits; plain rows appear only for a unit whose masked flags equal the row's
// match value. Failures of display routines do not reach the caller.
sim_status show_all_modifiers(FILE *st, DEVICE *dev, UNIT *unit, uint32_t level,
                              int32_t *items)
{
    sim_status last = SCPE_OK;
    for (MODTAB *row = dev->modifiers; row && row->mask; ++row) {
        if (!row->show_text)
            continue;
        if (row->mask & MODF_EXTENDED) {
            if (!(row->mask & level & (MODF_DEVICE | MODF_UNIT)) || (row->mask & MODF_NOT_SHOWN))
                continue;
        } else if (level != MODF_LEVEL_UNIT || !unit ||
                   (unit->flags & row->mask) != row->match) {
            continue;
        }
        // Wraps after three items. If capacity and attachment already made items 2, the first
        // modifier becomes the third on that line and the second modifier starts a new line with a
        // tab.
        if (*items > 2) {
            out_fprintf(st, "\n");
            *items = 0;
        }
        // A display routine that returned a failure leaves its separator and its place in the
        // count to the next row, so no second comma follows the first.
        if (last == SCPE_OK) {
            out_fprintf(st, "%s", *items ? ", " : "\t");
            ++*items;
        }
        if (row->display) {
            last = row->display(st, unit, static_cast<int32_t>(row->match), row->descriptor);
        } else {
            out_fprintf(st, "%s", row->show_text);
            last = SCPE_OK;
        }
    }
    return SCPE_OK;
}

// A given value replaces the row's descriptor as the last argument of the display routine, so a
// routine that accepts values must be able to handle either.
sim_status show_one_modifier(FILE *st, UNIT *unit, MODTAB *row, const char *value,
                             int32_t line_end)
{
    sim_status r = SCPE_OK;
    if (row->display)
        r = row->display(st, unit, static_cast<int32_t>(row->match),
                         value ? value : row->descriptor);
    else
        out_fprintf(st, "%s", row->show_text);
    // No newline is added for extended rows marked MODF_NOT_SHOWN; the display routine's own
    // output has to end the line.
    bool not_shown = (row->mask & MODF_EXTENDED) && (row->mask & MODF_NOT_SHOWN);
    if (line_end && !not_shown)
        out_fprintf(st, "\n");
    // A display routine's own failure (a bad value) is the result.
    return bare_status(r) >= SCPE_BASE ? r : SCPE_OK;
}

// The result lives in one static buffer that the next call overwrites, so use or copy it before
// calling again.
const char *print_capacity_text(DEVICE *dev, UNIT *unit)
{
    static char text[80];
    uint64_t scale = ((unit->flags & UNITF_BINARY_K) || (cmd_switches & swmask('B'))) ? 1024 : 1000;
    uint64_t value = unit->capacity * ((dev->flags & DEVF_SECTORS) ? 512 : 1);
    const char *prefix = "";
    // A larger prefix is used only from ten of its units upward, and division truncates. With
    // scale 1000, 9,999,999 gives 9999K and 10,000,000 gives 10M; 19,999 gives 19K.
    if (value >= 10 * scale * scale) {
        value /= scale * scale;
        prefix = "M";
    } else if (value >= 10 * scale) {
        value /= scale;
        prefix = "K";
    }
    // A zero step counts as 1, which also avoids dividing by zero. A width of 16 with step 2 gives
    // 8 bits per address and the letter B; with step 1 it gives W.
    uint32_t step = dev->addr_step ? dev->addr_step : 1;
    const char *unit_letter = (dev->data_width / step <= 8) ? "B" : "W";
    snprintf(text, sizeof text, "%llu%s%s", static_cast<unsigned long long>(value), prefix,
             unit_letter);
    return text;
}

// ---------------------------------------------------------------------------
// Device debug flags

namespace {

// The names of the rows whose whole mask is set, separated by ";".
void print_debug_names(FILE *st, const DEBTAB *table, uint32_t mask)
{
    const char *separator = "";
    // Table order matters, since printed bits are removed from the mask. For mask 3, rows with
    // masks 1, 2 and 3 print the first two names and stop; with the mask 3 row first, only that
    // name appears. Bits that no row covers are not reported.
    for (const DEBTAB *row = table; mask && row->name; ++row) {
        // A row with a zero mask would otherwise pass the whole-mask test every time and be
        // printed.
        if (row->mask == 0 || (mask & row->mask) != row->mask)
            continue;
        out_fprintf(st, "%s%s", separator, row->name);
        separator = ";";
        mask &= ~row->mask;
    }
}

void show_unit_debug(FILE *st, DEVICE *dev, UNIT *unit)
{
    // Units without debug flags print nothing, so the device display lists only units that have
    // some.
    if (unit->debug_mask == 0)
        return;
    if (!dev->debug_table) {
        out_fprintf(st, "%s: Debugging enabled\n", unit_display_name(unit));
        return;
    }
    out_fprintf(st, "%s: Debug=", unit_display_name(unit));
    print_debug_names(st, dev->debug_table, unit->debug_mask);
    out_fprintf(st, "\n");
}

}   // namespace

// The flag selects the form, not the unit pointer: for SHOW of a device, show_dispatch also passes
// a unit, the device's first one. A device with neither DEVF_DEBUG nor a debug table gives
// SCPE_NOFNC.
sim_status show_device_debug(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag, const char *text)
{
    if (text && *skip_spaces(text))
        return SCPE_2MARG;
    if (!(dev->flags & DEVF_DEBUG) && !dev->debug_table)
        return SCPE_NOFNC;
    if (flag == 1) {
        show_unit_debug(st, dev, unit);
        return SCPE_OK;
    }
    if (dev->debug_mask == 0) {
        out_fprintf(st, "Debugging disabled");
    } else if (!dev->debug_table) {
        out_fprintf(st, "Debugging enabled");
    } else {
        out_fprintf(st, "Debug=");
        print_debug_names(st, dev->debug_table, dev->debug_mask);
    }
    out_fprintf(st, "\n");
    for (uint32_t i = 0; i < dev->unit_count; ++i)
        show_unit_debug(st, dev, &dev->units[i]);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The framework's displays; each refuses extra arguments.

namespace {

// Takes the switches that may follow a display's keyword (SHOW DEVICES -I);
// anything else is one argument too many.
sim_status take_display_switches(const char *text)
{
    if (!text)
        return SCPE_OK;
    text = take_switches(text);
    if (!text)
        return SCPE_INVSW;
    return *text ? SCPE_2MARG : SCPE_OK;
}

sim_status show_config(FILE *st, DEVICE *, UNIT *, int32_t flag, const char *text)
{
    // Must come first: it puts the trailing switches in cmd_switches, which the tests below and
    // show_device read.
    if (sim_status r = take_display_switches(text))
        return r;
    bool enabled_only = (cmd_switches & swmask('E')) != 0;
    const char *suffix = enabled_only ? " (enabled devices)" : "";
    out_fprintf(st, "%s simulator configuration%s\n\n", simulator_name, suffix);
    for (DEVICE **d = device_list; *d; ++d)
        if (!enabled_only || !((*d)->flags & DEVF_DISABLED))
            show_device(st, *d, flag);
    if (cmd_switches & swmask('I')) {
        out_fprintf(st, "\nInternal Devices%s\n\n", suffix);
        for (uint32_t i = 0; i < internal_device_count; ++i) {
            DEVICE *dev = internal_device_list[i];
            if (!enabled_only || !(dev->flags & DEVF_DISABLED))
                show_device(st, dev, flag);
        }
    }
    return SCPE_OK;
}

// The queued units and the hand-off list; the list is copied under the
// lock and printed after it is released.
sim_status show_queue(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    // Time and rate are read once, so the heading and all elapsed times in this display use the
    // same values.
    double now = sim_clock_now();
    double rate = sim_timer_inst_per_sec();
    std::string rate_text = fmt_thousands(rate);
    if (event_queue_head == EVENT_LIST_END)
        out_fprintf(st, "%s event queue empty, time = %.0f, executing %s instructios/sec\n",
                    simulator_name, now, rate_text.c_str());
    else
        out_fprintf(st, "%s event queue status, time = %.0f, executing %s instructions/sec\n",
                    simulator_name, now, rate_text.c_str());
    // Each queued unit stores its delay relative to the one before it, so the sum gives the
    // distance from now. Stored times 10, 5 and 20 are shown as 10, 15 and 35.
    int32_t accumulated = 0;
    for (UNIT *u = event_queue_head; u && u != EVENT_LIST_END; u = u->next) {
        DEVICE *dev = device_of_unit(u);
        // The two internal units are recognised by address before the device lookup result is
        // used, so they get a descriptive name.
        if (u == int_step_unit)
            out_fprintf(st, "  Step timer");
        else if (u == int_expect_unit)
            out_fprintf(st, "  Expect fired");
        else if (dev)
            out_fprintf(st, dev->unit_count > 1 ? "  %s unit %u" : "  %s",
                        device_display_name(dev), unit_number(dev, u));
        else
            out_fprintf(st, "  Unknown");
        accumulated += u->time;
        const char *idle = (u->flags & UNITF_IDLE_CAPABLE) ? " (Idle capable)" : "";
        std::string elapsed;
        // Without a positive rate instructions cannot be converted to seconds, and the
        // parenthesised time is left out. At 1,000,000 per second, 500,000 instructions plus
        // 250,000 microseconds make 0.75 seconds.
        if (rate > 0)
            elapsed = fmt_elapsed(accumulated / rate + u->usecs_remaining / 1000000.0);
        if (u->usecs_remaining == 0)
            out_fprintf(st, " at %d%s%s%s%s\n", accumulated, rate > 0 ? " (" : "",
                        elapsed.c_str(), rate > 0 ? ")" : "", idle);
        else
            out_fprintf(st, " at %d plus %.0f usecs%s%s%s%s\n", accumulated, u->usecs_remaining,
                        rate > 0 ? " (" : "", elapsed.c_str(), rate > 0 ? " total)" : "", idle);
    }
    sim_timer_show_queues(st);
    // Text is gathered in a string so that no output is written while asynch_lock is held; keep
    // direct printing out of the locked section.
    std::string pending = "asynchronous pending event queue\n";
    pthread_mutex_lock(&asynch_lock);
    UNIT *u = asynch_list_head.load();
    if (u == EVENT_LIST_END || !u)
        pending += "  Empty\n";
    for (; u && u != EVENT_LIST_END; u = u->async_next) {
        DEVICE *dev = device_of_unit(u);
        char line[CMD_NAME_SIZE];
        snprintf(line, sizeof line, dev && dev->unit_count > 1 ? "  %s unit %u" : "  %s",
                 dev ? device_display_name(dev) : "Unknown", dev ? unit_number(dev, u) : 0);
        pending += line;
        // Unlike the event queue above, delays here are printed as stored and not summed along the
        // list.
        snprintf(line, sizeof line, " event delay %d\n", u->async_event_time);
        pending += line;
    }
    char latency[CMD_NAME_SIZE];
    snprintf(latency, sizeof latency,
             "asynch latency: %d nanoseconds\nasynch instruction latency: %d instructions\n",
             asynch_latency, asynch_inst_latency);
    pending += latency;
    pthread_mutex_unlock(&asynch_lock);
    out_fprintf(st, "%s", pending.c_str());
    return SCPE_OK;
}

sim_status show_time(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    out_fprintf(st, "Time:\t%.0f\n", sim_clock_now());
    return SCPE_OK;
}

// SET or SHOW command help of one device, or of every device.
sim_status print_device_help(FILE *st, DEVICE *dev, const char *text,
                             sim_status (*print)(FILE *, DEVICE *, int32_t))
{
    if (sim_status r = take_display_switches(text))
        return r;
    if (dev)
        return print(st, dev, 0);
    for (DEVICE **d = device_list; *d; ++d) {
        sim_status r = print(st, *d, 1);
        if (r != SCPE_OK)
            return r;
    }
    for (uint32_t i = 0; i < internal_device_count; ++i) {
        sim_status r = print(st, internal_device_list[i], 1);
        if (r != SCPE_OK)
            return r;
    }
    return SCPE_OK;
}

sim_status show_modifiers(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *text)
{
    return print_device_help(st, dev, text, help_print_set_commands);
}

sim_status show_show_commands(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *text)
{
    return print_device_help(st, dev, text, help_print_show_commands);
}

// For a named device a missing logical name is reported; the global form skips such devices and
// does not include internal ones.
sim_status show_names(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    if (dev) {
        if (dev->logical_name)
            out_fprintf(st, "%s -> %s\n", dev->logical_name, dev->name);
        else
            out_fprintf(st, "no logical name assigned\n");
        return SCPE_OK;
    }
    for (DEVICE **d = device_list; *d; ++d)
        if ((*d)->logical_name)
            out_fprintf(st, "%s -> %s\n", (*d)->logical_name, (*d)->name);
    return SCPE_OK;
}

sim_status show_version_command(FILE *st, DEVICE *, UNIT *, int32_t flag, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    return show_version(st, flag);
}

sim_status show_default(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    char dir[513];
    if (!host_current_directory(dir, sizeof dir))
        return SCPE_IOERR;
    out_fprintf(st, "%s\n", dir);
    return SCPE_OK;
}

sim_status show_radix(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    out_fprintf(st, "Radix=%d\n", static_cast<int>(dev->data_radix));
    return SCPE_OK;
}

sim_status show_on(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (sim_status r = take_display_switches(text))
        return r;
    // Goes from the innermost command file outward to level 0, the input commands, giving each
    // level its own block.
    for (int level = cmdfile_depth; level >= 0; --level) {
        if (level == 0)
            out_fprintf(st, "On Processing for input commands");
        else
            out_fprintf(st, "On Processing at Do Nest Level: %d", level);
        out_fprintf(st, " is %s\n", on_check_enabled(level) ? "enabled" : "disabled");
        // Codes below SCPE_BASE are printed as numbers and the rest by status name. Both loops
        // leave out slot 0, since it holds the ERROR action, which is printed after them.
        for (int code = 1; code < SCPE_BASE; ++code)
            if (const char *action = on_action_text(level, code))
                out_fprintf(st, "    on %6d    %s\n", code, action);
        for (int code = SCPE_BASE; code <= SCPE_MAX_ERR; ++code)
            if (const char *action = on_action_text(level, code))
                out_fprintf(st, "    on %-6s    %s\n", status_name(code), action);
        if (const char *action = on_action_text(level, ON_SLOT_ERROR))
            out_fprintf(st, "    on ERROR     %s\n", action);
        if (const char *action = on_action_text(level, ON_SLOT_CONTROL_C)) {
            out_fprintf(st, "CONTROL+C/SIGINT Handling:\n");
            out_fprintf(st, "    on CONTROL_C %s\n", action);
        }
        out_fprintf(st, "\n");
    }
    if (on_inherit)
        out_fprintf(st, "on state and actions are inherited by nested do commands and subroutines\n");
    return SCPE_OK;
}

}   // namespace
