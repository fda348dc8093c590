// Host keys and mouse buttons in the video window (SDL's dummy driver) reach
// the guest as LK key codes on DZ line 0 and VS reports on line 1: the
// window's input rings, the monochrome frame buffer's refresh pass that
// hands one event of each on, the keyboard and mouse models and the DZ's
// receive silo, in corlen's workstation configuration.  The program starts
// the way a deliverable with video starts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "devices/serial_devices.h"
#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"
#include "host/sim_video_private.h"
#include "tests/unit/video_startup.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

constexpr uint32_t CSR = 0x200A0000, RBUF = 0x200A0004, LPR = 0x200A0004, TCR = 0x200A0008;
constexpr uint32_t TDR = 0x200A000C;

class WindowInput : public testing::Test {
protected:
    void SetUp() override
    {
        null_output = fopen("/dev/null", "w");
        ASSERT_NE(null_output, nullptr);
        MODEL = 1;
        vc_dev.flags &= ~DEVF_DISABLED;
        for (DEVICE *dev : {&vc_dev, &dz_dev, &lk_dev, &vs_dev})
            ASSERT_EQ(dev->reset(dev), SCPE_OK) << dev->name;
        ASSERT_EQ(vid_active.load(), 1);
        dz_wr(CSR, 0x20, 4);                    // MSE
        dz_wr(LPR, 0x1018, 4);                  // line 0 receives
        dz_wr(LPR, 0x1019, 4);                  // line 1 receives
        simulation_running = true;              // the window queues input only then
    }
    void TearDown() override
    {
        simulation_running = false;
        vc_dev.flags |= DEVF_DISABLED;
        EXPECT_EQ(vc_dev.reset(&vc_dev), SCPE_OK);
        MODEL = 0;
        dz_dev.reset(&dz_dev);
        fclose(null_output);
    }

    // Every event posted before has been handled once this returns.
    void sync() { ASSERT_EQ(vid_show(null_output, nullptr, 0, nullptr), SCPE_OK); }

    // One refresh pass of the frame buffer, then the DZ's receive scan.
    void pass()
    {
        sync();
        vc_dev.units[0].action(&vc_dev.units[0]);
        dz_dev.units[0].action(&dz_dev.units[0]);
    }

    // The silo's entries, read until it is empty.
    std::vector<int32_t> received()
    {
        std::vector<int32_t> out;
        for (int32_t entry; (entry = dz_rd(RBUF)) != 0;)
            out.push_back(entry);
        return out;
    }

    FILE *null_output = nullptr;
};

using V = std::vector<int32_t>;

TEST_F(WindowInput, KeysBecomeKeyCodesOnLine0)
{
    ASSERT_TRUE(vid_inject_key("A", true));
    ASSERT_TRUE(vid_inject_key("Left Shift", true));
    ASSERT_TRUE(vid_inject_key("Left Shift", false));
    ASSERT_TRUE(vid_inject_key("Escape", true));
    for (int i = 0; i < 4; ++i)
        pass();
    // A (group 1), shift down and up (all up), ESC (no LK key: 0).
    EXPECT_EQ(received(), (V{0x80C2, 0x80AE, 0x80B3, 0x8000}));
}

TEST_F(WindowInput, ButtonsBecomeMouseReportsOnLine1)
{
    // The guest puts the mouse in incremental mode.
    dz_wr(TCR, 0x02, 4);
    ASSERT_EQ((dz_rd(CSR) >> 8) & 3, 1);
    dz_wr(TDR, 'R', 4);
    ASSERT_TRUE(vid_inject_mouse_button(1, true, 10, 10));
    ASSERT_TRUE(vid_inject_mouse_button(3, true, 10, 10));
    pass();
    pass();
    EXPECT_EQ(received(), (V{0x8184, 0x8100, 0x8100, 0x8185, 0x8100, 0x8100}));
}

}   // namespace

int main(int argc, char *argv[])
{
    return run_tests_in_video_process(argc, argv);
}
