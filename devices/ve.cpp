// VE: the SPX colour frame buffer of the workstation models, 1280 by 1024
// visible pixels of a video memory 1280 bytes wide and 2048 lines deep, one
// byte per pixel, shown through a 256-colour map (the Bt459).
//
// The guest reaches it through one 64 MB window: the video memory (through
// a write mask and a read mask), the scan processor's registers, the timing
// and bus controller (TBC) with its four command FIFOs, the colour map and
// a ROM configuration word.  Command words queued in the FIFOs are executed
// in bulk by the refresh pass; the scan processor's drawing commands, known
// by their micro-PC, run on a second unit 200 instructions after they are
// started.

#include <algorithm>
#include <cstring>
#include <new>

#include "devices/system_devices.h"
#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "vax/board.h"

namespace {

// Both bits are tested against the same debug mask as the VMOUSE to VVIDEO entries of ve_debug, so
// a new bit here must not overlap those.
constexpr uint32_t VE_DEBUG_REG = 0x100;
constexpr uint32_t VE_DEBUG_ROP = 0x200;

constexpr uint32_t VRAM_LINES = 2048;
constexpr uint32_t VRAM_BYTES = VRAM_LINES * VE_WIDTH;
// Wider than the 2.5 MB that exist: an offset from 0x280000 up passes this mask and is caught by
// the bounds tests in ve_byte and ve_store.
constexpr uint32_t VRAM_WINDOW_MASK = 0x3FFFFF;   // the window decodes 4 MB
constexpr int32_t ORIGIN_UNIT = 8;                // lines per step of ORG
constexpr int32_t COMMAND_DELAY = 200;            // instructions to a command's run

// The window's parts, in address order.
constexpr uint32_t SCAN_BASE = 0x39000000;
constexpr uint32_t SCAN_MASKS_BASE = 0x39300000;
constexpr uint32_t TBC_BASE = 0x39B00000;
constexpr uint32_t BT459_ADDRESS_LOW = 0x39B10000;
constexpr uint32_t BT459_ADDRESS_HIGH = 0x39B14000;
constexpr uint32_t BT459_REGISTERS = 0x39B18000;
constexpr uint32_t BT459_COLOUR_MAP = 0x39B1C000;
constexpr uint32_t FIFO0_DIRECT = 0x39B20000;
constexpr uint32_t FIFO_DIRECT_END = 0x39B21000;
constexpr uint32_t ROM_CONFIG_BASE = 0x39BC0000;
// The cast is there because ve_rd returns a signed longword and bit 31 is set.
constexpr int32_t ROM_CONFIG = static_cast<int32_t>(0xC0000202);

// TBC control and status bits.
constexpr uint32_t CSR_STREAM_WRITE = 1u << 10;
constexpr uint32_t CSR_STREAM_ACTIVE = 1u << 11;
// One bit per FIFO: enables take bits 16 to 19, directions bits 20 to 23. FIFO 2's enable, for
// instance, is bit 18.
constexpr uint32_t CSR_FIFO_ENABLE = 1u << 16;       // << k
constexpr uint32_t CSR_FIFO_DIRECTION = 1u << 20;    // << k
constexpr uint32_t INT_COMMAND_DONE = 0x2;
constexpr uint32_t INT_REFRESH = 0x11;
constexpr uint32_t SCAN_STATUS_STREAM_DONE = 0x100;
constexpr uint32_t SCAN_STATUS_REFRESH = 0x200;
// When set in sp_command, drawing addresses count from byte 0 of video memory and sp_dstpix is
// ignored.
constexpr uint32_t SCAN_COMMAND_NO_DSTPIX = 0x400;

// ---------------------------------------------------------------------------
// State

uint8_t *ve_vram = nullptr;
// Converted pixels, one 32-bit word each, filled from ve_vram a line at a time by ve_convert_line.
uint32_t *ve_image = nullptr;
// Indexed by display line, not memory line; ve_mark_line does the translation.
uint8_t ve_dirty[VE_HEIGHT];
// The origin at the previous refresh pass; a difference means every displayed line now shows other
// memory.
int32_t ve_last_org = 0;

// The colour map starts black and is kept over resets.
uint32_t ve_palette[256] = {};
// The fill runs during static initialisation, so black is whatever vid_argb_pixel makes of 0, 0, 0
// and not simply a zero word.
[[maybe_unused]] const bool palette_black = [] {
    std::fill(std::begin(ve_palette), std::end(ve_palette), vid_argb_pixel(0, 0, 0));
    return true;
}();
// The low byte selects the map entry and steps by itself after each complete colour; the high byte
// is only stored and read back.
uint32_t bt_address;   // 16 bits, written a byte at a time
// Stays between 0 and 2 from one write to the next, because it indexes bt_rgb before it is tested.
int32_t bt_count;      // bytes of the colour being staged
uint8_t bt_rgb[3];

// Applied to every video-memory access; all ones until the guest sets them.
uint32_t ve_write_mask = 0xFFFFFFFF;
uint32_t ve_read_mask = 0xFFFFFFFF;

// A ring of longwords whose fill level is held in free, not derived from the pointers: put equals
// get both when the ring is full and when it is empty. Pushes and pops move free by 4, so it must
// stay a multiple of 4 between 0 and EMPTY (16384).
struct TBC_FIFO {
    static constexpr uint32_t WORDS = 4096;
    static constexpr uint32_t EMPTY = WORDS * 4;   // free bytes when empty
    uint32_t words[WORDS];
    uint32_t put, get;
    uint32_t free;   // bytes
    // The threshold is compared with free, so it counts free bytes and not queued ones: a larger
    // value is reached with fewer words in the FIFO.
    uint32_t threshold, semaphore;
};
TBC_FIFO tbc_fifo[4];

uint32_t tbc_csr, tbc_cp_int_mask, tbc_int_status, tbc_reg4, tbc_reg8;
uint32_t tbc_timing_csr, tbc_table, tbc_timing_setup;
int32_t tbc_ltrr;   // line-timing counter, 0-4

// The scan processor.  The walk is the stream command's position.
uint32_t sp_status, sp_xstart, sp_ystart, sp_xend, sp_yend, sp_dstpix, sp_srcpix;
uint32_t sp_command, sp_srcmask, sp_dstmask, sp_fg, sp_destloop, sp_micropc;
uint32_t sp_walk_x, sp_walk_y;
// True means no walk is pending, so a stream run that comes before any command was started returns
// at once.
bool sp_walk_done = true;

sim_status ve_svc(UNIT *unit);
sim_status ve_cmd_svc(UNIT *unit);
bool ve_allocate();
void ve_release();

// Two units because the refresh pass and the delayed scan-processor command are scheduled
// independently of each other.
UNIT ve_units[2] = {
    {.action = ve_svc, .flags = UNITF_IDLE_CAPABLE},
    {.action = ve_cmd_svc, .flags = UNITF_DISABLED},
};
UNIT *const ve_refresh_unit = &ve_units[0];
UNIT *const ve_command_unit = &ve_units[1];

// The shared display code reaches this device through this record: it gets the two memory
// callbacks and the dirty-line array here, while the image pointer is filled in by ve_allocate
// once the buffer exists.
VIDEO_DISPLAY ve_display = {
    .dev = &ve_dev, .width = VE_WIDTH, .height = VE_HEIGHT,
    .created_text = "SPX Video Display Created.  ", .allocate = ve_allocate,
    .release = ve_release, .dirty = ve_dirty,
};

// Both buffers start zeroed. The nothrow form turns a failed allocation into a null pointer, which
// is reported as false instead of an exception.
bool ve_allocate()
{
    ve_vram = new (std::nothrow) uint8_t[VRAM_BYTES]();
    ve_image = new (std::nothrow) uint32_t[static_cast<size_t>(VE_WIDTH) * VE_HEIGHT]();
    ve_display.image = ve_image;
    return ve_vram && ve_image;
}

// The pointers are nulled as well as freed because ve_byte, ve_store and ve_rect take a null
// ve_vram to mean that there is no memory to touch.
void ve_release()
{
    delete[] ve_vram;
    delete[] ve_image;
    ve_vram = nullptr;
    ve_image = ve_display.image = nullptr;
}

// ---------------------------------------------------------------------------
// Video memory

// Memory line to display line: the display starts at line ORG * 8.
uint32_t ve_top_line()
{
    return static_cast<uint32_t>(vc_org * ORIGIN_UNIT);
}

void ve_mark_line(uint32_t line)
{
    uint32_t shown = (line - ve_top_line()) % VRAM_LINES;
    if (shown < static_cast<uint32_t>(VE_HEIGHT))
        ve_dirty[shown] = 1;
}

// Addresses outside the memory read as 0, also when no memory is allocated, so callers need no
// bounds test of their own.
uint8_t ve_byte(uint32_t address)
{
    return ve_vram && address < VRAM_BYTES ? ve_vram[address] : 0;
}

// Addresses beyond the memory (the window and the scan processor reach
// further than its 2.5 MB) are dropped.
void ve_store(uint32_t address, uint32_t byte)
{
    if (!ve_vram || address >= VRAM_BYTES)
        return;
    ve_vram[address] = static_cast<uint8_t>(byte);
    ve_mark_line(address / VE_WIDTH);
}

// Returns the whole aligned longword around the address, lowest byte first, so that the byte lanes
// of the read mask line up with the address.
int32_t ve_vram_rd(uint32_t pa)
{
    uint32_t offset = pa & VRAM_WINDOW_MASK & ~3u;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(ve_byte(offset + i)) << (8 * i);
    return static_cast<int32_t>(value & ve_read_mask);
}

void ve_vram_wr(uint32_t pa, int32_t value, int32_t length)
{
    uint32_t offset = pa & VRAM_WINDOW_MASK;
    uint32_t v = static_cast<uint32_t>(value);
    // The mask is laid out for an aligned longword, while the value starts at bit 0. Shifting the
    // mask brings the lanes of a short write down to match: a 2-byte write at an address ending in
    // 2 uses mask bits 16 to 31.
    uint32_t mask = ve_write_mask;
    if (length == 2)
        mask >>= 16 * ((pa >> 1) & 1);
    else if (length == 1)
        mask >>= 8 * (pa & 3);
    for (int32_t i = 0; i < length; ++i)
        ve_store(offset + static_cast<uint32_t>(i), (v >> (8 * i)) & (mask >> (8 * i)) & 0xFF);
}

// ---------------------------------------------------------------------------
// TBC FIFOs

bool fifo_empty(const TBC_FIFO &f)
{
    return f.free >= TBC_FIFO::EMPTY;
}

void fifo_reset(TBC_FIFO &f)
{
    f.put = f.get = 0;
    f.free = TBC_FIFO::EMPTY;
}

// A full FIFO keeps its contents and refuses the new word, returning false.
bool fifo_push(TBC_FIFO &f, uint32_t word)
{
    if (f.free == 0)
        return false;
    f.words[f.put] = word;
    f.put = (f.put + 1) % TBC_FIFO::WORDS;
    f.free -= 4;
    return true;
}

// An empty FIFO yields 0 and its pointers stay put. Callers that must tell this from a queued 0
// test fifo_empty first.
uint32_t fifo_pop(TBC_FIFO &f)
{
    if (fifo_empty(f))
        return 0;
    uint32_t word = f.words[f.get];
    f.get = (f.get + 1) % TBC_FIFO::WORDS;
    f.free += 4;
    return word;
}

// Used both to start a new command and to resume a stream that ran out of data or room; ve_cmd_svc
// then acts on the current sp_micropc.
void ve_start_command()
{
    event_schedule(ve_command_unit, COMMAND_DELAY);
}

// ---------------------------------------------------------------------------
// Register names of the debug lines

const char *tbc_name(uint32_t r, char *buffer, size_t size)
{
    static const struct {
        uint32_t number;
        const char *name;
    } names[] = {
        {0, "csr"}, {1, "cmd"}, {3, "diag"}, {5, "cp_int_mask"}, {6, "int_status"},
        {9, "gf_int_mask"}, {10, "gf_int_status"}, {64, "timing_csr"}, {65, "hsync"},
        {66, "hsync2"}, {67, "early_hblank"}, {68, "vsync"}, {69, "vblank"}, {70, "table"},
        {71, "timing_setup"}, {72, "ltrr"}, {80, "sp_bus_loop"},
    };
    static const char *const fifo_names[] = {"data", "put_ptr", "get_ptr", "count",
                                             "threshold", "semaphore"};
    for (const auto &n : names)
        if (n.number == r)
            return n.name;
    if (r >= 16 && r < 48 && (r - 16) % 8 < 6)
        snprintf(buffer, size, "fifo%u %s", (r - 16) / 8, fifo_names[(r - 16) % 8]);
    else
        snprintf(buffer, size, "reg %u", r);
    return buffer;
}

// Works like tbc_name. Several numbers share a name because scn_wr accepts them as aliases, such
// as 116 and 244 for xstart.
const char *scan_name(uint32_t r, char *buffer, size_t size)
{
    static const struct {
        uint32_t number;
        const char *name;
    } names[] = {
        {0, "rowframe_mask"}, {36, "mainreg0_mask"}, {56, "dstpix1"}, {57, "srcpix1"},
        {64, "status"}, {70, "config"}, {100, "maingreg0"}, {103, "main3"},
        {116, "xstart"}, {117, "ystart"}, {118, "xend"}, {119, "yend"}, {120, "dstpix"},
        {121, "srcpix"}, {122, "stride"}, {123, "command"}, {124, "srcmask"},
        {125, "dstmask"}, {127, "micropc"}, {128, "rowframe"}, {130, "winoffset"},
        {152, "fg"}, {153, "bg"}, {156, "destloop"}, {216, "fg"}, {244, "xstart"},
        {245, "ystart"}, {246, "xend"}, {247, "yend"}, {250, "stride"},
    };
    for (const auto &n : names)
        if (n.number == r)
            return n.name;
    snprintf(buffer, size, "reg %u", r);
    return buffer;
}

// ---------------------------------------------------------------------------
// TBC registers

constexpr uint32_t FIFO_REGISTERS = 16;   // 16 + 8k: FIFO k's registers

// Reading has side effects: a data register pops its FIFO, register 64 flips two bits and register
// 72 steps its counter. Each guest read must therefore come here exactly once.
uint32_t tbc_read(uint32_t r)
{
    if (r >= FIFO_REGISTERS && r < FIFO_REGISTERS + 32) {
        TBC_FIFO &f = tbc_fifo[(r - FIFO_REGISTERS) / 8];
        switch ((r - FIFO_REGISTERS) % 8) {
        case 0: {
            uint32_t word = fifo_pop(f);
            // The guest is draining a stream read. Once enough room is free the command unit is
            // scheduled again, and stream_data goes on from the saved walk position.
            if ((tbc_csr & CSR_STREAM_ACTIVE) && f.free >= f.threshold)
                ve_start_command();
            return word;
        }
        case 1: return f.put;
        case 2: return f.get;
        case 3: return f.free;
        case 4: return f.threshold;
        case 5: return f.semaphore;
        default: return 0;
        }
    }
    switch (r) {
    case 0: return tbc_csr;
    case 4: return tbc_reg4;
    case 5: return tbc_cp_int_mask;
    case 6: return tbc_int_status;
    case 8: return tbc_reg8;
    case 64:
        // The vertical and horizontal phases change at every look.
        tbc_timing_csr ^= (1u << 14) | (1u << 16);
        return tbc_timing_csr;
    case 70: return tbc_table;
    case 71: return tbc_timing_setup;
    case 72: {
        auto counter = static_cast<uint32_t>(tbc_ltrr);
        // The guest sees 0, 1, 2, 3, 4 and then 0 again, one step per read.
        tbc_ltrr = (tbc_ltrr + 1) % 5;
        return counter;
    }
    default: return 0;
    }
}

uint32_t tbc_rd(uint32_t r)
{
    // The value is taken once and then both logged and returned; a second tbc_read for the debug
    // line would pop another word.
    uint32_t value = tbc_read(r);
    if (dbg_wanted(VE_DEBUG_REG, &ve_dev)) {
        char name[32];
        dbg_device(VE_DEBUG_REG, &ve_dev, "tbc read %s = %08X\n", tbc_name(r, name, sizeof name),
                   value);
    }
    return value;
}

// The command register's FIFO fields: enable set / clear and direction set
// / clear bits for FIFO k from bit base[k] on.
void tbc_command(uint32_t value)
{
    // FIFO 3's group starts at bit 16, not 15, so the positions can't be computed as 5 times k. A
    // value of 0x20 is bit 5, the enable-set bit of FIFO 1, and sets CSR bit 17.
    static const uint32_t base[4] = {0, 5, 10, 16};
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t b = base[k];
        // Set wins when both the set and the clear bit are given; with neither, the CSR bit keeps
        // its state.
        if (value & (1u << b))
            tbc_csr |= CSR_FIFO_ENABLE << k;
        else if (value & (1u << (b + 1)))
            tbc_csr &= ~(CSR_FIFO_ENABLE << k);
        if (value & (1u << (b + 2)))
            tbc_csr |= CSR_FIFO_DIRECTION << k;
        else if (value & (1u << (b + 3)))
            tbc_csr &= ~(CSR_FIFO_DIRECTION << k);
    }
    // Bit 23 says that the two-bit field below it is valid, and bit 26 does the same for bits 24
    // and 25. Without them the old CSR fields stay.
    if (value & (1u << 23))
        tbc_csr = (tbc_csr & ~3u) | ((value >> 21) & 3);
    if (value & (1u << 26))
        tbc_csr = (tbc_csr & ~0x300u) | (((value >> 24) & 3) << 8);
    // The stream bits have no hold state: a command write with neither bit 30 nor bit 31 ends the
    // stream mode. Bit 30 selects a stream into video memory, bit 31 alone one out of it.
    tbc_csr &= ~(CSR_STREAM_WRITE | CSR_STREAM_ACTIVE);
    if (value & (1u << 30))
        tbc_csr |= CSR_STREAM_WRITE | CSR_STREAM_ACTIVE;
    else if (value & (1u << 31))
        tbc_csr |= CSR_STREAM_ACTIVE;
}

