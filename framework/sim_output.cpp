// Log and debug output.

#include <cstdarg>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_output.h"

void *output_redirect_line = nullptr;

int out_vfprintf(FILE *stream, const char *fmt, va_list args)
{
    if (stream && stream == debug_stream) {
        char small[2048];
        va_list copy;
        va_copy(copy, args);
        int len = vsnprintf(small, sizeof small, fmt, copy);
        va_end(copy);
        if (len < 0)
            return -1;
        if (static_cast<size_t>(len) < sizeof small) {
            dbg_write(small, static_cast<size_t>(len), false);
        } else {
            std::string text(static_cast<size_t>(len) + 1, '\0');
            vsnprintf(text.data(), text.size(), fmt, args);
            dbg_write(text.data(), static_cast<size_t>(len), false);
        }
        return len;
    }
    return vfprintf(stream, fmt, args);
}

int out_fprintf(FILE *stream, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = out_vfprintf(stream, fmt, args);
    va_end(args);
    return n;
}

void dbg_write(const char *text, size_t length, bool flush)
{
    if (!debug_stream)
        return;
    fwrite(text, 1, length, debug_stream);
    if (flush)
        fflush(debug_stream);
}
