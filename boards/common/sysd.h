// SYSD, the system device of the KA42 and KA41 boards: the system registers
// at 0x20080000 with the interval timer, the configuration and test register
// at 0x20020000 and the I/O reset behind it, and the board's command table.
// A board that lists sysd_dev has these rows in its I/O table.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// Whether the configuration register shows the server model (0x20 while
// MODEL is 0): defined by every deliverable that has SYSD; the Infoserver
// models never show it.
extern const bool sysd_cfgtst_shows_model;

extern DEVICE sysd_dev;
sim_status sysd_reset(DEVICE *dev);
// The system registers at 0x20080000-0x2008001F.
int32_t sysd_rd(uint32_t pa);
void sysd_wr(uint32_t pa, int32_t value, int32_t length);
// The interval timer's next period for a written count (value >> 16) and
// the PC of the current instruction: its length, in instructions or else
// microseconds.
struct SYSD_PERIOD {
    int32_t length;
    bool instructions;
};
SYSD_PERIOD sysd_timer_period(int32_t count, int32_t fault_pc);

// The configuration and test register at 0x20020000, and the I/O reset
// that writing it performs.
int32_t cfgtst_rd(uint32_t pa);
void ioreset_wr(uint32_t pa, int32_t value, int32_t length);

// Bit 4 of the configuration and test register follows the monochrome
// video's cursor command writes.
void cfgtst_cursor_test(bool set);

// The board's own command table (BOOT), searched before the framework's;
// SYSD's reset installs it.
extern CMDTAB board_command_table[];
