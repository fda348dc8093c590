// jessot: the VAXstation 4000-VLC (KA48).

#include "framework/sim_machine.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const char *simulator_name = "VAXstation 4000-VLC (KA48)";

// SHOW CPU MODEL shows the start-up name; MODEL is always 0.
const BOARD_MODEL board_model = {{"VAXstation 4000-VLC (KA48)", "VAXstation 4000-VLC (KA48)"}, "ka48a.bin", 0x1400000E};

DEVICE *device_list[] = {
    &cpu_dev,
    &tlb_dev,
    nullptr,
};
