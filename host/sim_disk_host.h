// Host services of the disk image library: host disks and CD-ROM drives used
// as raw containers, worker threads, unique identifiers for new VHD
// containers and absolute paths for their parent locators.
//
// A raw container is a host block device, or a regular file standing in for
// one; both are opened by path and read and written in whole sectors at
// 64-bit offsets.  A CD-ROM drive is never opened for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open raw container.
struct RAW_DEVICE;

// Opens an existing host disk, CD-ROM drive or regular file; access is read
// when the mode holds "r", write when it holds "w" or "+".  A name in the
// device namespace ("\\.\sdb", also written "\.\sdb" or "/./sdb") names
// /dev/sdb.  NULL with errno set: EACCES for a CD-ROM opened for writing,
// ENODEV for anything that is neither a block device nor a regular file.
RAW_DEVICE *raw_device_open(const char *path, const char *mode);
// 0, or -1 with errno set (a null handle gives EBADF).
int raw_device_close(RAW_DEVICE *device);
// The device's facts: its sector size in bytes (512 for a regular file),
// whether its medium is removable and whether it is a CD-ROM or DVD drive.
// Always 0.
int raw_device_info(RAW_DEVICE *device, uint32_t *sector_size, uint32_t *removable,
                    uint32_t *is_cdrom);
// Size in bytes, or -1 when the host cannot tell.
int64_t raw_device_size(RAW_DEVICE *device);
// True for a host block device, false for a regular file standing in.
bool raw_device_is_host_disk(const RAW_DEVICE *device);
// One positioned transfer; the bytes done, or -1 with errno set.  A read at
// the end of a regular file returns fewer bytes.
int64_t raw_device_read_at(RAW_DEVICE *device, void *buffer, size_t bytes, uint64_t offset);
int64_t raw_device_write_at(RAW_DEVICE *device, const void *buffer, size_t bytes,
                            uint64_t offset);
// Makes written data durable; 0, or -1 with errno set.
int raw_device_flush(RAW_DEVICE *device);
// The path that raw_device_open opens for a name (exposed for the tests).
std::string raw_device_host_path(const char *path);
// The errno value of a host error code; on this host they are the same.
int host_error_to_errno(int host_error);
// Tests stand a regular file in for a CD-ROM drive: the file named here (""
// for none) is reported as a CD-ROM by raw_device_open and raw_device_info.
void raw_device_set_cdrom_stand_in(const char *path);

// ---------------------------------------------------------------------------
// Worker threads

struct HOST_THREAD;
// Starts body(argument) on a new thread of system scheduling scope; NULL
// when the host refuses.
HOST_THREAD *host_thread_start(void (*body)(void *), void *argument);
// Waits for the thread to end and releases it.
void host_thread_join(HOST_THREAD *thread);
// Raises the calling thread's priority above normal where the host allows it.
void host_thread_raise_priority();

// ---------------------------------------------------------------------------
// Identifiers and paths

// A new random 16-byte identifier from the host's generator (the kernel's
// random UUID, else its random source); false when the host has none.
bool host_unique_id(uint8_t id[16]);
// The absolute form of a path: symbolic links, "." and ".." resolved when
// the file exists, else the path joined to the current directory.
std::string host_absolute_path(const char *path);
