// Tape image library: the six container formats, reading and writing of
// records, tape marks and end of medium, spacing, rewind and the status
// codes.  Attach, detach, the attach-time scan and the worker thread are in
// sim_tape_attach.cpp.

#include "media/sim_tape.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "host/sim_fio.h"
#include "media/sim_tape_private.h"

// Indexed by the unit's format code, so the rows must stay in the order of the TAPE_FMT_ values,
// as must the two reader tables further down. The last two rows have no name, so
// sim_tape_format_name returns null for codes 6 and 7.
const TAPE_FORMAT tape_fmt[8] = {
    {"TAVI", 0, 3, 4},
    {"E11", 0, 3, 4},
    {"TPC", UNITF_READ_ONLY, 1, 2},
    {"P7B", 0, 0, 0},
    {"AWS", 0, 0, 0},
    {"TAR", 0, 0, 0},
    {nullptr, 0, 0, 0},
    {nullptr, 0, 0, 0},
};

const char *sim_tape_format_name(const UNIT *unit)
{
    return tape_fmt[tape_unit_format(unit)].name;
}

namespace {

// An API trace under the debug bit given at attach.
void tape_vtrace(UNIT *unit, const char *fmt, va_list args)
{
    // A unit without a context, or one whose context has no debug bit, is silent here, so callers
    // can trace without checking for either first.
    TAPE_CTX *ctx = tape_context(unit);
    if (ctx && ctx->debug_bit && tape_debug_wanted(unit, ctx->debug_bit))
        dbg_vprint(ctx->debug_bit, device_of_unit(unit), unit, fmt, args);
}

// Highest format code that has length readers. It sizes both reader tables and is the bound tested
// before they are indexed, so a new format has to extend the tables and this constant together.
constexpr uint32_t LAST_FORMAT = TAPE_FMT_TAR;

// Bits per inch by the unit's density code.
constexpr uint32_t density_bpi[8] = {0, 200, 556, 800, 1600, 6250, 0, 0};

bool is_format(const UNIT *unit, uint32_t format)
{
    return tape_unit_format(unit) == format;
}

// Moves the stream and leaves unit->position alone. Callers use this to look elsewhere in the
// file, at a trailer or the next header, without moving the tape.
bool seek_to(UNIT *unit, uint64_t position)
{
    return fseeko(unit->file, static_cast<off_t>(position), SEEK_SET) == 0;
}

// A failed host call: the position is not valid, the error is reported.
tape_status host_failure(UNIT *unit)
{
    // The flag outlives the call: a following sim_tape_sprecr finds it and counts one record back
    // without moving. The next length read, write or rewind clears it.
    unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
    return sim_tape_ioerr(unit);
}

// End of the file where an object should begin.
tape_status end_of_file(UNIT *unit)
{
    unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
    return TAPE_END_OF_MEDIUM;
}

// A short read: end of file, or a host error.
tape_status short_read(UNIT *unit)
{
    // A short count alone does not tell the two cases apart, only the stream's error indicator
    // does. That works because sim_tape_ioerr clears the indicator after each reported failure; a
    // stale one would turn a plain end of file into an I/O error.
    return ferror(unit->file) ? host_failure(unit) : end_of_file(unit);
}

// All or nothing: a partial read counts as a failure, and the caller checks ferror if it must know
// why.
bool read_words(UNIT *unit, uint32_t *words, size_t count)
{
    return file_read_swapped(words, sizeof *words, count, unit->file) == count;
}

// Rounds up to a multiple of two: 5 gives 6, and 6 stays 6.
uint32_t even(uint32_t length)
{
    return length + (length & 1);
}

// Bytes a TAVI or E11 record's data take in the file.
uint64_t stored_data_length(const UNIT *unit, uint32_t length_word)
{
    // The length word carries flag bits above the length, which must not enter the size. For a
    // length of 5 a TAVI record stores 6 bytes, the last one padding, while an E11 record stores
    // 5.
    uint32_t length = length_word & TAVI_LENGTH_MASK;
    return is_format(unit, TAPE_FMT_TAVI) ? even(length) : length;
}

// P7B tape marks are records of 0x0F characters (bit 7 aside).
bool is_mark_byte(uint8_t byte)
{
    // Bit 7 is masked because p7b_write sets it on a record's first byte: a written mark is 0x8F
    // in the file, and 0x8F & 0x7F is 0x0F again.
    return (byte & 0x7F) == 0x0F;
}

// Objects form a chain that can be walked both ways: length leads forward to the next header,
// previous leads back to the one before. If an 80-byte record is followed by a 50-byte one, the
// second header holds length 50 and previous 80. A tape mark has no data, so the header after it
// holds previous 0.
struct AWS_HEADER {
    uint16_t length;     // of this object's data
    uint16_t previous;   // of the object before
    uint16_t flags;
};

// Reads the header at the stream's place: 1 read, 0 end of file, -1 host error.
int read_aws_header(UNIT *unit, AWS_HEADER *header)
{
    uint16_t words[3];
    // Fewer than three whole words count as end of file. The caller's header is not filled in
    // then, so the result must be checked before the fields are used.
    if (file_read_swapped(words, sizeof words[0], 3, unit->file) != 3)
        return ferror(unit->file) ? -1 : 0;
    *header = {words[0], words[1], words[2]};
    return 1;
}

bool write_aws_header(UNIT *unit, const AWS_HEADER &header)
{
    const uint16_t words[3] = {header.length, header.previous, header.flags};
    return file_write_swapped(words, sizeof words[0], 3, unit->file) == 3;
}

bool is_aws_object(const AWS_HEADER &header)
{
    return header.flags == AWS_RECORD || header.flags == AWS_TAPE_MARK;
}

// ---------------------------------------------------------------------------
// Forward length reads, by format

tape_status tavi_read_fwd(UNIT *unit, uint32_t *length)
{
    uint32_t words[256];
    // words[next] to words[have - 1] are read ahead but not yet used. The stream therefore runs
    // ahead of unit->position, which moves one object at a time and is the value that counts;
    // whatever reads or writes next must seek first.
    size_t have = 0, next = 0, batch = 1;
    bool first_word = true;
    for (;;) {
        if (next == have) {
            // One word first (usually a record's length), then larger batches
            // to pass long runs of gap markers quickly.
            have = file_read_swapped(words, sizeof words[0], batch, unit->file);
            next = 0;
            batch = 256;
            if (have == 0) {
                if (ferror(unit->file))
                    return host_failure(unit);
                // The position counts as not updated only if nothing was passed. Once gap markers
                // have been crossed, the tape has moved up to the end of the file and the flag
                // stays clear.
                if (first_word)
                    unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
                return TAPE_END_OF_MEDIUM;
            }
        }
        uint32_t word = words[next++];
        if (word == TAVI_TAPE_MARK) {
            unit->position += 4;
            return TAPE_TAPE_MARK;
        }
        // The position stays in front of the marker, so repeated reads report end of medium again
        // and a write at this place replaces it.
        if (word == TAVI_EOM) {
            if (first_word)
                unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
            return TAPE_END_OF_MEDIUM;
        }
        first_word = false;
        if (word == TAVI_GAP) {
            unit->position += 4;
            continue;
        }
        if (word == TAVI_HALF_GAP) {
            // Two bytes of gap before a gap marker: go on two bytes later.
            unit->position += 2;
            if (!seek_to(unit, unit->position))
                return host_failure(unit);
            // Moving by two bytes shifts the word boundaries, so the words already read are
            // useless and are dropped. Reading restarts with a single word, as a record's length
            // may well come next.
            have = next = 0;
            batch = 1;
            continue;
        }
        uint64_t start = unit->position;
        // The same length word stands before and after the data. With a TAVI record at position
        // 100 whose length is 5, the data take bytes 104 to 109, the trailing word is at 110 and
        // the next object begins at 114.
        uint64_t trailer = start + 4 + stored_data_length(unit, word);
        uint32_t trailing = 0;
        if (!seek_to(unit, trailer))
            return host_failure(unit);
        // A trailer cut off by the end of the file is not a host error: trailing then fails the
        // comparison below and the record is reported as invalid.
        if (!read_words(unit, &trailing, 1) && ferror(unit->file)) {
            unit->position = start;
            return host_failure(unit);
        }
        if (trailing != word) {
            // A damaged or cut-off record: stay in front of it.
            unit->position = start;
            unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
            return TAPE_INVALID_RECORD;
        }
        unit->position = trailer + 4;
        // Back from the trailer to the first data byte, where read_record_data expects the stream.
        if (!seek_to(unit, start + 4))
            return host_failure(unit);
        *length = word;
        return TAPE_OK;
    }
}

tape_status tpc_read_fwd(UNIT *unit, uint32_t *length)
{
    uint16_t count;
    if (file_read_swapped(&count, sizeof count, 1, unit->file) != 1)
        return short_read(unit);
    // The end-of-medium value counts as such only in the file's last two bytes. Anywhere else the
    // same value is taken as a record's length.
    if (count == TPC_EOM && unit->position + 2 == file_size(unit->file))
        return end_of_file(unit);
    unit->position += 2;
    if (count == 0)
        return TAPE_TAPE_MARK;
    // Data are padded to an even length in the file, while the caller gets the true count. A count
    // of 5 moves the position by 2 + 6 = 8 bytes. The stream is left right behind the count, at
    // the data.
    unit->position += even(count);
    *length = count;
    return TAPE_OK;
}

// This format stores no lengths, so the record is measured by scanning for the next byte with bit
// 7 set, or the end of the file. A record whose bytes are all mark characters is returned as a
// tape mark, whatever its length.
tape_status p7b_read_fwd(UNIT *unit, uint32_t *length)
{
    uint8_t bytes[512];
    uint32_t count = 0;
    bool tape_mark = true;
    // Two limits end the scan besides the next record: the end of the file and the largest length
    // that the length mask can hold.
    for (bool done = false; !done && count < TAVI_LENGTH_MASK;) {
        size_t n = fread(bytes, 1, sizeof bytes, unit->file);
        if (n == 0) {
            if (ferror(unit->file))
                return host_failure(unit);
            break;
        }
        for (size_t i = 0; i < n && count < TAVI_LENGTH_MASK; ++i) {
            // The first byte is exempt from the test, since it carries the start bit of the record
            // being measured.
            if (count > 0 && (bytes[i] & 0x80)) {   // the next record begins
                done = true;
                break;
            }
            tape_mark = tape_mark && is_mark_byte(bytes[i]);
            ++count;
        }
    }
    if (count == 0)
        return end_of_file(unit);
    // The scan has read the data and usually beyond them, so the stream goes back to the record's
    // start before the position moves on.
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    unit->position += count;
    if (tape_mark)
        return TAPE_TAPE_MARK;
    *length = count;
    return TAPE_OK;
}

tape_status aws_read_fwd(UNIT *unit, uint32_t *length)
{
    AWS_HEADER header;
    int got = read_aws_header(unit, &header);
    if (got < 0)
        return host_failure(unit);
    // At the end of the file the flag stays: it tells a reverse read that
    // the tape ends in a tape mark, so that one can back up from there.
    if (got == 0)
        return end_of_file(unit);
    // Past this point a header was read, so what the flag said about the previous object no longer
    // holds; it is set again below if a tape mark is found.
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    unit->position += AWS_HEADER_SIZE;
    if (header.flags == AWS_TAPE_MARK) {
        unit->dyn_flags |= TAPE_UNITD_MARK_PENDING;
        return TAPE_TAPE_MARK;
    }
    if (header.flags != AWS_RECORD) {
        unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
        return TAPE_INVALID_RECORD;
    }
    // For an 80-byte record at position 0 the data begin at 6 and the following header is at 86.
    // That header must hold previous 80 for the record to be accepted, so a record with no header
    // after it is invalid.
    uint64_t data = unit->position;
    unit->position += header.length;
    AWS_HEADER following{};
    got = seek_to(unit, unit->position) ? read_aws_header(unit, &following) : -1;
    if (got < 0)
        return host_failure(unit);
    // Remembered from the look ahead, because a reverse read at the very end of the file finds no
    // header there to consult.
    if (got > 0 && following.flags == AWS_TAPE_MARK)
        unit->dyn_flags |= TAPE_UNITD_MARK_PENDING;
    if (got > 0 && following.previous == header.length) {
        // The look at the following header moved the stream; the caller reads the data next.
        if (!seek_to(unit, data))
            return host_failure(unit);
        *length = header.length;
        return TAPE_OK;
    }
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    unit->position = data - 2;
    return TAPE_INVALID_RECORD;
}

// Size of the image in bytes, from the context if there is one and otherwise from the unit's
// high-water mark.
uint64_t tar_size(const UNIT *unit)
{
    TAPE_CTX *ctx = tape_context(unit);
    return ctx ? ctx->tar_size : unit->high_water;
}

tape_status tar_read_fwd(UNIT *unit, uint32_t *length)
{
    uint64_t size = tar_size(unit);
    // The file holds no tape mark, so the pending flag stands in for one. The first read at the
    // end sets it and returns a tape mark without moving the position; the next read finds it set
    // and returns end of medium.
    if (unit->position >= size) {
        // One tape mark after the last record, then end of medium.
        if (unit->dyn_flags & TAPE_UNITD_MARK_PENDING)
            return end_of_file(unit);
        unit->dyn_flags |= TAPE_UNITD_MARK_PENDING;
        return TAPE_TAPE_MARK;
    }
    // The last record may be short. With 25000 bytes and a record size of 10240, the records are
    // 10240, 10240 and 25000 - 20480 = 4520 bytes. No seek is needed, as tape_read_length_fwd has
    // put the stream at the data already.
    uint32_t count = static_cast<uint32_t>(
        std::min<uint64_t>(unit->record_size, size - unit->position));
    unit->position += count;
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    *length = count;
    return TAPE_OK;
}

// ---------------------------------------------------------------------------
// Reverse length reads, by format

// Half gaps read backwards: the gap's FF FF and the two bytes before them.
bool is_reverse_half_gap(uint32_t word)
{
    // Bit 15 and the low byte are ignored; bits 8 to 14 must be all zero or all one. So 0xFFFF8012
    // is accepted and 0xFFFF0100 is not.
    uint32_t middle = word & 0x7F00;
    return (word & 0xFFFF0000) == 0xFFFF0000 && (middle == 0 || middle == 0x7F00);
}

tape_status tavi_read_rev(UNIT *unit, uint32_t *length)
{
    uint32_t words[256];
    size_t left = 0, batch = 1;
    for (;;) {
        if (left == 0) {
            if (tape_at_bot(unit))
                return TAPE_BOT;
            // The batch ends at the position and is used from its last word down. Positions below
            // 4 already count as beginning of tape in these formats, so at least one word is left
            // to read here.
            left = std::min<uint64_t>(batch, unit->position / 4);
            batch = 256;
            if (!seek_to(unit, unit->position - 4 * left) || !read_words(unit, words, left))
                return host_failure(unit);
        }
        uint32_t word = words[--left];
        if (word == TAVI_TAPE_MARK) {
            unit->position -= 4;
            return TAPE_TAPE_MARK;
        }
        if (word == TAVI_GAP) {
            unit->position -= 4;
            continue;
        }
        // As in the forward read, a two-byte step breaks the word alignment, so the rest of the
        // batch is dropped.
        if (is_reverse_half_gap(word)) {
            unit->position -= 2;
            left = 0;
            batch = 1;
            continue;
        }
        uint64_t stored = stored_data_length(unit, word);
        // Tested before the subtraction because the position is unsigned and would wrap round to a
        // huge value.
        if (unit->position < 8 + stored) {   // the record would begin before the file
            unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
            return TAPE_INVALID_RECORD;
        }
        // The word just found is the trailer. With the position at 114 and a TAVI length of 5, the
        // step is 8 + 6 = 14 bytes, to the record's start at 100; the stream then goes to the data
        // at 104.
        unit->position -= 8 + stored;
        if (!seek_to(unit, unit->position + 4))
            return host_failure(unit);
        *length = word;
        return TAPE_OK;
    }
}

tape_status tpc_read_rev(UNIT *unit, uint32_t *length)
{
    // A TPC record has its length in front only, so it cannot be found from behind. The map in the
    // unit's file buffer gives the starts of the objects, and high_water - 1 is the last index
    // searched; an empty map is refused, as that subtraction would wrap.
    const auto *map = static_cast<const uint64_t *>(unit->file_buffer);
    if (!map || unit->high_water == 0)
        return TAPE_INVALID_FORMAT;
    int64_t index = tpc_map_search(map, unit->high_water - 1, unit->position);
    if (index < 0)
        return TAPE_BOT;
    uint64_t start = map[index];
    uint16_t count;
    if (!seek_to(unit, start))
        return host_failure(unit);
    // Reading the count leaves the stream at the data. The position is set only afterwards, so a
    // failed read does not move the tape.
    if (file_read_swapped(&count, sizeof count, 1, unit->file) != 1)
        return short_read(unit);
    unit->position = start;
    if (count == 0)
        return TAPE_TAPE_MARK;
    *length = count;
    return TAPE_OK;
}

// Walks back in blocks until a byte with bit 7 set, the record's first, or the start of the file.
// The blocks end at end, not at the position, so a record may span several of them.
tape_status p7b_read_rev(UNIT *unit, uint32_t *length)
{
    uint8_t bytes[512];
    uint64_t end = unit->position;
    uint32_t count = 0;
    bool tape_mark = true, found = false;
    while (end > 0 && !found) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof bytes, end));
        if (!seek_to(unit, end - n) || fread(bytes, 1, n, unit->file) != n)
            return host_failure(unit);
        // The byte that ends the search belongs to the record: it is counted and tested as a mark
        // character before the loop stops.
        for (size_t i = n; i-- > 0 && !found;) {
            tape_mark = tape_mark && is_mark_byte(bytes[i]);
            ++count;
            found = (bytes[i] & 0x80) != 0;   // the record's first byte
        }
        end -= n;
    }
    unit->position -= count;
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    if (tape_mark)
        return TAPE_TAPE_MARK;
    *length = count;
    return TAPE_OK;
}

