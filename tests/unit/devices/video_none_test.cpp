// The frame buffer models in a deliverable without video (ferrow's
// machine): no window can open, so an enabled device refuses its reset,
// and the capture display has no release key to name.

#include <gtest/gtest.h>

#include <string>

#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_output.h"

// The board values VC needs; ferrow's board has no monochrome video (its
// system registers keep the display origin and interrupt select).
const VC_BOARD vc_board = {65536, 8, 2048, nullptr};

namespace {

const bool on_simulator = [] {
    simulator_thread = pthread_self();
    return true;
}();

MODTAB *modifier(DEVICE *dev, const char *keyword, bool for_set)
{
    MODTAB *row = dev->modifiers;
    for (; row->mask; ++row) {
        const char *name = for_set ? row->set_keyword : row->show_text;
        if (name && std::string(name) == keyword)
            break;
    }
    return row;
}

std::string show(DEVICE *dev, const char *keyword)
{
    MODTAB *row = modifier(dev, keyword, false);
    std::string text;
    output_capture = &text;
    FILE *null_output = fopen("/dev/null", "w");
    row->display(null_output, dev->units, static_cast<int32_t>(row->match), nullptr);
    fclose(null_output);
    output_capture = nullptr;
    return text;
}

sim_status set(DEVICE *dev, const char *keyword)
{
    MODTAB *row = modifier(dev, keyword, true);
    return row->validate(dev->units, static_cast<int32_t>(row->match), nullptr, nullptr);
}

TEST(VideoWithoutWindow, EnabledDeviceRefusesItsResetAndNamesNoReleaseKey)
{
    ASSERT_TRUE(on_simulator);
    for (DEVICE *dev : {&vc_dev, &ve_dev}) {
        EXPECT_EQ(dev->reset(dev), SCPE_OK) << dev->name << " disabled";
        dev->flags &= ~DEVF_DISABLED;
        EXPECT_EQ(dev->reset(dev), SCPE_NOFNC) << dev->name << " enabled";
        EXPECT_EQ(show(dev, "OSCURSOR"), "Uncaptured Input Mode");
        EXPECT_EQ(set(dev, "CAPTURE"), SCPE_OK);
        EXPECT_EQ(show(dev, "OSCURSOR"), "Captured Input Mode, no release key");
        EXPECT_EQ(set(dev, "NOCAPTURE"), SCPE_OK);
        dev->flags |= DEVF_DISABLED;
        EXPECT_EQ(dev->reset(dev), SCPE_OK);
    }
}

}   // namespace
