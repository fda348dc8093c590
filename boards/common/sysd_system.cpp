// The parts of SYSD that the KA42, KA41 and KA410 forms share: the halt
// code, memory error and interrupt registers of the first four longwords
// at 0x20080000, and the configuration and test register at 0x20020000
// with the I/O reset behind it.

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/system_devices.h"
#include "devices/video_devices.h"
#include "framework/scp.h"

int32_t vc_org = 0;
int32_t vc_sel = 0;

SYSD_REGISTERS sysd_regs = {};

int32_t sysd_system_rd(uint32_t pa)
{
    switch ((pa >> 2) & 3) {
    case 0:
        return sysd_regs.hltcod;
    case 1:
        return sysd_regs.mser & 0x143;
    case 2:
        return sysd_regs.mear & 0x7FFF;
    default:
        return (int_mask & 0xFF) | (vc_org & 0xFF) << 8 | (vc_sel & 1) << 16 |
               static_cast<int32_t>(static_cast<uint32_t>(int_req & 0xFF) << 24);
    }
}

void sysd_system_wr(uint32_t pa, int32_t value, int32_t)
{
    switch ((pa >> 2) & 3) {
    case 0:
        sysd_regs.hltcod = value;
        break;
    case 1:
        // Bits 1:0 come from the value; a 1 in bit 6 clears bit 6.
        sysd_regs.mser = (((value ^ sysd_regs.mser) & 3) ^ sysd_regs.mser) & ~(value & 0x40);
        break;
    case 2:
        break;
    default:
        // Each byte lane is its own register.
        switch (pa & 3) {
        case 0:
            int_mask = value & 0xFF;
            board_update_interrupts();
            break;
        case 1:
            vc_org = value & 0xFF;
            break;
        case 2:
            vc_sel = value & 1;
            break;
        default:
            int_req &= ~(value & 0xFF);
            break;
        }
        break;
    }
}

int32_t cfgtst_rd(uint32_t)
{
    return sysd_regs.cfgtst;
}

void cfgtst_cursor_test(bool set)
{
    sysd_regs.cfgtst = set ? sysd_regs.cfgtst | 0x10 : sysd_regs.cfgtst & ~0x10;
}

// Resets the devices after SYSD (CLK on) and the framework's own.
void ioreset_wr(uint32_t, int32_t, int32_t)
{
    for (uint32_t i = 0; device_list[i]; ++i)
        if (device_list[i] == &clk_dev) {
            reset_devices_from(i);
            return;
        }
}

bool sysd_device_enabled(const char *name)
{
    DEVICE *dev = board_device(name);
    return dev && !(dev->flags & DEVF_DISABLED);
}

int32_t sysd_option_bits(int32_t cfg, const SYSD_OPTION_BITS *options, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (sysd_device_enabled(options[i].device))
            cfg = (cfg & ~options[i].clear) | options[i].set;
    return cfg;
}
