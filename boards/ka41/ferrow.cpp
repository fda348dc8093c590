// ferrow: the MicroVAX 3100 M10/M20 (KA41-A).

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

const char *simulator_name = "MicroVAX 3100 M10/M20 (KA41-A)";

const BOARD_MODEL board_model = {{"MicroVAX 3100 M10/M20", "VAXserver 3100 M10/M20"}, "ka41a.bin", 0x0A000005};

// BOOT marks the model in bits 31:24 (0x08) and 7:0 (1 MicroVAX, 2
// VAXserver) of the image's second longword.
const KA41_VARIANT ka41_variant = {0x00FFFF00, 0x08000000, {1, 2}, true};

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
