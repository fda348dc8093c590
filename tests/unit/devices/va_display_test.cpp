// The GPX refresh pass with a real video window (SDL's dummy driver): the
// plane memory through the colour map (or the KA410's DAC), the single-plane
// display, the display offset, the cursor drawn in captured input mode, the
// frame status and interrupt, and the input handed on; each picture is read
// back with SCREENSHOT.  Built for corlen (8 planes) and bressel (4 planes).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "devices/va.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_video.h"
#include "host/sim_video_private.h"
#include "tests/unit/video_startup.h"
#include "vax/board.h"

namespace {

constexpr uint32_t COLOUR_MAP = VA_BASE + 2 * 384;
constexpr uint32_t CURSOR = VA_BASE + 2 * 512;

struct RGB {
    int r, g, b;
    bool operator==(const RGB &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const RGB &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr RGB BLACK{0, 0, 0}, WHITE{255, 255, 255};

// A 32-bit BMP file as rows of pixels, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<RGB> pixels;
    RGB at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool read_bmp(const std::string &name, Picture *picture)
{
    FILE *f = fopen(name.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> data;
    for (int c; (c = getc(f)) != EOF;)
        data.push_back(static_cast<uint8_t>(c));
    fclose(f);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     data[at + 3] << 24);
    };
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M' || (data[28] | data[29] << 8) != 32)
        return false;
    uint32_t offset = u32(10);
    auto width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
    bool bottom_up = height > 0;
    height = height < 0 ? -height : height;
    if (data.size() < offset + static_cast<size_t>(width) * height * 4)
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        int row = bottom_up ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            size_t at = offset + (static_cast<size_t>(row) * width + x) * 4;
            picture->pixels[static_cast<size_t>(y) * width + x] = {data[at + 2], data[at + 1],
                                                                   data[at]};
        }
    }
    return true;
}

sim_status command(const std::string &text)
{
    char line[CMD_LINE_SIZE];
    str_copy_bounded(line, text.c_str(), sizeof line);
    CMDTAB *row = nullptr;
    return run_command_line(line, &row) & ~SCPE_REPORTED;
}

class VaDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        null_output = fopen("/dev/null", "w");
        ASSERT_NE(null_output, nullptr);
        quiet_mode = true;
    }
    void TearDown() override
    {
        simulation_running = false;
        va_dev.flags |= DEVF_DISABLED;
        EXPECT_EQ(va_dev.reset(&va_dev), SCPE_OK);
        EXPECT_EQ(vid_active.load(), 0);
        EXPECT_EQ(command("SET VA NOCAPTURE"), SCPE_OK);
        fclose(null_output);
    }

    void open()
    {
        va_dev.flags &= ~DEVF_DISABLED;
        ASSERT_EQ(va_dev.reset(&va_dev), SCPE_OK);
        ASSERT_EQ(vid_active.load(), 1);
        ASSERT_NE(va_planes, nullptr);
    }

    // Every event posted before has been handled once this returns.
    void sync() { ASSERT_EQ(vid_show(null_output, nullptr, 0, nullptr), SCPE_OK); }

    sim_status pass() { return va_units[0].action(&va_units[0]); }

    // A refresh pass, then the window's picture.
    Picture picture()
    {
        EXPECT_EQ(pass(), SCPE_OK);
        sync();
        std::string name = testing::TempDir() + "va_display_" + std::to_string(getpid()) + ".bmp";
        EXPECT_EQ(vid_screenshot(name.c_str()), SCPE_OK);
        Picture p;
        EXPECT_TRUE(read_bmp(name, &p));
        EXPECT_EQ(p.width, VA_WIDTH);
        EXPECT_EQ(p.height, VA_HEIGHT);
        remove(name.c_str());
        return p;
    }

    static uint32_t &pixel(int x, int y)
    {
        return va_planes[static_cast<size_t>(y) * VA_WIDTH + x];
    }
    // Marks a plane-memory line for redraw, as the engine does.
    static void touch(int y) { va_dirty[y & (VA_LINES - 1)] = 1; }

    static void colour(int index, RGB c)
    {
        va_wr(COLOUR_MAP, index, 2);
        for (int v : {c.r, c.g, c.b})
            va_wr(COLOUR_MAP + 2, v, 2);
    }
    static void cursor(int reg, int value) { va_wr(CURSOR + 2 * reg, value, 2); }

    FILE *null_output = nullptr;
};

