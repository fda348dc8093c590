// Tape image library: a unit of a tape device holds a magnetic tape in a host
// file.
//
// The tape is a sequence of objects (data records, tape marks, erase gaps,
// end of medium) stored in one of six container formats; the unit's position
// is the byte offset of the next object in the file.  Every tape operation
// answers with a tape status (TAPE_OK ... TAPE_RUNAWAY), a code space of its
// own apart from sim_status; only attach, detach, the format setting and the
// help answer with sim_status.  A record, mark or spacing routine called on
// an attached unit without the library's context prints "Bad Attach" and
// returns SCPE_IERR.
//
// All operations run on the simulator thread.  While SET ASYNCH is on every
// attached unit also has a worker thread, to which no caller posts requests.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"
#include "media/sim_media_worker.h"

// ---------------------------------------------------------------------------
// Tape status codes (texts from sim_tape_error_text)
using tape_status = int32_t;
constexpr tape_status TAPE_OK = 0;                  // "no error"
constexpr tape_status TAPE_TAPE_MARK = 1;           // tape mark read or spaced over
constexpr tape_status TAPE_UNATTACHED = 2;
constexpr tape_status TAPE_IO_ERROR = 3;            // host I/O error
constexpr tape_status TAPE_INVALID_RECORD = 4;      // bad length, or longer than the buffer
constexpr tape_status TAPE_INVALID_FORMAT = 5;      // not possible in this format
constexpr tape_status TAPE_BOT = 6;                 // beginning of tape reached in reverse
constexpr tape_status TAPE_END_OF_MEDIUM = 7;
constexpr tape_status TAPE_RECORD_ERROR = 8;        // record marked as read with an error
constexpr tape_status TAPE_WRITE_PROTECTED = 9;
constexpr tape_status TAPE_LOGICAL_EOT = 10;        // two tape marks in a row
constexpr tape_status TAPE_RUNAWAY = 11;

// ---------------------------------------------------------------------------
// Container formats: the row index of tape_fmt, kept in unit flag bits 18-20.
constexpr uint32_t TAPE_FMT_TAVI = 0;   // 4-byte lengths around even-padded data
constexpr uint32_t TAPE_FMT_E11 = 1;    // the same without the pad byte
constexpr uint32_t TAPE_FMT_TPC = 2;    // 2-byte counts before the data; read-only
constexpr uint32_t TAPE_FMT_P7B = 3;    // 7-bit characters, bit 7 starts a record
constexpr uint32_t TAPE_FMT_AWS = 4;    // 6-byte headers chained by lengths
constexpr uint32_t TAPE_FMT_TAR = 5;    // a plain file in fixed-size records; read-only

struct TAPE_FORMAT {
    const char *name;          // NULL for the two empty rows
    uint32_t unit_flags;       // ORed into the unit's flags with the format
    uint64_t bot_offset;       // positions at or below it are beginning of tape
    uint64_t eom_remnant;      // bytes after end of medium the scan does not report
};
extern const TAPE_FORMAT tape_fmt[8];

// Unit flags and dynamic flags the library uses.
constexpr uint32_t TAPE_UNIT_POS_NOT_UPDATED = 0x10000;   // last failure left the position
constexpr uint32_t TAPE_UNIT_WRITE_LOCKED = 0x20000;
constexpr uint32_t TAPE_UNIT_FORMAT_SHIFT = 18;
constexpr uint32_t TAPE_UNIT_FORMAT_MASK = 0x1C0000;
constexpr uint32_t TAPE_UNITD_MARK_PENDING = 0x20;        // AWS and TAR
constexpr uint32_t TAPE_UNITD_DENSITY_SHIFT = 7;          // code 0 unset, 1..5: 200..6250 bpi
constexpr uint32_t TAPE_UNITD_DENSITY_MASK = 0x380;

// Debug flags the library adds to the devices of tape type.
constexpr uint32_t TAPE_DEBUG_TRACE = 0x10000000;   // "TRACE" API trace
constexpr uint32_t TAPE_DEBUG_DATA = 0x20000000;    // "DATA" record bytes in the dumps
constexpr uint32_t TAPE_DEBUG_POS = 0x40000000;     // "POS" positioning
constexpr uint32_t TAPE_DEBUG_STR = 0x80000000;     // "STR" tape structure
extern DEBTAB tape_debug_table[];

constexpr uint32_t TAPE_DEFAULT_RECORD_SIZE = 10240;   // TAR records without -B
constexpr uint32_t TAPE_MAX_RECORD_SIZE = 65536;       // largest -B

// The format row index of a unit, and its name (NULL for an empty row).
inline uint32_t tape_unit_format(const UNIT *unit)
{
    return (unit->flags & TAPE_UNIT_FORMAT_MASK) >> TAPE_UNIT_FORMAT_SHIFT;
}
const char *sim_tape_format_name(const UNIT *unit);

// ---------------------------------------------------------------------------
// Per-unit context, allocated at attach and freed at detach.

