// The SCSI bus: arbitration, selection, the ATN and REQ signals, phases,
// the byte transfers in both directions, message-out handling and the drive
// table; also the unit routines that pick the disk or tape library by a
// unit's drive type.  The command sets are in sim_scsi_commands.cpp.

#include "media/sim_scsi.h"

#include <cstring>
#include <iterator>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"
#include "media/sim_tape.h"

// clang-format off
SCSI_DEV scsi_drive_table[SCSI_DRIVE_TYPES + 1] = {
    {SCSI_TYPE_DISK,  0,    1, 0, 512, 204863,  "DEC",  "RZ23     (C) DEC", "0A18", "RZ23",   0},
    {SCSI_TYPE_DISK,  0,    1, 0, 512, 237587,  "DEC",  "RZ23L    (C) DEC", "2528", "RZ23L",  0},
    {SCSI_TYPE_DISK,  0,    1, 0, 512, 409791,  "DEC",  "RZ24     (C) DEC", "4041", "RZ24",   0},
    {SCSI_TYPE_DISK,  0,    2, 0, 512, 479349,  "DEC",  "RZ24L    (C) DEC", "4766", "RZ24L",  0},
    {SCSI_TYPE_DISK,  0,    2, 0, 512, 832526,  "DEC",  "RZ25     (C) DEC", "0700", "RZ25",   0},
    {SCSI_TYPE_DISK,  0,    2, 0, 512, 1046205, "DEC",  "RZ25L    (C) DEC", "0008", "RZ25L",  0},
    {SCSI_TYPE_DISK,  0,    2, 0, 512, 2050859, "DEC",  "RZ26     (C) DEC", "0700", "RZ26",   0},
    {SCSI_TYPE_DISK,  0,    2, 0, 512, 2050859, "DEC",  "RZ26L    (C) DEC", "0008", "RZ26L",  0},
    {SCSI_TYPE_DISK,  0,    1, 0, 512, 648437,  "DEC",  "RZ55",             "0900", "RZ55",   0},
    {SCSI_TYPE_CDROM, 0,    1, 1, 512, 1160156, "DEC",  "RRD40",            "250D", "RRD40",  0},
    {SCSI_TYPE_CDROM, 0,    1, 1, 512, 1160156, "DEC",  "RRD42",            "1.1A", "RRD42",  0},
    {SCSI_TYPE_WORM,  0,    1, 1, 512, 1160156, "DEC",  "RRW11",            "1.1A", "RRW11",  0},
    {SCSI_TYPE_WORM,  0,    1, 1, 512, 1160156, "SONY", "CDW-900E",         "1.13", "CDW900", 0},
    {SCSI_TYPE_WORM,  0,    1, 1, 512, 1160156, "JVC",  "XR-W1001",         "1.1A", "XR1001", 0},
    {SCSI_TYPE_TAPE,  0x50, 1, 1, 512, 1160156, "DEC",  "TZK50",            "1.1A", "TZK50",  0},
    {SCSI_TYPE_TAPE,  0x30, 1, 1, 512, 1160156, "DEC",  "TZK50",            "1.1A", "TZ30",   0},
    {SCSI_TYPE_DISK,  0,    2, 1, 512, 236328,  "TAVI", "RZUSER",           "0001", "RZU",    0},
    {0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0},
};
// clang-format on

const char *const scsi_phase_names[8] = {"DATO", "DATI", "CMD", "STS", "", "", "MSGO", "MSGI"};

// ---------------------------------------------------------------------------
// Signals and phases

int32_t scsi_arbitrate(SCSI_BUS *bus, int32_t id)
{
    // The winner keeps the bus until scsi_release or scsi_bus_reset. A second request loses even
    // when it comes from the holder itself.
    if (bus->initiator >= 0) {
        dbg_device(SCSI_DEBUG_BUS, bus->device, "Initiator %d lost arbitration\n", id);
        return 0;
    }
    bus->initiator = id;
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Initiator %d won arbitration\n", id);
    return 1;
}

