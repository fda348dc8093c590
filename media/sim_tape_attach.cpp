// Tape image library: attach and detach, the format setting, the TPC record
// map, the attach-time scan, the ATTACH help, the debug flags the library
// gives tape devices, and the per-unit worker thread.

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_fio.h"
#include "media/sim_tape.h"
#include "media/sim_tape_private.h"

// Prepares a tape image file for the record routines and releases it again. Attaching picks the
// container format, opens the file, hangs a TAPE_CTX on the unit, builds the record map for TPC or
// notes the size for TAR, then reads the whole image once and starts the worker. The context has
// to be in place before the scan, because the scan goes through the ordinary read and spacing
// calls. Detaching undoes this in an order that stops the worker before its context is deleted.
// Format, position, map and flags all live in the UNIT, and the ATTACH switches are read from the
// global cmd_switches.
DEBTAB tape_debug_table[] = {
    {"TRACE", TAPE_DEBUG_TRACE, "API Trace"},
    {"DATA", TAPE_DEBUG_DATA, "Tape Data"},
    {"POS", TAPE_DEBUG_POS, "Positioning Activities"},
    {"STR", TAPE_DEBUG_STR, "Tape Structure"},
    {nullptr, 0, nullptr},
};

// The library's hooks into the framework, in place before start-up runs:
// RESET -P merges the flags into tape devices, HELP and the -T self-tests
// find the library by the device type.
[[maybe_unused]] static const bool tape_hooks_installed = [] {
    tape_library_debug_table = tape_debug_table;
    tape_library_attach_help = sim_tape_attach_help;
    tape_library_self_test = sim_tape_test;
    return true;
}();

// ---------------------------------------------------------------------------
// Format

sim_status sim_tape_set_format(UNIT *unit, const char *name)
{
    // The position and, for TPC, the map are meaningful only in the format the file was attached
    // with, so the format is frozen until detach.
    if (unit->flags & UNITF_ATTACHED)
        return SCPE_ALATT;
    if (!name || !*name)
        return SCPE_ARG;
    for (uint32_t i = 0; i < std::size(tape_fmt); ++i) {
        if (!tape_fmt[i].name || strcmp(tape_fmt[i].name, name) != 0)
            continue;
        // The flags the old format brought go with it: a unit set to TPC and
        // back is writable again.
        uint32_t old_flags = tape_fmt[tape_unit_format(unit)].unit_flags;
        // Old format bits and old extra flags are cleared before the new ones are set. TPC is row
        // 2, so its format bits are 2 << 18 = 0x80000; going on to AWS, row 4, leaves 0x100000
        // there.
        unit->flags = (unit->flags & ~(TAPE_UNIT_FORMAT_MASK | old_flags)) |
                      (i << TAPE_UNIT_FORMAT_SHIFT) | tape_fmt[i].unit_flags;
        return SCPE_OK;
    }
    return SCPE_ARG;
}

// ---------------------------------------------------------------------------
// The TPC record map

namespace {

// TPC data is padded to an even length: 5 gives 6, and 6 stays 6.
uint32_t even(uint32_t length)
{
    return length + (length & 1);
}

}   // namespace

// Returns the index of the last object that starts strictly before position, or -1 when there is
// none. With a map of 0, 82, 164, position 82 gives 0 and position 83 gives 1. The strict
// comparison matters in reverse: a unit standing at the start of object 1 must go back to object
// 0.
int64_t tpc_map_search(const uint64_t *map, uint32_t count, uint64_t position)
{
    // The last entry below the position: entries ascend.
    uint32_t low = 0, high = count;   // answer in [low - 1, high)
    // Entries under low are known to be below the position, those from high on are not. The loop
    // ends when both meet, with low being the number of entries below the position.
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (map[middle] < position)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<int64_t>(low) - 1;
}

