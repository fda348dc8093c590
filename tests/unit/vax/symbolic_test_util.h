// Helpers of the symbolic-layer tests: values from bytes and words, and
// the text a printer writes to a stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/sim_records.h"

inline std::vector<sim_value> byte_values(std::initializer_list<unsigned> bytes, size_t depth = 60)
{
    std::vector<sim_value> v(depth, 0);
    size_t i = 0;
    for (unsigned b : bytes)
        v[i++] = b;
    return v;
}

inline std::vector<sim_value> word_values(std::initializer_list<unsigned> words, size_t depth = 60)
{
    std::vector<sim_value> v(depth, 0);
    size_t i = 0;
    for (unsigned w : words) {
        v[i++] = w & 0xFF;
        v[i++] = (w >> 8) & 0xFF;
    }
    return v;
}

// Runs print with a stream and returns what it wrote; *status gets the
// printer's result.
inline std::string printed(const std::function<sim_status(FILE *)> &print, sim_status *status)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    *status = print(stream);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}