bool eight_planes()
{
    return !va_board.four_bit_dac;
}

TEST_F(VaDisplay, PixelsShowTheirColourMapEntries)
{
    if (!eight_planes())
        GTEST_SKIP() << "the KA410 has a DAC instead";
    open();
    Picture fresh = picture();
    EXPECT_EQ(fresh.at(0, 0), BLACK);
    for (int x = 0; x < 4; ++x)
        pixel(x, 10) = static_cast<uint32_t>(x == 3 ? 255 : 0x100 | (x + 4));
    touch(10);
    // Colour 4, then a fourth byte that starts colour 5, and colour 6.
    va_wr(COLOUR_MAP, 4, 2);
    for (int v : {10, 20, 30, 40, 50, 60})
        va_wr(COLOUR_MAP + 2, v, 2);
    colour(6, {200, 100, 0});
    Picture p = picture();
    EXPECT_EQ(p.at(0, 10), (RGB{10, 20, 30}));
    EXPECT_EQ(p.at(1, 10), (RGB{40, 50, 60}));
    EXPECT_EQ(p.at(2, 10), (RGB{200, 100, 0}));
    EXPECT_EQ(p.at(3, 10), WHITE) << "colour 255 starts white";
    EXPECT_EQ(p.at(4, 10), BLACK);
    // A colour change redraws every line shown.
    for (int x = 0; x < 8; ++x)
        pixel(x, 500) = 4;
    colour(4, {1, 2, 3});
    EXPECT_EQ(picture().at(7, 500), (RGB{1, 2, 3}));
}

TEST_F(VaDisplay, OnePlaneInBlackAndWhite)
{
    open();
    pixel(0, 3) = 0x4;
    pixel(1, 3) = 0x3;
    pixel(2, 3) = 0x7;
    EXPECT_EQ(command("SET VA DPLANE=3"), SCPE_OK);
    std::string text;
    output_capture = &text;
    command("SHOW VA DPLANE");
    output_capture = nullptr;
    EXPECT_EQ(text, "4\n");
    Picture p = picture();
    EXPECT_EQ(p.at(0, 3), WHITE);
    EXPECT_EQ(p.at(1, 3), BLACK);
    EXPECT_EQ(p.at(2, 3), WHITE);
    EXPECT_EQ(command("SET VA DPLANE=0"), SCPE_OK);
    EXPECT_NE(command(eight_planes() ? "SET VA DPLANE=9" : "SET VA DPLANE=5"), SCPE_OK);
    EXPECT_EQ(command("SET VA DPLANE"), SCPE_MISVAL);
}

TEST_F(VaDisplay, OffsetChoosesTheFirstLineShown)
{
    open();
    for (int x = 0; x < 4; ++x) {
        pixel(x, 1000) = 0xF;
        pixel(x, 100) = 0xF;
    }
    EXPECT_EQ(command("SET VA DPLANE=1"), SCPE_OK);
    EXPECT_EQ(command("SET VA OFFSET=900"), SCPE_OK);
    Picture p = picture();
    EXPECT_EQ(p.at(0, 100), WHITE) << "plane-memory line 1000";
    EXPECT_EQ(p.at(0, 0), BLACK);
    // Offsets past 1184 wrap around the plane memory.
    EXPECT_EQ(command("SET VA OFFSET=2000"), SCPE_OK);
    p = picture();
    EXPECT_EQ(p.at(0, 148), WHITE) << "line 2000 + 148 is line 100";
    EXPECT_NE(command("SET VA OFFSET=2049"), SCPE_OK);
    EXPECT_EQ(command("SET VA OFFSET"), SCPE_MISVAL);
    EXPECT_EQ(command("SET VA OFFSET=0"), SCPE_OK);
    EXPECT_EQ(command("SET VA DPLANE=0"), SCPE_OK);
}

