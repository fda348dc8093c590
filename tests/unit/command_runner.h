// Runs command lines as the command loop does and captures what they print.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/scp.h"

struct CommandResult {
    sim_status status;    // as returned, with the already-printed mark
    std::string output;   // standard output, with the status text the loop prints
};

inline CommandResult run_command(const char *line)
{
    char buffer[CMD_LINE_SIZE];
    str_copy_bounded(buffer, line, sizeof buffer);
    testing::internal::CaptureStdout();
    CMDTAB *row = nullptr;
    sim_status st = run_command_line(buffer, &row);
    print_command_result(row, st, nullptr);
    fflush(stdout);
    return {st, testing::internal::GetCapturedStdout()};
}

// The bare status of a command whose output does not matter.
inline sim_status command_status(const char *line)
{
    return bare_status(run_command(line).status);
}

// The devices and units of device_list as they were when taken; restore()
// puts them back (logical names given meanwhile are freed).
class MachineSnapshot {
public:
    MachineSnapshot()
    {
        for (DEVICE **d = device_list; *d; ++d) {
            saved_.push_back({*d, **d, {}});
            for (uint32_t i = 0; i < (*d)->unit_count; ++i)
                saved_.back().units.push_back((*d)->units[i]);
        }
        default_device_ = default_device;
    }
    void restore()
    {
        for (auto &s : saved_) {
            if (s.dev->logical_name != s.copy.logical_name)
                free(s.dev->logical_name);
            *s.dev = s.copy;
            for (size_t i = 0; i < s.units.size(); ++i)
                s.dev->units[i] = s.units[i];
        }
        default_device = default_device_;
    }

private:
    struct Saved {
        DEVICE *dev;
        DEVICE copy;
        std::vector<UNIT> units;
    };
    std::vector<Saved> saved_;
    DEVICE *default_device_;
};