// The header at the position holds the length of the object before it; the
// object's own header tells a record from a tape mark.  (Only the end of the
// file, where no header follows, needs the tape-mark-pending flag.)
tape_status aws_read_rev(UNIT *unit, uint32_t *length)
{
    AWS_HEADER header;
    int got = read_aws_header(unit, &header);
    if (got < 0)
        return host_failure(unit);
    // After an 80-byte record and a tape mark the file can end at 92 with the position there too.
    // No header follows to lead back, so the pending flag decides: if set, the tape backs over the
    // mark to 86, otherwise end of medium is returned.
    if (got == 0 && unit->position > AWS_HEADER_SIZE &&
        unit->position >= file_size(unit->file)) {
        if (!(unit->dyn_flags & TAPE_UNITD_MARK_PENDING))
            return TAPE_END_OF_MEDIUM;
        unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
        unit->position -= AWS_HEADER_SIZE;
        return TAPE_TAPE_MARK;
    }
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    // The last test keeps the unsigned subtraction below from wrapping when previous claims more
    // data than lie before the position.
    if (got == 0 || !is_aws_object(header) ||
        unit->position < AWS_HEADER_SIZE + header.previous)
        return TAPE_INVALID_RECORD;
    uint64_t start = unit->position - AWS_HEADER_SIZE - header.previous;
    AWS_HEADER before;
    got = seek_to(unit, start) ? read_aws_header(unit, &before) : -1;
    if (got < 0)
        return host_failure(unit);
    // Both headers must agree before the tape moves: a record's own length must equal the previous
    // length that led here, and a tape mark must have been reached with previous 0. On a mismatch
    // the position stays where it was.
    if (got == 0 || !is_aws_object(before) ||
        (before.flags == AWS_RECORD && before.length != header.previous) ||
        (before.flags == AWS_TAPE_MARK && header.previous != 0))
        return TAPE_INVALID_RECORD;
    unit->position = start;
    if (before.flags == AWS_TAPE_MARK)
        return TAPE_TAPE_MARK;
    *length = header.previous;   // the stream is at the record's data
    return TAPE_OK;
}