int32_t scsi_select(SCSI_BUS *bus, int32_t id)
{
    // This refusal and the next leave the bus as it was. Only the timeout further down releases
    // it.
    if (bus->initiator < 0) {
        dbg_device(SCSI_DEBUG_BUS, bus->device,
                   "SCSI: Attempted to select a target without arbitration\n");
        return 0;
    }
    if (bus->target >= 0) {
        dbg_device(SCSI_DEBUG_BUS, bus->device,
                   "SCSI: Attempted to select a target when a target is already selected\n");
        return 0;
    }
    // An ID outside 0 to 7 is treated like an empty slot or a disabled unit, so it ends in a
    // timeout and never indexes the array.
    UNIT *unit = (id >= 0 && id < 8) ? bus->targets[id] : nullptr;
    if (!unit || (unit->flags & UNITF_DISABLED)) {
        dbg_device(SCSI_DEBUG_BUS, bus->device, "Select timeout for target %d\n", id);
        // After a timeout the bus is free again, so the initiator has to arbitrate anew before it
        // tries another target.
        scsi_release(bus);
        return 0;
    }
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Select target %d%s\n", id,
               bus->atn ? " with attention" : "");
    // ATN raised before selection makes the target ask for a message first, usually IDENTIFY with
    // the LUN. Without it the target goes straight to the command. REQ then invites the first
    // byte.
    scsi_set_phase(bus, bus->atn ? SCSI_MSGO : SCSI_CMD);
    bus->target = id;
    scsi_set_req(bus);
    return 1;
}

void scsi_set_atn(SCSI_BUS *bus)
{
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Attention signal asserted\n");
    bus->atn = 1;
    // With no target yet, only the flag is kept, and scsi_select reads it later to choose the
    // first phase.
    if (bus->target >= 0)
        bus->phase = SCSI_MSGO;
}

void scsi_clear_atn(SCSI_BUS *bus)
{
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Attention signal cleared\n");
    // The phase is left alone: message out ends when scsi_message_out has taken a complete
    // message.
    bus->atn = 0;
}

void scsi_set_req(SCSI_BUS *bus)
{
    // Returning early when nothing changes keeps the trace to real signal edges. clear_req and
    // scsi_set_phase do the same.
    if (bus->req)
        return;
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Request signal asserted\n");
    bus->req = 1;
}

static void clear_req(SCSI_BUS *bus)
{
    if (!bus->req)
        return;
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Request signal cleared\n");
    bus->req = 0;
}

void scsi_set_phase(SCSI_BUS *bus, int32_t phase)
{
    if (bus->phase == phase)
        return;
    // The mask keeps the index within the eight names.
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Phase changed to %s\n", scsi_phase_names[phase & 7]);
    bus->phase = phase;
}

void scsi_release(SCSI_BUS *bus)
{
    // On a free bus nothing happens. ATN, the LUN and the sense data survive a release, unlike a
    // bus reset, so a later command can still report the sense.
    if (bus->initiator < 0)
        return;
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Initiator %d released bus\n", bus->initiator);
    bus->phase = SCSI_DATO;
    bus->initiator = -1;
    bus->target = -1;
    bus->buffer_length = 0;
    bus->buffer_position = 0;
}

void scsi_bus_reset(SCSI_BUS *bus)
{
    dbg_device(SCSI_DEBUG_BUS, bus->device, "Bus reset\n");
    // The fields are set directly rather than through scsi_release, which would do nothing on a
    // bus without an initiator.
    bus->phase = SCSI_DATO;
    bus->buffer_length = 0;
    bus->buffer_position = 0;
    bus->atn = 0;
    // RST drops every signal, REQ too: a stale REQ would show on a free bus.
    bus->req = 0;
    bus->initiator = -1;
    bus->target = -1;
    bus->lun = 0;
    bus->sense_key = 0;
    bus->sense_code = 0;
    bus->sense_qualifier = 0;
    bus->sense_info = 0;
}

// ---------------------------------------------------------------------------
// Transfers

static bool target_sends(int32_t phase)
{
    return phase == SCSI_DATI || phase == SCSI_STS || phase == SCSI_MSGI;
}