// Walks the counts from offset 0 and returns the number of objects, or 0 when the image is
// refused. Objects are counted even when map is null or full, so a first call with null tells how
// large the map must be. When there is room, map gets one entry more than the returned number, the
// end position.
uint32_t tpc_map(UNIT *unit, uint64_t *map, uint32_t capacity)
{
    if (!unit || !unit->file)
        return 0;
    uint64_t size = file_size(unit->file);
    tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: tape_size: %" PRIu64 "\n", size);
    // One slot for each value a 16-bit count can take, so count can index it without a range
    // check.
    std::vector<uint32_t> histogram(65536);
    std::vector<uint8_t> data;
    uint64_t position = 0, logical_end = 0;
    uint32_t objects = 0, marks = 0, records = 0, objects_to_logical_end = 0;
    uint16_t count = 0;
    bool after_mark = false, double_mark = false;
    // Each turn seeks anew, since the data trace may have read on past the count. The walk ends
    // when no further count can be read.
    while (fseeko(unit->file, static_cast<off_t>(position), SEEK_SET) == 0 &&
           file_read_swapped(&count, sizeof count, 1, unit->file) == 1) {
        // The marker counts as end of medium only in the last two bytes of the file; anywhere else
        // the same value is taken as a record length.
        if (count == TPC_EOM && position + 2 == size)
            break;   // the end-of-medium marker ends the tape
        if (map && objects < capacity)
            map[objects] = position;
        ++objects;
        if (count == 0) {
            ++marks;
            tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: tape mark at pos: %" PRIu64 "\n",
                       position);
            // Only the first pair of adjacent marks is remembered. With an 80-byte record at 0 and
            // marks at 82 and 84, logical_end becomes 86 and objects_to_logical_end 3, both marks
            // included.
            if (after_mark && !double_mark) {
                double_mark = true;
                logical_end = position + 2;
                objects_to_logical_end = objects;
            }
            after_mark = true;
            position += 2;
            continue;
        }
        ++records;
        ++histogram[count];
        tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: %d byte count at pos: %" PRIu64 "\n", count,
                   position);
        if (tape_debug_wanted(unit, TAPE_DEBUG_DATA)) {
            data.assign(count, 0);
            // A record cut off by the end of the file yields fewer bytes than its count, so just
            // the bytes really read are traced.
            size_t got = fread(data.data(), 1, count, unit->file);
            tape_data_trace(unit, data.data(), static_cast<uint32_t>(got), "Data Record");
        }
        after_mark = false;
        // The next count follows the two count bytes and the padded data: a 5-byte record takes 2
        // + 6 = 8 bytes.
        position += 2 + even(count);
    }
    uint32_t sizes = 0;
    for (uint32_t n : histogram)
        sizes += n != 0;
    tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: objc: %u, different record sizes: %u\n", objects,
               sizes);
    tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: summary - %u tape marks\n", marks);
    for (uint32_t length = 0; length < histogram.size(); ++length)
        if (histogram[length])
            tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: summary - %u %d byte record%s\n",
                       histogram[length], static_cast<int>(length),
                       histogram[length] == 1 ? "" : "s");
    // A missing pad byte is enough for this: a 5-byte record at 0 in a 7-byte file puts the next
    // position at 8, beyond the size.
    bool past_end = position > size && count != TPC_EOM;   // the last record is cut off
    // A tape of exactly two marks and no records is accepted as an empty tape. An empty file, or
    // one with any other number of marks and no records, is not.
    bool only_marks = records == 0 && marks != 2;
    if (double_mark && !only_marks) {
        // The end entry must not lie beyond the file, whatever the last count claimed.
        uint64_t end = position < size ? position : size;
        if (past_end) {
            tape_debug(unit, TAPE_DEBUG_STR,
                       "tpc_map: WARNING unexpected EOT byte count: %d, double tape mark before "
                       "%" PRIu64 " provides logical EOT\n",
                       count, logical_end);
            // With a cut-off last record the tape is taken to end after the first double mark;
            // everything behind it is dropped from the count, and the end entry replaces the
            // position of the first dropped object.
            objects = objects_to_logical_end;
            end = logical_end;
        }
        if (map && objects < capacity)
            map[objects] = end;
        tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: OK objc: %d\n", static_cast<int>(objects));
        return objects;
    }
    if (past_end) {
        tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: ERROR unexpected EOT byte count: %d\n", count);
        tape_debug(unit, TAPE_DEBUG_STR,
                   "tpc_map: ERROR next record position %" PRIu64 " beyond EOT: %" PRIu64 "\n",
                   position, size);
    }
    if (only_marks)
        tape_debug(unit, TAPE_DEBUG_STR, "tpc_map: ERROR tape cnly contains tape marks\n");
    // An image without two adjacent tape marks also ends here, even if its records are whole; the
    // attach turns the 0 into SCPE_FMT.
    return 0;
}