tape_status tar_read_rev(UNIT *unit, uint32_t *length)
{
    uint64_t size = tar_size(unit);
    uint32_t count = unit->record_size;
    // At the end of the image the pending tape mark is backed over first, without moving the
    // position; only the next reverse read reaches the last record.
    if (unit->position >= size) {
        if (unit->dyn_flags & TAPE_UNITD_MARK_PENDING) {
            unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
            return TAPE_TAPE_MARK;
        }
        // The short last record has to be measured here. With 25000 bytes and a record size of
        // 10240 the remainder is 4520, so the position goes back to 20480. A remainder of 0 means
        // the last record is full size, and a record size of 0 is kept out of the division.
        uint32_t rest = count ? static_cast<uint32_t>(size % count) : 0;
        if (rest)
            count = rest;
    }
    count = static_cast<uint32_t>(std::min<uint64_t>(count, unit->position));
    unit->position -= count;
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    *length = count;
    return TAPE_OK;
}

using length_reader = tape_status (*)(UNIT *unit, uint32_t *length);
// Both tables are indexed by format code. A reader that returns TAPE_OK leaves the stream at the
// record's first data byte, which read_record_data relies on. The position is then past the record
// after a forward read, and at its start after a reverse one.
constexpr length_reader forward_readers[LAST_FORMAT + 1] = {
    tavi_read_fwd, tavi_read_fwd, tpc_read_fwd, p7b_read_fwd, aws_read_fwd, tar_read_fwd,
};
constexpr length_reader reverse_readers[LAST_FORMAT + 1] = {
    tavi_read_rev, tavi_read_rev, tpc_read_rev, p7b_read_rev, aws_read_rev, tar_read_rev,
};

