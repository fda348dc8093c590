// Opens a video window, draws a known pattern through vid_draw and saves it
// with the SCREENSHOT command, started the way a deliverable with video
// starts.  video_screenshot.sh runs it under Xvfb and reads the BMP file.
//
//   video_screenshot_probe <file name for SCREENSHOT>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "host/sim_video.h"

constexpr int32_t WIDTH = 40, HEIGHT = 30;

// The pattern that video_screenshot.sh expects: a colour gradient, and a
// 6 by 4 white box at (10, 20) drawn over it afterwards.
static uint32_t pattern(int32_t x, int32_t y)
{
    return vid_map_rgb(static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8),
                       static_cast<uint8_t>(255 - x - y));
}

static UNIT probe_unit[1] = {};
static DEVICE probe_dev = {.name = "PROBE", .units = probe_unit, .unit_count = 1};

static int probe(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: video_screenshot_probe <file>\n");
        return 2;
    }
    simulator_thread = pthread_self();
    if (vid_open(&probe_dev, WIDTH, HEIGHT, 0) != SCPE_OK) {
        fprintf(stderr, "the window did not open\n");
        return 1;
    }
    // Two runs of lines, as the device models send them.
    std::vector<uint32_t> lines(WIDTH * HEIGHT);
    for (int32_t y = 0; y < HEIGHT; ++y)
        for (int32_t x = 0; x < WIDTH; ++x)
            lines[y * WIDTH + x] = pattern(x, y);
    vid_draw(0, 0, WIDTH, 12, lines.data());
    vid_draw(0, 12, WIDTH, HEIGHT - 12, lines.data() + 12 * WIDTH);
    std::vector<uint32_t> box(6 * 4, vid_map_rgb(255, 255, 255));
    vid_draw(10, 20, 6, 4, box.data());
    vid_refresh();
    std::string command = std::string("SCREENSHOT ") + argv[1];
    char line[CMD_LINE_SIZE];
    str_copy_bounded(line, command.c_str(), sizeof line);
    CMDTAB *row = nullptr;
    sim_status st = run_command_line(line, &row);
    print_command_result(row, st, nullptr);
    vid_close();
    return st == SCPE_OK ? 0 : 1;
}

int main(int argc, char *argv[])
{
    return vid_process_main(argc, argv, probe);
}