// ---------------------------------------------------------------------------
// The attach-time scan

namespace {

// The largest length is 16777215, one below the 16777216 bytes of each buffer. The histogram has
// SCAN_MAX_RECORD + 1 entries, so this length is still a valid index.
constexpr uint32_t SCAN_MAX_RECORD = 0xFFFFFF;
constexpr size_t SCAN_BUFFER_SIZE = 16 * 1024 * 1024;

// The scan's arrays come from malloc and calloc, so they must go back through free and not through
// delete[].
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template <typename T>
using malloc_ptr = std::unique_ptr<T[], FreeDeleter>;

// With -S: the record just read forward must read back the same in reverse
// and space forward the same.  False (after the message) when not.
bool reverse_check(UNIT *unit, tape_status st, uint64_t start, const uint8_t *forward,
                   uint32_t length, uint8_t *reverse)
{
    uint32_t reverse_length;
    // The unit stands just behind the object, so a reverse read has to return the same object and
    // leave the unit at its start.
    tape_status reverse_st = sim_tape_rdrecr(unit, reverse, &reverse_length, SCAN_MAX_RECORD);
    if (reverse_st != st) {
        con_printf("Forward Record Read returned: %s, Reverse read returned: %s\n",
                   sim_tape_error_text(st), sim_tape_error_text(reverse_st));
        return false;
    }
    if (reverse_length != length) {
        con_printf("Forward Record Read record length: %d, Reverse read record length: %d\n",
                   static_cast<int>(length), static_cast<int>(reverse_length));
        return false;
    }
    if (memcmp(forward, reverse, length) != 0) {
        con_printf("%d byte record contents differ when read forward amd backwards start from "
                   "position %" PRIu64 "\n",
                   static_cast<int>(length), start);
        return false;
    }
    // Checked before spacing forward, because the spacing has to begin at the object's start to
    // land behind it again.
    if (unit->position != start) {
        con_printf("Unexpected tape file position between forward and reverse record read: "
                   "(%" PRIu64 ", %" PRIu64 "\n",
                   start, unit->position);
        return false;
    }
    uint32_t space_length;
    // Besides being a check, this moves the unit forward over the object again; without it the
    // scan loop would read the same object once more.
    tape_status space_st = sim_tape_sprecf(unit, &space_length);
    if (space_st != st) {
        con_printf("Unexpected Space Record Status: %s vs %s\n", sim_tape_error_text(space_st),
                   sim_tape_error_text(st));
        return false;
    }
    if (space_length != length) {
        con_printf("Unexpected Space Record Length: %d vs %d\n", static_cast<int>(space_length),
                   static_cast<int>(length));
        return false;
    }
    return true;
}

}   // namespace