// ---------------------------------------------------------------------------
// Common checks

// The context every record, mark and spacing routine needs.  An unattached
// unit has none and is simply unattached; an attached unit without one is
// an internal error.
bool context_missing(UNIT *unit, tape_status *status)
{
    // An error status set here goes straight back to the caller of the public routine, before any
    // position or flag has changed.
    if (tape_context(unit))
        return false;
    if (!(unit->flags & UNITF_ATTACHED)) {
        *status = TAPE_UNATTACHED;
    } else {
        con_printf("Bad Attach\n");
        *status = SCPE_IERR;
    }
    return true;
}

// The start of every record, mark and spacing routine: the context, then
// the routine's trace.  False with *status set when the routine must return.
bool tape_entry(UNIT *unit, tape_status *status, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
bool tape_entry(UNIT *unit, tape_status *status, const char *fmt, ...)
{
    // The context comes first because the trace takes its debug bit from there.
    if (context_missing(unit, status))
        return false;
    va_list args;
    va_start(args, fmt);
    tape_vtrace(unit, fmt, args);
    va_end(args);
    return true;
}

// Attached and writable: TAPE_OK, else the status to return.
tape_status write_check(UNIT *unit)
{
    if (!(unit->flags & UNITF_ATTACHED))
        return TAPE_UNATTACHED;
    // TPC is refused by format as well as by the read-only flag, so clearing the flag on a unit
    // does not make such a tape writable.
    if ((unit->flags & (UNITF_READ_ONLY | TAPE_UNIT_WRITE_LOCKED)) ||
        is_format(unit, TAPE_FMT_TPC))
        return TAPE_WRITE_PROTECTED;
    return TAPE_OK;
}

bool truncate_at(UNIT *unit, uint64_t size)
{
    // Buffered output must reach the file before it is cut; otherwise a later flush could write
    // beyond the new end and make the file longer again.
    return fflush(unit->file) == 0 && file_truncate(unit->file, size);
}

// ---------------------------------------------------------------------------
// Record writers, by format

tape_status tavi_write(UNIT *unit, const uint8_t *buffer, uint32_t length_word)
{
    // The word is written with its flag bits at both ends, since the forward read compares the two
    // whole words, but only the masked length says how much data to take from the buffer.
    uint32_t length = length_word & TAVI_LENGTH_MASK;
    static const uint8_t pad = 0;
    bool written = file_write_swapped(&length_word, 4, 1, unit->file) == 1 &&
                   fwrite(buffer, 1, length, unit->file) == length &&
                   (stored_data_length(unit, length_word) == length ||
                    fwrite(&pad, 1, 1, unit->file) == 1) &&
                   file_write_swapped(&length_word, 4, 1, unit->file) == 1;
    if (!written)
        return host_failure(unit);
    // The position moves only when all parts were written, so after a failure it is still at the
    // record's start. A length of 5 adds 14 for TAVI and 13 for E11.
    unit->position += 8 + stored_data_length(unit, length_word);
    return TAPE_OK;
}

tape_status p7b_write(UNIT *unit, uint8_t *buffer, uint32_t length)
{
    // The start bit is set in the caller's own buffer and stays there after the call. The length
    // must not be 0, which sim_tape_wrrecf sees to.
    buffer[0] |= 0x80;
    // One more copy of the first byte ends the record; the next write
    // replaces it.
    if (fwrite(buffer, 1, length, unit->file) != length ||
        fwrite(buffer, 1, 1, unit->file) != 1)
        return host_failure(unit);
    // The extra byte is not counted, so the position stays on it and the next record begins there.
    unit->position += length;
    return TAPE_OK;
}

// The header at the position, which a new object replaces: its previous
// length is kept.  At beginning of tape anything may be there.
tape_status aws_replaced_header(UNIT *unit, AWS_HEADER *existing, bool *was_tape_mark)
{
    *existing = {};
    int got = read_aws_header(unit, existing);
    if (got < 0)
        return sim_tape_ioerr(unit);
    bool at_bot = tape_at_bot(unit);
    // Away from the beginning of tape there must be a header to take over, normally the
    // provisional one left by the previous write. Without it the length of the object before is
    // unknown and the chain would break.
    if (!at_bot && (got == 0 || !is_aws_object(*existing))) {
        unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
        return TAPE_INVALID_RECORD;
    }
    *was_tape_mark = got > 0 && existing->flags == AWS_TAPE_MARK;
    if (at_bot)
        existing->previous = 0;
    return TAPE_OK;
}

// Writes an object's header (and data) at the position, then the
// provisional tape-mark header that keeps the chain readable; a record
// written over a tape, or a tape mark written over a record, ends the tape
// there.
tape_status aws_write(UNIT *unit, const uint8_t *data, uint32_t length)
{
    AWS_HEADER existing;
    bool was_tape_mark = false;
    // The header is read from the stream's present place, so callers seek to the position first.
    tape_status st = aws_replaced_header(unit, &existing, &was_tape_mark);
    if (st != TAPE_OK)
        return st;
    // A null data pointer asks for a tape mark; its length is then 0.
    uint16_t flags = data ? AWS_RECORD : AWS_TAPE_MARK;
    // The seek goes back over the header just read. C also requires a positioning call between
    // reading and writing on the same stream.
    if (!seek_to(unit, unit->position) ||
        !write_aws_header(unit, {static_cast<uint16_t>(length), existing.previous, flags}) ||
        (length && fwrite(data, 1, length, unit->file) != length))
        return host_failure(unit);
    unit->position += AWS_HEADER_SIZE + length;
    // An 80-byte record at the start gets the header {80, 0, record}, the position becomes 86, and
    // {0, 80, tape mark} goes to 86. A reverse read can then step back 80 bytes, and the next
    // write at 86 takes over previous 80. The position stays in front of the provisional header,
    // and the file is cut at 92, right behind it.
    uint16_t provisional_previous = data ? static_cast<uint16_t>(length) : 0;
    if (!write_aws_header(unit, {0, provisional_previous, AWS_TAPE_MARK}))
        return host_failure(unit);
    if ((data || !was_tape_mark) && !truncate_at(unit, unit->position + AWS_HEADER_SIZE))
        return host_failure(unit);
    return TAPE_OK;
}

// End of medium is the end of the file.  The header at the position is kept
// when it closes a record (its previous length is not 0): without it the
// record before could no longer be read.
tape_status aws_end_tape(UNIT *unit)
{
    AWS_HEADER header;
    int got = seek_to(unit, unit->position) ? read_aws_header(unit, &header) : -1;
    if (got < 0)
        return host_failure(unit);
    // Right after an 80-byte record at the start of the tape, the position is 86 and the header
    // there is the provisional mark with previous 80, so the file is cut at 92. The position
    // itself does not move.
    uint64_t end = unit->position;
    if (got > 0 && header.flags == AWS_TAPE_MARK && header.previous != 0)
        end += AWS_HEADER_SIZE;
    return truncate_at(unit, end) ? TAPE_OK : host_failure(unit);
}

// A trace of a length read's outcome.
tape_status trace_length(UNIT *unit, const char *name, tape_status st, uint32_t length)
{
    tape_debug(unit, TAPE_DEBUG_STR, "%s: st: %d, lnt: %d, pos: %" PRIu64 "\n", name, st,
               static_cast<int>(length), unit->position);
    return st;
}

}   // namespace

