// The KA42 form of the console's EXAMINE/DEPOSIT windows above memory.
// A board with other windows defines both itself.

#include "boards/common/board_common.h"

sim_status board_examine_io(uint32_t pa, sim_value *value)
{
    return board_common_examine_io(pa, value);
}

sim_status board_deposit_io(uint32_t pa, sim_value value)
{
    return board_common_deposit_io(pa, value);
}