// Reads from the beginning of tape until a status other than OK or tape mark comes back, and
// returns SCPE_OK only if that was end of medium. The caller's position is put back, so the scan
// can run on a unit in use.
sim_status sim_tape_scan_image(UNIT *unit)
{
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    malloc_ptr<uint8_t> forward(static_cast<uint8_t *>(malloc(SCAN_BUFFER_SIZE)));
    malloc_ptr<uint8_t> reverse(static_cast<uint8_t *>(malloc(SCAN_BUFFER_SIZE)));
    malloc_ptr<uint32_t> histogram(
        static_cast<uint32_t *>(calloc(SCAN_MAX_RECORD + 1, sizeof(uint32_t))));
    // Checked before the unit is touched, so running out of memory leaves its position and flags
    // as they were.
    if (!forward || !reverse || !histogram)
        return SCPE_MEM;
    uint64_t saved_position = unit->position;
    sim_tape_rewind(unit);
    bool check_reverse = (cmd_switches & swmask('S')) != 0;
    uint64_t bytes = 0;
    uint32_t records = 0, marks = 0, sizes = 0;
    tape_status st;
    // A double tape mark does not stop the scan; both marks are counted and reading goes on to the
    // end of medium.
    for (;;) {
        uint64_t start = unit->position;
        uint32_t length;
        st = sim_tape_rdrecf(unit, forward.get(), &length, SCAN_MAX_RECORD);
        if (st == TAPE_TAPE_MARK) {
            ++marks;
        } else if (st == TAPE_OK) {
            ++records;
            bytes += length;
            // The old count is 0 only the first time a length is seen, so sizes counts distinct
            // lengths: records of 80, 80 and 512 bytes give 2.
            sizes += histogram[length]++ == 0;
        } else {
            break;
        }
        // On a failed check st is still OK or tape mark, so at_end below becomes false and the
        // scan reports and returns SCPE_FMT.
        if (check_reverse && !reverse_check(unit, st, start, forward.get(), length, reverse.get()))
            break;
    }
    bool at_end = st == TAPE_END_OF_MEDIUM;
    uint64_t size = file_size(unit->file);
    // The test keeps the unsigned subtraction from wrapping when the position lies beyond the end
    // of the file.
    uint64_t unexamined = size > unit->position ? size - unit->position : 0;
    // Each format tolerates some bytes after its end of medium; only more than eom_remnant are
    // worth a message.
    bool unexamined_shown = unexamined > tape_fmt[tape_unit_format(unit)].eom_remnant;
    const char *format = sim_tape_format_name(unit);
    // An image that ends as expected is scanned without a summary unless -V asks for one.
    if (!at_end || (cmd_switches & swmask('V')) || unexamined_shown) {
        msg_status(SCPE_OK, "Tape Image '%s' scanned as %s format.\n", unit->file_name, format);
        msg_status(SCPE_OK, "%s%" PRIu64 " bytes of tape data (%u records, %u tapemarks)\n",
                   at_end ? "contains " : "After processing ", bytes, records, marks);
        if (records) {
            msg_status(SCPE_OK, "Comprising %d different sized records (in record size order):\n",
                       static_cast<int>(sizes));
            for (uint32_t length = 0; length <= SCAN_MAX_RECORD; ++length)
                if (histogram[length])
                    msg_status(SCPE_OK, "%8u %u byte records\n", histogram[length], length);
        }
        if (!at_end)
            msg_status(SCPE_OK, "Read Tape Record Returned Unexpected Status: %s\n",
                       sim_tape_error_text(st));
        if (unexamined_shown)
            msg_status(SCPE_OK,
                       "%" PRIu64 " bytes of unexamined data remain in the tape image file\n",
                       unexamined);
    }
    // A rule of thumb for a wrongly chosen format: with 3 marks, 6 different sizes pass and 7
    // bring the warning. It is printed with or without -V and does not change the result.
    if (2 * marks < sizes) {
        msg_status(
            SCPE_OK,
            "An unreasonable number of record sizes(%u) vs tape marks (%u) have been found\n",
            sizes, marks);
        msg_status(SCPE_OK, "The tape format (%s) might not be correct for the '%s' tape image\n",
                   format, unit->file_name);
    }
    unit->position = saved_position;
    // The last read of the scan may have set these flags; they describe that read and not the
    // position just restored.
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    return at_end ? SCPE_OK : SCPE_FMT;
}

// ---------------------------------------------------------------------------
// Attach and detach

