// KA42-A board internals shared by its files: the system device SYSD with
// its register windows, and the board's command table.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// The machine name written into SAVE files.
extern const char ka42_machine_name[];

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

// The board's own command table (BOOT), searched before the framework's.
extern CMDTAB ka42_command_table[];
