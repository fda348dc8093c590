// VHD containers (Virtual Hard Disk Image Format, version 1.0): fixed
// containers (data, then a footer), dynamically expanding ones (blocks
// allocated on first write) and differencing ones (blocks taken from a parent
// container until written).  All fields in the file are big-endian.
//
// Open, create and merge return NULL on failure, transfers SCPE_IOERR (or
// SCPE_EOF); errno then tells why: EBADF no handle, a missing or corrupt
// parent, or a parent that no longer matches; EINVAL a damaged footer,
// header or table, or an invalid or modified parent; EAGAIN a saved state;
// EEXIST creating over an existing file; EFBIG a container above 2040 GB;
// ERANGE a transfer beyond the disk's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"

constexpr uint32_t VHD_TYPE_FIXED = 2;
constexpr uint32_t VHD_TYPE_DYNAMIC = 3;
constexpr uint32_t VHD_TYPE_DIFFERENCING = 4;
constexpr uint32_t VHD_DEFAULT_BLOCK_SIZE = 0x200000;   // 2 MB
constexpr uint64_t VHD_MAX_SECTORS = 0xFF000000;        // 2040 GB
constexpr size_t VHD_FOOTER_SIZE = 512;
constexpr size_t VHD_HEADER_SIZE = 1024;
constexpr size_t VHD_PATH_SIZE = 512;

// Byte offsets of the footer's fields.
constexpr size_t VHD_FOOTER_COOKIE = 0;
constexpr size_t VHD_FOOTER_FEATURES = 8;
constexpr size_t VHD_FOOTER_VERSION = 12;
constexpr size_t VHD_FOOTER_DATA_OFFSET = 16;
constexpr size_t VHD_FOOTER_TIME_STAMP = 24;
constexpr size_t VHD_FOOTER_CREATOR = 28;
constexpr size_t VHD_FOOTER_CREATOR_VERSION = 32;
constexpr size_t VHD_FOOTER_CREATOR_OS = 36;
constexpr size_t VHD_FOOTER_ORIGINAL_SIZE = 40;
constexpr size_t VHD_FOOTER_CURRENT_SIZE = 48;
constexpr size_t VHD_FOOTER_GEOMETRY = 56;
constexpr size_t VHD_FOOTER_DISK_TYPE = 60;
constexpr size_t VHD_FOOTER_CHECKSUM = 64;
constexpr size_t VHD_FOOTER_UNIQUE_ID = 68;
constexpr size_t VHD_FOOTER_SAVED_STATE = 84;
constexpr size_t VHD_FOOTER_DRIVE_TYPE = 96;   // 16 bytes of the reserved area
constexpr size_t VHD_DRIVE_TYPE_SIZE = 16;

// Byte offsets of the dynamic header's fields.
constexpr size_t VHD_HEADER_COOKIE = 0;
constexpr size_t VHD_HEADER_DATA_OFFSET = 8;
constexpr size_t VHD_HEADER_TABLE_OFFSET = 16;
constexpr size_t VHD_HEADER_VERSION = 24;
constexpr size_t VHD_HEADER_MAX_ENTRIES = 28;
constexpr size_t VHD_HEADER_BLOCK_SIZE = 32;
constexpr size_t VHD_HEADER_CHECKSUM = 36;
constexpr size_t VHD_HEADER_PARENT_ID = 40;
constexpr size_t VHD_HEADER_PARENT_TIME = 56;
constexpr size_t VHD_HEADER_PARENT_NAME = 64;   // 512 bytes, UTF-16 big-endian
constexpr size_t VHD_HEADER_LOCATORS = 576;     // 8 entries of 24 bytes
constexpr size_t VHD_LOCATOR_SIZE = 24;

// Seconds between 1970-01-01 and 2000-01-01, the VHD epoch.
constexpr int64_t VHD_EPOCH = 946684800;