namespace {

// -D of ATTACH: structure and data traces of the unit while it attaches,
// on standard output when no debug output is open.
class AttachDebug {
public:
    explicit AttachDebug(UNIT *unit) : unit_(unit), saved_mask_(unit->debug_mask)
    {
        if (!(cmd_switches & swmask('D')))
            return;
        active_ = true;
        if (!debug_stream) {
            // The switches are global, so those typed for ATTACH are taken out of the way while
            // set_debug runs. They are put back at once because the scan still looks at -S and -V.
            uint32_t switches = cmd_switches;
            cmd_switches = (switches & ~(swmask('R') | swmask('F') | swmask('D'))) | swmask('E');
            set_debug(0, "STDOUT");
            cmd_switches = switches;
            // Records whether this object opened the stream, so that a debug output the user had
            // open already is not closed with it.
            opened_ = debug_stream != nullptr;
        }
        // Replaces the mask instead of adding to it: other debug flags of the unit are silent
        // until the destructor restores them.
        unit->debug_mask = TAPE_DEBUG_STR | TAPE_DEBUG_DATA;
    }
    // Runs on every way out of the attach, so neither a failure nor a success leaves the temporary
    // mask or stream behind.
    ~AttachDebug()
    {
        if (!active_)
            return;
        if (opened_)
            set_nodebug(0, "");
        unit_->debug_mask = saved_mask_;
    }
    // A copy would close the stream and restore the mask a second time.
    AttachDebug(const AttachDebug &) = delete;
    AttachDebug &operator=(const AttachDebug &) = delete;

private:
    UNIT *unit_;
    uint32_t saved_mask_;
    bool active_ = false;
    bool opened_ = false;
};

// Takes the next word of text (upper-cased); false when there is none.
bool next_word(const char **text, char *word, size_t size)
{
    *text = scan_token(*text, word, size, 0, true, false, 0);
    return word[0] != '\0';
}

// TPC: the record map, which reverse reads need.
sim_status attach_tpc_map(UNIT *unit)
{
    // The first pass only counts, the second one fills the map allocated in between.
    uint32_t objects = tpc_map(unit, nullptr, 0);
    if (objects == 0)
        return SCPE_FMT;
    // The extra entry holds the end position that tpc_map stores behind the last object.
    auto *map = static_cast<uint64_t *>(calloc(static_cast<size_t>(objects) + 1, sizeof(uint64_t)));
    if (!map)
        return SCPE_MEM;
    // The unit owns the map from here on; detach releases it with free, which matches the calloc.
    unit->file_buffer = map;
    // For TPC this is the number of map entries, end entry included: 3 objects give 4.
    unit->high_water = objects + 1;
    tpc_map(unit, map, objects + 1);
    return SCPE_OK;
}

}   // namespace

