// SET: the global SET keywords, device and unit modifiers (MODTAB rows) and
// the settings every device and unit has (radix, enable, debug); CD and
// SET ENVIRONMENT.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sim_hostinfo.h"
#include "scp.h"
#include "scp_setshow.h"
#include "sim_event.h"
#include "sim_output.h"

// ---------------------------------------------------------------------------
// The global SET table.  Every help text is a locator into the structured
// help; TELNET and NOTELNET have none.

CMDTAB set_command_table[] = {
    {"CONSOLE", set_console_command, 0, "*Commands SET Console", nullptr, nullptr},
    {"REMOTE", set_remote_command, 0, "*Commands SET Remote", nullptr, nullptr},
    {"BREAK", break_command, 0, "*Commands SET Breakpoints", nullptr, nullptr},
    {"NOBREAK", break_command, 2, "*Commands SET Breakpoints", nullptr, nullptr},
    {"DEFAULT", cd_command, 1, "*Commands SET Default", nullptr, nullptr},
    {"TELNET", set_telnet_command, 0, nullptr, nullptr, nullptr},
    {"NOTELNET", set_notelnet_command, 0, nullptr, nullptr, nullptr},
    {"LOG", set_log, 0, "*Commands SET Log", nullptr, nullptr},
    {"NOLOG", set_nolog, 0, "*Commands SET Log", nullptr, nullptr},
    {"DEBUG", set_debug, 0, "*Commands SET Debug", nullptr, nullptr},
    {"NODEBUG", set_nodebug, 0, "*Commands SET Debug", nullptr, nullptr},
    {"THROTTLE", set_throttle_command, 1, "*Commands SET Throttle", nullptr, nullptr},
    {"NOTHROTTLE", set_throttle_command, 0, "*Commands SET Throttle", nullptr, nullptr},
    {"CLOCKS", set_clocks_command, 1, "*Commands SET Clock", nullptr, nullptr},
    {"ASYNCH", set_asynch_command, 1, "*Commands SET Asynch", nullptr, nullptr},
    {"NOASYNCH", set_asynch_command, 0, "*Commands SET Asynch", nullptr, nullptr},
    {"ENVIRONMENT", set_environment_command, 1, "*Commands SET Environment", nullptr, nullptr},
    {"ON", set_on_command, 1, "*Commands SET On", nullptr, nullptr},
    {"NOON", set_on_command, 0, "*Commands SET On", nullptr, nullptr},
    {"VERIFY", set_verify_command, 1, "*Commands SET Verify", nullptr, nullptr},
    {"VERBOSE", set_verify_command, 1, "*Commands SET Verify", nullptr, nullptr},
    {"NOVERIFY", set_verify_command, 0, "*Commands SET Verify", nullptr, nullptr},
    {"NOVERBOSE", set_verify_command, 0, "*Commands SET Verify", nullptr, nullptr},
    {"MESSAGE", set_message_command, 1, "*Commands SET Message", nullptr, nullptr},
    {"NOMESSAGE", set_message_command, 0, "*Commands SET Message", nullptr, nullptr},
    {"QUIET", set_quiet_command, 1, "*Commands SET Quiet", nullptr, nullptr},
    {"NOQUIET", set_quiet_command, 0, "*Commands SET Quiet", nullptr, nullptr},
    {"PROMPT", set_prompt_command, 0, "*Commands SET Prompt", nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// The SET tables of every device and unit.

namespace {

// Declared ahead of their definitions because the two tables below hold their addresses.
sim_status set_radix(DEVICE *dev, UNIT *, int32_t radix, const char *value);
sim_status set_device_enable(DEVICE *dev, UNIT *, int32_t enable, const char *value);
sim_status set_unit_enable(DEVICE *, UNIT *unit, int32_t enable, const char *value);
sim_status set_debug_flags(DEVICE *dev, UNIT *unit, int32_t arg, const char *value);

// Argument bits of DEBUG and NODEBUG.
constexpr int32_t DEBUG_SET = 1;
// Chooses which mask is edited: with this bit the unit's debug_mask, without it the device's.
// DEBUG on a unit therefore passes 2 | 1 = 3, and NODEBUG on a unit passes 2.
constexpr int32_t DEBUG_UNIT = 2;

}   // namespace

// The third column reaches the handler as its arg, so one function serves several keywords: OCTAL
// calls set_radix with 8, DISABLED calls set_device_enable with 0. The row with a null name ends
// the search.
SHOWTAB device_set_table[] = {
    {"OCTAL", nullptr, 8, nullptr, set_radix},
    {"DECIMAL", nullptr, 10, nullptr, set_radix},
    {"HEX", nullptr, 16, nullptr, set_radix},
    {"BINARY", nullptr, 2, nullptr, set_radix},
    {"ENABLED", nullptr, 1, nullptr, set_device_enable},
    {"DISABLED", nullptr, 0, nullptr, set_device_enable},
    {"DEBUG", nullptr, DEBUG_SET, nullptr, set_debug_flags},
    {"NODEBUG", nullptr, 0, nullptr, set_debug_flags},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// There are no radix rows here because the radix is stored in the DEVICE, not in the UNIT.
SHOWTAB unit_set_table[] = {
    {"ENABLED", nullptr, 1, nullptr, set_unit_enable},
    {"DISABLED", nullptr, 0, nullptr, set_unit_enable},
    {"DEBUG", nullptr, DEBUG_UNIT | DEBUG_SET, nullptr, set_debug_flags},
    {"NODEBUG", nullptr, DEBUG_UNIT, nullptr, set_debug_flags},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

// Passes the length of the typed word to the comparison so that a shortened keyword can match. The
// first matching row wins, so the order of rows decides between keywords that share a beginning. A
// null table yields null.
CMDTAB *cmdtab_find(CMDTAB *table, const char *word)
{
    size_t len = strlen(word);
    for (CMDTAB *row = table; row && row->name; ++row)
        if (abbrev_compare(word, row->name, len) == 0)
            return row;
    return nullptr;
}

// Same search as cmdtab_find, for tables of SHOWTAB rows.
SHOWTAB *showtab_find(SHOWTAB *table, const char *word)
{
    size_t len = strlen(word);
    for (SHOWTAB *row = table; row && row->name; ++row)
        if (abbrev_compare(word, row->name, len) == 0)
            return row;
    return nullptr;
}

// Skips leading switches, then copies the first word into word and returns the text after it. On
// null the reason is in *status: SCPE_INVSW if the switches were rejected, SCPE_2FARG if nothing
// follows them. The word buffer is not filled in those cases.
const char *take_command_word(const char *text, char *word, sim_status *status)
{
    text = take_switches(text);
    *status = !text ? SCPE_INVSW : !*text ? SCPE_2FARG : SCPE_OK;
    return *status == SCPE_OK ? scan_token(text, word) : nullptr;
}

// Tries the word as a device name first, then as a unit name. A device name also yields the
// device's first unit, so *level, not *unit, tells the caller which of the two was typed.
DEVICE *find_device_or_unit(const char *word, UNIT **unit, uint32_t *level)
{
    if (DEVICE *dev = lookup_device(word)) {
        *unit = dev->units;
        *level = MODF_LEVEL_DEVICE;
        return dev;
    }
    *level = MODF_LEVEL_UNIT;
    return lookup_unit(word, unit);
}

// Splits the item in place at its first "=": "A=B=C" becomes "A" and the result points at "B=C" in
// the same buffer. Without "=" the result is null, but "A=" gives an empty string, which callers
// testing for null treat as a value.
char *cut_at_equals(char *item)
{
    char *eq = strchr(item, '=');
    if (!eq)
        return nullptr;
    *eq = '\0';
    return eq + 1;
}

namespace {

// An attached unit or one with a pending event counts as in use; both disable handlers refuse to
// disable it.
bool unit_busy(UNIT *unit)
{
    return (unit->flags & UNITF_ATTACHED) || event_is_scheduled(unit);
}

// The radix comes from the table row, so "OCTAL=8" is refused: the keyword takes no value.
sim_status set_radix(DEVICE *dev, UNIT *, int32_t radix, const char *value)
{
    if (value)
        return SCPE_ARG;
    dev->data_radix = static_cast<uint32_t>(radix);
    return SCPE_OK;
}

sim_status set_device_enable(DEVICE *dev, UNIT *, int32_t enable, const char *value)
{
    if (value)
        return SCPE_ARG;
    // Tested before the current state, so a device that cannot be disabled rejects ENABLED too.
    if (!(dev->flags & DEVF_CAN_DISABLE))
        return SCPE_NOFNC;
    bool disabled = (dev->flags & DEVF_DISABLED) != 0;
    // Asking for the state the device already has succeeds without calling its reset routine.
    if (enable ? !disabled : disabled)
        return SCPE_OK;
    // One busy unit blocks the whole device. The flag has not been touched yet, so a refusal
    // leaves the device as it was.
    if (!enable)
        for (uint32_t i = 0; i < dev->unit_count; ++i)
            if (unit_busy(&dev->units[i]))
                return SCPE_NOFNC;
    // Toggling is correct here because the test above has already returned when the flag had the
    // requested state.
    dev->flags ^= DEVF_DISABLED;
    // The reset routine runs after the flag has changed, so it sees the new state; its status
    // becomes the result of the command.
    return dev->reset ? dev->reset(dev) : SCPE_OK;
}

sim_status set_unit_enable(DEVICE *, UNIT *unit, int32_t enable, const char *value)
{
    if (value)
        return SCPE_ARG;
    if (!(unit->flags & UNITF_CAN_DISABLE))
        return SCPE_NOFNC;
    // Enabling needs no busy test; disabling does. Unlike the device handler, this one calls no
    // reset routine.
    if (enable) {
        unit->flags &= ~UNITF_DISABLED;
        return SCPE_OK;
    }
    if (unit_busy(unit))
        return SCPE_NOFNC;
    unit->flags |= UNITF_DISABLED;
    return SCPE_OK;
}

// DEBUG and NODEBUG of a device or unit: all flags, or a ";" list of names.
sim_status set_debug_flags(DEVICE *dev, UNIT *unit, int32_t arg, const char *value)
{
    if (!(dev->flags & DEVF_DEBUG))
        return SCPE_NOFNC;
    bool set = (arg & DEBUG_SET) != 0;
    // A reference, so the code below edits the chosen mask directly, whether it belongs to the
    // unit or to the device.
    uint32_t &mask = (arg & DEBUG_UNIT) ? unit->debug_mask : dev->debug_mask;
    if (!value) {
        // Without a table of names every bit is set. With one, bit 0 is joined with the masks of
        // the rows: rows with masks 2 and 4 give 1 | 2 | 4 = 7.
        uint32_t all = dev->debug_table ? 1u : ~0u;
        for (const DEBTAB *row = dev->debug_table; row && row->name; ++row)
            all |= row->mask;
        mask = set ? all : 0;
        return SCPE_OK;
    }
    if (!dev->debug_table)
        return msg_status(SCPE_ARG, "The %s device doesn't have DEBUG options.\n", dev->name);
    sim_status result = SCPE_OK;
    const char *p = value;
    // Names are applied one at a time to the bits already set, so DEBUG=X adds to the mask and
    // NODEBUG=X removes from it. An empty value, as in "DEBUG=", leaves the mask unchanged.
    while (*p) {
        char name[CMD_LINE_SIZE];
        p = scan_token(p, name, ';');
        if (!name[0])
            continue;
        const DEBTAB *row = dev->debug_table;
        // Names must match in full; abbreviations are not accepted here.
        while (row->name && strcmp(row->name, name) != 0)
            ++row;
        if (!row->name) {
            // An unknown name is remembered as the result but does not stop the loop, so the valid
            // names around it still take effect.
            result = msg_status(SCPE_ARG, "Invalid DEBUG option '%s' for %s device\n", name,
                                dev->name);
            continue;
        }
        if (set)
            mask |= row->mask;
        else
            mask &= ~row->mask;
    }
    return result;
}

MODTAB *find_set_modifier(DEVICE *dev, const char *keyword)
{
    // A row with mask 0 ends the table. Rows without a set_keyword are passed over, as they cannot
    // be set.
    for (MODTAB *row = dev->modifiers; row && row->mask; ++row)
        if (row->set_keyword && keyword_matches(keyword, row->set_keyword))
            return row;
    return nullptr;
}

// Applies one extended row.  The item may be read again from the typed text
// (case kept, or quoted with escapes); *rest then moves past it.
sim_status apply_extended_row(MODTAB *row, DEVICE *dev, UNIT *unit, uint32_t level,
                              const char *item_start, const char **rest, char *item,
                              char *value)
{
    // The row must carry the device or unit bit that matches the level at which the setting was
    // typed.
    if (!(row->mask & level & (MODF_DEVICE | MODF_UNIT)))
        return SCPE_ARG;
    // Tested at unit level only: a setting addressed to the device goes through even if its first
    // unit is disabled.
    if (level == MODF_LEVEL_UNIT && (unit->flags & UNITF_DISABLED))
        return SCPE_UDIS;
    if (!row->validate) {
        // Without a validate routine the row's match value is stored straight through descriptor,
        // which must then point to a uint32_t. With neither, the row is accepted and changes
        // nothing.
        if (!row->descriptor)
            return SCPE_OK;
        if (value)
            return SCPE_ARG;
        *static_cast<uint32_t *>(row->descriptor) = row->match;
        return SCPE_OK;
    }
    if (value && (row->mask & MODF_QUOTED)) {
        *rest = scan_token(item_start, item, CMD_LINE_SIZE, ',', false, true, '\\');
        // The item buffer has just been overwritten, so the old value pointer is stale and the
        // split must be repeated. A row with both bits is read as quoted, because that test comes
        // first.
        value = cut_at_equals(item);
    } else if (value && (row->mask & MODF_KEEP_CASE)) {
        *rest = scan_token(item_start, item, CMD_LINE_SIZE, ',', false, false, 0);
        value = cut_at_equals(item);
    }
    if (!value && (row->mask & MODF_VALUE_REQUIRED))
        return SCPE_MISVAL;
    (void)dev;
    return row->validate(unit, static_cast<int32_t>(row->match), value, row->descriptor);
}

sim_status apply_plain_row(MODTAB *row, UNIT *unit, const char *value)
{
    if (value)
        return SCPE_ARG;
    if (!unit)
        return SCPE_NOFNC;   // a device without units has no unit flags
    if (unit->flags & UNITF_DISABLED)
        return SCPE_UDIS;
    // The routine runs before the flags change, so it can veto the setting and leave the unit
    // untouched.
    if (row->validate) {
        sim_status st = row->validate(unit, static_cast<int32_t>(row->match), nullptr,
                                      row->descriptor);
        if (st != SCPE_OK)
            return st;
    }
    // Replaces only the bits covered by the row's mask. With flags 0x13, mask 0x3 and match 0x1
    // the result is 0x10 | 0x1 = 0x11.
    unit->flags = (unit->flags & ~row->mask) | (row->match & row->mask);
    return SCPE_OK;
}

// Applies the comma-separated settings of text to a device or unit.
sim_status apply_settings(DEVICE *dev, UNIT *unit, uint32_t level, SHOWTAB *table,
                          const char *text)
{
    // Settings take effect from left to right and the first failure ends the loop; those before it
    // stay in force.
    while (*text) {
        // Kept so that an extended row can read the same item again with other scanning rules.
        const char *item_start = text;
        char item[CMD_LINE_SIZE];
        text = scan_token(text, item, ',');
        char *value = cut_at_equals(item);
        sim_status st;
        // The device's own modifiers are searched before the common table, so a device can replace
        // a common keyword such as ENABLED with its own handling.
        if (MODTAB *row = find_set_modifier(dev, item)) {
            // An extended row receives the address of text because its second reading may end at a
            // different place.
            st = (row->mask & MODF_EXTENDED)
                     ? apply_extended_row(row, dev, unit, level, item_start, &text, item, value)
                     : apply_plain_row(row, unit, value);
        } else if (SHOWTAB *entry = showtab_find(table, item)) {
            st = entry->set_action(dev, unit, entry->arg, value);
        } else {
            st = dev->modifiers ? SCPE_NXPAR : SCPE_NOPARAM;
        }
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

}   // namespace

// Resolves the first word in a fixed order: device or unit name, then global SET keyword, then
// modifier of the default device. A device name therefore hides a global keyword of the same
// spelling.
sim_status set_command(int32_t, const char *text)
{
    char word[CMD_LINE_SIZE];
    sim_status st;
    const char *rest = take_command_word(text, word, &st);
    if (!rest)
        return st;
    text = skip_spaces(take_switches(text));   // the text from its first word on
    UNIT *unit;
    uint32_t level;
    DEVICE *dev = find_device_or_unit(word, &unit, &level);
    SHOWTAB *table = level == MODF_LEVEL_DEVICE ? device_set_table : unit_set_table;
    if (dev) {
        // The device part was recognised but the unit was not. At device level a null unit is let
        // through, and apply_plain_row rejects it if a setting needs one.
        if (!unit && level == MODF_LEVEL_UNIT)
            return SCPE_NXUN;
    } else if (CMDTAB *row = cmdtab_find(set_command_table, word)) {
        rest = take_switches(rest);
        if (!rest)
            return SCPE_INVSW;
        return row->action(row->arg, rest);
    } else {
        // A modifier of the default device: the whole text applies to it.
        cut_at_equals(word);
        // The word was cut at "=" just for this lookup; text still holds the whole item with its
        // value, and rest is set back to it below.
        dev = default_device;
        if (!dev || !find_set_modifier(dev, word))
            return SCPE_NXDEV;
        unit = dev->units;
        level = MODF_LEVEL_DEVICE;
        table = device_set_table;
        rest = text;
    }
    if (!*rest)
        return SCPE_2FARG;
    rest = take_switches(rest);
    if (!rest)
        return SCPE_INVSW;
    return apply_settings(dev, unit, level, table, rest);
}

// ---------------------------------------------------------------------------
// CD and SET DEFAULT

sim_status cd_command(int32_t, const char *text)
{
    // The working directory cannot be changed while the simulation is running.
    if (simulation_running)
        return SCPE_INVREM;
    text = skip_spaces(text);
    if (!*text)
        return SCPE_2FARG;
    // Copies at most CMD_LINE_SIZE - 1 characters; trailing blanks are then removed so they do not
    // become part of the path.
    std::string dir(text, strnlen(text, CMD_LINE_SIZE - 1));
    while (!dir.empty() && is_space_ascii(static_cast<unsigned char>(dir.back())))
        dir.pop_back();
    if (host_change_directory(dir.c_str()) != 0)
        return msg_status(SCPE_IOERR, "Unable to directory change to: %s\n", dir.c_str());
    return SCPE_OK;
}

// Runs as SHOW DEFAULT, with whatever follows the command appended to that line.
sim_status pwd_command(int32_t, const char *text)
{
    std::string line = std::string("DEFAULT ") + text;
    return show_command(0, line.c_str());
}

// ---------------------------------------------------------------------------
// Display settings of command files: SET VERIFY, MESSAGE and QUIET and their
// NO forms (arg 1 sets, 0 clears).

static sim_status set_flag(bool &flag, int32_t arg, const char *text)
{
    if (*skip_spaces(text))
        return SCPE_2MARG;
    flag = arg != 0;
    return SCPE_OK;
}

// Serves VERBOSE as well as VERIFY; both keywords and their NO forms act on the same flag.
sim_status set_verify_command(int32_t arg, const char *text)
{
    return set_flag(verify_mode, arg, text);
}

sim_status set_message_command(int32_t arg, const char *text)
{
    return set_flag(show_messages, arg, text);
}

sim_status set_quiet_command(int32_t arg, const char *text)
{
    return set_flag(quiet_mode, arg, text);
}

// ---------------------------------------------------------------------------
// SET ENVIRONMENT name=value, -S name="quoted", -A name=expression,
// -P "prompt" name=default

namespace {

// The longest value accepted, leaving room for the terminator in a buffer of CMD_NAME_SIZE such as
// the one that receives a prompted answer.
constexpr size_t ENV_VALUE_MAX = CMD_NAME_SIZE - 1;

// The variable name: upper-cased, ended by "=", a blank or the end.
const char *take_variable_name(const char *text, char *name)
{
    size_t n = 0;
    text = skip_spaces(text);
    while (*text && *text != '=' && !is_space_ascii(static_cast<unsigned char>(*text))) {
        // Characters beyond the buffer are dropped but still consumed, so the scan ends at the
        // real end of the name.
        if (n + 1 < CMD_LINE_SIZE)
            name[n++] = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
        ++text;
    }
    name[n] = '\0';
    text = skip_spaces(text);
    // The "=" is optional and may have blanks around it: both "path = x" and "path x" give the
    // name PATH and return the text at "x".
    if (*text == '=')
        text = skip_spaces(text + 1);
    return text;
}

std::string trimmed(const char *text)
{
    std::string s(text);
    while (!s.empty() && is_space_ascii(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

// Fills name and value from a quoted prompt followed by name=default. The caller's value is
// meaningful only when SCPE_OK is returned.
sim_status prompt_for_value(const char *text, char *name, std::string &value)
{
    char token[CMD_LINE_SIZE];
    const char *rest = scan_token(text, token, sizeof token, 0, false, true, '\\');
    if (token[0] != '"' && token[0] != '\'')
        return msg_status(SCPE_2FARG, "Missing Prompt and Environment Variable Name\n");
    uint8_t prompt[CMD_LINE_SIZE];
    size_t length;
    // A length of 3 is two quotes and at least one character, so an empty prompt is refused.
    if (strlen(token) < 3 || parse_quoted_string(token, prompt, &length) != SCPE_OK)
        return msg_status(SCPE_ARG, "Invalid Prompt\n");
    const char *fallback = take_variable_name(rest, name);
    if (!name[0])
        return msg_status(SCPE_2FARG, "Missing Environment Variable Name\n");
    std::string deflt = trimmed(fallback);
    // Set before asking, so the default stands when the command came from a remote line, when no
    // line could be read and when the answer is empty.
    value = deflt;
    if (command_from_remote_line)
        return SCPE_OK;
    std::string shown = reinterpret_cast<char *>(prompt);
    // A prompt of "Size" with default 10 is shown as "Size [10] "; without a default it is just
    // followed by a blank.
    shown += deflt.empty() ? " " : " [" + deflt + "] ";
    char answer[CMD_NAME_SIZE];
    const char *line = read_input_line(shown.c_str(), answer, sizeof answer, stdin);
    if (line && *line)
        value = line;
    return SCPE_OK;
}

}   // namespace

sim_status set_environment_command(int32_t, const char *text)
{
    text = skip_spaces(text);
    if (!*text)
        return SCPE_2FARG;
    char name[CMD_LINE_SIZE];
    std::string value;
    // The switches are tested in the order P, S, A and the first one present decides how the value
    // is obtained.
    if (cmd_switches & swmask('P')) {
        sim_status st = prompt_for_value(text, name, value);
        if (st != SCPE_OK)
            return st;
    } else {
        const char *value_text = take_variable_name(text, name);
        if (!name[0])
            return SCPE_2FARG;
        value = trimmed(value_text);
        if (cmd_switches & swmask('S')) {
            uint8_t decoded[CMD_LINE_SIZE];
            size_t length;
            if (parse_quoted_string(value.c_str(), decoded, &length) != SCPE_OK)
                return msg_status(SCPE_ARG, "Invalid quoted string: %s\n", value.c_str());
            value.assign(reinterpret_cast<char *>(decoded), length);
        } else if (cmd_switches & swmask('A')) {
            sim_value result;
            sim_status st;
            eval_expression(unexpanded_text_of(value_text), &result, false, &st);
            if (st != SCPE_OK)
                return st;
            // Keeps the low 32 bits and writes them as a signed decimal number: a result of
            // 0xFFFFFFFF is stored as "-1".
            value = std::to_string(static_cast<int32_t>(result & 0xFFFFFFFFu));
        }
    }
    // A value that does not fit is refused rather than silently cut.
    if (value.size() > ENV_VALUE_MAX)
        return SCPE_ARG;
    // An empty value removes the variable instead of storing an empty string. The final 1 lets
    // setenv replace an existing value.
    int rc = value.empty() ? unsetenv(name) : setenv(name, value.c_str(), 1);
    return rc == 0 ? SCPE_OK : SCPE_ARG;
}