uint32_t scsi_bus_write(SCSI_BUS *bus, const uint8_t *data, uint32_t count)
{
    // Bytes offered while no target is selected go nowhere.
    if (bus->target < 0)
        return 0;
    // REQ drops while bytes move and is raised again once the target wants more or has something
    // to send.
    clear_req(bus);
    uint32_t consumed = 0;
    // One call can cross phases. Seven bytes holding an IDENTIFY and a 6-byte CDB give up one byte
    // in message out, which switches to the command phase, and the other six there.
    while (consumed < count) {
        uint32_t taken;
        switch (bus->phase) {
        case SCSI_DATO: taken = scsi_data_out(bus, data + consumed, count - consumed); break;
        case SCSI_CMD: taken = scsi_command(bus, data + consumed, count - consumed); break;
        case SCSI_MSGO: taken = scsi_message_out(bus, data + consumed, count - consumed); break;
        // The target isn't receiving in this phase, so the remaining bytes stay with the caller.
        default: return consumed;
        }
        // A handler that takes nothing, as with a CDB still incomplete, ends the call. REQ asks
        // for more, and the caller offers the untaken bytes again together with the new ones.
        if (taken == 0) {
            scsi_set_req(bus);
            return consumed;
        }
        consumed += taken;
    }
    // The bytes just taken may have completed a command that left data or status in the buffer.
    // REQ tells the initiator to read it.
    if (target_sends(bus->phase) && bus->buffer_position < bus->buffer_length)
        scsi_set_req(bus);
    return consumed;
}

uint32_t scsi_bus_read(SCSI_BUS *bus, uint8_t *data, uint32_t count)
{
    clear_req(bus);
    uint32_t delivered = 0;
    // A read may take the data in pieces. With 512 bytes waiting and a count of 200, three calls
    // deliver 200, 200 and 112, and only the third goes on to the status phase.
    if (bus->buffer_position < bus->buffer_length) {
        delivered = bus->buffer_length - bus->buffer_position;
        if (delivered > count)
            delivered = count;
        memcpy(data, bus->buffer + bus->buffer_position, delivered);
        bus->buffer_position += delivered;
    }
    // This also holds for an empty buffer, so a read in the data-in phase with nothing to send
    // returns 0 and still moves on to status.
    if (bus->buffer_position >= bus->buffer_length) {
        bus->buffer_length = 0;
        bus->buffer_position = 0;
        // The next phase's byte is only prepared here and delivered by the next call. A caller
        // thus never gets data and status mixed in one read, however large its count.
        switch (bus->phase) {
        case SCSI_DATI:
            scsi_set_phase(bus, SCSI_STS);
            bus->buffer[0] = static_cast<uint8_t>(bus->status);
            bus->buffer_length = 1;
            break;
        case SCSI_STS:
            scsi_set_phase(bus, SCSI_MSGI);
            bus->buffer[0] = 0;   // COMMAND COMPLETE
            bus->buffer_length = 1;
            break;
        default:
            // After the message byte nothing is left to send, so REQ stays down. The bus remains
            // held until someone releases it.
            return delivered;
        }
    }
    scsi_set_req(bus);
    return delivered;
}

uint32_t scsi_message_out(SCSI_BUS *bus, const uint8_t *bytes, uint32_t count)
{
    uint32_t taken = 1;
    uint8_t message = bytes[0];
    if (message & 0x80) {   // IDENTIFY
        // The LUN is the low four bits: 0x83 selects LUN 3.
        bus->lun = message & 0x0F;
        dbg_device(SCSI_DEBUG_MSG, bus->device, "Identify, LUN = %d\n", bus->lun);
        scsi_set_req(bus);
    } else if (message == 0x01) {   // extended message: its length follows
        // The second byte counts the bytes after it, so a value of 3 means 5 bytes in all. The
        // first test keeps that byte from being read when it isn't there. Returning 0 leaves the
        // phase at message out until the whole message is offered. Its content is skipped, not
        // interpreted.
        if (count < 2 || count < uint32_t{bytes[1]} + 2)
            return 0;
        dbg_device(SCSI_DEBUG_MSG, bus->device, "Extended message\n");
        scsi_set_req(bus);
        taken = uint32_t{bytes[1]} + 2;
    } else if (message == 0x06) {
        dbg_device(SCSI_DEBUG_MSG, bus->device, "Abort\n");
        scsi_release(bus);
    } else if (message == 0x0C) {
        dbg_device(SCSI_DEBUG_MSG, bus->device, "Bus device reset\n");
        scsi_release(bus);
    } else {
        con_printf("SCSI: Unknown Message %02X\n", message);
        // The length of an unknown message can't be told, so everything offered is dropped with
        // it.
        taken = count;
    }
    scsi_set_phase(bus, SCSI_CMD);
    return taken;
}

