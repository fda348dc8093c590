// EXAMINE, IEXAMINE, DEPOSIT, IDEPOSIT and EVALUATE: reading and changing
// registers and memory of any device.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim_records.h"

// The command argument: bit 0 shows values, bit 1 asks for each new value on
// standard input.  EXAMINE 1, IEXAMINE 3, DEPOSIT 0, IDEPOSIT 2.
constexpr int32_t EXF_SHOW = 0x1;
constexpr int32_t EXF_INTERACTIVE = 0x2;
constexpr int32_t EXF_DEPOSIT = 0;
constexpr int32_t EXF_EXAMINE = EXF_SHOW;

// High index of examine_registers meaning every element of each row.
constexpr int64_t EXAMINE_ALL_ELEMENTS = -1;

// Radix for values: switch O 8, D 10, H 16, else a number switch of 2..36,
// else the given one.
uint32_t examine_value_radix(uint32_t fallback);

// Lists or changes the elements low..high of the rows first..last of dev.
sim_status examine_registers(FILE *stream, int32_t flags, const char *value_text, DEVICE *dev,
                             REGTAB *first, REGTAB *last, int64_t low, int64_t high);
// Prints one register element as "NAME:\t" or "NAME[i]:\t", then (showing
// values) the value and "\t" (interactive) or "\n".
sim_status print_register(FILE *stream, int32_t flags, sim_value value, const REGTAB *reg,
                          uint32_t index);
// Parses the value text (or, interactively, a line from standard input)
// into one register element.  1 at end of input.
sim_status deposit_register(int32_t flags, const char *value_text, DEVICE *dev,
                            const REGTAB *reg, uint32_t index);

// Lists or changes the memory of a unit from low to high.
sim_status examine_memory(FILE *stream, int32_t flags, const char *value_text, sim_addr low,
                          sim_addr high, DEVICE *dev, UNIT *unit);
// Fills examine_buffer with examine_depth values from the address on.
sim_status examine_unit_values(DEVICE *dev, UNIT *unit, sim_addr address);
// Print the values at an address, or store parsed values there.  Both
// return 1 - (address units done): 0 or less; above 0 is a status.
sim_status print_memory_values(FILE *stream, int32_t flags, sim_addr address, DEVICE *dev,
                               UNIT *unit);
sim_status deposit_memory_values(int32_t flags, const char *value_text, sim_addr address,
                                 DEVICE *dev, UNIT *unit, sim_status default_result);
