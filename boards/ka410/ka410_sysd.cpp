// SYSD of the KA410 board: the four system registers at 0x20080000 (no
// scratch longwords and no interval timer), the board's configuration
// register and the 16 KB disk data buffer behind 0x200D0000.

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "framework/scp.h"
#include "vax/vax_cpu.h"

int32_t sysd_rd(uint32_t pa)
{
    return sysd_system_rd(pa);
}

void sysd_wr(uint32_t pa, int32_t value, int32_t length)
{
    sysd_system_wr(pa, value, length);
}

// The configuration register: memory in 2 MB units in bits 2:0 (0 for 2 MB
// and below, and again for 16 MB), which video option is there, the
// Ethernet controller and the server model.
static int32_t ka410_build_cfgtst()
{
    static const SYSD_OPTION_BITS options[] = {
        {"VC", 0x80, 0}, {"VA", 0x80, 0x08}, {"XS", 0, 0x40},
    };
    uint64_t memory = cpu_memory_bytes();
    int32_t cfg = memory <= 0x200000 ? 0x90 : static_cast<int32_t>((memory >> 21) & 7) | 0x90;
    cfg = sysd_option_bits(cfg, options);
    if (MODEL == 0)
        cfg |= 0x20;
    return cfg;
}

sim_status sysd_reset(DEVICE *)
{
    sysd_regs.mser = 0;
    sysd_regs.mear = 0;
    sysd_regs.cfgtst = ka410_build_cfgtst();
    // The data buffer is the shared store, zero from the start; only its
    // first 16 KB are reached here.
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
    reg_hex("HLTCOD", &sysd_regs.hltcod, 16, "KA410 halt code"),
    reg_hex("MSER", &sysd_regs.mser, 8, "KA410 mem sys err"),
    reg_hex("MEAR", &sysd_regs.mear, 8, "KA410 mem err"),
    reg_hex("CFGTST", &sysd_regs.cfgtst, 8, "KA410 config/test register"),
    reg_end(),
};

DEVICE sysd_dev = {
    .name = "SYSD", .units = &sysd_unit, .registers = sysd_registers, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = sysd_reset, .description = sysd_description,
};