// ---------------------------------------------------------------------------
// Status

void scsi_status(SCSI_BUS *bus, int32_t status, int32_t key, int32_t code)
{
    // The status is kept in the bus as well as in the buffer. Anything still in the buffer is
    // discarded, since the status byte takes its place. The sense qualifier and information field
    // aren't touched here.
    bus->status = status;
    bus->sense_key = key;
    bus->sense_code = code;
    bus->buffer[0] = static_cast<uint8_t>(status);
    bus->buffer_length = 1;
    bus->buffer_position = 0;
    scsi_set_phase(bus, SCSI_STS);
    scsi_set_req(bus);
}

void scsi_tape_status(SCSI_BUS *bus, int32_t tape_status)
{
    // A mapped status replaces the whole sense, qualifier included, so that
    // no qualifier of an earlier tape mark outlives it.
    struct MAPPING {
        int32_t status, key, qualifier;
    };
    // The tape library's status code is the index, so the rows must stay in the order of the
    // codes. A tape mark, code 1, gives CHECK with the filemark flag and qualifier 1.
    static const MAPPING mapping[] = {
        {SCSI_STATUS_GOOD, 0, 0},                                      // no error
        {SCSI_STATUS_CHECK, SCSI_SENSE_FILEMARK, 1},                   // tape mark
        {SCSI_STATUS_CHECK, SCSI_SENSE_EOM | SCSI_KEY_BLANK_CHECK, 0}, // unattached
        {SCSI_STATUS_CHECK, 0, 0},                                     // I/O error
        {SCSI_STATUS_CHECK, 0, 0},                                     // invalid record length
        {SCSI_STATUS_CHECK, SCSI_SENSE_EOM | SCSI_KEY_BLANK_CHECK, 0}, // invalid format
        {SCSI_STATUS_CHECK, SCSI_SENSE_EOM, 0},                        // beginning of tape
        {SCSI_STATUS_CHECK, SCSI_SENSE_EOM | SCSI_KEY_BLANK_CHECK, 0}, // end of medium
        {SCSI_STATUS_CHECK, 0, 0},                                     // error in record
        {SCSI_STATUS_CHECK, SCSI_KEY_DATA_PROTECT, 0},                 // write protected
    };
    if (tape_status < 0 || tape_status >= static_cast<int32_t>(std::size(mapping)))
        return;   // logical end of tape, runaway and others leave the sense as it is
    const MAPPING &m = mapping[tape_status];
    // Only the fields are set here. Unlike scsi_status, this raises no REQ and changes no phase.
    // After a data-in transfer, scsi_bus_read picks the status up from the bus.
    bus->status = m.status;
    bus->sense_key = m.key;
    bus->sense_code = 0;
    bus->sense_qualifier = m.qualifier;
}

// ---------------------------------------------------------------------------
// Unit routines

namespace {

enum class Medium { NONE, DISK, TAPE };

Medium medium_of(const SCSI_DEV *row)
{
    // A unit that hasn't been bound to a row yet has no medium, and most unit routines then answer
    // SCPE_NOFNC.
    if (!row)
        return Medium::NONE;
    switch (row->device_type) {
    case SCSI_TYPE_DISK:
    case SCSI_TYPE_WORM:
    // CD-ROM and WORM drives are kept in disk images, so the disk library serves them too.
    case SCSI_TYPE_CDROM:
        return Medium::DISK;
    case SCSI_TYPE_TAPE:
        return Medium::TAPE;
    default:
        return Medium::NONE;
    }
}

}   // namespace

