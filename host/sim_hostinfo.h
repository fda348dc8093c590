// Facts about the host for SHOW VERSION, and the process's current
// directory for CD, PWD and SHOW DEFAULT.
#pragma once

#include <cstddef>
#include <string>

// 0 on success, else the host's error number.
int host_change_directory(const char *path);
// False when the directory cannot be read or does not fit.
bool host_current_directory(char *buffer, size_t size);

// "Linux 6.1.0 #1 SMP ..." : system name, release and version.
std::string host_os_text();
// Machine architecture ("x86_64").
std::string host_architecture();
// Number of processors online, as text.
std::string host_processor_count();
// Processor model name, family and model/stepping, as far as the host tells.
struct HostProcessorId {
    std::string id;
    std::string level;
    std::string revision;
};
HostProcessorId host_processor_id();

// A text that identifies this host and stays the same across runs (the
// system's machine identifier, else the host name); "" when neither is known.
std::string host_machine_id();
