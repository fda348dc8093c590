// hollan's BOOT through the board's routines: the model mark in the boot
// ROM image, and RZB's option ROM bound to slot 0.  No option firmware is
// carried, so a stand-in image takes RZB's place here.

#include <gtest/gtest.h>

#include <vector>

#include "devices/ncr5380.h"
#include "devices/system_devices.h"
#include "framework/scp.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

constexpr uint32_t OR_WINDOW = 0x20100000;

class HollanBoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        // An image is there, so BOOT reads no ROM file.
        rom_image[0] = 0x0611;
        rom_image[1] = 0x12345678;
        rzb_rom = static_cast<OPTION_ROM *>(rzb_dev.context);
        saved = *rzb_rom;
        MODEL = 0;
    }
    void TearDown() override
    {
        *rzb_rom = saved;
        or_detach_all();
        MODEL = 0;
    }
    OPTION_ROM *rzb_rom = nullptr;
    OPTION_ROM saved{};
};

TEST_F(HollanBoot, MarksTheModelInByteFour)
{
    ASSERT_EQ(board_boot(0, &cpu_dev), SCPE_OK);
    EXPECT_EQ(rom_image[1], 0x12345601u);
    EXPECT_EQ(static_cast<uint32_t>(PC), ROM_BASE);
    MODEL = 1;
    ASSERT_EQ(board_boot(0, &cpu_dev), SCPE_OK);
    EXPECT_EQ(rom_image[1], 0x12345602u);
}

TEST_F(HollanBoot, RzbOptionRomIsReadableInSlotZero)
{
    // Width code 1: one image byte per longword of the window (the slot's
    // 256 KB show the first 64 KB of the image).
    std::vector<uint8_t> image(rzb_rom->size);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    image[0] = 1;
    rzb_rom->image = image.data();
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(OR_WINDOW, 4)), 0xFFFFFFFFu)
        << "slot 0 is empty before BOOT";
    ASSERT_EQ(board_boot(0, &cpu_dev), SCPE_OK);
    EXPECT_EQ(or_units[0].capacity, 131072u);
    for (uint32_t k : {0u, 1u, 2u, 0x1234u, 0xFFFFu})
        EXPECT_EQ(static_cast<uint32_t>(board_io_read(OR_WINDOW + 4 * k, 4)),
                  0xFFFFFF00u | image[k])
            << "image byte " << k;
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(OR_WINDOW + 0x40000, 4)), 0xFFFFFFFFu)
        << "slot 1 stays empty";
}

}   // namespace
