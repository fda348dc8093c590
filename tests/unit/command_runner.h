// Runs command lines as the command loop does and captures what they print.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
