// The KA42 form of the CPU's boot routine: the boot ROM image, then the
// option ROMs.  A board that changes the image on the way (the KA41 boards)
// defines board_boot itself, and this object is then not linked.

#include "boards/common/board_common.h"
#include "framework/sim_status.h"

sim_status board_boot(int32_t, DEVICE *)
{
    sim_status st = board_common_boot();
    if (st != SCPE_OK)
        return st;
    board_bind_option_roms();
    return SCPE_OK;
}
