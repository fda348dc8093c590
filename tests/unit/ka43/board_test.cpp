// dunmar's KA43-A board through its hooks: the I/O table's longword rows
// and their partial accesses, the memory alias, the store at 0x10000000,
// the console's EXAMINE/DEPOSIT windows, the disk data buffer, the system
// registers and the configuration register.  The workstation models open
// the video window, so the tests run as a deliverable with video does.

#include <gtest/gtest.h>

#include <cstring>

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "tests/unit/video_startup.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

namespace {

constexpr uint32_t SYSD = 0x20080000;
constexpr uint32_t STORE = 0x10000000;
constexpr uint32_t ALIAS = 0x28000000;
constexpr uint32_t DBUF_WINDOW = 0x202D0000;

uint32_t io_read(uint32_t pa)
{
    return static_cast<uint32_t>(board_io_read(pa, 4));
}

class Ka43Board : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu_instr_pc = 0x1000;
        set_memory_mb(16);
        board_io_write(STORE, 0, 4);
    }
    static void set_memory_mb(uint32_t mb)
    {
        ASSERT_EQ(cpu_set_size(&cpu_unit, static_cast<int32_t>(mb << 20), nullptr, nullptr),
                  SCPE_OK);
    }
};

TEST_F(Ka43Board, RowsAnswerReadsOrGiveAllOnes)
{
    const struct {
        uint32_t pa, value;
    } cases[] = {
        {0x21000000, 0},            // reads 0
        {0x2101FFFC, 0},
        {0x21100000, 0},
        {0x200C00E0, 0xFFFFFFFF},   // between the two NCR 5380 rows: no row
        {0x200D0000, 0xFFFFFFFF},   // the KA42's first buffer window is not here
        {0x200F0000, 0xFFFFFFFF},   // the cursor chip has no read routine
        {0x20084000, 0xFFFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(io_read(c.pa), c.value) << std::hex << c.pa;
    board_io_write(0x21000000, 0x1234, 4);   // ignored
    EXPECT_EQ(io_read(0x21000000), 0u);
}

TEST_F(Ka43Board, StoreMergesBytesAndWordsIntoTheirLanes)
{
    vax_write_physical_byte(STORE + 3, 0xA5);
    EXPECT_EQ(io_read(STORE), 0xA5000000u);
    vax_write_physical_word(STORE + 0x1FFFE, 0xBEEF);
    EXPECT_EQ(io_read(STORE + 0x1FFFC), 0xBEEF0000u);
    EXPECT_EQ(static_cast<uint32_t>(vax_read_physical_byte(STORE + 3)), 0xA5u);
}

TEST_F(Ka43Board, PartialAccessesWorkOnTheAlignedLongword)
{
    board_io_write(STORE + 8, 0x11223344, 4);
    // A read of 1-3 bytes returns the aligned longword; the CPU takes the
    // lanes.
    EXPECT_EQ(static_cast<uint32_t>(board_io_read_partial(STORE + 9, 3)), 0x11223344u);
    EXPECT_EQ(static_cast<uint32_t>(vax_read_physical_part(STORE + 9, 3)), 0x112233u);
    // A write of 1-3 bytes merges into the longword read back.
    board_io_write_partial(STORE + 9, 0xAABBCC, 3);
    EXPECT_EQ(io_read(STORE + 8), 0xAABBCC44u);
    board_io_write_partial(STORE + 10, 0x5566, 2);
    EXPECT_EQ(io_read(STORE + 8), 0x5566CC44u);
    // No row: reads all ones, writes dropped.
    EXPECT_EQ(static_cast<uint32_t>(board_io_read_partial(0x200C00E1, 2)), 0xFFFFFFFFu);
    board_io_write_partial(0x200C00E1, 0x12, 1);
}

TEST_F(Ka43Board, MemoryAliasReachesMemoryAndAboveItTheTable)
{
    // With 16 MB a longword at 0x28001000 lands at 0x1000.
    board_io_write(ALIAS + 0x1000, 0x600DF00D, 4);
    EXPECT_EQ(cpu_memory[0x1000 / 4], 0x600DF00Du);
    board_io_write(ALIAS + 0x1001, 0x77, 1);
    EXPECT_EQ(cpu_memory[0x1000 / 4], 0x600D770Du);
    board_io_write(ALIAS + 0x1002, 0x1234, 2);
    EXPECT_EQ(cpu_memory[0x1000 / 4], 0x1234770Du);
    EXPECT_EQ(io_read(ALIAS + 0x1000), 0x1234770Du);
    // With 8 MB the upper half of the alias is the table at pa & 0xFFFFFF,
    // where no row answers.
    set_memory_mb(8);
    EXPECT_EQ(io_read(ALIAS + 0xFFFFFC), 0xFFFFFFFFu);
    board_io_write(ALIAS + 0xFFFFFC, 0x1, 4);   // dropped, no crash
    EXPECT_EQ(io_read(ALIAS + 0x7FFFFC), cpu_memory[0x7FFFFC / 4]);
}

TEST_F(Ka43Board, DiskDataBufferIsLinearFromTheWindowAndTheDma)
{
    board_io_write(DBUF_WINDOW + 0x1FFFC, static_cast<int32_t>(0xCAFEBABE), 4);
    uint8_t bytes[4];
    ASSERT_EQ(dbuf_read_bytes(0x1FFFC, 4, bytes), 0);
    EXPECT_EQ(bytes[0], 0xBE);
    EXPECT_EQ(bytes[3], 0xCA);
    // The DMA wraps within 128 KB.
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(dbuf_write_bytes(0x20000, 4, data), 0);
    EXPECT_EQ(io_read(DBUF_WINDOW), 0x04030201u);
    board_io_write(DBUF_WINDOW + 0x4001, 0x99, 1);
    ASSERT_EQ(dbuf_read_bytes(0x4000, 4, bytes), 0);
    EXPECT_EQ(bytes[1], 0x99) << "no 16 KB wrap on this board";
}

TEST_F(Ka43Board, ExamineAndDepositWindowsAboveMemory)
{
    sim_value v = 0;
    // The store: bytes through the table.
    ASSERT_EQ(board_deposit_io(STORE + 0x11, 0x5A), SCPE_OK);
    EXPECT_EQ(io_read(STORE + 0x10), 0x5A00u);
    ASSERT_EQ(board_examine_io(STORE + 0x11, &v), SCPE_OK);
    EXPECT_EQ(v, 0x5Au);
    // The ROM window changes the image.
    uint32_t saved = rom_image[2];
    ASSERT_EQ(board_deposit_io(ROM_BASE + 9, 0xC3), SCPE_OK);
    EXPECT_EQ((rom_image[2] >> 8) & 0xFF, 0xC3u);
    ASSERT_EQ(board_examine_io(ROM_BASE + 9, &v), SCPE_OK);
    EXPECT_EQ(v, 0xC3u);
    rom_image[2] = saved;
    // 0x200B0000-0x200BFFFF: past the NVR's row the bytes read all ones.
    ASSERT_EQ(board_examine_io(0x200BFFFF, &v), SCPE_OK);
    EXPECT_EQ(v, 0xFFu);
    EXPECT_EQ(board_deposit_io(0x200BFFFF, 1), SCPE_OK);
    // Everything else beyond memory does not exist.
    for (uint32_t pa : {0x10020000u, 0x20080000u, 0x200C0080u, 0x200A0000u, 0x30000000u,
                        0x200C0000u, 0x28000000u})
        EXPECT_EQ(board_examine_io(pa, &v), SCPE_NXM) << std::hex << pa;
    for (uint32_t pa : {0x10020000u, 0x20080000u, 0x200C0000u})
        EXPECT_EQ(board_deposit_io(pa, 0), SCPE_NXM) << std::hex << pa;
}

TEST_F(Ka43Board, SystemRegistersHaveNoStorageLongwords)
{
    sysd_wr(SYSD + 0x10, 0x11112222, 4);
    sysd_wr(SYSD + 0x14, 0x33334444, 4);
    EXPECT_EQ(sysd_rd(SYSD + 0x10), 0);
    EXPECT_EQ(sysd_rd(SYSD + 0x14), 0);
    EXPECT_EQ(sysd_rd(SYSD + 0x18), 0);
    sysd_wr(SYSD, 0x1234, 4);
    EXPECT_EQ(sysd_rd(SYSD), 0x1234);
    sysd_wr(SYSD + 4, 0x43, 4);
    EXPECT_EQ(sysd_rd(SYSD + 4), 0x03) << "bits 1:0 set, bit 6 written as 1 clears";
    // The guest's MSER and MEAR are SYSD's MSER and MEAR; the reset clears
    // them and keeps the halt code.
    REGTAB *mser = lookup_register("MSER", nullptr, &sysd_dev);
    REGTAB *mear = lookup_register("MEAR", nullptr, &sysd_dev);
    ASSERT_TRUE(mser && mear);
    EXPECT_EQ(register_get(mser, &sysd_dev, 0), 0x03u);
    register_put(0xFF, mear, &sysd_dev, 0);
    EXPECT_EQ(sysd_rd(SYSD + 8), 0xFF);
    ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
    EXPECT_EQ(sysd_rd(SYSD + 4), 0);
    EXPECT_EQ(sysd_rd(SYSD + 8), 0);
    EXPECT_EQ(sysd_rd(SYSD), 0x1234);
    for (const char *name : {"CONISP", "CONPC", "CONPSL", "HLTCOD"})
        EXPECT_NE(lookup_register(name, nullptr, &sysd_dev), nullptr) << name;
    for (const char *name : {"CADR", "CFGTST", "KA420_MSER"})
        EXPECT_EQ(lookup_register(name, nullptr, &sysd_dev), nullptr) << name;
}

TEST_F(Ka43Board, ConfigurationRegisterFollowsMemoryVideoEthernetAndModel)
{
    const struct {
        uint32_t mb;
        const char *model;
        int32_t cfgtst;   // without the Ethernet's 0x40
    } cases[] = {
        {16, "MICROVAX", 0xB3},
        {4, "MICROVAX", 0xB0},
        {32, "VAXSTATION", 0x97},
        {32, "VAXSTATIONSPX", 0x9F},
        {8, "VAXSTATIONSPX", 0x99},
    };
    for (const auto &c : cases) {
        set_memory_mb(c.mb);
        ASSERT_EQ(cpu_set_model(&cpu_unit, 0, c.model, nullptr), SCPE_OK) << c.model;
        int32_t expected = c.cfgtst | (sysd_device_enabled("XS") ? 0x40 : 0);
        EXPECT_EQ(cfgtst_rd(0x20020000), expected) << c.mb << " MB " << c.model;
    }
    ASSERT_EQ(cpu_set_model(&cpu_unit, 0, "MICROVAX", nullptr), SCPE_OK);
}

TEST_F(Ka43Board, RzAndRzbCannotBeDisabled)
{
    for (const char *name : {"RZ", "RZB"}) {
        DEVICE *dev = board_device(name);
        ASSERT_NE(dev, nullptr);
        EXPECT_FALSE(dev->flags & DEVF_DISABLED) << name;
        EXPECT_FALSE(dev->flags & DEVF_CAN_DISABLE) << name;
    }
}

}   // namespace

int main(int argc, char *argv[])
{
    return run_tests_in_video_process(argc, argv);
}
