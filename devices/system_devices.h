// The small system devices every board has: the boot ROM, the non-volatile
// memory, the option-ROM slots, the 100 Hz interval clock, the watch chip
// and the network address ROM.
//
// Their register windows are rows of the board's I/O table; the board's
// hooks reach their state through the names below.  All of it runs on the
// simulator thread.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// ---------------------------------------------------------------------------
// ROM: the 256 KB boot ROM (its image is rom_image, declared with the board
// hooks in vax/board.h).

extern DEVICE rom_dev;
extern UNIT rom_unit;
// Window 0x20040000-0x2007FFFF: the image longword at (pa >> 2) & 0xFFFF,
// after the calibrated access delay unless the unit is set NODELAY.
int32_t rom_rd(uint32_t pa);
// ROM unit flag: accesses take the calibrated delay.
constexpr uint32_t ROM_UNIT_DELAY = 1u << UNITF_PRIVATE_SHIFT;

// ---------------------------------------------------------------------------
// NVR: 1 KB of battery-backed memory, one byte per longword.  Its window
// carries the data on bits 9:2; the first 14 longwords are the watch chip.

constexpr uint32_t NVR_BASE = 0x200B0000;
constexpr uint32_t NVR_BYTES = 1024;
constexpr uint32_t NVR_LONGWORDS = NVR_BYTES / 4;
extern DEVICE nvr_dev;
extern UNIT nvr_unit;
// The NVR buffer (NVR_LONGWORDS longwords).
extern uint32_t *nvr_buffer;
int32_t nvr_rd(uint32_t pa);
void nvr_wr(uint32_t pa, int32_t value, int32_t length);
// LOAD -N: byte offset of the NVR file image stored as it is, the layout an
// attached NVR file has; SCPE_NXM past the end.
sim_status nvr_load_byte(uint32_t offset, uint8_t byte);

// ---------------------------------------------------------------------------
// OR: four option-ROM slots in the window 0x20100000-0x201FFFFF.

// The option ROM a device offers in the context field of its DEVICE record.
struct OPTION_ROM {
    int32_t unit;           // OR unit (slot 0-3) that shows the image, -1 none
    const uint8_t *image;   // the option firmware, null for none
    uint64_t size;          // bytes, a power of two
};

constexpr int32_t OPTION_ROM_SLOTS = 4;
extern DEVICE or_dev;
extern UNIT or_units[OPTION_ROM_SLOTS];
int32_t or_rd(uint32_t pa);
// Empties every slot (each boot starts so).
void or_detach_all();
// Shows the descriptor's image in its slot; a descriptor without an image
// or slot leaves the slots as they are.
void or_bind(const OPTION_ROM *rom);

// ---------------------------------------------------------------------------
// CLK: the 100 Hz interval clock, interrupting at level 22 (vector 0xC0).

extern DEVICE clk_dev;
extern UNIT clk_unit;
// ICCS (processor register 24): only bit 6, interrupt enable, is kept.
extern int32_t clk_csr;
// The clock's interrupt request.
extern int32_t clk_int;
constexpr int32_t CLK_CSR_IE = 0x40;
constexpr int32_t CLK_CSR_ACK = 0x80;
// MFPR ICCS.
int32_t clk_read_iccs();
// MTPR ICCS: bit 6 clear drops a pending request, bit 7 acknowledges the
// tick to the calibrated timer; bit 6 is stored.
void clk_write_iccs(int32_t value);

// ---------------------------------------------------------------------------
// WTC: the MC146818 watch chip, registers 0-13 (the first NVR longwords).

extern DEVICE wtc_dev;
int32_t wtc_rd(int32_t rg);
void wtc_wr(int32_t rg, int32_t value);
// An attached NVR file: valid time and a good battery.
void wtc_set_valid();
// The NVR file went away: the battery reads low.
void wtc_set_invalid();

// The date and time registers 0-9 for a broken-down host time.  In VMS mode
// the year always reads 82 and, in a leap year, every date after February
// moves one day on, so that the day of the year stays right.
struct WTC_TIME {
    int seconds, minutes, hours;   // 0-59, 0-59, 0-23
    int day_of_week;               // 0 Sunday .. 6
    int day_of_month;              // 1-31
    int month;                     // 1-12
    int year;                      // years since 1900
};
void wtc_time_registers(const WTC_TIME &time, bool vms_mode, uint8_t registers[10]);

// ---------------------------------------------------------------------------
// NAR: the 32-byte network address ROM (one ROM byte per longword).

extern DEVICE nar_dev;
constexpr int32_t NAR_SLOTS = 32;
int32_t nar_rd(uint32_t pa);
// The 32 ROM bytes for a station address: the address, its checksum, the
// address reversed, the address again and the test pattern.
void nar_rom_contents(const uint8_t mac[6], uint32_t slots[NAR_SLOTS]);
