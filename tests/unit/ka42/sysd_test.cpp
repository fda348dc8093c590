// The KA42 system registers at 0x20080000, the interval timer and the
// configuration register, driven through their I/O routines.

#include <gtest/gtest.h>

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/video_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "vax/vax_cpu.h"

namespace {

constexpr uint32_t SYSD = 0x20080000;

class Sysd : public ::testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        cpu_instr_pc = 0x1000;   // outside the ROM: the timer counts microseconds
        ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
        int_req = 0;
        PSL = 0x041F0000;
    }
    static UNIT *timer_unit() { return sysd_dev.units; }
    // The timer's period ends: the queue takes the unit off, then runs it.
    static void expire()
    {
        event_cancel(timer_unit());
        expire();
    }
};

TEST_F(Sysd, InterruptMaskLongwordHasOneRegisterPerLane)
{
    int_req = 0x83;
    sysd_wr(SYSD + 0xC, 0x1FF, 4);   // a longword write reaches lane 0 only
    EXPECT_EQ(int_mask, 0xFF);
    EXPECT_EQ(int_req, 0x83);
    sysd_wr(SYSD + 0xD, 0x12, 1);
    sysd_wr(SYSD + 0xE, 0x3, 1);
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0xC)), 0x830112FFu);
    // A 1 in lane 3 clears that request.
    sysd_wr(SYSD + 0xF, 0x02, 1);
    EXPECT_EQ(int_req, 0x81);
    sysd_wr(SYSD + 0xF, 0xFF, 1);
    EXPECT_EQ(int_req, 0);
    sysd_wr(SYSD + 0xC, 0, 4);
    EXPECT_EQ(int_mask, 0);
    EXPECT_EQ(vc_org, 0x12) << "a longword write of 0 changes only the mask";
}

TEST_F(Sysd, UnmaskingAPendingRequestRaisesLevel20AtOnce)
{
    PSL = 0;   // IPL 0
    int_req = 0x02;
    sysd_wr(SYSD + 0xC, 0x00, 1);
    EXPECT_EQ(TRPIRQ & TRPIRQ_LEVEL, 0);
    sysd_wr(SYSD + 0xC, 0x02, 1);
    EXPECT_EQ(TRPIRQ & TRPIRQ_LEVEL, 20);
    sysd_wr(SYSD + 0xC, 0x00, 1);
    EXPECT_EQ(TRPIRQ & TRPIRQ_LEVEL, 0);
}

TEST_F(Sysd, MemoryErrorAndPlainRegisters)
{
    sysd_wr(SYSD + 4, 0x3, 4);
    EXPECT_EQ(sysd_rd(SYSD + 4), 0x3);
    REGTAB *mser = lookup_register("KA420_MSER", nullptr, &sysd_dev);
    ASSERT_NE(mser, nullptr);
    register_put(0xC3, mser, &sysd_dev, 0);
    sysd_wr(SYSD + 4, 0x40 | 0x1, 4);   // bits 1:0 from the value, bit 6 cleared
    EXPECT_EQ(register_get(mser, &sysd_dev, 0), 0x81u);
    EXPECT_EQ(sysd_rd(SYSD + 4), 0x01) << "reads show bits 8, 6, 1, 0";

    sysd_wr(SYSD, 0x1234, 4);
    EXPECT_EQ(sysd_rd(SYSD), 0x1234);
    sysd_wr(SYSD + 0x10, 0x11112222, 4);
    sysd_wr(SYSD + 0x14, 0x33334444, 4);
    EXPECT_EQ(sysd_rd(SYSD + 0x10), 0x11112222);
    EXPECT_EQ(sysd_rd(SYSD + 0x14), 0x33334444);
    sysd_wr(SYSD + 0x18, 0x5555, 4);
    EXPECT_EQ(sysd_rd(SYSD + 0x18), 0);

    // A reset clears the error registers and the plain longwords, not the
    // halt code.
    ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
    EXPECT_EQ(sysd_rd(SYSD + 0x10), 0);
    EXPECT_EQ(sysd_rd(SYSD + 4), 0);
    EXPECT_EQ(sysd_rd(SYSD), 0x1234);
}

TEST(SysdTimer, PeriodsComeFromTheWrittenCount)
{
    constexpr int32_t IN_ROM = static_cast<int32_t>(ROM_BASE + 0x100);
    constexpr int32_t IN_RAM = 0x1000;
    const struct {
        int32_t count, pc, length;
        bool instructions;
    } cases[] = {
        {-16, IN_ROM, 16, true},            // 0xFFF00000 written
        {-16, IN_RAM, 16, false},           // outside the ROM: microseconds
        {0, IN_ROM, 0xFFFF, false},         // the longest period
        {-9999, IN_ROM, 9999, true},
        {-10000, IN_ROM, 10000, false},     // long periods are microseconds
        {16, IN_ROM, 0xFFF0, false},        // 16 units before the count wraps
        {1, IN_RAM, 0xFFFF, false},
        {-32768, IN_ROM, 0x8000, false},
        {-1, static_cast<int32_t>(ROM_BASE + ROM_SIZE), 1, false},   // past the ROM
    };
    for (const auto &c : cases) {
        SYSD_PERIOD p = sysd_timer_period(c.count, c.pc);
        EXPECT_EQ(p.length, c.length) << c.count;
        EXPECT_EQ(p.instructions, c.instructions) << c.count;
    }
}

TEST_F(Sysd, ConfigurationRegisterFollowsMemoryAndModel)
{
    // No RD, XS or video device in this machine yet: the three RD drives
    // read absent.
    EXPECT_EQ(cfgtst_rd(0x20020000) & 0xBF, 0x03 | 0x90 | 0x20);
    EXPECT_EQ(cfgtst_rd(0x20020000) & 0xF00, 0xF00);
    MODEL = 1;
    ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
    EXPECT_EQ(cfgtst_rd(0x20020000) & 0x20, 0);
    MODEL = 0;
    ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
    EXPECT_EQ(cfgtst_rd(0x20020000) & 0x20, 0x20);
}

TEST_F(Sysd, WritingTheConfigurationRegisterResetsTheDevicesAfterSysd)
{
    sysd_wr(SYSD + 0x10, 0x77, 4);   // SYSD keeps its state
    clk_write_iccs(CLK_CSR_IE);       // CLK is reset
    ioreset_wr(0x20020000, 0, 4);
    EXPECT_EQ(sysd_rd(SYSD + 0x10), 0x77);
    EXPECT_EQ(clk_read_iccs(), 0);
}

}   // namespace
