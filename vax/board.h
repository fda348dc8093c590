// The board hooks: everything board-specific that the CPU, the framework
// and the shared device models reach.
//
// Every board library defines every routine and object declared here, under
// these names; a deliverable links exactly one board, so the calls are
// plain functions resolved at link time.  Routines a board has no use for
// still exist in their simplest form.  The CPU reaches device registers only
// through board_io_read / board_io_write, which dispatch over the board's
// I/O table.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"
#include "vax/vax_cpu.h"

// ---------------------------------------------------------------------------
// Interrupts

// Interrupt request word: each device owns one or two bits and sets or
// clears them itself; the board clears a bit when it acknowledges it.
extern int32_t int_req;
// Interrupt mask: only int_req & int_mask can interrupt.
extern int32_t int_mask;

// The highest pending interrupt level, 0..31 (0: none).  Every caller stores
// TRPIRQ = (TRPIRQ & TRPIRQ_TRAP) | board_eval_int().
int32_t board_eval_int();
// SCB offset of the vector for a level 20..30 being taken (0: nothing is
// pending any more).
int32_t board_get_vector(int32_t level);
// Re-evaluates the pending level; device register routines call it after
// changing their request bit (unit services only change the bit: the CPU
// loop re-evaluates after the due events).
inline void board_update_interrupts()
{
    TRPIRQ = (TRPIRQ & TRPIRQ_TRAP) | board_eval_int();
}

// ---------------------------------------------------------------------------
// Processor registers the CPU does not keep itself (MFPR / MTPR)
int32_t board_read_ipr(int32_t number);
void board_write_ipr(int32_t number, int32_t value);

// ---------------------------------------------------------------------------
// I/O space: physical addresses at or above the memory size

// One row of a board's I/O table; a row of zeros ends the table.  A read
// routine returns the register as it sits in its aligned longword (the CPU
// takes the byte or word lane from the address); a write routine gets the
// value in the low bits with the access length 1, 2 or 4.
struct IO_REGION {
    uint32_t low;                                              // first address
    uint32_t high;                                             // end, exclusive
    int32_t (*read)(uint32_t pa);                              // or none
    void (*write)(uint32_t pa, int32_t value, int32_t length); // or none
    int32_t width;                                             // 4, or 2 for 16-bit blocks
};
extern IO_REGION io_regions[];

// Longword as seen at the aligned longword holding pa (length 1, 2 or 4).
int32_t board_io_read(uint32_t pa, int32_t length);
// Reads of 1..3 bytes at any alignment.
int32_t board_io_read_partial(uint32_t pa, int32_t length);
void board_io_write(uint32_t pa, int32_t value, int32_t length);
void board_io_write_partial(uint32_t pa, int32_t value, int32_t length);
// Instruction-stream bytes above the memory size: the host bytes of the
// 512-byte page at pa when the board has the page as plain storage (the
// boot ROM), else null; then board_istream_read gives the aligned longword
// at pa (all ones where nothing answers).
const uint8_t *board_istream_page(uint32_t pa);
int32_t board_istream_read(uint32_t pa);

// EXAMINE and DEPOSIT of a CPU physical address at or above the memory size:
// the windows the board accepts (ROM, NVR, ...); SCPE_NXM elsewhere.
sim_status board_examine_io(uint32_t pa, sim_value *value);
sim_status board_deposit_io(uint32_t pa, sim_value value);

// ---------------------------------------------------------------------------
// Device DMA to memory.  Each returns 0 when everything moved, else the
// count of bytes not moved.
int32_t board_dma_read_bytes(uint32_t pa, int32_t count, uint8_t *buffer);
int32_t board_dma_write_bytes(uint32_t pa, int32_t count, const uint8_t *buffer);
// 16-bit words; count in bytes (the LANCE moves 8-byte descriptors).
int32_t board_dma_read_words(uint32_t pa, int32_t count, uint16_t *words);
int32_t board_dma_write_words(uint32_t pa, int32_t count, const uint16_t *words);

// The disk data buffer shared by the RD and NCR 5380 controllers (boards
// that have one): byte transfers at a buffer address, wrapping within the
// buffer.
int32_t dbuf_write_bytes(uint32_t address, int32_t count, const uint8_t *bytes);
int32_t dbuf_read_bytes(uint32_t address, int32_t count, uint8_t *bytes);

// ---------------------------------------------------------------------------
// Console, boot and configuration

// Halt to the console firmware (level 31 with code 0x200, kernel HALT with
// CONHALT set with code 0x600): saves the state in the console registers,
// enters the ROM at its start; returns the new condition codes (0).
int32_t board_console_halt(int32_t code, int32_t cc);

// The CPU device's boot routine (BOOT, BOOT CPU).
sim_status board_boot(int32_t unit_number, DEVICE *dev);
// The board's BOOT command.
sim_status board_boot_command(int32_t arg, const char *text);
// Validation routine of SET CPU MODEL=.
sim_status cpu_set_model(UNIT *unit, int32_t value, const char *text, void *desc);
// The start-up hook the framework calls before anything else of the machine.
void board_vm_init();
// The machine's loader behind LOAD and DUMP.
sim_status board_load(FILE *stream, const char *text, const char *name, int32_t dump);

// The boot ROM image (256 KB, as longwords), null until its device allocates
// it; the board takes the device interrupt vectors from it.
extern uint32_t *rom_image;
constexpr uint32_t ROM_BASE = 0x20040000;
constexpr uint32_t ROM_SIZE = 0x40000;
// DEPOSIT into the ROM window changes the image.
void rom_write_byte(uint32_t pa, int32_t value);

// ---------------------------------------------------------------------------
// Per-deliverable values the CPU reports

struct BOARD_MODEL {
    const char *model_text[2];  // SHOW CPU MODEL text for MODEL 0 and 1 (same when fixed)
    const char *rom_file;       // boot ROM file name ("ka42a.bin")
    uint32_t sid;               // system identification (processor register 62)
};
extern const BOARD_MODEL board_model;

// SET CPU memory sizes in MB, ending with 0, and the largest size in bytes
// the memory-size routine accepts.
extern const uint32_t board_memory_sizes_mb[];
extern const uint32_t board_max_memory_size;
