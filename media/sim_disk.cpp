// The disk image library: attach and detach of disk containers, sector
// transfers, the FORMAT modifier, ATTACH help and the per-unit worker
// thread.

#include "sim_disk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_disk_host.h"
#include "host/sim_fio.h"
#include "media/sim_media_worker.h"
#include "sim_vhd.h"

namespace {

constexpr size_t NAME_BUFFER_SIZE = 640;            // the unit's file-name buffer
constexpr size_t BIG_BUFFER_BYTES = 1048576;        // copy, verify, -I and -K
constexpr uint32_t ZERO_FILL_SECTORS = 128;         // per write when filling a new container

// ---------------------------------------------------------------------------
// Formats

sim_status raw_available()
{
    // Host devices are tied to large-file support. Without it RAW reports SCPE_NOFNC, and
    // format_available then keeps it out of both the -F switch and the FORMAT modifier.
    return large_file_support ? SCPE_OK : SCPE_NOFNC;
}

// One selectable format. The value is what set_unit_format shifts into the unit's flags, and for a
// concrete format it is also the index into container_ops. A null available pointer means the
// format has no condition to check.
struct DISK_FORMAT {
    const char *name;
    uint32_t unit_flags;
    uint32_t value;
    sim_status (*available)();
};

// The entry with a null name ends the table; find_format and sim_disk_show_format both stop there,
// so it has to stay last.
const DISK_FORMAT disk_formats[] = {
    {"AUTO", 0, DISK_FORMAT_AUTO, nullptr},
    {"TAVI", 0, DISK_FORMAT_TAVI, nullptr},
    {"RAW", 0, DISK_FORMAT_RAW, raw_available},
    {"VHD", 0, DISK_FORMAT_VHD, nullptr},
    {nullptr, 0, 0, nullptr},
};

// The comparison is exact and the table is in upper case, so "vhd" finds nothing. The -F path
// upper-cases its word before calling; sim_disk_set_format passes its text on as it is. Null means
// there is no such format.
const DISK_FORMAT *find_format(const char *name)
{
    for (const DISK_FORMAT *f = disk_formats; f->name; ++f)
        if (strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

bool format_available(const DISK_FORMAT *f)
{
    return !f->available || f->available() == SCPE_OK;
}

// Takes the unshifted table value and replaces just the format bits, leaving the unit's other
// flags alone. An open container must match these bits, because they select the functions that
// interpret its handle.
void set_unit_format(UNIT *unit, uint32_t value)
{
    unit->flags = (unit->flags & ~DISK_FORMAT_MASK) | (value << DISK_FORMAT_SHIFT);
}

// ---------------------------------------------------------------------------
// Containers: the open, create, size, flush and close of each format.  The
// unit's file field holds the format's handle.

void *tavi_open(const char *name, const char *mode)
{
    return file_open(name, mode);
}
void *tavi_create(const char *name, uint64_t)
{
    // The mode "wb+" empties a file that exists, so attach_container comes here only after opening
    // the name with "rb+" has failed. The size is not needed: the file starts empty and zero_fill
    // then writes it out to its full length.
    return file_open(name, "wb+");
}
int64_t tavi_size(void *c)
{
    return static_cast<int64_t>(file_size(static_cast<FILE *>(c)));
}
int tavi_flush(void *c)
{
    return fflush(static_cast<FILE *>(c));
}
int tavi_close(void *c)
{
    return fclose(static_cast<FILE *>(c));
}

void *vhd_open_container(const char *name, const char *mode)
{
    return vhd_open(name, mode);
}
void *vhd_create_container(const char *name, uint64_t bytes)
{
    // Unlike the plain formats, a VHD is given its size when it is created, so the unit's capacity
    // has to be settled before this call.
    return vhd_create_by_size(name, bytes);
}
int64_t vhd_size(void *c)
{
    return static_cast<int64_t>(vhd_current_size(static_cast<VHD_HANDLE *>(c)));
}
int vhd_flush_container(void *c)
{
    return vhd_flush(static_cast<VHD_HANDLE *>(c));
}
int vhd_close_container(void *c)
{
    return vhd_close(static_cast<VHD_HANDLE *>(c));
}

void *raw_open(const char *name, const char *mode)
{
    return raw_device_open(name, mode);
}
// A new raw container is an empty regular file standing in for a device.
void *raw_create(const char *name, uint64_t)
{
    // The "x" makes the creation exclusive: it fails if the name already exists, so an existing
    // file or device node is not emptied here.
    FILE *f = file_open(name, "wbx");
    if (!f)
        return nullptr;
    // The stream served just to bring the file into being. The container itself needs a RAW_DEVICE
    // handle, so the name is opened a second time through the device layer.
    fclose(f);
    RAW_DEVICE *device = raw_device_open(name, "rb+");
    if (!device) {
        // remove may overwrite errno, so the reason the device open failed is kept across it for
        // the caller.
        int error = errno;
        remove(name);
        errno = error;
    }
    return device;
}
int64_t raw_size(void *c)
{
    return raw_device_size(static_cast<RAW_DEVICE *>(c));
}
int raw_flush(void *c)
{
    return raw_device_flush(static_cast<RAW_DEVICE *>(c));
}
int raw_close(void *c)
{
    return raw_device_close(static_cast<RAW_DEVICE *>(c));
}

// The operations attach and detach need from a format, with the handle passed as an untyped
// pointer. A null result from open or create means failure, and a nonzero result from close makes
// the detach report SCPE_IOERR. A size of 0 or -1 tells size_unit that there is nothing to size
// from.
struct CONTAINER_OPS {
    void *(*open)(const char *name, const char *mode);
    void *(*create)(const char *name, uint64_t bytes);
    int64_t (*size)(void *container);
    int (*flush)(void *container);
    int (*close)(void *container);
};

// Indexed by format value (AUTO has none).
const CONTAINER_OPS container_ops[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {tavi_open, tavi_create, tavi_size, tavi_flush, tavi_close},
    {raw_open, raw_create, raw_size, raw_flush, raw_close},
    {vhd_open_container, vhd_create_container, vhd_size, vhd_flush_container, vhd_close_container},
};

// For RAW and VHD units the pointer in the file field is not a real FILE. Code that wants the
// handle goes through here and casts it to the type that the unit's format calls for.
void *unit_container(const UNIT *unit)
{
    return reinterpret_cast<void *>(unit->file);
}

// Stores the handle without taking note of its format; the caller has to keep the format bits in
// step, as on_other_container does when it changes both together.
void set_unit_container(UNIT *unit, void *container)
{
    unit->file = reinterpret_cast<FILE *>(container);
}

// ---------------------------------------------------------------------------
// Small helpers

DISK_CTX *context_of(const UNIT *unit)
{
    // Null while the unit is not attached, which the transfer, flush and worker entry points use
    // as their test for SCPE_UNATT or for doing nothing.
    return static_cast<DISK_CTX *>(unit->lib_context);
}

// Falls back to 0 for a unit that belongs to no device. The number is used for messages and
// traces.
uint32_t unit_index(UNIT *unit)
{
    DEVICE *dev = device_of_unit(unit);
    return dev ? unit_number(dev, unit) : 0;
}

// Bytes per capacity unit: 512 when the device counts 512-byte sectors.
uint64_t capacity_unit(const DEVICE *dev)
{
    return (dev->flags & DEVF_SECTORS) ? 512 : 1;
}

// Two bytes per capacity unit when one address step covers 16 bits, otherwise one. A data width of
// 16 with step 1 gives 16 and so 2; a width of 16 with step 2 gives 8 and so 1. A step of 0 counts
// as 1, which also avoids a division by zero.
uint32_t capacity_factor_of(const DEVICE *dev)
{
    uint32_t step = dev->addr_step ? dev->addr_step : 1;
    return dev->data_width / step == 16 ? 2 : 1;
}

// The disk's size in bytes: capacity x capacity factor x U.
uint64_t disk_bytes(UNIT *unit, const DISK_CTX *ctx)
{
    // With capacity 1000, factor 1 and a device that counts sectors this is 1000 x 1 x 512 =
    // 512000 bytes; without DEVF_SECTORS and with factor 2 it is 2000.
    return unit->capacity * ctx->capacity_factor * capacity_unit(ctx->device);
}

uint64_t total_sectors(UNIT *unit, const DISK_CTX *ctx)
{
    // The division drops a partial last sector: 1300 bytes with 512-byte sectors make 2 sectors.
    return disk_bytes(unit, ctx) / ctx->sector_size;
}

void disk_trace(UNIT *unit, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints when a debug stream is open and the context's debug bit is set in the device's or the
// unit's mask. It needs the context, so nothing is traced before attach_container has stored it or
// after detach has deleted it.
void disk_trace(UNIT *unit, const char *fmt, ...)
{
    DISK_CTX *ctx = context_of(unit);
    DEVICE *dev = unit->device;
    if (!debug_stream || !ctx || !dev || !(ctx->debug_bit & (dev->debug_mask | unit->debug_mask)))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(ctx->debug_bit, dev, unit, fmt, args);
    va_end(args);
}

// Buffers come from calloc, so they must go back through free; the default deleter of a unique_ptr
// to an array would use delete[], which does not match.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using byte_buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// The memory is zeroed, which zero_fill relies on. A request for 0 bytes becomes 1, because calloc
// may answer null for 0 and the callers take null as out of memory. The result must be tested,
// since nothing is thrown.
byte_buffer new_buffer(size_t bytes)
{
    return byte_buffer(static_cast<uint8_t *>(calloc(bytes ? bytes : 1, 1)));
}

// Progress figures are computed in single precision and truncated.
int progress_mb(uint64_t sectors, uint32_t sector_size)
{
    // A megabyte here is 1000000 bytes: 2048 sectors of 512 bytes are 1048576 bytes and show as 1.
    // The figures serve progress messages and decide nothing.
    return static_cast<int>(static_cast<float>(sectors) * static_cast<float>(sector_size) /
                            1000000.0f);
}

int progress_percent(uint64_t done, uint64_t total)
{
    // An empty disk counts as finished, which avoids dividing by zero. Otherwise the fraction is
    // cut, so 1 of 3 shows as 33.
    return total ? static_cast<int>(static_cast<float>(done) * 100.0f / static_cast<float>(total))
                 : 100;
}

// Fills each sector with its own LBA as consecutive 32-bit words.
void fill_sector_addresses(uint8_t *buffer, uint64_t lba, uint32_t count, uint32_t sector_size)
{
    for (uint32_t s = 0; s < count; ++s) {
        // Just the low 32 bits of the address are stored, in the host's byte order.
        // holds_sector_address truncates the same way, so the two must be changed together.
        uint32_t value = static_cast<uint32_t>(lba + s);
        uint8_t *sector = buffer + size_t{s} * sector_size;
        // A 512-byte sector receives 128 copies. If the sector size is not a multiple of 4, the
        // bytes left over at its end are not touched here and not compared by the check.
        for (uint32_t w = 0; w + 4 <= sector_size; w += 4)
            memcpy(sector + w, &value, 4);
    }
}

// Whether every 32-bit word of the sector holds its LBA.
bool holds_sector_address(const uint8_t *sector, uint64_t lba, uint32_t sector_size)
{
    uint32_t value = static_cast<uint32_t>(lba);
    for (uint32_t w = 0; w + 4 <= sector_size; w += 4)
        if (memcmp(sector + w, &value, 4) != 0)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Transfers by format

sim_status tavi_read(UNIT *unit, uint64_t lba, uint8_t *buffer, uint32_t *sectors_read,
                     uint32_t count)
{
    // The TAVI path works in elements, not bytes, so that file_read_swapped can put them into host
    // order while reading. That is why disk_read leaves out its own swap for this format.
    DISK_CTX *ctx = context_of(unit);
    disk_trace(unit, "_sim_disk_rdsect(unit=%d, lba=0x%llX, sects=%d)\n", unit_index(unit),
               static_cast<unsigned long long>(lba), count);
    FILE *f = static_cast<FILE *>(unit_container(unit));
    size_t bytes = size_t{count} * ctx->sector_size;
    *sectors_read = 0;
    // The position is set before each transfer, so no state carries over from the last one. The C
    // library also asks for a positioning call or flush when a stream opened for update changes
    // between writing and reading.
    if (fseeko(f, static_cast<off_t>(lba * ctx->sector_size), SEEK_SET) != 0)
        return SCPE_IOERR;
    size_t elements = file_read_swapped(buffer, ctx->element_size, bytes / ctx->element_size, f);
    size_t got = elements * ctx->element_size;
    // A short read at the end of the file is not an error, because the file holds sectors just as
    // far as they have been written.
    memset(buffer + got, 0, bytes - got);   // past the file's end the disk reads as zeros
    *sectors_read = static_cast<uint32_t>((got + ctx->sector_size - 1) / ctx->sector_size);
    // The error flag is read before clearerr wipes it. Clearing is needed because the end-of-file
    // and error marks are sticky and would otherwise colour the result of the next transfer on
    // this stream.
    sim_status st = ferror(f) ? SCPE_IOERR : SCPE_OK;
    clearerr(f);
    return st;
}

sim_status tavi_write(UNIT *unit, uint64_t lba, const uint8_t *buffer, uint32_t *sectors_written,
                      uint32_t count)
{
    // Mirrors tavi_read: the elements are swapped on their way to the file and the caller's buffer
    // stays as it was. A partly written sector counts as done in the rounding below, so with
    // 512-byte sectors 700 bytes give (700 + 511) / 512 = 2.
    DISK_CTX *ctx = context_of(unit);
    disk_trace(unit, "_sim_disk_wrsect(unit=%d, lba=0x%llX, sects=%d)\n", unit_index(unit),
               static_cast<unsigned long long>(lba), count);
    FILE *f = static_cast<FILE *>(unit_container(unit));
    size_t bytes = size_t{count} * ctx->sector_size;
    *sectors_written = 0;
    if (fseeko(f, static_cast<off_t>(lba * ctx->sector_size), SEEK_SET) != 0)
        return SCPE_IOERR;
    size_t elements = file_write_swapped(buffer, ctx->element_size, bytes / ctx->element_size, f);
    size_t put = elements * ctx->element_size;
    *sectors_written = static_cast<uint32_t>((put + ctx->sector_size - 1) / ctx->sector_size);
    sim_status st = ferror(f) ? SCPE_IOERR : SCPE_OK;
    clearerr(f);
    return st;
}

// VHD transfers go in 512-byte sectors whenever the unit's sectors are whole
// multiples of them.
sim_status vhd_transfer(UNIT *unit, bool write, uint64_t lba, uint8_t *buffer, uint32_t *done,
                        uint32_t count)
{
    DISK_CTX *ctx = context_of(unit);
    auto *v = static_cast<VHD_HANDLE *>(unit_container(unit));
    // A 2048-byte sector has ratio 4 and size 512, so a request for 2 sectors at address 10
    // becomes 8 sectors at address 40. A 576-byte sector is not a multiple of 512 and goes through
    // with ratio 1 and its own size.
    uint32_t ratio = ctx->sector_size % 512 == 0 ? ctx->sector_size / 512 : 1;
    uint32_t size = ctx->sector_size / ratio;
    uint32_t small = 0;
    // The library's count is in small sectors and is divided back below, rounding down: 7 of 8
    // small sectors at ratio 4 report 1 whole sector done.
    sim_status st = write ? vhd_write_sectors(v, buffer, count * ratio, &small, size, lba * ratio)
                          : vhd_read_sectors(v, buffer, count * ratio, &small, size, lba * ratio);
    *done = small / ratio;
    return st;
}

// Reads of the format, the request already in whole storage sectors.
sim_status format_read(UNIT *unit, uint64_t lba, uint8_t *buffer, uint32_t *done, uint32_t count)
{
    // An AUTO value ends in the default case. An attached unit does not carry it, because
    // attach_container replaces AUTO by the detected format before it opens anything.
    switch (disk_unit_format(unit)) {
    case DISK_FORMAT_TAVI: return tavi_read(unit, lba, buffer, done, count);
    case DISK_FORMAT_RAW: return sim_os_disk_rdsect(unit, lba, buffer, done, count);
    case DISK_FORMAT_VHD: return vhd_transfer(unit, false, lba, buffer, done, count);
    default: return SCPE_NOFNC;
    }
}

sim_status format_write(UNIT *unit, uint64_t lba, const uint8_t *buffer, uint32_t *done,
                        uint32_t count)
{
    // There is no TAVI case because disk_write sends that format straight to tavi_write. A new
    // caller of this function would have to do the same.
    switch (disk_unit_format(unit)) {
    case DISK_FORMAT_RAW: return sim_os_disk_wrsect(unit, lba, buffer, done, count);
    case DISK_FORMAT_VHD:
        // The cast is there because vhd_transfer serves both directions with one buffer type; with
        // write set it hands the buffer to vhd_write_sectors.
        return vhd_transfer(unit, true, lba, const_cast<uint8_t *>(buffer), done, count);
    default: return SCPE_NOFNC;
    }
}

// Sectors per storage sector when the host medium's sectors are larger than
// the unit's (a whole multiple of them); 1 otherwise.
uint32_t storage_ratio(const DISK_CTX *ctx)
{
    // A 4096-byte medium under 512-byte sectors gives 8. If the medium's sectors are equal,
    // smaller or not a whole multiple, the answer is 1 and requests pass through unwidened. Attach
    // sets both sizes equal, and raw_device_info may then replace the storage size for RAW units.
    if (ctx->storage_sector_size <= ctx->sector_size ||
        ctx->storage_sector_size % ctx->sector_size != 0)
        return 1;
    return ctx->storage_sector_size / ctx->sector_size;
}

// Both ends of the request must fall on storage sector boundaries. With ratio 8, address 8 and
// count 16 qualify; address 4 and count 8 do not, although the count is a whole multiple.
bool aligned(uint64_t lba, uint32_t count, uint32_t ratio)
{
    return lba % ratio == 0 && (lba + count) % ratio == 0;
}

// RAW and VHD containers hold their elements in little-endian order, so a big-endian host swaps
// them in place after reading. Single-byte elements have no order to change.
void swap_if_big_endian(const DISK_CTX *ctx, uint8_t *data, size_t bytes)
{
    if (!host_little_endian && ctx->element_size > 1)
        buffer_swap_elements(data, ctx->element_size, bytes / ctx->element_size);
}

// The common read path for the device entry points, the worker, the copy and the address check. It
// handles a missing context, addresses past the end, media with larger sectors and byte order,
// then leaves the transfer to format_read.
sim_status disk_read(UNIT *unit, uint64_t lba, uint8_t *buffer, uint32_t *sectors_read,
                     uint32_t count)
{
    DISK_CTX *ctx = context_of(unit);
    uint32_t dummy;
    // The count is optional for callers. Binding the reference to a local when none was given lets
    // the rest of the function store it without further tests.
    uint32_t &done = sectors_read ? *sectors_read : dummy;
    done = 0;
    if (!ctx)
        return SCPE_UNATT;
    disk_trace(unit, "sim_disk_rdsect(unit=%d, lba=0x%llX, sects=%d)\n", unit_index(unit),
               static_cast<unsigned long long>(lba), count);
    uint64_t total = total_sectors(unit, ctx);
    // A single sector at or beyond the end reads as zeros without touching the container, provided
    // the disk has no more than UINT32_MAX sectors. Longer requests are not cut at the end; they
    // go on to the format's own read.
    if (count == 1 && total <= UINT32_MAX && lba >= total) {
        memset(buffer, 0, ctx->sector_size);
        done = 1;
        return SCPE_OK;
    }
    uint32_t format = disk_unit_format(unit);
    uint32_t ratio = storage_ratio(ctx);
    if (ratio == 1 || aligned(lba, count, ratio)) {
        sim_status st = format_read(unit, lba, buffer, &done, count);
        // The swap covers just the sectors reported as read. TAVI data is left out because it was
        // swapped while being read, and a second swap would undo that.
        if (st == SCPE_OK && format != DISK_FORMAT_TAVI)
            swap_if_big_endian(ctx, buffer, size_t{done} * ctx->sector_size);
        return st;
    }
    // A host medium with larger sectors: read whole storage sectors.
    uint64_t start = lba / ratio * ratio;
    // Rounds the end up to a storage sector. With ratio 4, address 5 and count 6, start is 4 and
    // widened is (1 + 6 + 3) / 4 * 4 = 8, so sectors 4 to 11 are read.
    uint32_t widened = static_cast<uint32_t>((lba - start + count + ratio - 1) / ratio * ratio);
    byte_buffer work = new_buffer(size_t{widened} * ctx->sector_size);
    if (!work)
        return SCPE_MEM;
    uint32_t got = 0;
    sim_status st = format_read(unit, start, work.get(), &got, widened);
    if (st != SCPE_OK)
        return st;
    swap_if_big_endian(ctx, work.get(), size_t{got} * ctx->sector_size);
    // Copies the requested part out of the wider buffer, skipping the sectors between start and
    // lba: one sector in the example with address 5 and start 4.
    memcpy(buffer, work.get() + (lba - start) * ctx->sector_size, size_t{count} * ctx->sector_size);
    // The count is given in terms of the caller's request. For address 5, count 6 and start 4, a
    // full read of 8 gives min(6, 12 - 5) = 6, while 4 sectors read give 8 - 5 = 3. Data that ends
    // before lba gives 0.
    done = start + got > lba ? static_cast<uint32_t>(std::min<uint64_t>(count, start + got - lba)) : 0;
    return SCPE_OK;
}

// The message must take exactly these values in this order: device name, unit number, the sector
// in decimal and hexadecimal, and the total in decimal and hexadecimal. The 64-bit figures are
// narrowed to fit the %d and %X fields.
void print_sector_check_failure(UNIT *unit, const char *fmt, uint64_t lba, uint64_t total)
{
    DISK_CTX *ctx = context_of(unit);
    msg_status(SCPE_OK, fmt, device_display_name(ctx->device), static_cast<int>(unit_index(unit)),
               static_cast<int>(lba), static_cast<unsigned>(lba), static_cast<int>(total),
               static_cast<unsigned>(total));
}

// The common write path. The optional address check looks at the data in the caller's order,
// before swapping, and the caller's buffer is not modified on any of the routes below.
sim_status disk_write(UNIT *unit, uint64_t lba, const uint8_t *buffer, uint32_t *sectors_written,
                      uint32_t count)
{
    DISK_CTX *ctx = context_of(unit);
    uint32_t dummy;
    uint32_t &done = sectors_written ? *sectors_written : dummy;
    done = 0;
    if (!ctx)
        return SCPE_UNATT;
    disk_trace(unit, "sim_disk_wrsect(unit=%d, lba=0x%llX, sects=%d)\n", unit_index(unit),
               static_cast<unsigned long long>(lba), count);
    // The flag is set by check_sector_addresses once its scan is over and cleared by detach. A
    // sector that fails is reported, and dumped if a debug stream is open, but the write still
    // goes ahead.
    if (unit->dyn_flags & DISK_UNITD_CHECK_ADDRESSES) {
        uint64_t total = total_sectors(unit, ctx);
        for (uint32_t s = 0; s < count; ++s) {
            const uint8_t *sector = buffer + size_t{s} * ctx->sector_size;
            if (holds_sector_address(sector, lba + s, ctx->sector_size))
                continue;
            print_sector_check_failure(
                unit, "\n%s%d: Write Address Verification Error on lbn %d(0x%X) of %d(0x%X).\n",
                lba + s, total);
            if (debug_stream)
                disk_sector_dump(unit, "Found", sector, ctx->sector_size, false);
        }
    }
    uint32_t format = disk_unit_format(unit);
    if (format == DISK_FORMAT_TAVI)
        return tavi_write(unit, lba, buffer, &done, count);
    if (format != DISK_FORMAT_RAW && format != DISK_FORMAT_VHD)
        return SCPE_NOFNC;
    uint32_t ratio = storage_ratio(ctx);
    size_t bytes = size_t{count} * ctx->sector_size;
    if (ratio == 1 || aligned(lba, count, ratio)) {
        // When no swap is needed the caller's buffer goes out directly. Otherwise the swap is made
        // in a copy, because the buffer is const and the device may still use its contents.
        if (host_little_endian || ctx->element_size == 1)
            return format_write(unit, lba, buffer, &done, count);
        byte_buffer copy = new_buffer(bytes);
        if (!copy)
            return SCPE_MEM;
        buffer_copy_swapped(copy.get(), buffer, ctx->element_size, bytes / ctx->element_size);
        return format_write(unit, lba, copy.get(), &done, count);
    }
    // A host medium with larger sectors: read, modify and write whole
    // storage sectors.
    uint64_t start = lba / ratio * ratio;
    // The same rounding as in disk_read: address 5 and count 6 at ratio 4 become 8 sectors from
    // address 4.
    uint32_t widened = static_cast<uint32_t>((lba - start + count + ratio - 1) / ratio * ratio);
    byte_buffer work = new_buffer(size_t{widened} * ctx->sector_size);
    if (!work)
        return SCPE_MEM;
    uint32_t ignored;
    // The first storage sector is fetched if the request starts inside it or does not fill it.
    // Without this the neighbouring sectors that share it would be overwritten with the zeros of
    // the new buffer.
    if (lba != start || count < ratio)
        format_read(unit, start, work.get(), &ignored, ratio);
    // The last storage sector needs the same treatment if the request ends inside it. If widened
    // equals ratio it is also the first one and was dealt with above. For address 5, count 6 and
    // ratio 4 this fetches sectors 8 to 11.
    if (widened > ratio && (lba + count) % ratio != 0)
        format_read(unit, start + widened - ratio,
                    work.get() + size_t{widened - ratio} * ctx->sector_size, &ignored, ratio);
    // The fetched sectors are still in the container's byte order, since format_read does not
    // swap. The new data is therefore swapped while it is laid over them, and the mixed buffer can
    // be written as it stands.
    uint8_t *at = work.get() + (lba - start) * ctx->sector_size;
    if (!host_little_endian && ctx->element_size > 1)
        buffer_copy_swapped(at, buffer, ctx->element_size, bytes / ctx->element_size);
    else
        memcpy(at, buffer, bytes);
    uint32_t put = 0;
    sim_status st = format_write(unit, start, work.get(), &put, widened);
    // Neighbouring sectors written along with the request are not counted: the result is at most
    // count, and 0 if the write stopped before reaching lba.
    done = start + put > lba ? static_cast<uint32_t>(std::min<uint64_t>(count, start + put - lba)) : 0;
    return st;
}

// ---------------------------------------------------------------------------
// The worker thread (shared with the tape library)

// One request on the worker: the context's request fields.
int32_t disk_run_request(UNIT *unit, uint32_t operation)
{
    // The request fields in the context must stay unchanged while a request runs, because they are
    // read here and not passed as arguments. Any operation other than DISK_OP_READ is carried out
    // as a write.
    DISK_CTX *ctx = context_of(unit);
    return operation == DISK_OP_READ
               ? disk_read(unit, ctx->lba, ctx->buffer, ctx->sectors_done, ctx->sector_count)
               : disk_write(unit, ctx->lba, ctx->buffer, ctx->sectors_done, ctx->sector_count);
}

// Ties the shared worker code to this library: it receives the tracer and the function that
// carries out one request, so the worker itself needs no knowledge of disks.
const MEDIA_WORKER_KIND disk_worker_kind = {"disk", "dop", disk_trace, disk_run_request};

// The worker is a member of the context, so its address is valid only as long as the unit stays
// attached. Without a context the result is null.
MEDIA_WORKER *worker_of(UNIT *unit)
{
    DISK_CTX *ctx = context_of(unit);
    return ctx ? &ctx->worker : nullptr;
}

void disk_completion_dispatch(UNIT *unit)
{
    media_worker_completion(worker_of(unit));
}

int disk_is_active(UNIT *unit)
{
    return media_worker_is_active(worker_of(unit));
}

int disk_cancel(UNIT *unit)
{
    return media_worker_cancel(worker_of(unit));
}

// Installed as the unit's io_flush hook by attach_container, and also called by reset and, through
// the hook, by detach.
void disk_io_flush(UNIT *unit)
{
    DISK_CTX *ctx = context_of(unit);
    if (!ctx)
        return;
    // The worker is stopped and then started again only if asynch_enabled is set, so a unit whose
    // worker ran while the setting was changed falls into line here. The latency is read back from
    // the worker's own field, which must therefore survive the stop.
    sim_disk_clr_async(unit);
    if (asynch_enabled)
        sim_disk_set_async(unit, ctx->worker.completion_latency);
    uint32_t format = disk_unit_format(unit);
    // The range test keeps AUTO, whose table entry holds null pointers, and invalid values from
    // being used as an index.
    if (format >= DISK_FORMAT_TAVI && format <= DISK_FORMAT_VHD && unit_container(unit))
        container_ops[format].flush(unit_container(unit));
}

// ---------------------------------------------------------------------------
// Attach

struct ATTACH_ARGS {
    uint32_t sector_size;
    uint32_t element_size;
    uint32_t dont_autosize;
    uint32_t debug_bit;
    const char *drive_type;
    int32_t completion_latency;
};

// Splits the first word off the text; false when there is none.
bool first_word(const char *text, std::string *word, const char **rest)
{
    // The word keeps its case. The remainder may be empty even when the result is true, so callers
    // that need a second operand test it separately.
    char buffer[CMD_LINE_SIZE];
    *rest = skip_spaces(scan_token(text, buffer, sizeof buffer, 0, false, false, 0));
    *word = buffer;
    return !word->empty();
}

sim_status attach_container(UNIT *unit, const char *name, const ATTACH_ARGS &a,
                            bool format_chosen, bool filled_by_copy);
sim_status attach_with_switches(UNIT *unit, const char *text, const ATTACH_ARGS &a,
                                bool format_chosen);

// A drive type recorded in a container names one modifier of the unit:
// nothing else may reach the SET command built from it.
bool plain_drive_type(const char *name)
{
    // "RZ26" passes; an empty name or one with a space, comma or equals sign does not, so the
    // recorded text cannot add a second argument or a setting to the command.
    if (!*name)
        return false;
    for (const char *p = name; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_' && *p != '.')
            return false;
    return true;
}

// Releases what a failed attach allocated before the unit was attached.
sim_status release_attach(UNIT *unit, sim_status status)
{
    // Meant for the time before UNITF_ATTACHED is set, when sim_disk_detach would refuse the unit.
    // It does not close a container, so it must not be used once one is open. The status is handed
    // back so that callers can return in one step.
    delete context_of(unit);
    unit->lib_context = nullptr;
    free(unit->file_name);
    unit->file_name = nullptr;
    return status;
}

// Detaches a unit whose new container could not be finished, and deletes it.
sim_status abandon_new_container(UNIT *unit, const char *name, sim_status status)
{
    // The name is copied first so that remove still has it after the detach has freed the unit's
    // own strings.
    std::string copy = name;
    // Detaching comes before removing, so the container is flushed and closed by the time its file
    // is deleted. The detach also deletes the context: a caller holding a pointer to it must
    // return without using it again.
    sim_disk_detach(unit);
    remove(copy.c_str());
    return status;
}

// Writes zeros over the whole new container, 128 sectors at a time.
bool zero_fill(UNIT *unit, DISK_CTX *ctx)
{
    byte_buffer zeros = new_buffer(size_t{ZERO_FILL_SECTORS} * ctx->sector_size);
    if (!zeros)
        return false;
    uint64_t total = total_sectors(unit, ctx);
    for (uint64_t lba = 0; lba < total; lba += ZERO_FILL_SECTORS) {
        // The last write is shortened to what is left: 300 sectors go out as 128, 128 and 44.
        // Writing to the end gives plain files their full length.
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ZERO_FILL_SECTORS, total - lba));
        uint32_t done;
        if (disk_write(unit, lba, zeros.get(), &done, n) != SCPE_OK)
            return false;
    }
    return true;
}

// Runs on a container that zero_fill has just written. On failure the unit is already detached and
// the file deleted, so attach_container returns at once.
sim_status initialize_sector_addresses(UNIT *unit, DISK_CTX *ctx, const char *name)
{
    const char *dname = device_display_name(ctx->device);
    int number = static_cast<int>(unit_index(unit));
    byte_buffer buffer = new_buffer(BIG_BUFFER_BYTES);
    if (!buffer)
        return abandon_new_container(unit, name, SCPE_MEM);
    // As many whole sectors as fit in the buffer, 2048 of them at 512 bytes each.
    uint32_t chunk = static_cast<uint32_t>(BIG_BUFFER_BYTES / ctx->sector_size);
    uint64_t total = total_sectors(unit, ctx);
    for (uint64_t lba = 0; lba < total; lba += chunk) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, total - lba));
        fill_sector_addresses(buffer.get(), lba, n, ctx->sector_size);
        uint32_t done;
        if (disk_write(unit, lba, buffer.get(), &done, n) != SCPE_OK)
            return abandon_new_container(unit, name, SCPE_OPENERR);
        // The carriage return lets each progress line overwrite the one before; the closing
        // message ends with a newline instead.
        msg_status(SCPE_OK, "%s%d: Initialized To Sector Address %dMB.  %d%% complete.\r", dname,
                   number, progress_mb(lba + n, ctx->sector_size), progress_percent(lba + n, total));
    }
    msg_status(SCPE_OK, "%s%d: Initialized To Sector Address %dMB.  100%% complete.\n", dname,
               number, progress_mb(total, ctx->sector_size));
    return SCPE_OK;
}

// Scans the disk through disk_read, so the sectors are compared in host order, as
// fill_sector_addresses wrote them. A sector that does not hold its address is reported and dumped
// to standard output, and the scan moves on to the next.
sim_status check_sector_addresses(UNIT *unit, DISK_CTX *ctx)
{
    const char *dname = device_display_name(ctx->device);
    int number = static_cast<int>(unit_index(unit));
    byte_buffer buffer = new_buffer(BIG_BUFFER_BYTES);
    if (!buffer) {
        // At this point the unit is attached, so it has to be detached properly and not just
        // released.
        sim_disk_detach(unit);
        return SCPE_MEM;
    }
    uint32_t chunk = static_cast<uint32_t>(BIG_BUFFER_BYTES / ctx->sector_size);
    uint64_t total = total_sectors(unit, ctx);
    for (uint64_t lba = 0; lba < total; lba += chunk) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, total - lba));
        uint32_t done;
        if (disk_read(unit, lba, buffer.get(), &done, n) != SCPE_OK)
            break;
        for (uint32_t s = 0; s < n; ++s) {
            const uint8_t *sector = buffer.get() + size_t{s} * ctx->sector_size;
            if (holds_sector_address(sector, lba + s, ctx->sector_size))
                continue;
            print_sector_check_failure(
                unit, "\n%s%d: Verification Error on lbn %d(0x%X) of %d(0x%X).\n", lba + s, total);
            disk_sector_dump(unit, "Found", sector, ctx->sector_size, true);
        }
        msg_status(SCPE_OK, "%s%d: Verified containing Sector Address %dMB.  %d%% complete.\r",
                   dname, number, progress_mb(lba + n, ctx->sector_size),
                   progress_percent(lba + n, total));
    }
    msg_status(SCPE_OK, "%s%d: Verified containing Sector Address %dMB.  100%% complete.\n", dname,
               number, progress_mb(total, ctx->sector_size));
    // From here on disk_write checks the sectors it is given. Setting the flag this late keeps the
    // zero filling and the initialization of a new container out of that check.
    unit->dyn_flags |= DISK_UNITD_CHECK_ADDRESSES;
    return SCPE_OK;
}

