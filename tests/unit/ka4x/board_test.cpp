// jessot's board through its routines: the DMA map and device DMA through
// it, the system registers and the configuration register, the I/O table's
// dispatch and the console's EXAMINE/DEPOSIT windows.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "boards/ka4x/ka4x.h"
#include "framework/scp.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

constexpr uint32_t SYSD = 0x20080000;
constexpr uint32_t MAP_WINDOW = 0x20000000;
constexpr uint32_t CFGTST = 0x20020000;
constexpr uint32_t MAP = 0x1000;   // the map base the tests use
// An entry with bit 31 set maps one 512-byte DMA page; its low 16 bits are the physical page
// number, so VALID | 0x10 points at 0x10 << 9 = 0x2000.
constexpr uint32_t VALID = 0x80000000;

// The reference goes straight into the memory array and bypasses the I/O routines and the map.
// Bits 1:0 of pa are dropped, and pa must lie below the end of memory, since nothing checks it.
uint32_t &memory_longword(uint32_t pa)
{
    return cpu_memory[pa >> 2];
}

// Entries are one longword each, so DMA page 2 has its entry at 0x1008. This takes effect only
// while SYSD + 8 holds MAP, as SetUp leaves it.
void set_entry(uint32_t page, uint32_t entry)
{
    memory_longword(MAP + 4 * page) = entry;
}

// The devices are reset once for the suite; each test then starts with an empty map at MAP and no
// interrupt state.
class Ka4xBoard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        simulator_thread = pthread_self();
        ASSERT_EQ(reset_devices_from(0), SCPE_OK);
        // The map cases count on exactly 16 MB: physical page 0x7FFF is the last one in memory and
        // 0x8000 the first beyond it.
        ASSERT_EQ(cpu_memory_size, 16u << 20);
    }
    void SetUp() override
    {
        ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
        // The cleared megabyte covers the whole map from 0x1000 up, so an entry is invalid until a
        // test sets it.
        memset(cpu_memory, 0, 0x100000);
        memset(cpu_memory + 0x21000 / 4, 0, 16);
        // The base is written after the reset, so every test begins with the map at 0x1000
        // whatever the test before it left there.
        sysd_wr(SYSD + 8, MAP, 4);
        int_req = 0;
        // A write to the configuration register keeps the mask, as a test below shows, so it is
        // cleared by hand here.
        int_mask = 0;
    }
};

// ---------------------------------------------------------------------------
// The DMA map

TEST_F(Ka4xBoard, MapTranslatesThroughTheGuestsEntries)
{
    // page is the index of the entry that the DMA address selects, dma >> 9: 0x200 gives 1 and
    // 0x1000000 gives 0x8000. The result is the entry's page << 9 with the low 9 bits of dma, so
    // page 0x10 and 0x3FF give 0x21FF.
    struct Case {
        const char *what;
        uint32_t page, entry, dma;
        bool ok;
        uint32_t pa;
    } cases[] = {
        {"first byte of a page", 1, VALID | 0x10, 0x200, true, 0x2000},
        {"last byte of a page", 1, VALID | 0x10, 0x3FF, true, 0x21FF},
        {"bit 31 clear", 1, 0x10, 0x200, false, 0},
        {"bits 30:16 ignored", 1, 0xFFFF0010, 0x234, true, 0x2034},
        {"page at the memory's end", 1, VALID | 0x8000, 0x200, false, 0},
        {"last page of memory", 1, VALID | 0x7FFF, 0x3FF, true, 0xFFFFFF},
        {"16 MB is still mapped", 0x8000, VALID | 0x20, 0x1000000, true, 0x4000},
        {"16 MB plus a page is not", 0x8001, VALID | 0x20, 0x1000200, false, 0},
    };
    for (const Case &c : cases) {
        set_entry(c.page, c.entry);
        uint32_t pa = 0;
        EXPECT_EQ(ka4x_map_translate(c.dma, &pa), c.ok) << c.what;
        // The address is compared only after a successful translation; the failing cases say
        // nothing about what pa holds.
        if (c.ok) {
            EXPECT_EQ(pa, c.pa) << c.what;
        }
        set_entry(c.page, 0);
    }
}