sim_status sim_tape_attach(UNIT *unit, const char *text, uint32_t debug_bit)
{
    DEVICE *dev = device_of_unit(unit);
    if (!dev)
        return SCPE_NOATT;
    if (unit->flags & UNITF_ATTACHED)
        return SCPE_ALATT;
    // A format chosen for this attach does not outlive a failed one.
    const uint32_t saved_flags = unit->flags;
    // Only the format and read-only bits go back to their old values; the rest of the flags, such
    // as the attached bit a detach has just cleared, stay as they are now.
    auto fail = [unit, saved_flags](sim_status st) {
        unit->flags = (unit->flags & ~(TAPE_UNIT_FORMAT_MASK | UNITF_READ_ONLY)) |
                      (saved_flags & (TAPE_UNIT_FORMAT_MASK | UNITF_READ_ONLY));
        return st;
    };
    char word[CMD_LINE_SIZE];
    bool format_chosen = false;
    // The words are taken from text in a fixed order: format, then record size, then the remainder
    // as the file name.
    if (cmd_switches & swmask('F')) {
        if (!next_word(&text, word, sizeof word))
            return msg_status(SCPE_2FARG, "Missing Format specifier and filename to attach\n");
        if (sim_tape_set_format(unit, word) != SCPE_OK)
            return msg_status(SCPE_ARG, "Invalid Tape Format: %s\n", word);
        format_chosen = true;
    }
    uint32_t format = tape_unit_format(unit);
    if (format == TAPE_FMT_TAR) {
        if (cmd_switches & swmask('B')) {
            if (!next_word(&text, word, sizeof word))
                return fail(msg_status(SCPE_2FARG, "Missing Record Size and filename to attach\n"));
            sim_status st;
            // Decimal, 1 to 65536; a zero size is refused because records of no length would never
            // advance through the file.
            sim_value size = parse_unsigned(word, 10, TAPE_MAX_RECORD_SIZE, &st);
            if (st != SCPE_OK || size == 0)
                return fail(msg_status(SCPE_ARG, "Invalid Tape Record Size: %s\n", word));
            unit->record_size = static_cast<uint32_t>(size);
        } else if (unit->record_size == 0) {
            unit->record_size = TAPE_DEFAULT_RECORD_SIZE;
        }
    }
    // Has to come before unit_attach_file, so that the file is opened with -R in force for the two
    // read-only formats.
    if (format == TAPE_FMT_TPC || format == TAPE_FMT_TAR)
        cmd_switches |= swmask('R');
    sim_status st = unit_attach_file(unit, skip_spaces(text));
    if (st != SCPE_OK)
        return fail(msg_status(st, "Can't open tape image: %s\n", status_text(st)));

    // Created before the map is built and the image scanned, so that -D shows both.
    AttachDebug debug(unit);
    // The nothrow form gives null instead of an exception, so the file just opened can be detached
    // and SCPE_MEM returned.
    auto *ctx = new (std::nothrow) TAPE_CTX();
    if (!ctx) {
        unit_detach_file(unit);
        return fail(SCPE_MEM);
    }
    ctx->device = dev;
    ctx->debug_bit = debug_bit;
    ctx->format_chosen = format_chosen ? 1 : 0;
    unit->lib_context = ctx;
    if (format == TAPE_FMT_TPC) {
        if ((st = attach_tpc_map(unit)) != SCPE_OK) {
            // The context exists by now, so the library's own detach is needed to free it. If -F
            // TPC was given on a unit set to AWS, the detach first reverts it to TAVI, and fail
            // then restores AWS.
            sim_tape_detach(unit);
            return fail(st);
        }
    } else if (format == TAPE_FMT_TAR) {
        ctx->tar_size = file_size(unit->file);
        // The unit's field has 32 bits, so a 5 GiB file is shown as 4294967295 here while tar_size
        // keeps the true size.
        unit->high_water = static_cast<uint32_t>(std::min<uint64_t>(ctx->tar_size, UINT32_MAX));
    }
    // The result is not used: an image with an unexpected structure stays attached, and the scan's
    // messages tell the user.
    sim_tape_scan_image(unit);
    sim_tape_rewind(unit);
    sim_tape_set_async(unit, 0);
    // Set last, so a detach from a failed attach above finds no flush hook to call.
    unit->io_flush = tape_io_flush;
    return SCPE_OK;
}

sim_status sim_tape_detach(UNIT *unit)
{
    if (!unit)
        return SCPE_IERR;
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    TAPE_CTX *ctx = tape_context(unit);
    // The flush comes before the worker is stopped for good, because tape_io_flush starts the
    // worker again while asynchronous mode is on.
    if (unit->io_flush)
        unit->io_flush(unit);
    sim_tape_clr_async(unit);
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    // The unit is detached even when closing fails; the failure is
    // returned once everything the library holds is released.
    sim_status st = unit_detach_file(unit);
    // Only TPC allocates a map here; for a null pointer free does nothing.
    free(unit->file_buffer);
    unit->file_buffer = nullptr;
    unit->high_water = 0;
    // Cleared so that the next TAR attach without -B gets the default of 10240 and not the size
    // used last.
    unit->record_size = 0;
    sim_tape_rewind(unit);
    // Read before the context is deleted, as the revert itself has to wait until the unit is
    // detached.
    bool revert_format = ctx && ctx->format_chosen;
    delete ctx;
    unit->lib_context = nullptr;
    unit->io_flush = nullptr;
    // These hooks lead to the worker inside the deleted context, so they must not outlive it.
    unit->async_check_completion = nullptr;
    unit->async_is_active = nullptr;
    unit->cancel = nullptr;
    if (revert_format)
        sim_tape_set_format(unit, "TAVI");
    return st;
}