sim_status scsi_unit_attach(UNIT *unit, const char *text)
{
    const SCSI_DEV *row = scsi_unit_row(unit);
    switch (medium_of(row)) {
    case Medium::DISK:
        // The block size and drive name come from the row, so the row must be right before the
        // attach.
        return sim_disk_attach(unit, text, row->block_size, 1, unit->flags & SCSI_UNIT_NOAUTOSIZE,
                               SCSI_DEBUG_DISK, row->name, 0);
    case Medium::TAPE: {
        DEVICE *dev = device_of_unit(unit);
        if (!dev)
            return SCPE_NOATT;
        // The trace bit is passed only when the device supports debugging, by its flag or by a
        // debug table of its own.
        bool traced = (dev->flags & DEVF_DEBUG) || dev->debug_table;
        return sim_tape_attach(unit, text, traced ? SCSI_DEBUG_TAPE : 0);
    }
    default:
        return SCPE_NOFNC;
    }
}

// The row picks the library here as it did at attach, so it has to stay the same while the unit is
// attached. scsi_bind_unit_row and scsi_set_unit_type both see to that.
sim_status scsi_unit_detach(UNIT *unit)
{
    switch (medium_of(scsi_unit_row(unit))) {
    case Medium::DISK: return sim_disk_detach(unit);
    case Medium::TAPE: return sim_tape_detach(unit);
    default: return SCPE_NOFNC;
    }
}

sim_status scsi_set_unit_format(UNIT *unit, int32_t value, const char *name, void *descriptor)
{
    switch (medium_of(scsi_unit_row(unit))) {
    case Medium::DISK: return sim_disk_set_format(unit, value, name, descriptor);
    case Medium::TAPE: return sim_tape_set_format(unit, name);
    default: return SCPE_NOFNC;
    }
}

sim_status scsi_show_unit_format(FILE *stream, UNIT *unit, int32_t value, const void *descriptor)
{
    switch (medium_of(scsi_unit_row(unit))) {
    case Medium::DISK:
        return sim_disk_show_format(stream, unit, value, descriptor);
    case Medium::TAPE: {
        const char *name = sim_tape_format_name(unit);
        if (name)
            out_fprintf(stream, "%s format", name);
        else
            out_fprintf(stream, "invalid format");
        return SCPE_OK;
    }
    case Medium::NONE:
        break;
    }
    // Other drive types have no format to show.
    return scsi_unit_row(unit) ? SCPE_OK : SCPE_NOFNC;
}

sim_status scsi_reset_unit(UNIT *unit)
{
    switch (medium_of(scsi_unit_row(unit))) {
    case Medium::DISK: return sim_disk_reset(unit);
    case Medium::TAPE: sim_tape_rewind(unit); return SCPE_OK;
    // A unit without a row has nothing to reset. It counts as a success, so that it doesn't stop
    // the loop of scsi_controller_reset_units.
    default: return SCPE_OK;
    }
}

void scsi_bind_unit_row(UNIT *unit)
{
    // An attached unit keeps its row, because its open image belongs to the library that row
    // selected.
    if (!(unit->flags & UNITF_ATTACHED))
        unit->dev_ptr = &scsi_drive_table[scsi_unit_type(unit)];
}

sim_status scsi_controller_attach(UNIT *unit, const char *text)
{
    // scsi_unit_attach chooses the library by dev_ptr, so a type set in the flags takes effect
    // only once the row is bound.
    scsi_bind_unit_row(unit);
    return scsi_unit_attach(unit, text);
}

