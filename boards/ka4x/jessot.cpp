// jessot: the VAXstation 4000-VLC (KA48).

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

const char *simulator_name = "VAXstation 4000-VLC (KA48)";

// SHOW CPU MODEL shows the start-up name; MODEL is always 0.
const BOARD_MODEL board_model = {{"VAXstation 4000-VLC (KA48)", "VAXstation 4000-VLC (KA48)"}, "ka48a.bin", 0x1400000E};

// The memory bits count the whole memory; VAXSTATION is answered
// with a message.
const KA4X_VARIANT ka4x_variant = {0, true};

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
    &lk_dev,
    &vs_dev,
    &xs_dev,
    nullptr,
};
