// The tape library's self-test (start-up switch -T): every format is written
// where it can be, or built byte by byte where it is read-only, then read
// forward and backward and spaced over, on a temporary file attached to the
// first unit of the device under test.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "framework/scp.h"
#include "host/sim_fio.h"
#include "media/sim_tape.h"

namespace {

// One object of a tape: a record (status TAPE_OK and its length), a tape
// mark, beginning of tape or end of medium.
struct OBJECT {
    tape_status status;
    // Zero for a mark, so build_tpc turns a mark into an empty record without a special case.
    uint32_t length;
};

constexpr OBJECT mark{TAPE_TAPE_MARK, 0};
constexpr OBJECT record(uint32_t length)
{
    return {TAPE_OK, length};
}

// The contents of a record: printable 7-bit characters (P7B stores nothing
// else) that differ between records of different lengths.
void record_bytes(uint8_t *buffer, uint32_t length)
{
    // The remainder is below 95, so a byte lies between 0x20 and 0x7E and is never zero. For
    // length 3 the remainders are 21, 34 and 47, which gives the bytes 0x35, 0x42 and 0x4F; for
    // length 2 they are 14 and 27.
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(0x20 + (length * 7 + i * 13) % 0x5F);
}

// Takes one unit through one format at a time: run makes a temporary file, gets the objects onto
// it, reads them forward and in reverse, then spaces over them by record and by file. The steps
// share the unit's tape position and the first failure text, and each runs only when the one
// before succeeded.
class SelfTest {
public:
    SelfTest(DEVICE *dev, UNIT *unit) : dev_(dev), unit_(unit), buffer_(65536), expect_(65536) {}

    // Runs one format; false with the reason kept when something differs.
    bool run(const char *format)
    {
        format_ = format;
        // fail keeps the first text it gets, so one left from an earlier format would hide the new
        // one.
        failure_.clear();
        if (!make_file())
            return false;
        bool ok = build_and_attach() && check_reading() && check_spacing();
        // Also done after a failed check, because the next format attaches the same unit and the
        // file is to be let go before it is removed.
        if (unit_->flags & UNITF_ATTACHED)
            sim_tape_detach(unit_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        return ok;
    }
    const std::string &failure() const { return failure_; }

private:
    bool writable() const
    {
        return strcmp(format_, "TPC") != 0 && strcmp(format_, "TAR") != 0;
    }
    bool fail(const std::string &what)
    {
        // The first reason is closest to the cause. check_spacing may call this with a general
        // text after expect_status has stored the exact statuses; the later text is dropped.
        if (failure_.empty())
            failure_ = what;
        return false;
    }
    bool expect_status(tape_status got, tape_status wanted, const char *what)
    {
        if (got == wanted)
            return true;
        return fail(std::string(what) + " returned \"" + sim_tape_error_text(got) +
                    "\" instead of \"" + sim_tape_error_text(wanted) + "\"");
    }

    // A new file of a name nobody else holds.
    bool make_file()
    {
        // Static, so the number keeps growing across formats and SelfTest objects, and two names
        // made at the same clock reading still differ.
        static unsigned serial;
        std::error_code error;
        auto directory = std::filesystem::temp_directory_path(error);
        if (error)
            return fail("no temporary directory");
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = (directory / ("tavi-tape-selftest-" + std::to_string(stamp) + "-" +
                                  std::to_string(++serial) + ".tap"))
                        .string();
            // The "x" makes fopen fail when the name exists, so a file of someone else is not
            // truncated; the loop then tries the next serial number, 100 times at most.
            FILE *file = fopen(path_.c_str(), "wbx");
            if (file) {
                fclose(file);
                return true;
            }
        }
        return fail("no temporary file");
    }

    // The read-only formats are built in the file; the others are written
    // through the library: two files of records, a second tape mark and end
    // of medium.
    bool build_and_attach()
    {
        if (strcmp(format_, "TPC") == 0)
            build_tpc();
        else if (strcmp(format_, "TAR") == 0)
            build_tar();
        if (!attach())
            return false;
        if (!writable())
            return true;
        for (const OBJECT &object : written_) {
            tape_status st;
            if (object.status == TAPE_TAPE_MARK) {
                st = sim_tape_wrtmk(unit_);
            } else {
                record_bytes(buffer_.data(), object.length);
                st = sim_tape_wrrecf(unit_, buffer_.data(), object.length);
            }
            if (!expect_status(st, TAPE_OK, "writing"))
                return false;
        }
        // P7B has no end-of-medium marker, so the library has to refuse the call there; for that
        // format TAPE_OK is the failure.
        tape_status eom = sim_tape_wreom(unit_);
        bool has_eom = strcmp(format_, "P7B") != 0;
        return expect_status(eom, has_eom ? TAPE_OK : TAPE_INVALID_FORMAT, "writing end of medium");
    }

