// The video interface of the deliverables without video: no window opens,
// no input arrives, SHOW VIDEO and the version text say there is no video.

#include <gtest/gtest.h>

#include "host/sim_video.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

TEST(VideoNone, NoWindowOpensAndNothingArrives)
{
    EXPECT_EQ(vid_open(&test_cpu_dev, 64, 48, 0), SCPE_NOFNC);
    EXPECT_EQ(vid_active.load(), 0);
    VID_KEY_EVENT key;
    VID_MOUSE_EVENT mouse;
    EXPECT_EQ(vid_poll_kbd(&key), SCPE_EOF);
    EXPECT_EQ(vid_poll_mouse(&mouse), SCPE_EOF);
    EXPECT_EQ(vid_close(), SCPE_OK);
    EXPECT_STREQ(vid_version(), "No Video Support");
    EXPECT_EQ(vid_map_rgb(0x12, 0x34, 0x56), 0xFF123456u);
}

TEST(VideoNone, ShowVideoSaysSupportIsUnavailable)
{
    CommandResult shown = run_command("SHOW VIDEO");
    EXPECT_EQ(shown.status, SCPE_OK);
    EXPECT_EQ(shown.output, "video support unavailable\n");
}
