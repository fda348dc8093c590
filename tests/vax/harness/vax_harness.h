// A harness that runs VAX code in the simulated machine without the command
// interpreter: it brings the machine up once, loads raw images into memory
// (or the boot ROM window), sets PC and runs the instruction loop until it
// stops, with an instruction limit.  The guest runner and the CPU's unit
// tests use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/sim_records.h"

// The outcome of one run.
struct GuestRun {
    sim_status stop = 0;          // the loop's status (STOP_HALT, ...)
    bool limit_reached = false;   // the instruction limit ended the run
    uint32_t pc = 0;              // PC when the loop returned
    uint32_t psl = 0;             // PSL (with the condition codes) then
};

// Brings the machine up (the start-up hook and the power-up reset of every
// device); later calls do nothing.
void harness_power_up();
// Returns the machine to its reset state with memory and the ROM image
// cleared: registers zero, PSL 041F0000 (kernel, interrupt stack, IPL 31),
// memory management off, the TB empty, no pending interrupt or trap.
void harness_reset();

// Copies bytes into physical memory, or into the ROM image for addresses in
// the boot ROM window.
void harness_load(uint32_t address, const std::vector<uint8_t> &bytes);
void harness_load_longwords(uint32_t address, const std::vector<uint32_t> &longwords);
// Reads a whole file; false (with the reason) when it cannot.
bool harness_read_file(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// Runs from pc until the loop stops or limit instructions have run (0: no
// limit).
GuestRun harness_run(uint32_t pc, uint64_t limit);

// Physical memory as the guest sees it.
uint32_t harness_read_long(uint32_t pa);
void harness_write_long(uint32_t pa, uint32_t value);

// A guest test program (tests/vax/README.md): loaded at its link address,
// run until HALT, its mailbox read back.
struct GuestProgram {
    GuestRun run;
    uint32_t status = 0;           // VAX_GUEST_STATUS_*
    uint32_t result = 0;           // main's return value
    uint32_t output_length = 0;    // bytes printed (may exceed the buffer)
    std::string output;            // what fits in the buffer
    // Why the program did not end normally, or "" when it did.
    std::string failure() const;
};
GuestProgram harness_run_program(const std::vector<uint8_t> &image, uint32_t load_address,
                                 uint64_t limit);
