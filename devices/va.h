// VA: the GPX colour frame buffer of the workstation models with GPX
// graphics, 1024 by 864 pixels shown out of a plane memory of 2048 lines.
//
// The guest reaches the board through one 64 KB window of 16-bit registers:
// the address processor with its I/D FIFO and the per-plane video
// processors (the drawing engine, va_engine.cpp), the FIFO compression chip
// (FCC) with its 64K-word FIFO, display lists and pixel transfers, the colour
// map and a cursor chip (va.cpp).  Each pixel is one 32-bit word holding all
// planes (bit p is plane p), so a drawing step touches one word and a colour
// lookup is one table access; the drawing marks the lines it changes and the
// refresh pass converts only those.
//
// Everything runs on the simulator thread, inside the register access that
// starts it: there are no scheduled transfer events.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// ---------------------------------------------------------------------------
// The board's window and the device

constexpr uint32_t VA_BASE = 0x3C000000;   // 64 KB of 16-bit registers (I/O width 2)
constexpr uint32_t VA_END = 0x3C010000;
constexpr int32_t VA_WIDTH = 1024;         // window and plane-memory line width
constexpr int32_t VA_HEIGHT = 864;         // lines shown
constexpr int32_t VA_LINES = 2048;         // plane-memory lines
constexpr uint32_t VA_ADDRESS_MASK = 0x1FFFFF;   // pixel addresses wrap at 2^21
constexpr int32_t VA_INT_ENGINE = 0x08;    // int_req: drawing engine and display list
constexpr int32_t VA_INT_FIFO = 0x04;      // int_req: FCC FIFO and transfers

// The board's form of the GPX: 8 planes with a 256-colour map (KA42), or
// 4 planes with a 16-colour DAC (KA410).
struct VA_BOARD {
    int32_t planes;           // 8 or 4
    uint32_t plane_mask;      // 0xFF or 0x0F
    int32_t unused_read;      // what window words 640-16383 read: 0x80 or 0xF0
    bool four_bit_dac;        // the KA410's DAC in place of the colour map
};
extern const VA_BOARD va_board;

extern DEVICE va_dev;
extern UNIT va_units[2];      // 0 the refresh unit, 1 the transfer unit
// The I/O-table routines of the window (width 2): the 16-bit register at
// pa, and a write of the low 16 (or, with length 1, 8) bits.
int32_t va_rd(uint32_t pa);
void va_wr(uint32_t pa, int32_t value, int32_t length);

// ---------------------------------------------------------------------------
// State the device and the engine share

// The plane memory: VA_LINES lines of VA_WIDTH pixel words (bit p = plane
// p); null while no window is open for VA.
extern uint32_t *va_planes;
// One redraw flag per plane-memory line.
extern uint8_t va_dirty[VA_LINES];
// Marks the plane-memory line that holds the pixel address.
inline void va_mark_address(uint32_t address)
{
    va_dirty[(address & VA_ADDRESS_MASK) >> 10] = 1;
}

// ---------------------------------------------------------------------------
// The address processor (va_engine.cpp)

// Register numbers.
enum : int32_t {
    ADP_ADDRESS_COUNTER = 0, ADP_REQUEST_ENABLE = 1, ADP_INTERRUPT_ENABLE = 2, ADP_STATUS = 3,
    ADP_ID_DATA = 7, ADP_COMMAND = 8, ADP_MODE = 9, ADP_COMMAND_EXECUTE = 10,
    ADP_ID_SCROLL_DATA = 12, ADP_ID_SCROLL_COMMAND = 13,
    ADP_SCROLL_X_MIN = 14, ADP_SCROLL_X_MAX = 15, ADP_SCROLL_Y_MIN = 16, ADP_SCROLL_Y_MAX = 17,
    ADP_Y_OFFSET = 19, ADP_Y_SCROLL_CONSTANT = 20,
    ADP_PENDING_X_INDEX = 21, ADP_PENDING_Y_INDEX = 22, ADP_NEW_X_INDEX = 23,
    ADP_NEW_Y_INDEX = 24, ADP_OLD_X_INDEX = 25, ADP_OLD_Y_INDEX = 26,
    ADP_CLIP_X_MIN = 27, ADP_CLIP_X_MAX = 28, ADP_CLIP_Y_MIN = 29, ADP_CLIP_Y_MAX = 30,
    ADP_FAST_SOURCE_1_DX = 32, ADP_SLOW_SOURCE_1_DY = 33,
    ADP_SOURCE_1_X_ORIGIN = 34, ADP_SOURCE_1_Y_ORIGIN = 35,
    ADP_DESTINATION_X_ORIGIN = 36, ADP_DESTINATION_Y_ORIGIN = 37,
    ADP_FAST_DESTINATION_DX = 38, ADP_FAST_DESTINATION_DY = 39,
    ADP_SLOW_DESTINATION_DX = 40, ADP_SLOW_DESTINATION_DY = 41,
    ADP_FAST_SCALE = 42, ADP_SLOW_SCALE = 43,
    ADP_SOURCE_2_X_ORIGIN = 44, ADP_SOURCE_2_Y_ORIGIN = 45, ADP_SOURCE_2_SIZE = 46,
    ADP_ERROR_1 = 47, ADP_ERROR_2 = 48, ADP_Y_LIMIT = 55,
    ADP_REGISTERS = 64,
};

