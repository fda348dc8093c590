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
#include "tests/unit/media/disk_machine.h"
#include "tests/unit/media/media_fixture.h"

// count sectors of size bytes, sector i filled with the byte (first + i).
inline std::vector<uint8_t> pattern(uint32_t count, uint32_t size, uint8_t first)
{
    std::vector<uint8_t> data(size_t{count} * size);
    for (uint32_t i = 0; i < count; ++i)
        memset(&data[size_t{i} * size], static_cast<uint8_t>(first + i), size);
    return data;
}

class DiskTest : public MediaTest {
protected:
    DiskTest() : MediaTest("disk") {}
    void SetUp() override
    {
        MediaTest::SetUp();
        if (!examine_buffer)   // as the start-up allocates it
            examine_buffer = static_cast<sim_value *>(calloc(examine_depth, sizeof(sim_value)));
    }
    void TearDown() override
    {
        for (DEVICE **d = device_list; *d; ++d)
            for (uint32_t i = 0; i < (*d)->unit_count; ++i)
                if ((*d)->units[i].flags & UNITF_ATTACHED)
                    sim_disk_detach(&(*d)->units[i]);
        large_file_support = true;
        MediaTest::TearDown();
    }
    std::string show_format(UNIT *unit)
    {
        std::string text;
        output_capture = &text;
        sim_disk_show_format(stdout, unit, 0, nullptr);
        output_capture = nullptr;
        return text;
    }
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
