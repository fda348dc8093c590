// File helpers: arrays of fixed-size elements stored little-endian whatever
// the host's byte order, file sizes, host error texts, the parts of a path,
// directory scans, and the few host file and process operations of the
// framework's host commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "framework/sim_records.h"

// Reverses the bytes of each element in place; returns the element size.
// Nothing happens on a little-endian host, for 1-byte elements or count 0.
size_t buffer_swap_elements(void *buffer, size_t element_size, size_t count);
// Copies count elements, reversing the bytes of each on a big-endian host.
void buffer_copy_swapped(void *destination, const void *source, size_t element_size,
                         size_t count);
// Elements read or written; byte-swapped on a big-endian host.
size_t file_read_swapped(void *buffer, size_t element_size, size_t count, FILE *stream);
size_t file_write_swapped(const void *buffer, size_t element_size, size_t count, FILE *stream);
// Size of an open file (0 for a null stream or a failed seek); the stream's
// position is kept.
uint64_t file_size(FILE *stream);
// Opens a file with 64-bit offsets (the C runtime's modes).
FILE *file_open(const char *name, const char *mode);
// Cuts (or extends) an open file to size bytes; the stream should be flushed
// first.  False when the host refuses.
bool file_truncate(FILE *stream, uint64_t size);
// Text of a host error code (static buffer, overwritten by the next call).
const char *os_error_text(int code);
// Normalises path (quotes removed, made absolute against the current
// directory, '\' turned into '/', "//", "/./" and "/../" folded) and returns,
// concatenated in the order of the letters, f the whole path, p its directory
// (through the last '/'), n the name without extension and x the extension
// with its dot.  Without letters the result is the path without its quotes.
// The result is a new heap text the caller frees; NULL on failure.
char *file_path_parts(const char *path, const char *letters);

// Modification time (seconds since 1970) of an open stream or a named file;
// false when the host cannot tell.
bool file_mtime_of_stream(FILE *stream, int64_t *seconds);
bool file_mtime_of_path(const char *path, int64_t *seconds);

// ---------------------------------------------------------------------------
// Directory scans

// What a scan tells about one entry.
struct FILE_STATUS {
    bool is_directory;
    bool is_regular;
    uint64_t size;
    std::tm modified;        // local time of the last modification
};

// Called per matching entry with the entry's directory (ending in '/'), its
// name, the size in two 32-bit halves and its status record.
using dir_entry_routine = void (*)(const char *directory, const char *name,
                                   uint32_t size_low, uint32_t size_high,
                                   const FILE_STATUS *status, void *context);

// Calls routine for every entry that matches the pattern: the pattern's last
// component may hold the wildcards "*" (any run of characters) and "?" (any
// one character); everything before it names the directory, taken as typed
// and relative to the current directory.  "." and ".." are never matched.
// Entries come in byte-wise name order.  SCPE_ARG when nothing matches.
sim_status dir_scan(const char *pattern, dir_entry_routine routine, void *context);

// ---------------------------------------------------------------------------
// Host file and process operations

// Whether the path names an existing directory.
bool host_is_directory(const char *path);
// Removes one file (never a directory); 0 or the host's error number.
int host_remove_file(const char *path);
// Copies source to destination (contents, and the modification time),
// replacing an existing destination; false with the reason in *error when
// it fails.  Copying a file onto itself is
// refused, so that its contents are not lost.
bool host_copy_file(const char *source, const char *destination, std::string *error);
// Runs a command line with the user's shell ($SHELL, else /bin/sh) and
// returns its exit code (128 + the signal number when a signal ended it, -1
// when it could not be started).
int host_run_shell(const char *command);
// An anonymous temporary file (its name begins with prefix; it is removed
// as soon as it is open, so it vanishes when closed).  NULL with the reason
// in *error when none can be made.
FILE *host_temp_file(const char *prefix, std::string *error);