// The capacity printer's text for a size in bytes.
std::string capacity_text(DEVICE *dev, UNIT *unit, int64_t bytes, const DISK_CTX *ctx)
{
    // The printer works from the unit's capacity, so the size is lent to the unit for the call and
    // the old value put back. The division reverses disk_bytes: 512000 bytes with factor 1 and
    // 512-byte units become 1000.
    uint64_t saved = unit->capacity;
    unit->capacity = static_cast<uint64_t>(bytes) / (ctx->capacity_factor * capacity_unit(dev));
    std::string text = print_capacity_text(dev, unit);
    unit->capacity = saved;
    return text;
}

// Sizes the unit from its container and a file system found on it.
sim_status size_unit(UNIT *unit, DISK_CTX *ctx, const ATTACH_ARGS &a, const char *name)
{
    DEVICE *dev = ctx->device;
    const char *dname = device_display_name(dev);
    int number = static_cast<int>(unit_index(unit));
    uint32_t format = disk_unit_format(unit);
    // Both sizes are taken through the unit, so the container and the context must already be in
    // place. The current size reflects a drive type switch made earlier in the attach.
    int64_t filesystem_size = disk_probe_filesystem_size(unit);
    int64_t container_size = container_ops[format].size(unit_container(unit));
    int64_t current_size = static_cast<int64_t>(disk_bytes(unit, ctx));
    // A new empty file or a container of unknown size says nothing about the disk, so the unit
    // keeps its configured capacity.
    if (container_size == 0 || container_size == -1)
        return SCPE_OK;
    // Only a writable plain file or device counts as able to reach the simulated size. A VHD's
    // size is fixed when it is made, and a container opened read only cannot be extended.
    bool expandable = format != DISK_FORMAT_VHD && !(unit->flags & UNITF_READ_ONLY);
    // With autosizing off the capacity is left alone, and the attach is refused if a file system
    // would not fit the drive or if a container that cannot grow is too small. Both refusals
    // detach the unit, which deletes ctx.
    if (a.dont_autosize) {
        if (filesystem_size != -1 && filesystem_size > current_size) {
            std::string fs_text = capacity_text(dev, unit, filesystem_size, ctx);
            msg_status(SCPE_OK,
                       "%s%d: The file system on the disk %s is larger than simulated device (%s > ",
                       dname, number, name, fs_text.c_str());
            msg_status(SCPE_OK, "%s)\n", print_capacity_text(dev, unit));
            sim_disk_detach(unit);
            return SCPE_OPENERR;
        }
        if (container_size < current_size && !expandable) {
            std::string container_text = capacity_text(dev, unit, container_size, ctx);
            msg_status(SCPE_OK,
                       "%s%d: non expandable disk container '%s' is smaller than simulated device "
                       "(%s < ",
                       dname, number, name, container_text.c_str());
            msg_status(SCPE_OK, "%s)\n", print_capacity_text(dev, unit));
            sim_disk_detach(unit);
            return SCPE_OPENERR;
        }
        return SCPE_OK;
    }
    int64_t size;
    // Without a file system, a 100 MB file under a 200 MB drive keeps 200 MB because it can grow,
    // whereas a 100 MB VHD or read-only container shrinks the unit to 100 MB. A 300 MB container
    // enlarges it to 300 MB. With a file system the larger of the two sizes wins, whatever the
    // drive's size was.
    if (filesystem_size == -1)
        size = (container_size < current_size && expandable) ? current_size : container_size;
    else
        size = filesystem_size > container_size ? filesystem_size : container_size;
    unit->capacity = static_cast<uint64_t>(size) / (ctx->capacity_factor * capacity_unit(dev));
    return SCPE_OK;
}