// ---------------------------------------------------------------------------
// Traces

int tape_unit_index(UNIT *unit)
{
    DEVICE *dev = device_of_unit(unit);
    // Falls back to 0 for a unit without a device, so traces can call it in any state.
    return dev ? static_cast<int>(unit_number(dev, unit)) : 0;
}

bool tape_debug_wanted(UNIT *unit, uint32_t flag)
{
    DEVICE *dev = device_of_unit(unit);
    // Either mask is enough: a flag set for the device covers its units, and one unit can also be
    // traced alone.
    return debug_stream && dev && ((dev->debug_mask | unit->debug_mask) & flag);
}

void tape_debug(UNIT *unit, uint32_t flag, const char *fmt, ...)
{
    if (!tape_debug_wanted(unit, flag))
        return;
    va_list args;
    va_start(args, fmt);
    // Goes by the flag passed in, unlike tape_trace, which uses the debug bit stored in the
    // context.
    dbg_vprint(flag, device_of_unit(unit), unit, fmt, args);
    va_end(args);
}

void tape_trace(UNIT *unit, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    tape_vtrace(unit, fmt, args);
    va_end(args);
}

void tape_data_trace(UNIT *unit, const uint8_t *data, uint32_t length, const char *reason)
{
    if (!tape_debug_wanted(unit, TAPE_DEBUG_STR))
        return;
    // The record's length and reason are traced under the structure flag; the contents are handed
    // on only if the data flag is on too.
    const uint8_t *shown = tape_debug_wanted(unit, TAPE_DEBUG_DATA) ? data : nullptr;
    dbg_data_trace(device_of_unit(unit), unit, shown, "", length, reason, TAPE_DEBUG_STR);
}

