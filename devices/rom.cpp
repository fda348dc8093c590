// ROM: the 256 KB boot ROM the CPU starts from.
//
// The image is kept as longwords, zero until something is loaded (LOAD -R,
// or the board's boot path): a first longword of zero tells the boot routine
// that no image is there.  Its longwords at 0x20-0x3F are the device
// interrupt vectors the board hands out.  The boot ROM's self-test timing
// loops expect ROM-resident code to run at about 500 thousand instructions
// per second, so every access takes the timer library's calibrated delay
// unless the unit is set NODELAY.

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"
#include "host/sim_timer.h"
#include "vax/board.h"

constexpr uint32_t ROM_LONGWORDS = ROM_SIZE / 4;

// The image lives for the whole process, zero until loaded.
static uint32_t rom_storage[ROM_LONGWORDS];
uint32_t *rom_image = rom_storage;
constexpr uint32_t ROM_INDEX_MASK = ROM_LONGWORDS - 1;

UNIT rom_unit = {
    .flags = UNITF_FIX_CAPACITY | UNITF_BINARY_K | ROM_UNIT_DELAY,
    .capacity = ROM_SIZE,
};

int32_t rom_rd(uint32_t pa)
{
    uint32_t value = rom_image[(pa >> 2) & ROM_INDEX_MASK];
    if (rom_unit.flags & ROM_UNIT_DELAY)
        value = sim_rom_delay_read(value);
    return static_cast<int32_t>(value);
}

void rom_write_byte(uint32_t pa, int32_t value)
{
    uint32_t shift = (pa & 3) * 8;
    uint32_t &longword = rom_image[(pa >> 2) & ROM_INDEX_MASK];
    longword = (longword & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFF) << shift);
}

// EXAMINE and DEPOSIT ROM n: one longword at a longword address.
static sim_status rom_check_address(sim_addr addr)
{
    if (addr & 3)
        return SCPE_ARG;
    if (addr >= ROM_SIZE)
        return SCPE_NXM;
    return SCPE_OK;
}

static sim_status rom_examine(sim_value *value, sim_addr addr, UNIT *, int32_t)
{
    sim_status st = rom_check_address(addr);
    if (st == SCPE_OK && value)
        *value = rom_image[addr >> 2];
    return st;
}

static sim_status rom_deposit(sim_value value, sim_addr addr, UNIT *, int32_t)
{
    sim_status st = rom_check_address(addr);
    if (st == SCPE_OK)
        rom_image[addr >> 2] = static_cast<uint32_t>(value);
    return st;
}


static sim_status rom_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    out_fprintf(st,
                "Read-only memory (ROM)\n\n"
                "The boot ROM consists of a single unit, simulating the 256KB boot ROM.  It has\n"
                "no registers.  The boot ROM is loaded with a binary byte stream using the \n"
                "LOAD -r command:\n\n"
                "ROM accesses a use a calibrated delay that slows ROM-based execution to\n"
                "about 500K instructions per second.  This delay is required to make the\n"
                "power-up self-test routines run correctly on very fast hosts.\n");
    help_print_set_commands(st, dev, 1);
    return SCPE_OK;
}

static const char *rom_description(DEVICE *)
{
    return "read-only memory";
}

static MODTAB rom_modifiers[] = {
    {ROM_UNIT_DELAY, 0, "fast access", "NODELAY", nullptr, nullptr, nullptr,
     "Disable calibrated ROM access speed"},
    {ROM_UNIT_DELAY, ROM_UNIT_DELAY, "1usec calibrated access", "DELAY", nullptr, nullptr,
     nullptr, "Enable calibrated ROM access speed"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEVICE rom_dev = {
    .name = "ROM", .units = &rom_unit, .modifiers = rom_modifiers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 18, .addr_step = 4, .data_radix = 16, .data_width = 32,
    .examine = rom_examine, .deposit = rom_deposit,
    .help = rom_help, .description = rom_description,
};
