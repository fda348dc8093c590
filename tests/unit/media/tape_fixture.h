// Shared fixture of the tape library's tests: the test machine's tape units,
// tape images built byte by byte, and reading a tape back as a list of
// objects.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/sim_output.h"
#include "media/sim_tape.h"
#include "media/sim_tape_private.h"
#include "tests/unit/media/media_fixture.h"
#include "tests/unit/media/tape_machine.h"

// Little-endian pieces of images.
inline std::string le16(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// The bytes of a record of WRREC's pattern.
inline std::string pattern(uint32_t length)
{
    std::string s(length, '\0');
    for (uint32_t i = 0; i < length; ++i)
        s[i] = static_cast<char>(tape_pattern_byte(length, i));
    return s;
}

// Records as the containers store them.
inline std::string tavi_record(const std::string &data, uint32_t flag = 0)
{
    uint32_t word = static_cast<uint32_t>(data.size()) | flag;
    return le32(word) + data + (data.size() & 1 ? std::string(1, '\0') : "") + le32(word);
}
inline std::string e11_record(const std::string &data)
{
    return le32(static_cast<uint32_t>(data.size())) + data +
           le32(static_cast<uint32_t>(data.size()));
}
inline std::string tpc_record(const std::string &data)
{
    return le16(static_cast<uint32_t>(data.size())) + data +
           (data.size() & 1 ? std::string(1, '\0') : "");
}
inline std::string aws_header(uint32_t length, uint32_t previous, uint32_t flags)
{
    return le16(length) + le16(previous) + le16(flags);
}

// One object read from a tape: its status and, for a record, its length.
struct Obj {
    tape_status status;
    uint32_t length;
    bool operator==(const Obj &o) const { return status == o.status && length == o.length; }
};
inline std::ostream &operator<<(std::ostream &os, const Obj &o)
{
    if (o.status == TAPE_OK)
        return os << "record(" << o.length << ")";
    return os << sim_tape_error_text(o.status) << "(" << o.length << ")";
}
inline Obj rec(uint32_t length)
{
    return {TAPE_OK, length};
}
constexpr Obj TM{TAPE_TAPE_MARK, 0};
constexpr Obj EOM{TAPE_END_OF_MEDIUM, 0};
constexpr Obj BOT{TAPE_BOT, 0};

class TapeTest : public MediaTest {
protected:
    TapeTest() : MediaTest("tape") {}
    void TearDown() override
    {
        for (uint32_t i = 0; i < tape_mt_dev.unit_count; ++i)
            if (tape_mt_dev.units[i].flags & UNITF_ATTACHED)
                sim_tape_detach(&tape_mt_dev.units[i]);
        if (debug_stream)
            dbg_close();
        MediaTest::TearDown();
    }
    // Attaches an image of the given bytes in the format (quietly).
    void attach_image(UNIT *unit, const char *format, const std::string &bytes)
    {
        write_file(file("image"), bytes);
        std::string line = std::string("-q -f ") + unit_display_name(unit) + " " + format;
        CommandResult r = attach(line, "image");
        ASSERT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    }
    // Writes a record of the pattern.
    tape_status write_record(UNIT *unit, uint32_t length)
    {
        std::string data = pattern(length);
        return sim_tape_wrrecf(unit, reinterpret_cast<uint8_t *>(data.data()), length);
    }
    // Reads one object; records must hold the pattern.
    Obj read(UNIT *unit, bool forward = true, uint32_t max = 1 << 20)
    {
        buffer_.assign(max + 1, 0xEE);
        uint32_t length = 0xDEAD;
        tape_status st = forward ? sim_tape_rdrecf(unit, buffer_.data(), &length, max)
                                 : sim_tape_rdrecr(unit, buffer_.data(), &length, max);
        bool record = st == TAPE_OK || st == TAPE_RECORD_ERROR;
        last_data_.assign(reinterpret_cast<char *>(buffer_.data()), record ? length : 0);
        if (record && last_data_ != pattern(length))
            patterns_differ_ = true;
        return {st, record || st == TAPE_INVALID_RECORD ? length : 0};
    }
    // Reads objects until end of medium (forward) or beginning of tape
    // (reverse), or an error; the last status is in the list.
    std::vector<Obj> read_all(UNIT *unit, bool forward = true)
    {
        std::vector<Obj> objects;
        for (int i = 0; i < 1000; ++i) {
            objects.push_back(read(unit, forward));
            tape_status st = objects.back().status;
            if (st != TAPE_OK && st != TAPE_TAPE_MARK)
                break;
        }
        return objects;
    }
    UNIT *mt(int n) { return &tape_mt_dev.units[n]; }
    // The bytes of a file attached to a unit, as written so far.
    std::string file_now(UNIT *unit, const std::string &name)
    {
        fflush(unit->file);
        return read_file(file(name));
    }
    std::string image() const { return read_file(dir_ / "image"); }

    std::vector<uint8_t> buffer_;
    std::string last_data_;
    bool patterns_differ_ = false;   // a record read did not hold the pattern
};
