// What the storage libraries' test fixtures share: a temporary directory per
// test, small file helpers, ATTACH run as the command loop runs it, and the
// machine's devices and units put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "framework/sim_event.h"
#include "tests/unit/command_runner.h"

namespace fs = std::filesystem;

inline std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class MediaTest : public testing::Test {
protected:
    // prefix names the test's directory ("disk", "tape").
    explicit MediaTest(const char *prefix) : prefix_(prefix) {}
    void SetUp() override
    {
        // Parameterized tests have a "/" in their names.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::path(testing::TempDir()) /
               (prefix_ + "_" + name + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        quiet_mode = false;
        cmd_switches = 0;
        event_queue_startup();
    }
    // After the fixture's own clean-up (detaching its units).
    void TearDown() override
    {
        cmd_switches = 0;
        snapshot_.restore();
        asynch_enabled = true;
        fs::remove_all(dir_);
    }
    std::string file(const std::string &name) const { return (dir_ / name).string(); }
    // "ATTACH <switches and unit> <path of name>"
    CommandResult attach(const std::string &switches_and_unit, const std::string &name)
    {
        std::string line = "ATTACH " + switches_and_unit + " " + file(name);
        return run_command(line.c_str());
    }
    sim_status attach_status(const std::string &switches_and_unit, const std::string &name)
    {
        return bare_status(attach(switches_and_unit, name).status);
    }

    fs::path dir_;

private:
    std::string prefix_;
    MachineSnapshot snapshot_;
};