// Chooses the container format of an AUTO unit: a file that carries a VHD
// footer is a VHD (even one whose parent is missing, which then fails to
// open rather than being taken for plain data), a host disk device is RAW,
// anything else TAVI.
uint32_t detect_format(const char *name)
{
    uint8_t footer[VHD_FOOTER_SIZE];
    // Detection looks at the contents and not at the extension. A file that does not exist yet
    // therefore ends as TAVI even if it is called scratch.vhd; creating a VHD needs -F or a format
    // set beforehand.
    if (vhd_read_metadata(name, footer, nullptr, nullptr, nullptr, nullptr, 0) == 0)
        return DISK_FORMAT_VHD;
    // The probe opens the name for reading and closes it again before answering, so it holds
    // nothing when the real open follows.
    if (RAW_DEVICE *device = raw_device_open(name, "rb")) {
        bool disk = raw_device_is_host_disk(device);
        raw_device_close(device);
        if (disk)
            return DISK_FORMAT_RAW;
    }
    return DISK_FORMAT_TAVI;
}

sim_status attach_container(UNIT *unit, const char *name, const ATTACH_ARGS &a,
                            bool format_chosen, bool filled_by_copy)
{
    // Steps that fail before UNITF_ATTACHED is set clean up with release_attach; later ones go
    // through sim_disk_detach. Keep new steps on the right side of that line, or the container
    // stays open or the context leaks.
    DEVICE *dev = device_of_unit(unit);
    uint32_t format = disk_unit_format(unit);
    if (format == DISK_FORMAT_AUTO) {
        format = detect_format(name);
        set_unit_format(unit, format);
        // Marks the format as picked for this attach, so that detach puts the unit back to AUTO
        // and the next container is detected afresh.
        format_chosen = true;
    }
    const CONTAINER_OPS &ops = container_ops[format];
    // A name that does not fit the unit's buffer is refused, never cut to
    // another file's name.
    if (strlen(name) > NAME_BUFFER_SIZE - 1)
        return SCPE_ARG;
    auto *ctx = new (std::nothrow) DISK_CTX;
    unit->file_name = static_cast<char *>(calloc(NAME_BUFFER_SIZE, 1));
    if (!ctx || !unit->file_name) {
        // The new context is not yet stored in the unit, so release_attach cannot find it and it
        // is deleted here. Deleting null is harmless if this was the allocation that failed.
        delete ctx;
        return release_attach(unit, SCPE_MEM);
    }
    strcpy(unit->file_name, name);
    unit->lib_context = ctx;
    ctx->device = dev;
    ctx->sector_size = a.sector_size;
    ctx->capacity_factor = capacity_factor_of(dev);
    ctx->element_size = a.element_size;
    ctx->debug_bit = a.debug_bit;
    ctx->medium_removed = 0;
    ctx->format_chosen = format_chosen ? 1 : 0;
    // Equal sizes mean no widening. This is the default for TAVI and VHD; for RAW the device's
    // answer may replace it below.
    ctx->storage_sector_size = a.sector_size;
    const char *dname = device_display_name(dev);
    int number = static_cast<int>(unit_number(dev, unit));
    disk_trace(unit, "sim_disk_attach(unit=%d,filename='%s')\n", number, name);

    void *container = nullptr;
    // A copy target counts as created, so that the drive type gets recorded in it, but
    // filled_by_copy later keeps zero_fill from wiping the data just copied.
    bool created = filled_by_copy;
    bool read_only = (cmd_switches & swmask('R')) || (unit->flags & UNITF_READ_ONLY);
    if (read_only) {
        if (!(unit->flags & (UNITF_CAN_BE_RO | UNITF_READ_ONLY)))
            return release_attach(unit, SCPE_NORO);
    } else {
        container = ops.open(name, "rb+");
        if (!container) {
            // These errors mean that the file is there but may not be written, so a read-only open
            // is tried if the unit allows one. Other errors lead to creation. errno must be read
            // before another call can change it.
            if (errno == EROFS || errno == EACCES || errno == EPERM) {
                if (!(unit->flags & UNITF_CAN_BE_RO))
                    return release_attach(unit, SCPE_NORO);
                read_only = true;
            } else {
                if (cmd_switches & swmask('E'))
                    return release_attach(unit, SCPE_OPENERR);
                // The size comes from the unit's present capacity; -E has already ruled out
                // creation for callers that require the file to exist.
                container = ops.create(name, disk_bytes(unit, ctx));
                if (!container)
                    return release_attach(unit, SCPE_OPENERR);
                msg_status(SCPE_OK, "%s%d: creating new file\n", dname, number);
                created = true;
            }
        }
    }
    if (read_only) {
        container = ops.open(name, "rb");
        if (!container)
            return release_attach(unit, SCPE_OPENERR);
        // Recorded in the unit because size_unit reads it to decide whether the container can
        // grow. sim_disk_detach clears it again.
        unit->flags |= UNITF_READ_ONLY;
        msg_status(SCPE_OK, "%s%d: unit is read only\n", dname, number);
    }

    if (format == DISK_FORMAT_VHD && a.drive_type) {
        auto *v = static_cast<VHD_HANDLE *>(container);
        // A new VHD is stamped with the unit's drive type before the type is read back, so a fresh
        // container normally matches and causes no switch.
        if (created)
            vhd_set_drive_type(v, a.drive_type);
        const char *recorded = vhd_drive_type(v);
        if (strcmp(recorded, a.drive_type) != 0 && plain_drive_type(recorded)) {
            // Switch the unit to the drive type the container was made for.
            char command[CMD_LINE_SIZE];
            snprintf(command, sizeof command, "%s%d %s", dev->name, number, recorded);
            // cmd_switches is global and the SET command may change it, while -I and -K are still
            // to be tested below. The command runs before UNITF_ATTACHED is set, and before the
            // capacity is used for filling and sizing.
            uint32_t saved_switches = cmd_switches;
            set_command(0, command);
            cmd_switches = saved_switches;
        }
    }

    // From here on the transfer functions can work on the unit, which the filling, the address
    // check and the sizing below depend on.
    set_unit_container(unit, container);
    unit->flags |= UNITF_ATTACHED;
    unit->position = 0;
    if (format != DISK_FORMAT_TAVI)
        unit->dyn_flags |= UNITD_NO_FILE_IO;   // the file field holds no host stream
    if (format == DISK_FORMAT_RAW)
        raw_device_info(static_cast<RAW_DEVICE *>(container), &ctx->storage_sector_size,
                        &ctx->removable, &ctx->is_cdrom);

    // Filling comes first, then the optional addresses, so that -K can verify them straight after
    // in the same attach. The helpers dispose of the unit themselves when they fail.
    if (created && !filled_by_copy) {
        if (!zero_fill(unit, ctx))
            return abandon_new_container(unit, name, SCPE_OPENERR);
        if (cmd_switches & swmask('I')) {
            sim_status st = initialize_sector_addresses(unit, ctx, name);
            if (st != SCPE_OK)
                return st;
        }
    }
    if (cmd_switches & swmask('K')) {
        sim_status st = check_sector_addresses(unit, ctx);
        if (st != SCPE_OK)
            return st;
    }
    // Sizing follows the address check, so -K covers the disk at the size it had before its
    // container could change it.
    sim_status st = size_unit(unit, ctx, a, name);
    if (st != SCPE_OK)
        return st;
    // The worker is started last, when no further step of the attach touches the container or can
    // fail.
    sim_disk_set_async(unit, a.completion_latency);
    unit->io_flush = disk_io_flush;
    return SCPE_OK;
}

