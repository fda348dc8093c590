// Shared fixture of the disk library's tests: a temporary directory, the
// test machine's units, commands run as the command loop runs them and
// small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/scp_setshow.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"
#include "media/sim_vhd.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/media/disk_machine.h"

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

// count sectors of size bytes, sector i filled with the byte (first + i).
inline std::vector<uint8_t> pattern(uint32_t count, uint32_t size, uint8_t first)
{
    std::vector<uint8_t> data(size_t{count} * size);
    for (uint32_t i = 0; i < count; ++i)
        memset(&data[size_t{i} * size], static_cast<uint8_t>(first + i), size);
    return data;
}

class DiskTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) /
               ("disk_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        quiet_mode = false;
        cmd_switches = 0;
        event_queue_startup();
        if (!examine_buffer)   // as the start-up allocates it
            examine_buffer = static_cast<sim_value *>(calloc(examine_depth, sizeof(sim_value)));
    }
    void TearDown() override
    {
        for (DEVICE **d = device_list; *d; ++d)
            for (uint32_t i = 0; i < (*d)->unit_count; ++i)
                if ((*d)->units[i].flags & UNITF_ATTACHED)
                    sim_disk_detach(&(*d)->units[i]);
        cmd_switches = 0;
        snapshot_.restore();
        large_file_support = true;
        asynch_enabled = true;
        fs::remove_all(dir_);
    }
    std::string file(const std::string &name) const { return (dir_ / name).string(); }
    // "ATTACH <switches> <unit> <path of name>"
    CommandResult attach(const std::string &switches_and_unit, const std::string &name)
    {
        std::string line = "ATTACH " + switches_and_unit + " " + file(name);
        return run_command(line.c_str());
    }
    sim_status attach_status(const std::string &switches_and_unit, const std::string &name)
    {
        return bare_status(attach(switches_and_unit, name).status);
    }
    std::string show_format(UNIT *unit)
    {
        std::string text;
        output_capture = &text;
        sim_disk_show_format(stdout, unit, 0, nullptr);
        output_capture = nullptr;
        return text;
    }

    fs::path dir_;

private:
    MachineSnapshot snapshot_;
};

// Equality of two byte strings, reported by the first difference only.
inline testing::AssertionResult same_bytes(const std::string &a, const std::string &b)
{
    if (a == b)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size()
                                       << ", first difference at byte " << at;
}
inline testing::AssertionResult same_bytes(const std::vector<uint8_t> &a,
                                           const std::vector<uint8_t> &b)
{
    return same_bytes(std::string(a.begin(), a.end()), std::string(b.begin(), b.end()));
}

inline UNIT *dk(int n)
{
    return &disk_dk_dev.units[n];
}

inline UNIT *dc()
{
    return &disk_dc_dev.units[0];
}

inline DISK_CTX *ctx_of(UNIT *unit)
{
    return static_cast<DISK_CTX *>(unit->lib_context);
}