void tbc_fifo_write(TBC_FIFO &f, uint32_t field, uint32_t value)
{
    switch (field) {
    case 0:
        fifo_push(f, value);
        // The guest is feeding a stream write. When free space falls below the threshold, enough
        // data is queued to be worth a run of the command unit. With a threshold of 0 the test
        // can't succeed.
        if ((tbc_csr & CSR_STREAM_ACTIVE) && f.free < f.threshold)
            ve_start_command();
        break;
    // The pointer indexes words directly, so the guest's value must be wrapped to stay inside the
    // array.
    case 1: f.put = value % TBC_FIFO::WORDS; break;
    // Clamped and rounded down to a multiple of 4: 16383 becomes 16380. fifo_push tests for
    // exactly 0 before it subtracts 4, so an odd count would slip past 0 and wrap.
    case 3: f.free = std::min(value, TBC_FIFO::EMPTY) & ~3u; break;
    case 4: f.threshold = value; break;
    case 5: f.semaphore = value; break;
    default: break;   // the get pointer is the FIFO's own
    }
}

void tbc_wr(uint32_t r, uint32_t value)
{
    if (dbg_wanted(VE_DEBUG_REG, &ve_dev)) {
        char name[32];
        dbg_device(VE_DEBUG_REG, &ve_dev, "tbc write %s = %08X\n", tbc_name(r, name, sizeof name),
                   value);
    }
    if (r >= FIFO_REGISTERS && r < FIFO_REGISTERS + 32) {
        tbc_fifo_write(tbc_fifo[(r - FIFO_REGISTERS) / 8], (r - FIFO_REGISTERS) % 8, value);
        return;
    }
    switch (r) {
    case 1:
        tbc_command(value);
        break;
    case 3:
        // Bit 4 resets all four FIFOs and also drops a half-written colour, so the next colour
        // byte counts as red. Otherwise bits 0 to 3 pick single FIFOs.
        if (value & 0x10) {
            for (TBC_FIFO &f : tbc_fifo)
                fifo_reset(f);
            bt_count = 0;
        } else {
            for (uint32_t k = 0; k < 4; ++k)
                if (value & (1u << k))
                    fifo_reset(tbc_fifo[k]);
        }
        break;
    case 4: tbc_reg4 = value; break;
    case 5: tbc_cp_int_mask = value; break;
    // Write one to clear: the guest acknowledges just the bits it writes as ones.
    case 6: tbc_int_status &= ~value; break;
    case 8: tbc_reg8 = value; break;
    case 64: tbc_timing_csr = value; break;
    case 70: tbc_table = value; break;
    case 71: tbc_timing_setup = value; break;
    default: break;   // the timing generator's other registers and the bus loop
    }
}