sim_status scsi_controller_reset_units(SCSI_BUS *bus, DEVICE *dev, uint32_t initiator,
                                       uint32_t target_count)
{
    UNIT *initiator_unit = &dev->units[initiator];
    if (!(initiator_unit->flags & UNITF_ATTACHED))
        initiator_unit->flags = UNITF_DISABLED;
    // The bus has eight slots, so target_count may be at most 8. Binding comes before the reset
    // because the reset picks its library by the row. After a failure the later units are neither
    // put on the bus nor reset.
    for (uint32_t id = 0; id < target_count; ++id) {
        UNIT *unit = &dev->units[id];
        bus->targets[id] = unit;
        scsi_bind_unit_row(unit);
        sim_status st = scsi_reset_unit(unit);
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

sim_status scsi_set_unit_type(UNIT *unit, int32_t match, const char *value, void *)
{
    // match carries the row already shifted into the flag position: RZ55, row 8, arrives as
    // 0x4000000 and gives 8 again.
    uint32_t row = (static_cast<uint32_t>(match) & SCSI_UNIT_TYPE_MASK) >> SCSI_UNIT_TYPE_SHIFT;
    // Only RZUSER has a size of its own, so a value given with a fixed type is refused.
    if (value && row != SCSI_USER_ROW)
        return SCPE_ARG;
    if (unit->flags & UNITF_ATTACHED)
        return SCPE_ALATT;
    if (value) {
        sim_status st;
        uint64_t n = parse_unsigned(value, 10, 0xFFFFFFFF, &st);
        if (st != SCPE_OK)
            return SCPE_ARG;
        // Without -L the number is in megabytes: 1954 blocks of 512 bytes are 1,000,448 bytes, so
        // 100 gives 195,400 blocks. The 64-bit product can't overflow, as n fits in 32 bits.
        uint64_t blocks = (cmd_switches & swmask('L')) ? n : n * 1954;
        // Without large file support the limit of 0x3FFFFF blocks keeps the image just under 2
        // GiB, the reach of a signed 32-bit offset. At the low end, 5 megabytes make 9770 blocks
        // and are refused, while 6 make 11,724 and pass.
        uint64_t largest = large_file_support ? 0x7FFFFFFF : 0x3FFFFF;
        if (blocks < 10000 || blocks > largest)
            return SCPE_ARG;
        // The shared row is written only after the checks, so a refused size changes neither the
        // table nor the unit.
        scsi_drive_table[SCSI_USER_ROW].capacity = static_cast<uint32_t>(blocks);
    }
    // The old type has to be read before the flags are rewritten, or the comparison below would
    // find no change of kind.
    uint32_t before = scsi_unit_type(unit);
    // A disk's container format and a tape's share bits: a change between
    // the two kinds starts from the default format.
    if ((scsi_drive_table[before].device_type == SCSI_TYPE_TAPE) !=
        (scsi_drive_table[row].device_type == SCSI_TYPE_TAPE))
        unit->flags &= ~(DISK_FORMAT_MASK | 0x1E0000u);
    unit->flags = (unit->flags & ~SCSI_UNIT_TYPE_MASK) | (row << SCSI_UNIT_TYPE_SHIFT);
    scsi_bind_unit_row(unit);
    // This follows the update of the user row, so RZUSER=size gives the unit its new capacity at
    // once.
    unit->capacity = scsi_drive_table[row].capacity;
    return SCPE_OK;
}

sim_status scsi_show_unit_type(FILE *stream, UNIT *unit, int32_t, const void *)
{
    // The name comes from the type in the flags, not from dev_ptr, so it needs no bound row.
    out_fprintf(stream, "%s", scsi_drive_table[scsi_unit_type(unit)].name);
    return SCPE_OK;
}

sim_status scsi_show_write_lock(FILE *stream, UNIT *unit, int32_t, const void *)
{
    out_fprintf(stream, "%s", (unit->flags & UNITF_READ_ONLY) ? "write locked" : "write enabled");
    return SCPE_OK;
}

void scsi_controller_help_targets(FILE *st, DEVICE *dev)
{
    out_fprintf(st, "Each target on the SCSI bus can be set to one of several types:\n");
    help_print_set_commands(st, dev, 0);
    out_fprintf(st, "Configured options can be displayed with:\n\n");
    help_print_show_commands(st, dev, 0);
    help_print_registers(st, dev, 0);
    out_fprintf(st, "\nDisk drives on the SCSI bus can be attached to simulated storage in the\n");
    out_fprintf(st, "following ways:\n\n");
    sim_disk_attach_help(st, dev, nullptr, 0, nullptr);
    out_fprintf(st, "\nTape drives on the SCSI bus can be attached to simulated storage in the\n");
    out_fprintf(st, "following ways:\n\n");
    // The tape help is reached through a pointer that may be null, in which case the section ends
    // after its heading.
    if (tape_library_attach_help)
        tape_library_attach_help(st, dev, nullptr, 0, nullptr);
}