TEST_F(Ka4xBoard, MapEntriesBeyondMemoryAreReadThroughTheIoTable)
{
    // The map in the 128 KB buffer at 0x20200000.
    sysd_wr(SYSD + 8, 0x20200000, 4);
    // The second longword of the buffer is the entry for DMA page 1, the page that address 0x200
    // falls in.
    board_io_write(0x20200004, static_cast<int32_t>(VALID | 0x10), 4);
    uint32_t pa = 0;
    EXPECT_TRUE(ka4x_map_translate(0x200, &pa));
    EXPECT_EQ(pa, 0x2000u);
    // Where no row answers the entry reads all ones: valid, page 0xFFFF,
    // beyond memory.
    sysd_wr(SYSD + 8, 0x20101A00, 4);
    // Page 0xFFFF starts at 0x1FFFE00, well above the last byte of 16 MB, 0xFFFFFF.
    EXPECT_FALSE(ka4x_map_translate(0x200, &pa));
}

TEST_F(Ka4xBoard, MapWindowShowsTheMapAsLongwords)
{
    memory_longword(MAP + 4) = 0x80000123;
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(MAP_WINDOW + 4, 4)), 0x80000123u);
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(MAP_WINDOW + 6, 2)), 0x80000123u)
        << "a word read gives its longword";
    // Every write stores its value as the whole longword.
    board_io_write(MAP_WINDOW + 9, 0x42, 1);
    // A merge into byte lane 1 would have left 0x4200 here. The length and the low address bits of
    // a direct write to the window do not count.
    EXPECT_EQ(memory_longword(MAP + 8), 0x42u);
    // This is the last longword of the 128 KB window, the entry for DMA page 0x7FFF.
    board_io_write(MAP_WINDOW + 0x1FFFC, static_cast<int32_t>(VALID | 7), 4);
    EXPECT_EQ(memory_longword(MAP + 0x1FFFC), VALID | 7);
}

TEST_F(Ka4xBoard, MapBaseInsideTheWindowAnswersNothing)
{
    // The window would otherwise read itself without end.
    for (uint32_t base : {MAP_WINDOW, MAP_WINDOW + 4, MAP_WINDOW + 0x1FFFC}) {
        // The first, second and last longwords of the window are tried, so the refusal must cover
        // the whole range and not just its start.
        sysd_wr(SYSD + 8, static_cast<int32_t>(base), 4);
        EXPECT_EQ(static_cast<uint32_t>(board_io_read(MAP_WINDOW, 4)), 0xFFFFFFFFu);
        board_io_write(MAP_WINDOW, 5, 4);   // dropped
        uint32_t pa = 0;
        EXPECT_FALSE(ka4x_map_translate(0x200, &pa));
    }
}

// ---------------------------------------------------------------------------
// Device DMA through the map

