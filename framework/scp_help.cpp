// HELP: the command list, command help through the structured help, device
// help through the devices' help routines, and the per-device listings of
// registers, SET and SHOW commands, ATTACH help and breakpoint types.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scp.h"
#include "scp_help.h"
#include "sim_break.h"
#include "sim_output.h"

// These hooks serve devices without an attach_help routine: help_print_attach picks one by the
// device's type. A hook that is still null counts as no ATTACH help.
device_help_routine mux_library_attach_help = nullptr;
device_help_routine disk_library_attach_help = nullptr;
device_help_routine tape_library_attach_help = nullptr;
device_help_routine eth_library_attach_help = nullptr;

namespace {

constexpr size_t HELP_TEXT_MAX = CMD_NAME_SIZE - 1;   // a command's help text and topic words
constexpr int COMMAND_COLUMN_LIMIT = 79;

// Flags for the device help routines that a listing calls (HELP -F, and
// flat output for everything but the console).
uint32_t listing_flags(FILE *st)
{
    return st == stdout ? 0 : HELP_FLAT;
}

FILE *open_log()
{
    // A log that is stdout itself counts as no log; otherwise the same help would appear on the
    // console twice.
    return log_stream && log_stream != stdout ? log_stream : nullptr;
}

// Prints a listing row: the command in a 30-column field and its help.
void print_listing_row(FILE *st, const std::string &command, const char *help)
{
    if (!help)
        help = "";
    // A command of 30 characters or more gets a line of its own, and its help follows on the next
    // line behind a blank 30-column field, so the help column stays aligned.
    if (command.size() < 30)
        out_fprintf(st, "%-30s\t%s\n", command.c_str(), help);
    else
        out_fprintf(st, "%s\n%-30s\t%s\n", command.c_str(), "", help);
}

// A listing whose heading appears before its first row.
class Listing {
public:
    Listing(FILE *st, std::string heading) : st_(st), heading_(std::move(heading)) {}
    void row(const std::string &command, const char *help)
    {
        start();
        print_listing_row(st_, command, help);
    }
    void row(const std::string &command, const std::string &help) { row(command, help.c_str()); }
    // Prints the heading once; later calls print nothing. A caller that prints lines other than
    // rows must call it first, and started() tells afterwards whether the listing stayed empty.
    void start()
    {
        if (!started_)
            out_fprintf(st_, "%s", heading_.c_str());
        started_ = true;
    }
    bool started() const { return started_; }

private:
    FILE *st_;
    std::string heading_;
    bool started_ = false;
};

bool is_extended(const MODTAB *m)
{
    return (m->mask & MODF_EXTENDED) != 0;
}

// Which section of a listing a modifier row belongs to: rows of the device
// level, and rows of the unit level (plain rows act on units).  A device
// with one unit lists its unit rows with the device's.
bool device_section(const DEVICE *dev, const MODTAB *m)
{
    // For a device with four units, a plain row goes to the unit section only, while an extended
    // row with both MODF_DEVICE and MODF_UNIT is listed in both. With one unit the same plain row
    // moves here and unit_section stays empty.
    bool unit_row = !is_extended(m) || (m->mask & MODF_UNIT);
    return (is_extended(m) && (m->mask & MODF_DEVICE)) || (unit_row && dev->unit_count <= 1);
}

bool unit_section(const DEVICE *dev, const MODTAB *m)
{
    return dev->unit_count > 1 && (!is_extended(m) || (m->mask & MODF_UNIT));
}

// "=val", "{=val}" or "" after a SET keyword.
const char *value_suffix(const MODTAB *m)
{
    // The keyword must not be null, which callers test first. A keyword that already contains "="
    // shows its own value form, so nothing is added.
    if (!is_extended(m) || strchr(m->set_keyword, '='))
        return "";
    if (m->mask & MODF_VALUE_REQUIRED)
        return "=val";
    if (m->mask & MODF_VALUE_OPTIONAL)
        return "{=val}";
    return "";
}

bool debug_capable(const DEVICE *dev)
{
    return (dev->flags & DEVF_DEBUG) || dev->debug_table;
}

std::string debug_flag_names(const DEVICE *dev)
{
    std::string names;
    for (const DEBTAB *d = dev->debug_table; d && d->name; ++d)
        names += (names.empty() ? "" : ";") + std::string(d->name);
    return names;
}

// The device whose registers an unqualified name finds, when exactly one
// enabled device has a register of that name; NULL otherwise.
const DEVICE *register_owner(const char *name)
{
    // help_print_registers compares the result with its own device: equality means the register
    // can be named without a device prefix.
    const DEVICE *owner = nullptr;
    int count = 0;
    auto consider = [&](DEVICE *d) {
        if (!(d->flags & DEVF_DISABLED) && lookup_register(name, nullptr, d)) {
            owner = d;
            ++count;
        }
    };
    for (DEVICE **d = device_list; *d; ++d)
        consider(*d);
    for (uint32_t i = 0; i < internal_device_count; ++i)
        consider(internal_device_list[i]);
    return count == 1 ? owner : nullptr;
}

}   // namespace

