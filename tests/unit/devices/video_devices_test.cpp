// The frame buffers' refresh passes in corlen's machine with a real video
// window (SDL's dummy driver).  The program starts the way a deliverable
// with video starts: the main thread serves SDL and the tests run on the
// thread "tavi-main".

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/serial_devices.h"
#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"
#include "host/sim_video_private.h"
#include "tests/unit/video_startup.h"
#include "vax/board.h"

namespace {

class VideoDevice : public testing::TestWithParam<DEVICE *> {
protected:
    void SetUp() override
    {
        null_output = fopen("/dev/null", "w");
        ASSERT_NE(null_output, nullptr);
        dev = GetParam();
        dev->flags &= ~DEVF_DISABLED;
        ASSERT_EQ(dev->reset(dev), SCPE_OK);
        ASSERT_EQ(vid_active.load(), 1);
        simulation_running = true;
    }
    void TearDown() override
    {
        simulation_running = false;
        dev->flags |= DEVF_DISABLED;
        EXPECT_EQ(dev->reset(dev), SCPE_OK);
        EXPECT_EQ(vid_active.load(), 0);
        fclose(null_output);
    }

    // Every event posted before has been handled once this returns: the
    // window's thread answers SHOW VIDEO in the order of its queue.
    void sync()
    {
        ASSERT_EQ(vid_show(null_output, nullptr, 0, nullptr), SCPE_OK);
    }

    sim_status refresh_pass()
    {
        return dev->units[0].action(&dev->units[0]);
    }

    int keys_left()
    {
        VID_KEY_EVENT ev;
        int n = 0;
        while (vid_poll_kbd(&ev) == SCPE_OK)
            ++n;
        return n;
    }

    int mouse_events_left()
    {
        VID_MOUSE_EVENT ev;
        int n = 0;
        while (vid_poll_mouse(&ev) == SCPE_OK)
            ++n;
        return n;
    }

    DEVICE *dev = nullptr;
    FILE *null_output = nullptr;
};

template <typename GET>
std::vector<int> bytes_from(GET get)
{
    std::vector<int> bytes;
    uint8_t byte;
    while (get(&byte) == SCPE_OK)
        bytes.push_back(byte);
    return bytes;
}

TEST_P(VideoDevice, EachRefreshPassMovesOneKeyAndOneMouseEvent)
{
    lk_reset(&lk_dev);
    vs_reset(&vs_dev);
    vs_put_host_byte('R');   // the mouse reports every change
    for (const char *key : {"A", "B", "C"})
        ASSERT_TRUE(vid_inject_key(key, true));
    // Button events are queued one by one (motion would be merged).
    for (bool pressed : {true, false, true})
        ASSERT_TRUE(vid_inject_mouse_button(2, pressed, 10, 10));
    sync();
    // Every VC pass requests its interrupt; VE's requests it when the
    // interrupt mask takes a status bit that the pass sets (bit 4).
    int_req = 0;
    if (dev == &ve_dev)
        ve_wr(0x39B00000 + 5 * 4, 0x10, 4);
    EXPECT_EQ(refresh_pass(), SCPE_OK);
    EXPECT_NE(int_req & (dev == &vc_dev ? VC_INT : VE_INT), 0);
    EXPECT_TRUE(event_is_scheduled(&dev->units[0])) << "the next pass is scheduled";
    // The keyboard has the code of A, the mouse one report of its middle
    // button pressed; the other events wait in the window's rings.
    EXPECT_EQ(bytes_from(lk_get_byte), std::vector<int>{0xC2});
    EXPECT_EQ(bytes_from(vs_get_byte), (std::vector<int>{0x82, 0, 0}));
    EXPECT_EQ(keys_left(), 2);
    EXPECT_EQ(mouse_events_left(), 2);
}

INSTANTIATE_TEST_SUITE_P(FrameBuffers, VideoDevice, testing::Values(&vc_dev, &ve_dev),
                         [](const testing::TestParamInfo<DEVICE *> &info) {
                             return std::string(info.param->name);
                         });

// ---------------------------------------------------------------------------
// VC's host cursor, as the window library pictures it under VCURSOR: one
// letter per pixel, T transparent, W white, I inverted, B black.

class MonochromeCursor : public VideoDevice {
protected:
    void SetUp() override
    {
        VideoDevice::SetUp();
        debug_file = tmpfile();
        ASSERT_NE(debug_file, nullptr);
        debug_stream = debug_file;
    }
    void TearDown() override
    {
        dbg_flush();
        debug_stream = nullptr;
        vc_dev.debug_mask = 0;
        fclose(debug_file);
        VideoDevice::TearDown();
    }

    static void chip(uint32_t reg, int32_t value)
    {
        vc_cursor_wr(VC_CURSOR_BASE + 4 * reg, value, 4);
    }

    // The 16 rows of the last cursor picture in the debug output.
    std::vector<std::string> cursor_picture()
    {
        dbg_flush();
        fflush(debug_file);
        rewind(debug_file);
        std::vector<std::string> rows;
        char line[512];
        while (fgets(line, sizeof line, debug_file)) {
            const char *at = strstr(line, "Cursor:  ");
            if (!at)
                continue;
            if (rows.size() == 16)
                rows.clear();
            rows.emplace_back(at + 9, 16);
        }
        return rows;
    }

    FILE *debug_file = nullptr;
};

uint16_t plane_a(int r)
{
    return static_cast<uint16_t>(0x00FF ^ (r * 0x1111));
}

uint16_t plane_b(int r)
{
    return static_cast<uint16_t>(0x0F0F << (r % 4));
}

TEST_P(MonochromeCursor, HostCursorShowsTheOverlayOfBothPlanes)
{
    vc_dev.debug_mask = VCURSOR;
    chip(0, 0x1000);   // cursor off: the load pointer starts at word 0
    for (int r = 0; r < 16; ++r)
        chip(15, plane_a(r));
    for (int r = 0; r < 16; ++r)
        chip(15, plane_b(r));
    chip(0, 0x0005);   // on, both planes from the sprite
    ASSERT_EQ(refresh_pass(), SCPE_OK);
    std::vector<std::string> rows = cursor_picture();
    ASSERT_EQ(rows.size(), 16u);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            int a = (plane_a(r) >> c) & 1, b = (plane_b(r) >> c) & 1;
            // A alone inverts, B alone is black, both white, neither nothing.
            char want = "TBIW"[a * 2 + b];
            EXPECT_EQ(rows[r][c], want) << "row " << r << " column " << c;
        }

    // With CURSOR and TCURSOR: a black frame, a white one inside it.
    vc_dev.debug_mask = VCURSOR | 0x2 | 0x800;
    chip(15, 0);   // a sprite change gives a new cursor
    ASSERT_EQ(refresh_pass(), SCPE_OK);
    rows = cursor_picture();
    ASSERT_EQ(rows.size(), 16u);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            bool inner = r == 1 || r == 14 || c == 1 || c == 14;
            bool outer = r == 0 || r == 15 || c == 0 || c == 15;
            if (inner)
                EXPECT_EQ(rows[r][c], 'W') << "row " << r << " column " << c;
            else if (outer)
                EXPECT_EQ(rows[r][c], 'B') << "row " << r << " column " << c;
        }
}

INSTANTIATE_TEST_SUITE_P(Monochrome, MonochromeCursor, testing::Values(&vc_dev),
                         [](const testing::TestParamInfo<DEVICE *> &) { return std::string("VC"); });

}   // namespace

int main(int argc, char *argv[])
{
    return run_tests_in_video_process(argc, argv);
}
