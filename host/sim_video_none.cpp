// The video window interface of the deliverables without video: they have no
// window and no SDL.  No window ever opens; SHOW VIDEO and SHOW VERSION say
// so, and shutdown's close finds nothing to close.

#include "framework/sim_output.h"
#include "host/sim_video.h"

std::atomic<int32_t> vid_active{0};
int32_t vid_flags = 0;
const char *const vid_release_key = "Ctrl-Right-Shift";

sim_status vid_open(DEVICE *, int32_t, int32_t, int32_t)
{
    return SCPE_NOFNC;
}

sim_status vid_close()
{
    return SCPE_OK;
}

sim_status vid_poll_kbd(VID_KEY_EVENT *)
{
    return SCPE_EOF;
}

sim_status vid_poll_mouse(VID_MOUSE_EVENT *)
{
    return SCPE_EOF;
}

void vid_draw(int32_t, int32_t, int32_t, int32_t, const uint32_t *) {}
void vid_refresh() {}
void vid_set_cursor_position(int32_t, int32_t) {}
void vid_beep() {}

sim_status vid_set_cursor(int32_t, const uint8_t *, const uint8_t *)
{
    return SCPE_OK;
}

uint32_t vid_map_rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return vid_argb_pixel(red, green, blue);
}

sim_status vid_show(FILE *st, UNIT *, int32_t, const void *)
{
    out_fprintf(st, "video support unavailable\n");
    return SCPE_OK;
}

sim_status vid_screenshot(const char *)
{
    return SCPE_NOFNC;
}

const char *vid_version()
{
    return "No Video Support";
}
