// The disk image library: gives a unit of a disk-type device a medium of
// fixed-size sectors held in a host container, a plain image file ("TAVI"),
// a VHD container or a host disk or CD-ROM drive ("RAW").
//
// A disk device's attach and detach routines call sim_disk_attach and
// sim_disk_detach, its transfers sim_disk_rdsect and sim_disk_wrsect, its
// reset sim_disk_reset; a FORMAT modifier uses sim_disk_set_format and
// sim_disk_show_format.  While a unit is attached its DISK_CTX hangs off the
// unit's lib_context, and the library's trace lines go out under the debug
// flag the device chose at attach.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"
#include "media/sim_media_worker.h"

// The container format lives in bits 17-18 of the unit's flags.
constexpr uint32_t DISK_FORMAT_SHIFT = 17;
constexpr uint32_t DISK_FORMAT_MASK = 0x3u << DISK_FORMAT_SHIFT;
constexpr uint32_t DISK_FORMAT_AUTO = 0;
constexpr uint32_t DISK_FORMAT_TAVI = 1;
constexpr uint32_t DISK_FORMAT_RAW = 2;
constexpr uint32_t DISK_FORMAT_VHD = 3;

// Unit dynamic flag: every write is checked for sector addresses (-K).
constexpr uint32_t DISK_UNITD_CHECK_ADDRESSES = 0x8;

inline uint32_t disk_unit_format(const UNIT *unit)
{
    return (unit->flags & DISK_FORMAT_MASK) >> DISK_FORMAT_SHIFT;
}

// Completion routine of a request handed to the worker thread.
using disk_completion_routine = media_completion_routine;

// Operations of the worker's request.
constexpr uint32_t DISK_OP_NONE = 0;
constexpr uint32_t DISK_OP_READ = 1;
constexpr uint32_t DISK_OP_WRITE = 2;

// Per-unit context from attach to detach.
struct DISK_CTX {
    DEVICE *device = nullptr;
    uint32_t debug_bit = 0;               // the device's flag for the library's traces
    uint32_t sector_size = 0;             // bytes, as the device sees its sectors
    uint32_t capacity_factor = 1;         // 2 for 16-bit word-addressed devices
    uint32_t element_size = 1;            // 1, 2 or 4: the unit of byte-order conversion
    uint32_t storage_sector_size = 0;     // the host medium's sector size
    uint32_t removable = 0;
    uint32_t is_cdrom = 0;
    uint32_t medium_removed = 0;
    uint32_t format_chosen = 0;           // detach puts the format back to AUTO
    // The worker thread and its request; the request fields below are
    // guarded by the worker's lock.
    MEDIA_WORKER worker;
    uint8_t *buffer = nullptr;
    uint32_t *sectors_done = nullptr;
    uint32_t sector_count = 0;
    uint32_t lba = 0;
};

// ---------------------------------------------------------------------------
// The device's side

// Attaches a container; text is the rest of the ATTACH command line (after
// switches).  Switches: -R read-only, -E must exist, -F format, -I initialise
// with sector addresses, -K check sector addresses, -C copy into a new VHD,
// -V verify the copy, -X fixed-size new VHDs, -D create a differencing VHD,
// -M merge a differencing VHD, -O/-U parent checks of differencing VHDs.
sim_status sim_disk_attach(UNIT *unit, const char *text, uint32_t sector_size,
                           uint32_t element_size, uint32_t dont_autosize, uint32_t debug_bit,
                           const char *drive_type, int32_t completion_latency);
sim_status sim_disk_detach(UNIT *unit);
// LBA and counts in the unit's sectors; the count done may be NULL.
sim_status sim_disk_rdsect(UNIT *unit, uint32_t lba, uint8_t *buffer, uint32_t *sectors_read,
                           uint32_t count);
sim_status sim_disk_wrsect(UNIT *unit, uint32_t lba, const uint8_t *buffer,
                           uint32_t *sectors_written, uint32_t count);
sim_status sim_disk_reset(UNIT *unit);
// SET and SHOW routines of a unit's FORMAT modifier.
sim_status sim_disk_set_format(UNIT *unit, int32_t value, const char *name, void *descriptor);
sim_status sim_disk_show_format(FILE *stream, UNIT *unit, int32_t value, const void *descriptor);
// ATTACH help of disk devices (also HELP's default for disk-type devices).
sim_status sim_disk_attach_help(FILE *stream, DEVICE *dev, UNIT *unit, int32_t flag,
                                const char *text);

// ---------------------------------------------------------------------------
// Internals, exposed for the tests.

// Start and stop the unit's worker thread.
sim_status sim_disk_set_async(UNIT *unit, int32_t latency);
sim_status sim_disk_clr_async(UNIT *unit);
// Transfers of RAW containers (LBA and count in the unit's sectors).
sim_status sim_os_disk_rdsect(UNIT *unit, uint64_t lba, uint8_t *buffer, uint32_t *sectors_read,
                              uint32_t count);
sim_status sim_os_disk_wrsect(UNIT *unit, uint64_t lba, const uint8_t *buffer,
                              uint32_t *sectors_written, uint32_t count);
// Hex dump of a sector through the debug output, with the device's debug
// mask all ones for the dump; to standard output when asked.
void disk_sector_dump(UNIT *unit, const char *label, const uint8_t *data, size_t size,
                      bool to_standard_output);

// File-system probes: the size in bytes that a file system found on the
// attached container needs, or -1 when none is recognised.
int64_t disk_probe_filesystem_size(UNIT *unit);
int64_t ods2_volume_size(UNIT *unit);
int64_t ods1_volume_size(UNIT *unit);
int64_t ultrix_label_size(UNIT *unit);
// The 16-bit sum of the first n little-endian words of a block.
uint16_t ods_word_checksum(const uint8_t *block, int n);
