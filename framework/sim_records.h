// Device, unit, register, modifier and debug-flag records.
//
// Every simulated piece of hardware, and every piece of framework or library
// machinery that needs scheduled work or debug flags, is a DEVICE: a static
// record with tables of units, registers, SET/SHOW modifiers and debug flags.
// The framework reaches devices only through these records and the routines
// they point to.
#pragma once

#include <cstdint>
#include <cstdio>

using sim_status = int32_t;   // status of every command and routine
using sim_value = uint64_t;   // data values
using sim_addr = uint64_t;    // addresses

struct DEVICE;
struct UNIT;
struct REGTAB;
struct MODTAB;
struct DEBTAB;
struct BITFIELD;
struct BRKTYPTAB;

// ---------------------------------------------------------------------------
// Device flags
constexpr uint32_t DEVF_DISABLED = 0x1;        // not found by unit lookups
constexpr uint32_t DEVF_CAN_DISABLE = 0x2;     // SET dev ENABLED/DISABLED allowed
constexpr uint32_t DEVF_DYN_MEMORY = 0x4;      // memory size applied by RESTORE
constexpr uint32_t DEVF_DEBUG = 0x8;           // accepts SET dev DEBUG
constexpr uint32_t DEVF_TYPE = 0xF0;           // device type field
constexpr uint32_t DEVF_TYPE_DISK = 0x10;
constexpr uint32_t DEVF_TYPE_TAPE = 0x20;
constexpr uint32_t DEVF_TYPE_MUX = 0x30;
constexpr uint32_t DEVF_TYPE_ETHERNET = 0x50;
constexpr uint32_t DEVF_SECTORS = 0x100;       // capacity counts 512-byte sectors
constexpr uint32_t DEVF_NO_AUTO_DETACH = 0x200;
constexpr uint32_t DEVF_FLAT_HELP = 0x400;
constexpr uint32_t DEVF_NOT_SAVED = 0x800;     // left out of SAVE files
constexpr uint32_t DEVF_PRIVATE_SHIFT = 16;    // bits 16..30 belong to the device

// Unit flags
constexpr uint32_t UNITF_ATTACHABLE = 0x1;
constexpr uint32_t UNITF_READ_ONLY = 0x2;
constexpr uint32_t UNITF_FIX_CAPACITY = 0x4;
constexpr uint32_t UNITF_SEQUENTIAL = 0x8;
constexpr uint32_t UNITF_ATTACHED = 0x10;
constexpr uint32_t UNITF_BINARY_K = 0x20;
constexpr uint32_t UNITF_BUFFERABLE = 0x40;
constexpr uint32_t UNITF_MUST_BUFFER = 0x80;
constexpr uint32_t UNITF_BUFFERED = 0x100;
constexpr uint32_t UNITF_CAN_BE_RO = 0x200;
constexpr uint32_t UNITF_CAN_DISABLE = 0x400;
constexpr uint32_t UNITF_DISABLED = 0x800;
constexpr uint32_t UNITF_IDLE_CAPABLE = 0x4000;
constexpr uint32_t UNITF_PRIVATE_SHIFT = 16;   // bits 16..31 belong to the device

// Unit dynamic flags
constexpr uint32_t UNITD_MULTI_ATTACH = 0x1;
constexpr uint32_t UNITD_MUX_POLL = 0x2;
constexpr uint32_t UNITD_NO_FILE_IO = 0x4;
constexpr uint32_t UNITD_TIMER = 0x10;

// Register flags
constexpr uint32_t REGF_FORMAT = 0x3;          // value_to_text format code
constexpr uint32_t REGF_READ_ONLY = 0x4;
constexpr uint32_t REGF_HIDDEN = 0x8;
constexpr uint32_t REGF_NONZERO = 0x10;
constexpr uint32_t REGF_PER_UNIT = 0x20;
constexpr uint32_t REGF_STRUCT = 0x40;
constexpr uint32_t REGF_CIRCULAR = 0x80;
constexpr uint32_t REGF_SYMBOLIC = 0x100;
constexpr uint32_t REGF_ADDRESS = 0x200;
constexpr uint32_t REGF_FIT = 0x400;
constexpr uint32_t REGF_SYMBOLIC_SHIFT = 16;   // bits 16..31 go to the symbolic layer

// Register print formats (low bits of REGTAB flags)
constexpr uint32_t REG_FMT_ZERO_FILL = 0;
constexpr uint32_t REG_FMT_BLANK_FILL = 1;
constexpr uint32_t REG_FMT_COMMAS = 2;
constexpr uint32_t REG_FMT_PLAIN = 3;

