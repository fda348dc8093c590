// VC: the monochrome frame buffer of the workstation models, 1024 by 864
// one-bit pixels, with a cursor chip that overlays a 16 by 16 sprite of two
// planes.
//
// The guest writes pixels into the frame buffer window and the cursor
// chip's registers through a write-only window; the display origin ORG,
// kept by the board's system registers, chooses the buffer line shown at
// the top.  While input is not captured the host's own cursor shows the
// sprite, so that cursor motion costs no redraw; in captured input mode
// (the host cursor hidden), and with the CURSOR debug flag, the refresh
// draws it into the image instead.

#include <cstring>
#include <new>

#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "vax/board.h"

namespace {

constexpr uint32_t VC_DEBUG_REG = 0x1;
constexpr uint32_t VC_DEBUG_CURSOR = 0x2;
constexpr uint32_t VC_DEBUG_TCURSOR = 0x800;

constexpr int32_t LINE_WORDS = VC_WIDTH / 32;
constexpr int32_t CURSOR_SIZE = 16;
// The chip's coordinates of the display's top-left pixel.
constexpr int32_t CURSOR_X_OFFSET = 216;
constexpr int32_t CURSOR_Y_OFFSET = 33;

// CMD bits.
constexpr int32_t CMD_A_ENABLE = 0x1;
constexpr int32_t CMD_A_FORCE = 0x2;
constexpr int32_t CMD_B_ENABLE = 0x4;
constexpr int32_t CMD_B_FORCE = 0x8;
constexpr int32_t CMD_CURSOR_OFF = 0x1000;
constexpr int32_t CMD_TEST = 0x8000;
constexpr int32_t CMD_TEST_BITS = 0xF0A;

// The cursor chip: command, position, two regions and the sprite load
// pointer.  Sprite words 0-15 are plane A, 16-31 plane B, one per row
// (row 0 at the top); bit i is column i, bit 0 the leftmost.
int32_t vc_cmd, vc_xpos, vc_ypos;
int32_t vc_region[8];   // XMIN1 XMAX1 YMIN1 YMAX1 XMIN2 XMAX2 YMIN2 YMAX2
int32_t vc_curp;
uint16_t vc_sprite[2 * CURSOR_SIZE];

// The frame buffer and the host image, while the window is open for VC.
uint32_t *vc_fb = nullptr;
uint32_t *vc_lines = nullptr;
uint8_t vc_dirty[VC_HEIGHT];
uint32_t vc_palette[2];

// What the previous refresh pass saw.
bool vc_last_visible = false;
int32_t vc_last_x = 0, vc_last_y = 0;
int32_t vc_last_org = 0;
bool vc_cursor_changed = false;

sim_status vc_svc(UNIT *unit);
sim_status vc_reset(DEVICE *dev);
bool vc_allocate();
void vc_release();

UNIT vc_unit = {.action = vc_svc, .flags = UNITF_IDLE_CAPABLE};

VIDEO_DISPLAY vc_display = {
    .dev = &vc_dev, .width = VC_WIDTH, .height = VC_HEIGHT,
    .created_text = "Monochrome Video Display Created.  ", .allocate = vc_allocate,
    .release = vc_release, .dirty = vc_dirty,
};

bool vc_enabled()
{
    return !(vc_dev.flags & DEVF_DISABLED);
}

bool vc_debug_on(uint32_t mask)
{
    return (vc_dev.debug_mask & mask) == mask;
}

// ---------------------------------------------------------------------------
// Buffers

bool vc_allocate()
{
    vc_fb = new (std::nothrow) uint32_t[vc_board.buffer_words]();
    vc_lines = new (std::nothrow) uint32_t[static_cast<size_t>(VC_WIDTH) * VC_HEIGHT]();
    vc_display.image = vc_lines;
    // A new window shows no cursor until it is given one.
    vc_last_visible = false;
    vc_cursor_changed = true;
    vc_palette[0] = vid_map_rgb(0, 0, 0);
    vc_palette[1] = vid_map_rgb(255, 255, 255);
    return vc_fb && vc_lines;
}

void vc_release()
{
    delete[] vc_fb;
    delete[] vc_lines;
    vc_fb = nullptr;
    vc_lines = vc_display.image = nullptr;
}

// Buffer line shown on display line 0.
uint32_t vc_top_line()
{
    return static_cast<uint32_t>(vc_org * vc_board.origin_unit);
}

// ---------------------------------------------------------------------------
// The cursor sprite

// The two planes at a cursor pixel, as CMD selects them.
struct CURSOR_PIXEL {
    bool a, b;
};

CURSOR_PIXEL vc_cursor_pixel(int32_t row, int32_t column)
{
    auto plane = [&](int32_t force, int32_t enable, int32_t word) {
        if (vc_cmd & force)
            return true;
        return (vc_cmd & enable) && ((vc_sprite[word] >> column) & 1);
    };
    return {plane(CMD_A_FORCE, CMD_A_ENABLE, row),
            plane(CMD_B_FORCE, CMD_B_ENABLE, CURSOR_SIZE + row)};
}

// The cursor's display position: the chip's registers less the offsets of
// the display's first pixel, 0 when a register is below its offset.
int32_t vc_cursor_x()
{
    return vc_xpos < CURSOR_X_OFFSET ? 0 : vc_xpos - CURSOR_X_OFFSET;
}

int32_t vc_cursor_y()
{
    return vc_ypos < CURSOR_Y_OFFSET ? 0 : vc_ypos - CURSOR_Y_OFFSET;
}

// The host cursor from the sprite: data A XOR B, mask B, so that it shows
// transparent, inverted, black and white as the overlay does.  With both
// CURSOR and TCURSOR debugging a frame is drawn over it (black outside,
// white inside).
void vc_set_vid_cursor(bool visible)
{
    dbg_device(VC_DEBUG_CURSOR, &vc_dev, "vc_set_vid_cursor(%s)\n",
               visible ? "Visible" : "Invisible");
    uint8_t data[2 * CURSOR_SIZE] = {}, mask[2 * CURSOR_SIZE] = {};
    auto put = [&](int32_t row, int32_t column, bool d, bool m) {
        int32_t byte = row * 2 + column / 8;
        auto bit = static_cast<uint8_t>(0x80 >> (column % 8));
        data[byte] = static_cast<uint8_t>(d ? data[byte] | bit : data[byte] & ~bit);
        mask[byte] = static_cast<uint8_t>(m ? mask[byte] | bit : mask[byte] & ~bit);
    };
    for (int32_t row = 0; row < CURSOR_SIZE; ++row)
        for (int32_t column = 0; column < CURSOR_SIZE; ++column) {
            CURSOR_PIXEL p = vc_cursor_pixel(row, column);
            put(row, column, p.a != p.b, p.b);
        }
    if (vc_debug_on(VC_DEBUG_CURSOR | VC_DEBUG_TCURSOR)) {
        auto frame = [&](int32_t edge, bool black) {
            for (int32_t i = 0; i < CURSOR_SIZE; ++i) {
                put(edge, i, black, true);
                put(CURSOR_SIZE - 1 - edge, i, black, true);
                put(i, edge, black, true);
                put(i, CURSOR_SIZE - 1 - edge, black, true);
            }
        };
        frame(0, true);
        frame(1, false);
    }
    vid_set_cursor(visible ? 1 : 0, data, mask);
}

// Draws cursor row `row` over display line `line` of the image: A alone
// inverts, B alone gives black, both white, neither leaves the pixel.
void vc_overlay_cursor(int32_t line, int32_t row, int32_t x)
{
    uint32_t *pixels = vc_lines + static_cast<size_t>(line) * VC_WIDTH;
    for (int32_t column = 0; column < CURSOR_SIZE && x + column < VC_WIDTH; ++column) {
        CURSOR_PIXEL p = vc_cursor_pixel(row, column);
        bool white = pixels[x + column] == vc_palette[1];
        pixels[x + column] = vc_palette[(white && !p.b) != p.a];
    }
}

void vc_mark_band(int32_t y)
{
    for (int32_t line = y; line < y + CURSOR_SIZE && line < VC_HEIGHT; ++line)
        vc_dirty[line] = 1;
}

// ---------------------------------------------------------------------------
// Refresh

void vc_convert_line(int32_t line, bool overlay, int32_t x, int32_t y)
{
    uint32_t buffer_line = (vc_top_line() + static_cast<uint32_t>(line)) & (vc_board.wrap_lines - 1);
    const uint32_t *words = vc_fb + buffer_line * LINE_WORDS;
    uint32_t *pixels = vc_lines + static_cast<size_t>(line) * VC_WIDTH;
    for (int32_t w = 0; w < LINE_WORDS; ++w)
        for (int32_t bit = 0; bit < 32; ++bit)
            pixels[w * 32 + bit] = vc_palette[(words[w] >> bit) & 1];
    if (overlay && line >= y && line < y + CURSOR_SIZE)
        vc_overlay_cursor(line, line - y, x);
}

sim_status vc_svc(UNIT *unit)
{
    sim_status st = video_display_take_window(&vc_display);
    if (st != SCPE_OK)
        return st;
    bool visible = !(vc_cmd & CMD_CURSOR_OFF);
    int32_t x = vc_cursor_x(), y = vc_cursor_y();
    if (visible != vc_last_visible) {
        vc_mark_band(visible ? y : vc_last_y);
    } else if (y != vc_last_y) {
        vc_mark_band(y);
        vc_mark_band(vc_last_y);
    } else if (x != vc_last_x || vc_cursor_changed) {
        vc_mark_band(y);
    }
    // The host cursor belongs to the window: none is touched while another
    // device still has it.
    bool own_window = vc_display.allocated;
    if (own_window && !vc_display.capture && (vc_cursor_changed || visible != vc_last_visible))
        vc_set_vid_cursor(visible);
    vc_last_x = x;
    vc_last_y = y;
    if (own_window)
        vid_set_cursor_position(x, y);
    vc_cursor_changed = false;
    vc_last_visible = visible;

    video_display_poll_input();

    if (vc_org != vc_last_org)
        video_display_mark_all(&vc_display);
    vc_last_org = vc_org;

    if (own_window) {
        bool overlay = visible && (vc_display.capture || vc_debug_on(VC_DEBUG_CURSOR));
        video_display_draw(&vc_display,
                           [&](int32_t line) { vc_convert_line(line, overlay, x, y); });
    }

    int_req |= VC_INT;
    return video_display_end_pass(unit);
}

// ---------------------------------------------------------------------------
// Device routines

sim_status vc_reset(DEVICE *)
{
    int_req &= ~VC_INT;
    video_display_cancel(&vc_unit);
    vc_cmd = vc_xpos = vc_ypos = vc_curp = 0;
    std::memset(vc_region, 0, sizeof vc_region);
    return video_display_reset(&vc_display, &vc_unit);
}

sim_status vc_detach(UNIT *)
{
    return video_display_detach(&vc_dev);
}

sim_status vc_set_enable(UNIT *, int32_t match, const char *, void *)
{
    return cpu_set_model(nullptr, 0, match ? "VAXSTATION" : "MICROVAX", nullptr);
}

sim_status vc_set_capture(UNIT *, int32_t match, const char *, void *)
{
    return video_display_set_capture(&vc_display, match);
}

sim_status vc_show_capture(FILE *st, UNIT *, int32_t, const void *)
{
    return video_display_show_capture(st, &vc_display);
}

sim_status vc_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    return video_display_help(st, dev, "Monochrome Video Subsystem");
}