// ---------------------------------------------------------------------------
// Length reads

tape_status tape_read_length_fwd(UNIT *unit, uint32_t *length)
{
    // Cleared before anything can fail, so that the flag describes this read and not an earlier
    // one. The length is zeroed as well, which lets callers use it after any status.
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    *length = 0;
    if (!(unit->flags & UNITF_ATTACHED))
        return TAPE_UNATTACHED;
    // The stream's place is not kept between calls, so each length read starts by moving it to
    // unit->position.
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    uint32_t format = tape_unit_format(unit);
    if (format > LAST_FORMAT)
        return TAPE_INVALID_FORMAT;
    return forward_readers[format](unit, length);
}

tape_status tape_read_length_rev(UNIT *unit, uint32_t *length)
{
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    *length = 0;
    if (!(unit->flags & UNITF_ATTACHED))
        return TAPE_UNATTACHED;
    // Settled before the seek, so the reverse readers start with something in front of the
    // position.
    if (tape_at_bot(unit))
        return TAPE_BOT;
    uint32_t format = tape_unit_format(unit);
    if (format > LAST_FORMAT)
        return TAPE_INVALID_FORMAT;
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    return reverse_readers[format](unit, length);
}

tape_status rd_lntf(UNIT *unit, uint32_t *length)
{
    tape_status st = tape_read_length_fwd(unit, length);
    return trace_length(unit, "rd_lntf", st, *length);
}

tape_status rd_lntr(UNIT *unit, uint32_t *length)
{
    tape_status st = tape_read_length_rev(unit, length);
    return trace_length(unit, "rd_lntr", st, *length);
}

bool tape_at_bot(const UNIT *unit)
{
    uint32_t format = tape_unit_format(unit);
    // A position too small to have a whole length word before it counts as the beginning too: 2 on
    // a TAVI tape is still beginning of tape.
    return unit->position <= tape_fmt[format].bot_offset;
}

// ---------------------------------------------------------------------------
// Record reads

namespace {

// Reads a record's data from the stream; a short read is zero-filled.
bool read_record_data(UNIT *unit, uint8_t *buffer, uint32_t length)
{
    // Uses the stream where the length reader left it; nothing may move it in between.
    size_t got = fread(buffer, 1, length, unit->file);
    if (got < length) {
        if (ferror(unit->file))
            return false;
        memset(buffer + got, 0, length - got);
    }
    // Removes the start-of-record bit that p7b_write added, as it is not part of the data.
    if (length && is_format(unit, TAPE_FMT_P7B))
        buffer[0] &= 0x7F;
    return true;
}

}   // namespace

tape_status sim_tape_rdrecf(UNIT *unit, uint8_t *buffer, uint32_t *length, uint32_t max)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_rdrecf(unit=%d, buf=%p, max=%d)\n", tape_unit_index(unit),
                    static_cast<void *>(buffer), static_cast<int>(max)))
        return st;
    // Saved before the length read, which may pass gaps and moves beyond the record; both failures
    // below go back to here, in front of any gaps.
    uint64_t start = unit->position;
    uint32_t word;
    *length = 0;
    if ((st = rd_lntf(unit, &word)) != TAPE_OK)
        return st;
    uint32_t count = word & TAVI_LENGTH_MASK;
    *length = count;
    // The caller still gets the true length along with the invalid-record status, and the buffer
    // is not touched.
    if (count > max) {
        unit->position = start;
        unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
        return TAPE_INVALID_RECORD;
    }
    if (!read_record_data(unit, buffer, count)) {
        unit->position = start;
        return host_failure(unit);
    }
    tape_data_trace(unit, buffer, count, "Record Read");
    // The data are delivered in both cases; a set error flag changes the status, not the contents.
    return (word & TAVI_ERROR_FLAG) ? TAPE_RECORD_ERROR : TAPE_OK;
}

tape_status sim_tape_rdrecr(UNIT *unit, uint8_t *buffer, uint32_t *length, uint32_t max)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_rdrecr(unit=%d, buf=%p, max=%d)\n", tape_unit_index(unit),
                    static_cast<void *>(buffer), static_cast<int>(max)))
        return st;
    uint32_t word;
    *length = 0;
    if ((st = rd_lntr(unit, &word)) != TAPE_OK)
        return st;
    uint32_t count = word & TAVI_LENGTH_MASK;
    *length = count;
    // Unlike the forward read, the position is not restored: the tape has passed over the record
    // and stands at its start.
    if (count > max)
        return TAPE_INVALID_RECORD;
    if (!read_record_data(unit, buffer, count))
        return host_failure(unit);
    tape_data_trace(unit, buffer, count, "Record Read Reverse");
    return (word & TAVI_ERROR_FLAG) ? TAPE_RECORD_ERROR : TAPE_OK;
}

// ---------------------------------------------------------------------------
// Writes

tape_status sim_tape_wrrecf(UNIT *unit, uint8_t *buffer, uint32_t length_word)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_wrrecf(unit=%d, buf=%p, bc=%d)\n", tape_unit_index(unit),
                    static_cast<void *>(buffer), static_cast<int>(length_word)))
        return st;
    uint32_t length = length_word & TAVI_LENGTH_MASK;
    tape_data_trace(unit, buffer, length, "Record Write");
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    // Checked before the zero length, so an empty write to a protected tape still reports the
    // protection.
    if ((st = write_check(unit)) != TAPE_OK)
        return st;
    // An empty record is no error, but nothing is written and the position stays. In TAVI a zero
    // length word could not be told apart from other markers in the file.
    if (length == 0)
        return TAPE_OK;
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    switch (tape_unit_format(unit)) {
    case TAPE_FMT_TAVI:
    case TAPE_FMT_E11:
        st = tavi_write(unit, buffer, length_word);
        break;
    case TAPE_FMT_P7B:
        st = p7b_write(unit, buffer, length);
        break;
    case TAPE_FMT_AWS:
        // The header's 16-bit length cannot hold more.
        st = length > 0xFFFF ? TAPE_INVALID_RECORD : aws_write(unit, buffer, length);
        break;
    default:
        st = TAPE_INVALID_FORMAT;
        break;
    }
    if (st == TAPE_OK)
        tape_data_trace(unit, buffer, length, "Record Written");
    return st;
}