std::vector<uint8_t> pattern(size_t n)
{
    // The multiplier is odd, so any 256 bytes in a row are all different and a byte that is
    // shifted or stored twice shows up.
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

uint8_t memory_byte(uint32_t pa)
{
    // Memory is little-endian: the byte at 0x2001 is bits 15:8 of the longword at 0x2000.
    return static_cast<uint8_t>(memory_longword(pa & ~3u) >> ((pa & 3) * 8));
}

// Three DMA pages scattered over physical pages 0x40, 0x20 and 0x30.
void scatter_three_pages()
{
    set_entry(0, VALID | 0x40);
    set_entry(1, VALID | 0x20);
    set_entry(2, VALID | 0x30);
}

// Physical pages 0x20-0x40 (0x4000-0x81FF); the map at 0x1000 stays.
void clear_scattered_pages()
{
    // These pages lie inside the map's 128 KB, over the entries for DMA pages 0xC00 and up, which
    // the transfers do not use. Entries 0 to 2 are at 0x1000-0x100B and so survive the clearing.
    memset(cpu_memory + 0x4000 / 4, 0, 0x4200);
}

// The tests work out the expected address here without reading the map: 0x234 is in DMA page 1, so
// it becomes 0x20 << 9 | 0x34 = 0x4034. dma must stay below 0x600, the end of the three-page
// table.
uint32_t scattered(uint32_t dma)
{
    static const uint32_t pages[] = {0x40, 0x20, 0x30};
    return pages[dma >> 9] << 9 | (dma & 0x1FF);
}

TEST_F(Ka4xBoard, ByteTransfersFollowEveryPagesEntry)
{
    scatter_three_pages();
    // 1024 bytes from 0x100 touch three DMA pages; longword and byte steps.
    for (uint32_t start : {0x100u, 0x101u}) {
        std::vector<uint8_t> out = pattern(1024), in(1024);
        // The DMA routines return the number of bytes not transferred, so 0 means that the whole
        // count went through.
        ASSERT_EQ(board_dma_write_bytes(start, 1024, out.data()), 0) << start;
        for (uint32_t i = 0; i < 1024; ++i)
            ASSERT_EQ(memory_byte(scattered(start + i)), out[i]) << "byte " << i;
        ASSERT_EQ(board_dma_read_bytes(start, 1024, in.data()), 0) << start;
        EXPECT_EQ(in, out) << start;
    }
}

// The transfer moves what fits before the bad page and returns the rest: from 0x100 that is 256
// bytes, leaving 1024 - 256 = 768; from 0x101 it is 255, leaving 769.
TEST_F(Ka4xBoard, TransfersStopAtAnInvalidEntryWithTheResidual)
{
    scatter_three_pages();
    set_entry(1, 0x20);   // bit 31 clear
    struct Case {
        const char *what;
        uint32_t dma;
        int32_t count, residual;
    } cases[] = {
        {"longwords into the invalid page", 0x100, 1024, 768},
        {"bytes into the invalid page", 0x101, 1024, 769},
        {"starting in the invalid page", 0x200, 16, 16},
        {"beyond the DMA space", 0x1000200, 8, 8},
    };
    for (const Case &c : cases) {
        clear_scattered_pages();
        std::vector<uint8_t> out = pattern(static_cast<size_t>(c.count)), in(out.size());
        EXPECT_EQ(board_dma_write_bytes(c.dma, c.count, out.data()), c.residual) << c.what;
        EXPECT_EQ(board_dma_read_bytes(c.dma, c.count, in.data()), c.residual) << c.what;
        // The word routine starts at the even address, so 0x101 becomes 0x100 and the residual is
        // 768, which is 769 with bit 0 cleared.
        std::vector<uint16_t> words(out.size() / 2);
        EXPECT_EQ(board_dma_write_words(c.dma & ~1u, c.count, words.data()), c.residual & ~1)
            << c.what;
        // Nothing lands past the point where the transfer stopped.
        for (uint32_t pa = 0x6000; pa < 0x6200; ++pa)
            ASSERT_EQ(memory_byte(pa), 0) << c.what;
    }
}

TEST_F(Ka4xBoard, WordTransfersIgnoreBitZeroAndStepByBitOne)
{
    scatter_three_pages();
    std::vector<uint16_t> out(300), in(300);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(0x1000 + i * 3);
    // Bit 1 set: word by word across the page boundary at 0x200.
    for (uint32_t start : {0x102u, 0x103u, 0x100u, 0x101u}) {
        // Without this, the words from start 0x103 would spoil the check for an extra word at
        // start 0x100: the earlier run ends with a word at DMA address 0x356, just where the later
        // check expects 0.
        clear_scattered_pages();
        // With an odd count one word is left over beside the 149 longwords: at the front when bit
        // 1 of the start is set, at the end when it is clear.
        int32_t count = 2 * 299;   // an odd number of words
        ASSERT_EQ(board_dma_write_words(start, count, out.data()), 0) << start;
        uint32_t base = start & ~1u;
        for (uint32_t i = 0; i < 299; ++i) {
            uint32_t pa = scattered(base + 2 * i);
            ASSERT_EQ(memory_byte(pa) | memory_byte(pa + 1) << 8, out[i]) << start << " word " << i;
        }
        EXPECT_EQ(memory_byte(scattered(base + 2 * 299)), 0) << "one word too many at " << start;
        // The buffer is shared by all four starts; zeroing it keeps the previous round's words
        // from passing as this round's, and makes in[299] a guard behind the last word.
        std::fill(in.begin(), in.end(), 0);
        ASSERT_EQ(board_dma_read_words(start, count, in.data()), 0) << start;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 299, in.begin())) << start;
        EXPECT_EQ(in[299], 0) << "one word too many at " << start;
    }
}

