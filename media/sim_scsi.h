// The SCSI bus and target library: one parallel SCSI bus with an initiator
// (the simulated host adapter) and up to eight targets, each a unit of the
// controller's device whose drive type is a row of scsi_drive_table.
//
// The controller arbitrates, selects a target, raises or drops ATN and moves
// bytes to and from the bus one call at a time; the library tracks the bus
// phase, gathers command bytes until a whole command descriptor block is
// present, runs the disk or tape command set against the disk or tape image
// library and hands data, status and message bytes back.  Every bus
// operation completes at once: the controllers add their own delays.  All of
// it runs on the simulator thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"

// Bus phases (the MSG, C/D and I/O signals).
constexpr int32_t SCSI_DATO = 0;   // data out
constexpr int32_t SCSI_DATI = 1;   // data in
constexpr int32_t SCSI_CMD = 2;    // command
constexpr int32_t SCSI_STS = 3;    // status
constexpr int32_t SCSI_MSGO = 6;   // message out
constexpr int32_t SCSI_MSGI = 7;   // message in

// Status bytes.
constexpr int32_t SCSI_STATUS_GOOD = 0;
constexpr int32_t SCSI_STATUS_CHECK = 2;

// Sense keys and the flag bits of the sense key byte.
constexpr int32_t SCSI_KEY_NONE = 0;
constexpr int32_t SCSI_KEY_NOT_READY = 2;
constexpr int32_t SCSI_KEY_ILLEGAL_REQUEST = 5;
constexpr int32_t SCSI_KEY_DATA_PROTECT = 7;
constexpr int32_t SCSI_KEY_BLANK_CHECK = 8;
constexpr int32_t SCSI_SENSE_FILEMARK = 0x80;
constexpr int32_t SCSI_SENSE_EOM = 0x40;
constexpr int32_t SCSI_SENSE_ILI = 0x20;   // incorrect length

// Additional sense codes.
constexpr int32_t SCSI_ASC_INVALID_COMMAND = 0x20;
constexpr int32_t SCSI_ASC_INVALID_FIELD = 0x24;
constexpr int32_t SCSI_ASC_NO_MEDIUM = 0x3A;

// Drive types of SCSI_DEV.
constexpr uint8_t SCSI_TYPE_DISK = 0;
constexpr uint8_t SCSI_TYPE_TAPE = 1;
constexpr uint8_t SCSI_TYPE_WORM = 4;
constexpr uint8_t SCSI_TYPE_CDROM = 5;

// Debug flags of the controller device that the library uses.
constexpr uint32_t SCSI_DEBUG_CMD = 0x1000000;    // commands
constexpr uint32_t SCSI_DEBUG_MSG = 0x2000000;    // messages
constexpr uint32_t SCSI_DEBUG_BUS = 0x4000000;    // arbitration, selection, signals, phases
constexpr uint32_t SCSI_DEBUG_DISK = 0x8000000;   // the disk library's trace bit
constexpr uint32_t SCSI_DEBUG_TAPE = 0x10000000;  // the tape library's trace bit

// Unit flags: bits 23-27 hold the unit's row of scsi_drive_table, bit 22
// keeps the disk library from sizing the unit by its container.
constexpr uint32_t SCSI_UNIT_TYPE_SHIFT = 23;
constexpr uint32_t SCSI_UNIT_TYPE_MASK = 0x1Fu << SCSI_UNIT_TYPE_SHIFT;
constexpr uint32_t SCSI_UNIT_NOAUTOSIZE = 0x400000;

inline uint32_t scsi_unit_type(const UNIT *unit)
{
    return (unit->flags & SCSI_UNIT_TYPE_MASK) >> SCSI_UNIT_TYPE_SHIFT;
}

// A drive type.
struct SCSI_DEV {
    uint8_t device_type;     // SCSI_TYPE_*
    uint8_t qualifier;       // combined with the type as (qualifier << 5 | type) & 0xFF
    uint32_t version;        // SCSI version
    uint32_t removable;      // 0 or 1
    uint32_t block_size;     // bytes
    uint32_t capacity;       // blocks
    const char *vendor;
    const char *product;
    const char *revision;
    const char *name;
    uint32_t gap_length;     // erase gap of tapes (tenths of an inch)
};

// The drive table: 17 rows and an all-zero end row.  The last row (RZUSER)
// has the capacity the controllers' RZUSER modifier sets; every unit of that
// type shares it.
constexpr uint32_t SCSI_DRIVE_TYPES = 17;
constexpr uint32_t SCSI_USER_ROW = 16;
extern SCSI_DEV scsi_drive_table[SCSI_DRIVE_TYPES + 1];