// Runs a transfer of the unit against another container (the new VHD of a
// copy) by swapping the unit's container and format for the call.
template <typename Transfer>
sim_status on_other_container(UNIT *unit, void *container, uint32_t format, Transfer transfer)
{
    // The callback can use disk_read and disk_write as usual, since they find container and format
    // in the unit. Nothing else may use the unit during the call, and the three saved values must
    // be put back together.
    DISK_CTX *ctx = context_of(unit);
    void *saved_container = unit_container(unit);
    uint32_t saved_format = disk_unit_format(unit);
    uint32_t saved_storage = ctx->storage_sector_size;
    set_unit_container(unit, container);
    set_unit_format(unit, format);
    // The new container has no larger medium sectors. Keeping the source's storage size could
    // widen requests that the copy can take as they are.
    ctx->storage_sector_size = ctx->sector_size;
    sim_status st = transfer();
    set_unit_container(unit, saved_container);
    set_unit_format(unit, saved_format);
    ctx->storage_sector_size = saved_storage;
    return st;
}

// -C: copies the source named by text into a new VHD, then attaches the VHD.
sim_status attach_copy(UNIT *unit, const char *text, const ATTACH_ARGS &a)
{
    std::string target;
    const char *source;
    // Both names are needed, target first: "copy.vhd data.img" creates copy.vhd from data.img.
    if (!first_word(text, &target, &source) || !*source)
        return SCPE_2FARG;
    DEVICE *dev = device_of_unit(unit);
    const char *dname = device_display_name(dev);
    int number = static_cast<int>(unit_number(dev, unit));
    uint32_t saved_switches = cmd_switches;
    bool saved_quiet = quiet_mode;
    // The source is attached read only and must exist, so copying neither changes nor creates it.
    // -C is removed because the nested attach would otherwise come back here. Its messages are
    // silenced, and the global switches and quiet mode are restored afterwards.
    cmd_switches = (cmd_switches & ~swmask('C')) | swmask('R') | swmask('E');
    quiet_mode = true;
    sim_status st = attach_with_switches(unit, source, a, false);
    cmd_switches = saved_switches & ~swmask('C');
    quiet_mode = saved_quiet;
    if (st != SCPE_OK)
        return msg_status(bare_status(st), "Can't open source VHD: %s\n", source);
    DISK_CTX *ctx = context_of(unit);
    msg_status(SCPE_OK, "%s%d: creating new virtual disk '%s'\n", dname, number, target.c_str());
    // The size is taken after the source has been attached, since that attach may have resized the
    // unit to fit it.
    VHD_HANDLE *copy = vhd_create_by_size(target.c_str(), disk_bytes(unit, ctx));
    if (!copy)
        return msg_status(SCPE_OPENERR, "%s%d: can't create virtual disk '%s'\n", dname, number,
                          target.c_str());
    // Closes and deletes the unfinished target, then passes the status through.
    auto discard_copy = [&](sim_status status) {
        vhd_close(copy);
        remove(target.c_str());
        return status;
    };
    byte_buffer buffer = new_buffer(BIG_BUFFER_BYTES);
    if (!buffer)
        return discard_copy(SCPE_MEM);
    uint64_t total = total_sectors(unit, ctx);
    uint32_t chunk = static_cast<uint32_t>(BIG_BUFFER_BYTES / ctx->sector_size);
    uint32_t done;
    for (uint64_t lba = 0; lba < total && st == SCPE_OK; lba += chunk) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, total - lba));
        msg_status(SCPE_OK, "%s%d: Copied %dMB.  %d%% complete.\r", dname, number,
                   progress_mb(lba, ctx->sector_size), progress_percent(lba, total));
        st = disk_read(unit, lba, buffer.get(), &done, n);
        // The read uses the source and the write is redirected to the copy. Both go through the
        // common paths, so the data is in host order in between and is swapped again as the target
        // needs. The first failure ends the loop.
        if (st == SCPE_OK)
            st = on_other_container(unit, copy, DISK_FORMAT_VHD, [&] {
                return disk_write(unit, lba, buffer.get(), &done, n);
            });
    }
    if (st != SCPE_OK)
        msg_status(SCPE_OK, "\n%s%d: Error copying: %s.\n", dname, number, status_text(st));
    else
        msg_status(SCPE_OK, "\n%s%d: Copied %dMB. Done.\n", dname, number,
                   progress_mb(total, ctx->sector_size));
    if (st == SCPE_OK && (cmd_switches & swmask('V'))) {
        byte_buffer found = new_buffer(BIG_BUFFER_BYTES);
        if (!found)
            return discard_copy(SCPE_MEM);
        for (uint64_t lba = 0; lba < total && st == SCPE_OK; lba += chunk) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, total - lba));
            msg_status(SCPE_OK, "%s%d: Verified %dMB.  %d%% complete.\r", dname, number,
                       progress_mb(lba, ctx->sector_size), progress_percent(lba, total));
            st = disk_read(unit, lba, buffer.get(), &done, n);
            if (st == SCPE_OK)
                st = on_other_container(unit, copy, DISK_FORMAT_VHD, [&] {
                    return disk_read(unit, lba, found.get(), &done, n);
                });
            // The whole chunk is compared at once. After a match the loop goes on; after a failed
            // read the loop condition stops it.
            if (st != SCPE_OK || memcmp(buffer.get(), found.get(), size_t{n} * ctx->sector_size) == 0)
                continue;
            st = SCPE_IOERR;
            if (quiet_mode)
                continue;
            uint32_t s = 0;
            // This search needs no upper limit, because the comparison of the chunk has already
            // shown that one of its sectors differs.
            while (memcmp(buffer.get() + size_t{s} * ctx->sector_size,
                          found.get() + size_t{s} * ctx->sector_size, ctx->sector_size) == 0)
                ++s;
            msg_status(SCPE_OK, "\n%s%d: Verification Error on lbn %d.\n", dname, number,
                       static_cast<int>(lba + s));
            disk_sector_dump(unit, "Expected", buffer.get() + size_t{s} * ctx->sector_size,
                             ctx->sector_size, true);
            disk_sector_dump(unit, "Found", found.get() + size_t{s} * ctx->sector_size,
                             ctx->sector_size, true);
        }
        if (st == SCPE_OK)
            msg_status(SCPE_OK, "\n%s%d: Verified %dMB. Done.\n", dname, number,
                       progress_mb(total, ctx->sector_size));
    }
    buffer.reset();
    vhd_close(copy);
    // The source has to be let go before the same unit can take the copy. The new VHD was closed
    // just before, so it is opened again from its name like any other container.
    sim_disk_detach(unit);
    if (st != SCPE_OK)
        return st;
    // Set after the detach, which may have put the unit back to AUTO. The copy is then attached
    // with both flags true: it is not zero filled, and the next detach returns the unit to AUTO.
    set_unit_format(unit, DISK_FORMAT_VHD);
    return attach_container(unit, target.c_str(), a, true, true);
}