// ---------------------------------------------------------------------------
// System registers

TEST_F(Ka4xBoard, CounterMovesOnByFiveAtEachRead)
{
    // The count is 0 after the reset in SetUp. A read adds 5 first and then returns the 16-bit
    // count in both halves.
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x1C)), 0x00050005u);
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x1C)), 0x000A000Au);
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x1C)), 0x000F000Fu);
    sysd_wr(SYSD + 0x1C, static_cast<int32_t>(0xFFFE1234), 4);   // the count is value >> 16
    // 0xFFFE + 5 = 0x10003, which keeps only 0x0003.
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x1C)), 0x00030003u) << "16 bits wrap";
    // A partial read of the counter reads it once.
    board_io_read_partial(SYSD + 0x1D, 2);
    // The count goes from 3 to 8 with the partial read and to 0xD here; a partial read that
    // fetched the longword twice would give 0x12.
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x1C)), 0x000D000Du);
}

TEST_F(Ka4xBoard, ParityControlKeepsAllButItsFourBits)
{
    EXPECT_EQ(sysd_rd(SYSD + 0x14), 0xF0);
    sysd_wr(SYSD + 0x14, -1, 4);
    // Of the ones written only bits 0, 8, 16 and 24 are kept; 0xF0 reads back whatever is written.
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x14)), 0x010101F1u);
    sysd_wr(SYSD + 0x14, 0, 4);
    EXPECT_EQ(sysd_rd(SYSD + 0x14), 0xF0);
}

TEST_F(Ka4xBoard, InterruptLongwordHasMaskAndRequestLanes)
{
    int_req = 0x33;
    board_io_write(SYSD + 0xC, 0x1FF, 4);   // lane 0: the mask
    EXPECT_EQ(int_mask, 0xFF);
    // These zeros would clear the mask if the write reached lane 0 or the whole longword.
    board_io_write(SYSD + 0xD, 0x00, 1);    // lanes 1 and 2 have nothing
    board_io_write(SYSD + 0xE, 0x00, 1);
    EXPECT_EQ(int_mask, 0xFF);
    board_io_write(SYSD + 0xF, 0x11, 1);    // lane 3 clears requests
    // Each 1 written drops that request: 0x33 without 0x11 leaves 0x22.
    EXPECT_EQ(int_req, 0x22);
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(SYSD + 0xC, 4)), 0x220000FFu);
}

TEST_F(Ka4xBoard, PlainRegistersAndTheDisplay)
{
    sysd_wr(SYSD + 0, 0x12345678, 4);
    sysd_wr(SYSD + 0x10, 0x55, 4);   // the display is never read back
    for (uint32_t offset : {4u, 0x10u, 0x18u})
        EXPECT_EQ(sysd_rd(SYSD + offset), 0) << offset;
    EXPECT_EQ(sysd_rd(SYSD + 0), 0x12345678);
    EXPECT_EQ(sysd_rd(SYSD + 8), static_cast<int32_t>(MAP));
    const REGTAB *led = sysd_dev.registers;
    // The register table ends with an entry without a name, so a missing LED stops the walk there
    // and the assertion below fails before that entry is used.
    while (led->name && strcmp(led->name, "LED") != 0)
        ++led;
    ASSERT_NE(led->name, nullptr);
    EXPECT_EQ(register_get(led, &sysd_dev, 0), 0x55u);
}