// ---------------------------------------------------------------------------
// Scan processor

void scn_wr(uint32_t r, uint32_t value)
{
    if (dbg_wanted(VE_DEBUG_REG, &ve_dev)) {
        char name[32];
        dbg_device(VE_DEBUG_REG, &ve_dev, "scanproc write %s = %08X\n",
                   scan_name(r, name, sizeof name), value);
    }
    switch (r) {
    // Write one to clear, as with the TBC's interrupt status.
    case 64: sp_status &= ~value; break;
    case 116: case 244: sp_xstart = value & 0xFFFF; break;
    case 117: case 245: sp_ystart = value & 0xFFFF; break;
    case 118: case 246: sp_xend = value & 0xFFFF; break;
    case 119: case 247: sp_yend = value & 0xFFFF; break;
    case 120: sp_dstpix = value & 0xFFFFFF; break;
    case 121: sp_srcpix = value & 0xFFFFFF; break;
    case 123: sp_command = value; break;
    case 124: sp_srcmask = value; break;
    case 125: sp_dstmask = value; break;
    case 127:
        // A new command: a stream starts its walk at the rectangle's corner.
        sp_micropc = value & 0xFFFF;
        // The stream position is taken here and not when the unit runs, because a stream may need
        // many runs and has to resume where it stopped. Fill and copy use the rectangle registers
        // directly.
        sp_walk_x = sp_xstart;
        sp_walk_y = sp_ystart;
        sp_walk_done = false;
        ve_start_command();
        break;
    case 152: case 216: sp_fg = value; break;
    case 156: sp_destloop = value; break;
    default: break;
    }
}