TEST_F(VaDisplay, CursorIsDrawnInCapturedInputMode)
{
    EXPECT_EQ(command("SET VA CAPTURE"), SCPE_OK);
    open();
    EXPECT_EQ(command("SET VA NOCAPTURE"), SCPE_ALATT) << "not while the window is open";
    // The picture is green: colour 1 of the map, or of the KA410's DAC.
    // The cursor where one plane is set: overlay colour 2 (made blue), or
    // the KA410's entry 34 (black); where both are: white.
    if (eight_planes()) {
        colour(1, {0, 255, 0});
        va_wr(COLOUR_MAP, 2, 2);
        for (int v : {0, 0, 255})
            va_wr(COLOUR_MAP + 6, v, 2);
    } else {
        va_wr(COLOUR_MAP + 2, 0xF00, 2);
    }
    RGB one = eight_planes() ? RGB{0, 0, 255} : BLACK;
    const RGB background{0, 255, 0};
    cursor(0, 0x1000);   // the sprite loads from word 0
    // Plane A: row 0 columns 0 and 1; plane B: row 0 column 1 and row 1
    // column 0.  At (216 + 100, 33 + 40): display (100, 40).
    cursor(0, 0x0005);
    cursor(15, 0x0003);
    cursor(15, 0x0000);
    for (int r = 2; r < 16; ++r)
        cursor(15, 0);
    cursor(15, 0x0002);
    cursor(15, 0x0001);
    cursor(1, 216 + 100);
    cursor(2, 33 + 40);
    for (int x = 95; x < 120; ++x)
        pixel(x, 40) = pixel(x, 41) = 1;
    touch(40);
    touch(41);
    Picture p = picture();
    EXPECT_EQ(p.at(100, 40), one) << "plane A alone";
    EXPECT_EQ(p.at(101, 40), WHITE) << "both planes";
    EXPECT_EQ(p.at(100, 41), one) << "plane B alone";
    EXPECT_EQ(p.at(101, 41), background) << "neither";
    EXPECT_EQ(p.at(99, 40), background);
    // Cursor off: the lines it covered are redrawn without it.
    cursor(0, 0x1005);
    p = picture();
    EXPECT_EQ(p.at(100, 40), background);
    // At the right edge the cursor is cut.
    cursor(0, 0x000A);   // both planes forced on
    cursor(1, 216 + 1020);
    p = picture();
    EXPECT_EQ(p.at(1023, 40), WHITE);
    EXPECT_EQ(p.at(1019, 40), BLACK);
}

TEST_F(VaDisplay, NoCursorWithoutCapture)
{
    open();
    cursor(0, 0x000A);
    cursor(1, 216);
    cursor(2, 33);
    EXPECT_EQ(picture().at(0, 0), BLACK);
}