TEST_F(Ka4xBoard, ConfigurationWriteResetsTheMapBaseAndSysd)
{
    sysd_wr(SYSD + 0, 0x77, 4);
    sysd_wr(SYSD + 0x14, -1, 4);
    sysd_rd(SYSD + 0x1C);
    int_mask = 0x30;
    // The registers were moved away from their reset values first. The counter stood at 5, so
    // without the reset the read below would give 0x000A000A.
    board_io_write(CFGTST, 0, 4);
    EXPECT_EQ(sysd_rd(SYSD + 8), 0) << "the map base";
    EXPECT_EQ(sysd_rd(SYSD + 0x14), 0xF0);
    EXPECT_EQ(static_cast<uint32_t>(sysd_rd(SYSD + 0x1C)), 0x00050005u);
    EXPECT_EQ(sysd_rd(SYSD + 0), 0x77) << "the halt code survives";
    EXPECT_EQ(int_mask, 0x30) << "the mask survives";
}

TEST_F(Ka4xBoard, ConfigurationRegisterShowsTheMemory)
{
    // The memory part for 16 MB is 0xF, as in the table below; the register adds 0x100 to it.
    EXPECT_EQ(board_io_read(CFGTST, 4), 0x10F) << "16 MB";
    struct Case {
        uint32_t mb, bits;
    } cases[] = {
        {0, 0}, {8, 0x3}, {16, 0xF}, {24, 0x3F}, {32, 0x603},
        {40, 0x60F}, {72, 0x1E3F}, {104, 0x7EFF}, {128, 0x1FEFF},
    };
    // Each 8 MB up to 24 MB adds two low bits: 0x3, 0xF, 0x3F. At 32 MB the low bits start again
    // at 0x3, with 0x600 added.
    for (const Case &c : cases)
        EXPECT_EQ(ka4x_memory_bits(uint64_t{c.mb} << 20), c.bits) << c.mb << " MB";
    EXPECT_EQ(ka4x_memory_bits((16u << 20) + 1), 0x3Fu) << "a part of 8 MB counts";
}

// ---------------------------------------------------------------------------
// The I/O table

TEST_F(Ka4xBoard, IoRowsAndWhatNoRowAnswers)
{
    struct Case {
        const char *what;
        uint32_t pa;
        int32_t value, length;
        uint32_t read_at, expected;
    } cases[] = {
        {"16 KB buffer merges a byte", 0x200D3FFD, 0xAB, 1, 0x200D3FFC, 0x0000AB00},
        {"128 KB buffer merges a word", 0x2021FFFE, 0x1234, 2, 0x2021FFFC, 0x12340000},
        {"256 KB buffer at 0x08000000", 0x0803FFFC, 0x11223344, 4, 0x0803FFFC, 0x11223344},
        {"256 KB buffer at 0x22000000", 0x22000001, 0x5A, 1, 0x22000000, 0x00005A00},
        {"0x23000000 keeps bits 0 and 8", 0x23000000, -1, 4, 0x23000000, 0x101},
        // The option ROM window's row comes first and answers the reads
        // (all ones with no option ROM bound).
        {"0x20101800 reads through the option ROMs", 0x20101800, 0x7654321, 4, 0x20101800,
         0xFFFFFFFF},
        {"0x36800000 reads 0", 0x36800000, -1, 4, 0x36800000, 0},
        {"0x20101A00 answers no read", 0x20101A00, 0, 4, 0x20101FFC, 0xFFFFFFFF},
        {"unmapped space", 0x20300000, 1, 4, 0x20300000, 0xFFFFFFFF},
        {"no row past SYSD", 0x20080020, 1, 4, 0x20080020, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        // Every case writes first and then reads an aligned longword. The merge cases expect 0 in
        // the other lanes, so nothing else in this suite may write to those longwords.
        board_io_write(c.pa, c.value, c.length);
        EXPECT_EQ(static_cast<uint32_t>(board_io_read(c.read_at, 4)), c.expected) << c.what;
    }
}

TEST_F(Ka4xBoard, PartialAccessesWorkOnTheWholeLongword)
{
    board_io_write(0x20200010, 0x11223344, 4);
    // The read returns the aligned longword unshifted; picking out the three bytes is left to the
    // caller.
    EXPECT_EQ(static_cast<uint32_t>(board_io_read_partial(0x20200011, 3)), 0x11223344u);
    board_io_write_partial(0x20200011, 0xAABBCC, 3);
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(0x20200010, 4)), 0xAABBCC44u);
    // The map window takes the merged longword too.
    memory_longword(MAP + 0x10) = 0x01020304;
    board_io_write_partial(MAP_WINDOW + 0x12, 0xFFFF, 2);
    // The old longword is read through the window and merged before it is stored. A direct
    // two-byte write would have stored 0x0000FFFF.
    EXPECT_EQ(memory_longword(MAP + 0x10), 0xFFFF0304u);
}