// Modifier extension bits
constexpr uint32_t MODF_EXTENDED = 0x80000000u;
constexpr uint32_t MODF_DEVICE = 0x1;
constexpr uint32_t MODF_UNIT = 0x2;
constexpr uint32_t MODF_VALUE_REQUIRED = 0x4;
constexpr uint32_t MODF_VALUE_OPTIONAL = 0x8;
constexpr uint32_t MODF_NOT_SHOWN = 0x10;
constexpr uint32_t MODF_KEEP_CASE = 0x20;
constexpr uint32_t MODF_QUOTED = 0x40;
constexpr uint32_t MODF_SHOW_VALUE = 0x80;

// ---------------------------------------------------------------------------
// Routine types
using unit_service_routine = sim_status (*)(UNIT *unit);
using unit_flush_routine = void (*)(UNIT *unit);
using unit_cancel_routine = int (*)(UNIT *unit);
using unit_async_check_routine = void (*)(UNIT *unit);
using unit_async_active_routine = int (*)(UNIT *unit);
using unit_async_activate_routine = sim_status (*)(UNIT *unit, int32_t delay);

using device_examine_routine = sim_status (*)(sim_value *value, sim_addr addr, UNIT *unit,
                                              int32_t switches);
using device_deposit_routine = sim_status (*)(sim_value value, sim_addr addr, UNIT *unit,
                                              int32_t switches);
using device_reset_routine = sim_status (*)(DEVICE *dev);
using device_boot_routine = sim_status (*)(int32_t unit_number, DEVICE *dev);
using device_attach_routine = sim_status (*)(UNIT *unit, const char *file);
using device_detach_routine = sim_status (*)(UNIT *unit);
using device_mem_size_routine = sim_status (*)(UNIT *unit, int32_t value, const char *text,
                                               void *desc);
using device_help_routine = sim_status (*)(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag,
                                           const char *text);
using device_description_routine = const char *(*)(DEVICE *dev);

using modifier_validate_routine = sim_status (*)(UNIT *unit, int32_t match, const char *value,
                                                 void *desc);
using modifier_display_routine = sim_status (*)(FILE *st, UNIT *unit, int32_t match,
                                                const void *desc);

// ---------------------------------------------------------------------------
// Records

struct DEVICE {
    const char *name;                      // upper case
    UNIT *units;
    REGTAB *registers;
    MODTAB *modifiers;
    uint32_t unit_count;
    uint32_t addr_radix;
    uint32_t addr_width;
    uint32_t addr_step;
    uint32_t data_radix;
    uint32_t data_width;
    device_examine_routine examine;
    device_deposit_routine deposit;
    device_reset_routine reset;
    device_boot_routine boot;
    device_attach_routine attach;          // NULL: unit_attach_file
    device_detach_routine detach;          // NULL: unit_detach_file
    void *context;
    uint32_t flags;
    uint32_t debug_mask;
    DEBTAB *debug_table;
    device_mem_size_routine mem_size;
    char *logical_name;                    // heap copy given by ASSIGN
    device_help_routine help;
    device_help_routine attach_help;
    void *help_context;
    device_description_routine description;
    BRKTYPTAB *brk_types;
};

struct UNIT {
    UNIT *next;                            // event queue link; 1 marks the end
    unit_service_routine action;
    char *file_name;
    FILE *file;
    void *file_buffer;
    uint32_t high_water;
    int32_t time;                          // delay relative to previous entry
    uint32_t flags;
    uint32_t dyn_flags;
    uint64_t capacity;
    uint64_t position;
    unit_flush_routine io_flush;
    uint32_t lib_word;
    int32_t buf;
    int32_t wait;
    int32_t dev_word1;
    int32_t dev_word2;
    int32_t dev_word3;
    int32_t dev_word4;
    void *dev_ptr;
    void *lib_context;
    uint16_t dev_short1;
    uint16_t dev_short2;
    void *lib_link;
    uint32_t record_size;
    unit_cancel_routine cancel;
    double usecs_remaining;
    char *unit_name;
    DEVICE *device;
    uint32_t debug_mask;
    unit_async_check_routine async_check_completion;
    unit_async_active_routine async_is_active;
    UNIT *async_next;                      // hand-off link; 1 marks the last entry
    int32_t async_event_time;
    unit_async_activate_routine async_activate;
    double timer_state[3];
};

struct BITFIELD {
    const char *name;        // "" = unnamed filler; NULL ends the table
    int32_t start_bit;       // -1: right after the previous field
    uint32_t width;
    const char *const *value_names;
    const char *format;
};

struct REGTAB {
    const char *name;        // NULL ends the table
    void *location;
    uint32_t radix;
    uint32_t width;
    uint32_t start_bit;
    uint32_t depth;          // 0 or 1: scalar
    const char *description;
    BITFIELD *fields;
    uint32_t circular_index;
    uint32_t element_stride;
    uint32_t flags;
};

struct MODTAB {
    uint32_t mask;           // 0 ends the table
    uint32_t match;
    const char *show_text;
    const char *set_keyword;
    modifier_validate_routine validate;
    modifier_display_routine display;
    void *descriptor;
    const char *help;
};

