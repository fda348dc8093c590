// VS: the VSXXX-type mouse of the workstation models, on DZ line 1.
//
// Host mouse events add up to a motion and give the three button states;
// they go to the guest as 3-byte reports, at once in incremental mode or
// when the guest polls in prompt mode.  The guest's bytes are the mouse's
// commands: prompt mode, poll, incremental mode and self-test.

#include <algorithm>
#include <cstdlib>

#include "devices/serial_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"

constexpr uint32_t VS_DBG_SERIAL = 0x1;
constexpr uint32_t VS_DBG_CMD = 0x2;

constexpr int32_t VS_MAX_DELTA = 63;   // largest motion one report carries

enum : int32_t { VS_MODE_PROMPT = 0, VS_MODE_INCREMENTAL = 1 };

// Report byte 0.
constexpr uint8_t VS_REPORT_START = 0x80;
constexpr uint8_t VS_REPORT_X_POSITIVE = 0x10;
constexpr uint8_t VS_REPORT_Y_NEGATIVE = 0x08;

static int32_t vs_dx = 0, vs_dy = 0;            // motion not reported yet
static int32_t vs_left = 0, vs_middle = 0, vs_right = 0;
static int32_t vs_mode = VS_MODE_PROMPT;
static SERIAL_RING vs_output;   // toward the guest

// What the self-test answers: the mouse's ID and no error.
static const uint8_t vs_self_test_reply[4] = {0xA0, 0x12, 0x00, 0x00};

// ---------------------------------------------------------------------------
// Bytes toward the guest

sim_status vs_get_byte(uint8_t *out)
{
    if (!vs_output.take(out))
        return SCPE_EOF;
    if (dbg_wanted(VS_DBG_SERIAL, &vs_dev))
        dbg_device(VS_DBG_SERIAL, &vs_dev, "mouse -> vax: 0x%02X\n", *out);
    return SCPE_OK;
}

void vs_clear_output()
{
    vs_output.clear();
}

// One axis of a report: at most 63 of the motion, which moves toward 0 by
// that much.
static uint8_t vs_take_delta(int32_t *delta)
{
    int32_t amount = std::min(std::abs(*delta), VS_MAX_DELTA);
    *delta += *delta > 0 ? -amount : amount;
    return static_cast<uint8_t>(amount);
}

void vs_queue_report()
{
    do {
        uint8_t report[3];
        report[0] = static_cast<uint8_t>(VS_REPORT_START | (vs_dx > 0 ? VS_REPORT_X_POSITIVE : 0) |
                                         (vs_dy < 0 ? VS_REPORT_Y_NEGATIVE : 0) |
                                         vs_left << 2 | vs_middle << 1 | vs_right);
        report[1] = vs_take_delta(&vs_dx);
        report[2] = vs_take_delta(&vs_dy);
        for (uint8_t byte : report)
            vs_output.add(byte);
        if (dbg_wanted(VS_DBG_SERIAL, &vs_dev))
            dbg_device(VS_DBG_SERIAL, &vs_dev,
                       "mouse motion queued for delivery: Motion:(%s%d,%s%d), Buttons:(%s,%s,%s) Remnant skipped:(%d,%d)\n",
                       (report[0] & VS_REPORT_X_POSITIVE) ? "" : "-", report[1],
                       (report[0] & VS_REPORT_Y_NEGATIVE) ? "-" : "", report[2],
                       vs_left ? "L" : "l", vs_middle ? "M" : "m", vs_right ? "R" : "r", vs_dx,
                       vs_dy);
    } while (vs_dx != 0 && vs_dy != 0);
    // Motion left on one axis only is dropped.
    vs_dx = vs_dy = 0;
}

// ---------------------------------------------------------------------------
// Commands and host events

void vs_put_host_byte(uint8_t byte)
{
    if (dbg_wanted(VS_DBG_SERIAL, &vs_dev))
        dbg_device(VS_DBG_SERIAL, &vs_dev, "vax -> mouse: %c\n", byte);
    bool traced = dbg_wanted(VS_DBG_CMD, &vs_dev);
    switch (byte) {
    case 'D':
        if (traced)
            dbg_device(VS_DBG_CMD, &vs_dev, "set mode prompt(%c)\n", byte);
        vs_mode = VS_MODE_PROMPT;
        break;
    case 'P':
        if (traced)
            dbg_device(VS_DBG_CMD, &vs_dev, "poll(%c)\n", byte);
        vs_mode = VS_MODE_PROMPT;
        vs_queue_report();
        break;
    case 'R':
        if (traced)
            dbg_device(VS_DBG_CMD, &vs_dev, "set mode incremental(%c)\n", byte);
        vs_mode = VS_MODE_INCREMENTAL;
        break;
    case 'T':
        if (traced)
            dbg_device(VS_DBG_CMD, &vs_dev, "test(%c)\n", byte);
        vs_reset(&vs_dev);
        for (uint8_t reply : vs_self_test_reply)
            vs_output.add(reply);
        break;
    default:
        break;
    }
}

void vs_motion_event(const VID_MOUSE_EVENT *event)
{
    if (event->x_rel == 0 && event->y_rel == 0 && event->b1_state == vs_left &&
        event->b2_state == vs_middle && event->b3_state == vs_right)
        return;
    vs_dx += event->x_rel;
    vs_dy += event->y_rel;
    vs_left = event->b1_state ? 1 : 0;
    vs_middle = event->b2_state ? 1 : 0;
    vs_right = event->b3_state ? 1 : 0;
    if (vs_mode == VS_MODE_INCREMENTAL)
        vs_queue_report();
}

// ---------------------------------------------------------------------------
// The device

sim_status vs_reset(DEVICE *)
{
    vs_dx = vs_dy = 0;
    vs_left = vs_middle = vs_right = 0;
    vs_clear_output();
    vs_mode = VS_MODE_PROMPT;
    return SCPE_OK;
}

static const char *vs_description(DEVICE *)
{
    return "  VCB01 - VS Mouse interface";
}

static UNIT vs_unit = {};

DEVICE vs_dev = {
    .name = "VS", .units = &vs_unit, .unit_count = 1, .addr_radix = 10, .addr_width = 31,
    .addr_step = 1, .data_radix = 8, .data_width = 8, .reset = vs_reset,
    .flags = DEVF_DISABLED | DEVF_DEBUG, .debug_table = serial_peripheral_debug,
    .description = vs_description,
};