sim_status attach_with_switches(UNIT *unit, const char *text, const ATTACH_ARGS &a,
                                bool format_chosen)
{
    // The switches are taken in a fixed order: -F, -D, -C, -M. Those that attach again clear their
    // own bit in the global cmd_switches first, so the nested call does not repeat the step. The
    // operand for -F comes first, as in "vhd scratch.vhd".
    if (cmd_switches & swmask('F')) {
        std::string name;
        const char *rest;
        if (!first_word(text, &name, &rest) || !*rest)
            return SCPE_2FARG;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(toupper(c)); });
        const DISK_FORMAT *f = find_format(name.c_str());
        // AUTO is refused because the switch is meant to name one concrete format. A format the
        // host cannot offer gets the same message as an unknown one.
        if (!f || f->value == DISK_FORMAT_AUTO || !format_available(f))
            return msg_status(SCPE_ARG, "Invalid Override Disk Format: %s\n", name.c_str());
        set_unit_format(unit, f->value);
        cmd_switches &= ~swmask('F');
        format_chosen = true;
        text = rest;
    }
    if (cmd_switches & swmask('D')) {
        std::string name;
        const char *parent;
        if (!first_word(text, &name, &parent) || !*parent)
            return SCPE_2FARG;
        cmd_switches &= ~swmask('D');
        // The first name is the child to create and the second its parent. The new VHD is closed
        // at once and then attached by name in the normal way.
        VHD_HANDLE *v = vhd_create_differencing(name.c_str(), parent);
        if (!v)
            return msg_status(SCPE_ARG, "Unable to create differencing VHD: %s\n", name.c_str());
        vhd_close(v);
        return attach_with_switches(unit, name.c_str(), a, format_chosen);
    }
    if (cmd_switches & swmask('C'))
        return attach_copy(unit, text, a);
    if (cmd_switches & swmask('M')) {
        std::string name;
        const char *rest;
        if (!first_word(text, &name, &rest))
            return SCPE_2FARG;
        // vhd_merge hands back the parent's name, which is what gets attached after the merge. The
        // string belongs to this function and is freed once the nested attach has finished with
        // it.
        char *parent = nullptr;
        VHD_HANDLE *v = vhd_merge(name.c_str(), &parent);
        if (!v)
            return SCPE_ARG;
        vhd_close(v);
        cmd_switches &= ~swmask('M');
        sim_status st = attach_with_switches(unit, parent, a, format_chosen);
        free(parent);
        return st;
    }
    return attach_container(unit, text, a, format_chosen, false);
}

}   // namespace

