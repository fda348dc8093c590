// dunmar: the MicroVAX 3100 M76 and VAXstation 3100 M76 (KA43-A).

#include "boards/common/sysd.h"
#include "devices/ncr5380.h"
#include "devices/serial_devices.h"
#include "devices/system_devices.h"
#include "devices/video_devices.h"
#include "devices/xs.h"
#include "framework/sim_machine.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

const char *simulator_name = "MicroVAX 3100 M76 (KA43-A)";

const BOARD_MODEL board_model = {{"MicroVAX 3100 M76", "VAXstation 3100 M76"}, "ka43a.bin",
                                 0x0B000005};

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
    &vc_dev,
    &ve_dev,
    &lk_dev,
    &vs_dev,
    &rz_dev,
    &rzb_dev,
    &xs_dev,
    nullptr,
};
