// OR: four option-ROM slots.
//
// Option boards (video, disk and SCSI controllers) carry ROMs with their
// self-test code, which the boot ROM finds and calls at power-up.  Each slot
// is an OR unit that, while attached by the board's boot routine, has one
// device's option ROM image as its memory buffer and the image size as its
// capacity.  The image's first byte says how its bytes sit in the window:
// one byte per longword (1), one 16-bit word per longword (2) or whole
// longwords (4).

#include "devices/system_devices.h"
#include "framework/sim_output.h"
#include "framework/sim_status.h"
#include "host/sim_timer.h"

constexpr uint32_t OR_BASE = 0x20100000;

UNIT or_units[OPTION_ROM_SLOTS] = {
    {.flags = UNITF_FIX_CAPACITY}, {.flags = UNITF_FIX_CAPACITY},
    {.flags = UNITF_FIX_CAPACITY}, {.flags = UNITF_FIX_CAPACITY},
};

static uint32_t or_value(uint32_t pa)
{
    // A read returns the aligned longword that holds pa.
    uint32_t offset = (pa - OR_BASE) & ~3u;
    const UNIT &slot = or_units[(offset >> 18) & 3];
    auto image = static_cast<const uint8_t *>(slot.file_buffer);
    if (!(slot.flags & UNITF_ATTACHED) || !image || !slot.capacity)
        return 0xFFFFFFFF;
    // The index comes from the offset into the whole window, not into the
    // slot, masked with the image size.
    uint64_t mask = slot.capacity - 1;
    switch (image[0]) {
    case 1:
        return 0xFFFFFF00 | image[(offset >> 2) & mask];
    case 2: {
        uint64_t i = (offset >> 1) & mask;
        return 0xFFFF0000 | image[i] | (uint32_t{image[(i + 1) & mask]} << 8);
    }
    case 4: {
        uint64_t i = offset & mask;
        return image[i] | (uint32_t{image[(i + 1) & mask]} << 8) |
               (uint32_t{image[(i + 2) & mask]} << 16) | (uint32_t{image[(i + 3) & mask]} << 24);
    }
    default:
        return 0xFFFFFFFF;
    }
}

int32_t or_rd(uint32_t pa)
{
    // Every option ROM access is slow, whatever the boot ROM's setting.
    return static_cast<int32_t>(sim_rom_delay_read(or_value(pa)));
}

// A bound slot looks like a unit attached to a read-only buffered file, so
// EXAMINE OR1 n shows image byte n and nothing can write the image.
constexpr uint32_t OR_BOUND_FLAGS = UNITF_ATTACHED | UNITF_BUFFERED | UNITF_READ_ONLY;

static sim_status or_detach(UNIT *slot)
{
    slot->flags &= ~OR_BOUND_FLAGS;
    slot->file_buffer = nullptr;
    slot->capacity = 0;
    slot->high_water = 0;
    return SCPE_OK;
}

void or_detach_all()
{
    for (UNIT &slot : or_units)
        or_detach(&slot);
}

void or_bind(const OPTION_ROM *rom)
{
    if (!rom || !rom->image || rom->unit < 0 || rom->unit >= OPTION_ROM_SLOTS)
        return;
    UNIT &slot = or_units[rom->unit];
    slot.flags |= OR_BOUND_FLAGS;
    slot.file_buffer = const_cast<uint8_t *>(rom->image);
    slot.capacity = rom->size;
    slot.high_water = static_cast<uint32_t>(rom->size);
}

static sim_status or_help(FILE *st, DEVICE *, UNIT *, int32_t, const char *)
{
    out_fprintf(st,
                "Option ROMs (OR)\n\n"
                "The OR simulates the read only memory present on option boards.\n"
                "These ROMs contain the self-test code that is called by the main\n"
                "ROM during system power up. The system uses these ROMs to determine\n"
                "which option boards are present.\n");
    return SCPE_OK;
}

static const char *or_description(DEVICE *)
{
    return "option ROMs";
}

DEVICE or_dev = {
    .name = "OR", .units = or_units, .unit_count = OPTION_ROM_SLOTS,
    .addr_radix = 16, .addr_width = 32, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .detach = or_detach, .help = or_help, .description = or_description,
};