// ---------------------------------------------------------------------------
// ATTACH help

sim_status sim_tape_attach_help(FILE *stream, DEVICE *dev, UNIT *unit, int32_t, const char *)
{
    static const char *const switch_lines[] = {
        "    -R          Attach Read Only.\n",
        "    -E          Must Exist (if not specified an attempt to create the indicated\n",
        "                virtual tape will be attempted).\n",
        "    -F          Open the indicated tape container in a specific format (default\n",
        "                is TAVI, alternatives are E11, TPC, P7B, AWS and TAR)\n",
        "    -B          For TAR format tapes, the record size for data read from the\n",
        "                specified file.  This record size will be used for all but\n",
        "                possibly the last record which will be what remains unread.\n",
        "                The default TAR record size is 10240.\n",
        "    -V          Display some summary information about the record structure\n",
        "                contained in the tape image scan performed when it is attached.\n",
        "    -S          Perform reverse reads and forward skips during the attach time\n",
        "                tape image scan.\n",
        "    -D          Causes the internal tape structure information to be displayed\n",
        "                while the tape image is scanned.\n",
    };
    out_fprintf(stream, "%s Tape Attach Help\n\n", dev->name);
    // Without a unit, or with the first one, the help lists a line for each attachable unit of the
    // device; asked for any other unit, it shows that unit's name alone.
    if (dev->unit_count > 1 && (!unit || unit == dev->units)) {
        for (uint32_t i = 0; i < dev->unit_count; ++i)
            if (dev->units[i].flags & UNITF_ATTACHABLE)
                out_fprintf(stream, "  sim> ATTACH {switches} %s%d tapefile\n\n", dev->name,
                            static_cast<int>(i));
    } else {
        out_fprintf(stream, "  sim> ATTACH {switches} %s tapefile\n\n",
                    unit && dev->unit_count > 1 ? unit_display_name(unit) : dev->name);
    }
    out_fprintf(stream, "Attach command switches\n");
    for (const char *line : switch_lines)
        out_fprintf(stream, "%s", line);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The worker thread (shared with the disk library).  No caller posts
// requests in this system; the requests it would run are the library's own
// synchronous operations.

namespace {

// Turns an operation code and the request fields of the context into one call of the synchronous
// library and returns its tape status.
int32_t tape_run_request(UNIT *unit, uint32_t operation)
{
    TAPE_CTX *ctx = tape_context(unit);
    // The library calls need somewhere to store their counts; a request that left out a pointer
    // has the value dropped here.
    uint32_t unused = 0;
    // For reads and single-record spacing this receives the record's length; for the other spacing
    // operations it receives the number of records.
    uint32_t *records = ctx->record_count ? ctx->record_count : &unused;
    uint32_t *files = ctx->file_count ? ctx->file_count : &unused;
    switch (operation) {
    case TAPE_OP_READ_FORWARD:
        return sim_tape_rdrecf(unit, ctx->buffer, records, ctx->max_length);
    case TAPE_OP_READ_REVERSE:
        return sim_tape_rdrecr(unit, ctx->buffer, records, ctx->max_length);
    case TAPE_OP_WRITE_RECORD:
        return sim_tape_wrrecf(unit, ctx->buffer, ctx->count);
    case TAPE_OP_WRITE_MARK:
        return sim_tape_wrtmk(unit);
    case TAPE_OP_WRITE_EOM:
        return sim_tape_wreom(unit);
    case TAPE_OP_WRITE_EOM_REWIND: {
        // The status of the write is what counts; the rewind follows even when the write failed,
        // and its own status is not returned.
        tape_status st = sim_tape_wreom(unit);
        sim_tape_rewind(unit);
        return st;
    }
    case TAPE_OP_WRITE_GAP:
        return sim_tape_wrgap(unit, ctx->gap_length);
    case TAPE_OP_SPACE_RECORD_FORWARD:
        return sim_tape_sprecf(unit, records);
    case TAPE_OP_SPACE_RECORDS_FORWARD:
        return sim_tape_sprecsf(unit, ctx->count, records);
    case TAPE_OP_SPACE_RECORD_REVERSE:
        return sim_tape_sprecr(unit, records);
    case TAPE_OP_SPACE_RECORDS_REVERSE:
        return sim_tape_sprecsr(unit, ctx->count, records);
    case TAPE_OP_SPACE_FILES_FORWARD:
        return sim_tape_spfilef(unit, ctx->files, files);
    case TAPE_OP_SPACE_FILES_FORWARD_BY_RECORDS:
        return sim_tape_spfilebyrecf(unit, ctx->files, files, records, false);
    case TAPE_OP_SPACE_FILES_REVERSE:
        return sim_tape_spfiler(unit, ctx->files, files);
    case TAPE_OP_SPACE_FILES_REVERSE_BY_RECORDS:
        return sim_tape_spfilebyrecr(unit, ctx->files, files, records);
    case TAPE_OP_REWIND:
        return sim_tape_rewind(unit);
    default:
        return TAPE_INVALID_FORMAT;   // no positioning request is defined
    }
}

const MEDIA_WORKER_KIND tape_worker_kind = {"tape", "top", tape_trace, tape_run_request};

MEDIA_WORKER *worker_of(UNIT *unit)
{
    TAPE_CTX *ctx = tape_context(unit);
    return ctx ? &ctx->worker : nullptr;
}

}   // namespace

// Starts the worker and points the unit's hooks at the routines below. Called by the attach and
// again by each flush while asynchronous mode is on.
sim_status sim_tape_set_async(UNIT *unit, int32_t latency)
{
    TAPE_CTX *ctx = tape_context(unit);
    if (!ctx)
        return SCPE_UNATT;
    media_worker_start(&ctx->worker, &tape_worker_kind, unit, latency);
    unit->async_check_completion = tape_completion_dispatch;
    unit->async_is_active = tape_is_active;
    unit->cancel = tape_cancel;
    return SCPE_OK;
}

// Stops the worker but leaves the unit's hooks and the context in place, so the flush can start it
// again; detach removes the rest.
sim_status sim_tape_clr_async(UNIT *unit)
{
    TAPE_CTX *ctx = tape_context(unit);
    if (!ctx)
        return SCPE_UNATT;
    media_worker_stop(&ctx->worker);
    return SCPE_OK;
}

// False when the unit has no context or the worker does not take the request.
bool tape_post_request(UNIT *unit, uint32_t operation, tape_completion_routine completion)
{
    MEDIA_WORKER *worker = worker_of(unit);
    return worker && media_worker_post(worker, operation, completion);
}

void tape_completion_dispatch(UNIT *unit)
{
    media_worker_completion(worker_of(unit));
}

int tape_is_active(UNIT *unit)
{
    return media_worker_is_active(worker_of(unit));
}

int tape_cancel(UNIT *unit)
{
    return media_worker_cancel(worker_of(unit));
}

// Stops and restarts the worker around the current SET ASYNCH state: once the mode is off, the
// worker stays stopped after the next flush.
void tape_io_flush(UNIT *unit)
{
    TAPE_CTX *ctx = tape_context(unit);
    if (!ctx)
        return;
    sim_tape_clr_async(unit);
    // The latency is kept in the context and handed back, so a flush does not change it.
    if (asynch_enabled)
        sim_tape_set_async(unit, ctx->worker.completion_latency);
    // fflush with a null pointer would flush every open output stream of the process, hence the
    // test.
    if (unit->file)
        fflush(unit->file);
}