// ---------------------------------------------------------------------------
// The device's side

sim_status sim_disk_attach(UNIT *unit, const char *text, uint32_t sector_size,
                           uint32_t element_size, uint32_t dont_autosize, uint32_t debug_bit,
                           const char *drive_type, int32_t completion_latency)
{
    if (unit->flags & UNITF_DISABLED)
        return SCPE_UDIS;
    if (!(unit->flags & UNITF_ATTACHABLE) || !device_of_unit(unit))
        return SCPE_NOATT;
    // The element size drives the byte swapping, which is offered for 1, 2 and 4 bytes. A sector
    // size of 0 is rejected because it is a divisor throughout this library.
    if (sector_size == 0 || (element_size != 1 && element_size != 2 && element_size != 4))
        return SCPE_IERR;
    ATTACH_ARGS a{sector_size, element_size, dont_autosize, debug_bit, drive_type,
                  completion_latency};
    // Kept because -F, -C and automatic detection write to the format bits before it is known
    // whether the attach succeeds.
    uint32_t format_before = unit->flags & DISK_FORMAT_MASK;
    sim_status st = attach_with_switches(unit, skip_spaces(text), a, false);
    // A unit left unattached keeps the format it had, not one chosen on the way.
    if (st != SCPE_OK && !(unit->flags & UNITF_ATTACHED))
        unit->flags = (unit->flags & ~DISK_FORMAT_MASK) | format_before;
    return st;
}

