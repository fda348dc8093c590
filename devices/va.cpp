// VA: the GPX colour frame buffer.  This file holds the device, its 64 KB
// window of 16-bit registers, the FIFO compression chip (FCC) with its
// 64K-word FIFO, display-list interpreter and pixel transfers, the colour
// map, the cursor chip and the refresh pass; the address processor that
// draws is va_engine.cpp.
//
// The refresh pass turns the plane memory into window pixels through the
// colour map, draws the cursor into the picture in captured input mode (the
// device never gives the window a host cursor), applies a pending scroll,
// moves the address processor's index registers on, and hands one host key
// event and one mouse event to the keyboard and mouse.

#include <cstring>
#include <new>

#include "devices/system_devices.h"
#include "devices/va.h"
#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "vax/board.h"

uint32_t *va_planes = nullptr;
uint8_t va_dirty[VA_LINES];

namespace {

constexpr int32_t CURSOR_SIZE = 16;
// The cursor chip's coordinates of the display's top-left pixel.
constexpr int32_t CURSOR_X_OFFSET = 216;
constexpr int32_t CURSOR_Y_OFFSET = 33;
constexpr int32_t CMD_A_ENABLE = 0x1;
constexpr int32_t CMD_A_FORCE = 0x2;
constexpr int32_t CMD_B_ENABLE = 0x4;
constexpr int32_t CMD_B_FORCE = 0x8;
constexpr int32_t CMD_CURSOR_OFF = 0x1000;

// FCC CSR fields.
constexpr int32_t CSR_PAGE = 0x0003;
constexpr int32_t CSR_NO_COMPRESS = 0x0080;
constexpr int32_t CSR_BYTE_PACK = 0x0100;
constexpr int32_t CSR_MODE_SHIFT = 9;
constexpr int32_t CSR_COMPRESS = 0x1800;
constexpr int32_t CSR_SET_THRESHOLD = 0x4000;
constexpr int32_t CSR_WRITABLE = 0x5F83;
constexpr int32_t CSR_RESET = 0x8000;
constexpr int32_t CSR_TRANSFER_REQUEST = 0x2000;
enum : int32_t { MODE_NONE = 0, MODE_DISPLAY_LIST = 1, MODE_BTP = 2, MODE_PTB = 3 };

// Interrupt CSR bits.
constexpr int32_t ICSR_DONE = 0x01;
constexpr int32_t ICSR_DONE_ENABLE = 0x02;
constexpr int32_t ICSR_THRESHOLD_ENABLE = 0x40;
constexpr int32_t ICSR_THRESHOLD = 0x80;

constexpr int32_t FCC_WORDS = 65536;
// FIFO memory words 0xC000 on are the display lists' own memory.
constexpr int32_t DLIST_MEMORY = 0xC000;
// A display list in FIFO memory that never returns to the FIFO would hold
// the simulator inside one register write: each run reads at most this many
// words from memory, the rest waits for the next FCC access.
constexpr int32_t DLIST_MEMORY_WORDS_PER_RUN = 65536;

// ---------------------------------------------------------------------------
// Device state

// The FIFO compression chip.
struct DLIST_POSITION {
    int32_t target;          // 0-63: the FIFO; above: FIFO memory 0xC000 + target on
    int32_t command;         // the command word whose next word is still to come
    bool pending;            // `command` waits for its next word
    int32_t transfer_left;   // words still to move to the I/D data register
};
struct DECOMPRESSION {
    int32_t position;        // next nibble of `word`, 0 when a new word is needed
    int32_t word;
    int32_t previous;        // the previous nibble, -1 for none
    int32_t phase;           // what the next nibble is
    int32_t repeat_nibble, repeat_count, digits_left, digit_shift;
};
enum : int32_t { NIBBLE_DATA, NIBBLE_COUNT, NIBBLE_DIGITS, NIBBLE_REPEAT };

struct FCC {
    uint16_t memory[FCC_WORDS];
    int32_t put, get;
    int32_t count;           // put - get after pointer writes, so it can be negative
    int32_t csr, icsr, fcsr, threshold;
    DLIST_POSITION dlist;
    DECOMPRESSION nibbles;
};
FCC fcc;

// The colour map: the address and byte counter of its three-byte accesses,
// the stored colours (red | green << 8 | blue << 16) and their host pixels.
// The KA410's DAC uses entries 0-39 of va_colour as its palette.
int32_t dac_address, dac_count;
uint8_t dac_bytes[3];
uint32_t va_stored_colour[256], va_stored_overlay[4];
uint32_t va_colour[256], va_overlay[4];
uint32_t va_mono[2];   // the single-plane display: background, foreground

// The cursor chip.
int32_t va_cmd, va_xpos, va_ypos, va_curp;
int32_t va_region[8];   // XMIN1 XMAX1 YMIN1 YMAX1 XMIN2 XMAX2 YMIN2 YMAX2
uint16_t va_sprite[2 * CURSOR_SIZE];
bool va_cursor_changed = false;
bool va_last_visible = false;
int32_t va_last_x = 0, va_last_y = 0;

int32_t va_offset = 0;   // first plane-memory line shown
int32_t va_dplane = 0;   // bit of the one plane shown, 0 for colour
uint32_t *va_image = nullptr;

sim_status va_svc(UNIT *unit);
sim_status va_dma_svc(UNIT *unit);
bool va_allocate();
void va_release();

VIDEO_DISPLAY va_display = {
    .dev = &va_dev, .width = VA_WIDTH, .height = VA_HEIGHT,
    .created_text = "GPX Display Created.  ", .allocate = va_allocate, .release = va_release,
    .dirty = va_dirty,
};

int32_t transfer_mode()
{
    return (fcc.csr >> CSR_MODE_SHIFT) & 3;
}

void mark_displayed_lines()
{
    for (int32_t j = 0; j < VA_HEIGHT; ++j)
        va_dirty[(va_offset + j) & (VA_LINES - 1)] = 1;
}

// ---------------------------------------------------------------------------
// Buffers and colours

void set_colour(int32_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    va_colour[index] = vid_map_rgb(red, green, blue);
    va_stored_colour[index] = red | green << 8 | blue << 16;
}

void set_overlay(int32_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    va_overlay[index] = vid_map_rgb(red, green, blue);
    va_stored_overlay[index] = red | green << 8 | blue << 16;
}

// The window just opened: the plane memory and the host image, and the
// colours at power-up (black, with white for colour 255 and the cursor).
bool va_allocate()
{
    va_planes = new (std::nothrow) uint32_t[static_cast<size_t>(VA_LINES) * VA_WIDTH]();
    va_image = new (std::nothrow) uint32_t[static_cast<size_t>(VA_WIDTH) * VA_HEIGHT]();
    va_display.image = va_image;
    for (int32_t i = 0; i < 256; ++i)
        set_colour(i, 0, 0, 0);
    for (int32_t i = 0; i < 4; ++i)
        set_overlay(i, 0, 0, 0);
    if (va_board.four_bit_dac) {
        set_colour(35, 255, 255, 255);
    } else {
        set_colour(255, 255, 255, 255);
        set_overlay(3, 255, 255, 255);
    }
    va_mono[0] = vid_map_rgb(0, 0, 0);
    va_mono[1] = vid_map_rgb(255, 255, 255);
    va_last_visible = false;
    return va_planes && va_image;
}

void va_release()
{
    delete[] va_planes;
    delete[] va_image;
    va_planes = nullptr;
    va_image = va_display.image = nullptr;
}

// ---------------------------------------------------------------------------
// The FCC FIFO and its interrupt

void fcc_fifo_clr()
{
    fcc.put = fcc.get = fcc.count = 0;
}

void fcc_fifo_wr(int32_t word)
{
    if (fcc.count >= FCC_WORDS)
        return;   // overflow: the word is lost
    fcc.memory[fcc.put] = static_cast<uint16_t>(word);
    fcc.put = (fcc.put + 1) % FCC_WORDS;
    ++fcc.count;
}

// A count that pointer writes made negative holds no words either: reading
// on would walk the whole memory for ever.
bool fcc_fifo_empty()
{
    return fcc.count <= 0;
}

int32_t fcc_fifo_rd()
{
    if (fcc_fifo_empty())
        return 0;   // underflow
    int32_t word = fcc.memory[fcc.get];
    fcc.get = (fcc.get + 1) % FCC_WORDS;
    if (--fcc.count == 0)
        fcc_fifo_clr();
    return word;
}

// Pointers the guest writes are kept inside the FIFO memory.
int32_t fcc_pointer(int32_t value)
{
    return value & (FCC_WORDS - 1);
}

void fcc_request_interrupt()
{
    if ((fcc.icsr & (ICSR_DONE | ICSR_DONE_ENABLE)) == (ICSR_DONE | ICSR_DONE_ENABLE) ||
        (fcc.icsr & (ICSR_THRESHOLD | ICSR_THRESHOLD_ENABLE)) ==
            (ICSR_THRESHOLD | ICSR_THRESHOLD_ENABLE))
        int_req |= VA_INT_FIFO;
}

bool transfer_running()
{
    return gpx_transfer_state() != GPX_IDLE;
}

// ---------------------------------------------------------------------------
// Transfers between the FCC FIFO and the address processor

bool ptb_z_mode()
{
    return gpx_transfer_state() == GPX_PTB_Z;
}

bool btp_z_mode()
{
    return gpx_transfer_state() == GPX_BTP_Z;
}

// A word of the processor's output, stepping the BTP walk when its FIFO is
// empty; false when the transfer is finished or nothing more comes now.
bool take_processor_word(UNIT *unit, int32_t *word)
{
    if (!(gpx.reg[ADP_STATUS] & ASTAT_FIFO_DATA))
        gpx_btp_step(unit, btp_z_mode());
    if ((gpx.reg[ADP_STATUS] & ASTAT_TRANSFER_DONE) || gpx.fifo_count == 0)
        return false;
    *word = fifo_rd();
    return true;
}

// A word into the processor's FIFO, stepping the PTB walk first when the
// FIFO is full.
void feed(UNIT *unit, int32_t word)
{
    if (!(gpx.reg[ADP_STATUS] & ASTAT_FIFO_ROOM))
        gpx_ptb_step(unit, ptb_z_mode());
    fifo_wr(word);
}

// Compression: nibbles four to a FIFO word, the first in bits 3:0.  A
// nibble equal to the one before it is followed by a count of further
// copies: one nibble below 8, else 8 | k and the count's k nibbles, least
// significant first.
void fcc_compress(UNIT *unit)
{
    int32_t accumulator = 0, position = 0;
    auto put = [&](int32_t nibble) {
        accumulator |= (nibble & 15) << (4 * position);
        if (++position < 4)
            return;
        fcc_fifo_wr(accumulator);   // lost when the FIFO is full
        accumulator = position = 0;
    };
    auto put_count = [&](uint32_t n) {
        if (n < 8) {
            put(static_cast<int32_t>(n));
            return;
        }
        int32_t k = 0;
        for (uint32_t rest = n; rest; rest >>= 4)
            ++k;
        put(8 | k);
        for (int32_t i = 0; i < k; ++i, n >>= 4)
            put(static_cast<int32_t>(n & 15));
    };
    int32_t previous = -1, word;
    bool have = take_processor_word(unit, &word);
    while (have) {
        int32_t nibble = word & 15;
        put(nibble);
        have = take_processor_word(unit, &word);
        if (nibble == previous) {
            uint32_t run = 0;
            while (have && (word & 15) == nibble) {
                ++run;
                have = take_processor_word(unit, &word);
            }
            put_count(run);
        }
        previous = nibble;
    }
}

void fcc_decompress(UNIT *unit)
{
    DECOMPRESSION &d = fcc.nibbles;
    auto next_nibble = [&](int32_t *nibble) {
        if (d.position == 0) {
            if (fcc_fifo_empty())
                return false;
            d.word = fcc_fifo_rd();
        }
        *nibble = (d.word >> (4 * d.position)) & 15;
        d.position = (d.position + 1) & 3;
        return true;
    };
    while (transfer_running()) {
        int32_t nibble;
        if (d.phase == NIBBLE_REPEAT) {
            for (; d.repeat_count > 0 && transfer_running(); --d.repeat_count)
                feed(unit, d.repeat_nibble);
            if (d.repeat_count == 0)
                d.phase = NIBBLE_DATA;
            continue;
        }
        if (!next_nibble(&nibble))
            return;
        switch (d.phase) {
        case NIBBLE_DATA:
            feed(unit, nibble);
            if (nibble == d.previous) {
                d.repeat_nibble = nibble;
                d.phase = NIBBLE_COUNT;
            }
            d.previous = nibble;
            break;
        case NIBBLE_COUNT:
            if (nibble < 8) {
                d.repeat_count = nibble;
                d.phase = NIBBLE_REPEAT;
            } else {
                d.repeat_count = 0;
                d.digits_left = nibble & 7;
                d.digit_shift = 0;
                d.phase = d.digits_left ? NIBBLE_DIGITS : NIBBLE_REPEAT;
            }
            break;
        default:   // NIBBLE_DIGITS
            d.repeat_count |= nibble << d.digit_shift;
            d.digit_shift += 4;
            if (--d.digits_left == 0)
                d.phase = NIBBLE_REPEAT;
            break;
        }
    }
}

void reset_decompression()
{
    fcc.nibbles = DECOMPRESSION{};
    fcc.nibbles.previous = -1;
}

// Bitmap to processor: the processor's output into the FCC FIFO.
void run_btp(UNIT *unit)
{
    int32_t word, high;
    if ((fcc.csr & CSR_COMPRESS) == CSR_COMPRESS && !(fcc.csr & CSR_NO_COMPRESS)) {
        fcc_compress(unit);
    } else if (fcc.csr & CSR_BYTE_PACK) {
        while (take_processor_word(unit, &word)) {
            // A last byte without a partner still goes out, in the low half.
            if (!take_processor_word(unit, &high)) {
                fcc_fifo_wr(word & 0xFF);
                break;
            }
            fcc_fifo_wr((word & 0xFF) | (high & 0xFF) << 8);
        }
    } else {
        while (take_processor_word(unit, &word))
            fcc_fifo_wr(word);
    }
    if (fcc.threshold < fcc.count)
        fcc.icsr |= ICSR_THRESHOLD;
    if (!transfer_running())
        fcc.icsr |= ICSR_DONE;
}

// Processor to bitmap: FCC FIFO words into the processor's FIFO.
void run_ptb(UNIT *unit)
{
    if (fcc.csr & CSR_COMPRESS) {
        fcc_decompress(unit);
    } else {
        while (transfer_running()) {
            if (!(gpx.reg[ADP_STATUS] & ASTAT_FIFO_ROOM))
                gpx_ptb_step(unit, ptb_z_mode());
            if (fcc_fifo_empty())
                break;
            int32_t word = fcc_fifo_rd();
            if (fcc.csr & CSR_BYTE_PACK) {
                feed(unit, word & 0xFF);
                feed(unit, (word >> 8) & 0xFF);
            } else {
                fifo_wr(word);
            }
        }
    }
    gpx_ptb_step(unit, ptb_z_mode());
    if (fcc.count < fcc.threshold)
        fcc.icsr |= ICSR_THRESHOLD;
    if (!transfer_running())
        fcc.icsr |= ICSR_DONE;
}

// ---------------------------------------------------------------------------
// The display list

// The next word of the list: from the FCC FIFO, or from FIFO memory after a
// jump above 63; false when it needs a FIFO word and the FIFO is empty.
bool dlist_next_word(bool from_fifo, int32_t *memory_budget, int32_t *word)
{
    DLIST_POSITION &dl = fcc.dlist;
    if (from_fifo || dl.target <= 63) {
        if (fcc_fifo_empty())
            return false;
        *word = fcc_fifo_rd();
        return true;
    }
    if ((*memory_budget)-- <= 0)
        return false;
    *word = fcc.memory[(DLIST_MEMORY + dl.target) & (FCC_WORDS - 1)];
    dl.target = (dl.target + 1) & 0xFFFF;
    return true;
}

void va_dlist()
{
    DLIST_POSITION &dl = fcc.dlist;
    int32_t memory_budget = DLIST_MEMORY_WORDS_PER_RUN;
    for (;;) {
        int32_t word;
        if (dl.transfer_left > 0) {
            if (!dlist_next_word(true, &memory_budget, &word))
                return;
            --dl.transfer_left;
            adp_wr(ADP_ID_DATA, word);
            continue;
        }
        // A command's bit 13 clear ("read fifo") takes its next word from
        // the FIFO.
        bool from_fifo = dl.pending && !(dl.command & 0x2000);
        if (!dlist_next_word(from_fifo, &memory_budget, &word))
            return;
        if (dl.pending) {
            dl.pending = false;
            if ((dl.command & 0x8800) == 0x8800) {   // indirect jump: the target
                dl.target = word & 0x1FFF;
                continue;
            }
            if (dl.command & 0x1000) {   // decode disable: a full-word data word
                adp_counter_write(word, true);
                continue;
            }
        }
        if (word & 0x8000) {
            if (!(word & 0x0800) && !(word & 0x4000))
                adp_counter_write((word & 0xFFF) | 0x8000, false);
            dl.command = word;
            dl.pending = (word & 0x0800) || (word & 0x1000) || !(word & 0x2000);
        } else if (word & 0x4000) {
            if (word & 0x2000) {
                dl.target = word & 0x1FFF;
            } else {
                dl.transfer_left = 8192 - (word & 0x1FFF);
                dl.target = 0;
            }
        } else {
            adp_counter_write(word, false);
        }
    }
}

// The transfer of the current mode, run by the FCC register writes that
// start or feed it (the unit is never scheduled).
sim_status va_dma_svc(UNIT *unit)
{
    switch (transfer_mode()) {
    case MODE_DISPLAY_LIST:
        va_dlist();
        if (fcc.count < fcc.threshold)
            fcc.icsr |= ICSR_THRESHOLD;
        break;
    case MODE_BTP:
        run_btp(unit);
        break;
    case MODE_PTB:
        run_ptb(unit);
        break;
    default:
        return SCPE_OK;
    }
    fcc_request_interrupt();
    return SCPE_OK;
}

void run_transfer()
{
    va_dma_svc(&va_units[1]);
}

// ---------------------------------------------------------------------------
// FCC registers

int32_t fcc_rd(uint32_t pa)
{
    switch ((pa >> 1) & 0xF) {
    case 0:
        return fcc.csr |
               ((gpx.reg[ADP_REQUEST_ENABLE] & gpx.reg[ADP_STATUS]) ? CSR_TRANSFER_REQUEST : 0);
    case 1:
        return fcc.icsr;
    case 2: {
        int32_t value = fcc.fcsr;
        if (fcc.count == FCC_WORDS)
            value |= 0x8000;
        if (fcc.count == 0)
            value |= 0x80;
        if (fcc.count < 0)
            value |= 0x4;
        int32_t mode = transfer_mode();
        if ((mode == MODE_DISPLAY_LIST || mode == MODE_PTB) && fcc.get == fcc.threshold)
            value |= 0x4000;
        if (mode == MODE_BTP && fcc.put == fcc.threshold)
            value |= 0x4000;
        return value;
    }
    case 3:
        return (fcc.count < 0 ? fcc.put - fcc.get + 0xC000 : fcc.count) & 0xFFFF;
    case 4:
        return fcc.threshold;
    case 6:
        return fcc.put;
    case 7:
        return fcc.get;
    default:   // reserved, diagnostics and the comparators
        return 0;
    }
}

void fcc_wr(uint32_t pa, int32_t value)
{
    value &= 0xFFFF;
    switch ((pa >> 1) & 0xF) {
    case 0: {
        int32_t old_mode = transfer_mode();
        fcc.csr = (fcc.csr & ~CSR_WRITABLE) | (value & CSR_WRITABLE);
        if (value & CSR_SET_THRESHOLD)
            fcc.icsr |= ICSR_THRESHOLD;
        if (transfer_mode() != MODE_DISPLAY_LIST)
            fcc.dlist = DLIST_POSITION{};
        if (transfer_mode() != old_mode)
            reset_decompression();
        if (transfer_mode() != MODE_NONE)
            run_transfer();
        break;
    }
    case 1: {
        if (!(value & (ICSR_DONE_ENABLE | ICSR_THRESHOLD_ENABLE)))
            int_req &= ~VA_INT_FIFO;
        else if (((fcc.icsr & ICSR_DONE) && !(fcc.icsr & ICSR_DONE_ENABLE)) ||
                 ((fcc.icsr & ICSR_THRESHOLD) && !(fcc.icsr & ICSR_THRESHOLD_ENABLE)))
            int_req |= VA_INT_FIFO;
        constexpr int32_t enables = ICSR_DONE_ENABLE | ICSR_THRESHOLD_ENABLE;
        fcc.icsr = (fcc.icsr & ~enables) | (value & enables);
        fcc.icsr &= ~(value & (ICSR_DONE | ICSR_THRESHOLD));
        break;
    }
    case 2:
        fcc.fcsr = value;
        break;
    case 4:
        fcc.threshold = value;
        break;
    case 6:
    case 7:
        ((pa >> 1) & 1 ? fcc.get : fcc.put) = fcc_pointer(value);
        fcc.count = fcc.put - fcc.get;
        if (transfer_mode() != MODE_NONE && fcc.count > 0)
            run_transfer();
        break;
    default:   // words used, reserved, diagnostics and the comparators
        break;
    }
}

// ---------------------------------------------------------------------------
// The colour map (8-plane board) and the DAC (KA410)

int32_t colour_byte(uint32_t colour, int32_t n)
{
    return static_cast<int32_t>((colour >> (8 * n)) & 0xFF);
}

int32_t va_dac_rd(uint32_t pa)
{
    switch ((pa >> 1) & 0x3F) {
    case 0:
        return dac_address;
    case 1:
    case 3: {
        bool overlay = ((pa >> 1) & 0x3F) == 3;
        uint32_t colour = overlay ? va_stored_overlay[dac_address & 3]
                                  : va_stored_colour[dac_address & 0xFF];
        int32_t value = colour_byte(colour, dac_count);
        if (++dac_count == 3) {
            dac_count = 0;
            dac_address = overlay ? (dac_address + 1) & 7 : (dac_address + 1) & 0xFF;
        }
        return value;
    }
    case 2:
        dac_address = (dac_address + 1) & 7;
        return 0;
    default:
        return 0;
    }
}

void va_dac_wr(uint32_t pa, int32_t value)
{
    switch ((pa >> 1) & 0x3F) {
    case 0:
        dac_address = value & 0xFF;
        dac_count = 0;
        break;
    case 1:
    case 3: {
        dac_bytes[dac_count] = static_cast<uint8_t>(value);
        if (++dac_count < 3)
            break;
        dac_count = 0;
        if (((pa >> 1) & 0x3F) == 3) {
            // Overlay addresses above 3 stay inside the four colours.
            set_overlay(dac_address & 3, dac_bytes[0], dac_bytes[1], dac_bytes[2]);
            dac_address = (dac_address + 1) & 7;
        } else {
            set_colour(dac_address & 0xFF, dac_bytes[0], dac_bytes[1], dac_bytes[2]);
            dac_address = (dac_address + 1) & 0xFF;
        }
        mark_displayed_lines();
        break;
    }
    case 2:
        dac_address = (dac_address + 1) & 7;
        break;
    default:
        break;
    }
}

// The KA410's DAC: registers 0-39 set palette entry (register & 15) from
// 4-bit red, blue and green fields; every register reads 0.
int32_t dac_rd(uint32_t)
{
    return 0;
}

void dac_wr(uint32_t pa, int32_t value)
{
    int32_t r = static_cast<int32_t>((pa >> 1) & 0x3F);
    if (r >= 40)
        return;
    auto level = [&](int32_t shift) { return static_cast<uint8_t>(((value >> shift) & 0xF) * 17); };
    set_colour(r & 15, level(0), level(8), level(4));
    mark_displayed_lines();
}

// ---------------------------------------------------------------------------
// The cursor chip

void ccr_wr(uint32_t pa, int32_t value)
{
    int32_t number = static_cast<int32_t>((pa >> 1) & 0x1F);
    value &= 0xFFFF;
    switch (number) {
    case 0:
        if ((va_cmd ^ value) & CMD_CURSOR_OFF)
            va_curp = 0;
        va_cmd = value;
        break;
    case 1:
        va_xpos = value;
        break;
    case 2:
        va_ypos = value;
        break;
    case 3: case 4: case 5: case 6:
        va_region[number - 3] = value;
        break;
    case 11: case 12: case 13: case 14:
        va_region[number - 7] = value;
        break;
    case 15:
        va_sprite[va_curp] = static_cast<uint16_t>(value);
        va_cursor_changed = true;
        if (va_curp < 2 * CURSOR_SIZE - 1)
            ++va_curp;
        break;
    default:   // 7-10 and 16-31: no register
        break;
    }
}

int32_t cursor_x()
{
    return va_xpos < CURSOR_X_OFFSET ? 0 : va_xpos - CURSOR_X_OFFSET;
}

int32_t cursor_y()
{
    return va_ypos < CURSOR_Y_OFFSET ? 0 : va_ypos - CURSOR_Y_OFFSET;
}

// The two sprite planes at a cursor pixel, as CMD selects them.
struct CURSOR_PIXEL {
    bool a, b;
};

CURSOR_PIXEL cursor_pixel(int32_t row, int32_t column)
{
    auto plane = [&](int32_t force, int32_t enable, int32_t word) {
        return (va_cmd & force) || ((va_cmd & enable) && ((va_sprite[word] >> column) & 1));
    };
    return {plane(CMD_A_FORCE, CMD_A_ENABLE, row),
            plane(CMD_B_FORCE, CMD_B_ENABLE, CURSOR_SIZE + row)};
}

// The 16 display lines from y, as plane-memory lines.
void mark_cursor_band(int32_t y)
{
    for (int32_t line = y; line < y + CURSOR_SIZE && line < VA_HEIGHT; ++line)
        va_dirty[(va_offset + line) & (VA_LINES - 1)] = 1;
}

// ---------------------------------------------------------------------------
// Refresh

uint32_t cursor_colour(bool both)
{
    if (va_board.four_bit_dac)
        return va_colour[both ? 35 : 34];
    return va_overlay[both ? 3 : 2];
}

void convert_line(int32_t j, uint32_t memory_line, bool overlay, int32_t x, int32_t y)
{
    const uint32_t *words = va_planes + static_cast<size_t>(memory_line) * VA_WIDTH;
    uint32_t *pixels = va_image + static_cast<size_t>(j) * VA_WIDTH;
    if (va_dplane) {
        for (int32_t i = 0; i < VA_WIDTH; ++i)
            pixels[i] = va_mono[(words[i] & static_cast<uint32_t>(va_dplane)) != 0];
    } else {
        uint32_t mask = va_board.plane_mask;
        for (int32_t i = 0; i < VA_WIDTH; ++i)
            pixels[i] = va_colour[words[i] & mask];
    }
    if (!overlay || j < y || j >= y + CURSOR_SIZE)
        return;
    for (int32_t column = 0; column < CURSOR_SIZE && x + column < VA_WIDTH; ++column) {
        CURSOR_PIXEL p = cursor_pixel(j - y, column);
        if (p.a || p.b)
            pixels[x + column] = cursor_colour(p.a && p.b);
    }
}

// Converts the displayed lines whose plane-memory line is flagged and hands
// each run of them to the window.
void draw_display(bool overlay, int32_t x, int32_t y)
{
    bool drawn = false;
    int32_t first = -1;
    for (int32_t j = 0; j < VA_HEIGHT; ++j) {
        uint32_t line = static_cast<uint32_t>(va_offset + j) & (VA_LINES - 1);
        bool dirty = va_dirty[line];
        if (dirty) {
            convert_line(j, line, overlay, x, y);
            va_dirty[line] = 0;
            if (first < 0)
                first = j;
        }
        if (first >= 0 && (!dirty || j + 1 == VA_HEIGHT)) {
            int32_t end = dirty ? j + 1 : j;
            vid_draw(0, first, VA_WIDTH, end - first,
                     va_image + static_cast<size_t>(first) * VA_WIDTH);
            drawn = true;
            first = -1;
        }
    }
    if (drawn)
        vid_refresh();
}

sim_status va_svc(UNIT *unit)
{
    sim_status st = video_display_take_window(&va_display);
    if (st != SCPE_OK)
        return st;
    int32_t *r = gpx.reg;
    if (r[ADP_INTERRUPT_ENABLE] & ASTAT_FRAME)
        int_req |= VA_INT_ENGINE;
    r[ADP_STATUS] |= ASTAT_FRAME;
    r[ADP_OLD_X_INDEX] = r[ADP_NEW_X_INDEX];
    r[ADP_OLD_Y_INDEX] = r[ADP_NEW_Y_INDEX];
    r[ADP_NEW_X_INDEX] = r[ADP_PENDING_X_INDEX];
    r[ADP_NEW_Y_INDEX] = r[ADP_PENDING_Y_INDEX];
    if (va_planes)
        gpx_scroll();

    bool visible = !(va_cmd & CMD_CURSOR_OFF);
    int32_t x = cursor_x(), y = cursor_y();
    if (visible != va_last_visible) {
        mark_cursor_band(visible ? y : va_last_y);
    } else if (y != va_last_y) {
        mark_cursor_band(y);
        mark_cursor_band(va_last_y);
    } else if (x != va_last_x || va_cursor_changed) {
        mark_cursor_band(y);
    }
    va_last_x = x;
    va_last_y = y;
    va_cursor_changed = false;
    va_last_visible = visible;

    video_display_poll_input();

    if (va_display.allocated)
        draw_display(visible && va_display.capture, x, y);
    return video_display_end_pass(unit);
}

// ---------------------------------------------------------------------------
// Device routines

sim_status va_reset(DEVICE *)
{
    int_req &= ~VA_INT_FIFO;
    video_display_cancel(&va_units[0]);
    video_display_cancel(&va_units[1]);
    gpx_reset();
    fcc_fifo_clr();
    fcc.csr = CSR_RESET;
    fcc.dlist = DLIST_POSITION{};
    reset_decompression();
    dac_address = dac_count = 0;
    sim_status st = video_display_reset(&va_display, &va_units[0]);
    mark_displayed_lines();
    return st;
}

sim_status va_detach(UNIT *)
{
    return video_display_detach(&va_dev);
}

sim_status va_set_enable(UNIT *, int32_t match, const char *, void *)
{
    return cpu_set_model(nullptr, 0, match ? "VAXSTATIONGPX" : "MICROVAX", nullptr);
}

sim_status va_set_capture(UNIT *, int32_t match, const char *, void *)
{
    return video_display_set_capture(&va_display, match);
}

sim_status va_show_capture(FILE *st, UNIT *, int32_t, const void *)
{
    return video_display_show_capture(st, &va_display);
}

// A decimal number 0..maximum: the number, or the parser's error status.
sim_status parse_setting(const char *text, uint32_t maximum, int32_t *number)
{
    if (!text || !*text)
        return SCPE_ARG;
    sim_status st;
    sim_value value = parse_unsigned(text, 10, maximum, &st);
    if (st != SCPE_OK)
        return st;
    *number = static_cast<int32_t>(value);
    return SCPE_OK;
}

sim_status va_set_offset(UNIT *, int32_t, const char *text, void *)
{
    sim_status st = parse_setting(text, VA_LINES, &va_offset);
    if (st == SCPE_OK)
        mark_displayed_lines();
    return st;
}

sim_status va_show_offset(FILE *st, UNIT *, int32_t, const void *)
{
    out_fprintf(st, "%d", va_offset);
    return SCPE_OK;
}

sim_status va_set_dplane(UNIT *, int32_t, const char *text, void *)
{
    int32_t plane;
    sim_status st = parse_setting(text, static_cast<uint32_t>(va_board.planes), &plane);
    if (st != SCPE_OK)
        return st;
    va_dplane = plane ? 1 << (plane - 1) : 0;
    mark_displayed_lines();
    return SCPE_OK;
}

sim_status va_show_dplane(FILE *st, UNIT *, int32_t, const void *)
{
    out_fprintf(st, "%d", va_dplane);
    return SCPE_OK;
}

sim_status va_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    return video_display_help(st, dev, "GPX 8-Bit Colour Video Subsystem");
}