// One bus.  The controller owns the transfer buffer and sizes it; before use
// it sets the owning device, the eight target units (unit i = ID i), the
// buffer and its size, initiator and target -1, and points each unit's
// dev_ptr at its drive row.
struct SCSI_BUS {
    DEVICE *device;                 // its debug mask gates the library's traces
    UNIT *targets[8];               // index = SCSI ID
    int32_t initiator;              // ID of the initiator holding the bus, -1 when free
    int32_t target;                 // selected target's ID, -1 when none
    int32_t atn;                    // 1 while the initiator asserts attention
    int32_t req;                    // 1 while the target requests a transfer
    uint8_t *buffer;                // data in and out, status and message bytes
    uint8_t saved_command[12];      // CDB of a command waiting for its data-out bytes
    uint32_t buffer_length;         // valid bytes (data in) or expected bytes (data out)
    uint32_t buffer_position;       // bytes already moved
    int32_t phase;                  // SCSI_DATO ... SCSI_MSGI
    int32_t lun;                    // from the last IDENTIFY message
    int32_t status;                 // status byte of the current command
    int32_t sense_key;              // key in bits 3-0, flags 0x80, 0x40, 0x20
    int32_t sense_code;             // additional sense code
    int32_t sense_qualifier;        // additional sense code qualifier
    uint32_t sense_info;            // information field (sent big-endian)
    uint32_t buffer_size;           // bytes the buffer holds; no command's data exceed it
};

// Trace names of the phases ("" for 4 and 5, which do not occur).
extern const char *const scsi_phase_names[8];

// ---------------------------------------------------------------------------
// Bus operations (none blocks)

// 1 when the initiator id won the bus, 0 when another initiator holds it.
int32_t scsi_arbitrate(SCSI_BUS *bus, int32_t id);
// 1 when target id is selected; 0 without arbitration, with a target
// already selected, or for an absent (disabled) target, which releases the
// bus.
int32_t scsi_select(SCSI_BUS *bus, int32_t id);
void scsi_set_atn(SCSI_BUS *bus);
void scsi_clear_atn(SCSI_BUS *bus);
void scsi_set_req(SCSI_BUS *bus);
void scsi_set_phase(SCSI_BUS *bus, int32_t phase);
// Frees the bus (when an initiator holds it): phase data out, no initiator
// or target, buffer empty.
void scsi_release(SCSI_BUS *bus);
// RST: the bus free and all signals down, the sense data cleared.
void scsi_bus_reset(SCSI_BUS *bus);
// Bytes from the initiator (data out, command, message out); returns the
// count consumed.  Command and message bytes are consumed only once the
// whole CDB or message is offered, so a controller may offer a growing
// prefix again with each new byte.
uint32_t scsi_bus_write(SCSI_BUS *bus, const uint8_t *data, uint32_t count);
// Bytes to the initiator (data in, status, message in); returns the count
// delivered.  The end of the data moves to status, the end of the status
// to message in (COMMAND COMPLETE).
uint32_t scsi_bus_read(SCSI_BUS *bus, uint8_t *data, uint32_t count);

// ---------------------------------------------------------------------------
// The target side (the command sets)

// The CMD phase: decodes the CDB's length and dispatches it by the target's
// device type; returns the CDB length (0 while the CDB is incomplete, and
// for the vendor groups 4 to 7, which are dispatched at once).
uint32_t scsi_command(SCSI_BUS *bus, const uint8_t *bytes, uint32_t count);
void scsi_disk_command(SCSI_BUS *bus, const uint8_t *cdb);
void scsi_tape_command(SCSI_BUS *bus, const uint8_t *cdb);
// The DATO phase: takes bytes up to the expected count, then completes the
// saved command.
uint32_t scsi_data_out(SCSI_BUS *bus, const uint8_t *bytes, uint32_t count);
// The message-out phase.
uint32_t scsi_message_out(SCSI_BUS *bus, const uint8_t *bytes, uint32_t count);
// Ends a command in the status phase with status, sense key and code.
void scsi_status(SCSI_BUS *bus, int32_t status, int32_t key, int32_t code);
// Maps a tape library status to the bus's status, sense key, code and
// qualifier (codes 10, 11 and unknown ones leave them as they are).
void scsi_tape_status(SCSI_BUS *bus, int32_t tape_status);

// ---------------------------------------------------------------------------
// Unit routines of the controllers' device and modifier tables: they choose
// the disk or the tape library by the unit's drive row (its dev_ptr).
sim_status scsi_unit_attach(UNIT *unit, const char *text);
sim_status scsi_unit_detach(UNIT *unit);
// SET and SHOW of the unit modifier FORMAT.
sim_status scsi_set_unit_format(UNIT *unit, int32_t value, const char *name, void *descriptor);
sim_status scsi_show_unit_format(FILE *stream, UNIT *unit, int32_t value,
                                 const void *descriptor);
// The controllers' reset of one target: disks are flushed, tapes rewound.
sim_status scsi_reset_unit(UNIT *unit);

// The controllers' unit modifiers.  A unit not attached follows the drive
// row its flags choose (scsi_bind_unit_row); SET <unit> <type> and
// RZUSER[=size] choose another row; the SHOW forms print the type and the
// write lock.
void scsi_bind_unit_row(UNIT *unit);
// A controller's ATTACH of a target: the unit's row first, then its library.
sim_status scsi_controller_attach(UNIT *unit, const char *text);
// A controller's reset of its units: the initiator's unit is disabled unless
// attached; each of the first target_count units is put on the bus, follows
// its row and is reset (the first failure is returned).
sim_status scsi_controller_reset_units(SCSI_BUS *bus, DEVICE *dev, uint32_t initiator,
                                       uint32_t target_count);