tape_status wr_lnt(UNIT *unit, uint32_t length)
{
    tape_debug(unit, TAPE_DEBUG_STR, "wr_lnt: lnt: %d, pos: %" PRIu64 "\n",
               static_cast<int>(length), unit->position);
    tape_status st = write_check(unit);
    if (st != TAPE_OK)
        return st;
    // The word goes in at the position without cutting the file, so whatever follows it stays
    // there.
    if (!seek_to(unit, unit->position) || file_write_swapped(&length, 4, 1, unit->file) != 1)
        return host_failure(unit);
    unit->position += 4;
    return TAPE_OK;
}

tape_status aws_write_object(UNIT *unit)
{
    // aws_write first reads the header at the stream's place, so the stream has to be at the
    // position.
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    return aws_write(unit, nullptr, 0);
}

tape_status sim_tape_wrtmk(UNIT *unit)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_wrtmk(unit=%d)\n", tape_unit_index(unit)))
        return st;
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    if ((st = write_check(unit)) != TAPE_OK)
        return st;
    switch (tape_unit_format(unit)) {
    case TAPE_FMT_P7B: {
        uint8_t mark = 0x0F;
        // The mark goes out as a one-byte record, so p7b_write adds the start bit and the closing
        // byte to it.
        return sim_tape_wrrecf(unit, &mark, 1);
    }
    case TAPE_FMT_AWS:
        return aws_write_object(unit);
    case TAPE_FMT_TAVI:
    case TAPE_FMT_E11:
        return wr_lnt(unit, TAVI_TAPE_MARK);
    default:
        return TAPE_INVALID_FORMAT;
    }
}

tape_status sim_tape_wreom(UNIT *unit)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_wreom(unit=%d)\n", tape_unit_index(unit)))
        return st;
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    if ((st = write_check(unit)) != TAPE_OK)
        return st;
    switch (tape_unit_format(unit)) {
    case TAPE_FMT_AWS:
        if ((st = aws_end_tape(unit)) != TAPE_OK)
            return st;
        break;
    case TAPE_FMT_TAVI:
    case TAPE_FMT_E11:
        if ((st = wr_lnt(unit, TAVI_EOM)) != TAPE_OK)
            return st;
        unit->position -= 4;   // stay in front of the marker
        break;
    default:
        return TAPE_INVALID_FORMAT;
    }
    // The tape has not moved past the end of medium, so a following sim_tape_sprecr must count
    // this operation as its record and stay in place.
    unit->flags |= TAPE_UNIT_POS_NOT_UPDATED;
    return TAPE_OK;
}

tape_status sim_tape_wrgap(UNIT *unit, uint32_t gap_length)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_wrgap(unit=%d, gaplen=%u)\n", tape_unit_index(unit),
                    gap_length))
        return st;
    uint32_t bpi = density_bpi[(unit->dyn_flags & TAPE_UNITD_DENSITY_MASK) >>
                               TAPE_UNITD_DENSITY_SHIFT];
    // Codes 0, 6 and 7 have no density, and without one the gap's length cannot be turned into
    // bytes.
    if (bpi == 0)
        return TAPE_IO_ERROR;
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    if ((st = write_check(unit)) != TAPE_OK)
        return st;
    if (!is_format(unit, TAPE_FMT_TAVI) && !is_format(unit, TAPE_FMT_E11))
        return TAPE_INVALID_FORMAT;
    // A gap of gap_length tenths of an inch holds gap_length * bpi / 10
    // bytes of tape, written as whole gap markers.
    uint64_t markers = (static_cast<uint64_t>(gap_length) * bpi / 10 + 3) / 4;
    if (!seek_to(unit, unit->position))
        return host_failure(unit);
    for (uint64_t i = 0; i < markers; ++i) {
        uint32_t marker = TAVI_GAP;
        if (file_write_swapped(&marker, 4, 1, unit->file) != 1)
            return host_failure(unit);
        // Counted per marker, so after a failed write the position is behind the last marker
        // written.
        unit->position += 4;
    }
    return TAPE_OK;
}

// ---------------------------------------------------------------------------
// Spacing

tape_status sim_tape_sprecf(UNIT *unit, uint32_t *length)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_sprecf(unit=%d)\n", tape_unit_index(unit)))
        return st;
    uint32_t word;
    // The length read zeroes the word first, so after a tape mark or an error the length given
    // back is 0. The mask takes off the record's flag bits.
    st = rd_lntf(unit, &word);
    *length = word & TAVI_LENGTH_MASK;
    return st;
}

tape_status sim_tape_sprecr(UNIT *unit, uint32_t *length)
{
    tape_status st;
    if (!tape_entry(unit, &st, "sim_tape_sprecr(unit=%d)\n", tape_unit_index(unit)))
        return st;
    *length = 0;
    if (unit->flags & TAPE_UNIT_POS_NOT_UPDATED) {
        // The last operation failed without moving: it counts as the record.
        unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
        // The length is 0 here, as no record was read. The flag is cleared, so the next call moves
        // the tape.
        return TAPE_OK;
    }
    uint32_t word;
    st = rd_lntr(unit, &word);
    *length = word & TAVI_LENGTH_MASK;
    return st;
}

namespace {

using record_spacer = tape_status (*)(UNIT *unit, uint32_t *length);

// Spaces up to count records; the first non-zero status ends it.
tape_status space_records(UNIT *unit, record_spacer space, uint32_t count, uint32_t *skipped)
{
    *skipped = 0;
    uint32_t length;
    while (*skipped < count) {
        // A tape mark ends the loop without being counted in *skipped, although the tape has moved
        // past it.
        tape_status st = space(unit, &length);
        if (st != TAPE_OK)
            return st;
        ++*skipped;
    }
    return TAPE_OK;
}

constexpr uint32_t FILE_SPACE_RECORDS = 0x1FFFFFF;   // records spaced per file at most

}   // namespace