// ---------------------------------------------------------------------------
// Listings

sim_status help_print_registers(FILE *st, DEVICE *dev, int32_t silent)
{
    // The two vectors run in parallel: names[i] is the text shown for rows[i], with the element
    // range for an array, so a register R of depth 16 appears as "R[0:15]". Hidden registers enter
    // neither.
    std::vector<const REGTAB *> rows;
    std::vector<std::string> names;
    for (const REGTAB *r = dev->registers; r && r->name; ++r) {
        if (r->flags & REGF_HIDDEN)
            continue;
        std::string name = r->name;
        if (register_depth(r) > 1)
            name += "[0:" + std::to_string(register_depth(r) - 1) + "]";
        rows.push_back(r);
        names.push_back(name);
    }
    if (rows.empty()) {
        if (!silent)
            out_fprintf(st, "No register help is available for the %s device\n", dev->name);
        return SCPE_OK;
    }
    int width = 0;
    // Stays true only if each listed register can be named without the device; the loop below then
    // leaves out the device column. One ambiguous name is enough to bring that column in for the
    // whole listing.
    bool all_found_here = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        width = std::max(width, static_cast<int>(names[i].size()));
        all_found_here &= register_owner(rows[i]->name) == dev;
    }
    out_fprintf(st, "\nThe %s device implements these registers:\n\n", dev->name);
    for (size_t i = 0; i < rows.size(); ++i) {
        const REGTAB *r = rows[i];
        const char *desc = r->description ? r->description : "";
        int bits = static_cast<int>(r->width);
        // In the mixed layout, rows that need no prefix get blanks as wide as the device name,
        // three for "CPU", so that names and widths stay in their columns.
        if (all_found_here)
            out_fprintf(st, "  %-*s %4d  %s\n", width, names[i].c_str(), bits, desc);
        else if (register_owner(r->name) == dev)
            out_fprintf(st, "  %*s %-*s %4d  %s\n", static_cast<int>(strlen(dev->name)), "", width,
                        names[i].c_str(), bits, desc);
        else
            out_fprintf(st, "  %s %-*s %4d  %s\n", dev->name, width, names[i].c_str(), bits, desc);
    }
    return SCPE_OK;
}