uint32_t ve_destination_base()
{
    return (sp_command & SCAN_COMMAND_NO_DSTPIX) ? 0 : sp_dstpix & 0xFFFFFF;
}

// One row of a rectangle: bytes [x0, x1) of rectangle line y.
template <typename BYTE>
void ve_rect_row(uint32_t base, uint32_t y, uint32_t x0, uint32_t x1, BYTE byte)
{
    uint32_t row = base + y * VE_WIDTH;
    for (uint32_t x = x0; x < x1; ++x) {
        uint32_t address = row + x;
        // Addresses only grow along the row, so the first one past the memory ends it.
        if (address >= VRAM_BYTES)
            break;
        ve_vram[address] = byte(address, x);
    }
    // The test keeps an empty row from computing x1 - 1 below its start, and a row wholly outside
    // memory from marking lines.
    if (x0 < x1 && row + x0 < VRAM_BYTES) {
        uint32_t last = std::min(row + x1 - 1, VRAM_BYTES - 1);
        for (uint32_t line = (row + x0) / VE_WIDTH; line <= last / VE_WIDTH; ++line)
            ve_mark_line(line);
    }
}

// The rectangle of fill and copy: x from xstart while below xend and 1280,
// y from ystart while below yend and 2048.
template <typename BYTE>
void ve_rect(uint32_t base, BYTE byte)
{
    if (!ve_vram)
        return;
    // The upper limits are exclusive: xstart 10 and xend 20 draw ten pixels. A start at or past
    // its end draws nothing.
    uint32_t x1 = std::min(sp_xend, static_cast<uint32_t>(VE_WIDTH));
    uint32_t y1 = std::min(sp_yend, VRAM_LINES);
    for (uint32_t y = sp_ystart; y < y1; ++y)
        ve_rect_row(base, y, sp_xstart, x1, [&](uint32_t address, uint32_t x) {
            return byte(address, x, y);
        });
}