sim_status sim_disk_detach(UNIT *unit)
{
    if (!unit)
        return SCPE_IERR;
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    // Read before the flags are reset further down, since the matching close function must still
    // be found after the unit has gone back to AUTO. The range test keeps the table index valid.
    uint32_t format = disk_unit_format(unit);
    if (format < DISK_FORMAT_TAVI || format > DISK_FORMAT_VHD)
        return SCPE_IERR;
    if (!(unit->flags & UNITF_ATTACHABLE))
        return SCPE_NOATT;
    if (!device_of_unit(unit))
        return SCPE_OK;
    DISK_CTX *ctx = context_of(unit);
    disk_trace(unit, "sim_disk_detach(unit=%d,filename='%s')\n", unit_index(unit),
               unit->file_name ? unit->file_name : "");
    // The flush needs the context and the open container, so it comes before the teardown.
    if (unit->io_flush)
        unit->io_flush(unit);
    // The flush may have started the worker again, so it is stopped once more here. The worker
    // lives inside the context and must have stopped before the context is deleted.
    sim_disk_clr_async(unit);
    unit->flags &= ~(UNITF_ATTACHED | UNITF_READ_ONLY);
    unit->dyn_flags &= ~(UNITD_NO_FILE_IO | DISK_UNITD_CHECK_ADDRESSES);
    bool chosen = ctx && ctx->format_chosen;
    // The handle is held in a local so that the unit can be cleared completely first. If the close
    // then fails, SCPE_IOERR is returned but the unit is detached all the same.
    void *container = unit_container(unit);
    free(unit->file_name);
    unit->file_name = nullptr;
    delete ctx;
    unit->lib_context = nullptr;
    set_unit_container(unit, nullptr);
    unit->io_flush = nullptr;
    unit->async_check_completion = nullptr;
    unit->async_is_active = nullptr;
    unit->cancel = nullptr;
    if (chosen)
        set_unit_format(unit, DISK_FORMAT_AUTO);
    if (container && container_ops[format].close(container) != 0)
        return SCPE_IOERR;
    return SCPE_OK;
}

sim_status sim_disk_rdsect(UNIT *unit, uint32_t lba, uint8_t *buffer, uint32_t *sectors_read,
                           uint32_t count)
{
    // The device's 32-bit address widens to 64 bits on the way in, so byte offsets do not wrap:
    // sector 10000000 at 512 bytes lies at 5120000000, beyond what 32 bits can hold.
    return disk_read(unit, lba, buffer, sectors_read, count);
}

sim_status sim_disk_wrsect(UNIT *unit, uint32_t lba, const uint8_t *buffer,
                           uint32_t *sectors_written, uint32_t count)
{
    return disk_write(unit, lba, buffer, sectors_written, count);
}