sim_status help_print_set_commands(FILE *st, DEVICE *dev, int32_t silent)
{
    const std::string name = device_display_name(dev);
    Listing list(st, "\n" + name + " device SET commands:\n\n");
    // A zero mask ends the modifier table, and a null table simply gives no rows; the same holds
    // for the other loops over modifiers.
    for (const MODTAB *m = dev->modifiers; m && m->mask; ++m)
        if (m->set_keyword && device_section(dev, m))
            list.row("set " + name + " " + m->set_keyword + value_suffix(m), m->help);
    if (dev->flags & DEVF_CAN_DISABLE) {
        list.row("set " + name + " ENABLE", "Enables device " + name);
        list.row("set " + name + " DISABLE", "Disables device " + name);
    }
    if (debug_capable(dev)) {
        list.row("set " + name + " DEBUG", "Enables debugging for device " + name);
        list.row("set " + name + " NODEBUG", "Disables debugging for device " + name);
        if (dev->debug_table) {
            std::string flags = debug_flag_names(dev);
            list.row("set " + name + " DEBUG=" + flags, "Enables specific debugging for device " + name);
            list.row("set " + name + " NODEBUG=" + flags,
                     "Disables specific debugging for device " + name);
        }
    }
    if (dev->unit_count > 1) {
        // The literal "n" stands for the unit number: a device shown as XY gets rows such as "set
        // XYn ENABLE".
        const std::string unit = name + "n";
        bool units_can_disable = false;
        for (uint32_t i = 0; i < dev->unit_count; ++i)
            units_can_disable |= (dev->units[i].flags & UNITF_CAN_DISABLE) != 0;
        if (units_can_disable) {
            list.row("set " + unit + " ENABLE", "Enables unit " + unit);
            list.row("set " + unit + " DISABLE", "Disables unit " + unit);
        }
        // Unit DEBUG rows depend on the device type as well: they appear for disks and tapes only.
        uint32_t type = dev->flags & DEVF_TYPE;
        if (debug_capable(dev) && (type == DEVF_TYPE_DISK || type == DEVF_TYPE_TAPE)) {
            list.row("set " + unit + " DEBUG", "Enables debugging for device unit " + unit);
            list.row("set " + unit + " NODEBUG", "Disables debugging for device unit " + unit);
        }
        for (const MODTAB *m = dev->modifiers; m && m->mask; ++m)
            if (m->set_keyword && unit_section(dev, m))
                list.row("set " + unit + " " + m->set_keyword + value_suffix(m), m->help);
    }
    // The table is scanned first so that the settings heading appears only if at least one flag
    // has a non-empty description. Once it appears, flags without a description are listed too,
    // with a blank text.
    bool described = false;
    for (const DEBTAB *d = dev->debug_table; d && d->name; ++d)
        described |= d->description && *d->description;
    if (described) {
        list.start();
        out_fprintf(st, "\n*%s device DEBUG settings:\n", name.c_str());
        for (const DEBTAB *d = dev->debug_table; d->name; ++d)
            out_fprintf(st, "%4s%-12s%s\n", "", d->name, d->description ? d->description : "");
    }
    if (!list.started() && !silent)
        out_fprintf(st, "No SET help is available for the %s device\n", name.c_str());
    return SCPE_OK;
}

sim_status help_print_show_commands(FILE *st, DEVICE *dev, int32_t silent)
{
    const std::string name = dev->name;
    Listing list(st, "\n" + name + " device SHOW commands:\n\n");
    auto argument = [](const MODTAB *m) {
        return is_extended(m) && (m->mask & MODF_SHOW_VALUE) ? "=arg" : "";
    };
    auto showable = [](const MODTAB *m) { return m->show_text && *m->show_text && m->display; };
    for (const MODTAB *m = dev->modifiers; m && m->mask; ++m)
        if (showable(m) && device_section(dev, m))
            list.row("show " + name + " " + m->show_text + argument(m), m->help);
    if (debug_capable(dev))
        list.row("show " + name + " DEBUG", "Displays debugging status for device " + name);
    for (const MODTAB *m = dev->modifiers; m && m->mask; ++m)
        if (showable(m) && unit_section(dev, m))
            list.row("show " + name + "n " + m->show_text + argument(m), m->help);
    if (!list.started() && !silent)
        out_fprintf(st, "No SHOW help is available for the %s device\n", name.c_str());
    return SCPE_OK;
}

sim_status help_print_attach(FILE *st, DEVICE *dev, int32_t silent)
{
    // The device's own routine wins; the library hooks are considered only when it has none. A
    // type outside the four cases leaves routine null.
    device_help_routine routine = dev->attach_help;
    if (!routine) {
        switch (dev->flags & DEVF_TYPE) {
        case DEVF_TYPE_MUX: routine = mux_library_attach_help; break;
        case DEVF_TYPE_DISK: routine = disk_library_attach_help; break;
        case DEVF_TYPE_TAPE: routine = tape_library_attach_help; break;
        case DEVF_TYPE_ETHERNET: routine = eth_library_attach_help; break;
        default: break;
        }
    }
    if (routine) {
        out_fprintf(st, "\n%s device attach commands:\n\n", dev->name);
        return routine(st, dev, dev->units, listing_flags(st), "");
    }
    // A silent caller gets nothing in this case, not even the device's general help that otherwise
    // follows the message.
    if (silent)
        return SCPE_OK;
    out_fprintf(st, "No ATTACH help is available for the %s device\n", dev->name);
    return dev->help ? dev->help(st, dev, dev->units, listing_flags(st), "") : SCPE_OK;
}

