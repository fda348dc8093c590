// A stand-in machine for the framework's unit tests.
#pragma once

#include "framework/scp.h"

// Devices of the stand-in, in device_list order: CPU (1 unit, registers
// PC, R0, WIDE, ARR, CIRC, FIT8), RZ (9 units, per-unit register POS),
// TTY (1 unit, register PC shared with CPU), DISK0 (disabled).
extern DEVICE test_cpu_dev, test_rz_dev, test_tty_dev, test_off_dev;
extern uint32_t test_cpu_pc;
extern uint32_t test_cpu_r0;
extern uint64_t test_cpu_wide;
extern uint16_t test_cpu_array[4];
extern uint32_t test_cpu_circular[4];
extern uint8_t test_cpu_fit;
struct TestPair {
    uint32_t a;
    uint32_t b;
};
extern TestPair test_cpu_pairs[3];