// Status bits.
constexpr int32_t ASTAT_SCROLL = 0x02;          // set at every refresh pass
constexpr int32_t ASTAT_START = 0x04;           // a command started
constexpr int32_t ASTAT_COMPLETE = 0x08;        // drawing or source walk complete
constexpr int32_t ASTAT_TRANSFER_DONE = 0x10;   // transfer to the processor finished
constexpr int32_t ASTAT_FIFO_DATA = 0x20;       // the I/D FIFO holds data
constexpr int32_t ASTAT_FIFO_ROOM = 0x40;       // the I/D FIFO has room
constexpr int32_t ASTAT_WRITTEN = 0x80;         // set by every status write
constexpr int32_t ASTAT_CLIP = 0xF00;           // a pixel fell outside the clip window
constexpr int32_t ASTAT_UNCLIPPED = 0x1000;     // drawing complete without clipping
constexpr int32_t ASTAT_FRAME = 0x2000;         // set at every refresh pass
constexpr int32_t ASTAT_RESET = 0x3FFF;

// Video processor registers (one processor per plane).
enum : int32_t {
    VDP_SCROLL_CONSTANT = 2, VDP_PLANE_ADDRESS = 3, VDP_LOGIC_FUNCTION_0 = 4,
    VDP_MASK_1 = 8, VDP_MASK_2 = 9, VDP_SOURCE = 10, VDP_FILL = 11,
    VDP_BACKGROUND = 14, VDP_FOREGROUND = 15, VDP_CSR0 = 16, VDP_CSR1 = 17, VDP_CSR4 = 20,
    VDP_CSR5 = 21, VDP_REGISTERS = 24,
};
constexpr int32_t VA_MAX_PLANES = 8;

// Transfer states, kept in the transfer unit's first device word.
enum : int32_t {
    GPX_IDLE = 0, GPX_BTP_X = 1, GPX_BTP_Z = 2, GPX_PTB_X = 3, GPX_PTB_Z = 4, GPX_ROP = 5,
};

// A walk along a line: x, y the steps done toward (dx, dy), sx, sy their
// signs (+1 for 0), the error term, the pixel address reached and the one
// the walk started from.
struct GPX_VECTOR {
    int32_t x, y;
    int32_t dx, dy;
    int32_t sx, sy;
    int32_t err;
    uint32_t addr, start;
};
void gpx_vector_init(GPX_VECTOR *v, int32_t dx, int32_t dy, uint32_t addr);
// One step; true when the walk reached (dx, dy), after which it starts over
// from its start address (a walk of (0, 0) ends at its first step).
bool gpx_vector_step(GPX_VECTOR *v);

// The address processor: its registers, the I/D FIFO, the video processors,
// the plane selections and the walks of the operation in progress.
struct GPX_ENGINE {
    int32_t reg[ADP_REGISTERS];   // 16-bit values; the sign-extended ones as signed
    uint16_t fifo[64];
    int32_t fifo_put, fifo_get, fifo_count;
    int32_t vdp[VA_MAX_PLANES][VDP_REGISTERS];
    int32_t update_select;        // planes that take register loads and drawing
    int32_t source_select;        // planes that take scroll loads
    // The operation in progress.
    GPX_VECTOR dst_fast, dst_slow, src_fast, src_slow, edge_a, edge_b;
    int32_t dst_x, dst_y;         // destination base
    int32_t src_x;                // source 1 base X
    uint32_t tile_x, tile_y;      // source 2 tile origin
    uint32_t tile_width_mask, tile_height_mask;
    int32_t fast_scale_sum, slow_scale_sum;
    bool run_start;               // the next pixel starts a fast run
    bool walk_done;               // a BTP source walk reached its end
};
extern GPX_ENGINE gpx;

// The transfer state (GPX_ constants) of the transfer unit.
inline int32_t &gpx_transfer_state()
{
    return va_units[1].dev_word1;
}

// Register access for window word offsets 0-255; 0-63 are the registers,
// the rest read 0 and ignore writes.
int32_t adp_rd(int32_t n);
void adp_wr(int32_t n, int32_t value);
// A write through the address counter (register 0): to the I/D data or I/D
// scroll data register when the counter is there (the counter moving on to
// the register after it); else a value with bit 15 loads the counter, and
// any other goes, as 14 bits, to the register the counter selects, the
// counter advancing.  A full word (a display list's data word after
// "decode disable") always goes to the register, all 16 bits.
void adp_counter_write(int32_t value, bool full_word);
// The I/D FIFO.
void fifo_wr(int32_t word);
int32_t fifo_rd();
void va_fifo_clr();
// Commands (register 8 and 10) and scroll commands (register 13).
void gpx_command(int32_t command);
void gpx_scroll_command(int32_t command);
// Advance a running PTB or BTP transfer as far as FIFO data or room allows.
void gpx_ptb_step(UNIT *unit, bool z_mode);
void gpx_btp_step(UNIT *unit, bool z_mode);
// A pending scroll, at every refresh pass.
void gpx_scroll();
// Every pixel of x_start <= x < x_end on lines y_start .. y_end - 1 takes
// the planes' Fill pattern.
void gpx_erase(int32_t x_end, int32_t x_start, int32_t y_start, int32_t y_end);
// Stores video processor register `reg` of a plane (Mask 1 also sets Mask 2).
void vdp_wr(int32_t value, int32_t reg, int32_t plane);
// The engine's part of the device reset: the FIFO cleared, every status
// bit set, the selections cleared, no transfer.
void gpx_reset();
// Raises the engine interrupt when the interrupt enable has one of the bits.
void gpx_event(int32_t status_bits);
