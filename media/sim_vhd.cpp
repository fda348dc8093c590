// VHD containers: metadata checks, creation of the three kinds, sector
// transfers with block allocation, drive-type names and merging.

#include "sim_vhd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "host/sim_disk_host.h"
#include "host/sim_fio.h"
#include "sim_disk.h"

namespace {

// All four bytes are 0xFF, so the value is the same in either byte order and a new table can be
// made by filling it with 0xFF.
constexpr uint32_t FREE_ENTRY = 0xFFFFFFFF;
constexpr uint64_t FIXED_DATA_OFFSET = ~uint64_t{0};
constexpr size_t LOCATOR_DATA_SPACE = 512;
// Each locator has 512 bytes: 1536 to 2047 for the absolute path, 2048 to 2559 for the relative
// one. The table of a differencing container starts behind both, at 4096; a dynamic container has
// no locators, so its table can start at 1536.
constexpr uint64_t ABSOLUTE_LOCATOR_OFFSET = 1536;
constexpr uint64_t RELATIVE_LOCATOR_OFFSET = 2048;
constexpr uint64_t DYNAMIC_TABLE_OFFSET = 1536;
constexpr uint64_t DIFFERENCING_TABLE_OFFSET = 4096;
// Locator paths are stored in 512 bytes of 16-bit units.
constexpr size_t LOCATOR_PATH_MAX = LOCATOR_DATA_SPACE / 2;
// A chain of differencing containers deeper than this is taken as a loop.
constexpr int MAX_CHAIN_DEPTH = 64;

// ---------------------------------------------------------------------------
// Positioned stream transfers

sim_status vhd_read_at(FILE *stream, void *buffer, size_t bytes, uint64_t offset, size_t *done)
{
    *done = 0;
    // Each transfer seeks first. On a stream open for update the C library also requires this
    // between a read and a write.
    if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
        return SCPE_IOERR;
    *done = fread(buffer, 1, bytes, stream);
    if (*done != bytes) {
        // Reaching the end of the file need not set errno, so callers that pass errno on would
        // otherwise report a stale value.
        if (!ferror(stream))
            errno = EIO;   // the container ends early: it is damaged
        // Without this the end-of-file or error mark would stay on the stream and spoil the ferror
        // test of a later read.
        clearerr(stream);
        return SCPE_IOERR;
    }
    return SCPE_OK;
}

sim_status vhd_write_at(FILE *stream, const void *buffer, size_t bytes, uint64_t offset,
                        size_t *done)
{
    *done = 0;
    if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
        return SCPE_IOERR;
    *done = fwrite(buffer, 1, bytes, stream);
    if (*done != bytes) {
        clearerr(stream);
        return SCPE_IOERR;
    }
    return SCPE_OK;
}

bool read_exact(FILE *stream, void *buffer, size_t bytes, uint64_t offset)
{
    size_t done;
    return vhd_read_at(stream, buffer, bytes, offset, &done) == SCPE_OK;
}

bool write_exact(FILE *stream, const void *buffer, size_t bytes, uint64_t offset)
{
    size_t done;
    return vhd_write_at(stream, buffer, bytes, offset, &done) == SCPE_OK;
}

// Size of an open stream, or -1.
int64_t stream_size(FILE *stream)
{
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    return ftello(stream);
}

uint32_t vhd_seconds(int64_t host_seconds)
{
    return static_cast<uint32_t>(host_seconds - VHD_EPOCH);
}

uint32_t vhd_seconds_now()
{
    return vhd_seconds(static_cast<int64_t>(time(nullptr)));
}

// The parent time stamp a child records matches the parent's modification
// time, or lies exactly one hour ahead of it (a daylight-saving shift of the
// host's file times).
bool parent_time_matches(uint32_t recorded, uint32_t modified)
{
    // Only this direction is accepted: for a parent modified at 5000, recorded values of 5000 and
    // 8600 match, and 1400 does not.
    return recorded == modified || recorded == modified + 3600;
}

bool override_switch()
{
    return (cmd_switches & swmask('O')) != 0;
}

// Geometry of the dynamic header's block layout.
struct BLOCK_LAYOUT {
    uint32_t block_size;
    uint32_t entries;
    uint64_t table_offset;
    uint32_t bitmap_bytes;        // whole 512-byte sectors
    uint64_t table_bytes;         // entries x 4, rounded up to 512
};

// One bit per 512-byte sector, rounded up to whole bytes and then to whole sectors. A block of 2
// MiB has 4096 sectors and needs 512 bytes; 4 MiB needs 1024; 64 KiB has only 16 bytes of bits but
// still takes 512.
uint32_t bitmap_bytes_for(uint32_t block_size)
{
    uint32_t sectors = block_size / 512;
    return ((sectors + 7) / 8 + 511) / 512 * 512;
}

// 100 entries take 400 bytes, rounded up to 512; 129 take 516, rounded up to 1024; 0 entries take
// nothing. The product is formed in 64 bits, as a large count would overflow 32.
uint64_t table_bytes_for(uint32_t entries)
{
    return (uint64_t{entries} * 4 + 511) / 512 * 512;
}

// Checks nothing: vhd_read_metadata rejects block sizes that are not whole sectors, and code
// working on an opened handle relies on that. The sizes are worked out anew at each call, so the
// header stays the only source.
BLOCK_LAYOUT layout_of(const uint8_t *header)
{
    BLOCK_LAYOUT l;
    l.block_size = vhd_be32(header + VHD_HEADER_BLOCK_SIZE);
    l.entries = vhd_be32(header + VHD_HEADER_MAX_ENTRIES);
    l.table_offset = vhd_be64_to_host(header + VHD_HEADER_TABLE_OFFSET);
    l.bitmap_bytes = bitmap_bytes_for(l.block_size);
    l.table_bytes = table_bytes_for(l.entries);
    return l;
}

// ---------------------------------------------------------------------------
// Locators

// The 8-bit name of a locator's data: the non-zero byte of each 16-bit unit,
// up to a unit of two zero bytes.
std::string locator_name(const uint8_t *data, size_t length)
{
    std::string name;
    for (size_t i = 0; i + 2 <= length && name.size() < 512; i += 2) {
        uint8_t a = data[i], b = data[i + 1];
        if (a == 0 && b == 0)
            break;
        name += static_cast<char>(a ? a : b);
    }
    return name;
}

// Writes no terminator, so the target has to be zeroed beforehand if the name is to end with a
// zero unit. At most 2 x units bytes are touched.
void put_utf16(uint8_t *out, const char *text, size_t units, bool big_endian)
{
    for (size_t i = 0; i < units && text[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        out[2 * i + (big_endian ? 1 : 0)] = c;
        out[2 * i + (big_endian ? 0 : 1)] = 0;
    }
}

// A locator's candidate parent path, or "" when the code gives none.
std::string locator_candidate(const char *container, uint32_t code, const std::string &name)
{
    std::string path;
    if (code == vhd_be32(reinterpret_cast<const uint8_t *>("W2ku"))) {
        path = name;
    } else if (code == vhd_be32(reinterpret_cast<const uint8_t *>("W2ru"))) {
        // Relative to the container's directory; a container named without
        // a directory lies in the current one.
        std::string base = container;
        // The container "disks/child.vhd" and the name "..\base\p.vhd" give "disks/../base/p.vhd"
        // once the backslashes are turned below.
        size_t cut = base.find_last_of("/\\");
        path = (cut == std::string::npos ? std::string() : base.substr(0, cut + 1)) + name;
    } else {
        return "";
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The parent named by the header's locators; 0 or an errno value.
int find_parent(const char *container, const uint8_t *header, char *parent_path,
                size_t parent_size)
{
    // Tries the eight locators in table order. One whose file does not exist is passed over, so
    // the relative path can still find a parent that the absolute one misses; the first file found
    // decides the result, good or bad. A missing or corrupt parent gives EBADF, one that does not
    // match gives EINVAL.
    FILE *stream = file_open(container, "rb");
    if (!stream)
        return errno ? errno : EBADF;
    bool invalid_reported = false;
    int result = EBADF;
    for (int i = 0; i < 8; ++i) {
        const uint8_t *loc = header + VHD_HEADER_LOCATORS + i * VHD_LOCATOR_SIZE;
        uint32_t code = vhd_be32(loc);
        if (code == 0)
            continue;
        uint32_t length = std::min<uint32_t>(vhd_be32(loc + 8), 1024);
        uint64_t offset = vhd_be64_to_host(loc + 16);
        std::vector<uint8_t> data(length + 2, 0);
        if (length && !read_exact(stream, data.data(), length, offset))
            continue;
        std::string candidate = locator_candidate(container, code, locator_name(data.data(), length));
        if (candidate.empty())
            continue;
        uint8_t footer[VHD_FOOTER_SIZE];
        uint32_t modified = 0;
        // No header is asked for, so this stops after the candidate's footer checks and does not
        // look for the candidate's own parent; climbing the chain is left to open_chain.
        int error = vhd_read_metadata(candidate.c_str(), footer, nullptr, nullptr, &modified,
                                      nullptr, 0);
        if (error == ENOENT || error == ENOTDIR)
            continue;
        if (error != 0) {
            msg_status(SCPE_OPENERR, "Parent VHD '%s' corrupt for Differencing VHD: %s\n",
                       candidate.c_str(), container);
            result = EBADF;
            invalid_reported = true;
            break;
        }
        bool same_id = memcmp(footer + VHD_FOOTER_UNIQUE_ID, header + VHD_HEADER_PARENT_ID, 16) == 0;
        bool same_time = parent_time_matches(vhd_be32(header + VHD_HEADER_PARENT_TIME), modified);
        if ((same_id && same_time) || override_switch()) {
            str_copy_bounded(parent_path, candidate.c_str(), parent_size);
            result = 0;
            break;
        }
        if (!same_id)
            msg_status(SCPE_OPENERR, "Error Invalid Parent VHD '%s' for Differencing VHD: %s\n",
                       candidate.c_str(), container);
        else
            msg_status(SCPE_OPENERR,
                       "Error Parent VHD '%s' has been modified since Differencing VHD: %s was "
                       "created\n",
                       candidate.c_str(), container);
        result = EINVAL;
        invalid_reported = true;
        break;
    }
    fclose(stream);
    if (result == EBADF && !invalid_reported)
        msg_status(SCPE_OPENERR, "Missing Parent VHD for Differencing VHD: %s\n", container);
    return result;
}

// ---------------------------------------------------------------------------
// New containers

struct NEW_CONTAINER {
    uint8_t footer[VHD_FOOTER_SIZE] = {};
    uint8_t header[VHD_HEADER_SIZE] = {};
    uint64_t size = 0;
    // Locator data written at their offsets (differencing only).
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> locators;
};

void new_unique_id(uint8_t *id)
{
    if (!host_unique_id(id))
        vhd_make_uuid(id);
}

void build_footer(NEW_CONTAINER &c, uint64_t sectors, uint32_t type)
{
    uint8_t *f = c.footer;
    memcpy(f + VHD_FOOTER_COOKIE, "conectix", 8);
    vhd_put_be32(f + VHD_FOOTER_FEATURES, 2);
    vhd_put_be32(f + VHD_FOOTER_VERSION, 0x00010000);
    vhd_put_be64(f + VHD_FOOTER_DATA_OFFSET, type == VHD_TYPE_FIXED ? FIXED_DATA_OFFSET : 512);
    vhd_put_be32(f + VHD_FOOTER_TIME_STAMP, vhd_seconds_now());
    memcpy(f + VHD_FOOTER_CREATOR, "tavi", 4);
    vhd_put_be32(f + VHD_FOOTER_CREATOR_VERSION, 0x00040000);
    memcpy(f + VHD_FOOTER_CREATOR_OS, "Wi2k", 4);
    vhd_put_be64(f + VHD_FOOTER_ORIGINAL_SIZE, c.size);
    vhd_put_be64(f + VHD_FOOTER_CURRENT_SIZE, c.size);
    vhd_put_be32(f + VHD_FOOTER_GEOMETRY, vhd_geometry(sectors));
    vhd_put_be32(f + VHD_FOOTER_DISK_TYPE, type);
    new_unique_id(f + VHD_FOOTER_UNIQUE_ID);
}

// Has to follow the last change to the footer: vhd_read_metadata refuses one whose checksum does
// not match its bytes.
void seal_footer(uint8_t *footer)
{
    vhd_put_be32(footer + VHD_FOOTER_CHECKSUM, vhd_checksum(footer, VHD_FOOTER_SIZE,
                                                            VHD_FOOTER_CHECKSUM));
}

void seal_header(uint8_t *header)
{
    vhd_put_be32(header + VHD_HEADER_CHECKSUM, vhd_checksum(header, VHD_HEADER_SIZE,
                                                            VHD_HEADER_CHECKSUM));
}

void build_header(NEW_CONTAINER &c, uint32_t block_size, uint64_t table_offset)
{
    uint8_t *h = c.header;
    memcpy(h + VHD_HEADER_COOKIE, "cxsparse", 8);
    vhd_put_be64(h + VHD_HEADER_DATA_OFFSET, ~uint64_t{0});
    vhd_put_be64(h + VHD_HEADER_TABLE_OFFSET, table_offset);
    vhd_put_be32(h + VHD_HEADER_VERSION, 0x00010000);
    // Rounded up, so that a partial last block gets an entry too: 5 MiB in blocks of 2 MiB needs
    // 3.
    vhd_put_be32(h + VHD_HEADER_MAX_ENTRIES,
                 static_cast<uint32_t>((c.size + block_size - 1) / block_size));
    vhd_put_be32(h + VHD_HEADER_BLOCK_SIZE, block_size);
}

// Writes a new container file (which must not exist) and opens it "rb+";
// a failure after the file was made deletes it.  NULL with errno set.
VHD_HANDLE *write_new_container(const char *path, NEW_CONTAINER &c)
{
    // The "x" refuses an existing file, and this return comes before any removal, so the remove
    // below can only hit a file made here.
    FILE *stream = file_open(path, "wbx");
    if (!stream)
        return nullptr;
    uint32_t type = vhd_be32(c.footer + VHD_FOOTER_DISK_TYPE);
    seal_footer(c.footer);
    bool ok;
    if (type == VHD_TYPE_FIXED) {
        // The data area is left for the host to read as zeros.
        ok = write_exact(stream, c.footer, VHD_FOOTER_SIZE, c.size);
    } else {
        seal_header(c.header);
        BLOCK_LAYOUT l = layout_of(c.header);
        // No block exists yet, so each entry starts out free. With 100 entries and the table at
        // 1536, the table takes 512 bytes and the trailing footer lies at 2048, which is where the
        // first block will be allocated.
        std::vector<uint8_t> table(l.table_bytes, 0xFF);
        ok = write_exact(stream, c.footer, VHD_FOOTER_SIZE, 0) &&
             write_exact(stream, c.header, VHD_HEADER_SIZE, 512) &&
             (table.empty() || write_exact(stream, table.data(), table.size(), l.table_offset)) &&
             write_exact(stream, c.footer, VHD_FOOTER_SIZE, l.table_offset + l.table_bytes);
        for (auto &[offset, data] : c.locators)
            ok = ok && write_exact(stream, data.data(), data.size(), offset);
    }
    int error = errno;
    if (fclose(stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    VHD_HANDLE *handle = ok ? vhd_open(path, "rb+") : nullptr;
    if (!handle) {
        error = ok ? errno : error;
        remove(path);
        errno = error ? error : EIO;
    }
    return handle;
}

// ---------------------------------------------------------------------------
// Opening

VHD_HANDLE *open_chain(const char *path, const char *mode, int depth);

// Accepts a handle that is only partly filled, as open_chain has when it fails: parent, table and
// stream may each still be null. Unlike vhd_close it reports no errors.
void close_handle(VHD_HANDLE *h)
{
    if (!h)
        return;
    close_handle(h->parent);
    free(h->bat);
    if (h->stream)
        fclose(h->stream);
    delete h;
}

// Fails with err, closing what is open so far.
VHD_HANDLE *fail_open(VHD_HANDLE *h, int err)
{
    close_handle(h);
    // Set after the closing, which may itself change errno; err was read before the call.
    errno = err;
    return nullptr;
}

// Opens the parents a container depends on before its own stream. Parents are opened with "rb", so
// only the container named by the caller can be written through the handle. A loop of parents ends
// at the depth limit, counted from 0 at the first container.
VHD_HANDLE *open_chain(const char *path, const char *mode, int depth)
{
    if (depth > MAX_CHAIN_DEPTH) {
        errno = EBADF;
        return nullptr;
    }
    auto *h = new VHD_HANDLE{};
    int error = vhd_read_metadata(path, h->footer, h->header, &h->bat, nullptr, h->parent_path,
                                  sizeof h->parent_path);
    if (error)
        return fail_open(h, error);
    bool fix_header = false;
    if (vhd_disk_type(h) == VHD_TYPE_DIFFERENCING) {
        h->parent = open_chain(h->parent_path, "rb", depth + 1);
        if (!h->parent)
            return fail_open(h, errno);
        int64_t modified = 0;
        if (!file_mtime_of_path(h->parent_path, &modified))
            return fail_open(h, EBADF);
        bool same_id = memcmp(h->parent->footer + VHD_FOOTER_UNIQUE_ID,
                              h->header + VHD_HEADER_PARENT_ID, 16) == 0;
        bool same_time = parent_time_matches(vhd_be32(h->header + VHD_HEADER_PARENT_TIME),
                                             vhd_seconds(modified));
        if (!same_id || !same_time) {
            if (!override_switch())
                return fail_open(h, EBADF);
            // Switch U, together with O and a writable mode, makes the child accept this parent
            // for good: the parent's id and time go into the child's header, which is sealed here
            // but written only once the stream is open.
            if ((cmd_switches & swmask('U')) && strchr(mode, '+')) {
                memcpy(h->header + VHD_HEADER_PARENT_ID, h->parent->footer + VHD_FOOTER_UNIQUE_ID,
                       16);
                vhd_put_be32(h->header + VHD_HEADER_PARENT_TIME, vhd_seconds(modified));
                seal_header(h->header);
                fix_header = true;
            }
        }
    }
    // A container with a saved state is refused even for reading, and so is a child of one,
    // because parents come through here as well.
    if (h->footer[VHD_FOOTER_SAVED_STATE])
        return fail_open(h, EAGAIN);
    h->stream = file_open(path, mode);
    if (!h->stream)
        return fail_open(h, errno);
    if (fix_header && !write_exact(h->stream, h->header, VHD_HEADER_SIZE,
                                   vhd_be64_to_host(h->footer + VHD_FOOTER_DATA_OFFSET)))
        return fail_open(h, errno ? errno : EIO);
    return h;
}

// Rewrites the footer after a change: at both ends of a dynamic container,
// after the data of a fixed one.
bool write_footers(VHD_HANDLE *h)
{
    // Sealed once before the writes, so both copies carry the same bytes; vhd_read_metadata
    // refuses a container whose two footers differ.
    seal_footer(h->footer);
    if (vhd_disk_type(h) == VHD_TYPE_FIXED)
        return write_exact(h->stream, h->footer, VHD_FOOTER_SIZE, vhd_current_size(h));
    int64_t size = stream_size(h->stream);
    return size >= static_cast<int64_t>(VHD_FOOTER_SIZE) &&
           write_exact(h->stream, h->footer, VHD_FOOTER_SIZE, 0) &&
           write_exact(h->stream, h->footer, VHD_FOOTER_SIZE,
                       static_cast<uint64_t>(size) - VHD_FOOTER_SIZE);
}

// ---------------------------------------------------------------------------
// Transfers

// EBADF without a handle or stream, ERANGE for a range past the disk's end.
bool transfer_allowed(VHD_HANDLE *h, uint32_t count, uint32_t sector_size, uint64_t lba)
{
    if (!h || !h->stream) {
        errno = EBADF;
        return false;
    }
    // Checked before anything moves, so a request that runs past the end transfers nothing at all.
    // A disk of 1000 sectors takes 8 sectors at 992 but not at 993.
    if ((lba + count) * sector_size > vhd_current_size(h)) {
        errno = ERANGE;
        return false;
    }
    return true;
}

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using byte_buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// A zero-filled buffer, or NULL when the host has no memory for it.
byte_buffer zeroed_buffer(size_t bytes)
{
    // calloc may return null for zero bytes, which would look like a lack of memory; one byte is
    // asked for instead.
    return byte_buffer(static_cast<uint8_t *>(calloc(bytes ? bytes : 1, 1)));
}

bool all_zero(const uint8_t *data, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if (data[i])
            return false;
    return true;
}

// Closes a container whose metadata could not be brought up to date, so
// that nothing more is written into it.
sim_status abandon_stream(VHD_HANDLE *h)
{
    int error = errno;
    fclose(h->stream);
    // From here on transfer_allowed refuses each transfer with EBADF, and closing the handle skips
    // the stream.
    h->stream = nullptr;
    errno = error;
    return SCPE_IOERR;
}

// Allocates block number block where the trailing footer lies, fills it from
// the parent when there is one, and updates footer and table.
sim_status allocate_block(VHD_HANDLE *h, uint32_t block, uint32_t sector_size)
{
    // The block is written first, then the footer behind it, and the table entry last, so the
    // entry goes to the file only after the block it points at. The handle's own table is changed
    // in between; from then on a failure closes the stream, since table and file may no longer
    // agree.
    BLOCK_LAYOUT l = layout_of(h->header);
    int64_t file_end = stream_size(h->stream);
    if (file_end < static_cast<int64_t>(VHD_FOOTER_SIZE))
        return SCPE_IOERR;
    uint64_t footer_at = static_cast<uint64_t>(file_end) - VHD_FOOTER_SIZE;
    // With 512 bitmap bytes, blocks of 2 MiB and the footer at 2048, the data starts at 6144 and
    // the bitmap at 5632, so the entry is 11 and the new footer goes to 2103296. The next block
    // then has its data at 2105344, a multiple of 4096, and its bitmap at 2104832, entry 4111.
    uint64_t data_start = footer_at > 4095
                              ? (footer_at + l.bitmap_bytes + 4095) / 4096 * 4096
                              : footer_at + std::max<uint64_t>(4096, l.bitmap_bytes);
    uint64_t bitmap_start = data_start - l.bitmap_bytes;
    // From the old footer's place: zeros, the bitmap (every sector present),
    // the block's data as zeros.
    size_t lead = static_cast<size_t>(bitmap_start - footer_at);
    // The old footer lies within the lead and the bitmap, so this single write also wipes it from
    // what is now the middle of the file.
    size_t length = lead + l.bitmap_bytes + size_t{l.block_size};
    byte_buffer buffer = zeroed_buffer(length);
    if (!buffer)
        return SCPE_MEM;
    memset(buffer.get() + lead, 0xFF, l.bitmap_bytes);
    if (!write_exact(h->stream, buffer.get(), length, footer_at))
        return SCPE_IOERR;
    // The table is held in memory as it is in the file, big-endian, so it can be written back
    // unconverted; each use goes through vhd_be32. An entry counts 512-byte sectors and points at
    // the bitmap, not at the data.
    vhd_put_be32(reinterpret_cast<uint8_t *>(&h->bat[block]),
                 static_cast<uint32_t>(bitmap_start / 512));
    if (!write_exact(h->stream, h->footer, VHD_FOOTER_SIZE, data_start + l.block_size))
        return abandon_stream(h);
    // The table's part in the changed entry's 4096-byte page of the file.
    uint64_t entry_at = l.table_offset + uint64_t{block} * 4;
    // Only this part of the table is written. With the table at 1536 and 512 bytes long, entry 0
    // writes 1536 to 2047; with a table of 8192 bytes, entry 1000 lies at 5536 and 4096 to 8191
    // are written.
    uint64_t page = entry_at / 4096 * 4096;
    uint64_t from = std::max(page, l.table_offset);
    uint64_t to = std::min(page + 4096, l.table_offset + l.table_bytes);
    const uint8_t *table = reinterpret_cast<const uint8_t *>(h->bat);
    if (!write_exact(h->stream, table + (from - l.table_offset), static_cast<size_t>(to - from),
                     from))
        return abandon_stream(h);
    if (!h->parent)
        return SCPE_OK;
    // A child block always holds a full copy of the parent's block.
    uint32_t per_block = l.block_size / sector_size;
    uint64_t first = uint64_t{block} * per_block;
    uint64_t total = vhd_current_size(h) / sector_size;
    // The last block may reach past the disk's end, where transfer_allowed would refuse the copy.
    // With 5000 sectors and 4096 per block, block 1 copies 904.
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(per_block, total - first));
    byte_buffer copy = zeroed_buffer(size_t{count} * sector_size);
    uint32_t done = 0;
    if (!copy)
        return abandon_stream(h);
    // This calls vhd_write_sectors from within a write, but the entry is no longer free, so it
    // does not come back here. The read climbs further up the chain where the parent's block is
    // free as well.
    if (vhd_read_sectors(h->parent, copy.get(), count, &done, sector_size, first) != SCPE_OK ||
        vhd_write_sectors(h, copy.get(), count, &done, sector_size, first) != SCPE_OK)
        return h->stream ? abandon_stream(h) : SCPE_IOERR;
    return SCPE_OK;
}

uint64_t block_data_offset(const BLOCK_LAYOUT &l, uint32_t entry, uint32_t sector_in_block,
                           uint32_t sector_size)
{
    return uint64_t{entry} * 512 + l.bitmap_bytes + uint64_t{sector_in_block} * sector_size;
}

}   // namespace

// ---------------------------------------------------------------------------
// Metadata

uint32_t vhd_checksum(const uint8_t *data, size_t size, size_t checksum_offset)
{
    // The ones' complement of the byte sum, leaving out the four checksum bytes so that the stored
    // value does not enter its own calculation. Other bytes adding up to 6 give 0xFFFFFFF9.
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        if (i < checksum_offset || i >= checksum_offset + 4)
            sum += data[i];
    return ~sum;
}

// Returns 0 or an errno value. Each output pointer may be null, and what is asked for decides how
// far the checks go: table and parent are looked at only when the header is wanted too. After
// success the caller owns *bat and frees it; after a failure it has been freed here and is null.
int vhd_read_metadata(const char *path, uint8_t *footer, uint8_t *header, uint32_t **bat,
                      uint32_t *modification_time, char *parent_path, size_t parent_size)
{
    if (footer)
        memset(footer, 0, VHD_FOOTER_SIZE);
    // A fixed disk ends the checks before header and table, so the caller then finds zeros here
    // and a null table.
    if (header)
        memset(header, 0, VHD_HEADER_SIZE);
    if (bat)
        *bat = nullptr;
    if (modification_time)
        *modification_time = 0;
    if (parent_path && parent_size)
        parent_path[0] = '\0';
    uint8_t own_footer[VHD_FOOTER_SIZE];
    if (!footer)
        footer = own_footer;
    FILE *stream = file_open(path, "rb");
    if (!stream)
        return errno ? errno : EBADF;
    int error = 0;
    // Returns false so that a check can leave in one statement. A code of 0 becomes EIO, because 0
    // would tell the caller that all went well.
    auto fail = [&](int e) {
        error = e ? e : EIO;
        return false;
    };
    auto check = [&]() -> bool {
        if (modification_time) {
            int64_t seconds = 0;
            if (file_mtime_of_stream(stream, &seconds))
                *modification_time = vhd_seconds(seconds);
        }
        int64_t size = stream_size(stream);
        if (size < 0)
            return fail(errno);
        if (size < static_cast<int64_t>(VHD_FOOTER_SIZE))
            return fail(EINVAL);
        if (!read_exact(stream, footer, VHD_FOOTER_SIZE, static_cast<uint64_t>(size) - VHD_FOOTER_SIZE))
            return fail(errno);
        uint32_t type = vhd_be32(footer + VHD_FOOTER_DISK_TYPE);
        if (vhd_be32(footer + VHD_FOOTER_CHECKSUM) !=
                vhd_checksum(footer, VHD_FOOTER_SIZE, VHD_FOOTER_CHECKSUM) ||
            memcmp(footer + VHD_FOOTER_COOKIE, "conectix", 8) != 0 ||
            (type != VHD_TYPE_FIXED && type != VHD_TYPE_DYNAMIC && type != VHD_TYPE_DIFFERENCING))
            return fail(EINVAL);
        if (type == VHD_TYPE_FIXED)
            return true;
        // The copy at the start has to equal the footer at the end byte for byte, which is why
        // write_footers rewrites both.
        uint8_t copy[VHD_FOOTER_SIZE];
        if (!read_exact(stream, copy, VHD_FOOTER_SIZE, 0) ||
            memcmp(copy, footer, VHD_FOOTER_SIZE) != 0)
            return fail(EINVAL);
        if (!header)
            return true;
        if (!read_exact(stream, header, VHD_HEADER_SIZE,
                        vhd_be64_to_host(footer + VHD_FOOTER_DATA_OFFSET)) ||
            vhd_be32(header + VHD_HEADER_CHECKSUM) !=
                vhd_checksum(header, VHD_HEADER_SIZE, VHD_HEADER_CHECKSUM) ||
            memcmp(header + VHD_HEADER_COOKIE, "cxsparse", 8) != 0)
            return fail(EINVAL);
        BLOCK_LAYOUT l = layout_of(header);
        // Blocks are whole sectors; a table that would reach past the file's
        // end is damaged (found before any memory is taken for it).
        if (l.block_size < 512 || l.block_size % 512 != 0)
            return fail(EINVAL);
        if (bat) {
            if (l.table_offset + l.table_bytes > static_cast<uint64_t>(size))
                return fail(EINVAL);
            *bat = static_cast<uint32_t *>(malloc(l.table_bytes ? l.table_bytes : 512));
            if (!*bat || (l.table_bytes &&
                          !read_exact(stream, *bat, static_cast<size_t>(l.table_bytes), l.table_offset)))
                return fail(EINVAL);
        }
        if (parent_path && type == VHD_TYPE_DIFFERENCING) {
            int e = find_parent(path, header, parent_path, parent_size);
            if (e)
                return fail(e);
        }
        return true;
    };
    bool ok = check();
    fclose(stream);
    if (!ok && bat) {
        free(*bat);
        *bat = nullptr;
    }
    return ok ? 0 : error;
}

// ---------------------------------------------------------------------------
// Open and close

VHD_HANDLE *vhd_open(const char *path, const char *mode)
{
    return open_chain(path, mode, 0);
}

// Goes on after a failed fclose, so that the rest of the chain is still released, and reports -1
// at the end. That can mean buffered writes were lost. The handle is gone in either case.
int vhd_close(VHD_HANDLE *handle)
{
    if (!handle)
        return -1;
    int result = 0;
    if (handle->parent && vhd_close(handle->parent) != 0)
        result = -1;
    handle->parent = nullptr;
    free(handle->bat);
    if (handle->stream && fclose(handle->stream) != 0)
        result = -1;
    delete handle;
    return result;
}

// ---------------------------------------------------------------------------
// Create

void vhd_make_uuid(uint8_t id[16])
{
    uint32_t now = static_cast<uint32_t>(time(nullptr));
    memcpy(id, &now, 4);
    // The generator needs a seed from 1 to 0x7FFFFFFE: the remainder is 0 to 0x7FFFFFFD, and 1 is
    // added. A seed of 0 would yield nothing but zeros. The former random_seed is not put back.
    random_seed = static_cast<int32_t>(now % 0x7FFFFFFE) + 1;
    for (int i = 4; i < 16; ++i)
        id[i] = static_cast<uint8_t>(random_park_miller() & 0xFF);
}

// Packs cylinders into the upper 16 bits, then heads and sectors per track into 8 bits each. The
// divisions round down, so the geometry may cover less than the disk: 20480 sectors give 20480 /
// 17 = 1204, the minimum of 4 heads and 301 cylinders, which is 20468 sectors.
uint32_t vhd_geometry(uint64_t total)
{
    uint32_t cylinders, heads, per_track;
    if (total > 65535ull * 16 * 255)
        total = 65535ull * 16 * 255;
    uint64_t cylinder_heads;
    if (total >= 65535ull * 16 * 63) {
        per_track = 255;
        heads = 16;
        cylinder_heads = total / per_track;
    } else {
        per_track = 17;
        cylinder_heads = total / per_track;
        heads = static_cast<uint32_t>((cylinder_heads + 1023) / 1024);
        if (heads < 4)
            heads = 4;
        // The heads were rounded up, so only an exact multiple or the limit of 16 leads here: 4096
        // with 4 heads would make 1024 cylinders, one too many, and goes on to 31 sectors per
        // track.
        if (cylinder_heads >= heads * 1024ull || heads > 16) {
            per_track = 31;
            heads = 16;
            cylinder_heads = total / per_track;
        }
        if (cylinder_heads >= heads * 1024ull) {
            per_track = 63;
            heads = 16;
            cylinder_heads = total / per_track;
        }
    }
    cylinders = static_cast<uint32_t>(cylinder_heads / heads);
    if (cylinders > 65535)
        cylinders = 65535;
    return (cylinders << 16) | (heads << 8) | per_track;
}

// Sectors are units of 512 bytes, and a block size of 0 takes the default. A fixed disk gets no
// header, so its block size plays no part. Returns an open handle, or null with errno set; an
// existing file is an error.
VHD_HANDLE *vhd_create(const char *path, uint64_t sectors, uint32_t block_size, bool fixed)
{
    if (sectors > VHD_MAX_SECTORS) {
        errno = EFBIG;
        return nullptr;
    }
    if (block_size == 0)
        block_size = VHD_DEFAULT_BLOCK_SIZE;
    NEW_CONTAINER c;
    c.size = sectors * 512;
    build_footer(c, sectors, fixed ? VHD_TYPE_FIXED : VHD_TYPE_DYNAMIC);
    if (!fixed)
        build_header(c, block_size, DYNAMIC_TABLE_OFFSET);
    return write_new_container(path, c);
}

VHD_HANDLE *vhd_create_by_size(const char *path, uint64_t bytes)
{
    // The size is rounded down to whole sectors, so 1000 bytes give 1. Switch X selects a fixed
    // container.
    return vhd_create(path, bytes / 512, 0, (cmd_switches & swmask('X')) != 0);
}

// The child starts with an empty table, so it reads as its parent until it is written to. It takes
// over the parent's size and drive type and records the parent's id and file time, which
// find_parent and open_chain compare later; a later change to the parent file therefore breaks the
// match.
VHD_HANDLE *vhd_create_differencing(const char *path, const char *parent_path)
{
    uint8_t parent_footer[VHD_FOOTER_SIZE], parent_header[VHD_HEADER_SIZE];
    uint32_t parent_time = 0;
    int error = vhd_read_metadata(parent_path, parent_footer, parent_header, nullptr,
                                  &parent_time, nullptr, 0);
    if (error) {
        errno = error;
        return nullptr;
    }
    char parent_name[VHD_PATH_SIZE], own_name[VHD_PATH_SIZE], relative[VHD_PATH_SIZE];
    // Both names are made absolute and normalized the same way, because vhd_relative_path compares
    // them character by character.
    if (!vhd_normalize_path(host_absolute_path(parent_path).c_str(), parent_name,
                            sizeof parent_name) ||
        !vhd_normalize_path(host_absolute_path(path).c_str(), own_name, sizeof own_name)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    vhd_relative_path(own_name, parent_name, relative, sizeof relative);
    // Each name is kept in 512 bytes of 16-bit units: a longer one would
    // run into the next locator's data.
    if (strlen(parent_name) > LOCATOR_PATH_MAX || strlen(relative) > LOCATOR_PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    uint32_t parent_type = vhd_be32(parent_footer + VHD_FOOTER_DISK_TYPE);
    uint32_t block_size = parent_type == VHD_TYPE_FIXED
                              ? VHD_DEFAULT_BLOCK_SIZE
                              : vhd_be32(parent_header + VHD_HEADER_BLOCK_SIZE);
    NEW_CONTAINER c;
    c.size = vhd_be64_to_host(parent_footer + VHD_FOOTER_CURRENT_SIZE);
    build_footer(c, c.size / 512, VHD_TYPE_DIFFERENCING);
    memcpy(c.footer + VHD_FOOTER_DRIVE_TYPE, parent_footer + VHD_FOOTER_DRIVE_TYPE,
           VHD_DRIVE_TYPE_SIZE);
    build_header(c, block_size, DIFFERENCING_TABLE_OFFSET);
    uint8_t *h = c.header;
    memcpy(h + VHD_HEADER_PARENT_ID, parent_footer + VHD_FOOTER_UNIQUE_ID, 16);
    vhd_put_be32(h + VHD_HEADER_PARENT_TIME, parent_time);
    put_utf16(h + VHD_HEADER_PARENT_NAME, parent_name, 256, true);
    auto add_locator = [&](int index, const char *code, const char *name, uint64_t offset) {
        uint8_t *loc = h + VHD_HEADER_LOCATORS + index * VHD_LOCATOR_SIZE;
        memcpy(loc, code, 4);
        vhd_put_be32(loc + 4, LOCATOR_DATA_SPACE);
        // The length counts bytes, not characters: a name of 20 characters gives 40. The data is
        // only collected here; write_new_container puts it into the file.
        vhd_put_be32(loc + 8, static_cast<uint32_t>(2 * strlen(name)));
        vhd_put_be64(loc + 16, offset);
        std::vector<uint8_t> data(LOCATOR_DATA_SPACE, 0);
        put_utf16(data.data(), name, LOCATOR_PATH_MAX, false);
        c.locators.emplace_back(offset, std::move(data));
    };
    add_locator(0, "W2ku", parent_name, ABSOLUTE_LOCATOR_OFFSET);
    // Empty when the two names share no leading directory; the absolute locator is then the only
    // way to the parent.
    if (relative[0])
        add_locator(1, "W2ru", relative, RELATIVE_LOCATOR_OFFSET);
    return write_new_container(path, c);
}

// ---------------------------------------------------------------------------
// Paths

bool vhd_normalize_path(const char *path, char *out, size_t size)
{
    // The order of the steps matters. Slashes are unified first, since the later searches look for
    // backslashes only; doubled separators go before "..", which would otherwise remove an empty
    // name instead of a directory. False means the name is too long, and out is then untouched.
    std::string p = path;
    if (p.size() > 510 || size == 0)
        return false;
    // "c:" and "C:" name the same drive but would differ in the comparison of vhd_relative_path.
    if (p.size() > 1 && p[1] == ':' && islower(static_cast<unsigned char>(p[0])))
        p[0] = static_cast<char>(toupper(static_cast<unsigned char>(p[0])));
    // A bracketed directory ("dev:[dir.sub]name") at the start or after a
    // device name becomes separators.
    size_t open = p.find('[');
    // "dev:[dir.sub]name" becomes "dev:\dir\sub\name"; a bracket elsewhere is taken as part of the
    // name.
    if (open != std::string::npos && (open == 0 || p[open - 1] == ':')) {
        size_t close = p.find(']', open);
        if (close != std::string::npos) {
            for (size_t i = open + 1; i < close; ++i)
                if (p[i] == '.')
                    p[i] = '\\';
            p[open] = '\\';
            p[close] = '\\';
        }
    }
    std::replace(p.begin(), p.end(), '/', '\\');
    for (size_t at; (at = p.find("\\.\\")) != std::string::npos;)
        p.erase(at, 2);
    for (size_t at; (at = p.find("\\\\")) != std::string::npos;)
        p.erase(at, 1);
    for (size_t at; (at = p.find("\\..\\")) != std::string::npos;) {
        size_t previous = at == 0 ? std::string::npos : p.rfind('\\', at - 1);
        if (previous == std::string::npos) {
            p.erase(at, 3);   // ".." at the root stays at the root
        } else {
            // Takes out the directory together with the "..": in "C:\a\..\b" at is 4 and previous
            // is 2, so 5 characters go and "C:\b" is left.
            p.erase(previous, at + 3 - previous);
        }
    }
    if (p.size() + 1 > size)
        return false;
    memcpy(out, p.c_str(), p.size() + 1);
    return true;
}

// Expects normalized names and leaves out empty when they share no directory. From "C:\a\b\c.vhd"
// to "C:\a\p.vhd" the last common separator is at index 4 and one level remains to climb, which
// gives "..\p.vhd"; with both files in "C:\a" the result is ".\p.vhd".
void vhd_relative_path(const char *container, const char *parent, char *out, size_t size)
{
    out[0] = '\0';
    long last_common = -1;
    int levels = 0;
    for (size_t i = 0; container[i]; ++i) {
        if (container[i] != '\\')
            continue;
        // The separator is part of the comparison, so "C:\ab\" does not pass for "C:\a\".
        if (levels == 0 && strncmp(container, parent, i + 1) == 0)
            last_common = static_cast<long>(i);
        else
            ++levels;
    }
    if (last_common < 0)
        return;
    std::string rel = levels == 0 ? ".\\" : "";
    for (int i = 0; i < levels; ++i)
        rel += "..\\";
    rel += parent + last_common + 1;
    str_copy_bounded(out, rel.c_str(), size);
}

// ---------------------------------------------------------------------------
// Transfers

sim_status vhd_read_sectors(VHD_HANDLE *handle, uint8_t *buffer, uint32_t count,
                            uint32_t *sectors_read, uint32_t sector_size, uint64_t lba)
{
    // Works in pieces that each stay within one block. With 4096 sectors per block, 8 sectors at
    // 4092 are read as 4 from block 0 and 4 from block 1. A free block is read from the parent at
    // the same sector number, through as many levels as it takes, and as zeros when there is no
    // parent.
    uint32_t dummy;
    uint32_t &done = sectors_read ? *sectors_read : dummy;
    done = 0;
    if (!transfer_allowed(handle, count, sector_size, lba))
        return SCPE_IOERR;
    if (vhd_disk_type(handle) == VHD_TYPE_FIXED) {
        size_t bytes;
        sim_status st = vhd_read_at(handle->stream, buffer, size_t{count} * sector_size,
                                    lba * sector_size, &bytes);
        done = static_cast<uint32_t>(bytes / sector_size);
        return st;
    }
    BLOCK_LAYOUT l = layout_of(handle->header);
    uint32_t per_block = l.block_size / sector_size;
    while (done < count) {
        uint64_t block = lba / per_block;
        uint32_t in_block = static_cast<uint32_t>(lba % per_block);
        uint32_t n = std::min(per_block - in_block, count - done);
        uint8_t *at = buffer + size_t{done} * sector_size;
        if (block >= l.entries) {
            errno = EINVAL;
            return SCPE_IOERR;
        }
        uint32_t entry = vhd_be32(reinterpret_cast<const uint8_t *>(&handle->bat[block]));
        if (entry == FREE_ENTRY) {
            if (handle->parent) {
                uint32_t from_parent = 0;
                if (vhd_read_sectors(handle->parent, at, n, &from_parent, sector_size, lba) !=
                    SCPE_OK)
                    return SCPE_IOERR;
            } else {
                memset(at, 0, size_t{n} * sector_size);
            }
        } else {
            size_t bytes;
            if (vhd_read_at(handle->stream, at, size_t{n} * sector_size,
                            block_data_offset(l, entry, in_block, sector_size), &bytes) != SCPE_OK)
                return SCPE_IOERR;
        }
        done += n;
        lba += n;
    }
    return SCPE_OK;
}

sim_status vhd_write_sectors(VHD_HANDLE *handle, const uint8_t *buffer, uint32_t count,
                             uint32_t *sectors_written, uint32_t sector_size, uint64_t lba)
{
    // Splits the range at block boundaries as vhd_read_sectors does. After a failure done tells
    // how many sectors were dealt with, including zero sectors that were skipped.
    uint32_t dummy;
    uint32_t &done = sectors_written ? *sectors_written : dummy;
    done = 0;
    if (!transfer_allowed(handle, count, sector_size, lba))
        return SCPE_IOERR;
    if (vhd_disk_type(handle) == VHD_TYPE_FIXED) {
        size_t bytes;
        sim_status st = vhd_write_at(handle->stream, buffer, size_t{count} * sector_size,
                                     lba * sector_size, &bytes);
        done = static_cast<uint32_t>(bytes / sector_size);
        return st;
    }
    BLOCK_LAYOUT l = layout_of(handle->header);
    uint32_t per_block = l.block_size / sector_size;
    while (done < count) {
        uint64_t block = lba / per_block;
        uint32_t in_block = static_cast<uint32_t>(lba % per_block);
        const uint8_t *at = buffer + size_t{done} * sector_size;
        if (block >= l.entries)
            return SCPE_EOF;
        uint32_t entry = vhd_be32(reinterpret_cast<const uint8_t *>(&handle->bat[block]));
        if (entry == FREE_ENTRY) {
            // With a parent the zeros have to be stored, since a free block would show the
            // parent's data instead. One sector is tested per turn, so leading zeros are passed
            // over until a sector with data makes the block.
            if (!handle->parent && all_zero(at, sector_size)) {
                // Zeros need no block: a free block reads as zeros.
                ++done;
                ++lba;
                continue;
            }
            sim_status st = allocate_block(handle, static_cast<uint32_t>(block), sector_size);
            if (st != SCPE_OK)
                return st;
            entry = vhd_be32(reinterpret_cast<const uint8_t *>(&handle->bat[block]));
        }
        uint32_t n = std::min(per_block - in_block, count - done);
        size_t bytes;
        if (vhd_write_at(handle->stream, at, size_t{n} * sector_size,
                         block_data_offset(l, entry, in_block, sector_size), &bytes) != SCPE_OK) {
            done += static_cast<uint32_t>(bytes / sector_size);
            return SCPE_IOERR;
        }
        done += n;
        lba += n;
    }
    return SCPE_OK;
}

sim_status vhd_unit_read(UNIT *unit, uint32_t lba, uint8_t *buffer, uint32_t *sectors_read,
                         uint32_t count)
{
    // For these containers the unit's file member holds a VHD_HANDLE, hence the cast. Without a
    // context, sectors are taken as 512 bytes.
    auto *ctx = static_cast<DISK_CTX *>(unit->lib_context);
    return vhd_read_sectors(reinterpret_cast<VHD_HANDLE *>(unit->file), buffer, count,
                            sectors_read, ctx ? ctx->sector_size : 512, lba);
}

// ---------------------------------------------------------------------------
// Footer fields

sim_status vhd_set_drive_type(VHD_HANDLE *handle, const char *name)
{
    if (!handle || !handle->stream)
        return SCPE_IOERR;
    // Cleared so that a shorter name leaves nothing of the old one behind. A name that fills the
    // field has no terminator, and a longer one is cut.
    memset(handle->footer + VHD_FOOTER_DRIVE_TYPE, 0, VHD_DRIVE_TYPE_SIZE);
    memcpy(handle->footer + VHD_FOOTER_DRIVE_TYPE, name,
           std::min(strlen(name), VHD_DRIVE_TYPE_SIZE));
    return write_footers(handle) ? SCPE_OK : SCPE_IOERR;
}

const char *vhd_drive_type(const VHD_HANDLE *handle)
{
    // The result stays valid only until the next call, which overwrites it. The extra byte holds
    // the terminator that a name filling the field lacks.
    static char name[VHD_DRIVE_TYPE_SIZE + 1];
    memcpy(name, handle->footer + VHD_FOOTER_DRIVE_TYPE, VHD_DRIVE_TYPE_SIZE);
    name[VHD_DRIVE_TYPE_SIZE] = '\0';
    return name;
}

uint64_t vhd_current_size(const VHD_HANDLE *handle)
{
    return vhd_be64_to_host(handle->footer + VHD_FOOTER_CURRENT_SIZE);
}

uint32_t vhd_disk_type(const VHD_HANDLE *handle)
{
    return vhd_be32(handle->footer + VHD_FOOTER_DISK_TYPE);
}

int vhd_flush(VHD_HANDLE *handle)
{
    return handle && handle->stream ? fflush(handle->stream) : 0;
}

// ---------------------------------------------------------------------------
// Merge

VHD_HANDLE *vhd_merge(const char *path, char **parent_name)
{
    *parent_name = nullptr;
    // Copies the child's allocated blocks into its parent and then deletes the child. The bitmaps
    // are not consulted, because allocate_block fills a child block completely. Returns the open
    // parent, and the caller frees *parent_name. Writing changes the parent's file time, so other
    // children of it no longer match.
    uint8_t footer[VHD_FOOTER_SIZE], header[VHD_HEADER_SIZE];
    uint32_t *bat = nullptr;
    char parent_path[VHD_PATH_SIZE];
    int error = vhd_read_metadata(path, footer, header, &bat, nullptr, parent_path,
                                  sizeof parent_path);
    if (error) {
        errno = error;
        return nullptr;
    }
    auto fail = [&](VHD_HANDLE *parent, FILE *stream, int e) -> VHD_HANDLE * {
        free(bat);
        if (stream)
            fclose(stream);
        vhd_close(parent);
        errno = e ? e : EIO;
        return nullptr;
    };
    if (vhd_be32(footer + VHD_FOOTER_DISK_TYPE) != VHD_TYPE_DIFFERENCING)
        return fail(nullptr, nullptr, EINVAL);
    if (footer[VHD_FOOTER_SAVED_STATE])
        return fail(nullptr, nullptr, EAGAIN);
    BLOCK_LAYOUT l = layout_of(header);
    byte_buffer block = zeroed_buffer(l.block_size);
    if (!block)
        return fail(nullptr, nullptr, ENOMEM);
    // The parent is opened for writing and the child below only for reading. vhd_open on the child
    // would do the reverse and open its parent with "rb".
    VHD_HANDLE *parent = vhd_open(parent_path, "rb+");
    if (!parent)
        return fail(nullptr, nullptr, errno);
    FILE *stream = file_open(path, "rb");
    if (!stream)
        return fail(parent, nullptr, errno);
    msg_status(SCPE_OK, "Merging %s\ninto %s\n", path, parent_path);
    uint32_t per_block = l.block_size / 512;
    uint64_t total = vhd_be64_to_host(footer + VHD_FOOTER_CURRENT_SIZE) / 512;
    uint32_t allocated = 0;
    for (uint32_t i = 0; i < l.entries; ++i)
        allocated += vhd_be32(reinterpret_cast<const uint8_t *>(&bat[i])) != FREE_ENTRY;
    uint32_t merged = 0;
    for (uint32_t i = 0; i < l.entries; ++i) {
        uint32_t entry = vhd_be32(reinterpret_cast<const uint8_t *>(&bat[i]));
        if (entry == FREE_ENTRY)
            continue;
        uint64_t first = uint64_t{i} * per_block;
        if (first >= total)
            continue;
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(per_block, total - first));
        uint32_t done;
        if (!read_exact(stream, block.get(), size_t{count} * 512,
                        block_data_offset(l, entry, 0, 512)) ||
            vhd_write_sectors(parent, block.get(), count, &done, 512, first) != SCPE_OK)
            return fail(parent, stream, errno);
        ++merged;
        msg_status(SCPE_OK, "Merged %dMB.  %d%% complete.\r",
                   static_cast<int>(uint64_t{merged} * per_block * 512 / 1000000),
                   static_cast<int>(uint64_t{merged} * 100 / allocated));
    }
    msg_status(SCPE_OK, "Merged %dMB.  100%% complete.\n",
               static_cast<int>(uint64_t{merged} * per_block * 512 / 1000000));
    free(bat);
    // Null again, because fail frees the table too and may still be called below.
    bat = nullptr;
    fclose(stream);
    // The child is removed only after the parent's data has been flushed, so a failure up to here
    // leaves the child's file in place.
    if (vhd_flush(parent) != 0)
        return fail(parent, nullptr, errno);
    remove(path);
    *parent_name = strdup(parent_path);
    return parent;
}
