// The KA42 form of the interrupt, console and boot hooks.  The
// interrupt evaluation has the CRDERR level when the board says so.  A
// board with its own forms defines all of these itself.

#include "boards/common/board_common.h"
#include "framework/scp.h"

int32_t board_eval_int()
{
    return board_common_eval_int(board_has_crd_level);
}

int32_t board_get_vector(int32_t level)
{
    return board_common_get_vector(level, board_has_crd_level);
}

int32_t board_console_halt(int32_t code, int32_t cc)
{
    return board_common_console_halt(code, cc);
}

sim_status board_boot(int32_t, DEVICE *)
{
    return board_common_boot();
}

// The board's BOOT command is installed with the system registers; until
// then the framework's BOOT runs the CPU's boot routine.
sim_status board_boot_command(int32_t, const char *)
{
    return SCPE_NOFNC;
}

void board_vm_init()
{
    cpu_startup();
    save_name = simulator_name;
}
