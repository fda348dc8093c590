// The video window: one host window that shows a simulated frame buffer, and
// the host keyboard and mouse input for the simulated keyboard and mouse.
//
// In the deliverables with video the process's main thread owns the window
// (vid_process_main): it starts the simulator on a thread named "tavi-main"
// and serves the window system until that thread ends.  Device models call
// the vid_ routines on the simulator thread; each window operation crosses
// to the main thread as a window-system user event, and input comes back
// through two 20-entry rings (keys and mouse events) that the simulator side
// polls without blocking.
//
// The deliverables without video link another form of this interface
// (sim_video_none.cpp): no window ever opens, SHOW VIDEO says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"
#include "framework/sim_status.h"

// ---------------------------------------------------------------------------
// Input events

// Key codes of the host keys, in the order of the simulated keyboard's table.
enum : uint32_t {
    SIM_KEY_F1, SIM_KEY_F2, SIM_KEY_F3, SIM_KEY_F4, SIM_KEY_F5, SIM_KEY_F6,
    SIM_KEY_F7, SIM_KEY_F8, SIM_KEY_F9, SIM_KEY_F10, SIM_KEY_F11, SIM_KEY_F12,
    SIM_KEY_0, SIM_KEY_1, SIM_KEY_2, SIM_KEY_3, SIM_KEY_4,
    SIM_KEY_5, SIM_KEY_6, SIM_KEY_7, SIM_KEY_8, SIM_KEY_9,
    SIM_KEY_A, SIM_KEY_B, SIM_KEY_C, SIM_KEY_D, SIM_KEY_E, SIM_KEY_F, SIM_KEY_G,
    SIM_KEY_H, SIM_KEY_I, SIM_KEY_J, SIM_KEY_K, SIM_KEY_L, SIM_KEY_M, SIM_KEY_N,
    SIM_KEY_O, SIM_KEY_P, SIM_KEY_Q, SIM_KEY_R, SIM_KEY_S, SIM_KEY_T, SIM_KEY_U,
    SIM_KEY_V, SIM_KEY_W, SIM_KEY_X, SIM_KEY_Y, SIM_KEY_Z,
    SIM_KEY_BACKQUOTE, SIM_KEY_MINUS, SIM_KEY_EQUALS, SIM_KEY_LEFT_BRACKET,
    SIM_KEY_RIGHT_BRACKET, SIM_KEY_SEMICOLON, SIM_KEY_SINGLE_QUOTE, SIM_KEY_BACKSLASH,
    SIM_KEY_LEFT_BACKSLASH, SIM_KEY_COMMA, SIM_KEY_PERIOD, SIM_KEY_SLASH,
    SIM_KEY_PRINT, SIM_KEY_SCRL_LOCK, SIM_KEY_PAUSE, SIM_KEY_ESC, SIM_KEY_BACKSPACE,
    SIM_KEY_TAB, SIM_KEY_ENTER, SIM_KEY_SPACE, SIM_KEY_INSERT, SIM_KEY_DELETE,
    SIM_KEY_HOME, SIM_KEY_END, SIM_KEY_PAGE_UP, SIM_KEY_PAGE_DOWN, SIM_KEY_UP,
    SIM_KEY_DOWN, SIM_KEY_LEFT, SIM_KEY_RIGHT, SIM_KEY_CAPS_LOCK, SIM_KEY_NUM_LOCK,
    SIM_KEY_ALT_L, SIM_KEY_ALT_R, SIM_KEY_CTRL_L, SIM_KEY_CTRL_R, SIM_KEY_SHIFT_L,
    SIM_KEY_SHIFT_R, SIM_KEY_WIN_L, SIM_KEY_WIN_R, SIM_KEY_MENU,
    SIM_KEY_KP_ADD, SIM_KEY_KP_SUBTRACT, SIM_KEY_KP_END, SIM_KEY_KP_DOWN,
    SIM_KEY_KP_PAGE_DOWN, SIM_KEY_KP_LEFT, SIM_KEY_KP_RIGHT, SIM_KEY_KP_HOME,
    SIM_KEY_KP_UP, SIM_KEY_KP_PAGE_UP, SIM_KEY_KP_INSERT, SIM_KEY_KP_DELETE,
    SIM_KEY_KP_5, SIM_KEY_KP_ENTER, SIM_KEY_KP_MULTIPLY, SIM_KEY_KP_DIVIDE,
    SIM_KEY_COUNT,                 // 105 named codes
    SIM_KEY_UNKNOWN = 200,         // a host key without a code
};