void fill_rect()
{
    uint32_t base = ve_destination_base();
    dbg_device(VE_DEBUG_ROP, &ve_dev, "fill_rect (%u,%u)-(%u,%u) at %X with %02X\n", sp_xstart,
               sp_ystart, sp_xend, sp_yend, base, sp_fg & 0xFF);
    // Only the drawing depends on this value; completion is reported either way, so a guest
    // waiting for it goes on.
    if ((sp_destloop & 0xFFFF) != 0x2006) {
        auto fg = static_cast<uint8_t>(sp_fg);
        ve_rect(base, [&](uint32_t, uint32_t, uint32_t) { return fg; });
    }
    tbc_int_status |= INT_COMMAND_DONE;
}

void copy_rect()
{
    uint32_t base = ve_destination_base();
    uint32_t source = sp_srcpix & 0xFFFFFF;
    dbg_device(VE_DEBUG_ROP, &ve_dev, "copy_rect (%u,%u)-(%u,%u) at %X from %X\n", sp_xstart,
               sp_ystart, sp_xend, sp_yend, base, source);
    // Bits set in the destination mask are replaced, the others kept, and the source mask chooses
    // which source bits come in. With both masks 0x0F, memory 0xA5 and source 0x3C give 0xA0 |
    // 0x0C = 0xAC.
    auto keep = static_cast<uint8_t>(~sp_dstmask);
    auto take = static_cast<uint8_t>(sp_srcmask);
    ve_rect(base, [&](uint32_t address, uint32_t x, uint32_t y) {
        // sp_srcpix is the address of the source's corner itself, so the offsets are relative to
        // the rectangle's start, while the destination adds the full x and y to its base. With
        // xstart 100, the pixel at x 100 reads the source's first byte.
        uint8_t s = ve_byte(source + (y - sp_ystart) * VE_WIDTH + (x - sp_xstart));
        return static_cast<uint8_t>((ve_vram[address] & keep) | (s & take));
    });
    tbc_int_status |= INT_COMMAND_DONE;
}

