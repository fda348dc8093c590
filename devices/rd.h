// RD: the HDC9224 disk controller of the KA42 and KA410 boards, with two
// hard disk units (RD31, RD32, RD53, RD54) and one floppy unit (RX33).
//
// The guest reaches the chip through two longwords: the register data port
// (a register file behind an auto-incrementing register pointer) and the
// status/command port.  Transfers move data between the controller's sector
// buffer and the board's disk data buffer, which the guest reads and writes
// through its own I/O window.  All of it runs on the simulator thread.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

extern DEVICE rd_dev;

constexpr uint32_t RD_BASE = 0x200C0000;   // register data; +4 status / command
constexpr uint32_t RD_END = 0x200C0008;

// I/O-table routines of the two ports.
int32_t rd_rd(uint32_t pa);
void rd_wr(uint32_t pa, int32_t value, int32_t length);

// The DMA address register (24 bits: a data buffer address) and the sector
// buffer of 16-bit words, which the board's word copies use.
constexpr uint32_t RD_BUFFER_SECTORS = 32;
constexpr uint32_t RD_SECTOR_BYTES = 512;
constexpr uint32_t RD_BUFFER_WORDS = RD_BUFFER_SECTORS * RD_SECTOR_BYTES / 2;
extern int32_t rd_dma;
extern uint16_t *rd_sector_buffer;   // null until the first reset

// Supplied by the board of a machine that has RD: copy (count & ~1) bytes
// from the sector buffer into the data buffer (write_words) or out of it
// (read_words), at rd_dma with bit 0 cleared, wrapping within the data
// buffer.  Nothing moves for a count below 2; rd_dma is not changed.
int32_t dbuf_write_words(int32_t count);
int32_t dbuf_read_words(int32_t count);

// Unit flag: the drive is write locked (SET RDn LOCKED).
constexpr uint32_t RD_UNIT_WLK = 1u << UNITF_PRIVATE_SHIFT;

// The drive types; a unit's type sits in bits 23:20 of its flags.
constexpr uint32_t RD_UNIT_TYPE_SHIFT = 20;
constexpr uint32_t RD_UNIT_TYPE_MASK = 0xFu << RD_UNIT_TYPE_SHIFT;
enum RD_TYPE : uint32_t { RD_RX33 = 0, RD_RD31, RD_RD32, RD_RD53, RD_RD54, RD_TYPE_COUNT };

struct RD_DRIVE {
    const char *name;
    int32_t sectors, heads, cylinders;
    // c3..c12 are copied into the block that cylinder 0 returns.
    int32_t c3, c4, c5;
    int32_t lbns;
    int32_t c7, c8, c9, c10, c11, c12;
    uint32_t media_id;
    bool floppy;
};
// name, sectors, heads, cylinders, c3, c4, c5, LBNs, c7 .. c12, media ID, floppy
inline constexpr RD_DRIVE rd_drives[RD_TYPE_COUNT] = {
    {"RX33", 15, 2, 80, 2, 0, 0, 2400, 0, 0, 0, 0, 0, 0, 0x25658021, true},
    {"RD31", 17, 4, 616, 4, 54, 14, 41584, 3, 8, 100, 256, 615, 9, 0x2564401F, false},
    {"RD32", 17, 6, 821, 6, 54, 48, 83236, 4, 8, 200, 821, 821, 14, 0x25644020, false},
    {"RD53", 17, 8, 1024, 8, 54, 82, 138712, 5, 8, 280, 1024, 1024, 13, 0x25644035, false},
    {"RD54", 17, 15, 1225, 15, 54, 201, 311256, 7, 8, 609, 1225, 1225, 14, 0x25644036, false},
};


// The block cylinder 0 of a hard disk returns for a head (0-2 carry the
// drive's description, other heads read zero): 256 little-endian words.
void rd_build_cylinder0_block(const RD_DRIVE &drive, int32_t head, uint16_t block[256]);

// Completion codes of STAT (bit 7 is added when TCON enables the interrupt).
constexpr int32_t RD_STAT_DONE = 0x20;
constexpr int32_t RD_STAT_ERROR = 0x28;
constexpr int32_t RD_STAT_NO_DRIVE = 0x38;
constexpr int32_t RD_STAT_INTERRUPT = 0x80;
// RD's request: int_req bit 0 (shared with the second SCSI bus).
constexpr int32_t RD_INT = 0x01;