    // Each object becomes a 16-bit length, low byte first, then the data padded to an even count.
    // A record of 3 bytes is 03 00, the three bytes and one pad byte; 513 gives 01 02 as its
    // length; a tape mark is just 00 00.
    void build_tpc()
    {
        std::vector<uint8_t> image;
        for (const OBJECT &object : written_) {
            image.push_back(static_cast<uint8_t>(object.length));
            image.push_back(static_cast<uint8_t>(object.length >> 8));
            size_t at = image.size();
            image.resize(at + object.length + (object.length & 1));
            record_bytes(image.data() + at, object.length);
        }
        write_file(image);
    }

    // Filled in pieces of 10240, 10240 and 5120 bytes, because each piece is read back as a record
    // of its own and record_bytes depends on the record's length. No mark is stored, yet
    // tape_objects expects one after the last piece.
    void build_tar()
    {
        std::vector<uint8_t> image(25600);
        for (size_t at = 0; at < image.size(); at += 10240)
            record_bytes(image.data() + at,
                         static_cast<uint32_t>(std::min<size_t>(10240, image.size() - at)));
        write_file(image);
    }

    void write_file(const std::vector<uint8_t> &image)
    {
        FILE *file = fopen(path_.c_str(), "wb");
        if (file) {
            fwrite(image.data(), 1, image.size(), file);
            fclose(file);
        }
    }

    bool attach()
    {
        // The switches are global: they are replaced for this one attach, so those of the user's
        // command play no part, and put back whatever the attach returns.
        uint32_t switches = cmd_switches;
        cmd_switches = swmask('F') | swmask('E') | swmask('Q');
        std::string text = std::string(format_) + " " + path_;
        sim_status st = sim_tape_attach(unit_, text.c_str(), 0);
        cmd_switches = switches;
        return st == SCPE_OK || fail("attach failed: " + std::string(status_text(st)));
    }

    // The objects the tape reads back as, forward from its start.
    std::vector<OBJECT> tape_objects() const
    {
        if (strcmp(format_, "TAR") == 0)
            return {record(10240), record(10240), record(5120), mark};
        std::vector<OBJECT> objects = written_;
        // P7B keeps the copy of the last mark's byte that ends it, and has no
        // end-of-medium marker to cut it off.
        if (strcmp(format_, "P7B") == 0)
            objects.push_back(mark);
        return objects;
    }

    bool read_object(bool forward, const OBJECT &wanted)
    {
        uint32_t length = 0;
        tape_status st = forward ? sim_tape_rdrecf(unit_, buffer_.data(), &length, 65536)
                                 : sim_tape_rdrecr(unit_, buffer_.data(), &length, 65536);
        const char *what = forward ? "reading forward" : "reading in reverse";
        if (!expect_status(st, wanted.status, what))
            return false;
        if (st != TAPE_OK)
            return true;
        if (length != wanted.length)
            return fail(std::string(what) + ": a record of " + std::to_string(length) +
                        " bytes instead of " + std::to_string(wanted.length));
        record_bytes(expect_.data(), length);
        if (memcmp(buffer_.data(), expect_.data(), length) != 0)
            return fail(std::string(what) + ": the data of a " + std::to_string(length) +
                        " byte record differ");
        return true;
    }

    // The failed read at the end must not lose the place: the reverse pass starts from there and
    // has to meet the last object first. For TAR that is the mark, then 5120, 10240 and 10240
    // bytes.
    bool check_reading()
    {
        std::vector<OBJECT> objects = tape_objects();
        sim_tape_rewind(unit_);
        for (const OBJECT &object : objects)
            if (!read_object(true, object))
                return false;
        uint32_t length;
        if (!expect_status(sim_tape_rdrecf(unit_, buffer_.data(), &length, 65536),
                           TAPE_END_OF_MEDIUM, "reading at the end"))
            return false;
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (!read_object(false, *it))
                return false;
        return expect_status(sim_tape_rdrecr(unit_, buffer_.data(), &length, 65536), TAPE_BOT,
                             "reading in reverse at the start");
    }

