// istrel: the Infoserver 150 VXT (KA41-2).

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

const char *simulator_name = "Infoserver 150 VXT (KA41-2)";

const BOARD_MODEL board_model = {{"Infoserver 150 VXT", "Infoserver 150 VXT"}, "ka412.bin", 0x0A000005};

// One model: the image stays as it is, and every model word changes nothing.
const KA41_VARIANT ka41_variant = {0xFFFFFFFF, 0, {0, 0}, false};

// The configuration register never shows the server model.
const bool sysd_cfgtst_shows_model = false;

// The DZ's requests and the line of the console on the server model.
const DZ_BOARD dz_board = {0x80, 0x40, 0};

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