const char *vc_description(DEVICE *)
{
    return "Monochrome Graphics Adapter";
}

// Decimal registers print as plain numbers.
constexpr uint32_t DECIMAL = REG_FMT_PLAIN;

constexpr REGTAB position_register(const char *name, int32_t *location, const char *description)
{
    return reg_scalar(name, location, 10, 16, description, DECIMAL);
}

REGTAB vc_registers[] = {
    reg_hex("CMD", &vc_cmd, 16, "Cursor command register"),
    position_register("XPOS", &vc_xpos, "Cursor X position"),
    position_register("YPOS", &vc_ypos, "Cursor Y position"),
    position_register("XMIN1", &vc_region[0], "Region 1 left edge"),
    position_register("XMAX1", &vc_region[1], "Region 1 right edge"),
    position_register("YMIN1", &vc_region[2], "Region 1 top edge"),
    position_register("YMAX1", &vc_region[3], "Region 1 bottom edge"),
    position_register("XMIN2", &vc_region[4], "Region 2 left edge"),
    position_register("XMAX2", &vc_region[5], "Region 2 right edge"),
    position_register("YMIN2", &vc_region[6], "Region 2 top edge"),
    position_register("YMAX2", &vc_region[7], "Region 2 bottom edge"),
    reg_scalar("ORG", &vc_org, 10, 8, "Display origin", DECIMAL),
    reg_scalar("ISEL", &vc_sel, 10, 1, "Interrupt select", DECIMAL),
    reg_scalar("CURP", &vc_curp, 16, 5, nullptr, REGF_READ_ONLY | REGF_HIDDEN),
    reg_end(),
};

