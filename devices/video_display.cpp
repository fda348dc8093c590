// What the frame buffers VC and VE share: their window's life with the
// device's buffers, the refresh pass's input (for the LK keyboard and the
// VS mouse), scheduling and console poll, the CAPTURE setting and the help.

#include "devices/video_devices.h"

#include "devices/serial_devices.h"
#include "framework/scp.h"
#include "framework/scp_help.h"
#include "framework/sim_event.h"
#include "framework/sim_machine.h"
#include "framework/sim_output.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"

namespace {

sim_status open_window(VIDEO_DISPLAY *display)
{
    sim_status st = vid_open(display->dev, display->width, display->height, display->capture);
    if (st != SCPE_OK)
        return st;
    if (!display->allocate()) {
        display->release();
        vid_close();
        return SCPE_MEM;
    }
    con_printf("%s", display->created_text);
    video_display_show_capture(stdout, display);
    if (log_stream)
        video_display_show_capture(log_stream, display);
    con_printf("\n");
    display->allocated = true;
    return SCPE_OK;
}

void close_window(VIDEO_DISPLAY *display)
{
    if (!display->allocated)
        return;
    display->release();
    display->allocated = false;
    vid_close();
}

// The next pass a clock tick ahead; off the simulator thread the activation
// is handed over (the queue does that itself).
void restart(UNIT *unit)
{
    video_display_cancel(unit);
    event_schedule(unit, tmxr_poll_interval);
}

}   // namespace

sim_status video_display_reset(VIDEO_DISPLAY *display, UNIT *refresh)
{
    for (int32_t line = 0; line < display->height; ++line)
        display->dirty[line] = 0;
    if (display->dev->flags & DEVF_DISABLED) {
        close_window(display);
        return SCPE_OK;
    }
    if (!vid_active && !display->allocated) {
        sim_status st = open_window(display);
        if (st != SCPE_OK)
            return st;
    }
    restart(refresh);
    return SCPE_OK;
}

sim_status video_display_take_window(VIDEO_DISPLAY *display)
{
    if (display->allocated || vid_active)
        return SCPE_OK;
    return open_window(display);
}

void video_display_mark_all(VIDEO_DISPLAY *display)
{
    for (int32_t line = 0; line < display->height; ++line)
        display->dirty[line] = 1;
}

void video_display_poll_input()
{
    VID_KEY_EVENT key;
    if (vid_poll_kbd(&key) == SCPE_OK)
        lk_poll(&key);
    VID_MOUSE_EVENT mouse;
    if (vid_poll_mouse(&mouse) == SCPE_OK)
        vs_motion_event(&mouse);
}

sim_status video_display_end_pass(UNIT *unit)
{
    event_schedule(unit, tmxr_poll_interval);
    // The stop character is handled inside the poll; anything else typed
    // on the console while the window has the machine's input is dropped.
    int32_t c = sim_poll_kbd();
    return c < CON_CHAR_VALID ? c : SCPE_OK;
}

void video_display_cancel(UNIT *unit)
{
    if (on_simulator_thread())
        event_cancel(unit);
}

sim_status video_display_set_capture(VIDEO_DISPLAY *display, int32_t match)
{
    if (vid_active)
        return msg_status(SCPE_ALATT, "Capture Mode Can't be changed with device enabled\n");
    display->capture = match;
    return SCPE_OK;
}

sim_status video_display_show_capture(FILE *st, const VIDEO_DISPLAY *display)
{
    if (!display->capture) {
        out_fprintf(st, "Uncaptured Input Mode");
        return SCPE_OK;
    }
    out_fprintf(st, "Captured Input Mode, ");
    if (!machine_has_video)
        out_fprintf(st, "no release key");
    else if (vid_flags & VID_FLAG_CAPTURE)
        out_fprintf(st, "ReleaseKey=%s", vid_release_key);
    return SCPE_OK;
}

sim_status video_display_help(FILE *st, DEVICE *dev, const char *title)
{
    out_fprintf(st, "%s (%s)\n\n", title, dev->name);
    out_fprintf(st, "Use the Control-Right-Shift key combination to regain focus from the simulated\n");
    out_fprintf(st, "video display\n");
    help_print_set_commands(st, dev, 0);
    help_print_show_commands(st, dev, 0);
    help_print_registers(st, dev, 0);
    return SCPE_OK;
}

sim_status video_display_detach(DEVICE *dev)
{
    if (dev->flags & DEVF_DISABLED)
        return SCPE_OK;
    dev->flags |= DEVF_DISABLED;
    return dev->reset(dev);
}
