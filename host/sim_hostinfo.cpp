// Host facts and the current directory, from POSIX calls.

#include "sim_hostinfo.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

int host_change_directory(const char *path)
{
    // errno is read only after a failure, since a successful chdir does not reset it.
    return chdir(path) == 0 ? 0 : errno;
}

bool host_current_directory(char *buffer, size_t size)
{
    // The size counts the terminating null, so "/tmp" needs at least 5 bytes; getcwd fails rather
    // than cut the path short.
    return getcwd(buffer, size) != nullptr;
}

std::string host_os_text()
{
    struct utsname name;
    if (uname(&name) != 0)
        return "Unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.version;
}

std::string host_architecture()
{
    struct utsname name;
    if (uname(&name) != 0)
        return "Unknown";
    return name.machine;
}

std::string host_processor_count()
{
    // sysconf gives -1 when the count cannot be determined, which ends up as "Unknown".
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? std::to_string(n) : std::string("Unknown");
}

// The value of "key : value" lines of /proc/cpuinfo (first processor).
static std::string cpuinfo_value(const char *key)
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    size_t key_len = strlen(key);
    while (std::getline(info, line)) {
        if (line.compare(0, key_len, key) != 0)
            continue;
        size_t colon = line.find(':', key_len);
        // Only blanks may stand between key and colon. Looking up "model" also meets the line
        // "model name : ...", where the first non-blank after the key is "n", so that line is
        // skipped.
        if (colon == std::string::npos || line.find_first_not_of(" \t", key_len) != colon)
            continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::string();
}

HostProcessorId host_processor_id()
{
    HostProcessorId p;
    p.id = cpuinfo_value("model name");
    p.level = cpuinfo_value("cpu family");
    std::string model = cpuinfo_value("model");
    std::string stepping = cpuinfo_value("stepping");
    // Model 85 with stepping 7 gives "85.7"; if one is missing the other stands alone, and if both
    // are, the loop below puts in "Unknown".
    p.revision = model.empty() ? stepping : stepping.empty() ? model : model + "." + stepping;
    for (std::string *s : {&p.id, &p.level, &p.revision})
        if (s->empty())
            *s = "Unknown";
    return p;
}

std::string host_machine_id()
{
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        // A missing file or an empty first line moves on to the next path, and then to the host
        // name.
        if (file && std::getline(file, id) && !id.empty())
            return id;
    }
    struct utsname name;
    return uname(&name) == 0 ? std::string(name.nodename) : std::string();
}
