// A stand-in machine for the framework's unit tests.

#include "test_machine.h"

#include <cstddef>

const char *simulator_name = "Test Machine";
const bool machine_has_video = false;
void (*const machine_init_hook)(void) = nullptr;

uint32_t test_cpu_pc;
uint32_t test_cpu_r0;
uint64_t test_cpu_wide;
uint16_t test_cpu_array[4];
uint32_t test_cpu_circular[4];
uint8_t test_cpu_fit;
TestPair test_cpu_pairs[3];
static uint32_t test_tty_pc;

static UNIT test_cpu_units[1] = {};
static UNIT test_rz_units[9] = {};
static UNIT test_tty_units[1] = {};
static UNIT test_off_units[1] = {};

static REGTAB test_cpu_regs[] = {
    reg_hex("PC", &test_cpu_pc, 32, "program counter"),
    reg_hex("R0", &test_cpu_r0, 32, "general register 0"),
    reg_hex("WIDE", &test_cpu_wide, 64, "a 64-bit register"),
    reg_array("ARR", test_cpu_array, 16, 12, 4, "12-bit array in 16-bit elements"),
    {"CIRC", test_cpu_circular, 16, 32, 0, 4, "circular array", nullptr, 1, 0, REGF_CIRCULAR},
    reg_hex("FIT8", &test_cpu_fit, 8, "byte register", REGF_FIT),
    {"FIELD", &test_cpu_r0, 16, 4, 8, 1, "bits 11:8 of R0", nullptr, 0, 0, 0},
    {"PAIRB", &test_cpu_pairs[0].b, 16, 32, 0, 3, "b of each pair", nullptr, 0,
     sizeof(TestPair), REGF_STRUCT},
    reg_end(),
};

static REGTAB test_rz_regs[] = {
    {"POS", &test_rz_units[0].position, 10, 32, 0, 9, "position of each unit", nullptr, 0, 0,
     REGF_PER_UNIT},
    reg_end(),
};

static REGTAB test_tty_regs[] = {
    reg_hex("PC", &test_tty_pc, 32, "a second PC"),
    reg_end(),
};

static DEBTAB test_cpu_debug[] = {
    {"INTR", 0x1, "interrupts"},
    {"EVENT", 0x2000000, "clashes in mask with the framework's EVENT"},
    {nullptr, 0, nullptr},
};

DEVICE test_cpu_dev = {
    .name = "CPU", .units = test_cpu_units, .registers = test_cpu_regs, .unit_count = 1,
    .addr_radix = 16, .addr_width = 32, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .flags = DEVF_DEBUG, .debug_table = test_cpu_debug,
};
DEVICE test_rz_dev = {
    .name = "RZ", .units = test_rz_units, .registers = test_rz_regs, .unit_count = 9,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
};
DEVICE test_tty_dev = {
    .name = "TTY", .units = test_tty_units, .registers = test_tty_regs, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
};
DEVICE test_off_dev = {
    .name = "DISK0", .units = test_off_units, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_DISABLED | DEVF_CAN_DISABLE,
};

DEVICE *device_list[] = {
    &test_cpu_dev, &test_rz_dev, &test_tty_dev, &test_off_dev, nullptr,
};