TEST_F(VaDisplay, PassSetsTheFrameStatusAndMovesTheIndexes)
{
    open();
    int32_t *r = gpx.reg;
    adp_wr(ADP_STATUS, 0);
    adp_wr(ADP_INTERRUPT_ENABLE, ASTAT_FRAME);
    adp_wr(ADP_PENDING_X_INDEX, 12);
    adp_wr(ADP_PENDING_Y_INDEX, 34);
    adp_wr(ADP_NEW_X_INDEX, 5);
    int_req = 0;
    EXPECT_EQ(pass(), SCPE_OK);
    EXPECT_EQ(r[ADP_STATUS] & (ASTAT_FRAME | ASTAT_SCROLL), ASTAT_FRAME | ASTAT_SCROLL);
    EXPECT_EQ(int_req & VA_INT_ENGINE, VA_INT_ENGINE);
    EXPECT_EQ(r[ADP_OLD_X_INDEX], 5);
    EXPECT_EQ(r[ADP_NEW_X_INDEX], 12);
    EXPECT_EQ(r[ADP_NEW_Y_INDEX], 34);
    EXPECT_TRUE(event_is_scheduled(&va_units[0])) << "the next pass is scheduled";
    // A pending scroll is applied by the pass.
    for (int p = 0; p < va_board.planes; ++p) {
        gpx.vdp[p][VDP_SCROLL_CONSTANT] = 0x20;
        gpx.vdp[p][VDP_PLANE_ADDRESS] = 1 << p;
        gpx.vdp[p][VDP_FILL] = 0;
    }
    pixel(0, 11) = 3;
    adp_wr(ADP_SCROLL_X_MIN, 0);
    adp_wr(ADP_SCROLL_X_MAX, 1024);
    adp_wr(ADP_SCROLL_Y_MIN, 10);
    adp_wr(ADP_SCROLL_Y_MAX, 20);
    adp_wr(ADP_Y_SCROLL_CONSTANT, 1);
    EXPECT_EQ(pass(), SCPE_OK);
    EXPECT_EQ(pixel(0, 10), 3u);
    EXPECT_EQ(pixel(0, 11), 0u);
}

TEST_F(VaDisplay, EachPassMovesOneKeyAndOneMouseEvent)
{
    open();
    simulation_running = true;   // the window queues input only then
    for (const char *key : {"A", "B"})
        ASSERT_TRUE(vid_inject_key(key, true));
    for (bool pressed : {true, false})
        ASSERT_TRUE(vid_inject_mouse_button(2, pressed, 10, 10));
    sync();
    EXPECT_EQ(pass(), SCPE_OK);
    VID_KEY_EVENT key;
    VID_MOUSE_EVENT mouse;
    EXPECT_EQ(vid_poll_kbd(&key), SCPE_OK);
    EXPECT_EQ(vid_poll_kbd(&key), SCPE_EOF) << "the pass took one key";
    EXPECT_EQ(vid_poll_mouse(&mouse), SCPE_OK);
    EXPECT_EQ(vid_poll_mouse(&mouse), SCPE_EOF) << "and one mouse event";
}

TEST_F(VaDisplay, Ka410DacSetsSixteenColours)
{
    if (eight_planes())
        GTEST_SKIP() << "corlen has the 256-colour map";
    open();
    EXPECT_EQ(va_rd(VA_BASE + 2 * 640), 0xF0);
    for (int x = 0; x < 3; ++x)
        pixel(x, 20) = static_cast<uint32_t>(x == 2 ? 0x13 : x);
    touch(20);
    va_wr(COLOUR_MAP + 2 * 16, 0x0F0, 2);   // background colour 0: blue
    va_wr(COLOUR_MAP + 2 * 1, 0x80F, 2);    // active colour 1
    va_wr(COLOUR_MAP + 2 * 35, 0x00F, 2);   // entry 3
    va_wr(COLOUR_MAP + 2 * 45, 0xFFF, 2);   // reserved: nothing
    EXPECT_EQ(va_rd(COLOUR_MAP + 2 * 1), 0);
    Picture p = picture();
    EXPECT_EQ(p.at(0, 20), (RGB{0, 0, 255}));
    EXPECT_EQ(p.at(1, 20), (RGB{255, 136, 0}));
    EXPECT_EQ(p.at(2, 20), (RGB{255, 0, 0})) << "only the low 4 bits choose the colour";
    EXPECT_EQ(p.at(3, 20), (RGB{0, 0, 255})) << "every pixel 0 shows entry 0";
}

}   // namespace

int main(int argc, char *argv[])
{
    return run_tests_in_video_process(argc, argv);
}
