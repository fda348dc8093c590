// The parts of the video window library that need no window system: the two
// input rings, the key states, the bell's sample source and the screenshot
// name.  The window code (sim_video.cpp) wraps the rings in their locks; the
// library's tests use these directly.
#pragma once

#include <cstdint>
#include <string>

#include "host/sim_video.h"

constexpr int32_t VID_RING_SIZE = 20;

struct VID_KEY_RING {
    VID_KEY_EVENT events[VID_RING_SIZE];
    int32_t head, tail, count;
};

struct VID_MOUSE_RING {
    VID_MOUSE_EVENT events[VID_RING_SIZE];
    int32_t head, tail, count;
};

// Empties a ring.
void vid_ring_clear(VID_KEY_RING *ring);
void vid_ring_clear(VID_MOUSE_RING *ring);

// Appends at the tail; false (nothing changes) when the ring is full.
bool vid_key_ring_put(VID_KEY_RING *ring, const VID_KEY_EVENT &ev);
// Takes the head; false when the ring is empty.
bool vid_key_ring_take(VID_KEY_RING *ring, VID_KEY_EVENT *ev);

// A pointer motion: added into the newest queued event when that one has the
// same three button states, else appended.
enum VID_MOTION_RESULT { VID_MOTION_APPENDED, VID_MOTION_COALESCED, VID_MOTION_DROPPED };
VID_MOTION_RESULT vid_mouse_ring_add_motion(VID_MOUSE_RING *ring, const VID_MOUSE_EVENT &ev);
// A button event: always appended; false when the ring is full.
bool vid_mouse_ring_add_button(VID_MOUSE_RING *ring, const VID_MOUSE_EVENT &ev);
// Takes the head.  When the next event undoes its motion exactly with the
// same buttons, both are taken out and the result is VID_TAKE_BOUNCED.
enum VID_TAKE_RESULT { VID_TAKE_EVENT, VID_TAKE_EMPTY, VID_TAKE_BOUNCED };
VID_TAKE_RESULT vid_mouse_ring_take(VID_MOUSE_RING *ring, VID_MOUSE_EVENT *ev);
// Index of the i-th queued event (0 the oldest).
int32_t vid_mouse_ring_index(const VID_MOUSE_RING *ring, int32_t i);

// The state of a key event from the key-down table (512 entries by scan
// code): a press of a key already down repeats.  Updates the table.
uint32_t vid_key_state(int32_t *key_down, int32_t scancode, bool pressed);

// The bell: 0.4 s of a 330 Hz sine at 11025 samples per second.
constexpr int32_t VID_BEEP_RATE = 11025;
constexpr int32_t VID_BEEP_SAMPLES = 4410;
constexpr int32_t VID_BEEP_DURATION_MS = 400;
struct VID_BEEP {
    int16_t samples[VID_BEEP_SAMPLES];
    int32_t sample_count;
    int32_t position;   // next sample to play
};
void vid_beep_build(VID_BEEP *beep);
// Fills a request of length bytes from the tone at its position, zeros past
// its end; false when nothing of the tone was left (the device should pause).
bool vid_beep_fill(VID_BEEP *beep, uint8_t *stream, int32_t length);

// The screenshot file name: ".bmp" is appended unless the name already has
// the extension bmp in any letter case.
std::string vid_screenshot_file_name(const char *name);

// The library's key map, for tests: the SIM_KEY_ code of the host key that
// SDL names (SDL_GetKeyFromName), or of the key on a scan code.
uint32_t vid_map_key_named(const char *sdl_key_name);
uint32_t vid_map_key_of_scancode(int32_t scancode);
constexpr int32_t VID_SCANCODE_COUNT = 512;

// Test input: host events as the window system would deliver them, posted
// to the window's event queue (sim_video_inject.cpp).  Keys are named as SDL
// names them; button 1 left, 2 middle, 3 right; the motion's button mask has
// bit 0 left, 1 middle, 2 right (SDL's layout).
constexpr uint32_t VID_BUTTON_LEFT_MASK = 1;
bool vid_inject_key(const char *sdl_key_name, bool pressed);
bool vid_inject_mouse_motion(int32_t x, int32_t y, int32_t x_rel, int32_t y_rel,
                             uint32_t button_mask);
bool vid_inject_mouse_button(int32_t button, bool pressed, int32_t x, int32_t y);
// State the tests observe.
int32_t vid_test_mouse_captured();
int32_t vid_test_cursor_visible();
