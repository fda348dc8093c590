// SET and SHOW, and the commands that act on devices and units as a whole
// (RESET, ATTACH, DETACH, ASSIGN, LOAD, DUMP, DEBUG, BREAK).
//
// SET and SHOW find their target (a device, a unit, a global keyword or a
// modifier of the default device) and then work through tables: the two
// global tables below, the fixed SET and SHOW tables that every device and
// unit has, and each device's own MODTAB rows.  A subsystem that adds a
// global SET or SHOW keyword adds one row to set_command_table or
// show_command_table (scp_set.cpp, scp_show.cpp) naming its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sim_records.h"

// ---------------------------------------------------------------------------
// Levels at which SET and SHOW apply modifier rows.
constexpr uint32_t MODF_LEVEL_DEVICE = MODF_EXTENDED | MODF_DEVICE;
constexpr uint32_t MODF_LEVEL_UNIT = MODF_EXTENDED | MODF_UNIT;

// Switch-word mark: unit_detach_file accepts an unattached unit silently.
constexpr uint32_t SWMASK_DETACH_QUIET = 1u << 27;

// ---------------------------------------------------------------------------
// Tables
extern CMDTAB set_command_table[];      // SET <keyword> (28 rows)
extern SHOWTAB show_command_table[];    // SHOW <keyword> (27 rows, 26 without video)
extern SHOWTAB device_set_table[];      // SET <device> OCTAL ... NODEBUG
extern SHOWTAB unit_set_table[];        // SET <unit> ENABLED ... NODEBUG
extern SHOWTAB device_show_table[];     // SHOW <device> RADIX ... SHOW
extern SHOWTAB unit_show_table[];       // SHOW <unit> DEBUG

// Parsing shared by SET, SHOW and the device commands.
// Takes the leading switches and the first word (upper-cased) of a command
// that needs one; NULL with *status SCPE_INVSW or SCPE_2FARG otherwise.
const char *take_command_word(const char *text, char *word, sim_status *status);
// The device (with its unit 0, device level) or the unit (unit level) that
// word names; NULL when it names neither.  A device without such a unit
// gives the device with *unit NULL.
DEVICE *find_device_or_unit(const char *word, UNIT **unit, uint32_t *level);
// Cuts "KEYWORD=value" in place; returns the value, or NULL without "=".
char *cut_at_equals(char *item);

// First row whose name the word abbreviates, or NULL.
CMDTAB *cmdtab_find(CMDTAB *table, const char *word);
SHOWTAB *showtab_find(SHOWTAB *table, const char *word);
// Without video the SHOW table ends before its VIDEO row (start-up).
void trim_show_table();

// ---------------------------------------------------------------------------
// SHOW building blocks, also used by other subsystems' displays.
sim_status show_dispatch(FILE *st, const char *text);
// flag 0 CONFIGURATION (units follow), 1 DEVICES, 2 FEATURES.
sim_status show_device(FILE *st, DEVICE *dev, int32_t flag);
// count: units of the device (above 1 prints "  NAMEn"), -1 prints "NAMEn".
sim_status show_unit(FILE *st, UNIT *unit, int32_t count);
sim_status show_all_modifiers(FILE *st, DEVICE *dev, UNIT *unit, uint32_t level,
                              int32_t *items);
sim_status show_one_modifier(FILE *st, UNIT *unit, MODTAB *row, const char *value,
                             int32_t line_end);
// "100MB", "20KW" ... in a static buffer.
const char *print_capacity_text(DEVICE *dev, UNIT *unit);
// SHOW <device> DEBUG (unit NULL: the device and the units with flags of
// their own) and SHOW <unit> DEBUG; SHOW DEBUG prints it per device.
sim_status show_device_debug(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag,
                             const char *text);

// ---------------------------------------------------------------------------
// Device commands
sim_status reset_devices_from(uint32_t first);
sim_status attach_unit(DEVICE *dev, UNIT *unit, const char *text);
sim_status unit_attach_file(UNIT *unit, const char *name);
// Detaches every attached unit of device_list from index first; the
// shutdown pass also calls the detach routine of units that are not
// attachable, marks the switch word and ignores failures.
sim_status detach_all_units(uint32_t first, bool shutdown);
// The detach that a unit's device asks for: its own routine or the generic one.
sim_status detach_unit(DEVICE *dev, UNIT *unit);

// Set after the first RUN; RESET clears it (RUN warns when it is set).
extern bool run_reset_warning;
// While set (by a board's boot path), LOAD reads these bytes instead of a file.
extern const uint8_t *load_image;
extern size_t load_image_size;
// Debug tables that libraries give their devices at power-up reset: the
// multiplexer library's for DEVF_TYPE_MUX devices and the tape library's for
// DEVF_TYPE_TAPE devices.  The libraries set them; NULL merges nothing.
extern DEBTAB *mux_library_debug_table;
extern DEBTAB *tape_library_debug_table;

// ---------------------------------------------------------------------------
// Command-file ON state, read by SHOW ON (kept by the command-file engine).
constexpr int ON_SLOT_ERROR = 0;        // slots 1..111 are the status codes
constexpr int ON_SLOT_CONTROL_C = 112;
bool on_check_enabled(int level);
const char *on_action_text(int level, int slot);   // NULL when none

// ---------------------------------------------------------------------------
// Handlers of global SET and SHOW rows that other subsystems own.
sim_status set_console_command(int32_t arg, const char *text);
sim_status set_remote_command(int32_t arg, const char *text);
sim_status set_telnet_command(int32_t arg, const char *text);
sim_status set_notelnet_command(int32_t arg, const char *text);
sim_status set_log(int32_t arg, const char *text);
sim_status set_debug(int32_t arg, const char *text);
sim_status set_throttle_command(int32_t arg, const char *text);
sim_status set_clocks_command(int32_t arg, const char *text);
sim_status set_asynch_command(int32_t arg, const char *text);
sim_status set_on_command(int32_t arg, const char *text);
sim_status set_verify_command(int32_t arg, const char *text);
sim_status set_message_command(int32_t arg, const char *text);
sim_status set_quiet_command(int32_t arg, const char *text);
sim_status set_environment_command(int32_t arg, const char *text);

using show_handler = sim_status(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                                const char *text);
show_handler show_console_command, show_remote_command, show_break_command, show_log,
    show_telnet_command, show_debug, show_throttle_command, show_asynch_command,
    eth_show_command, show_serial_command, show_multiplexer_command, show_video_command,
    show_clocks_command, show_send_command, show_expect_command;