const char *va_description(DEVICE *)
{
    return "GPX Colour Graphics Adapter";
}

REGTAB va_registers[] = {
    reg_hex("AADCT", &gpx.reg[ADP_ADDRESS_COUNTER], 16, "address counter"),
    reg_hex("AREQ", &gpx.reg[ADP_REQUEST_ENABLE], 16, "request enable"),
    reg_hex("AINT", &gpx.reg[ADP_INTERRUPT_ENABLE], 16, "interrupt enable"),
    reg_hex("ASTAT", &gpx.reg[ADP_STATUS], 16, "status"),
    reg_hex("AMDE", &gpx.reg[ADP_MODE], 16, "mode"),
    reg_end(),
};

constexpr uint32_t DEVICE_ROW = MODF_EXTENDED | MODF_DEVICE;

MODTAB va_modifiers[] = {
    {DEVICE_ROW, 1, nullptr, "ENABLE", va_set_enable, nullptr, nullptr, "Enable GPX"},
    {DEVICE_ROW, 0, nullptr, "DISABLE", va_set_enable, nullptr, nullptr, "Disable GPX"},
    {DEVICE_ROW, 1, nullptr, "CAPTURE", va_set_capture, va_show_capture, nullptr,
     "Enable Captured Input Mode"},
    {DEVICE_ROW, 0, nullptr, "NOCAPTURE", va_set_capture, nullptr, nullptr,
     "Disable Captured Input Mode"},
    {DEVICE_ROW, 1, "OSCURSOR", nullptr, nullptr, va_show_capture, nullptr,
     "Display Input Capture mode"},
    {DEVICE_ROW | MODF_NOT_SHOWN, 0, "VIDEO", nullptr, nullptr, vid_show, nullptr,
     "Display the host system video capabilities"},
    {DEVICE_ROW | MODF_VALUE_REQUIRED, 0, "OFFSET", "OFFSET=n", va_set_offset, va_show_offset,
     nullptr, "Display the Y offset"},
    {DEVICE_ROW | MODF_VALUE_REQUIRED, 0, "DPLANE", "DPLANE=n", va_set_dplane, va_show_dplane,
     nullptr, "Display the debug plane"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Option ROM slot 1 (64 KB) is the GPX's; no firmware image is carried, so
// the board's boot leaves the slot as it is.
OPTION_ROM va_option_rom = {1, nullptr, 65536};

}   // namespace

UNIT va_units[2] = {
    {.action = va_svc, .flags = UNITF_IDLE_CAPABLE},
    {.action = va_dma_svc, .flags = UNITF_DISABLED},
};

DEVICE va_dev = {
    .name = "VA", .units = va_units, .registers = va_registers, .modifiers = va_modifiers,
    .unit_count = 2,
    .addr_radix = 16, .addr_width = 20, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = va_reset, .detach = va_detach, .context = &va_option_rom, .flags = DEVF_DISABLED,
    .help = va_help, .description = va_description,
};

// ---------------------------------------------------------------------------
// The window

int32_t va_rd(uint32_t pa)
{
    if (!va_planes)
        return 0;
    int32_t w = static_cast<int32_t>((pa >> 1) & 0x7FFF);
    int32_t value;
    if (w < 256) {
        value = adp_rd(w);
        board_update_interrupts();
    } else if (w < 384) {
        value = fcc_rd(pa);
    } else if (w < 512) {
        value = va_board.four_bit_dac ? dac_rd(pa) : va_dac_rd(pa);
    } else if (w < 640) {
        value = 0;   // the cursor chip has no readable registers
    } else if (w < 16384) {
        value = va_board.unused_read;
    } else {
        value = fcc.memory[((fcc.csr & CSR_PAGE) << 14) | (w & 0x3FFF)];
    }
    return value & 0xFFFF;
}

void va_wr(uint32_t pa, int32_t value, int32_t length)
{
    if (!va_planes)
        return;
    int32_t w = static_cast<int32_t>((pa >> 1) & 0x7FFF);
    if (w < 256) {
        adp_wr(w, value);
        board_update_interrupts();
    } else if (w < 384) {
        fcc_wr(pa, value);
        board_update_interrupts();
    } else if (w < 512) {
        if (va_board.four_bit_dac)
            dac_wr(pa, value);
        else
            va_dac_wr(pa, value);
    } else if (w < 640) {
        ccr_wr(pa, value);
    } else if (w >= 16384) {
        uint16_t &word = fcc.memory[((fcc.csr & CSR_PAGE) << 14) | (w & 0x3FFF)];
        if (length == 1) {
            int32_t shift = (pa & 1) * 8;
            word = static_cast<uint16_t>((word & ~(0xFF << shift)) | ((value & 0xFF) << shift));
        } else {
            word = static_cast<uint16_t>(value);
        }
    }
}