// One open container.
struct VHD_HANDLE {
    uint8_t footer[VHD_FOOTER_SIZE];
    uint8_t header[VHD_HEADER_SIZE];       // dynamic and differencing
    uint32_t *bat;                         // raw big-endian entries; NULL when fixed
    FILE *stream;
    char parent_path[VHD_PATH_SIZE];
    VHD_HANDLE *parent;                    // differencing: opened read-only
};

// mode is a stream mode: "rb" or "rb+".
VHD_HANDLE *vhd_open(const char *path, const char *mode);
// Closes the parent chain first; 0, or -1 for a null handle or a failed close.
int vhd_close(VHD_HANDLE *handle);
// Creates a container of sectors 512-byte sectors; block size 0 is 2 MB.
// The result is open "rb+".
VHD_HANDLE *vhd_create(const char *path, uint64_t sectors, uint32_t block_size, bool fixed);
// bytes / 512 sectors, the default block size, fixed when switch -X is set.
VHD_HANDLE *vhd_create_by_size(const char *path, uint64_t bytes);
VHD_HANDLE *vhd_create_differencing(const char *path, const char *parent_path);
// Merges a differencing container into its parent and deletes it; returns
// the parent open "rb+" and a copy of its path (the caller frees it).
VHD_HANDLE *vhd_merge(const char *path, char **parent_name);

sim_status vhd_read_sectors(VHD_HANDLE *handle, uint8_t *buffer, uint32_t count,
                            uint32_t *sectors_read, uint32_t sector_size, uint64_t lba);
sim_status vhd_write_sectors(VHD_HANDLE *handle, const uint8_t *buffer, uint32_t count,
                             uint32_t *sectors_written, uint32_t sector_size, uint64_t lba);
// The read of an attached disk unit, in the unit's sector size.
sim_status vhd_unit_read(UNIT *unit, uint32_t lba, uint8_t *buffer, uint32_t *sectors_read,
                         uint32_t count);

sim_status vhd_set_drive_type(VHD_HANDLE *handle, const char *name);
// The drive type name of the footer (at most 16 characters).
const char *vhd_drive_type(const VHD_HANDLE *handle);
uint64_t vhd_current_size(const VHD_HANDLE *handle);
uint32_t vhd_disk_type(const VHD_HANDLE *handle);
// Flushes the container's stream; 0 or EOF.
int vhd_flush(VHD_HANDLE *handle);

// ---------------------------------------------------------------------------
// Internals, exposed for the tests.

// Reads and checks a container's metadata; 0 or an errno value.  The parent
// modification time comes back in VHD seconds.
int vhd_read_metadata(const char *path, uint8_t *footer, uint8_t *header, uint32_t **bat,
                      uint32_t *modification_time, char *parent_path, size_t parent_size);
// One's complement of the byte sum with the 4-byte checksum field counted 0.
uint32_t vhd_checksum(const uint8_t *data, size_t size, size_t checksum_offset);
// The fallback unique id: time, then Park-Miller bytes.
void vhd_make_uuid(uint8_t id[16]);
// Cylinders (high 16 bits), heads and sectors per track of the CHS calculation.
uint32_t vhd_geometry(uint64_t sectors);
// The locator form of an absolute path: backslashes, "." and ".." folded,
// a drive letter upper-cased; at most 510 characters (false when longer).
bool vhd_normalize_path(const char *path, char *out, size_t size);
// The relative locator path from the container to its parent ("..\x\p.vhd"),
// both given in locator form; "" when they share no directory.
void vhd_relative_path(const char *container, const char *parent, char *out, size_t size);

inline uint32_t vhd_be32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t vhd_be64_to_host(const uint8_t *p)
{
    return (uint64_t{vhd_be32(p)} << 32) | vhd_be32(p + 4);
}
inline void vhd_put_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void vhd_put_be64(uint8_t *p, uint64_t v)
{
    vhd_put_be32(p, static_cast<uint32_t>(v >> 32));
    vhd_put_be32(p + 4, static_cast<uint32_t>(v));
}