enum TAPE_OPERATION : uint32_t {
    TAPE_OP_NONE = 0,
    TAPE_OP_READ_FORWARD = 1,
    TAPE_OP_READ_REVERSE = 2,
    TAPE_OP_WRITE_RECORD = 3,
    TAPE_OP_WRITE_MARK = 4,
    TAPE_OP_WRITE_EOM = 5,
    TAPE_OP_WRITE_EOM_REWIND = 6,
    TAPE_OP_WRITE_GAP = 7,
    TAPE_OP_SPACE_RECORD_FORWARD = 8,
    TAPE_OP_SPACE_RECORDS_FORWARD = 9,
    TAPE_OP_SPACE_RECORD_REVERSE = 10,
    TAPE_OP_SPACE_RECORDS_REVERSE = 11,
    TAPE_OP_SPACE_FILES_FORWARD = 12,
    TAPE_OP_SPACE_FILES_FORWARD_BY_RECORDS = 13,
    TAPE_OP_SPACE_FILES_REVERSE = 14,
    TAPE_OP_SPACE_FILES_REVERSE_BY_RECORDS = 15,
    TAPE_OP_REWIND = 16,
    TAPE_OP_POSITION = 17,
};

using tape_completion_routine = media_completion_routine;

struct TAPE_CTX {
    DEVICE *device = nullptr;        // owning device
    uint32_t debug_bit = 0;          // API trace flag given at attach (0: none)
    uint32_t format_chosen = 0;      // 1 when attached with -F (detach reverts to TAVI)
    // The worker thread and its request; the request fields below are
    // guarded by the worker's lock.
    MEDIA_WORKER worker;
    uint8_t *buffer = nullptr;
    uint32_t *record_count = nullptr;      // where the request's record count goes
    uint32_t *file_count = nullptr;        // where the request's file count goes
    uint32_t count = 0;                    // records, or record length to write
    uint32_t max_length = 0;
    uint32_t gap_length = 0;
    uint32_t files = 0;
    uint32_t *objects_skipped = nullptr;
    uint64_t tar_size = 0;           // TAR: the file's size, beyond 32 bits too
};

// ---------------------------------------------------------------------------
// Attach, detach, format and help (sim_status)

// ATTACH text: "[format] [record size] file".  Switches: -F the first word
// is the format, -B (TAR) the next word the record size, -R read-only, -E
// the file must exist, -V scan summary, -S check the scan in reverse, -D
// show the structure while scanning.  debug_bit is the API trace flag.
sim_status sim_tape_attach(UNIT *unit, const char *text, uint32_t debug_bit);
sim_status sim_tape_detach(UNIT *unit);
// The format by its exact (upper-case) table name; not while attached.
sim_status sim_tape_set_format(UNIT *unit, const char *name);
sim_status sim_tape_attach_help(FILE *stream, DEVICE *dev, UNIT *unit, int32_t flag,
                                const char *text);

// ---------------------------------------------------------------------------
// Records and marks (tape status)

// Reads the next record (at most max bytes) into buffer; *length gets its
// size (also when it is too long: TAPE_INVALID_RECORD, position kept).
tape_status sim_tape_rdrecf(UNIT *unit, uint8_t *buffer, uint32_t *length, uint32_t max);
// Reads the record before the position, data in forward byte order.
tape_status sim_tape_rdrecr(UNIT *unit, uint8_t *buffer, uint32_t *length, uint32_t max);
// Writes a record of length bytes (bit 31 of length marks it as read with an
// error).  P7B sets bit 7 of the first byte, in the caller's buffer too.
tape_status sim_tape_wrrecf(UNIT *unit, uint8_t *buffer, uint32_t length);
tape_status sim_tape_wrtmk(UNIT *unit);
tape_status sim_tape_wreom(UNIT *unit);
// An erase gap of gap_length tenths of an inch at the unit's density
// (TAPE_IO_ERROR when no density is set).
tape_status sim_tape_wrgap(UNIT *unit, uint32_t gap_length);

// ---------------------------------------------------------------------------
// Spacing and rewind (tape status)

// One object forward or backward; *length gets a record's size.
tape_status sim_tape_sprecf(UNIT *unit, uint32_t *length);
tape_status sim_tape_sprecr(UNIT *unit, uint32_t *length);
// Up to count records; stops at the first tape mark or error.
tape_status sim_tape_sprecsf(UNIT *unit, uint32_t count, uint32_t *skipped);
tape_status sim_tape_sprecsr(UNIT *unit, uint32_t count, uint32_t *skipped);
// Over count tape marks; *files counts the marks passed.
tape_status sim_tape_spfilef(UNIT *unit, uint32_t count, uint32_t *files);
tape_status sim_tape_spfiler(UNIT *unit, uint32_t count, uint32_t *files);
// The same, counting the records passed; with check_leot a tape mark that
// directly follows another ends the spacing with TAPE_LOGICAL_EOT.
tape_status sim_tape_spfilebyrecf(UNIT *unit, uint32_t count, uint32_t *files,
                                  uint32_t *records, bool check_leot);
tape_status sim_tape_spfilebyrecr(UNIT *unit, uint32_t count, uint32_t *files,
                                  uint32_t *records);
// Position 0; TAPE_OK also for an unattached unit.
tape_status sim_tape_rewind(UNIT *unit);
// Whether the position counts as beginning of tape in the unit's format.
bool tape_at_bot(const UNIT *unit);

// "no error" ... "tape runaway"; "Error %d" for other codes (shared buffer).
const char *sim_tape_error_text(tape_status status);
// Reports the host error of the unit's stream and returns TAPE_IO_ERROR.
tape_status sim_tape_ioerr(UNIT *unit);

// ---------------------------------------------------------------------------
// The library's self-test: writes, reads and spaces tapes of every format on
// the first unit of dev (which must be detached) in temporary files.
sim_status sim_tape_test(DEVICE *dev);
