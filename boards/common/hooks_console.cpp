// The KA42 form of the interrupt, console halt, BOOT command and start-up
// hooks.  The interrupt evaluation has the CRDERR level when the board says
// so.  A board with its own forms defines all of these itself.

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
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

// The board's BOOT command; the system registers' reset installs its
// table.
sim_status board_boot_command(int32_t, const char *text)
{
    return board_common_boot_command(text);
}

CMDTAB board_command_table[] = {
    {"BOOT", board_boot_command, 0, "bo{ot}                   boot simulator\n", nullptr,
     report_stop},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

// The SAVE file carries the machine's name from the start.
void board_vm_init()
{
    cpu_startup();
    save_name = simulator_name;
}