// Leaves the unit attached. Its worker is restarted or left stopped according to asynch_enabled,
// the container is flushed, and pending asynchronous events are then moved over. An unattached
// unit has nothing to reset and succeeds.
sim_status sim_disk_reset(UNIT *unit)
{
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_OK;
    disk_trace(unit, "sim_disk_reset(unit=%d)\n", unit_index(unit));
    disk_io_flush(unit);
    require_simulator_thread_at(unit, "sim_disk", 1998);
    migrate_asynch_events();
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// RAW transfers

sim_status sim_os_disk_rdsect(UNIT *unit, uint64_t lba, uint8_t *buffer, uint32_t *sectors_read,
                              uint32_t count)
{
    DISK_CTX *ctx = context_of(unit);
    disk_trace(unit, "sim_os_disk_rdsect(unit=%d, lba=0x%llX, sects=%d)\n", unit_index(unit),
               static_cast<unsigned long long>(lba), count);
    size_t bytes = size_t{count} * ctx->sector_size;
    int64_t got = raw_device_read_at(static_cast<RAW_DEVICE *>(unit_container(unit)), buffer,
                                     bytes, lba * ctx->sector_size);
    if (got < 0) {
        // The device layer leaves a host error code in errno; it is translated so that callers can
        // treat it like an error from the C library.
        errno = host_error_to_errno(errno);
        if (sectors_read)
            *sectors_read = 0;
        return SCPE_IOERR;
    }
    // A short read succeeds with the remainder zeroed, as for plain files, but the count rounds
    // down here: 700 bytes with 512-byte sectors report 1 sector.
    memset(buffer + got, 0, bytes - static_cast<size_t>(got));
    if (sectors_read)
        *sectors_read = static_cast<uint32_t>(static_cast<uint64_t>(got) / ctx->sector_size);
    return SCPE_OK;
}

sim_status sim_os_disk_wrsect(UNIT *unit, uint64_t lba, const uint8_t *buffer,
                              uint32_t *sectors_written, uint32_t count)
{
    DISK_CTX *ctx = context_of(unit);
    disk_trace(unit, "sim_os_disk_wrsect(unit=%d, lba=0x%llX, sects=%d)\n", unit_index(unit),
               static_cast<unsigned long long>(lba), count);
    // Takes the data in container byte order; disk_write has done any swap by now. A short write
    // is not an error in itself and shows in the sector count, which leaves out a partly written
    // sector.
    int64_t put = raw_device_write_at(static_cast<RAW_DEVICE *>(unit_container(unit)), buffer,
                                      size_t{count} * ctx->sector_size, lba * ctx->sector_size);
    if (put < 0) {
        errno = host_error_to_errno(errno);
        if (sectors_written)
            *sectors_written = 0;
        return SCPE_IOERR;
    }
    if (sectors_written)
        *sectors_written = static_cast<uint32_t>(static_cast<uint64_t>(put) / ctx->sector_size);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Worker start and stop

sim_status sim_disk_set_async(UNIT *unit, int32_t latency)
{
    DISK_CTX *ctx = context_of(unit);
    if (!ctx)
        return SCPE_UNATT;
    disk_trace(unit, "sim_disk_set_async(unit=%d)\n", unit_index(unit));
    // Does not look at asynch_enabled itself; disk_io_flush does so before calling. The hooks
    // below let the rest of the simulator complete, query and cancel requests without knowing the
    // library.
    media_worker_start(&ctx->worker, &disk_worker_kind, unit, latency);
    unit->async_check_completion = disk_completion_dispatch;
    unit->async_is_active = disk_is_active;
    unit->cancel = disk_cancel;
    return SCPE_OK;
}

sim_status sim_disk_clr_async(UNIT *unit)
{
    DISK_CTX *ctx = context_of(unit);
    if (!ctx)
        return SCPE_UNATT;
    disk_trace(unit, "sim_disk_clr_async(unit=%d)\n", unit_index(unit));
    // The three hooks stay installed, so a later sim_disk_set_async can simply start the worker
    // again; sim_disk_detach clears them when the unit is given up.
    media_worker_stop(&ctx->worker);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Sector dumps

void disk_sector_dump(UNIT *unit, const char *label, const uint8_t *data, size_t size,
                      bool to_standard_output)
{
    DEVICE *dev = device_of_unit(unit);
    DISK_CTX *ctx = context_of(unit);
    if (!dev)
        return;
    // The dump borrows two pieces of shared state, the global debug stream and the device's debug
    // mask, and puts both back before returning.
    FILE *saved_stream = debug_stream;
    if (to_standard_output) {
        dbg_write("", 0, true);
        debug_stream = stdout;
    }
    if (debug_stream) {
        uint32_t saved_mask = dev->debug_mask;
        // Opens the mask fully so that the dump appears whatever debugging the user has enabled.
        // The bit passed along must not be 0, hence the fallback to 1 if the context is missing or
        // has no bit.
        dev->debug_mask = ~0u;
        uint32_t mask = ctx && ctx->debug_bit ? ctx->debug_bit : 1;
        dbg_data_trace(dev, unit, data, "", size, label, mask);
        dbg_write("", 0, true);
        dev->debug_mask = saved_mask;
    }
    debug_stream = saved_stream;
}

// ---------------------------------------------------------------------------
// FORMAT modifier

sim_status sim_disk_set_format(UNIT *unit, int32_t, const char *name, void *)
{
    if (!unit)
        return SCPE_IERR;
    if (!name || !*name)
        return SCPE_ARG;
    // The format decides how the handle in the file field is interpreted, so changing it under an
    // open container would hand that handle to the wrong functions.
    if (unit->flags & UNITF_ATTACHED)
        return SCPE_ALATT;
    const DISK_FORMAT *f = find_format(name);
    if (!f)
        return msg_status(SCPE_ARG, "Unknown disk format: %s\n", name);
    if (!format_available(f))
        return SCPE_NOFNC;
    set_unit_format(unit, f->value);
    return SCPE_OK;
}

sim_status sim_disk_show_format(FILE *stream, UNIT *unit, int32_t, const void *)
{
    uint32_t value = disk_unit_format(unit);
    for (const DISK_FORMAT *f = disk_formats; f->name; ++f)
        if (f->value == value) {
            // Both outcomes return SCPE_OK; a value that is not in the table is shown as text and
            // not treated as an error.
            out_fprintf(stream, "%s format", f->name);
            return SCPE_OK;
        }
    out_fprintf(stream, "invalid format");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// ATTACH help

namespace {

const char *const container_help[] = {
    "Disk container files can be one of 3 different types:\n\n",
    "    TAVI  A plain host file holding the disk's sectors one after the other,\n",
    "          from sector 0 on.  It grows when sectors beyond its end are written.\n\n",
    "    VHD   A Virtual Hard Disk container: fixed (every sector preallocated),\n",
    "          dynamically expanding or differencing (only the changes made to\n",
    "          a parent VHD).\n\n",
    "    RAW   A host disk or CD-ROM drive named by its device path (for example\n",
    "          /dev/sdb); CD-ROM drives are always attached read only.\n\n",
    "The VHD support conforms to the published Virtual Hard Disk Image Format\n",
    "Specification, version 1.0 of October 11, 2006.\n\n",
    "A dynamically expanding VHD takes host disk space only for the parts of the\n",
    "disk that have been written, so a new one is small whatever the size of the\n",
    "simulated drive.  Every VHD records the type of drive it was made for; a\n",
    "later ATTACH of it switches the unit to that drive type.\n\n",
    nullptr,
};

// One switch and its ready-formatted text. The printing loop ends at the entry whose text is null,
// and only the text is printed, so it has to include the letter itself.
struct SWITCH_HELP {
    char letter;
    const char *lines;
};

const SWITCH_HELP switch_help[] = {
    {'R', "    -R          Attach Read Only.\n"},
    {'E', "    -E          Must Exist (if not specified an attempt to create the indicated\n"
          "                disk container will be attempted).\n"},
    {'F', "    -F          Open the indicated disk container in a specific format (default\n"
          "                is to autodetect VHD defaulting to tavi if the indicated\n"
          "                container is not a VHD).\n"},
    {'I', "    -I          Initialize newly created disk so that each sector contains its\n"
          "                sector address\n"},
    {'K', "    -K          Verify that the disk contents contain the sector address in each\n"
          "                sector.  Whole disk checked at attach time and each sector is\n"
          "                checked when written.\n"},
    {'C', "    -C          Create a VHD and copy its contents from another disk (tavi, VHD,\n"
          "                or RAW format). Add a -V switch to verify a copy operation.\n"},
    {'V', "    -V          Perform a verification pass to confirm successful data copy\n"
          "                operation.\n"},
    {'X', "    -X          When creating a VHD, create a fixed sized VHD (vs a Dynamically\n"
          "                expanding one).\n"},
    {'D', "    -D          Create a Differencing VHD (relative to an already existing VHD\n"
          "                disk)\n"},
    {'M', "    -M          Merge a Differencing VHD into its parent VHD disk\n"},
    {'O', "    -O          Override consistency checks when attaching differencing disks\n"
          "                which have unexpected parent disk GUID or timestamps\n\n"},
    {'U', "    -U          Fix inconsistencies which are overridden by the -O switch\n"},
    {'Y', "    -Y          Answer Yes to prompt to overwrite last track (on disk create)\n"},
    {'N', "    -N          Answer No to prompt to overwrite last track (on disk create)\n"},
    {0, nullptr},
};

const char *const example_help[] = {
    "Examples:\n",
    "  sim> show rz\n",
    "  RZ      4 units\n",
    "    RZ0   1040MB, not attached, RZ26, autosize, AUTO format\n",
    "    RZ1   1040MB, not attached, RZ26, autosize, AUTO format\n",
    "    RZ2   1040MB, not attached, RZ26, autosize, AUTO format\n",
    "    RZ3   1040MB, not attached, RZ26, autosize, AUTO format\n",
    "  sim> attach rz0 system.vhd\n",
    "  sim> show rz0\n",
    "    RZ0   426MB, attached to system.vhd, RZ24, autosize, VHD format\n",
    "  sim> ; the container was made for an RZ24: the unit became one\n",
    "  sim> set rz1 rz25\n",
    "  sim> attach -f rz1 vhd scratch.vhd\n",
    "  RZ1: creating new file\n",
    "  sim> attach -d rz2 changes.vhd system.vhd\n",
    "  RZ2: creating new file\n",
    "  sim> attach -c rz3 copy.vhd data.img\n",
    "  RZ3: creating new virtual disk 'copy.vhd'\n",
    "  RZ3: Copied 426MB. Done.\n",
    "  sim> dir *.vhd\n",
    "   Directory of /home/user/disks\n\n",
    "  03/04/2024  10:21 AM           214,528 changes.vhd\n",
    "  03/04/2024  10:22 AM       426,246,656 copy.vhd\n",
    "  03/04/2024  10:20 AM            14,336 scratch.vhd\n",
    "  03/04/2024  09:15 AM       426,246,656 system.vhd\n",
    "  sim> detach rz3\n",
    "  sim> set rz3 noauto\n",
    "  sim> set rz3 format=tavi\n",
    "  sim> attach rz3 data.img\n",
    nullptr,
};

}   // namespace

sim_status sim_disk_attach_help(FILE *stream, DEVICE *dev, UNIT *unit, int32_t, const char *)
{
    out_fprintf(stream, "%s Disk Attach Help\n\n", dev->name);
    for (const char *const *line = container_help; *line; ++line)
        out_fprintf(stream, "%s", *line);
    // Without a particular unit, or for the device's first one, the syntax is listed for each
    // attachable unit with its number; a device with a single unit goes by its bare name. Other
    // units get one line of their own.
    if (!unit || unit == dev->units) {
        if (dev->unit_count > 1) {
            for (uint32_t i = 0; i < dev->unit_count; ++i)
                if (dev->units[i].flags & UNITF_ATTACHABLE)
                    out_fprintf(stream, "  sim> ATTACH {switches} %s%d diskfile\n", dev->name,
                                static_cast<int>(i));
        } else {
            out_fprintf(stream, "  sim> ATTACH {switches} %s diskfile\n", dev->name);
        }
    } else {
        out_fprintf(stream, "  sim> ATTACH {switches} %s diskfile\n\n", unit_display_name(unit));
    }
    out_fprintf(stream, "\n%s attach command switches\n", dev->name);
    for (const SWITCH_HELP *s = switch_help; s->lines; ++s)
        out_fprintf(stream, "%s", s->lines);
    for (const char *const *line = example_help; *line; ++line)
        out_fprintf(stream, "%s", *line);
    return SCPE_OK;
}

// HELP offers this help for every disk-type device without one of its own.
[[maybe_unused]] static const bool attach_help_installed = [] {
    // The initializer runs for this assignment when the program starts; the constant exists just
    // to give it something to initialize.
    disk_library_attach_help = sim_disk_attach_help;
    return true;
}();
