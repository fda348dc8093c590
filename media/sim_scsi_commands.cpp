// The target side of the SCSI bus: decoding of command descriptor blocks,
// the commands disks and tapes share, the disk command set and the tape
// command set.  Every command ends in one of three ways: data for the
// initiator (phase DATI), a request for data (phase DATO, the CDB kept in
// the bus's saved command until the data are in) or a status (phase STS).
// CDB and data fields are big-endian.

#include <cstdio>
#include <cstring>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"
#include "media/sim_scsi.h"
#include "media/sim_tape.h"

namespace {

uint32_t be16(const uint8_t *p)
{
    return uint32_t{p[0]} << 8 | p[1];
}

uint32_t be24(const uint8_t *p)
{
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put_be32(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void put_be24(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

// Text left-justified in a field of n bytes, space padded.
void put_text(uint8_t *p, const char *text, size_t n)
{
    size_t length = text ? strnlen(text, n) : 0;
    memcpy(p, text, length);
    memset(p + length, ' ', n - length);
}

void trace(SCSI_BUS *bus, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(SCSI_BUS *bus, const char *fmt, ...)
{
    if (!dbg_wanted(SCSI_DEBUG_CMD, bus->device))
        return;
    va_list args;
    va_start(args, fmt);
    dbg_vprint(SCSI_DEBUG_CMD, bus->device, nullptr, fmt, args);
    va_end(args);
}

UNIT *target_unit(SCSI_BUS *bus)
{
    return bus->target >= 0 ? bus->targets[bus->target] : nullptr;
}

const SCSI_DEV *target_row(SCSI_BUS *bus)
{
    UNIT *unit = target_unit(bus);
    return unit ? scsi_unit_row(unit) : nullptr;
}

bool attached(UNIT *unit)
{
    return unit && (unit->flags & UNITF_ATTACHED);
}

void good_status(SCSI_BUS *bus)
{
    scsi_status(bus, SCSI_STATUS_GOOD, 0, 0);
}

void check_condition(SCSI_BUS *bus, int32_t key, int32_t code)
{
    scsi_status(bus, SCSI_STATUS_CHECK, key, code);
}

// Data for the initiator: length bytes of the buffer, then the status.
void data_in(SCSI_BUS *bus, uint32_t length)
{
    bus->buffer_length = length;
    bus->buffer_position = 0;
    scsi_set_phase(bus, SCSI_DATI);
    scsi_set_req(bus);
}

// The controller's buffer bounds every transfer: a command whose data would
// not fit is refused as an invalid field of its CDB instead of running past
// the buffer.
bool fits(SCSI_BUS *bus, uint64_t bytes)
{
    if (bytes <= bus->buffer_size)
        return true;
    check_condition(bus, SCSI_KEY_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD);
    return false;
}

// Data from the initiator: keeps the CDB and asks for length bytes.  With
// no bytes to ask for the command is complete at once (the data-out phase
// would otherwise wait for a byte that never comes).
void request_data(SCSI_BUS *bus, const uint8_t *cdb, uint32_t length)
{
    memcpy(bus->saved_command, cdb, sizeof bus->saved_command);
    bus->buffer_length = length;
    bus->buffer_position = 0;
    scsi_set_phase(bus, SCSI_DATO);
    if (length == 0) {
        scsi_command(bus, bus->saved_command, sizeof bus->saved_command);
        return;
    }
    scsi_set_req(bus);
}

// ---------------------------------------------------------------------------
// Commands of disks and tapes

void test_unit_ready(SCSI_BUS *bus, const uint8_t *)
{
    trace(bus, "Test Unit Ready\n");
    if (attached(target_unit(bus)))
        good_status(bus);
    else
        check_condition(bus, SCSI_KEY_NOT_READY, SCSI_ASC_NO_MEDIUM);
}

void request_sense(SCSI_BUS *bus, const uint8_t *cdb)
{
    trace(bus, "Request Sense\n");
    uint8_t *b = bus->buffer;
    memset(b, 0, 18);
    b[0] = 0xF0;   // current error, information valid
    b[2] = static_cast<uint8_t>(bus->sense_key);
    put_be32(b + 3, bus->sense_info);
    b[7] = 0x0A;   // additional length
    b[12] = static_cast<uint8_t>(bus->sense_code);
    b[13] = static_cast<uint8_t>(bus->sense_qualifier);
    bus->sense_key = 0;
    bus->sense_code = 0;
    bus->sense_qualifier = 0;
    bus->sense_info = 0;
    uint32_t length = cdb[4] < 18 ? cdb[4] : 18;
    data_in(bus, length);
}

void inquiry(SCSI_BUS *bus, const uint8_t *cdb)
{
    trace(bus, "Inquiry\n");
    UNIT *unit = target_unit(bus);
    const SCSI_DEV *row = target_row(bus);
    uint8_t *b = bus->buffer;
    memset(b, 0, 36);
    if (bus->lun != 0 || !unit || !row || (unit->flags & UNITF_DISABLED)) {
        b[0] = 0x7F;   // no device at this LUN
    } else {
        b[0] = static_cast<uint8_t>(row->qualifier << 5 | row->device_type);
        b[1] = row->removable ? 0x80 : 0;
        b[2] = static_cast<uint8_t>(row->version);
        b[3] = static_cast<uint8_t>(row->version);
        b[4] = 31;   // additional length
        put_text(b + 8, row->vendor, 8);
        put_text(b + 16, row->product, 16);
        put_text(b + 32, row->revision, 4);
    }
    data_in(bus, cdb[4] < 36 ? cdb[4] : 36);
}

void mode_select(SCSI_BUS *bus, const uint8_t *cdb, uint32_t list_length, const char *name)
{
    if (bus->phase == SCSI_DATO) {
        // The parameters are taken and ignored.
        trace(bus, "%s - DATO\n", name);
        good_status(bus);
        return;
    }
    trace(bus, "%s - CMD\n", name);
    if (fits(bus, list_length))
        request_data(bus, cdb, list_length);
}

void mode_select6(SCSI_BUS *bus, const uint8_t *cdb)
{
    mode_select(bus, cdb, cdb[4], "Mode Select(6)");
}

void mode_select10(SCSI_BUS *bus, const uint8_t *cdb)
{
    mode_select(bus, cdb, be16(cdb + 7), "Mode Select(10)");
}

// The mode pages, in the order the page code 0x3F returns them.
struct MODE_PAGE {
    uint8_t code;
    uint8_t length;   // bytes with the two-byte page header
    uint8_t bytes[24];
};

const MODE_PAGE mode_pages[] = {
    {0x01, 12, {0x01, 0x0A, 0x26, 0x08, 0x78, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
    {0x02, 16, {0x02, 0x0E, 0x10, 0x10}},
    {0x03, 24, {0x03, 0x16, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21,
                0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}},
    {0x04, 24, {0x04, 0x16, 0x00, 0x04, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00,
                0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x20, 0x00, 0x00}},
    {0x0A, 8, {0x0A, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

constexpr uint8_t MODE_PAGE_ALL = 0x3F;
constexpr uint8_t MODE_PAGE_REFUSED = 0x08;   // the caching page

// MODE SENSE(6) and (10): the header, one block descriptor and the pages.
void mode_sense(SCSI_BUS *bus, const uint8_t *cdb, bool ten)
{
    trace(bus, ten ? "Mode Sense(10)\n" : "Mode Sense(6)\n");
    uint8_t page = cdb[2] & 0x3F;
    if (page == MODE_PAGE_REFUSED) {
        check_condition(bus, SCSI_KEY_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD);
        return;
    }
    UNIT *unit = target_unit(bus);
    const SCSI_DEV *row = target_row(bus);
    uint32_t allocation = ten ? be16(cdb + 7) : cdb[4];
    // The longest answer is 8 + 8 + 84 bytes; the buffer is zeroed for the
    // allocation length as far as the buffer goes.
    uint32_t cleared = allocation > 100 ? allocation : 100;
    if (cleared > bus->buffer_size)
        cleared = bus->buffer_size;
    uint8_t *b = bus->buffer;
    memset(b, 0, cleared);
    uint32_t header = ten ? 8 : 4;
    if (ten)
        b[7] = 8;   // block descriptor length
    else
        b[3] = 8;
    if (!ten && row && row->device_type == SCSI_TYPE_CDROM)
        b[2] = 0x80;   // write protected
    uint8_t *descriptor = b + header;
    uint64_t capacity = unit ? unit->capacity : 0;
    put_be24(descriptor + 1, static_cast<uint32_t>(capacity - 1) & 0xFFFFFF);
    put_be24(descriptor + 5, row ? row->block_size : 0);
    uint32_t total = header + 8;
    for (const MODE_PAGE &p : mode_pages)
        if (page == MODE_PAGE_ALL || page == p.code) {
            memcpy(b + total, p.bytes, p.length);
            total += p.length;
        }
    if (ten) {
        b[0] = static_cast<uint8_t>((total - 1) >> 8);
        b[1] = static_cast<uint8_t>(total - 1);
    } else {
        b[0] = static_cast<uint8_t>(total - 1);
    }
    data_in(bus, total < allocation ? total : allocation);
}

void mode_sense6(SCSI_BUS *bus, const uint8_t *cdb)
{
    mode_sense(bus, cdb, false);
}

void mode_sense10(SCSI_BUS *bus, const uint8_t *cdb)
{
    mode_sense(bus, cdb, true);
}

void reserve_unit(SCSI_BUS *bus, const uint8_t *)
{
    trace(bus, "Reserve Unit\n");
    good_status(bus);
}

void release_unit(SCSI_BUS *bus, const uint8_t *)
{
    trace(bus, "Release Unit\n");
    good_status(bus);
}

void send_diagnostic(SCSI_BUS *bus, const uint8_t *cdb)
{
    trace(bus, "Send Diagnostic\n");
    if (cdb[1] & 0x04)   // self-test
        good_status(bus);
    else
        check_condition(bus, SCSI_KEY_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD);
}

void prevent_allow_removal(SCSI_BUS *bus, const uint8_t *)
{
    trace(bus, "Prevent/Allow Medium Removal\n");
    good_status(bus);
}

// ---------------------------------------------------------------------------
// Disk commands

uint32_t block_size(SCSI_BUS *bus)
{
    const SCSI_DEV *row = target_row(bus);
    return row ? row->block_size : 512;
}

// Reads blocks into the buffer in one call of the disk library; an absent
// medium reads as zeros.  Read errors are not reported: the data end where
// the sectors read end.  A successful read is whole even when the image
// ends early, since the library fills the rest with zeros: the drive's
// capacity, not the file's size, bounds what the initiator may read.
void read_blocks(SCSI_BUS *bus, uint32_t lba, uint32_t blocks)
{
    uint32_t size = block_size(bus);
    if (!fits(bus, uint64_t{blocks} * size))
        return;
    UNIT *unit = target_unit(bus);
    uint32_t length = blocks * size;
    if (attached(unit)) {
        uint32_t done = 0;
        if (sim_disk_rdsect(unit, lba, bus->buffer, &done, blocks) != SCPE_OK)
            length = (done < blocks ? done : blocks) * size;
    } else {
        memset(bus->buffer, 0, length);
    }
    data_in(bus, length);
}

void disk_read6(SCSI_BUS *bus, const uint8_t *cdb)
{
    uint32_t lba = be24(cdb + 1) & 0x1FFFFF;
    uint32_t blocks = cdb[4] ? cdb[4] : 256;
    trace(bus, "Read(6) lba %d blks %d\n", lba, blocks);
    read_blocks(bus, lba, blocks);
}

void disk_read10(SCSI_BUS *bus, const uint8_t *cdb)
{
    uint32_t lba = be32(cdb + 2);
    uint32_t blocks = be16(cdb + 7);
    trace(bus, "Read(10) lba %d blks %d\n", lba, blocks);
    if (blocks == 0)
        good_status(bus);
    else
        read_blocks(bus, lba, blocks);
}

void disk_read_long(SCSI_BUS *bus, const uint8_t *cdb)
{
    uint32_t lba = be32(cdb + 2);
    uint32_t bytes = be16(cdb + 7);
    trace(bus, "Read Long lba %d bytes %d\n", lba, bytes);
    UNIT *unit = target_unit(bus);
    uint32_t sectors = (bytes >> 9) + 1;
    if (!fits(bus, uint64_t{sectors} * block_size(bus)))
        return;
    if (attached(unit))
        sim_disk_rdsect(unit, lba, bus->buffer, nullptr, sectors);
    else
        memset(bus->buffer, 0, bytes);
    data_in(bus, bytes);
}

// WRITE(6) and WRITE(10): first the request for the blocks' data, then,
// with the data in, one write of the disk library.  Write errors are not
// reported and an absent medium drops the data.
void write_blocks(SCSI_BUS *bus, const uint8_t *cdb, uint32_t lba, uint32_t blocks,
                  const char *name)
{
    if (bus->phase != SCSI_DATO) {
        trace(bus, "%s - CMD\n", name);
        if (fits(bus, uint64_t{blocks} * block_size(bus)))
            request_data(bus, cdb, blocks * block_size(bus));
        return;
    }
    trace(bus, "%s - DATO, lba %d bytes %d\n", name, lba, blocks);
    UNIT *unit = target_unit(bus);
    if (attached(unit))
        sim_disk_wrsect(unit, lba, bus->buffer, nullptr, blocks);
    memset(bus->saved_command, 0, sizeof bus->saved_command);
    good_status(bus);
}

void disk_write6(SCSI_BUS *bus, const uint8_t *cdb)
{
    write_blocks(bus, cdb, be24(cdb + 1) & 0x1FFFFF, cdb[4] ? cdb[4] : 256, "Write(6)");
}

void disk_write10(SCSI_BUS *bus, const uint8_t *cdb)
{
    uint32_t blocks = be16(cdb + 7);
    if (blocks == 0) {
        trace(bus, "Write(10) - CMD\n");
        good_status(bus);
        return;
    }
    write_blocks(bus, cdb, be32(cdb + 2), blocks, "Write(10)");
}

void start_stop_unit(SCSI_BUS *bus, const uint8_t *)
{
    trace(bus, "Start/Stop Unit\n");
    good_status(bus);
}

void read_capacity(SCSI_BUS *bus, const uint8_t *cdb)
{
    trace(bus, "Read Capacity, pmi = %d\n", cdb[8] & 1);
    UNIT *unit = target_unit(bus);
    if (!attached(unit)) {
        check_condition(bus, SCSI_KEY_NOT_READY, SCSI_ASC_NO_MEDIUM);
        return;
    }
    put_be32(bus->buffer, static_cast<uint32_t>(unit->capacity - 1));
    put_be32(bus->buffer + 4, block_size(bus));
    data_in(bus, 8);
}

// ---------------------------------------------------------------------------
// Tape commands

// Ends a tape command in the status phase with the library's status mapped.
void tape_status_phase(SCSI_BUS *bus, tape_status st)
{
    scsi_tape_status(bus, st);
    scsi_status(bus, bus->status, bus->sense_key, bus->sense_code);
}

void tape_rewind(SCSI_BUS *bus, const uint8_t *)
{
    trace(bus, "Rewind\n");
    tape_status_phase(bus, sim_tape_rewind(target_unit(bus)));
}

// The bus status and sense of a check condition without the status phase:
// the status follows the data that go with it.
void set_sense(SCSI_BUS *bus, int32_t key, int32_t code, uint32_t info)
{
    bus->status = SCSI_STATUS_CHECK;
    bus->sense_key = key;
    bus->sense_code = code;
    bus->sense_info = info;
}

// READ(6) of a tape: one record, of n blocks (fixed) or at most n bytes
// (variable).  A record is read only as far as the buffer holds.
void tape_read6(SCSI_BUS *bus, const uint8_t *cdb)
{
    bool fixed = cdb[1] & 1, sili = cdb[1] & 2;
    uint32_t n = be24(cdb + 2);
    trace(bus, "Read(6) blks %d fixed %d\n", n, fixed);
    if (fixed && sili) {
        check_condition(bus, SCSI_KEY_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD);
        return;
    }
    if (n == 0) {
        good_status(bus);
        return;
    }
    UNIT *unit = target_unit(bus);
    uint32_t size = block_size(bus);
    if (!attached(unit)) {
        if (!fits(bus, uint64_t{n} * size))
            return;
        memset(bus->buffer, 0, n * size);
        data_in(bus, n * size);
        return;
    }
    uint64_t wanted = fixed ? uint64_t{n} * size : n;
    uint32_t maximum = static_cast<uint32_t>(wanted < bus->buffer_size ? wanted : bus->buffer_size);
    uint32_t read = 0;
    tape_status r = sim_tape_rdrecf(unit, bus->buffer, &read, maximum);
    // A record too long for the read is not delivered: the library leaves
    // it on the tape and reads none of its bytes.
    if (r == TAPE_INVALID_RECORD)
        read = 0;
    if (fixed) {
        trace(bus, "Read tape blk %d, read %d, r = %d\n", n, read, r);
        scsi_tape_status(bus, r);
    } else {
        trace(bus, "Read tape max %d, read %d, r = %d\n", maximum, read, r);
        if (r == TAPE_INVALID_RECORD) {
            trace(bus, "Overlength\n");
            if (sili && size == 0)
                scsi_tape_status(bus, r);
            else
                set_sense(bus, SCSI_SENSE_ILI, 0, bus->sense_info);
        } else if (r == TAPE_OK && read < n) {
            trace(bus, "Underlength\n");
            if (sili) {
                trace(bus, "SILI set\n");
                bus->status = SCSI_STATUS_GOOD;
            } else {
                trace(bus, "SILI not set - check condition\n");
                set_sense(bus, SCSI_SENSE_ILI, 0, n - read);
            }
        } else if (r == TAPE_OK) {
            bus->status = SCSI_STATUS_GOOD;
        } else {
            trace(bus, "Read error, r = %d\n", r);
            scsi_tape_status(bus, r);
        }
    }
    if (read > 0) {
        data_in(bus, read);
        return;
    }
    scsi_status(bus, bus->status, bus->sense_key, bus->sense_code);
}

void tape_write_filemarks(SCSI_BUS *bus, const uint8_t *cdb)
{
    trace(bus, "Write Filemarks\n");
    UNIT *unit = target_unit(bus);
    uint32_t count = be24(cdb + 2);
    tape_status st = TAPE_OK;
    for (uint32_t i = 0; i < count && st == TAPE_OK; ++i)
        st = sim_tape_wrtmk(unit);
    tape_status_phase(bus, st);
}

void tape_space(SCSI_BUS *bus, const uint8_t *cdb)
{
    uint32_t raw = be24(cdb + 2);
    bool reverse = (raw & 0x800000) != 0;
    uint32_t count = reverse ? 0x1000000 - raw : raw;
    int32_t code = cdb[1] & 7;
    int32_t signed_count = reverse ? -static_cast<int32_t>(count) : static_cast<int32_t>(count);
    trace(bus, "Space %d %s\n", signed_count, code == 1 ? "files" : "records");
    UNIT *unit = target_unit(bus);
    uint32_t done = 0;
    switch (code) {
    case 0:
        tape_status_phase(bus, reverse ? sim_tape_sprecsr(unit, count, &done)
                                       : sim_tape_sprecsf(unit, count, &done));
        break;
    case 1:
        tape_status_phase(bus, reverse ? sim_tape_spfiler(unit, count, &done)
                                       : sim_tape_spfilef(unit, count, &done));
        break;
    default:
        // End of data and set marks: nothing moves.
        good_status(bus);
        break;
    }
}

void tape_erase(SCSI_BUS *bus, const uint8_t *cdb)
{
    trace(bus, "Erase\n");
    UNIT *unit = target_unit(bus);
    const SCSI_DEV *row = target_row(bus);
    if (cdb[1] & 1)   // long: the rest of the tape
        tape_status_phase(bus, sim_tape_wreom(unit));
    else
        tape_status_phase(bus, sim_tape_wrgap(unit, row ? row->gap_length : 0));
}

// ---------------------------------------------------------------------------
// Dispatch

using command_handler = void (*)(SCSI_BUS *bus, const uint8_t *cdb);

struct COMMAND {
    uint8_t opcode;
    command_handler handler;
};

const COMMAND shared_commands[] = {
    {0x00, test_unit_ready}, {0x03, request_sense},  {0x12, inquiry},
    {0x15, mode_select6},    {0x55, mode_select10},  {0x1A, mode_sense6},
    {0x5A, mode_sense10},    {0x16, reserve_unit},   {0x17, release_unit},
    {0x1D, send_diagnostic}, {0x1E, prevent_allow_removal},
};

// The tape table has no WRITE(6): tape records cannot be written from the
// bus.
const COMMAND tape_commands[] = {
    {0x01, tape_rewind},     {0x08, tape_read6},      {0x10, tape_write_filemarks},
    {0x11, tape_space},      {0x19, tape_erase},
};

const COMMAND disk_commands[] = {
    {0x08, disk_read6},      {0x28, disk_read10},     {0x3E, disk_read_long},
    {0x0A, disk_write6},     {0x2A, disk_write10},    {0x1B, start_stop_unit},
    {0x25, read_capacity},
};

template <size_t N>
command_handler find_handler(const COMMAND (&table)[N], uint8_t opcode)
{
    for (const COMMAND &c : table)
        if (c.opcode == opcode)
            return c.handler;
    return nullptr;
}

// Runs the command of a table, else a shared one, else refuses it.
template <size_t N>
void dispatch(SCSI_BUS *bus, const COMMAND (&table)[N], const uint8_t *cdb, const char *kind)
{
    command_handler handler = find_handler(table, cdb[0]);
    if (!handler)
        handler = find_handler(shared_commands, cdb[0]);
    if (handler) {
        handler(bus, cdb);
        return;
    }
    con_printf("SCSI: unknown %s command %02X\n", kind, cdb[0]);
    check_condition(bus, SCSI_KEY_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND);
}

}   // namespace

uint32_t scsi_command(SCSI_BUS *bus, const uint8_t *bytes, uint32_t count)
{
    if (count == 0)
        return 0;
    static const uint32_t group_length[8] = {6, 10, 10, 12, 0, 0, 0, 0};
    uint32_t length = group_length[bytes[0] >> 5];
    if (count < length)
        return 0;
    // A short CDB of the vendor groups reads as zeros past its first byte.
    uint8_t cdb[12] = {};
    memcpy(cdb, bytes, count < sizeof cdb ? count : sizeof cdb);
    bus->status = SCSI_STATUS_GOOD;
    const SCSI_DEV *row = target_row(bus);
    int32_t type = row ? row->device_type : -1;
    switch (type) {
    case SCSI_TYPE_DISK: scsi_disk_command(bus, cdb); break;
    case SCSI_TYPE_TAPE: scsi_tape_command(bus, cdb); break;
    default: con_printf("SCSI: commands unimplemented for device type %d\n", type); break;
    }
    return length;
}

uint32_t scsi_data_out(SCSI_BUS *bus, const uint8_t *bytes, uint32_t count)
{
    uint32_t taken = 0;
    if (bus->buffer_position < bus->buffer_length) {
        taken = bus->buffer_length - bus->buffer_position;
        if (taken > count)
            taken = count;
        memcpy(bus->buffer + bus->buffer_position, bytes, taken);
        bus->buffer_position += taken;
    }
    if (bus->buffer_position >= bus->buffer_length) {
        bus->buffer_position = 0;
        scsi_command(bus, bus->saved_command, sizeof bus->saved_command);
    } else {
        scsi_set_req(bus);
    }
    return taken;
}

void scsi_disk_command(SCSI_BUS *bus, const uint8_t *cdb)
{
    dispatch(bus, disk_commands, cdb, "disk");
}

void scsi_tape_command(SCSI_BUS *bus, const uint8_t *cdb)
{
    dispatch(bus, tape_commands, cdb, "tape");
}
