// NAR: the 32-byte network address ROM.
//
// The guest learns its Ethernet station address from it: each ROM byte sits
// in its own longword of the window.  The ROM holds the address, a 16-bit
// checksum over it, the address reversed, the address again and a test
// pattern; the guest's self-test checks them all.  The address is chosen
// once per process from DEC's block by the Ethernet library's MAC rule,
// unless SET NAR MAC= gives one.

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"
#include "media/sim_ether.h"

constexpr uint32_t NAR_BYTES = NAR_SLOTS * 4;
static const char NAR_DEFAULT_MAC[] = "08:00:2B:00:00:00/24";

static ETH_MAC nar_mac;
static bool nar_mac_chosen = false;
static uint32_t nar_slots[NAR_SLOTS];

static UNIT nar_unit = {
    .flags = UNITF_FIX_CAPACITY,
    .capacity = NAR_BYTES,
};

// 16-bit addition with the carry out of bit 15 added back in.
static uint32_t end_around_add(uint32_t a, uint32_t b)
{
    uint32_t sum = a + b;
    return sum > 0xFFFF ? (sum & 0xFFFF) + 1 : sum;
}

void nar_rom_contents(const uint8_t mac[6], uint32_t slots[NAR_SLOTS])
{
    uint32_t checksum = 0;
    for (int i = 0; i < 6; i += 2) {
        checksum = end_around_add(checksum, checksum);
        checksum = end_around_add(checksum, (uint32_t{mac[i]} << 8) | mac[i + 1]);
    }
    static const uint32_t pattern[8] = {0xFF, 0x00, 0x55, 0xAA, 0xFF, 0x00, 0x55, 0xAA};
    for (int i = 0; i < 6; ++i) {
        slots[i] = mac[i];
        slots[10 + i] = mac[5 - i];
        slots[16 + i] = mac[i];
    }
    slots[6] = checksum >> 8;
    slots[7] = checksum & 0xFF;
    slots[8] = checksum & 0xFF;
    slots[9] = checksum >> 8;
    slots[22] = checksum >> 8;
    slots[23] = checksum & 0xFF;
    for (int i = 0; i < 8; ++i)
        slots[24 + i] = pattern[i];
}

// Reset routine: rebuilds the ROM from the station address, choosing the
// address first when none was chosen yet.
static sim_status nar_build_rom(DEVICE *)
{
    if (!nar_mac_chosen) {
        sim_status st = eth_parse_mac(NAR_DEFAULT_MAC, nar_mac);
        if (st != SCPE_OK)
            return st;
        nar_mac_chosen = true;
    }
    nar_rom_contents(nar_mac, nar_slots);
    return SCPE_OK;
}

int32_t nar_rd(uint32_t pa)
{
    return static_cast<int32_t>(nar_slots[(pa >> 2) & (NAR_SLOTS - 1)]);
}

// EXAMINE and DEPOSIT NAR n: the slot of a longword address.
static sim_status nar_check_address(sim_addr addr)
{
    if (addr & 3)
        return SCPE_ARG;
    if (addr >= NAR_BYTES)
        return SCPE_NXM;
    return SCPE_OK;
}

static sim_status nar_examine(sim_value *value, sim_addr addr, UNIT *, int32_t)
{
    sim_status st = nar_check_address(addr);
    if (st == SCPE_OK && value)
        *value = nar_slots[addr >> 2];
    return st;
}

static sim_status nar_deposit(sim_value value, sim_addr addr, UNIT *, int32_t)
{
    sim_status st = nar_check_address(addr);
    if (st == SCPE_OK)
        nar_slots[addr >> 2] = static_cast<uint32_t>(value);
    return st;
}

static sim_status nar_set_mac(UNIT *, int32_t, const char *value, void *)
{
    if (!value)
        return SCPE_IERR;
    // The parser leaves the address as it was when the text is bad.
    sim_status st = eth_parse_mac(value, nar_mac);
    if (st != SCPE_OK)
        return st;
    nar_mac_chosen = true;
    return nar_build_rom(&nar_dev);
}

static sim_status nar_show_mac(FILE *st, UNIT *, int32_t, const void *)
{
    out_fprintf(st, "MAC=%02X:%02X:%02X:%02X:%02X:%02X", nar_mac[0], nar_mac[1], nar_mac[2],
                nar_mac[3], nar_mac[4], nar_mac[5]);
    return SCPE_OK;
}

static sim_status nar_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    out_fprintf(st,
                "Network address ROM\n\n"
                "The ROM consists of a single unit, simulating the 32 byte\n"
                "network address ROM.\n");
    help_print_set_commands(st, dev, 1);
    help_print_registers(st, dev, 1);
    out_fprintf(st,
                "\nMAC address octets must be delimited by dashes, colons or periods.\n"
                "The controller defaults to a relatively unique MAC address in the range\n"
                "08-00-2B-00-00-00 thru 08-00-2B-FF-FF-FF, which should be sufficient\n"
                "for most network environments.  If desired, the simulated MAC address\n"
                "can be directly set.\n");
    return SCPE_OK;
}

static const char *nar_description(DEVICE *)
{
    return "network address ROM";
}

static MODTAB nar_modifiers[] = {
    {MODF_EXTENDED | MODF_DEVICE | MODF_VALUE_OPTIONAL, 0, "MAC", "MAC=xx:xx:xx:xx:xx:xx",
     nar_set_mac, nar_show_mac, nullptr, "MAC address"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEVICE nar_dev = {
    .name = "NAR", .units = &nar_unit, .modifiers = nar_modifiers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 7, .addr_step = 4, .data_radix = 16, .data_width = 32,
    .examine = nar_examine, .deposit = nar_deposit, .reset = nar_build_rom,
    .help = nar_help, .description = nar_description,
};
