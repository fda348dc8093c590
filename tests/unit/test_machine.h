// A stand-in machine for the framework's unit tests.
#pragma once

#include <string>

#include "framework/scp.h"

// Devices of the stand-in, in device_list order: CPU (1 unit, registers
// PC, R0, WIDE, ARR, CIRC, FIT8; debug flags), RZ (9 attachable units of
// 100 sectors, per-unit register POS, the modifiers below), TTY (1 unit,
// register PC shared with CPU), DISK0 (disabled, may be enabled; counts its
// resets), MEM (one unit of 32 bytes, addressed in 16-bit words (step 2), buffered
// in memory), DZ (a
// multiplexer-type device with debug flags), EXM (256 bytes behind
// examine/deposit routines, registers of every kind), FD (two units of
// 16-bit words without routines: memory is the attached file or its memory
// image).
extern DEVICE test_cpu_dev, test_rz_dev, test_tty_dev, test_off_dev, test_mem_dev, test_dz_dev;
extern DEVICE test_exm_dev, test_fd_dev;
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

// RZ modifiers: plain rows LOCKED / WRITEENABLED (unit flag bit 16),
// extended rows FORMAT=name (device level, value required, quoted allowed),
// LABEL=text (unit level, case kept), MODE (device level, stores 7 into
// test_rz_mode through its descriptor), SECRET (not shown; its display shows
// the value given with SHOW RZ SECRET=x).
constexpr uint32_t TEST_RZ_LOCKED = 1u << UNITF_PRIVATE_SHIFT;
extern char test_rz_format[64];
extern char test_rz_label[64];
extern uint32_t test_rz_mode;
extern int test_off_resets;

// What the stand-in's board_load last received, and what it returns.
struct TestLoadCall {
    int calls;
    bool had_stream;
    std::string text;
    std::string name;
    int32_t dump;
    sim_status result;
};
extern TestLoadCall test_load;

// EXM's memory and registers.
extern uint8_t test_exm_bytes[256];
extern uint32_t test_exm_r[16];   // R[0..15], 32-bit hex
extern uint32_t test_exm_ro;      // RO: read-only
extern uint32_t test_exm_hid;     // HID: hidden from STATE
extern uint32_t test_exm_nz;      // NZ: zero refused
extern uint32_t test_exm_csr;     // CSR: 16 bits with bit fields
extern uint32_t test_exm_chr;     // CHR: symbolic, 8 bits
extern uint32_t test_exm_count;   // COUNT: decimal with commas

// The stand-in's symbolic layer: with switch W it prints and parses two
// values as one 16-bit hex word (low byte first), with switch A it prints
// one value as a quote and its character; it parses a text starting with a
// quote into one value per character.  Everything else it declines.