tape_status sim_tape_sprecsf(UNIT *unit, uint32_t count, uint32_t *skipped)
{
    tape_status st;
    *skipped = 0;
    if (!tape_entry(unit, &st, "sim_tape_sprecsf(unit=%d, count=%d)\n", tape_unit_index(unit),
                    static_cast<int>(count)))
        return st;
    return space_records(unit, sim_tape_sprecf, count, skipped);
}

tape_status sim_tape_sprecsr(UNIT *unit, uint32_t count, uint32_t *skipped)
{
    tape_status st;
    *skipped = 0;
    if (!tape_entry(unit, &st, "sim_tape_sprecsr(unit=%d, count=%d)\n", tape_unit_index(unit),
                    static_cast<int>(count)))
        return st;
    return space_records(unit, sim_tape_sprecr, count, skipped);
}

tape_status sim_tape_spfilebyrecf(UNIT *unit, uint32_t count, uint32_t *files,
                                  uint32_t *records, bool check_leot)
{
    tape_status st;
    *files = *records = 0;
    if (!tape_entry(unit, &st, "sim_tape_spfilebyrecf(unit=%d, count=%d, check_leot=%d)\n",
                    tape_unit_index(unit), static_cast<int>(count), check_leot ? 1 : 0))
        return st;
    bool after_mark = false;
    while (*files < count) {
        uint32_t skipped;
        st = sim_tape_sprecsf(unit, FILE_SPACE_RECORDS, &skipped);
        *records += skipped;
        // Anything but a tape mark ends the search, with the files and records counted so far.
        // That includes TAPE_OK, when the record limit ran out before a mark was found.
        if (st != TAPE_TAPE_MARK)
            return st;
        // Two marks with no record between them are the logical end of tape. The second is not
        // counted as a file, and the tape is left behind it. A mark met first in this call does
        // not count as a pair, as after_mark is still false.
        if (check_leot && after_mark && skipped == 0)
            return TAPE_LOGICAL_EOT;
        after_mark = true;
        ++*files;
    }
    return TAPE_OK;
}

tape_status sim_tape_spfilef(UNIT *unit, uint32_t count, uint32_t *files)
{
    tape_status st;
    *files = 0;
    if (!tape_entry(unit, &st, "sim_tape_spfilef(unit=%d, count=%d)\n", tape_unit_index(unit),
                    static_cast<int>(count)))
        return st;
    uint32_t records;
    return sim_tape_spfilebyrecf(unit, count, files, &records, false);
}

tape_status sim_tape_spfilebyrecr(UNIT *unit, uint32_t count, uint32_t *files,
                                  uint32_t *records)
{
    tape_status st;
    *files = *records = 0;
    if (!tape_entry(unit, &st, "sim_tape_spfilebyrecr(unit=%d, count=%d)\n", tape_unit_index(unit),
                    static_cast<int>(count)))
        return st;
    while (*files < count) {
        tape_trace(unit, "sim_tape_sprecsr(unit=%d, count=%d)\n", tape_unit_index(unit),
                   static_cast<int>(FILE_SPACE_RECORDS));
        uint32_t skipped;
        // Ends at the beginning of tape with TAPE_BOT if there are fewer marks than asked for. If
        // the last operation left the position not updated, the first step counts one record
        // without moving.
        st = space_records(unit, sim_tape_sprecr, FILE_SPACE_RECORDS, &skipped);
        *records += skipped;
        if (st != TAPE_TAPE_MARK)
            return st;
        ++*files;
    }
    return TAPE_OK;
}

tape_status sim_tape_spfiler(UNIT *unit, uint32_t count, uint32_t *files)
{
    tape_status st;
    *files = 0;
    if (!tape_entry(unit, &st, "sim_tape_spfiler(unit=%d, count=%d)\n", tape_unit_index(unit),
                    static_cast<int>(count)))
        return st;
    uint32_t records;
    return sim_tape_spfilebyrecr(unit, count, files, &records);
}

tape_status sim_tape_rewind(UNIT *unit)
{
    tape_status st;
    // An unattached unit can be rewound too; only an attached one without a context is refused.
    if ((unit->flags & UNITF_ATTACHED) &&
        !tape_entry(unit, &st, "sim_tape_rewind(unit=%d)\n", tape_unit_index(unit)))
        return st;
    unit->flags &= ~TAPE_UNIT_POS_NOT_UPDATED;
    // The pending mark belongs to the old position. Left set, it would make an empty TAR image
    // report end of medium at once instead of its tape mark.
    unit->dyn_flags &= ~TAPE_UNITD_MARK_PENDING;
    // The file stream is not moved, because the length reads and writes seek to the position
    // themselves.
    unit->position = 0;
    return TAPE_OK;
}

// ---------------------------------------------------------------------------
// Status texts and host errors

const char *sim_tape_error_text(tape_status status)
{
    // Indexed by status, so the texts must stay in the order of the status values.
    static const char *const texts[] = {
        "no error",         "tape mark",           "unattached",
        "I/O error",        "invalid record length", "invalid format",
        "beginning of tape", "end of medium",      "error in record",
        "write protected",  "Logical End Of Tape", "tape runaway",
    };
    if (status >= 0 && status < static_cast<tape_status>(std::size(texts)))
        return texts[status];
    // One static buffer serves all unknown codes: the text holds only until the next unknown
    // status is asked for, and callers must not free it.
    static char other[32];
    snprintf(other, sizeof other, "Error %d", static_cast<int>(status));
    return other;
}

tape_status sim_tape_ioerr(UNIT *unit)
{
    // Taken first, because the console output may change errno.
    int error = errno;
    con_printf("%s: Magtape library I/O error: %s\n", unit_display_name(unit),
               os_error_text(error));
    // The error indicator is sticky; left set, it would make later short reads at the end of the
    // file look like host errors.
    if (unit->file)
        clearerr(unit->file);
    return TAPE_IO_ERROR;
}