struct DEBTAB {
    const char *name;        // NULL ends the table
    uint32_t mask;
    const char *description;
};

using command_action_routine = sim_status (*)(int32_t arg, const char *rest);
using command_message_routine = void (*)(const char *command, sim_status status);

struct CMDTAB {
    const char *name;        // NULL ends the table
    command_action_routine action;
    int32_t arg;
    const char *help;        // "*..." is a locator into the structured help
    const char *help_base;
    command_message_routine message;
};

using show_action_routine = sim_status (*)(FILE *st, DEVICE *dev, UNIT *unit, int32_t arg,
                                           const char *rest);
using set_action_routine = sim_status (*)(DEVICE *dev, UNIT *unit, int32_t arg,
                                          const char *value);

// Row of the SHOW tables and of the device and unit SET tables: SHOW tables
// use `action`, SET tables use `set_action`.
struct SHOWTAB {
    const char *name;
    show_action_routine action;
    int32_t arg;
    const char *help;
    set_action_routine set_action;
};

struct BRKTYPTAB {
    uint32_t type_mask;      // switch letters A..Z as bits 0..25; 0 ends
    const char *description;
};

// ---------------------------------------------------------------------------
// Device lists

// The board's NULL-terminated device list, CPU first (defined per deliverable).
extern DEVICE *device_list[];
// Devices registered at run time (framework and library machinery).
extern DEVICE **internal_device_list;
extern uint32_t internal_device_count;
extern DEVICE *default_device;

DEVICE *lookup_device(const char *name);
DEVICE *lookup_unit(const char *text, UNIT **unit);
DEVICE *device_of_unit(UNIT *unit);
const char *device_display_name(const DEVICE *dev);
const char *unit_display_name(UNIT *unit);
void set_unit_name(UNIT *unit, const char *name);
REGTAB *lookup_register(const char *text, const char **end, DEVICE *dev);
REGTAB *lookup_register_any(const char *text, const char **end, DEVICE **dev,
                            sim_status *status);
int register_internal_device(DEVICE *dev);
void merge_debug_table(DEVICE *dev, DEBTAB *table);

// Index of a unit within its device's unit array.
inline uint32_t unit_number(const DEVICE *dev, const UNIT *unit)
{
    return static_cast<uint32_t>(unit - dev->units);
}

// ---------------------------------------------------------------------------
// Register values

// width_mask[w] = 2^w - 1 for w = 0..64
extern const uint64_t width_mask[65];
// element_size[n]: bytes of a register element of n bytes' worth of bits
extern const uint32_t element_size[9];

// Size in bytes of one stored element of the register.
uint32_t register_element_size(const REGTAB *reg);
// Reads element idx of the register of device dev.
sim_value register_get(const REGTAB *reg, const DEVICE *dev, uint32_t idx);
// Writes element idx, replacing only the register's bits.
void register_put(sim_value value, const REGTAB *reg, const DEVICE *dev, uint32_t idx);
// Number of elements (depth 0 counts as 1).
inline uint32_t register_depth(const REGTAB *reg)
{
    return reg->depth ? reg->depth : 1;
}

// Called by register_put before the machine's PC register is written, so the
// breakpoint machinery can drop its skip state. NULL when nobody cares.
extern void (*register_pc_write_hook)(void);
// The machine's PC register (set by the CPU module), or NULL.
extern REGTAB *machine_pc_register;

// ---------------------------------------------------------------------------
// Builders for register rows, so device tables read as data.

// Scalars narrower than a 32-bit word are stored in their own size; the
// builders mark them so that register access never touches the bytes beside
// them (a DEPOSIT to a bool must not write four bytes).
template <typename T>
constexpr uint32_t register_fit_flag()
{
    if constexpr (sizeof(T) < 4)
        return REGF_FIT;
    else
        return 0;
}

template <typename T>
constexpr REGTAB reg_scalar(const char *name, T *loc, uint32_t radix, uint32_t width,
                            const char *desc, uint32_t flags = 0, uint32_t start_bit = 0)
{
    return REGTAB{name,    loc, radix, width, start_bit, 1, desc, nullptr, 0, 0,
                  flags | register_fit_flag<T>()};
}

template <typename T>
constexpr REGTAB reg_hex(const char *name, T *loc, uint32_t width, const char *desc,
                         uint32_t flags = 0)
{
    return reg_scalar(name, loc, 16, width, desc, flags);
}

constexpr REGTAB reg_array(const char *name, void *loc, uint32_t radix, uint32_t width,
                           uint32_t depth, const char *desc, uint32_t flags = 0)
{
    return REGTAB{name, loc, radix, width, 0, depth, desc, nullptr, 0, 0, flags};
}

constexpr REGTAB reg_end()
{
    return REGTAB{nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0};
}
