// The disk library's test machine (see disk_machine.h).

#include "disk_machine.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"

const char *simulator_name = "Disk Test Machine";

namespace {

// Drive types: unit flag bits 24-25 select a row.
constexpr uint32_t DRIVE_SHIFT = 24;
constexpr uint32_t DRIVE_MASK = 0x3u << DRIVE_SHIFT;

struct DRIVE_TYPE {
    const char *name;
    uint64_t capacity;   // in the device's capacity units
};

// Indexed by the row in the unit flags, so the order must match dk_modifiers: row 1 is DK4, 8192
// sectors of 512 bytes, or 4 MB.
const DRIVE_TYPE dk_drives[] = {{"DK1", 2048}, {"DK4", 8192}, {"DK10", 20480}};
const DRIVE_TYPE dc_drives[] = {{"CD4", 4 * 1024 * 1024}};

const DRIVE_TYPE &drive_of(UNIT *unit)
{
    uint32_t row = (unit->flags & DRIVE_MASK) >> DRIVE_SHIFT;
    // No modifier of DC selects a drive type, so its flag bits are not consulted.
    if (device_of_unit(unit) == &disk_dc_dev)
        return dc_drives[0];
    // Two bits can hold 3 but the table ends at row 2; row 3 falls back to DK1.
    return dk_drives[row < 3 ? row : 0];
}

// Changes only the capacity. drive_of reads the type from the unit flags, so name and size agree
// only if the flags take the same match value, for example 0x1000000 for row 1, DK4.
sim_status set_drive(UNIT *unit, int32_t match, const char *, void *)
{
    // An attach may have sized the unit from its container, and a new capacity would no longer fit
    // it.
    if (unit->flags & UNITF_ATTACHED)
        return SCPE_ALATT;
    uint32_t row = (static_cast<uint32_t>(match) & DRIVE_MASK) >> DRIVE_SHIFT;
    unit->capacity = dk_drives[row].capacity;
    return SCPE_OK;
}

sim_status disk_attach(UNIT *unit, const char *text)
{
    DEVICE *dev = device_of_unit(unit);
    uint32_t sector_size = dev == &disk_dc_dev ? 2048 : 512;
    uint32_t element_size = dev == &disk_dc_dev ? 2 : 1;
    return sim_disk_attach(unit, text, sector_size, element_size, unit->flags & DK_NOAUTOSIZE,
                           DK_DEBUG_DISKIO, disk_drive_type(unit), 0);
}

// Stops at the first unit that fails; the units after it are then not reset.
sim_status disk_reset(DEVICE *dev)
{
    for (uint32_t i = 0; i < dev->unit_count; ++i) {
        sim_status st = sim_disk_reset(&dev->units[i]);
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

constexpr uint32_t DK_UNIT_FLAGS = UNITF_ATTACHABLE | UNITF_CAN_BE_RO | UNITF_FIX_CAPACITY;

// No drive type is given in the flags, which means row 0, so the capacities must equal that of
// DK1.
UNIT dk_units[4] = {
    {.flags = DK_UNIT_FLAGS, .capacity = 2048},
    {.flags = DK_UNIT_FLAGS, .capacity = 2048},
    {.flags = DK_UNIT_FLAGS, .capacity = 2048},
    {.flags = DK_UNIT_FLAGS, .capacity = 2048},
};
UNIT dc_units[1] = {{.flags = DK_UNIT_FLAGS, .capacity = 4 * 1024 * 1024}};

// The autosize pair has no routine: it changes just the flag bit, which disk_attach reads at the
// next attach.
MODTAB dk_modifiers[] = {
    {DRIVE_MASK, 0u << DRIVE_SHIFT, "DK1", "DK1", set_drive, nullptr, nullptr, "1 MB drive"},
    {DRIVE_MASK, 1u << DRIVE_SHIFT, "DK4", "DK4", set_drive, nullptr, nullptr, "4 MB drive"},
    {DRIVE_MASK, 2u << DRIVE_SHIFT, "DK10", "DK10", set_drive, nullptr, nullptr, "10 MB drive"},
    {DK_NOAUTOSIZE, 0, "autosize", "AUTOSIZE", nullptr, nullptr, nullptr, "Size from container"},
    {DK_NOAUTOSIZE, DK_NOAUTOSIZE, "noautosize", "NOAUTOSIZE", nullptr, nullptr, nullptr,
     "Keep the drive's size"},
    {MODF_EXTENDED | MODF_UNIT | MODF_VALUE_REQUIRED, 0, "FORMAT", "FORMAT", sim_disk_set_format,
     sim_disk_show_format, nullptr, "Container format"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

MODTAB dc_modifiers[] = {
    {MODF_EXTENDED | MODF_UNIT | MODF_VALUE_REQUIRED, 0, "FORMAT", "FORMAT", sim_disk_set_format,
     sim_disk_show_format, nullptr, "Container format"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEBTAB disk_debug[] = {
    {"DISKIO", DK_DEBUG_DISKIO, "disk library activity"},
    {nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// The machine's commands

// Parses "unit lba count [value]"; false with *status set on bad input.
bool parse_transfer(const char *text, UNIT **unit, uint32_t *lba, uint32_t *count,
                    uint32_t *value, bool with_value, sim_status *status)
{
    char word[CMD_LINE_SIZE];
    text = scan_token(text, word);
    if (!lookup_unit(word, unit) || !*unit) {
        *status = SCPE_NXUN;
        return false;
    }
    // In the order of the words on the line. Without with_value the third target is left
    // untouched, so a caller that uses it must set it first.
    uint32_t *targets[] = {lba, count, value};
    int n = with_value ? 3 : 2;
    for (int i = 0; i < n; ++i) {
        text = scan_token(text, word);
        sim_status st;
        *targets[i] = static_cast<uint32_t>(parse_unsigned(word, 10, 0xFFFFFFFF, &st));
        // A missing word arrives empty and is refused like a malformed number. Words after the
        // last one expected are ignored.
        if (!word[0] || st != SCPE_OK) {
            *status = SCPE_ARG;
            return false;
        }
    }
    *status = SCPE_OK;
    return true;
}

uint32_t sector_size_of(UNIT *unit)
{
    auto *ctx = static_cast<DISK_CTX *>(unit->lib_context);
    return ctx ? ctx->sector_size : 512;
}

// addresses comes from the command table: 0 for WRSECT, which needs a byte value, and 1 for
// WRADDR, which takes none.
sim_status write_command(int32_t addresses, const char *text)
{
    UNIT *unit;
    uint32_t lba, count, value = 0;
    sim_status st;
    if (!parse_transfer(text, &unit, &lba, &count, &value, !addresses, &st))
        return st;
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    uint32_t size = sector_size_of(unit);
    // Only the low byte of the value is kept: 300 fills the sectors with 44.
    std::vector<uint8_t> data(size_t{count} * size, static_cast<uint8_t>(value));
    // For WRADDR, each 4-byte word of a sector holds that sector's LBA in host byte order: lba 100
    // and count 2 give 128 words of 100, then 128 of 101.
    for (uint32_t s = 0; addresses && s < count; ++s)
        for (uint32_t w = 0; w < size; w += 4) {
            uint32_t address = lba + s;
            memcpy(&data[size_t{s} * size + w], &address, 4);
        }
    uint32_t done = 0;
    st = sim_disk_wrsect(unit, lba, data.data(), &done, count);
    if (st != SCPE_OK)
        out_fprintf(stdout, "%s: wrote %u, %s\n", unit_display_name(unit), done, status_text(st));
    return st;
}

sim_status read_command(int32_t, const char *text)
{
    UNIT *unit;
    uint32_t lba, count, value;
    sim_status st;
    if (!parse_transfer(text, &unit, &lba, &count, &value, false, &st))
        return st;
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    uint32_t size = sector_size_of(unit);
    // The 0xEE filler makes bytes that the read left alone visible in the output.
    std::vector<uint8_t> data(size_t{count} * size, 0xEE);
    uint32_t done = 0;
    st = sim_disk_rdsect(unit, lba, data.data(), &done, count);
    std::string line;
    char hex[8];
    // Runs over the sectors requested, not those done, so a short read still prints count bytes.
    for (uint32_t s = 0; s < count; ++s) {
        snprintf(hex, sizeof hex, " %02X", data[size_t{s} * size]);
        line += hex;
    }
    // Printed on failure too, with the status text at the end. After WRSECT DK0 8 2 65, RDSECT DK0
    // 8 2 prints "DK0 8: read 2, 41 41".
    out_fprintf(stdout, "%s %u: read %u,%s%s%s\n", unit_display_name(unit), lba, done,
                line.c_str(), st ? " " : "", st ? status_text(st) : "");
    return st;
}

CMDTAB disk_commands[] = {
    {"WRSECT", write_command, 0, "WRSECT unit lba count byte", nullptr, nullptr},
    {"WRADDR", write_command, 1, "WRADDR unit lba count", nullptr, nullptr},
    {"RDSECT", read_command, 0, "RDSECT unit lba count", nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

sim_status cpu_reset(DEVICE *)
{
    vm_command_table = disk_commands;
    return SCPE_OK;
}

UNIT cpu_units[1] = {};

}   // namespace

const char *disk_drive_type(UNIT *unit)
{
    return drive_of(unit).name;
}

DEVICE disk_cpu_dev = {
    .name = "CPU", .units = cpu_units, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = cpu_reset,
};

DEVICE disk_dk_dev = {
    .name = "DK", .units = dk_units, .modifiers = dk_modifiers, .unit_count = 4,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = disk_reset, .attach = disk_attach, .detach = sim_disk_detach,
    .flags = DEVF_TYPE_DISK | DEVF_SECTORS | DEVF_DEBUG, .debug_table = disk_debug,
};

// Without DEVF_SECTORS, unlike DK, as the capacity here counts bytes.
DEVICE disk_dc_dev = {
    .name = "DC", .units = dc_units, .modifiers = dc_modifiers, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = disk_reset, .attach = disk_attach, .detach = sim_disk_detach,
    .flags = DEVF_TYPE_DISK | DEVF_DEBUG, .debug_table = disk_debug,
};

// The null entry ends the list; the test fixture's TearDown walks the devices up to it.
DEVICE *device_list[] = {&disk_cpu_dev, &disk_dk_dev, &disk_dc_dev, nullptr};
