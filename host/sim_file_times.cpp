// Modification times of files, for the age check of RESTORE.

#include <sys/stat.h>

#include "sim_fio.h"

bool file_mtime_of_stream(FILE *stream, int64_t *seconds)
{
    struct stat info;
    if (!stream || fstat(fileno(stream), &info) != 0)
        return false;
    *seconds = static_cast<int64_t>(info.st_mtime);
    return true;
}

bool file_mtime_of_path(const char *path, int64_t *seconds)
{
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return false;
    *seconds = static_cast<int64_t>(info.st_mtime);
    return true;
}