// ---------------------------------------------------------------------------
// The console's windows and the processor registers without faults

TEST_F(Ka4xBoard, ExamineAndDepositAboveMemory)
{
    sim_value value = 0;
    rom_image[0] = 0x11223344;
    // The console works byte by byte here: address bits 1:0 choose the lane, so offset 1 gives
    // 0x33 and the deposit at offset 2 changes bits 23:16 alone.
    EXPECT_EQ(cpu_ex(&value, 0x20040001, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(value, 0x33u);
    EXPECT_EQ(cpu_dep(0xEE, 0x20040002, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(rom_image[0], 0x11EE3344u) << "a deposit changes the ROM image";
    rom_image[0] = 0;
    // 0x42 << 2 is 0x108, of which the byte keeps 0x08; bits 1:0 of the deposited value are zero.
    EXPECT_EQ(cpu_dep(0x42 << 2 & 0xFF, 0x200B0050, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(cpu_ex(&value, 0x200B0050, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(value, uint32_t{0x42 << 2 & 0xFF});
    // Past the NVR: a deposit is taken and dropped, an examine is refused.
    EXPECT_EQ(cpu_dep(5, 0x200B0400, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(cpu_dep(5, 0x200BFFFF, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(cpu_ex(&value, 0x200B0400, &cpu_unit, 0), SCPE_NXM);
    // The system registers, the 128 KB buffer and the map window do answer in the I/O table, but
    // the console refuses them.
    for (uint32_t pa : {0x20080000u, 0x200C0000u, 0x20200000u, 0x20000000u}) {
        EXPECT_EQ(cpu_ex(&value, pa, &cpu_unit, 0), SCPE_NXM) << std::hex << pa;
        EXPECT_EQ(cpu_dep(0, pa, &cpu_unit, 0), SCPE_NXM) << std::hex << pa;
    }
}

TEST_F(Ka4xBoard, ProcessorRegistersWithoutFaults)
{
    EXPECT_EQ(board_read_ipr(62), 0x1400000E);
    for (int32_t number : {38, 39, 40, 124, 125, 126, 127})
        EXPECT_EQ(board_read_ipr(number), 0) << number;
    board_write_ipr(37, 0xFF);
    // The written value supplies 0xF3 and bits 3:2 are expected as ones, so the result is 0xFF.
    EXPECT_EQ(board_read_ipr(37), (0xFF & 0xF3) | 0x0C);
    board_write_ipr(41, 0x1234);
    EXPECT_EQ(board_read_ipr(41), 0x1234);
}

TEST_F(Ka4xBoard, BootLeavesTheOptionRomsAlone)
{
    rom_image[0] = 0x0611;
    // A value other than 0 is put in first, so that the 0 found afterwards must come from BOOT.
    CONPC = 5;
    ASSERT_EQ(board_boot(0, &cpu_dev), SCPE_OK);
    EXPECT_EQ(static_cast<uint32_t>(PC), ROM_BASE);
    EXPECT_EQ(PSL, 0x041F0000);
    EXPECT_EQ(CONPC, 0);
    EXPECT_EQ(static_cast<uint32_t>(CONPSL), 0x041F0300u);
    // The ROM image is shared by all tests of the process, so it is put back to 0.
    rom_image[0] = 0;
}

}   // namespace
