// SHOW VERSION: the version banner, the build's facts and the exported
// version variables.

#include <cstdlib>
#include <pcre.h>
#include <string>

#include "host/sim_hostinfo.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"
#include "scp.h"
#include "scp_setshow.h"
#include "sim_output.h"

// Written at build time from the source revision (cmake/BuildInfo.cmake).
extern const char *const build_git_commit_id;
extern const char *const build_git_commit_time;

namespace {

// These three numbers feed both the banner, which reads "V4.0-0", and the exported SIM_MAJOR,
// SIM_MINOR and SIM_PATCH, so the text and the variables cannot disagree.
constexpr int VERSION_MAJOR = 4;
constexpr int VERSION_MINOR = 0;
constexpr int VERSION_PATCH = 0;
constexpr const char *VERSION_MODE = "Current";

#if defined(__linux__)
constexpr const char *BUILD_HOST_TYPE = "Linux";
#else
constexpr const char *BUILD_HOST_TYPE = "Unknown";
#endif

// Only the exact text "Debug" counts as a debug build; other build types, an empty one included,
// are reported as release. The leading space lets the result follow the architecture directly.
const char *build_kind()
{
    std::string type = TAVI_BUILD_TYPE;
    return (type == "Debug") ? " (Debug Build)" : " (Release Build)";
}

void export_number(const char *name, int value)
{
    // setenv copies the text, so the temporary string may die after the call; the final 1 replaces
    // a value already in the environment.
    setenv(name, std::to_string(value).c_str(), 1);
}

// The lines about the framework's capabilities and the host platform.
void show_build_details(FILE *st)
{
    static const char *const capabilities[] = {
        "64b data",
        "64b addresses",
        "Threaded Ethernet Packet transports:PCAP:NAT:UDP",
    };
    // Each line here starts with its newline instead of ending with one, so the last line stays
    // open for show_version to continue.
    out_fprintf(st, "\n    Simulator Framework Capabilities:");
    for (const char *text : capabilities)
        out_fprintf(st, "\n        %s", text);
    // An idle rate of 0 ms means idling cannot be used, and the line then reads "NOT available".
    out_fprintf(st, "\n        Idle/Throttling support is %savailable",
                idle_rate_ms ? "" : "NOT ");
    out_fprintf(st, "\n        Virtual Hard Disk (VHD) support");
    if (large_file_support)
        out_fprintf(st, "\n        RAW disk and CD/DVD ROM support");
    out_fprintf(st, "\n        Asynchronous I/O support (%s)", "Lock free asynchronous event queue");
    out_fprintf(st, "\n        Asynchronous Clock support");
    out_fprintf(st, "\n        FrontPanel API Version %d", 12);

    out_fprintf(st, "\n    Host Platform:");
    out_fprintf(st, "\n        Compiler: GCC %s", __VERSION__);
    // The temporary string built for the architecture lives until the end of this full statement,
    // so its c_str() stays valid during the call. The date and time are those at which this source
    // was compiled.
    out_fprintf(st, "\n        Simulator Compiled as %s%s%s on %s at %s", "C++",
                (" arch: " + host_architecture()).c_str(), build_kind(), __DATE__, __TIME__);
    out_fprintf(st, "\n        Memory Access: %s Endian", host_little_endian ? "Little" : "Big");
    out_fprintf(st, "\n        Memory Pointer Size: %d bits", static_cast<int>(sizeof(void *) * 8));
    out_fprintf(st, "\n        %s",
                large_file_support ? "Large File (>2GB) support" : "No Large File support");
    // vid_version() is called only when the machine has video.
    out_fprintf(st, "\n        SDL Video support: %s",
                machine_has_video ? vid_version() : "No Video Support");
    out_fprintf(st, "\n        PCRE RegEx (Version %s) support for EXPECT commands", pcre_version());
    out_fprintf(st, "\n        OS clock resolution: %dms", static_cast<int>(host_clock_resolution_ms));
    out_fprintf(st, "\n        Time taken by msleep(1): %dms", static_cast<int>(min_host_sleep_ms));
    out_fprintf(st, "\n        OS: %s", host_os_text().c_str());
    HostProcessorId cpu = host_processor_id();
    out_fprintf(st, "\n        Architecture: %s%s%s, Processors: %s", host_architecture().c_str(),
                "", "", host_processor_count().c_str());
    out_fprintf(st, "\n        Processor Id: %s, Level: %s, Revision: %s", cpu.id.c_str(),
                cpu.level.c_str(), cpu.revision.c_str());
    // OSTYPE from the environment is consulted only when the build could not name its host; a
    // Linux build keeps "Linux" whatever OSTYPE says.
    const char *os_type = BUILD_HOST_TYPE;
    if (std::string(os_type) == "Unknown" && getenv("OSTYPE"))
        os_type = getenv("OSTYPE");
    // SIM_OSTYPE is set only on this path, so the start-up banner with flag 0 does not export it.
    setenv("SIM_OSTYPE", os_type, 1);
}

}   // namespace

// flag 0: the start-up banner; 1: SHOW VERSION with the build's details.
sim_status show_version(FILE *st, int32_t flag)
{
    // The exports happen for both flag values.
    export_number("SIM_MAJOR", VERSION_MAJOR);
    export_number("SIM_MINOR", VERSION_MINOR);
    export_number("SIM_PATCH", VERSION_PATCH);
    out_fprintf(st, "%s simulator V%d.%d-%d", simulator_name, VERSION_MAJOR, VERSION_MINOR,
                VERSION_PATCH);
    out_fprintf(st, " %s", VERSION_MODE);
    setenv("SIM_VERSION_MODE", VERSION_MODE, 1);
    if (flag)
        show_build_details(st);
    // "%8.8s" prints exactly eight columns, cutting a longer commit id; the full id goes to
    // SIM_GIT_COMMIT_ID below.
    out_fprintf(st, "%sgit commit id: %8.8s", flag ? "\n        " : "        ",
                build_git_commit_id);
    setenv("SIM_GIT_COMMIT_ID", build_git_commit_id, 1);
    setenv("SIM_GIT_COMMIT_TIME", build_git_commit_time, 1);
    // The commit time is printed only with the details, but its variable is exported either way.
    if (flag)
        out_fprintf(st, "%sgit commit time: %s", "\n        ", build_git_commit_time);
    out_fprintf(st, "\n");
    return SCPE_OK;
}
