// SAVE, RESTORE and GET.
//
// A state file holds, after its header, one record per device of the device
// list and of the internal-device list that is saved: the device's name,
// logical name and flags, every unit's schedule, words, flags, attachment and
// (for memory units) contents, then every register.  RESTORE applies the
// records as it reads them and re-attaches the image files at the end.

#include "scp_save.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/sim_fio.h"
#include "scp.h"
#include "sim_event.h"
#include "sim_output.h"

// Written at build time from the source revision (cmake/BuildInfo.cmake).
extern const char *const build_git_commit_id;

namespace {

// The writer knows this layout only; the reader also takes the older ones in FORMATS. A change to
// the order or width of a saved field needs a new version text and matching conditions in
// StateReader.
constexpr const char *SAVE_VERSION = "V4.0";
// This line and the next are compared exactly on restore, and a difference refuses the file. The
// Ethernet line is read but not compared.
constexpr const char *DATA_SIZE_LINE = "64b data";
constexpr const char *ADDRESS_SIZE_LINE = "64b addresses";
constexpr const char *ETHERNET_LINE = "Threaded Ethernet Packet transports:PCAP:NAT:UDP";
// As a signed number this is -1. The reader ends a unit list on any index that is negative when
// taken as int32_t.
constexpr uint32_t END_OF_UNITS = 0xFFFFFFFFu;
constexpr int32_t MEMORY_BLOCK = 1024;             // elements per block
// Bits 16 to 30 and the disabled bit come from the file; on restore the other flag bits keep the
// values of the running program. The unit mask below works the same way.
constexpr uint32_t DEVICE_SAVED_FLAGS = 0x7FFF0000u | DEVF_DISABLED;
constexpr uint32_t UNIT_SAVED_FLAGS = 0x7FFF0000u | UNITF_DISABLED;
constexpr int64_t ATTACH_AGE_LIMIT = 30;           // seconds
constexpr size_t COMMIT_PREFIX_LENGTH = 15;        // "git commit id: "
constexpr size_t TEXT_LINE_LIMIT = 65536;

// Layouts the reader knows, oldest first.
enum class Format { V30, V32, V35, V40 };

// Ties a version text to its layout. Layouts are compared with >= in the reader, so the order that
// matters is that of the Format values, not that of this table.
struct FormatName {
    const char *text;
    Format format;
};
constexpr FormatName FORMATS[] = {
    {"V4.0", Format::V40}, {"V3.5", Format::V35}, {"V3.2", Format::V32}, {"V3.0", Format::V30},
};

// Used for both writing and checking, so a state file fits only a machine that gives the same
// name.
const char *machine_save_name()
{
    return save_name ? save_name : simulator_name;
}

std::string commit_line()
{
    // %8.8s pads or cuts the id to 8 characters. With the 15 of the prefix the line has 23, well
    // within the buffer.
    char line[64];
    snprintf(line, sizeof line, "git commit id: %8.8s", build_git_commit_id);
    return line;
}

// Bytes of one memory element in the file.
uint32_t memory_element_size(const DEVICE *dev)
{
    // Rounds the width up to whole bytes: 8 bits give 1, 12 bits give (12 + 7) / 8 = 2, 32 bits
    // give 4. The table turns that into an element size, and the limit of 8 keeps wide devices
    // inside it.
    uint32_t bytes = (dev->data_width + 7) / 8;
    return element_size[std::min<uint32_t>(bytes, 8)];
}

uint32_t address_step(const DEVICE *dev)
{
    return dev->addr_step ? dev->addr_step : 1;
}

// Units whose contents are the device's memory rather than a file.
bool fixed_memory_unit(const UNIT *unit)
{
    // Writer and reader both ask this, so it decides which units carry contents in the file and
    // which may have their capacity changed by a memory record.
    return (unit->flags & UNITF_FIX_CAPACITY) && !(unit->flags & UNITF_ATTACHABLE);
}

// Scratch space for one block of memory elements in the file's form.
struct BlockBuffer {
    // values holds 1024 elements in the examine and deposit form, words the same elements as the
    // file has them. 2 * 1024 words of 4 bytes are 8192 bytes, enough for 1024 elements of 8
    // bytes.
    std::unique_ptr<sim_value[]> values;
    std::unique_ptr<uint32_t[]> words;   // room for every element width
    bool allocate()
    {
        // The allocation does not throw; a null pointer makes allocate return false, and the
        // callers turn that into SCPE_MEM.
        values.reset(new (std::nothrow) sim_value[MEMORY_BLOCK]);
        words.reset(new (std::nothrow) uint32_t[2 * MEMORY_BLOCK]);
        return values && words;
    }
};

// Stores n values as elements of the given size (8-byte ones as two 32-bit
// words, low first) in the block's words; returns the count and size of the
// units to write.
size_t pack_elements(BlockBuffer &block, size_t n, uint32_t size, size_t *unit_size)
{
    void *out = block.words.get();
    const sim_value *v = block.values.get();
    switch (size) {
    case 1:
        for (size_t i = 0; i < n; ++i)
            static_cast<uint8_t *>(out)[i] = static_cast<uint8_t>(v[i]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            static_cast<uint16_t *>(out)[i] = static_cast<uint16_t>(v[i]);
        break;
    case 4:
        for (size_t i = 0; i < n; ++i)
            static_cast<uint32_t *>(out)[i] = static_cast<uint32_t>(v[i]);
        break;
    default:
        for (size_t i = 0; i < n; ++i) {
            // 0x1122334455667788 becomes 0x55667788 followed by 0x11223344. The unit size of 4 and
            // the doubled count make file_write_swapped treat the halves as separate words.
            block.words[2 * i] = static_cast<uint32_t>(v[i]);
            block.words[2 * i + 1] = static_cast<uint32_t>(v[i] >> 32);
        }
        *unit_size = 4;
        return 2 * n;
    }
    *unit_size = size;
    return n;
}

// The inverse of pack_elements, after the words were read.
void unpack_elements(BlockBuffer &block, size_t n, uint32_t size)
{
    const void *in = block.words.get();
    sim_value *v = block.values.get();
    for (size_t i = 0; i < n; ++i) {
        switch (size) {
        case 1: v[i] = static_cast<const uint8_t *>(in)[i]; break;
        case 2: v[i] = static_cast<const uint16_t *>(in)[i]; break;
        case 4: v[i] = static_cast<const uint32_t *>(in)[i]; break;
        // The high word is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        default: v[i] = block.words[2 * i] | static_cast<sim_value>(block.words[2 * i + 1]) << 32;
        }
    }
}

// Units of the file's memory form for n elements of the size.
size_t packed_units(size_t n, uint32_t size, size_t *unit_size)
{
    *unit_size = size > 4 ? 4 : size;
    // Must agree with what pack_elements returns, or the reader loses its place. 1024 elements of
    // size 8 are 2048 units of 4 bytes; 1024 of size 2 stay 1024 units of 2.
    return size > 4 ? 2 * n : n;
}

// ---------------------------------------------------------------------------
// Writer

class StateWriter {
public:
    explicit StateWriter(FILE *stream) : stream_(stream) {}

    // The text must not contain a line feed, since the reader ends the field at the first one.
    void line(const char *text)
    {
        fputs(text, stream_);
        fputc('\n', stream_);
    }
    // These writers ignore the result. An error stays set in the stream and is found by failed()
    // once everything is written.
    void u32(uint32_t v) { file_write_swapped(&v, sizeof v, 1, stream_); }
    void i32(int32_t v) { file_write_swapped(&v, sizeof v, 1, stream_); }
    void u64(uint64_t v) { file_write_swapped(&v, sizeof v, 1, stream_); }

    sim_status header();
    sim_status device(DEVICE *dev);
    bool failed() const { return ferror(stream_) != 0; }

private:
    sim_status unit(DEVICE *dev, UNIT *unit, uint32_t index);
    sim_status memory(DEVICE *dev, UNIT *unit);
    void registers(DEVICE *dev);

    FILE *stream_;
};

// The order is a contract with StateReader::header. The clock is written as decimal text and the
// second time value as a 32-bit number; the commit line follows them.
sim_status StateWriter::header()
{
    line(SAVE_VERSION);
    line(machine_save_name());
    line(DATA_SIZE_LINE);
    line(ADDRESS_SIZE_LINE);
    line(ETHERNET_LINE);
    char time[64];
    snprintf(time, sizeof time, "%.0f", sim_clock_now());
    line(time);
    u32(sim_clock_rtime());
    line(commit_line().c_str());
    return SCPE_OK;
}

// Makes a buffered unit's file current: the buffer is written to it, and the
// file is opened again for update.
sim_status write_unit_buffer(DEVICE *dev, UNIT *unit)
{
    // Only an attached, writable, buffered unit with data in its buffer has anything to write. The
    // others count as done, so the caller need not sort them out.
    if (!(unit->flags & UNITF_BUFFERED) || !unit->file_buffer || !unit->high_water ||
        (unit->flags & UNITF_READ_ONLY) || !unit->file)
        return SCPE_OK;
    // high_water counts the elements the buffer holds, as attach filled it.
    size_t count = unit->high_water;
    // Capacity is counted in addresses and the buffer in elements: a capacity of 1000 with a step
    // of 2 leaves room for 500. A larger count is cut to that, and a room of 0 means no limit.
    size_t room = static_cast<size_t>(unit->capacity / address_step(dev));
    if (room && count > room)
        count = room;
    // The whole buffer is written from the start of the file. A short write or a failing flush is
    // reported before the stream is replaced.
    rewind(unit->file);
    if (file_write_swapped(unit->file_buffer, memory_element_size(dev), count, unit->file) !=
            count ||
        fflush(unit->file) != 0)
        return SCPE_IOERR;
    // The stream is replaced only once the new one is open, so the unit
    // never loses its file.
    if (FILE *reopened = fopen(unit->file_name, "rb+")) {
        fclose(unit->file);
        unit->file = reopened;
    }
    return SCPE_OK;
}

sim_status StateWriter::unit(DEVICE *dev, UNIT *unit, uint32_t index)
{
    require_simulator_thread(unit);
    if (unit->flags & UNITF_ATTACHED) {
        // The buffer goes out before the record, so the image file named in the state file matches
        // the saved state.
        sim_status st = write_unit_buffer(dev, unit);
        if (st != SCPE_OK)
            return st;
    }
    // From here the fields follow the order in which StateReader::unit reads them. The index comes
    // first because the reader needs it to find the unit or the end of the list.
    u32(index);
    i32(event_time_left_checked(unit));
    u32(static_cast<uint32_t>(unit->dev_word1));
    u32(static_cast<uint32_t>(unit->dev_word2));
    u32(static_cast<uint32_t>(unit->dev_word3));
    u32(static_cast<uint32_t>(unit->dev_word4));
    u32(unit->flags);
    u32(unit->dyn_flags);
    i32(unit->wait);
    i32(unit->buf);
    u32(unit->record_size);
    u64(unit->capacity);
    char usecs[64];
    snprintf(usecs, sizeof usecs, "%.0f", unit->usecs_remaining);
    line(usecs);
    u64(unit->position);
    // An empty line stands for a unit that is not attached, so the field is present in each
    // record.
    line((unit->flags & UNITF_ATTACHED) && unit->file_name ? unit->file_name : "");
    return memory(dev, unit);
}

sim_status StateWriter::memory(DEVICE *dev, UNIT *unit)
{
    // A capacity of 0 tells the reader that no blocks follow. It covers units backed by files,
    // devices without an examine routine and empty memories.
    if (!fixed_memory_unit(unit) || !dev->examine || unit->capacity == 0) {
        u64(0);
        return SCPE_OK;
    }
    BlockBuffer block;
    if (!block.allocate())
        return SCPE_MEM;
    uint32_t size = memory_element_size(dev);
    uint32_t step = address_step(dev);
    u64(unit->capacity);
    for (sim_addr address = 0; address < unit->capacity;) {
        size_t n = 0;
        bool all_zero = true;
        // A block ends at 1024 elements or at the end of memory, whichever comes first. With a
        // capacity of 1500 and a step of 1 the blocks have 1024 and 476 elements.
        for (; n < MEMORY_BLOCK && address < unit->capacity; ++n, address += step) {
            sim_status st = dev->examine(&block.values[n], address, unit, SWMASK_RESTORE);
            if (st != SCPE_OK)
                return st;
            all_zero = all_zero && block.values[n] == 0;
        }
        if (all_zero) {
            // A block of zeros is stored as its negated count alone: -1024 stands for 1024 zero
            // elements, with no data after it. This keeps the file of a mostly empty memory small.
            i32(-static_cast<int32_t>(n));
            continue;
        }
        i32(static_cast<int32_t>(n));
        size_t unit_size;
        size_t units = pack_elements(block, n, size, &unit_size);
        file_write_swapped(block.words.get(), unit_size, units, stream_);
    }
    return SCPE_OK;
}

void StateWriter::registers(DEVICE *dev)
{
    // Each register has its name, its depth and that many 64-bit values, whatever its width. The
    // depth lets a reader skip a register it does not know; the empty line ends the list.
    for (REGTAB *reg = dev->registers; reg && reg->name; ++reg) {
        line(reg->name);
        uint32_t depth = register_depth(reg);
        u32(depth);
        for (uint32_t i = 0; i < depth; ++i)
            u64(register_get(reg, dev, i));
    }
    line("");
}

// The record nests two lists, each with its own end mark: END_OF_UNITS for the units and an empty
// name for the registers. The device name comes first because an empty one there means the end of
// the file.
sim_status StateWriter::device(DEVICE *dev)
{
    line(dev->name);
    line(dev->logical_name ? dev->logical_name : "");
    u32(dev->flags);
    for (uint32_t i = 0; i < dev->unit_count; ++i) {
        sim_status st = unit(dev, &dev->units[i], i);
        if (st != SCPE_OK)
            return st;
    }
    u32(END_OF_UNITS);
    registers(dev);
    return SCPE_OK;
}

// Every device of the device list, then the internal ones.
template <typename F>
sim_status each_saved_device(F f)
{
    // The device list ends with a null pointer, the internal list has a count. Both skip devices
    // marked DEVF_NOT_SAVED, and the first error ends the walk.
    for (DEVICE **d = device_list; *d; ++d)
        if (!((*d)->flags & DEVF_NOT_SAVED))
            if (sim_status st = f(*d); st != SCPE_OK)
                return st;
    for (uint32_t i = 0; i < internal_device_count; ++i)
        if (!(internal_device_list[i]->flags & DEVF_NOT_SAVED))
            if (sim_status st = f(internal_device_list[i]); st != SCPE_OK)
                return st;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Reader

// Flag words of "V3.0" files kept the device's own bits from bit 12 up.
uint32_t move_old_private_bits(uint32_t flags)
{
    // The low 12 bits stay and the rest moves up by 4: 0x1003 becomes 0x10003. Bit 12 lands on bit
    // 16, the lowest bit of the saved-flags masks.
    return (flags & 0xFFFu) | ((flags & ~0xFFFu) << 4);
}

// An attachment noted while the records are read and carried out by reattach. The switches are
// stored for each unit because a unit saved as read-only needs -R in addition.
struct PendingAttach {
    DEVICE *dev;
    UNIT *unit;
    std::string file;
    uint32_t switches;
};

class StateReader {
public:
    StateReader(FILE *stream, bool keep_attached, bool skip_age_check, bool no_warnings)
        : stream_(stream), keep_attached_(keep_attached), skip_age_check_(skip_age_check),
          no_warnings_(no_warnings)
    {
    }

    sim_status run();

private:
    sim_status restore();
    // A text line without its line feed; false when the file ends first.
    bool line(std::string &text);
    bool u32(uint32_t &v) { return file_read_swapped(&v, sizeof v, 1, stream_) == 1; }
    bool i32(int32_t &v) { return file_read_swapped(&v, sizeof v, 1, stream_) == 1; }
    bool u64(uint64_t &v) { return file_read_swapped(&v, sizeof v, 1, stream_) == 1; }
    bool number_line(double &v);
    // Either the -Q switch of this command or the global quiet mode silences the warnings guarded
    // by this.
    bool quiet() const { return no_warnings_ || quiet_mode; }
    void warn(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    sim_status header();
    void report_kept_attachments();
    sim_status device(const std::string &name);
    sim_status unit(DEVICE *dev, UNIT *unit);
    sim_status memory(DEVICE *dev, UNIT *unit);
    sim_status registers(DEVICE *dev);
    sim_status reattach();

    FILE *stream_;
    bool keep_attached_;
    bool skip_age_check_;
    bool no_warnings_;
    // Set by header() before any device record is read; the later methods use it to decide which
    // fields exist.
    Format format_ = Format::V40;
    bool warned_ = false;
    bool have_file_time_ = false;
    int64_t file_time_ = 0;
    std::vector<PendingAttach> attaches_;
};

// Text before the end of the file without a line feed counts as a failure, so a file cut off
// inside a line is not taken for a complete one.
bool StateReader::line(std::string &text)
{
    text.clear();
    for (int c; (c = getc(stream_)) != EOF;) {
        if (c == '\n')
            return true;
        if (text.size() >= TEXT_LINE_LIMIT)
            return false;   // no line of a state file is this long
        text += static_cast<char>(c);
    }
    return false;
}

// A line that does not begin with a number fails. Text after the number is ignored.
bool StateReader::number_line(double &v)
{
    std::string text;
    if (!line(text))
        return false;
    char *end;
    v = strtod(text.c_str(), &end);
    return end != text.c_str();
}

void StateReader::warn(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    con_vprintf(fmt, args);
    va_end(args);
    // Lets run() print the hint about -Q once, after all warnings.
    warned_ = true;
}

sim_status StateReader::header()
{
    std::string version;
    if (!line(version))
        return SCPE_IOERR;
    const FormatName *known = nullptr;
    for (const FormatName &f : FORMATS)
        if (version == f.text)
            known = &f;
    if (!known)
        return msg_status(SCPE_INCOMP, "Invalid file version: %s\n", version.c_str());
    format_ = known->format;
    if (format_ != Format::V40 && !quiet())
        warn("warning - attempting to restore a saved simulator image in %s image format.\n",
             version.c_str());
    std::string text;
    if (!line(text))
        return SCPE_IOERR;
    if (text != machine_save_name())
        return msg_status(SCPE_INCOMP, "Wrong system type: %s\n", text.c_str());
    // Files from V3.5 on carry three more lines here. For older ones the next field is already the
    // time.
    if (format_ >= Format::V35) {
        if (!line(text))
            return SCPE_IOERR;
        if (text != DATA_SIZE_LINE)
            return msg_status(SCPE_INCOMP, "Incompatible integer size, save file = %s\n",
                              text.c_str());
        if (!line(text))
            return SCPE_IOERR;
        if (text != ADDRESS_SIZE_LINE)
            return msg_status(SCPE_INCOMP, "Incompatible address size, save file = %s\n",
                              text.c_str());
        if (!line(text))   // the Ethernet capabilities
            return SCPE_IOERR;
    }
    double time = 0;
    uint32_t rtime = 0;
    // V3.0 stored the time as the 8 bytes of a double; the later layouts write it as a text line.
    bool time_read = format_ == Format::V30
                         ? file_read_swapped(&time, sizeof time, 1, stream_) == 1
                         : number_line(time);
    if (!time_read || !u32(rtime))
        return SCPE_IOERR;
    if (format_ == Format::V40) {
        if (!line(text))
            return SCPE_IOERR;
        std::string running = commit_line();
        // Only the first 23 characters are compared, so anything after the id does not matter. A
        // different commit is worth a warning but does not refuse the file.
        if (text.compare(0, running.size(), running) != 0 && !quiet())
            warn("warning - different simulator git versions.\nSaved commit id: %8.8s, Running "
                 "commit id: %8.8s\n",
                 text.size() > COMMIT_PREFIX_LENGTH ? text.c_str() + COMMIT_PREFIX_LENGTH : "",
                 build_git_commit_id);
    }
    // The clock is brought up to date first, so what the machine ran since
    // the last update does not count on top of the restored time.
    sim_clock_now();
    simulated_time.store(time, std::memory_order_relaxed);
    simulated_rtime.store(rtime, std::memory_order_relaxed);
    return SCPE_OK;
}

void StateReader::report_kept_attachments()
{
    if (no_warnings_)
        return;
    for (DEVICE **d = device_list; *d; ++d)
        for (uint32_t i = 0; i < (*d)->unit_count; ++i) {
            UNIT *unit = &(*d)->units[i];
            if (unit->flags & UNITF_ATTACHED)
                warn("warning - leaving %s attached to '%s'\n", unit_display_name(unit),
                     unit->file_name ? unit->file_name : "");
        }
}

sim_status StateReader::device(const std::string &name)
{
    DEVICE *dev = lookup_device(name.c_str());
    if (!dev)
        return msg_status(SCPE_INCOMP, "Invalid device name: %s\n", name.c_str());
    std::string logical;
    uint32_t flags;
    if (!line(logical) || !u32(flags))
        return SCPE_IOERR;
    // The old logical name is dropped before the lookup, or a device saved under the name it has
    // now would be found as a conflict with itself.
    free(dev->logical_name);
    dev->logical_name = nullptr;
    if (!logical.empty()) {
        if (lookup_device(logical.c_str()))
            return SCPE_INCOMP;   // already names another device
        dev->logical_name = strdup(logical.c_str());
        if (!dev->logical_name)
            return SCPE_INCOMP;
    }
    if (format_ == Format::V30)
        flags = move_old_private_bits(flags);
    // Saved bits come from the file, all others from the running device. Old flag words have to be
    // moved first, so that they line up with the mask.
    dev->flags = (dev->flags & ~DEVICE_SAVED_FLAGS) | (flags & DEVICE_SAVED_FLAGS);
    // Set for each device, since calls made for the previous one may have changed it. unit()
    // copies it into the pending attachments, so the attach routines can tell a restore from a
    // command.
    cmd_switches = SWMASK_RESTORE;
    for (;;) {
        uint32_t index;
        if (!u32(index))
            return SCPE_IOERR;
        // Catches END_OF_UNITS, and must come before the range check, which would call it an
        // invalid unit.
        if (static_cast<int32_t>(index) < 0)
            break;
        if (index >= dev->unit_count)
            return msg_status(SCPE_INCOMP, "Invalid unit number: %s%d\n",
                              device_display_name(dev), static_cast<int>(index));
        sim_status st = unit(dev, &dev->units[index]);
        if (st != SCPE_OK)
            return st;
    }
    return registers(dev);
}

sim_status StateReader::unit(DEVICE *dev, UNIT *unit)
{
    int32_t time;
    uint32_t words[4];
    uint32_t flags;
    if (!i32(time) || file_read_swapped(words, sizeof words[0], 4, stream_) != 4 || !u32(flags))
        return SCPE_IOERR;
    // The fields start with the unit's present values. A layout without a field leaves its value
    // alone, and the assignments below need no cases for the version.
    uint32_t dyn_flags = unit->dyn_flags;
    int32_t wait = unit->wait;
    int32_t buf = unit->buf;
    uint32_t record_size = unit->record_size;
    uint64_t capacity = unit->capacity;
    double usecs = unit->usecs_remaining;
    uint64_t position = unit->position;
    if (format_ == Format::V40 &&
        !(u32(dyn_flags) && i32(wait) && i32(buf) && u32(record_size)))
        return SCPE_IOERR;
    if (format_ >= Format::V35 && !u64(capacity))
        return SCPE_IOERR;
    if (format_ == Format::V40 && !(number_line(usecs) && u64(position)))
        return SCPE_IOERR;
    std::string attached;
    if (!line(attached))
        return SCPE_IOERR;

    // The whole record up to the file name has been read by now, so a file that ends early leaves
    // this unit untouched. Its old event goes before the new schedule is set.
    event_cancel(unit);
    unit->dev_word1 = static_cast<int32_t>(words[0]);
    unit->dev_word2 = static_cast<int32_t>(words[1]);
    unit->dev_word3 = static_cast<int32_t>(words[2]);
    unit->dev_word4 = static_cast<int32_t>(words[3]);
    if (format_ == Format::V30)
        flags = move_old_private_bits(flags);
    unit->flags = (unit->flags & ~UNIT_SAVED_FLAGS) | (flags & UNIT_SAVED_FLAGS);
    unit->dyn_flags = dyn_flags;
    unit->wait = wait;
    unit->buf = buf;
    unit->record_size = record_size;
    // A memory unit's size changes only through its memory record, so the
    // memory behind it is resized with it.
    if (!fixed_memory_unit(unit) || !dev->deposit)
        unit->capacity = capacity;
    unit->usecs_remaining = usecs;
    unit->position = position;
    // The saved time is one more than the delay: 0 is a unit not queued, 1 an event due at once,
    // and 101 is scheduled with a delay of 100.
    if (time > 0)
        event_schedule(unit, time - 1);

    if ((unit->flags & UNITF_ATTACHED) && !keep_attached_) {
        // The name is copied because the message needs it after detach_unit, which may release it.
        std::string was = unit->file_name ? unit->file_name : "";
        sim_status st = detach_unit(dev, unit);
        if (st != SCPE_OK)
            return msg_status(SCPE_INCOMP, "Error detaching %s from %s: %s\n",
                              unit_display_name(unit), was.c_str(), status_text(st));
    }
    if (!attached.empty() && ((unit->flags & UNITF_ATTACHABLE) || dev->attach)) {
        // A unit that had a file must be usable for the attach to come, even if the saved flags
        // say it was disabled.
        unit->flags &= ~UNITF_DISABLED;
        uint32_t switches = cmd_switches | ((flags & UNITF_READ_ONLY) ? swmask('R') : 0);
        attaches_.push_back({dev, unit, attached, switches});
    }
    return memory(dev, unit);
}

sim_status StateReader::memory(DEVICE *dev, UNIT *unit)
{
    uint64_t size;
    if (!u64(size))
        return SCPE_IOERR;
    // No blocks follow, so the stream already stands at the next unit's index.
    if (size == 0)
        return SCPE_OK;
    uint32_t number = unit_number(dev, unit);
    if (!fixed_memory_unit(unit) || !dev->deposit)
        return msg_status(SCPE_INCOMP, "Can't restore memory: %s%d\n", device_display_name(dev),
                          static_cast<int>(number));
    // The size is checked against INT32_MAX before the cast in the call. Afterwards the capacity
    // must equal it; a routine that reports success but keeps another size is refused.
    if (size != unit->capacity) {
        // The routine must accept the size and take it on, or the memory
        // would not hold what follows.
        bool changed = (dev->flags & DEVF_DYN_MEMORY) && dev->mem_size && size <= INT32_MAX &&
                       dev->mem_size(unit, static_cast<int32_t>(size), nullptr, nullptr) ==
                           SCPE_OK &&
                       unit->capacity == size;
        if (!changed)
            return msg_status(SCPE_INCOMP, "Can't change memory size: %s%d\n",
                              device_display_name(dev), static_cast<int>(number));
        con_printf("Memory size changed: %s%d = %s\n", device_display_name(dev),
                   static_cast<int>(number), print_capacity_text(dev, unit));
    }
    BlockBuffer block;
    if (!block.allocate())
        return SCPE_MEM;
    uint32_t elem_size = memory_element_size(dev);
    uint32_t step = address_step(dev);
    for (sim_addr address = 0; address < size;) {
        int32_t n;
        if (!i32(n))
            return SCPE_IOERR;
        // The limits also keep the block within the 1024 elements of the buffer, and a count of 0
        // would never move the address forward.
        if (n == 0 || n > MEMORY_BLOCK || n < -MEMORY_BLOCK)
            return SCPE_IOERR;   // no writer makes such a block: the file is damaged
        size_t count = static_cast<size_t>(n < 0 ? -n : n);
        if (n > 0) {
            size_t unit_size;
            size_t units = packed_units(count, elem_size, &unit_size);
            if (file_read_swapped(block.words.get(), unit_size, units, stream_) != units)
                return SCPE_IOERR;
            unpack_elements(block, count, elem_size);
        } else {
            // A negative count has no data in the file. The zeros must still be deposited, because
            // the running memory may hold other values there.
            std::fill_n(block.values.get(), count, sim_value{0});
        }
        // The address advances by the device's step for each element: 1024 elements with a step of
        // 4 cover 4096 addresses.
        for (size_t i = 0; i < count; ++i, address += step) {
            if (address >= size)
                return SCPE_IOERR;   // a block running past the memory
            sim_status st = dev->deposit(block.values[i], address, unit, SWMASK_RESTORE);
            if (st != SCPE_OK)
                return st;
        }
    }
    return SCPE_OK;
}

sim_status StateReader::registers(DEVICE *dev)
{
    const char *dev_name = device_display_name(dev);
    for (;;) {
        std::string name;
        uint32_t depth;
        if (!line(name))
            return SCPE_IOERR;
        if (name.empty())
            return SCPE_OK;
        if (!u32(depth))
            return SCPE_IOERR;
        const char *end;
        REGTAB *reg = lookup_register(name.c_str(), &end, dev);
        // Text left after the match means that the lookup took only part of the name, which counts
        // as not found.
        if (reg && *end)
            reg = nullptr;
        // Problems with a register are reported but do not stop the restore. A depth of 0 for an
        // unknown one makes the loop below skip all its values.
        uint32_t sim_depth = reg ? register_depth(reg) : 0;
        if (!reg)
            con_printf("Invalid register name: %s %s\n", dev_name, name.c_str());
        else if (depth != sim_depth)
            con_printf("Register depth mismatch: %s %s, file = %d, sim = %d\n", dev_name,
                       name.c_str(), static_cast<int>(depth), static_cast<int>(sim_depth));
        for (uint32_t i = 0; i < depth; ++i) {
            uint64_t value;
            // Each value is read even if it is not used, to keep the stream in place. With 16
            // values in the file and a depth of 8, the first 8 are stored and the others dropped.
            if (!u64(value))
                return SCPE_IOERR;
            if (i >= sim_depth)
                continue;
            // A value too large for the register's width is reported and left out, so the register
            // keeps what it had.
            if (value > width_mask[reg->width])
                con_printf("Invalid register value: %s %s\n", dev_name, name.c_str());
            else
                register_put(value, reg, dev, i);
        }
    }
}

sim_status StateReader::reattach()
{
    sim_status result = SCPE_OK;
    for (PendingAttach &a : attaches_) {
        UNIT *unit = a.unit;
        const char *unit_name = unit_display_name(unit);
        // With -D nothing is attached. The saved name is only compared with the present one, and a
        // difference gives a warning.
        if (keep_attached_) {
            if (no_warnings_)
                continue;
            const char *now = (unit->flags & UNITF_ATTACHED) ? unit->file_name : nullptr;
            if (now && a.file == now)
                continue;
            if (now)
                warn("warning - %s was attached to '%s', now attached to '%s'\n", unit_name,
                     a.file.c_str(), now);
            else
                warn("warning - %s was attached to '%s', now unattached\n", unit_name,
                     a.file.c_str());
            continue;
        }
        int64_t attach_time;
        // An image changed well after the save no longer fits the saved memory. With a state file
        // from second 1000, an image from 1030 is accepted and one from 1031 refused. The refusal
        // returns at once and leaves the remaining units unattached; -F skips the test.
        if (!skip_age_check_ && have_file_time_ &&
            file_mtime_of_path(a.file.c_str(), &attach_time) &&
            attach_time - file_time_ > ATTACH_AGE_LIMIT)
            return msg_status(SCPE_INCOMP,
                              "Error Attaching %s to %s - the restore state is %d seconds "
                              "older than the attach file\n"
                              "restore with the -F switch to override this sanity check\n",
                              unit_name, a.file.c_str(),
                              static_cast<int>(attach_time - file_time_));
        cmd_switches = a.switches;
        // Attaching may set the position anew, so the value restored from the record is put back
        // afterwards.
        uint64_t position = unit->position;
        sim_status st = attach_unit(a.dev, unit, a.file.c_str());
        unit->position = position;
        if (st != SCPE_OK) {
            // A failed attach does not keep the others from being tried. The status of the last
            // failure becomes the result.
            con_printf("Error Attaching %s to %s\n", unit_name, a.file.c_str());
            result = st;
        }
    }
    return result;
}

sim_status StateReader::run()
{
    sim_status st = restore();
    if (warned_)
        con_printf("restore with the -Q switch to suppress warning messages\n");
    return st;
}

// The header is checked before anything is detached, so a file for another machine leaves the
// attachments as they are. Device records follow until an empty name, and only then are the images
// attached, with all flags and registers in place.
sim_status StateReader::restore()
{
    have_file_time_ = file_mtime_of_stream(stream_, &file_time_);
    sim_status st = header();
    if (st != SCPE_OK)
        return st;
    if (!keep_attached_) {
        st = detach_all_units(0, false);
        if (st != SCPE_OK)
            return st;
    } else {
        report_kept_attachments();
    }
    for (;;) {
        std::string name;
        if (!line(name))
            return SCPE_IOERR;
        if (name.empty())
            break;
        st = device(name);
        if (st != SCPE_OK)
            return st;
    }
    return reattach();
}

// The rest of a command line as a file name: trailing blanks removed.
std::string file_name_argument(const char *text)
{
    // Takes at most CMD_LINE_SIZE - 1 characters. Blanks inside the name stay: "my file  " becomes
    // "my file".
    std::string name(text, strnlen(text, CMD_LINE_SIZE - 1));
    while (!name.empty() && is_space_ascii(static_cast<unsigned char>(name.back())))
        name.pop_back();
    return name;
}

}   // namespace

// The stream must be open for binary writing and remains the caller's to close. The empty line at
// the end is the device name that stops the reader.
sim_status save_state_file(FILE *stream)
{
    StateWriter writer(stream);
    sim_status st = writer.header();
    if (st == SCPE_OK)
        st = each_saved_device([&writer](DEVICE *dev) { return writer.device(dev); });
    if (st != SCPE_OK)
        return st;
    writer.line("");
    return writer.failed() ? SCPE_IOERR : SCPE_OK;
}

sim_status restore_state_file(FILE *stream)
{
    // D, F and Q are meant for the restore itself. They are taken out of cmd_switches so that the
    // routines called below do not see them as their own.
    uint32_t taken = swmask('D') | swmask('F') | swmask('Q');
    uint32_t given = cmd_switches;
    cmd_switches &= ~taken;
    StateReader reader(stream, given & swmask('D'), given & swmask('F'), given & swmask('Q'));
    uint32_t command_switches = cmd_switches;
    sim_status st = reader.run();
    // The reader sets cmd_switches for each device and attachment; the caller gets back its own,
    // without D, F and Q.
    cmd_switches = command_switches;
    return st;
}

// SAVE [switches] file
sim_status save_command(int32_t, const char *text)
{
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    std::string name = file_name_argument(text);
    if (name.empty())
        return SCPE_2FARG;
    // An existing file is emptied here, so the switches and the name are checked first.
    FILE *stream = fopen(name.c_str(), "wb");
    if (!stream)
        return SCPE_OPENERR;
    sim_status st = save_state_file(stream);
    // Buffered data may reach the disk only in fclose, so its failure is an error of the save. An
    // earlier error is kept because it says more.
    if (fclose(stream) != 0 && st == SCPE_OK)
        st = SCPE_IOERR;
    return st;
}

// RESTORE and GET [-D] [-F] [-Q] file
sim_status restore_command(int32_t, const char *text)
{
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    std::string name = file_name_argument(text);
    if (name.empty())
        return SCPE_2FARG;
    FILE *stream = fopen(name.c_str(), "rb");
    if (!stream)
        return SCPE_OPENERR;
    sim_status st = restore_state_file(stream);
    fclose(stream);
    return st;
}