// States of a key event.
constexpr uint32_t SIM_KEYPRESS_DOWN = 0;
constexpr uint32_t SIM_KEYPRESS_UP = 1;
constexpr uint32_t SIM_KEYPRESS_REPEAT = 2;

struct VID_KEY_EVENT {
    uint32_t key;     // SIM_KEY_ code, or SIM_KEY_UNKNOWN
    uint32_t state;   // SIM_KEYPRESS_
};

struct VID_MOUSE_EVENT {
    int32_t x_rel, y_rel;   // motion since the previous event, positive right and down
    int32_t x_pos, y_pos;   // window position of the pointer
    int32_t b1_state;       // left button, 1 pressed
    int32_t b2_state;       // middle button
    int32_t b3_state;       // right button
};

// "SIM_KEY_F1" ... for a code up to 104, "UNKNOWN KEY: %d" above (static text
// for the unknown form, valid until the next call).
const char *vid_key_name(uint32_t key);

// ---------------------------------------------------------------------------
// Debug flags the library writes under, through the device that opened the
// window; a device that wants these lines carries the four rows in its table.
constexpr uint32_t VMOUSE = 0x10000000;    // "Video Mouse"
constexpr uint32_t VCURSOR = 0x20000000;   // "Video Cursor"
constexpr uint32_t VKEY = 0x40000000;      // "Video Key"
constexpr uint32_t VVIDEO = 0x80000000;    // "Video Video"

// ---------------------------------------------------------------------------
// State that device models read

extern std::atomic<int32_t> vid_active;   // 1 from vid_open until vid_close
extern int32_t vid_flags;                 // flags given to vid_open
constexpr int32_t VID_FLAG_CAPTURE = 1;   // bit 0: captured input mode
extern const char *const vid_release_key; // "Ctrl-Right-Shift"

// ---------------------------------------------------------------------------
// Routines of the device models (simulator thread)

// Opens the window (success at once when one is open; its size stays);
// SCPE_OPENERR when it does not become ready in time.
sim_status vid_open(DEVICE *dev, int32_t width, int32_t height, int32_t flags);
// Closes the window and frees the rings; success also when none is open.
sim_status vid_close();
// The oldest event, or SCPE_EOF when the ring is empty or busy (and, for the
// mouse, when the event and the next one cancel out: both are dropped).
sim_status vid_poll_kbd(VID_KEY_EVENT *ev);
sim_status vid_poll_mouse(VID_MOUSE_EVENT *ev);
// Copies w by h ARGB8888 pixels (row by row) and queues them for (x, y).
void vid_draw(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *pixels);
// Queues a present of the picture: drawing alone changes nothing on screen.
void vid_refresh();
// A 16 by 16 cursor, hot spot (0, 0), from two 32-byte bitmaps (2 bytes per
// row, most significant bit first): data 0 mask 0 transparent, 0 1 white,
// 1 0 inverted, 1 1 black.
sim_status vid_set_cursor(int32_t visible, const uint8_t *data, const uint8_t *mask);
// Where the simulated machine now draws its cursor; warps the host pointer.
void vid_set_cursor_position(int32_t x, int32_t y);
// Sounds the 0.4 s bell and returns after 500 ms.
void vid_beep();
// The window's pixel value of a colour, through the window's pixel format.
uint32_t vid_map_rgb(uint8_t red, uint8_t green, uint8_t blue);
// An opaque ARGB8888 pixel: what vid_map_rgb gives before a window exists.
inline uint32_t vid_argb_pixel(uint8_t red, uint8_t green, uint8_t blue)
{
    return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
           blue;
}

// ---------------------------------------------------------------------------
// Routines of the framework (simulator thread)

// SHOW VIDEO, and the display routine of the video devices' VIDEO modifier.
sim_status vid_show(FILE *st, UNIT *uptr, int32_t val, const void *desc);
// SCREENSHOT: saves the window's picture as a BMP file (".bmp" appended
// unless the name has that extension).
sim_status vid_screenshot(const char *filename);
// The SDL line of SHOW VERSION.
const char *vid_version();

// ---------------------------------------------------------------------------
// The process's main thread in the deliverables with video

// Starts SDL's video, runs simulator_main(argc, argv) on the thread
// "tavi-main" and serves the window until it ends; returns its result, or 1
// when SDL's video cannot start.
int vid_process_main(int argc, char *argv[], int (*simulator_main)(int, char *[]));
