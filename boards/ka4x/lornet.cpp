// lornet: the MicroVAX 3100-80 (KA47).

#include "framework/sim_machine.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const char *simulator_name = "MicroVAX 3100-80 (KA47)";

// SHOW CPU MODEL shows the start-up name; MODEL is always 0.
const BOARD_MODEL board_model = {{"MicroVAX 3100-80 (KA47)", "MicroVAX 3100-80 (KA47)"}, "ka47a.bin", 0x1200000E};

DEVICE *device_list[] = {
    &cpu_dev,
    &tlb_dev,
    nullptr,
};
