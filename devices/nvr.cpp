// NVR: 1 KB of battery-backed memory.
//
// Each NVR location is one longword of the buffer; the guest sees it in a
// window of longwords with the data on bits 9:2.  The first 14 longwords of
// the window are the watch chip's registers.  Attached to a host file, the
// buffer is that file's contents (256 little-endian longwords, longword i
// being location i) and is written back at detach, so what the guest stored
// survives the simulator run; the attach also makes the watch chip report
// valid time and a good battery.

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"

// The NVR lives for the whole process, zero at start.
static uint32_t nvr_storage[NVR_LONGWORDS];
uint32_t *nvr_buffer = nvr_storage;

// Longwords of the window that are watch chip registers.
constexpr uint32_t NVR_WTC_REGISTERS = 14;

UNIT nvr_unit = {
    .flags = UNITF_FIX_CAPACITY | UNITF_ATTACHABLE | UNITF_BINARY_K,
    .capacity = NVR_BYTES,
};

static uint32_t nvr_index(uint32_t pa)
{
    return ((pa - NVR_BASE) >> 2) & (NVR_LONGWORDS - 1);
}

int32_t nvr_rd(uint32_t pa)
{
    uint32_t i = nvr_index(pa);
    if (i < NVR_WTC_REGISTERS)
        return wtc_rd(static_cast<int32_t>(i)) << 2;
    return static_cast<int32_t>(nvr_buffer[i] << 2);
}

void nvr_wr(uint32_t pa, int32_t value, int32_t)
{
    uint32_t i = nvr_index(pa);
    if (i < NVR_WTC_REGISTERS) {
        wtc_wr(static_cast<int32_t>(i), value >> 2);
        return;
    }
    uint32_t shift = (pa & 3) * 8;
    uint32_t byte = (static_cast<uint32_t>(value) >> 2) & 0xFF;
    nvr_buffer[i] = (nvr_buffer[i] & ~(0xFFu << shift)) | (byte << shift);
}

sim_status nvr_load_byte(uint32_t offset, uint8_t byte)
{
    if (offset >= NVR_BYTES)
        return SCPE_NXM;
    uint32_t shift = (offset & 3) * 8;
    uint32_t &longword = nvr_buffer[offset >> 2];
    longword = (longword & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
    return SCPE_OK;
}

// EXAMINE and DEPOSIT NVR n: one longword at a longword address.
static sim_status nvr_check_address(sim_addr addr)
{
    if (addr & 3)
        return SCPE_ARG;
    if (addr >= NVR_BYTES)
        return SCPE_NXM;
    return SCPE_OK;
}

static sim_status nvr_examine(sim_value *value, sim_addr addr, UNIT *, int32_t)
{
    sim_status st = nvr_check_address(addr);
    if (st == SCPE_OK && value)
        *value = nvr_buffer[addr >> 2];
    return st;
}

static sim_status nvr_deposit(sim_value value, sim_addr addr, UNIT *, int32_t)
{
    sim_status st = nvr_check_address(addr);
    if (st == SCPE_OK)
        nvr_buffer[addr >> 2] = static_cast<uint32_t>(value);
    return st;
}

// The buffer is the unit's memory image, which an attached file fills.
static sim_status nvr_reset(DEVICE *)
{
    nvr_unit.file_buffer = nvr_buffer;
    return SCPE_OK;
}

static sim_status nvr_attach(UNIT *unit, const char *file)
{
    unit->flags |= UNITF_BUFFERABLE;
    sim_status st = unit_attach_file(unit, file);
    if (st != SCPE_OK) {
        unit->flags &= ~(UNITF_BUFFERABLE | UNITF_BUFFERED);
        return st;
    }
    // The whole buffer goes back to the file at detach, also when the file
    // was new or shorter (the high-water mark counts longwords).
    unit->high_water = NVR_LONGWORDS;
    wtc_set_valid();
    return SCPE_OK;
}

static sim_status nvr_detach(UNIT *unit)
{
    sim_status st = unit_detach_file(unit);
    if (unit->flags & UNITF_ATTACHED)
        return st;
    unit->flags &= ~(UNITF_BUFFERABLE | UNITF_BUFFERED);
    wtc_set_invalid();
    return st;
}

static sim_status nvr_help(FILE *st, DEVICE *, UNIT *, int32_t, const char *)
{
    out_fprintf(st, "Non-volatile Memory (NVR)\n\n");
    out_fprintf(st, "The NVR simulates %d bytes of battery-backed up memory.\n",
                static_cast<int>(NVR_BYTES));
    out_fprintf(st,
                "When the simulator starts, NVR is cleared to 0, and the battery-low indicator\n"
                "is set.  Alternately, NVR can be attached to a file.  This allows the NVR\n"
                "state to be preserved across simulator runs.  Successfully attaching an NVR\n"
                "image clears the battery-low indicator.\n\n");
    return SCPE_OK;
}

static const char *nvr_description(DEVICE *)
{
    return "non-volatile memory";
}

DEVICE nvr_dev = {
    .name = "NVR", .units = &nvr_unit, .unit_count = 1,
    .addr_radix = 16, .addr_width = 10, .addr_step = 4, .data_radix = 16, .data_width = 32,
    .examine = nvr_examine, .deposit = nvr_deposit, .reset = nvr_reset,
    .attach = nvr_attach, .detach = nvr_detach,
    .help = nvr_help, .description = nvr_description,
};
