// File-system probes of the disk image library: the size that an ODS-2 or
// ODS-5, ODS-1 (Files-11) volume or an Ultrix partition label found on an
// attached disk needs.  All fields are little-endian; offsets are bytes
// within a 512-byte block.

#include <cstring>
#include <memory>
#include <vector>

#include "framework/scp.h"
#include "sim_disk.h"

namespace {

// Distinguishes "not recognised" from a byte count. The probes return it for a failed read as well
// as for a failed check, so callers can't tell the two apart.
constexpr int64_t NOT_FOUND = -1;
constexpr size_t BLOCK = 512;

uint16_t word_at(const uint8_t *b, size_t offset)
{
    return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

// The high word is widened to uint32_t before the shift; left as a promoted int, a word of 0x8000
// or more would be shifted into the sign bit.
uint32_t long_at(const uint8_t *b, size_t offset)
{
    return word_at(b, offset) | (uint32_t{word_at(b, offset + 2)} << 16);
}

// Reads 512-byte block number block.  The unit's sectors may be smaller
// (several per block) or larger (the block is cut out of its sector).
bool read_block(UNIT *unit, uint64_t block, uint8_t *out)
{
    // With 2048-byte sectors, block 31 starts at byte 15872, so first and last are both 7 and the
    // copy starts 1536 bytes into that sector. With 256-byte sectors, block 1 covers sectors 2 and
    // 3, so count is 2.
    auto *ctx = static_cast<DISK_CTX *>(unit->lib_context);
    uint32_t size = ctx->sector_size;
    uint64_t first_byte = block * BLOCK;
    uint64_t first = first_byte / size;
    uint64_t last = (first_byte + BLOCK - 1) / size;
    uint32_t count = static_cast<uint32_t>(last - first + 1);
    // The transfer routine takes a 32-bit LBA, so a larger sector number must be refused before
    // the cast below would wrap it to a wrong sector.
    if (first > UINT32_MAX)
        return false;
    std::vector<uint8_t> sectors(size_t{count} * size);
    uint32_t done = 0;
    if (sim_disk_rdsect(unit, static_cast<uint32_t>(first), sectors.data(), &done, count) != SCPE_OK)
        return false;
    memcpy(out, sectors.data() + (first_byte - first * size), BLOCK);
    return true;
}

// Sums the 255 words in bytes 0 to 509 and compares the result with the last word. A block of
// zeros passes, so callers also need tests on the fields themselves.
bool block_checksum_ok(const uint8_t *b)
{
    return word_at(b, 0x1FE) == ods_word_checksum(b, 255);
}

const char *display_name(UNIT *unit)
{
    return device_display_name(device_of_unit(unit));
}

int number_of(UNIT *unit)
{
    return static_cast<int>(unit_number(device_of_unit(unit), unit));
}

// The LBN of the first retrieval pointer of an ODS-2 file header.
bool first_retrieval_lbn(const uint8_t *header, uint32_t *lbn)
{
    // Byte 1 of the header gives the map's position in words: 100 puts the first pointer at byte
    // 200. Values up to 255 can point at or past the block's end, hence the bounds checks.
    size_t at = size_t{header[1]} * 2;
    if (at + 2 > BLOCK)
        return false;
    uint16_t w0 = word_at(header, at);
    if ((w0 >> 14) == 0) {   // a placement pointer comes first
        at += 2;
        if (at + 2 > BLOCK)
            return false;
        w0 = word_at(header, at);
    }
    if (at + 8 > BLOCK)
        return false;
    // The top two bits of the first word select the pointer's layout. In format 1, bits 8-13 are
    // LBN bits 16-21: 0x4203 followed by 0x0010 gives 0x20010. A second placement pointer lands in
    // the default and yields LBN 0, leaving the caller's checks on that block to decide.
    switch (w0 >> 14) {
    case 1: *lbn = ((uint32_t{w0} & 0x3F00) << 8) + word_at(header, at + 2); break;
    case 2: *lbn = word_at(header, at + 2) + (uint32_t{word_at(header, at + 4)} << 16); break;
    case 3: *lbn = long_at(header, at + 4); break;
    default: *lbn = 0; break;
    }
    return true;
}

// Follows a chain from the home block in block 1 to a file header, and from its first retrieval
// pointer to the block holding the volume size. Messages wait until the whole chain has passed, so
// a failed probe prints nothing.
int64_t probe_ods2(UNIT *unit)
{
    uint8_t home[BLOCK], header[BLOCK], scb[BLOCK];
    if (!read_block(unit, 1, home))
        return NOT_FOUND;
    uint8_t level = home[0x0D];
    // The nonzero tests reject a blank block, whose checksums would both match. The first
    // checksum, at 0x3A, covers the 29 words before it; the second covers the block up to its last
    // word.
    if (!long_at(home, 0) || !long_at(home, 4) || !long_at(home, 8) ||
        (level != 2 && level != 5) || !home[0x0C] || !word_at(home, 0x0E) ||
        !word_at(home, 0x10) || !word_at(home, 0x12) || !word_at(home, 0x16) ||
        !long_at(home, 0x18) || !(word_at(home, 0x22) < long_at(home, 0x1C)) ||
        word_at(home, 0x22) < 5 || !word_at(home, 0x20) ||
        word_at(home, 0x3A) != ods_word_checksum(home, 29) || !block_checksum_ok(home))
        return NOT_FOUND;
    uint32_t lbn;
    // The order matters: each read depends on an address taken from the block just verified. The
    // last block must also repeat three values of the home block, which ties it to this volume.
    if (!read_block(unit, uint64_t{long_at(home, 0x18)} + word_at(home, 0x20) + 1, header) ||
        !block_checksum_ok(header) || !first_retrieval_lbn(header, &lbn) ||
        !read_block(unit, lbn, scb) || !block_checksum_ok(scb) ||
        word_at(scb, 2) != word_at(home, 0x0E) || scb[0] != home[0x0C] || scb[1] != home[0x0D])
        return NOT_FOUND;
    uint32_t sectors = long_at(scb, 4);
    msg_status(SCPE_OK, "%s%d: '%s' Contains ODS%d File system\n", display_name(unit),
               number_of(unit), unit->file_name, level);
    // The name fields are fixed at 12 characters with no terminator guaranteed, so the precision
    // in the format stops printf from reading on.
    msg_status(SCPE_OK, "%s%d: Volume Name: %12.12s ", display_name(unit), number_of(unit),
               reinterpret_cast<const char *>(home + 0x1D8));
    msg_status(SCPE_OK, "Format: %12.12s ", reinterpret_cast<const char *>(home + 0x1F0));
    msg_status(SCPE_OK, "Sectors In Volume: %u\n", sectors);
    // Widened before multiplying, since a 32-bit product would wrap from 8388608 sectors (4 GB)
    // upwards.
    return int64_t{sectors} * 512;
}

int64_t probe_ods1(UNIT *unit)
{
    uint8_t home[BLOCK], header[BLOCK], scb[BLOCK];
    if (!read_block(unit, 1, home))
        return NOT_FOUND;
    // ODS-1 stores 32-bit values with the high word first, each word itself little-endian, so
    // long_at would swap the halves. Words 1 and 2 here mean 0x10002.
    uint32_t bitmap_lbn = (uint32_t{word_at(home, 2)} << 16) | word_at(home, 4);
    uint16_t level = word_at(home, 0x0C);
    if (!word_at(home, 0) || !bitmap_lbn || !word_at(home, 6) || word_at(home, 8) != 1 ||
        (level != 0x101 && level != 0x102) || word_at(home, 0x3A) != ods_word_checksum(home, 29) ||
        !block_checksum_ok(home))
        return NOT_FOUND;
    if (!read_block(unit, uint64_t{bitmap_lbn} + word_at(home, 0) + 1, header) ||
        !block_checksum_ok(header))
        return NOT_FOUND;
    size_t map = size_t{header[1]} * 2;
    if (0x0C + map + 2 > BLOCK)
        return NOT_FOUND;
    // The pointer's LBN is split: its high 8 bits are a byte at 0x0A past the map's start, its low
    // 16 bits the word at 0x0C. The check above keeps both inside the block.
    uint32_t scb_lbn = (uint32_t{header[0x0A + map]} << 16) + word_at(header, 0x0C + map);
    if (!read_block(unit, scb_lbn, scb))
        return NOT_FOUND;
    // The volume size follows a list of c four-byte entries: c = 3 puts it at byte 16. The largest
    // count accepted, 126, puts it at byte 508, the last four bytes of the block; larger counts
    // use offset 4.
    uint8_t c = scb[3];
    size_t at = c < 0x7F ? 4 + 4 * size_t{c} : 4;
    uint32_t sectors = (uint32_t{word_at(scb, at)} << 16) | word_at(scb, at + 2);
    msg_status(SCPE_OK, "%s%d: '%s' Contains an ODS1 File system\n", display_name(unit),
               number_of(unit), unit->file_name);
    msg_status(SCPE_OK, "%s%d: Volume Name: %12.12s ", display_name(unit), number_of(unit),
               reinterpret_cast<const char *>(home + 0x0E));
    msg_status(SCPE_OK, "Format: %12.12s ", reinterpret_cast<const char *>(home + 0x1F0));
    msg_status(SCPE_OK, "Sectors In Volume: %u\n", sectors);
    return int64_t{sectors} * 512;
}

// Recognises the label by two fixed values in block 31, then takes the furthest partition end as
// the disk's size. The eight 8-byte entries from 0x1C0 fill the block exactly.
int64_t probe_ultrix(UNIT *unit)
{
    uint8_t label[BLOCK];
    if (!read_block(unit, 31, label) || long_at(label, 0x1B8) != 0x32957 ||
        long_at(label, 0x1BC) != 1)
        return NOT_FOUND;
    uint32_t highest = 0;
    int winner = 0;
    for (int i = 0; i < 8; ++i) {
        // The two fields of an entry are its length and start, in sectors: 1000 and 500 end at
        // 1500, or 768000 bytes. On a tie the earlier letter is kept.
        uint32_t end = long_at(label, 0x1C0 + 8 * i) + long_at(label, 0x1C4 + 8 * i);
        if (end > highest) {
            highest = end;
            winner = i;
        }
    }
    msg_status(SCPE_OK, "%s%d: '%s' Contains Ultrix partitions\n", display_name(unit),
               number_of(unit), unit->file_name);
    msg_status(SCPE_OK, "Partition with highest sector: %c, Sectors On Disk: %u\n", 'a' + winner,
               highest);
    return int64_t{highest} * 512;
}

// Runs a probe with the unit's capacity raised so that no read is refused.
int64_t with_raised_capacity(UNIT *unit, int64_t (*probe)(UNIT *))
{
    DEVICE *dev = device_of_unit(unit);
    auto *ctx = static_cast<DISK_CTX *>(unit->lib_context);
    if (!dev || !ctx)
        return NOT_FOUND;
    // Capacity is counted in units of this many bytes. The raised limit is 0xFFFFFFFF blocks of
    // 512 bytes, converted to that unit: a device with DEVF_SECTORS and factor 1 gets 0xFFFFFFFF.
    uint64_t per_capacity = uint64_t{ctx->capacity_factor} * ((dev->flags & DEVF_SECTORS) ? 512 : 1);
    uint64_t saved = unit->capacity;
    unit->capacity = 0x1FFFFFFFE00ull / per_capacity;
    int64_t size = probe(unit);
    // The probes return here on failure too, so the unit's own capacity is put back whatever they
    // found.
    unit->capacity = saved;
    return size;
}

}   // namespace

// Carries out of 16 bits are dropped: 0xFFFF plus 2 gives 1. The caller must supply at least 2 * n
// bytes.
uint16_t ods_word_checksum(const uint8_t *block, int n)
{
    uint16_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum = static_cast<uint16_t>(sum + word_at(block, size_t(i) * 2));
    return sum;
}

int64_t ods2_volume_size(UNIT *unit)
{
    return with_raised_capacity(unit, probe_ods2);
}

int64_t ods1_volume_size(UNIT *unit)
{
    return with_raised_capacity(unit, probe_ods1);
}

int64_t ultrix_label_size(UNIT *unit)
{
    return with_raised_capacity(unit, probe_ultrix);
}

int64_t disk_probe_filesystem_size(UNIT *unit)
{
    // The first match wins. The two Files-11 probes read the same home block but can't both match:
    // byte 0x0D must be 2 or 5 for one and 1 for the other.
    for (auto probe : {ods2_volume_size, ods1_volume_size, ultrix_label_size}) {
        int64_t size = probe(unit);
        if (size != NOT_FOUND)
            return size;
    }
    return NOT_FOUND;
}