// The stream's walk: x from xstart to xend, then the next line, until y
// passes yend (both ends inclusive).
uint32_t ve_walk_address(uint32_t base)
{
    return base + sp_walk_y * VE_WIDTH + sp_walk_x;
}

// A rectangle (2,5)-(4,6) is 3 by 2, six bytes, since both ends count; fill and copy would leave
// out the last column and line.
void ve_walk_advance()
{
    if (++sp_walk_x > sp_xend) {
        sp_walk_x = sp_xstart;
        if (++sp_walk_y > sp_yend)
            sp_walk_done = true;
    }
}

// Moves as much as the FIFO allows and returns; the walk variables carry the position to the next
// run, which tbc_fifo_write or tbc_read schedules. FIFO 0 is the one used, in both directions.
void stream_data()
{
    if (sp_walk_done)
        return;
    uint32_t base = ve_destination_base();
    TBC_FIFO &f = tbc_fifo[0];
    if (tbc_csr & CSR_STREAM_WRITE) {
        while (!fifo_empty(f) && !sp_walk_done) {
            uint32_t word = fifo_pop(f);
            // The walk can end inside a word: for six bytes the second word gives up its two low
            // bytes and the rest is discarded.
            for (int32_t i = 0; i < 4 && !sp_walk_done; ++i) {
                ve_store(ve_walk_address(base), (word >> (8 * i)) & 0xFF);
                ve_walk_advance();
            }
        }
        if (sp_walk_done) {
            dbg_device(VE_DEBUG_ROP, &ve_dev, "stream write (%u,%u)-(%u,%u) at %X done\n",
                       sp_xstart, sp_ystart, sp_xend, sp_yend, base);
            tbc_int_status |= INT_COMMAND_DONE;
            sp_status |= SCAN_STATUS_STREAM_DONE;
            // Ending the stream lets ve_run_fifo take queued words as commands again; while the
            // bit is set it leaves the FIFOs alone.
            tbc_csr &= ~CSR_STREAM_ACTIVE;
        }
        return;
    }
    while (f.free > 0 && !sp_walk_done) {
        uint32_t word = 0;
        for (int32_t i = 0; i < 4 && !sp_walk_done; ++i) {
            // The mask lane follows the byte's place in the word being built, not its video-memory
            // address.
            uint32_t byte = ve_byte(ve_walk_address(base)) & ((ve_read_mask >> (8 * i)) & 0xFF);
            word |= byte << (8 * i);
            ve_walk_advance();
        }
        fifo_push(f, word);
    }
    if (sp_walk_done)
        dbg_device(VE_DEBUG_ROP, &ve_dev, "stream read (%u,%u)-(%u,%u) at %X done\n", sp_xstart,
                   sp_ystart, sp_xend, sp_yend, base);
}