    // The first file holds 4 records, the second 2.
    bool check_spacing()
    {
        if (strcmp(format_, "TAR") == 0)
            return true;   // one file only: reading covered it
        // These counts follow written_: 1, 2, 3 and 80 bytes before the first mark, 513 and 4096
        // after it. Change them together.
        const uint32_t first = 4, second = 2;
        uint32_t files, records;
        sim_tape_rewind(unit_);
        tape_status st = sim_tape_spfilebyrecf(unit_, 1, &files, &records, false);
        if (!expect_status(st, TAPE_OK, "spacing a file forward"))
            return false;
        if (files != 1 || records != first)
            return fail("spacing a file forward counted the wrong records");
        // Just past the first mark, where the 513-byte record starts; the next two checks have to
        // find the tape at exactly this point.
        uint64_t second_file = unit_->position;
        uint32_t length;
        st = sim_tape_rdrecf(unit_, buffer_.data(), &length, 10);
        if (!expect_status(st, TAPE_INVALID_RECORD, "reading a long record into a short buffer"))
            return false;
        if (unit_->position != second_file)
            return fail("a record too long for the buffer moved the tape");
        // The failed read did not pass the record, so the reverse space right after it has to
        // succeed without moving. A real move would step back over the first tape mark.
        if (!expect_status(sim_tape_sprecr(unit_, &length), TAPE_OK, "spacing back after it") ||
            unit_->position != second_file)
            return fail("spacing back after a failed read moved the tape");
        // Asks for more records than the file holds: the mark ends it after 2, and the tape is
        // left beyond that mark.
        st = sim_tape_sprecsf(unit_, 10, &records);
        if (!expect_status(st, TAPE_TAPE_MARK, "spacing records forward") || records != second)
            return fail("spacing records forward counted the wrong records");
        // Goes back over that mark alone, so the reverse record spacing below starts behind the
        // 4096-byte record.
        st = sim_tape_spfiler(unit_, 1, &files);
        if (!expect_status(st, TAPE_OK, "spacing a file in reverse") || files != 1)
            return false;
        // Counts the records of 4096 and 513 bytes and passes the first mark; the next call then
        // finds the 4 records of the first file and stops at the beginning of tape.
        st = sim_tape_sprecsr(unit_, 10, &records);
        if (!expect_status(st, TAPE_TAPE_MARK, "spacing records in reverse") || records != second)
            return fail("spacing records in reverse counted the wrong records");
        st = sim_tape_sprecsr(unit_, 10, &records);
        if (!expect_status(st, TAPE_BOT, "spacing records in reverse to the start") ||
            records != first)
            return fail("spacing back to the start counted the wrong records");
        return true;
    }

    DEVICE *dev_;
    UNIT *unit_;
    const char *format_ = "";
    std::string path_;
    std::string failure_;
    std::vector<uint8_t> buffer_, expect_;
    // Writing, build_tpc and tape_objects all work from this list, so what is expected cannot
    // drift from what was written. The odd lengths exercise the padding of TPC.
    std::vector<OBJECT> written_ = std::vector<OBJECT>{
        record(1), record(2), record(3), record(80), mark, record(513), record(4096), mark, mark};
};

}   // namespace

sim_status sim_tape_test(DEVICE *dev)
{
    UNIT *unit = nullptr;
    for (uint32_t i = 0; i < dev->unit_count && !unit; ++i)
        if ((dev->units[i].flags & (UNITF_ATTACHABLE | UNITF_ATTACHED)) == UNITF_ATTACHABLE)
            unit = &dev->units[i];
    if (!unit)
        return msg_status(SCPE_NOATT, "%s: no detached unit for the tape self-test\n", dev->name);
    // Each run attaches in another format; these bits are kept so that the unit ends with the
    // format and read-only setting it had before the test.
    uint32_t saved_format = unit->flags & (TAPE_UNIT_FORMAT_MASK | UNITF_READ_ONLY);
    SelfTest test(dev, unit);
    sim_status result = SCPE_OK;
    for (uint32_t i = 0; i < std::size(tape_fmt) && result == SCPE_OK; ++i) {
        if (!tape_fmt[i].name || test.run(tape_fmt[i].name))
            continue;
        result = msg_status(SCPE_IERR, "%s: tape self-test of the %s format failed: %s\n",
                            dev->name, tape_fmt[i].name, test.failure().c_str());
    }
    unit->flags = (unit->flags & ~(TAPE_UNIT_FORMAT_MASK | UNITF_READ_ONLY)) | saved_format;
    return result;
}
