// The model hook of the boards without a model form of their own: the
// model words change MODEL alone.  A board with its own form defines
// cpu_set_model itself, and this object is then not linked.

#include "boards/common/board_common.h"

sim_status cpu_set_model(UNIT *, int32_t, const char *text, void *)
{
    return board_common_set_model(text);
}