DEBTAB vc_debug[] = {
    {"REG", VC_DEBUG_REG, "Register activity"},
    {"CURSOR", VC_DEBUG_CURSOR, "Cursor content, function and visibility activity"},
    {"TCURSOR", VC_DEBUG_TCURSOR, "Cursor content, function and visibility activity"},
    {nullptr, 0, nullptr},
};

constexpr uint32_t DEVICE_ROW = MODF_EXTENDED | MODF_DEVICE;

MODTAB vc_modifiers[] = {
    {DEVICE_ROW, 1, nullptr, "ENABLE", vc_set_enable, nullptr, nullptr, "Enable Monochrome Video"},
    {DEVICE_ROW, 0, nullptr, "DISABLE", vc_set_enable, nullptr, nullptr,
     "Disable Monochrome Video"},
    {DEVICE_ROW, 1, nullptr, "CAPTURE", vc_set_capture, vc_show_capture, nullptr,
     "Enable Captured Input Mode"},
    {DEVICE_ROW, 0, nullptr, "NOCAPTURE", vc_set_capture, nullptr, nullptr,
     "Disable Captured Input Mode"},
    {DEVICE_ROW, 1, "OSCURSOR", nullptr, nullptr, vc_show_capture, nullptr,
     "Display Input Capture mode"},
    {DEVICE_ROW | MODF_NOT_SHOWN, 0, "VIDEO", nullptr, nullptr, vid_show, nullptr,
     "Display the host system video capabilities"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}   // namespace

DEVICE vc_dev = {
    .name = "VC", .units = &vc_unit, .registers = vc_registers, .modifiers = vc_modifiers,
    .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = vc_reset, .detach = vc_detach, .flags = DEVF_DISABLED | DEVF_DEBUG,
    .debug_table = vc_debug, .help = vc_help, .description = vc_description,
};

// ---------------------------------------------------------------------------
// I/O windows

void vc_cursor_wr(uint32_t pa, int32_t value, int32_t)
{
    if (!vc_enabled())
        return;
    int32_t number = static_cast<int32_t>((pa >> 2) & 0x1F);
    value &= 0xFFFF;
    switch (number) {
    case 0:
        if ((vc_cmd ^ value) & CMD_CURSOR_OFF)
            vc_curp = 0;
        vc_cmd = value;
        if (vc_board.cursor_test)
            vc_board.cursor_test(!(!(value & CMD_TEST) && (value & CMD_TEST_BITS)));
        break;
    case 1:
    case 2:
        (number == 1 ? vc_xpos : vc_ypos) = value;
        if (vc_display.allocated)
            vid_set_cursor_position(vc_cursor_x(), vc_cursor_y());
        break;
    case 3: case 4: case 5: case 6:
        vc_region[number - 3] = value;
        break;
    case 11: case 12: case 13: case 14:
        vc_region[number - 7] = value;
        break;
    case 15:
        vc_sprite[vc_curp] = static_cast<uint16_t>(value);
        vc_cursor_changed = true;
        if (vc_curp < 2 * CURSOR_SIZE - 1)
            ++vc_curp;
        break;
    default:   // 7-10 and above 15: no register
        break;
    }
    dbg_device(VC_DEBUG_REG, &vc_dev, "reg %d write, value = %X\n", number, value);
}

int32_t vc_fb_rd(uint32_t pa)
{
    if (!vc_fb)
        return 0;
    uint32_t w = ((pa - VC_FB_BASE) >> 2) & (vc_board.buffer_words - 1);
    return static_cast<int32_t>(vc_fb[w]);
}

void vc_fb_wr(uint32_t pa, int32_t value, int32_t length)
{
    if (!vc_fb)
        return;
    uint32_t w = ((pa - VC_FB_BASE) >> 2) & (vc_board.buffer_words - 1);
    if (length == 4) {
        vc_fb[w] = static_cast<uint32_t>(value);
    } else {
        uint32_t shift = (pa & 3) * 8;
        uint32_t mask = (length == 2 ? 0xFFFFu : 0xFFu) << shift;
        vc_fb[w] = (vc_fb[w] & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
    }
    uint32_t line = (w / LINE_WORDS - vc_top_line()) & (vc_board.wrap_lines - 1);
    if (line < static_cast<uint32_t>(VC_HEIGHT))
        vc_dirty[line] = 1;
}