sim_status scsi_set_unit_type(UNIT *unit, int32_t match, const char *value, void *descriptor);
sim_status scsi_show_unit_type(FILE *stream, UNIT *unit, int32_t value, const void *descriptor);
sim_status scsi_show_write_lock(FILE *stream, UNIT *unit, int32_t value, const void *descriptor);
// The part of a controller's HELP after its first lines: the types, the
// SET and SHOW commands, the registers and the attach forms.
void scsi_controller_help_targets(FILE *stream, DEVICE *dev);

// Rows of the controllers' modifier tables: the write lock, one drive type,
// the disk types every controller offers, and the rows after the types.
#define SCSI_WRITE_LOCK_MODIFIERS                                                                 \
    MODTAB{UNITF_READ_ONLY, 0, nullptr, "WRITEENABLED", nullptr, nullptr, nullptr,                \
           "Write enable disk drive"},                                                            \
    MODTAB{UNITF_READ_ONLY, UNITF_READ_ONLY, nullptr, "LOCKED", nullptr, nullptr, nullptr,        \
           "Write lock disk drive"},                                                              \
    MODTAB{MODF_EXTENDED | MODF_UNIT, 0, "WRITE", nullptr, nullptr, scsi_show_write_lock,         \
           nullptr, "Display drive writelock status"}
#define SCSI_DRIVE_TYPE_MODIFIER(keyword, row, help)                                              \
    MODTAB{SCSI_UNIT_TYPE_MASK, (row) << SCSI_UNIT_TYPE_SHIFT, nullptr, keyword,                  \
           scsi_set_unit_type, nullptr, nullptr, help}
#define SCSI_DISK_TYPE_MODIFIERS                                                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RZ23", 0, "Set RZ23 Disk Type"),                                    \
    SCSI_DRIVE_TYPE_MODIFIER("RZ23L", 1, "Set RZ23L Disk Type"),                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RZ24", 2, "Set RZ24 Disk Type"),                                    \
    SCSI_DRIVE_TYPE_MODIFIER("RZ24L", 3, "Set RZ24L Disk Type"),                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RZ25", 4, "Set RZ25 Disk Type"),                                    \
    SCSI_DRIVE_TYPE_MODIFIER("RZ25L", 5, "Set RZ25L Disk Type"),                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RZ26", 6, "Set RZ26 Disk Type"),                                    \
    SCSI_DRIVE_TYPE_MODIFIER("RZ26L", 7, "Set RZ26L Disk Type"),                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RZ55", 8, "Set RZ55 Disk Type"),                                    \
    SCSI_DRIVE_TYPE_MODIFIER("CDROM", 9, "Set RRD40 Disk Type"),                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RRD40", 9, "Set RRD40 Disk Type"),                                  \
    SCSI_DRIVE_TYPE_MODIFIER("RRD42", 10, "Set RRD42 Disk Type")
#define SCSI_UNIT_MODIFIERS_AFTER_TYPES                                                           \
    MODTAB{MODF_EXTENDED | MODF_UNIT | MODF_VALUE_OPTIONAL, SCSI_USER_ROW << SCSI_UNIT_TYPE_SHIFT, \
           nullptr, "RZUSER", scsi_set_unit_type, nullptr, nullptr, "Set RZUSER=size Disk Type"}, \
    MODTAB{MODF_EXTENDED | MODF_UNIT, 0, "TYPE", nullptr, nullptr, scsi_show_unit_type, nullptr,  \
           "Display device type"},                                                                \
    MODTAB{SCSI_UNIT_NOAUTOSIZE, SCSI_UNIT_NOAUTOSIZE, "noautosize", "NOAUTOSIZE", nullptr,       \
           nullptr, nullptr, "Disables disk autosize on attach"},                                 \
    MODTAB{SCSI_UNIT_NOAUTOSIZE, 0, "autosize", "AUTOSIZE", nullptr, nullptr, nullptr,            \
           "Enables disk autosize on attach"},                                                    \
    MODTAB{MODF_EXTENDED | MODF_UNIT | MODF_VALUE_REQUIRED, 0, "FORMAT", "FORMAT",                \
           scsi_set_unit_format, scsi_show_unit_format, nullptr, "Set/Display unit format"}
// The SCSI library's rows of a controller's debug table.
#define SCSI_DEBUG_TABLE_ROWS                                                                     \
    DEBTAB{"SCMD", SCSI_DEBUG_CMD, "SCSI commands"},                                              \
    DEBTAB{"SMSG", SCSI_DEBUG_MSG, "SCSI messages"},                                              \
    DEBTAB{"SBUS", SCSI_DEBUG_BUS, "SCSI bus activity"},                                          \
    DEBTAB{"SDSK", SCSI_DEBUG_DISK, "SCSI disk activity"}

// The unit's drive row, or null.
inline const SCSI_DEV *scsi_unit_row(const UNIT *unit)
{
    return static_cast<const SCSI_DEV *>(unit->dev_ptr);
}
