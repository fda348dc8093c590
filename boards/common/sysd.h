// SYSD, the system device: the system registers at 0x20080000 (on the KA42
// and KA41 boards with the interval timer, sysd.cpp), the configuration and
// test register at 0x20020000 and the I/O reset behind it, and the board's
// command table.  A board that lists sysd_dev has these rows in its I/O
// table; a board with a SYSD of its own defines sysd_dev, sysd_reset,
// sysd_rd and sysd_wr itself, and sysd.cpp is then not linked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/sim_records.h"

// Whether the configuration register shows the server model (0x20 while
// MODEL is 0): defined by every deliverable with the KA42 form of SYSD
// (sysd.cpp); the Infoserver models never show it.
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
// The timer itself (sysd_timer.cpp), for the boards whose SYSD has it: its
// unit (SYSD's unit), the count toward expiry in bits 31:16 (+0x1C read),
// the count of the next period (+0x1C write, value >> 16), and the reset:
// the count cleared and a new period started.
extern UNIT sysd_timer_unit;
int32_t sysd_timer_rd();
void sysd_timer_wr(int32_t value);
void sysd_timer_reset();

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

// ---------------------------------------------------------------------------
// What the KA42, KA41 and KA410 SYSD share (sysd_system.cpp): the halt
// code, memory system error and memory error registers, the configuration
// register, and the first four longwords at 0x20080000 (halt code, MSER &
// 0x143, MEAR & 0x7FFF, and the byte lanes int_mask, ORG, ISEL and int_req,
// whose write clears the bits written).  A board's sysd_rd and sysd_wr pass
// these longwords on.
struct SYSD_REGISTERS {
    int32_t hltcod, mser, mear, cfgtst;
};
extern SYSD_REGISTERS sysd_regs;
int32_t sysd_system_rd(uint32_t pa);
void sysd_system_wr(uint32_t pa, int32_t value, int32_t length);

// Whether the board has the device and it is enabled.
bool sysd_device_enabled(const char *name);

// The configuration register's bits for the options that are there: each
// enabled device clears its bits and sets its others.
struct SYSD_OPTION_BITS {
    const char *device;
    int32_t clear, set;
};
int32_t sysd_option_bits(int32_t cfg, const SYSD_OPTION_BITS *options, size_t count);
template <size_t N>
int32_t sysd_option_bits(int32_t cfg, const SYSD_OPTION_BITS (&options)[N])
{
    return sysd_option_bits(cfg, options, N);
}
