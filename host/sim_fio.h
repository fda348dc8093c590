// File helpers: arrays of fixed-size elements stored little-endian whatever
// the host's byte order, and host error texts.
#pragma once

#include <cstddef>
#include <cstdio>

// Elements read or written; byte-swapped on a big-endian host.
size_t file_read_swapped(void *buffer, size_t element_size, size_t count, FILE *stream);
size_t file_write_swapped(const void *buffer, size_t element_size, size_t count, FILE *stream);
// Text of a host error code (static buffer, overwritten by the next call).
const char *os_error_text(int code);