sim_status help_print_breakpoints(FILE *st, DEVICE *dev, int32_t silent)
{
    char letters[32];
    // A zero mask means that no breakpoint type exists at all. The message then applies to the
    // whole simulator, and only the default device adds its own help.
    if (brk_types_mask == 0) {
        if (silent)
            return SCPE_OK;
        out_fprintf(st, "Breakpoints are not supported in the %s simulator\n", simulator_name);
        if (dev == default_device && dev->help)
            return dev->help(st, dev, dev->units, listing_flags(st), "");
        return SCPE_OK;
    }
    // A device's own table takes precedence and brings descriptions. Without it the default device
    // lists bare letters from brk_types_mask: bit 0 is -A, so a mask of 0x11 gives -A and -E.
    if (dev->brk_types) {
        out_fprintf(st, "%s supports the following breakpoint types:\n", dev->name);
        for (const BRKTYPTAB *b = dev->brk_types; b->type_mask; ++b)
            out_fprintf(st, "  %s     %s\n", switches_to_text(letters, b->type_mask),
                        b->description ? b->description : "");
    } else if (dev == default_device) {
        out_fprintf(st, "%s supports the following breakpoint types:\n", dev->name);
        for (int bit = 0; bit < 26; ++bit)
            if (brk_types_mask & (1u << bit))
                out_fprintf(st, "  -%c\n", 'A' + bit);
    } else {
        // Other devices return from here, so the line with the default type is printed only below
        // a list of types.
        if (!silent)
            out_fprintf(st, "No breakpoint help is available for the %s device\n", dev->name);
        return SCPE_OK;
    }
    out_fprintf(st, "The default breakpoint type is: %s\n",
                switches_to_text(letters, brk_default_type));
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The HELP command

namespace {

bool is_run_command(const CMDTAB *row)
{
    return row->action == run_family_command || strcmp(row->name, "BOOT") == 0;
}

// The device, or the unit and its device, that a word names.  Disabled
// devices are found too: their help is still shown.
DEVICE *find_help_device(const char *word, UNIT **unit)
{
    // A device name is tried before a unit name; in that case the device's first unit is handed
    // back with it.
    if (DEVICE *dev = lookup_device(word)) {
        *unit = dev->units;
        return dev;
    }
    return lookup_unit(word, unit);
}

// HELP <device> [word ...] for one stream.
sim_status help_device(FILE *st, DEVICE *dev, UNIT *unit, const char *text, uint32_t flags)
{
    text = skip_spaces(text);
    if (!*text) {
        // With no topic, the device's own help replaces everything else. Otherwise the page is put
        // together from the five listings, called with silent set so that empty sections leave no
        // "No ... help" lines.
        if (dev->help)
            return dev->help(st, dev, unit, flags, "");
        const char *desc = dev->description ? dev->description(dev) : nullptr;
        if (desc)
            out_fprintf(st, "%s %s help\n", desc, dev->name);
        else
            out_fprintf(st, "%s help\n", dev->name);
        help_print_set_commands(st, dev, 1);
        help_print_show_commands(st, dev, 1);
        help_print_attach(st, dev, 1);
        help_print_registers(st, dev, 1);
        help_print_breakpoints(st, dev, 1);
        return SCPE_OK;
    }
    char word[CMD_LINE_SIZE];
    scan_token(text, word);
    CMDTAB *command = find_command(word);
    // The order of these tests decides what a word means. Run commands come first and go to the
    // device's help with the whole text as topic; a word known to find_command is not tried as
    // REGISTERS.
    if (command && is_run_command(command)) {
        if (dev->help)
            return dev->help(st, dev, unit, flags, text);
        out_fprintf(st, "No help available for the %s %s command\n", dev->name, command->name);
        return SCPE_OK;
    }
    if (!command && keyword_matches(word, "REGISTERS"))
        return help_print_registers(st, dev, 0);
    static const struct {
        const char *command;
        sim_status (*listing)(FILE *, DEVICE *, int32_t);
    } listings[] = {
        {"SET", help_print_set_commands},
        {"SHOW", help_print_show_commands},
        {"ATTACH", help_print_attach},
        {"BREAK", help_print_breakpoints},
    };
    // Matching uses the name in the command's row rather than the typed word, so whatever
    // find_command accepts for SET leads to the same listing.
    for (const auto &l : listings)
        if (command && strcmp(command->name, l.command) == 0)
            return l.listing(st, dev, 0);
    if (dev->help)
        return dev->help(st, dev, unit, flags, text);
    out_fprintf(st, "No %s help is available for the %s device\n", word, dev->name);
    return SCPE_OK;
}

// A command's help text: a locator goes to the structured help (the
// document is the row's help base or the framework's), with the rest of
// the line as further topic words; plain text is printed as it is.
sim_status help_show_text(const char *help, const char *base, const char *rest, uint32_t flags)
{
    rest = skip_spaces(rest ? rest : "");
    if (help[0] != '*') {
        out_fprintf(stdout, "%s", help);
        if (FILE *log = open_log())
            out_fprintf(log, "%s", help);
        return SCPE_OK;
    }
    // The "*" only marks the locator and is stripped: "*A B" with the rest "C" asks for the topic
    // words "A B C".
    std::string words = help + 1;
    if (*rest)
        words += std::string(" ") + rest;
    // Longer input is cut without a message.
    if (words.size() > HELP_TEXT_MAX - 1)
        words.resize(HELP_TEXT_MAX - 1);
    const char *document = base ? base : framework_help_text;
    sim_status status = help_structured(stdout, nullptr, nullptr, flags, document, words.c_str());
    // The document is rendered a second time for the log, in flat form; the status returned is the
    // one from the console.
    if (FILE *log = open_log())
        help_structured(log, nullptr, nullptr, flags | HELP_FLAT, document, words.c_str());
    return status;
}

// HELP HELP's list of the device help that is available.
void print_device_help_lines(FILE *st)
{
    for (DEVICE **d = device_list; *d; ++d) {
        DEVICE *dev = *d;
        uint32_t type = dev->flags & DEVF_TYPE;
        if (dev->help)
            out_fprintf(st, "h{elp} %-17s display help for device %s\n", dev->name, dev->name);
        if (dev->attach_help || type == DEVF_TYPE_DISK || type == DEVF_TYPE_TAPE ||
            type == DEVF_TYPE_MUX)
            out_fprintf(st, "h{elp} %s ATTACH\t display help for device %s ATTACH command\n",
                        dev->name, dev->name);
        if (dev->registers && dev->registers[0].name)
            out_fprintf(st, "h{elp} %s REGISTERS\t display help for device %s register variables\n",
                        dev->name, dev->name);
        bool set_help = false;
        for (const MODTAB *m = dev->modifiers; m && m->mask && m->show_text; ++m)
            set_help |= m->help != nullptr;
        if (set_help)
            out_fprintf(st,
                        "h{elp} %s SET\t\t display help for device %s SET commands (modifiers)\n",
                        dev->name, dev->name);
    }
}

// Both streams of a help display: the console, and the log flat.
template <typename F>
sim_status to_console_and_log(uint32_t flags, F show)
{
    // The callback runs once for each stream, so it must be repeatable and must not change what it
    // captured. Only the console's status is returned.
    sim_status status = show(stdout, flags);
    if (FILE *log = open_log())
        show(log, flags | HELP_FLAT);
    return status;
}

}   // namespace

sim_status help_command_list(FILE *st)
{
    std::vector<const char *> names;
    for (CMDTAB *row = vm_command_table; row && row->name; ++row)
        if (row->help)
            names.push_back(row->name);
    for (CMDTAB *row = main_command_table; row->name; ++row) {
        // A machine row hides the main row of the same name, so the two tables do not list it
        // twice. It does so even when the machine row has no help; the command is then left out.
        bool machine_has_it = false;
        for (CMDTAB *m = vm_command_table; m && m->name; ++m)
            machine_has_it |= strcmp(m->name, row->name) == 0;
        if (row->help && !machine_has_it)
            names.push_back(row->name);
    }
    std::sort(names.begin(), names.end(),
              [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    int width = 0;
    for (const char *name : names)
        width = std::max(width, static_cast<int>(strlen(name)));
    width += 5;
    out_fprintf(st, "Help is available for the following commands:\n\n    ");
    int column = 4;
    for (const char *name : names) {
        // With a longest name of 5 letters the width is 10: seven names bring the column to 74,
        // and an eighth would reach 84, past 79, so it starts a new line. The second test keeps a
        // name wider than the line from producing an empty line first.
        if (column + width > COMMAND_COLUMN_LIMIT && column > 4) {
            out_fprintf(st, "\n    ");
            column = 4;
        }
        out_fprintf(st, "%-*s", width, name);
        column += width;
    }
    out_fprintf(st, "\n");
    return SCPE_OK;
}

sim_status help_command(int32_t, const char *text)
{
    // A null result is reported as an invalid switch. This call has to come before cmd_switches is
    // tested for -F below.
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    uint32_t flags = (cmd_switches & swmask('F')) ? HELP_FLAT : 0;
    text = skip_spaces(text);
    if (!*text)
        return to_console_and_log(flags, [](FILE *st, uint32_t) { return help_command_list(st); });

    char word[CMD_LINE_SIZE];
    const char *rest = scan_token(text, word);
    CMDTAB *row = find_command(word);
    UNIT *unit = nullptr;
    if (!row) {
        // DEVICE is an optional word: HELP DEVICE X and HELP X reach the same page. It is needed
        // when X is also the name of a command, since commands are looked up first.
        bool device_word = strcmp(word, "DEVICE") == 0;
        if (device_word)
            rest = scan_token(rest, word);
        DEVICE *dev = find_help_device(word, &unit);
        if (!dev)
            return msg_status(SCPE_ARG, "No HELP available for %s%s %s\n",
                              device_word ? "DEVICE " : "", word, rest);
        if (dev->flags & DEVF_DISABLED)
            con_printf("Device %s is currently disabled\n", dev->name);
        return to_console_and_log(flags, [&](FILE *st, uint32_t f) {
            return help_device(st, dev, unit, rest, f);
        });
    }

    // HELP SET X and HELP SHOW X try X as a device or unit first and then as a keyword of the SET
    // or SHOW table. Without X, the command's general text is shown further down.
    bool set = strcmp(row->name, "SET") == 0;
    if ((set || strcmp(row->name, "SHOW") == 0) && *rest) {
        char target[CMD_LINE_SIZE];
        const char *more = scan_token(rest, target);
        if (DEVICE *dev = find_help_device(target, &unit))
            return to_console_and_log(flags, [&](FILE *st, uint32_t f) {
                // The command's name is passed as the topic, so HELP SET X gives the same page as
                // HELP X SET.
                return help_device(st, dev, unit, row->name, f);
            });
        if (set) {
            CMDTAB *keyword = cmdtab_find(set_command_table, target);
            if (keyword && keyword->help)
                return help_show_text(keyword->help, keyword->help_base, more, flags);
        } else {
            SHOWTAB *keyword = showtab_find(show_command_table, target);
            if (keyword && keyword->help)
                return help_show_text(keyword->help, nullptr, more, flags);
        }
        // Reached when the word is unknown or its row has no help; no message is printed here.
        return SCPE_ARG;
    }

    if (!row->help) {
        // A command without help borrows the text of the first other row in main_command_table
        // that shares its action and has one.
        for (CMDTAB *alias = main_command_table; alias->name; ++alias)
            if (alias != row && alias->action == row->action && alias->help) {
                con_printf("%s is an alias for the %s command:\n", row->name, alias->name);
                return help_show_text(alias->help, alias->help_base, rest, flags);
            }
        con_printf("No help available for the %s command\n", row->name);
        return SCPE_OK;
    }

    // For run commands the default device's help comes first and the command's own text follows;
    // the device's status is ignored.
    if (is_run_command(row) && default_device && default_device->help)
        to_console_and_log(flags, [&](FILE *st, uint32_t f) {
            return default_device->help(st, default_device, default_device->units, f, row->name);
        });
    sim_status status = help_show_text(row->help, row->help_base, rest, flags);
    // Testing the action instead of the name adds the device list for each row that runs this
    // function. The status returned remains that of the command's text.
    if (row->action == help_command)
        to_console_and_log(flags, [](FILE *st, uint32_t) {
            print_device_help_lines(st);
            return SCPE_OK;
        });
    return status;
}
