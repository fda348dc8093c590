// kelvar: the VAXstation 4000-60 (KA46).

#include "framework/sim_machine.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const char *simulator_name = "VAXstation 4000-60 (KA46)";

// SHOW CPU MODEL shows the start-up name; MODEL is always 0.
const BOARD_MODEL board_model = {{"VAXstation 4000-60 (KA46)", "VAXstation 4000-60 (KA46)"}, "ka46a.bin", 0x1200000E};

DEVICE *device_list[] = {
    &cpu_dev,
    &tlb_dev,
    nullptr,
};
