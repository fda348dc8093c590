// The video window's input rings, key states, bell samples and screenshot
// name: the parts that need no window system.

#include <cmath>
#include <cstring>

#include "framework/sim_scan.h"
#include "host/sim_video_private.h"

// Fixed-size rings carry key and mouse events from a producer to a consumer, with helpers that
// classify key presses, produce the bell tone and complete a screenshot name. Both rings share the
// template routines for clearing, putting and taking, while the mouse ring also merges motions on
// entry and cancels opposite ones on exit. Nothing here locks or waits, so callers must serialise
// access to a ring, and a ring must be cleared before its first use.
template <typename RING>
static void clear_ring(RING *ring)
{
    ring->head = ring->tail = ring->count = 0;
}

void vid_ring_clear(VID_KEY_RING *ring) { clear_ring(ring); }
void vid_ring_clear(VID_MOUSE_RING *ring) { clear_ring(ring); }

template <typename RING, typename EVENT>
static bool put_event(RING *ring, const EVENT &ev)
{
    // The count tells full from empty, since head equals tail in both cases.
    if (ring->count >= VID_RING_SIZE)
        return false;
    ring->events[ring->tail] = ev;
    ring->tail = (ring->tail + 1) % VID_RING_SIZE;
    ++ring->count;
    return true;
}

template <typename RING, typename EVENT>
static bool take_event(RING *ring, EVENT *ev)
{
    if (ring->count == 0)
        return false;
    *ev = ring->events[ring->head];
    ring->head = (ring->head + 1) % VID_RING_SIZE;
    --ring->count;
    return true;
}

bool vid_key_ring_put(VID_KEY_RING *ring, const VID_KEY_EVENT &ev)
{
    return put_event(ring, ev);
}

bool vid_key_ring_take(VID_KEY_RING *ring, VID_KEY_EVENT *ev)
{
    return take_event(ring, ev);
}

static bool same_buttons(const VID_MOUSE_EVENT &a, const VID_MOUSE_EVENT &b)
{
    return a.b1_state == b.b1_state && a.b2_state == b.b2_state && a.b3_state == b.b3_state;
}

int32_t vid_mouse_ring_index(const VID_MOUSE_RING *ring, int32_t i)
{
    return (ring->head + i) % VID_RING_SIZE;
}

VID_MOTION_RESULT vid_mouse_ring_add_motion(VID_MOUSE_RING *ring, const VID_MOUSE_EVENT &ev)
{
    // This test precedes merging, so a full ring drops even a motion that matches its newest
    // event.
    if (ring->count >= VID_RING_SIZE)
        return VID_MOTION_DROPPED;
    if (ring->count > 0) {
        // With head 18 and count 4, the newest entry is at (18 + 3) % 20 = 1.
        VID_MOUSE_EVENT &newest = ring->events[vid_mouse_ring_index(ring, ring->count - 1)];
        if (same_buttons(newest, ev)) {
            // Relative motion adds up so no travel is lost, while the position is absolute and the
            // latest one replaces the old.
            newest.x_rel += ev.x_rel;
            newest.y_rel += ev.y_rel;
            newest.x_pos = ev.x_pos;
            newest.y_pos = ev.y_pos;
            return VID_MOTION_COALESCED;
        }
    }
    put_event(ring, ev);
    return VID_MOTION_APPENDED;
}

bool vid_mouse_ring_add_button(VID_MOUSE_RING *ring, const VID_MOUSE_EVENT &ev)
{
    return put_event(ring, ev);
}

VID_TAKE_RESULT vid_mouse_ring_take(VID_MOUSE_RING *ring, VID_MOUSE_EVENT *ev)
{
    if (!take_event(ring, ev))
        return VID_TAKE_EMPTY;
    if (ring->count > 0) {
        const VID_MOUSE_EVENT &next = ring->events[ring->head];
        // For example, (3, -2) followed by (-3, 2) cancels, and so do two motionless events with
        // equal buttons. By then *ev already holds the first event, so callers must go by the
        // result.
        if (ev->x_rel + next.x_rel == 0 && ev->y_rel + next.y_rel == 0 && same_buttons(*ev, next)) {
            VID_MOUSE_EVENT dropped;
            take_event(ring, &dropped);
            return VID_TAKE_BOUNCED;
        }
    }
    return VID_TAKE_EVENT;
}

uint32_t vid_key_state(int32_t *key_down, int32_t scancode, bool pressed)
{
    // A scan code outside the table has no stored state, so its presses report down each time,
    // never repeat.
    int32_t *entry = (scancode >= 0 && scancode < VID_SCANCODE_COUNT) ? &key_down[scancode]
                                                                       : nullptr;
    if (!pressed) {
        if (entry)
            *entry = 0;
        return SIM_KEYPRESS_UP;
    }
    if (entry && *entry)
        return SIM_KEYPRESS_REPEAT;
    if (entry)
        *entry = 1;
    return SIM_KEYPRESS_DOWN;
}

void vid_beep_build(VID_BEEP *beep)
{
    // 660 is twice 330 because the angle uses pi, not 2 pi.
    for (int32_t i = 0; i < VID_BEEP_SAMPLES; ++i)
        beep->samples[i] =
            static_cast<int16_t>(20000.0 * sin(i * M_PI * 660.0 / VID_BEEP_RATE));
    beep->sample_count = VID_BEEP_SAMPLES;
    beep->position = beep->sample_count;   // silent until started
}

bool vid_beep_fill(VID_BEEP *beep, uint8_t *stream, int32_t length)
{
    // Two bytes per sample: at position 4000, 820 bytes are left, so a 4096-byte request gets 820
    // bytes of tone and 3276 zeros. That call still returns true; the next returns false.
    int32_t left = 2 * (beep->sample_count - beep->position);
    if (left < 0)
        left = 0;
    if (length > left)
        memset(stream + left, 0, static_cast<size_t>(length - left));
    if (left == 0)
        return false;
    int32_t bytes = length < left ? length : left;
    memcpy(stream, &beep->samples[beep->position], static_cast<size_t>(bytes));
    beep->position += bytes / 2;
    return true;
}

std::string vid_screenshot_file_name(const char *name)
{
    std::string file(name);
    if (!match_file_extension(name, "bmp"))
        file += ".bmp";
    return file;
}
