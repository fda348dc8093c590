// File helpers: arrays of fixed-size elements stored little-endian whatever
// the host's byte order, host error texts and the parts of a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Elements read or written; byte-swapped on a big-endian host.
size_t file_read_swapped(void *buffer, size_t element_size, size_t count, FILE *stream);
size_t file_write_swapped(const void *buffer, size_t element_size, size_t count, FILE *stream);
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
