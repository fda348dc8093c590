// lornet: the MicroVAX 3100-80 (KA47).

#include "boards/common/sysd.h"
#include "boards/ka4x/ka4x.h"
#include "devices/ncr53c94.h"
#include "devices/serial_devices.h"
#include "devices/system_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const char *simulator_name = "MicroVAX 3100-80 (KA47)";

// SHOW CPU MODEL shows the start-up name; MODEL is always 0.
const BOARD_MODEL board_model = {{"MicroVAX 3100-80 (KA47)", "MicroVAX 3100-80 (KA47)"}, "ka47a.bin", 0x1200000E};

// The memory bits leave out the first 8 MB; every word but MICROVAX
// is an invalid argument.
const KA4X_VARIANT ka4x_variant = {8 << 20, false};

// The DZ's requests and the line of the console on the server model.
const DZ_BOARD dz_board = {0x20, 0x10, 3};

DEVICE *device_list[] = {
    &cpu_dev,
    &tlb_dev,
    &rom_dev,
    &nvr_dev,
    &nar_dev,
    &wtc_dev,
    &sysd_dev,
    &clk_dev,
    &or_dev,
    &dz_dev,
    &ncr94_dev,
    &xs_dev,
    nullptr,
};