sim_status ve_cmd_svc(UNIT *)
{
    // Each drawing routine is known by more than one micro-PC. Value 8531 is accepted and does
    // nothing, which keeps it out of the debug line for unknown values.
    switch (sp_micropc) {
    case 31: case 83: case 9116: case 9122:
        stream_data();
        break;
    case 169: case 9163:
        copy_rect();
        break;
    case 8217: case 9134:
        fill_rect();
        break;
    case 8531:
        break;
    default:
        dbg_device(VE_DEBUG_ROP, &ve_dev, "unknown scanproc micropc %X\n", sp_micropc);
        break;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Refresh

// Runs the command words queued in the enabled FIFOs: a word selects a
// scan-processor (kinds 0 and 1) or TBC (kind 2) register, the next word is
// its value; kind 3 words are skipped.  A stream leaves the words to itself.
void ve_run_fifo(TBC_FIFO &f, uint32_t k)
{
    // Each FIFO has a group of four status bits. For FIFO 2, with 100 bytes free and a threshold
    // of 200, bit 9 moves up by 8 and bit 17 is set.
    tbc_int_status |= (f.free < f.threshold ? 1u << 9 : 1u << 8) << (4 * k);
    // The stream bit is tested anew for every command, because a command just run may have started
    // a stream; the words behind it are then pixel data and must stay queued.
    while (!fifo_empty(f) && !(tbc_csr & CSR_STREAM_ACTIVE)) {
        uint32_t command = fifo_pop(f);
        uint32_t kind = (command >> 20) & 3;
        if (kind == 3)
            continue;
        // A command without its value word takes itself as the value.
        uint32_t value = fifo_empty(f) ? command : fifo_pop(f);
        // Bits 2 to 9 hold the register number, the same place as in a window address. The word
        // 0x1D0 has kind 0 and register 0x74, or 116, so with 5 behind it sp_xstart becomes 5.
        uint32_t r = (command >> 2) & 0xFF;
        if (kind == 2)
            tbc_wr(r, value);
        else
            scn_wr(r, value);
    }
}

void ve_convert_line(int32_t line)
{
    uint32_t memory_line = (ve_top_line() + static_cast<uint32_t>(line)) % VRAM_LINES;
    const uint8_t *bytes = ve_vram + memory_line * VE_WIDTH;
    uint32_t *pixels = ve_image + static_cast<size_t>(line) * VE_WIDTH;
    for (int32_t x = 0; x < VE_WIDTH; ++x)
        pixels[x] = ve_palette[bytes[x]];
}

sim_status ve_svc(UNIT *unit)
{
    // A status other than SCPE_OK ends the pass here, before any FIFO or status work.
    sim_status st = video_display_take_window(&ve_display);
    if (st != SCPE_OK)
        return st;
    for (uint32_t k = 0; k < 4; ++k)
        if (tbc_csr & (CSR_FIFO_ENABLE << k))
            ve_run_fifo(tbc_fifo[k], k);
    sp_status |= SCAN_STATUS_REFRESH;
    tbc_int_status |= INT_REFRESH;
    video_display_poll_input();
    // Dirty marks are kept by display line, so a moved origin makes all of them stale and the
    // whole picture has to be converted again.
    if (vc_org != ve_last_org)
        video_display_mark_all(&ve_display);
    ve_last_org = vc_org;
    if (ve_display.allocated)
        video_display_draw(&ve_display, ve_convert_line);
    // Tested last, so that it sees the status and mask as the FIFO commands and this pass left
    // them. A drawing command only sets its status bit; the interrupt request follows at the next
    // pass.
    if (tbc_cp_int_mask & tbc_int_status)
        int_req |= VE_INT;
    return video_display_end_pass(unit);
}

// ---------------------------------------------------------------------------
// The colour map

void bt459_colour(uint32_t value)
{
    // Colours arrive as three writes, red, green and blue, and nothing changes in the map until
    // the third.
    bt_rgb[bt_count++] = static_cast<uint8_t>(value);
    if (bt_count < 3)
        return;
    bt_count = 0;
    uint32_t pixel = vid_map_rgb(bt_rgb[0], bt_rgb[1], bt_rgb[2]);
    uint32_t &entry = ve_palette[bt_address & 0xFF];
    // The map colours the whole picture: a changed entry redraws it.
    if (entry != pixel) {
        entry = pixel;
        video_display_mark_all(&ve_display);
    }
    // Only the low byte steps, so the address wraps within its 256 entries: 0x01FF is followed by
    // 0x0100. A guest can load the whole map after setting the address once.
    bt_address = (bt_address & 0xFF00) | ((bt_address + 1) & 0xFF);
}

// ---------------------------------------------------------------------------
// Device routines

sim_status ve_reset(DEVICE *)
{
    int_req &= ~VE_INT;
    // Both units are cancelled first, so that no command scheduled before the reset runs on the
    // cleared registers.
    video_display_cancel(ve_refresh_unit);
    video_display_cancel(ve_command_unit);
    for (TBC_FIFO &f : tbc_fifo) {
        fifo_reset(f);
        f.threshold = f.semaphore = 0;
    }
    tbc_csr = tbc_cp_int_mask = tbc_int_status = tbc_reg4 = tbc_reg8 = 0;
    tbc_timing_csr = tbc_table = tbc_timing_setup = 0;
    tbc_ltrr = 0;
    sp_status = sp_xstart = sp_ystart = sp_xend = sp_yend = sp_dstpix = sp_srcpix = 0;
    sp_command = sp_srcmask = sp_dstmask = sp_fg = sp_destloop = sp_micropc = 0;
    sp_walk_x = sp_walk_y = 0;
    sp_walk_done = true;
    bt_address = 0;
    bt_count = 0;
    return video_display_reset(&ve_display, ve_refresh_unit);
}

sim_status ve_detach(UNIT *)
{
    return video_display_detach(&ve_dev);
}

// The adapter belongs to a machine model, so enabling or disabling it switches the whole CPU model
// and not just this device.
sim_status ve_set_enable(UNIT *, int32_t match, const char *, void *)
{
    return cpu_set_model(nullptr, 0, match ? "VAXSTATIONSPX" : "MICROVAX", nullptr);
}

sim_status ve_set_capture(UNIT *, int32_t match, const char *, void *)
{
    return video_display_set_capture(&ve_display, match);
}

sim_status ve_show_capture(FILE *st, UNIT *, int32_t, const void *)
{
    return video_display_show_capture(st, &ve_display);
}

sim_status ve_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    return video_display_help(st, dev, "SPX Colour Video Subsystem");
}

const char *ve_description(DEVICE *)
{
    return "SPX Colour Graphics Adapter";
}

DEBTAB ve_debug[] = {
    {"REG", VE_DEBUG_REG, "Register activity"},
    {"ROP", VE_DEBUG_ROP, "Raster operations"},
    {"VMOUSE", VMOUSE, "Video Mouse"},
    {"VCURSOR", VCURSOR, "Video Cursor"},
    {"VKEY", VKEY, "Video Key"},
    {"VVIDEO", VVIDEO, "Video Video"},
    {nullptr, 0, nullptr},
};

constexpr uint32_t DEVICE_ROW = MODF_EXTENDED | MODF_DEVICE;

MODTAB ve_modifiers[] = {
    {DEVICE_ROW, 1, nullptr, "ENABLE", ve_set_enable, nullptr, nullptr, "Enable VCB01 (QVSS)"},
    {DEVICE_ROW, 0, nullptr, "DISABLE", ve_set_enable, nullptr, nullptr, "Disable VCB01 (QVSS)"},
    {DEVICE_ROW, 1, nullptr, "CAPTURE", ve_set_capture, ve_show_capture, nullptr,
     "Enable Captured Input Mode"},
    {DEVICE_ROW, 0, nullptr, "NOCAPTURE", ve_set_capture, nullptr, nullptr,
     "Disable Captured Input Mode"},
    {DEVICE_ROW, 1, "OSCURSOR", nullptr, nullptr, ve_show_capture, nullptr,
     "Display Input Capture mode"},
    {DEVICE_ROW | MODF_NOT_SHOWN, 0, "VIDEO", nullptr, nullptr, vid_show, nullptr,
     "Display the host system video capabilities"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Option ROM slot 1 (128 KB) is the SPX's; no firmware image is carried, so
// the board's boot leaves the slot as it is.
OPTION_ROM ve_option_rom = {1, nullptr, 131072};

}   // namespace

// Defined outside the unnamed namespace because the device needs external linkage; the code above
// already refers to it through its declaration in a header.
DEVICE ve_dev = {
    .name = "VE", .units = ve_units, .modifiers = ve_modifiers, .unit_count = 2,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = ve_reset, .detach = ve_detach, .context = &ve_option_rom,
    .flags = DEVF_DISABLED | DEVF_DEBUG, .debug_table = ve_debug, .help = ve_help,
    .description = ve_description,
};

// ---------------------------------------------------------------------------
// The window

int32_t ve_rd(uint32_t pa)
{
    // Each test checks only the upper end of its part and relies on the earlier ones for the lower
    // end, so the tests must stay in address order.
    if (pa < SCAN_BASE)
        return ve_vram_rd(pa);
    // Only address bits 2 to 9 are decoded, so the registers repeat every 1 KB through their part.
    // Status is the one scan register that reads back; the others give 0.
    if (pa < SCAN_MASKS_BASE)
        return ((pa >> 2) & 0xFF) == 64 ? static_cast<int32_t>(sp_status) : 0;
    if (pa < TBC_BASE)
        return 0;
    if (pa < BT459_ADDRESS_LOW)
        return static_cast<int32_t>(tbc_rd((pa >> 2) & 0xFF));
    if (pa < BT459_ADDRESS_HIGH)
        return static_cast<int32_t>(bt_address & 0xFF);
    if (pa < BT459_REGISTERS)
        return static_cast<int32_t>((bt_address >> 8) & 0xFF);
    if (pa < FIFO0_DIRECT)
        return 0;   // the Bt459's registers and colour map
    // Looks straight into the word array: nothing is popped, and neither the pointers nor the free
    // count move.
    if (pa < FIFO_DIRECT_END)
        return static_cast<int32_t>(tbc_fifo[0].words[(pa >> 2) & 0xFFF]);
    if (pa < ROM_CONFIG_BASE)
        return 0;
    return ROM_CONFIG;
}

void ve_wr(uint32_t pa, int32_t value, int32_t length)
{
    auto v = static_cast<uint32_t>(value);
    if (pa < SCAN_BASE) {
        ve_vram_wr(pa, value, length);
    } else if (pa < SCAN_MASKS_BASE) {
        scn_wr((pa >> 2) & 0xFF, v);
    } else if (pa < TBC_BASE) {
        uint32_t r = (pa >> 2) & 0xFF;
        // The two video-memory masks sit here, outside the scan processor's own registers, and a
        // write takes effect from the next access on.
        if (r == 0x5C)
            ve_write_mask = v;
        else if (r == 0x5D)
            ve_read_mask = v;
    } else if (pa < BT459_ADDRESS_LOW) {
        tbc_wr((pa >> 2) & 0xFF, v);
    } else if (pa < BT459_ADDRESS_HIGH) {
        bt_address = (bt_address & 0xFF00) | (v & 0xFF);
    } else if (pa < BT459_REGISTERS) {
        bt_address = (bt_address & 0xFF) | ((v & 0xFF) << 8);
    } else if (pa < BT459_COLOUR_MAP) {
        // the Bt459's control registers: nothing to do
    } else if (pa < FIFO0_DIRECT) {
        bt459_colour(v);
    } else if (pa < FIFO_DIRECT_END) {
        // Stores the word without queueing it. It counts as queued only once the guest has also
        // set the put pointer and the free count through FIFO 0's registers.
        tbc_fifo[0].words[(pa >> 2) & 0xFFF] = v;
    }
}
