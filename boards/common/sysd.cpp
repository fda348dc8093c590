// SYSD of the KA42 and KA41 boards: the system registers with the two
// scratch longwords and the interval timer (sysd_timer.cpp), and the
// configuration register of these boards.

#include <cstring>

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/system_devices.h"
#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "vax/vax_cpu.h"

// The memory system error register of the processor side, changed only by
// DEPOSIT; the board's own MSER is the one the guest sees at +4.
static int32_t cpu_mser = 0;
static uint32_t sysd_scratch[2] = {};   // +0x10 and +0x14: plain storage

int32_t sysd_rd(uint32_t pa)
{
    switch ((pa >> 2) & 7) {
    case 4:
        return static_cast<int32_t>(sysd_scratch[0]);
    case 5:
        return static_cast<int32_t>(sysd_scratch[1]);
    case 6:
        return 0;
    case 7:
        return sysd_timer_rd();
    default:
        return sysd_system_rd(pa);
    }
}

void sysd_wr(uint32_t pa, int32_t value, int32_t length)
{
    switch ((pa >> 2) & 7) {
    case 4:
        sysd_scratch[0] = static_cast<uint32_t>(value);
        break;
    case 5:
        sysd_scratch[1] = static_cast<uint32_t>(value);
        break;
    case 6:
        break;
    case 7:
        sysd_timer_wr(value);
        break;
    default:
        sysd_system_wr(pa, value, length);
        break;
    }
}

// The configuration register: memory in 4 MB units less one, which video
// option is there, the Ethernet and disk controllers, the server or
// workstation model and the RD drives that are absent.
static int32_t sysd_build_cfgtst()
{
    static const SYSD_OPTION_BITS options[] = {
        {"VC", 0x80, 0}, {"VA", 0x80, 0x08}, {"VE", 0x80, 0x08},
        {"XS", 0, 0x40}, {"RD", 0, 0x4000},
    };
    int32_t cfg = static_cast<int32_t>((cpu_memory_bytes() >> 22) - 1) | 0x90;
    cfg = sysd_option_bits(cfg, options);
    if (sysd_cfgtst_shows_model && MODEL == 0)
        cfg |= 0x20;
    DEVICE *rd = board_device("RD");
    for (uint32_t i = 0; i < 3; ++i)
        if (!rd || i >= rd->unit_count || !(rd->units[i].flags & UNITF_ATTACHED))
            cfg |= 0x100 << i;
    return cfg | 0x800;
}

sim_status sysd_reset(DEVICE *)
{
    sysd_regs.mser = 0;
    sysd_regs.mear = 0;
    sysd_scratch[0] = sysd_scratch[1] = 0;
    sysd_regs.cfgtst = sysd_build_cfgtst();
    sysd_timer_reset();
    dbuf_size_flag = 1;
    vm_command_table = board_command_table;
    return SCPE_OK;
}

static const char *sysd_description(DEVICE *)
{
    return "system devices";
}

// The configuration register holds up to 0x4FFF, so it is 16 bits wide.
// The guest's MSER has a name of its own, so that RESTORE, which finds
// registers by name, puts its value back where the guest sees it.
static REGTAB sysd_registers[] = {
    reg_hex("CADR", &CADR, 8, "cache disable register"),
    reg_hex("MSER", &cpu_mser, 8, "memory system error register"),
    reg_hex("CONISP", &CONISP, 32, "console ISP"),
    reg_hex("CONPC", &CONPC, 32, "console PD"),
    reg_hex("CONPSL", &CONPSL, 32, "console PSL"),
    reg_hex("HLTCOD", &sysd_regs.hltcod, 16, "KA420 halt code"),
    reg_hex("KA420_MSER", &sysd_regs.mser, 8, "KA420 mem sys err"),
    reg_hex("MEAR", &sysd_regs.mear, 8, "KA420 mem err"),
    reg_hex("CFGTST", &sysd_regs.cfgtst, 16, "KA420 config/test register"),
    reg_end(),
};

DEVICE sysd_dev = {
    .name = "SYSD", .units = &sysd_timer_unit, .registers = sysd_registers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = sysd_reset, .description = sysd_description,
};
