// The frame buffers of the workstation models: VC, the monochrome frame
// buffer with its cursor chip, and VE, the SPX 8-bit colour frame buffer.
//
// Each device keeps a host image of 32-bit ARGB pixels and one redraw flag
// per displayed line; its refresh unit converts only the flagged lines and
// hands runs of them to the video window (host/sim_video.h).  The refresh
// also moves at most one host key event to the LK keyboard and one mouse
// event to the VS mouse per pass, raises the device's interrupt and polls
// the host console, so that the stop character still stops the simulation
// while the console is the video window.
//
// Enabling either device is a model choice: its ENABLE and DISABLE
// modifiers call the board's cpu_set_model.  All of it runs on the
// simulator thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"
#include "host/sim_video.h"

// ---------------------------------------------------------------------------
// VC: the monochrome frame buffer, 1024 by 864 pixels shown out of a buffer
// of 32-bit words (32 words, 1024 pixels, per line; bit 0 is the leftmost
// pixel and a set bit is white).

constexpr uint32_t VC_FB_BASE = 0x30000000;       // frame buffer window
constexpr uint32_t VC_CURSOR_BASE = 0x200F0000;   // cursor chip, write only
constexpr uint32_t VC_CURSOR_END = 0x200F0040;
constexpr int32_t VC_WIDTH = 1024;
constexpr int32_t VC_HEIGHT = 864;
constexpr int32_t VC_INT = 0x08;                  // int_req bit of the refresh pass

// The board's form of the frame buffer (one per board that has VC).
struct VC_BOARD {
    uint32_t buffer_words;    // frame buffer size in words
    int32_t origin_unit;      // buffer lines per step of ORG
    uint32_t wrap_lines;      // buffer lines the display wraps at, a power of two
    // Drives bit 4 of the board's configuration and test register after a
    // cursor command write; null where nothing else changes that register.
    void (*cursor_test)(bool set);
};
extern const VC_BOARD vc_board;

// The display origin (ORG, in units of vc_board.origin_unit lines) and the
// interrupt select (ISEL, no effect here): they share a longword with the
// board's interrupt mask, so the board's system registers keep them.
extern int32_t vc_org;
extern int32_t vc_sel;

extern DEVICE vc_dev;
// I/O-table routines: the cursor chip's 16 registers, and the frame buffer
// (reads 0 and drops writes while no buffer exists).
void vc_cursor_wr(uint32_t pa, int32_t value, int32_t length);
int32_t vc_fb_rd(uint32_t pa);
void vc_fb_wr(uint32_t pa, int32_t value, int32_t length);

// ---------------------------------------------------------------------------
// VE: the SPX colour frame buffer, 1280 by 1024 pixels of a 2048-line video
// memory of bytes, a 256-colour map, the TBC with its four command FIFOs
// and a scan processor whose drawing commands are known by their micro-PC.

constexpr uint32_t VE_BASE = 0x38000000;   // the 64 MB window
constexpr uint32_t VE_END = 0x3C000000;
constexpr int32_t VE_WIDTH = 1280;
constexpr int32_t VE_HEIGHT = 1024;
constexpr int32_t VE_INT = 0x04;           // int_req bit

extern DEVICE ve_dev;
int32_t ve_rd(uint32_t pa);
void ve_wr(uint32_t pa, int32_t value, int32_t length);

// ---------------------------------------------------------------------------
// The parts both frame buffers share (video_display.cpp).

// One device's window: its size, host image and redraw flags, the CAPTURE
// setting it opens the window with, and the device's own buffers.
struct VIDEO_DISPLAY {
    DEVICE *dev;
    int32_t width, height;
    const char *created_text;   // printed when the window opens
    // Allocates the device's buffers zero-filled (false when that fails)
    // and sets its palette from the open window; release frees them.
    bool (*allocate)();
    void (*release)();
    uint32_t *image;            // width * height host pixels, while allocated
    uint8_t *dirty;             // height flags
    int32_t capture;            // CAPTURE (1) or NOCAPTURE (0)
    bool allocated;             // the buffers exist and the window is open for the device
};

// The reset of a video device after its own state: a disabled device frees
// its buffers and closes its window; an enabled one opens its window and
// allocates its buffers unless a window is open already, then (re)starts
// the refresh unit a clock tick ahead.  A window that cannot open, or
// buffers that cannot be allocated, fail the reset.
sim_status video_display_reset(VIDEO_DISPLAY *display, UNIT *refresh);
// Called by a refresh pass that finds no buffers: opens the window and
// allocates them once no other device's window is open any more (a model
// change resets the device that gives up the window after the one that
// takes it).
sim_status video_display_take_window(VIDEO_DISPLAY *display);
// Marks every line for redraw.
void video_display_mark_all(VIDEO_DISPLAY *display);
// Hands every run of flagged lines to the window, clearing the flags, and
// presents the picture when anything was drawn.  convert(line) fills the
// line of the host image first.
template <typename CONVERT>
void video_display_draw(VIDEO_DISPLAY *display, CONVERT convert);
// Moves at most one key event to the keyboard and one mouse event to the
// mouse.
void video_display_poll_input();
// Ends a refresh pass: schedules the next one a clock tick ahead and polls
// the host console (a character is dropped; a status is the pass's result).
sim_status video_display_end_pass(UNIT *unit);
// Takes a unit off the event queue (on the simulator thread).
void video_display_cancel(UNIT *unit);
// CAPTURE and NOCAPTURE: refused while a window is open.
sim_status video_display_set_capture(VIDEO_DISPLAY *display, int32_t match);
// "Captured Input Mode, ..." or "Uncaptured Input Mode".
sim_status video_display_show_capture(FILE *st, const VIDEO_DISPLAY *display);
// The help: title line, the focus hint, then the device's SET and SHOW
// commands and registers.
sim_status video_display_help(FILE *st, DEVICE *dev, const char *title);
// DETACH (and shutdown): an enabled device is disabled and reset, which
// frees its buffers and closes its window.
sim_status video_display_detach(DEVICE *dev);

template <typename CONVERT>
void video_display_draw(VIDEO_DISPLAY *display, CONVERT convert)
{
    bool drawn = false;
    int32_t first = -1;
    for (int32_t line = 0; line < display->height; ++line) {
        if (display->dirty[line]) {
            convert(line);
            display->dirty[line] = 0;
            if (first < 0)
                first = line;
        }
        bool run_ends = first >= 0 && (line + 1 == display->height || !display->dirty[line + 1]);
        if (run_ends) {
            vid_draw(0, first, display->width, line + 1 - first,
                     display->image + static_cast<size_t>(first) * display->width);
            drawn = true;
            first = -1;
        }
    }
    if (drawn)
        vid_refresh();
}
