// SYSD of the KA4x boards: the halt code, the DMA map base, the interrupt
// mask and requests, the diagnostic display, the parity control register
// and a free-running counter at 0x20080000; the configuration and test
// register at 0x20020000 with the I/O reset behind it.  There is no
// interval timer, so the device has no unit activity.

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "boards/ka4x/ka4x.h"
#include "framework/scp.h"
#include "framework/sim_machine.h"
#include "vax/vax_cpu.h"


static int32_t sysd_hltcod = 0;
static int32_t sysd_cfgtst = 0x100;
static int32_t sysd_led = 0;
static int32_t sysd_parctl = 0xF0;
static uint32_t sysd_counter = 0;   // 16 bits

// Bits 0, 8, 16 and 24 of the parity control register are the guest's.
constexpr uint32_t PARCTL_WRITABLE = 0x01010101;
constexpr uint32_t PARCTL_READABLE = 0x830707F1;

int32_t sysd_rd(uint32_t pa)
{
    switch ((pa >> 2) & 7) {
    case 0:
        return sysd_hltcod;
    case 2:
        return ka4x_mapbase;
    case 3:
        return (int_mask & 0xFF) | static_cast<int32_t>(static_cast<uint32_t>(int_req & 0xFF) << 24);
    case 5:
        return static_cast<int32_t>(static_cast<uint32_t>(sysd_parctl) & PARCTL_READABLE);
    case 7:
        // Every read moves the counter on by 5; it shows in both halves.
        sysd_counter = (sysd_counter + 5) & 0xFFFF;
        return static_cast<int32_t>(sysd_counter << 16 | sysd_counter);
    default:   // +4, +0x10 (the display is never read back), +0x18
        return 0;
    }
}

void sysd_wr(uint32_t pa, int32_t value, int32_t)
{
    switch ((pa >> 2) & 7) {
    case 0:
        sysd_hltcod = value;
        break;
    case 2:
        ka4x_mapbase = value;
        break;
    case 3:
        // Lane 0 is the mask, lane 3 clears requests; lanes 1 and 2 have
        // nothing behind them.
        if ((pa & 3) == 0) {
            int_mask = value & 0xFF;
            board_update_interrupts();
        } else if ((pa & 3) == 3) {
            int_req &= ~(value & 0xFF);
        }
        break;
    case 4:
        sysd_led = value;
        break;
    case 5: {
        auto old = static_cast<uint32_t>(sysd_parctl);
        sysd_parctl = static_cast<int32_t>((old & ~PARCTL_WRITABLE) |
                                           (static_cast<uint32_t>(value) & PARCTL_WRITABLE));
        break;
    }
    case 7:
        sysd_counter = (static_cast<uint32_t>(value) >> 16) & 0xFFFF;
        break;
    default:
        break;
    }
}

// Two bits per 8 MB of memory, from bit 0 up; a 32 MB step also sets the
// pair nine bits higher.
uint32_t ka4x_memory_bits(uint64_t memory_bytes)
{
    constexpr int64_t MB = 1 << 20;
    int64_t m = static_cast<int64_t>(memory_bytes) - ka4x_variant.memory_bits_offset;
    uint32_t bits = 0;
    for (uint32_t s = 0; m > 0 && s < 32; s += 2) {
        bits |= 3u << s;
        if (m >= 32 * MB) {
            bits |= s + 9 < 31 ? 3u << (s + 9) : 0;
            m -= 32 * MB;
        } else {
            m -= 8 * MB;
        }
    }
    return bits;
}

int32_t cfgtst_rd(uint32_t)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sysd_cfgtst) |
                                ka4x_memory_bits(cpu_memory_bytes()));
}

// Resets SYSD and every device after it, then the framework's own; the
// guest must then program the map base again.
void ioreset_wr(uint32_t, int32_t, int32_t)
{
    for (uint32_t i = 0; device_list[i]; ++i)
        if (device_list[i] == &sysd_dev) {
            reset_devices_from(i);
            return;
        }
}

// The halt code, the mask and the requests survive a reset.
sim_status sysd_reset(DEVICE *)
{
    ka4x_mapbase = 0;
    sysd_cfgtst = 0x100;
    sysd_led = 0;
    sysd_parctl = 0xF0;
    sysd_counter = 0;
    vm_command_table = board_command_table;
    return SCPE_OK;
}

static const char *sysd_description(DEVICE *)
{
    return "system devices";
}

static UNIT sysd_unit = {};

static REGTAB sysd_registers[] = {
    reg_hex("CONISP", &CONISP, 32, "console ISP"),
    reg_hex("CONPC", &CONPC, 32, "console PD"),
    reg_hex("CONPSL", &CONPSL, 32, "console PSL"),
    reg_hex("CFGTST", &sysd_cfgtst, 16, "KA460 config/test"),
    reg_hex("HLTCOD", &sysd_hltcod, 32, "KA460 halt code"),
    reg_hex("MAPBASE", &ka4x_mapbase, 32, "KA460 DMA map base"),
    reg_hex("LED", &sysd_led, 16, "KA460 diag display"),
    reg_hex("PARCTL", &sysd_parctl, 32, "KA460 parity control"),
    reg_end(),
};

DEVICE sysd_dev = {
    .name = "SYSD", .units = &sysd_unit, .registers = sysd_registers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = sysd_reset, .description = sysd_description,
};
