// hollan: the MicroVAX 3100 M10e/M20e (KA41-D).

#include "boards/common/sysd.h"
#include "boards/ka41/ka41.h"
#include "devices/ncr5380.h"
#include "devices/serial_devices.h"
#include "devices/system_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const char *simulator_name = "MicroVAX 3100 M10e/M20e (KA41-D)";

const BOARD_MODEL board_model = {{"MicroVAX 3100 M10e/M20e", "VAXserver 3100 M10e/M20e"}, "ka41d.bin", 0x0A000005};

// BOOT marks the model in the image's byte 4 (1 MicroVAX, 2 VAXserver).
const KA41_VARIANT ka41_variant = {0xFFFFFF00, 0, {1, 2}, true};

// The configuration register shows the server model (MODEL 0).
const bool sysd_cfgtst_shows_model = true;

// The DZ's requests and the line of the console on the server model.
const DZ_BOARD dz_board = {0x80, 0x40, 3};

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
    &rz_dev,
    &rzb_dev,
    &xs_dev,
    nullptr,
};
