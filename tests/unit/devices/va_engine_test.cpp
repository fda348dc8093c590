// The GPX drawing engine and the FCC in corlen's machine, driven through
// the address processor's registers and the board's window, and checked
// against the plane memory directly.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "devices/va.h"
#include "framework/scp.h"
#include "vax/board.h"

namespace {

// Window offsets of the register groups.
constexpr uint32_t FCC = VA_BASE + 2 * 256;
// Registers are two bytes apart, so register n of the window lies at VA_BASE + 2 * n.
constexpr uint32_t COLOUR_MAP = VA_BASE + 2 * 384;
constexpr uint32_t CURSOR = VA_BASE + 2 * 512;
constexpr uint32_t UNUSED = VA_BASE + 2 * 640;
constexpr uint32_t FIFO_MEMORY = VA_BASE + 2 * 16384;

// FCC registers and CSR fields.
enum { CSR = 0, ICSR = 1, FIFO_CSR = 2, WORDS_USED = 3, THRESHOLD = 4, PUT = 6, GET = 7 };
// The mode is a two-bit number in bits 9 and 10 of the CSR, so exactly one mode holds at a time.
constexpr int MODE_DLIST = 1 << 9, MODE_BTP = 2 << 9, MODE_PTB = 3 << 9;
// COMPRESS sets bits 11 and 12 and goes with BTP; the decompression test uses bit 11 alone with
// PTB.
constexpr int BYTE_PACK = 0x100, COMPRESS = 0x1800;

// Commands.
constexpr int CANCEL = 0x000, PROCESSOR = 0x100, BTP = 0x300, ROP = 0x600, PTB = 0x700;
// These are ORed into a command: X_MODE asks for one bit per pixel, and the source bits switch on
// the walk through source 1 or the tile of source 2.
constexpr int X_MODE = 0x40, SOURCE_1 = 0x800, SOURCE_2 = 0x1000;
// Mode register: writes enabled, raster modes.
constexpr int WRITES = 0x80, LINEAR = 2, FILL = 3;
// Logic functions: F bit 6 takes the source as it is.
constexpr int ONES = 15, ZEROS = 0, COPY_SOURCE = 0x40 | 10;

// Runs the global engine on plane memory that belongs to the fixture. Most tests set up registers,
// write the command register, which runs the operation at once, and then look at the planes, the
// status and the interrupt request.
class VaEngine : public testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        ASSERT_EQ(va_dev.reset(&va_dev), SCPE_OK);
        // The whole engine state is zeroed before gpx_reset, so that the reset fills in its status
        // bits on a clean structure and nothing is left from an earlier test.
        gpx = GPX_ENGINE{};
        gpx_reset();
        // From here the engine draws into the vector that at() reads.
        va_planes = planes.data();
        std::memset(va_dirty, 0, sizeof va_dirty);
        int_req = 0;
        // Every plane owns its bit, takes part in drawing with both masks
        // open, foreground ones and background zeros; the whole memory is
        // inside the clip window and nothing is scaled.
        for (int p = 0; p < VA_MAX_PLANES; ++p) {
            int32_t *v = gpx.vdp[p];
            v[VDP_PLANE_ADDRESS] = 1 << p;
            v[VDP_MASK_1] = v[VDP_MASK_2] = 0xFFFF;
            v[VDP_FOREGROUND] = 0xFFFF;
            v[VDP_BACKGROUND] = 0;
        }
        gpx.update_select = 0xFF;
        function(ONES);
        set(ADP_CLIP_X_MIN, 0);
        set(ADP_CLIP_X_MAX, 0x1FFF);
        set(ADP_CLIP_Y_MIN, 0);
        set(ADP_CLIP_Y_MAX, 0x1FFF);
        set(ADP_FAST_SCALE, 0x1FFF);
        set(ADP_SLOW_SCALE, 0x1FFF);
        set(ADP_MODE, WRITES);
    }
    void TearDown() override
    {
        // The vector goes away with the fixture, so the global pointer must not outlive it.
        va_planes = nullptr;
    }

    // Goes through the register routine and not gpx.reg, because writes have effects: they run
    // commands, feed the FIFO and move the address counter.
    static void set(int n, int value)
    {
        adp_wr(n, value);
    }
    static int get(int n)
    {
        return adp_rd(n);
    }
    // Looks at the stored status directly, without a register read.
    static int status()
    {
        return gpx.reg[ADP_STATUS];
    }
    // Loads all four logic function registers of each plane alike, so that it makes no difference
    // which one a command uses.
    static void function(int f)
    {
        for (int p = 0; p < VA_MAX_PLANES; ++p)
            for (int i = 0; i < 4; ++i)
                gpx.vdp[p][VDP_LOGIC_FUNCTION_0 + i] = f;
    }
    // Does not wrap: x must be below VA_WIDTH and y below VA_LINES.
    uint32_t &at(int x, int y)
    {
        return planes[static_cast<size_t>(y) * VA_WIDTH + x];
    }
    // The destination walk of a w by h rectangle at (x, y).
    static void destination(int x, int y, int w, int h)
    {
        set(ADP_DESTINATION_X_ORIGIN, x);
        set(ADP_DESTINATION_Y_ORIGIN, y);
        set(ADP_FAST_DESTINATION_DX, w);
        set(ADP_FAST_DESTINATION_DY, 0);
        set(ADP_SLOW_DESTINATION_DX, 0);
        set(ADP_SLOW_DESTINATION_DY, h);
    }
    // The meaning of the two steps depends on the mode. In a plain copy fast_dx gives the
    // direction, 1 or -1; in linear pattern mode the two are the size of the pattern; in fill mode
    // they are the vector of the second edge.
    static void source(int x, int y, int fast_dx = 1, int slow_dy = 1)
    {
        set(ADP_SOURCE_1_X_ORIGIN, x);
        set(ADP_SOURCE_1_Y_ORIGIN, y);
        set(ADP_FAST_SOURCE_1_DX, fast_dx);
        set(ADP_SLOW_SOURCE_1_DY, slow_dy);
    }
    // Pixels of the rectangle that differ from `value`.
    int differing(int x, int y, int w, int h, uint32_t value)
    {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                n += at(i, j) != value;
        return n;
    }
    // Counts over the whole memory. Together with differing() it proves that a rectangle was drawn
    // and nothing outside it.
    int set_pixels()
    {
        int n = 0;
        for (uint32_t p : planes)
            n += p != 0;
        return n;
    }
    static void fcc_write(int n, int value)
    {
        va_wr(FCC + 2 * n, value, 2);
    }
    static int fcc_read(int n)
    {
        return va_rd(FCC + 2 * n);
    }
    // Words into the FCC FIFO at its put pointer; writing the pointer runs
    // the transfer of the current mode.
    static void push(std::initializer_list<int> words)
    {
        // Continues at the current put pointer, so several calls make one stream. The CSR must
        // select page 0 of the FIFO memory, as the words go in through the window at the pointer's
        // low 14 bits.
        int put = fcc_read(PUT);
        for (int w : words) {
            va_wr(FIFO_MEMORY + 2 * (put & 0x3FFF), w, 2);
            put = (put + 1) & 0xFFFF;
        }
        // Written last, since the transfer starts here and must find all the words in place.
        fcc_write(PUT, put);
    }

    std::vector<uint32_t> planes = std::vector<uint32_t>(static_cast<size_t>(VA_LINES) * VA_WIDTH);
};

// ---------------------------------------------------------------------------
// Line walks

TEST(GpxVector, WalksTheLineAndStartsOver)
{
    struct Case {
        int dx, dy;
        // The end point is not visited: a walk takes as many positions as the longer of |dx| and
        // |dy|, and a zero vector still takes one.
        std::vector<std::pair<int, int>> visited;   // positions before each step
    } cases[] = {
        {0, 0, {{0, 0}}},
        {3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {0, -2, {{0, 0}, {0, -1}}},
        {4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {-2, 4, {{0, 0}, {0, 1}, {-1, 2}, {-1, 3}}},
    };
    for (const Case &c : cases) {
        GPX_VECTOR v;
        uint32_t start = 10 * VA_WIDTH + 500;
        // For dx 4, dy 2 the long axis moves on each step and the short one on every second:
        // (0,0), (1,0), (2,1), (3,1).
        gpx_vector_init(&v, c.dx, c.dy, start);
        for (size_t i = 0; i < c.visited.size(); ++i) {
            EXPECT_EQ(v.x, c.visited[i].first) << c.dx << "," << c.dy << " step " << i;
            EXPECT_EQ(v.y, c.visited[i].second) << c.dx << "," << c.dy << " step " << i;
            EXPECT_EQ(v.addr, start + v.y * VA_WIDTH + v.x);
            // The step returns true exactly when it leaves the last position, and by then it has
            // put the walk back at its start.
            EXPECT_EQ(gpx_vector_step(&v), i + 1 == c.visited.size());
        }
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.addr, start) << "the walk starts over";
    }
}

TEST(GpxVector, AddressesWrapAtTwoMegawords)
{
    GPX_VECTOR v;
    // Starts on the last line, 2047, at column 7, so that one step down passes the end of the
    // memory.
    gpx_vector_init(&v, 0, 3, (VA_LINES - 1) * VA_WIDTH + 7);
    EXPECT_FALSE(gpx_vector_step(&v));
    EXPECT_EQ(v.addr, 7u) << "line 2047 is followed by line 0";
}

// ---------------------------------------------------------------------------
// Registers and the I/D FIFO

TEST_F(VaEngine, RegisterZeroReadsConsecutiveRegistersAndLoadsTheCounter)
{
    set(34, 0x111);
    set(35, 0x222);
    set(ADP_ADDRESS_COUNTER, 0x8000 | 34);
    // Loading the counter needs bit 15 in the value. Each read of register 0 then returns the
    // register that the counter names and moves the counter on, so two reads take it from 34 to
    // 36.
    EXPECT_EQ(get(ADP_ADDRESS_COUNTER), 0x111);
    EXPECT_EQ(get(ADP_ADDRESS_COUNTER), 0x222);
    EXPECT_EQ(gpx.reg[ADP_ADDRESS_COUNTER], 36);
    // Data through the counter: 14 bits, the counter advancing.
    set(ADP_ADDRESS_COUNTER, 0x8000 | 5);
    set(ADP_ADDRESS_COUNTER, 0x7FFF);
    set(ADP_ADDRESS_COUNTER, 0x1234);
    // 0x7FFF has bit 15 clear and therefore counts as data; it is cut to 14 bits, 0x3FFF.
    EXPECT_EQ(gpx.reg[5], 0x3FFF);
    EXPECT_EQ(gpx.reg[6], 0x1234);
    // At the I/D data register the value goes to the FIFO whole,
    // bit 15 included, and the counter moves to the command register.  (A
    // counter there takes every value as data: bit 15 loads it no more.)
    EXPECT_EQ(gpx.reg[ADP_ADDRESS_COUNTER], ADP_ID_DATA);
    set(ADP_ADDRESS_COUNTER, 0x8765);
    EXPECT_EQ(gpx.reg[ADP_ADDRESS_COUNTER], ADP_COMMAND);
    EXPECT_EQ(fifo_rd(), 0x8765);
}

TEST_F(VaEngine, SignedRegistersAndRegistersPastTheSixtyFour)
{
    for (int n : {27, 30, 32, 41}) {
        set(n, 0x3FFF);
        // Bit 13 of 0x3FFF is set, so bits 14 and 15 are filled with ones. Register 31 below is
        // not signed and reads back as written.
        EXPECT_EQ(get(n), 0xFFFF) << n << " is sign-extended from bit 13";
    }
    set(31, 0x3FFF);
    EXPECT_EQ(get(31), 0x3FFF);
    // A copy to compare with: writes to register numbers from 64 up must change nothing.
    GPX_ENGINE before = gpx;
    set(64, 0x1234);
    set(255, 0x1234);
    EXPECT_EQ(get(100), 0);
    EXPECT_EQ(std::memcmp(&before.reg, &gpx.reg, sizeof gpx.reg), 0);
}

TEST_F(VaEngine, StatusWriteClearsZeroBitsAndRequestsTheInterrupt)
{
    EXPECT_EQ(status(), ASTAT_RESET);
    set(ADP_INTERRUPT_ENABLE, ASTAT_WRITTEN);
    set(ADP_STATUS, ~0x1002 & 0xFFFF);
    // The value written is 0xEFFD. Its zero bits, 1 and 12, are cleared in the status, and its one
    // bits leave the status alone.
    EXPECT_EQ(status(), ASTAT_RESET & ~0x1002);
    // The written bit is the only one enabled, so the request comes from the status write itself.
    EXPECT_EQ(int_req, VA_INT_ENGINE);
    set(ADP_STATUS, 0);
    EXPECT_EQ(status(), (ASTAT_RESET & ~0x3F83) | ASTAT_WRITTEN)
        << "bits outside 0x3F83 stay";
}

TEST_F(VaEngine, FifoStatusAndTheSixtyFifthWord)
{
    // While a finished transfer is reported, every write starts the FIFO
    // afresh; a command's start clears that bit.
    fifo_wr(1);
    fifo_wr(2);
    // The reset leaves the transfer-done bit set, so the second write dropped the first word and
    // the count is 1, not 2.
    EXPECT_EQ(gpx.fifo_count, 1);
    // Clears the bit by hand, as no command is started here; otherwise the FIFO could never fill
    // up.
    gpx.reg[ADP_STATUS] &= ~ASTAT_TRANSFER_DONE;
    va_fifo_clr();
    set(ADP_INTERRUPT_ENABLE, ASTAT_FIFO_DATA);
    fifo_wr(1);
    EXPECT_EQ(status() & 0x60, 0x60);
    EXPECT_EQ(int_req, VA_INT_ENGINE);
    for (int w = 2; w <= 64; ++w)
        fifo_wr(w);
    EXPECT_EQ(status() & 0x60, ASTAT_FIFO_DATA) << "full: no room";
    fifo_wr(65);
    EXPECT_EQ(gpx.fifo_count, 64) << "a full FIFO stays at 64 words";
    // Word 65 took the place of word 1, so reading starts at 2 and still returns 64 words in
    // order.
    for (int w = 2; w <= 65; ++w)
        EXPECT_EQ(fifo_rd(), w) << "the oldest word was replaced";
    EXPECT_EQ(status() & 0x60, ASTAT_FIFO_ROOM);
    EXPECT_EQ(fifo_rd(), 0) << "an empty FIFO reads 0";
}

TEST_F(VaEngine, ScrollConstantWithBit13ErasesTheScrollRectangleAtOnce)
{
    // Plane 1 erases to ones, plane 4 to ones in even columns, the rest to zeros. Even columns
    // become 0x02 | 0x10 = 0x12 and odd columns 0x02.
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_FILL] = p == 1 ? 0xFFFF : (p == 4 ? 0x5555 : 0);
    at(9, 4) = at(12, 4) = 0xFF;
    set(ADP_SCROLL_X_MIN, 10);
    set(ADP_SCROLL_X_MAX, 12);
    set(ADP_SCROLL_Y_MIN, 3);
    set(ADP_SCROLL_Y_MAX, 5);
    set(ADP_Y_SCROLL_CONSTANT, 0x2000 | 7);
    EXPECT_EQ(gpx.reg[ADP_Y_SCROLL_CONSTANT], 0) << "the register is not written";
    for (int y : {3, 4}) {
        EXPECT_EQ(at(10, y), 0x12u) << "even columns take planes 1 and 4";
        EXPECT_EQ(at(11, y), 0x02u);
        EXPECT_EQ(va_dirty[y], 1);
    }
    EXPECT_EQ(at(9, 4), 0xFFu);
    EXPECT_EQ(at(12, 4), 0xFFu);
    EXPECT_EQ(at(10, 5), 0u);
    set(ADP_Y_SCROLL_CONSTANT, 7);
    // Without bit 13 the value waits for the next scroll; bit 15 marks it as pending: 0x8000 | 7.
    EXPECT_EQ(gpx.reg[ADP_Y_SCROLL_CONSTANT], 0x8007) << "stored as pending";
}

TEST_F(VaEngine, ProcessorAccessLoadsRegistersAndSelections)
{
    gpx.update_select = 0x0F;
    // Foreground colour 5 (planes 0 and 2) across the selected planes.
    fifo_wr(0x05);
    set(ADP_COMMAND, PROCESSOR | 0x80 | 0x20 | (1 << 2));
    // Each bit of the colour is spread over the 16 bits of its own plane's register: 5 gives
    // planes 0 and 2 all ones and plane 1 zero.
    EXPECT_EQ(gpx.vdp[0][VDP_FOREGROUND], 0xFFFF);
    EXPECT_EQ(gpx.vdp[1][VDP_FOREGROUND], 0);
    EXPECT_EQ(gpx.vdp[2][VDP_FOREGROUND], 0xFFFF);
    // Still the value from SetUp, as the update selection of 0x0F covers planes 0 to 3.
    EXPECT_EQ(gpx.vdp[4][VDP_FOREGROUND], 0xFFFF) << "plane 4 is not selected";
    // Mask 1 writes Mask 2 too; register numbers past 23 are dropped.
    fifo_wr(0x1234);
    set(ADP_COMMAND, PROCESSOR | 0x80 | VDP_MASK_1);
    EXPECT_EQ(gpx.vdp[3][VDP_MASK_1], 0x1234);
    EXPECT_EQ(gpx.vdp[3][VDP_MASK_2], 0x1234);
    GPX_ENGINE before = gpx;
    fifo_wr(0x4321);
    set(ADP_COMMAND, PROCESSOR | 0x80 | 25);
    EXPECT_EQ(std::memcmp(before.vdp, gpx.vdp, sizeof gpx.vdp), 0);
    fifo_wr(0x1A5);
    set(ADP_COMMAND, PROCESSOR | 0x60);
    // Only the low eight bits, one for each plane, are kept of 0x1A5.
    EXPECT_EQ(gpx.update_select, 0xA5);
    fifo_wr(0x3C);
    set(ADP_COMMAND, PROCESSOR | 0x40);
    EXPECT_EQ(gpx.source_select, 0x3C);
    // Scroll commands take their data from the I/D scroll data register and
    // load the source-selected planes.
    set(ADP_ID_SCROLL_DATA, 0x0F0F);
    set(ADP_ID_SCROLL_COMMAND, PROCESSOR | 0x80 | VDP_FILL);
    // The source selection 0x3C covers planes 2 to 5, so plane 2 is loaded and plane 0 is not.
    EXPECT_EQ(gpx.vdp[2][VDP_FILL], 0x0F0F);
    EXPECT_EQ(gpx.vdp[0][VDP_FILL], 0);
}

// ---------------------------------------------------------------------------
// Raster operations

TEST_F(VaEngine, RasterOperationFillsTheRectangleAndMarksItsLines)
{
    set(ADP_INTERRUPT_ENABLE, ASTAT_COMPLETE);
    set(ADP_STATUS, 0);   // the clip bits of the reset
    destination(100, 20, 5, 3);
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(differing(100, 20, 5, 3, 0xFF), 0);
    // 5 by 3 pixels and no more: the lines and columns around the rectangle stay clear.
    EXPECT_EQ(set_pixels(), 15);
    // Bits 8 to 11 report clipping and must be 0, while bit 12 says that the operation finished
    // without any.
    EXPECT_EQ(status() & 0x1F18, 0x1018) << "complete without clipping";
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
    EXPECT_EQ(int_req, VA_INT_ENGINE);
    // Checks two lines on either side as well, so marking too many lines fails like marking too
    // few.
    for (int y = 18; y < 25; ++y)
        EXPECT_EQ(va_dirty[y], y >= 20 && y < 23) << y;
}

TEST_F(VaEngine, ClippedPixelsAreNotWrittenAndReported)
{
    set(ADP_STATUS, 0);
    set(ADP_CLIP_X_MAX, 101);
    set(ADP_CLIP_Y_MIN, 21);
    destination(100, 20, 5, 3);
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(set_pixels(), 4);
    EXPECT_EQ(differing(100, 21, 2, 2, 0xFF), 0);
    // Two clip bits are set, and bit 12 is clear because pixels were cut off.
    EXPECT_EQ(status() & 0x1F00, 0x900);
}

TEST_F(VaEngine, ZeroFastVectorWritesOnePixelPerSlowStep)
{
    // A fast vector of length 0 still visits one position, so this draws a column of four pixels
    // and not an empty shape.
    destination(7, 9, 0, 4);
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(set_pixels(), 4);
    EXPECT_EQ(differing(7, 9, 1, 4, 0xFF), 0);
}

TEST_F(VaEngine, DestinationWrapsAroundThePlaneMemory)
{
    destination(3, VA_LINES - 1, 2, 2);
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(differing(3, VA_LINES - 1, 2, 1, 0xFF), 0);
    EXPECT_EQ(differing(3, 0, 2, 1, 0xFF), 0);
    EXPECT_EQ(va_dirty[0], 1);
}

TEST_F(VaEngine, EveryLogicFunction)
{
    // Results for (D, S) = (0, 0), (0, 1), (1, 0), (1, 1).
    static const char *const truth[16] = {
        "0000", "1000", "0100", "1100", "0010", "1010", "0110", "1110",
        "0001", "1001", "0101", "1111", "0011", "1011", "0111", "1111",
    };
    // Draws in plane 0 alone, so each pixel is simply the result bit of the function.
    gpx.update_select = 1;
    for (int f = 0; f < 16; ++f) {
        std::fill(planes.begin(), planes.end(), 0);
        // D: odd columns have plane 0; S: columns 8-15.
        for (int x = 0; x < 16; ++x)
            at(x, 0) = x & 1;
        // The source pattern comes from the register, as the command uses no source walk. Bits 8
        // to 15 belong to columns 8 to 15, so all four pairs of D and S occur in 16 pixels.
        gpx.vdp[0][VDP_SOURCE] = 0xFF00;
        function(0x40 | f);
        destination(0, 0, 16, 1);
        set(ADP_COMMAND, ROP);
        for (int x = 0; x < 16; ++x) {
            int d = x & 1, s = x >= 8;
            // The table is indexed by D * 2 + S, so D = 1 with S = 0 is character 2 of the row.
            EXPECT_EQ(at(x, 0), static_cast<uint32_t>(truth[f][d * 2 + s] - '0'))
                << "function " << f << " D " << d << " S " << s;
        }
    }
}

TEST_F(VaEngine, MasksAndTheirInversion)
{
    gpx.update_select = 1;
    // Mask 1 is open, 0xFFFF, so inverting it closes every column.
    function(0x10 | ONES);   // Mask 1 inverted: every pixel masked
    destination(0, 0, 16, 1);
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(set_pixels(), 0);
    function(ONES);
    // Bits 4 to 7 leave columns 4 to 7 open. The destination registers keep their values, so the
    // next command draws the same 16 pixels.
    gpx.vdp[0][VDP_MASK_2] = 0x00F0;
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(set_pixels(), 4);
    EXPECT_EQ(differing(4, 0, 4, 1, 1), 0);
    // Background where the result is 0, through the colour registers.
    std::fill(planes.begin(), planes.end(), 0);
    gpx.vdp[0][VDP_MASK_2] = 0xFFFF;
    // A result of 0 takes its bit from the background register and not a plain 0. With 0x000F
    // there, the zeros function sets columns 0 to 3.
    gpx.vdp[0][VDP_BACKGROUND] = 0x000F;
    function(ZEROS);
    set(ADP_COMMAND, ROP);
    EXPECT_EQ(set_pixels(), 4);
    EXPECT_EQ(differing(0, 0, 4, 1, 1), 0);
}

TEST_F(VaEngine, CopyThroughSourceOneAndAMirroredCopy)
{
    // All twelve pixels have different values, so a swapped row or column is found.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y)
            at(200 + x, 50 + y) = static_cast<uint32_t>(0x10 * y + x + 1);
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_CSR0] = 4;   // each plane's source bit goes to its Source
    function(COPY_SOURCE);
    source(200, 50);
    destination(300, 60, 6, 2);
    set(ADP_COMMAND, ROP | SOURCE_1);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(at(300 + x, 60 + y), at(200 + x, 50 + y)) << x << "," << y;
    // A negative fast source DX walks the source backwards.
    source(205, 50, -1);
    // The source starts at its right end and steps left: column 400 gets column 205, and column
    // 405 gets column 200.
    destination(400, 70, 6, 1);
    set(ADP_COMMAND, ROP | SOURCE_1);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(at(400 + x, 70), at(205 - x, 50)) << x;
}

TEST_F(VaEngine, ExternalRoutingSpreadsOnePlanesBit)
{
    // Plane 2 supplies the external bit; every plane puts it into Source.
    for (int x = 0; x < 4; ++x)
        at(10 + x, 5) = x == 1 || x == 2 ? 0x04 : 0;
    // Value 1 takes the Source from the external bit and 0x10 makes plane 2 the one that drives
    // it. A set bit in plane 2 therefore reaches all eight planes as 0xFF.
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_CSR0] = 1 | (p == 2 ? 0x10 : 0);
    function(COPY_SOURCE);
    source(10, 5);
    destination(20, 6, 4, 1);
    set(ADP_COMMAND, ROP | SOURCE_1);
    EXPECT_EQ(at(20, 6), 0u);
    EXPECT_EQ(at(21, 6), 0xFFu);
    EXPECT_EQ(at(22, 6), 0xFFu);
    EXPECT_EQ(at(23, 6), 0u);
}

TEST_F(VaEngine, LinearPatternRepeatsTheSource)
{
    for (int x = 0; x < 3; ++x) {
        at(40 + x, 2) = static_cast<uint32_t>(x + 1);
        at(40 + x, 3) = static_cast<uint32_t>(x + 5);
    }
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_CSR0] = 4;
    function(COPY_SOURCE);
    set(ADP_MODE, WRITES | LINEAR);
    // In this mode the source vectors give the size of the pattern, 3 by 2, and the walk starts
    // over at its end: 1, 2, 3, 1, 2, 3, 1, 2.
    source(40, 2, 3, 2);
    destination(100, 10, 8, 2);
    set(ADP_COMMAND, ROP | SOURCE_1);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(at(100 + x, 10), static_cast<uint32_t>(x % 3 + 1)) << x;
        EXPECT_EQ(at(100 + x, 11), static_cast<uint32_t>(x % 3 + 5)) << x;
    }
}

TEST_F(VaEngine, ScalingEnlargesAndReduces)
{
    for (int x = 0; x < 8; ++x)
        at(60 + x, 1) = static_cast<uint32_t>(x + 1);
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_CSR0] = 4;
    function(COPY_SOURCE);
    // Half steps of the source: each source pixel twice.
    set(ADP_FAST_SCALE, 0x0FFF);
    // 0x1FFF is full size and 0x0FFF half of it. The source moves on every second pixel, which
    // gives 1, 1, 2, 2, 3, 3, 4, 4.
    source(60, 1);
    destination(100, 5, 8, 1);
    set(ADP_COMMAND, ROP | SOURCE_1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(at(100 + x, 5), static_cast<uint32_t>(x / 2 + 1)) << x;
    // Half steps of the destination: every other source pixel.
    set(ADP_FAST_SCALE, 0x2000 | 0x0FFF);
    // Bit 13 turns the scale to reduction: the source moves on each step and the destination on
    // every second. Eight steps leave four pixels, 2, 4, 6 and 8, so column 204 stays empty.
    destination(200, 5, 8, 1);
    set(ADP_COMMAND, ROP | SOURCE_1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(at(200 + x, 5), static_cast<uint32_t>(2 * x + 2)) << x;
    EXPECT_EQ(at(204, 5), 0u);
}

// ---------------------------------------------------------------------------
// Fill

TEST_F(VaEngine, FillDrawsTheBandBetweenItsEdges)
{
    set(ADP_MODE, WRITES | FILL);
    // Edge A straight down from (100, 30); edge B from (101, 30) down and
    // to the right, one pixel per line.
    destination(100, 30, 0, 4);
    source(101, 30, 4, 4);
    set(ADP_COMMAND, ROP);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(differing(100, 30 + y, 1 + y, 1, 0xFF), 0) << "line " << y;
    EXPECT_EQ(set_pixels(), 1 + 2 + 3 + 4);
    EXPECT_EQ(status() & 0x1018, 0x1018);
}

TEST_F(VaEngine, FillWithATileFromSourceTwo)
{
    // A 4 by 4 tile in the top-left corner of the memory, each pixel its
    // own value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            at(x, y) = static_cast<uint32_t>(0x10 + 4 * y + x);
    // The tile comes in as source 2, which is routed by CSR1 and not by CSR0.
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_CSR1] = 4;
    function(COPY_SOURCE);
    set(ADP_MODE, WRITES | FILL);
    set(ADP_SOURCE_2_SIZE, 0x00);
    set(ADP_SOURCE_2_X_ORIGIN, 1);
    set(ADP_SOURCE_2_Y_ORIGIN, 0);
    destination(100, 40, 0, 6);
    source(106, 40, 0, 6);
    set(ADP_COMMAND, ROP | SOURCE_2);
    // The tile is fixed to the screen position and not to the start of the shape, then moved by
    // its origin. Pixel (100, 40) takes tile column (100 + 1) & 3 = 1 and row 40 & 3 = 0, which is
    // 0x11.
    for (int y = 40; y < 46; ++y)
        for (int x = 100; x < 106; ++x)
            EXPECT_EQ(at(x, y), at((x + 1) & 3, y & 3)) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Transfers

TEST_F(VaEngine, ProcessorToBitmapInXModeAndZMode)
{
    gpx.update_select = 0x05;
    // The marker uses planes 4 to 7, outside the update selection of planes 0 and 2.
    at(40, 3) = 0xF0;
    // Column 35 is bit 3 of its 16-column word, so 16 pixels need two words: 13 pixels in the
    // first and 3 in the second.
    destination(35, 3, 16, 1);
    set(ADP_COMMAND, PTB | X_MODE);
    EXPECT_EQ(gpx_transfer_state(), GPX_PTB_X);
    // The first word covers columns 35-47 (bits 3-15), the second 48-50.
    set(ADP_ID_DATA, 0x0028);   // bits 3 and 5: columns 35 and 37
    EXPECT_EQ(gpx_transfer_state(), GPX_PTB_X) << "columns 48-50 still to come";
    EXPECT_EQ(at(35, 3), 0x05u);
    EXPECT_EQ(at(37, 3), 0x05u);
    EXPECT_EQ(at(40, 3), 0xF0u) << "the other planes keep their bits";
    set(ADP_ID_DATA, 0x0002);   // column 49
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
    EXPECT_EQ(at(49, 3), 0x05u);
    EXPECT_EQ(at(48, 3), 0u);
    EXPECT_EQ(status() & 0x18, 0x18);

    destination(10, 8, 3, 1);
    set(ADP_COMMAND, PTB);
    for (int w : {0x1A1, 0x0B2, 0x7C3})
        set(ADP_ID_DATA, w);
    // One word for each pixel, of which the low byte counts. All eight planes are written here
    // although the update selection is still 0x05.
    EXPECT_EQ(at(10, 8), 0xA1u);
    EXPECT_EQ(at(11, 8), 0xB2u);
    EXPECT_EQ(at(12, 8), 0xC3u);
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
}

TEST_F(VaEngine, BitmapToProcessorThroughTheDataRegister)
{
    // Bit 8 lies above the eight planes and must not appear in the words read back.
    for (int x = 0; x < 4; ++x)
        at(200 + x, 5) = static_cast<uint32_t>(0x100 | (x + 1));
    source(200, 5);
    // This transfer writes no pixels; the destination vectors only set how many pixels are walked.
    destination(0, 0, 4, 1);
    set(ADP_INTERRUPT_ENABLE, ASTAT_TRANSFER_DONE);
    set(ADP_COMMAND, BTP | SOURCE_1);
    // Four words fit into the FIFO, so the walk ends before the first one is read. The
    // transfer-done bit is checked after the last read.
    EXPECT_EQ(status() & ASTAT_COMPLETE, ASTAT_COMPLETE) << "the walk is done";
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(get(ADP_ID_DATA), x + 1) << "the low byte of each pixel";
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
    EXPECT_EQ(status() & ASTAT_TRANSFER_DONE, ASTAT_TRANSFER_DONE);
    EXPECT_EQ(int_req, VA_INT_ENGINE);

    // X-mode: one bit per pixel with an update-selected plane, 16 to a word.
    gpx.update_select = 0x01;
    // Every third column is set. Columns 0, 3, 6, 9, 12 and 15 give 0x9249, and column 18 is bit 2
    // of the second word.
    for (int x = 0; x < 20; ++x)
        at(x, 9) = x % 3 == 0;
    source(0, 9);
    destination(0, 0, 20, 1);
    set(ADP_COMMAND, BTP | X_MODE | SOURCE_1);
    EXPECT_EQ(get(ADP_ID_DATA), 0x9249);
    EXPECT_EQ(get(ADP_ID_DATA), 0x0004);
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
}

TEST_F(VaEngine, BitmapToProcessorWaitsForFifoRoom)
{
    source(0, 0);
    destination(0, 0, 100, 1);
    set(ADP_COMMAND, BTP | SOURCE_1);
    // The walk of 100 pixels stops at 64 words and is not complete; each read makes room for it to
    // go on.
    EXPECT_EQ(gpx.fifo_count, 64);
    EXPECT_EQ(status() & ASTAT_COMPLETE, 0);
    int words = 0;
    // The limit of 200 ends the loop if the transfer never becomes idle, so a failure cannot hang
    // the test.
    while (gpx_transfer_state() != GPX_IDLE && words < 200) {
        get(ADP_ID_DATA);
        ++words;
    }
    EXPECT_EQ(words, 100);
}

TEST_F(VaEngine, CancelStopsATransfer)
{
    destination(0, 0, 50, 1);
    set(ADP_COMMAND, PTB);
    set(ADP_ID_DATA, 1);
    set(ADP_COMMAND, CANCEL);
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
    EXPECT_EQ(status() & 0x5C, 0x5C);
    set(ADP_ID_DATA, 2);
    // Pixel 1 was next in the cancelled transfer, so it must stay clear although a word arrived.
    EXPECT_EQ(at(1, 0), 0u);
}

// ---------------------------------------------------------------------------
// Scroll

TEST_F(VaEngine, ScrollUpInsideTheRectangle)
{
    // Each line holds its own number, so a pixel tells which line it came from.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 8; ++x)
            at(x, y) = static_cast<uint32_t>(y);
    for (int p = 0; p < 8; ++p) {
        // 0x20 lets planes 0 to 3 follow the vertical scroll while the others stand still.
        gpx.vdp[p][VDP_SCROLL_CONSTANT] = p < 4 ? 0x20 : 0;
        gpx.vdp[p][VDP_FILL] = p == 7 ? 0xFFFF : 0;
    }
    set(ADP_SCROLL_X_MIN, 2);
    set(ADP_SCROLL_X_MAX, 6);
    set(ADP_SCROLL_Y_MIN, 10);
    set(ADP_SCROLL_Y_MAX, 20);
    set(ADP_Y_SCROLL_CONSTANT, 3);
    gpx_scroll();
    EXPECT_EQ(gpx.reg[ADP_Y_SCROLL_CONSTANT], 0);
    EXPECT_EQ(status() & ASTAT_SCROLL, ASTAT_SCROLL);
    for (int y = 10; y < 17; ++y) {
        EXPECT_EQ(at(2, y), static_cast<uint32_t>((y & ~15) | ((y + 3) & 15)))
            << "line " << y << " takes planes 0-3 of line " << y + 3;
        EXPECT_EQ(at(1, y), static_cast<uint32_t>(y)) << "outside the columns";
    }
    // The three lines at the bottom have no source inside the rectangle. All planes are erased
    // there, also those that do not scroll, and only plane 7 has a fill of ones: 0x80.
    for (int y = 17; y < 20; ++y)
        EXPECT_EQ(at(3, y), 0x80u) << "opened line " << y << " is erased";
    EXPECT_EQ(at(3, 20), 20u);
    // Nothing pending: nothing moves.
    gpx_scroll();
    EXPECT_EQ(at(3, 20), 20u);
}

TEST_F(VaEngine, HorizontalScrollOfOnePlane)
{
    for (int x = 0; x < 16; ++x)
        at(x, 4) = 0x3;
    gpx.vdp[0][VDP_SCROLL_CONSTANT] = 0x20 | 0x10 | 2;   // plane 0 right by 2
    gpx.vdp[0][VDP_FILL] = 0;
    set(ADP_SCROLL_X_MIN, 4);
    set(ADP_SCROLL_X_MAX, 10);
    set(ADP_SCROLL_Y_MIN, 4);
    set(ADP_SCROLL_Y_MAX, 5);
    // A hole in plane 0 that can be followed: it must turn up two columns to the right.
    at(5, 4) = 0x2;   // plane 0 clear at column 5
    set(ADP_Y_SCROLL_CONSTANT, 0);
    gpx_scroll();
    EXPECT_EQ(at(4, 4), 0x2u) << "opened columns take the fill pattern";
    EXPECT_EQ(at(5, 4), 0x2u);
    EXPECT_EQ(at(6, 4), 0x3u);
    EXPECT_EQ(at(7, 4), 0x2u) << "column 5's bit moved here";
    // The right limit is exclusive, so column 10 keeps its pixel.
    EXPECT_EQ(at(10, 4), 0x3u);
    EXPECT_EQ(va_dirty[4], 1);
}

TEST_F(VaEngine, ScrollOfTheWholeFrameKeepsTheRectangle)
{
    for (int y = 0; y < VA_LINES; ++y)
        for (int x = 0; x < 4; ++x)
            at(x, y) = static_cast<uint32_t>(y & 0xFF);
    for (int p = 0; p < 8; ++p)
        gpx.vdp[p][VDP_SCROLL_CONSTANT] = 0x20;
    set(ADP_Y_LIMIT, 2048);
    set(ADP_Y_OFFSET, 100);
    set(ADP_SCROLL_X_MIN, 2);
    set(ADP_SCROLL_X_MAX, 3);
    set(ADP_SCROLL_Y_MIN, 300);
    set(ADP_SCROLL_Y_MAX, 310);
    set(ADP_Y_SCROLL_CONSTANT, 0x1000 | 4);
    gpx_scroll();
    EXPECT_EQ(at(0, 96), 100u);
    EXPECT_EQ(at(0, 959), 963u & 0xFF);
    EXPECT_EQ(at(2, 400), 404u & 0xFF);
    EXPECT_EQ(at(0, 298), 302u & 0xFF) << "source lines in the rectangle move outside its columns";
    EXPECT_EQ(at(2, 298), 0u) << "the rectangle's columns above it are erased";
    EXPECT_EQ(at(0, 302), 306u & 0xFF);
    EXPECT_EQ(at(2, 302), 302u & 0xFF) << "the rectangle's own columns stay";
}

// ---------------------------------------------------------------------------
// The FCC

TEST_F(VaEngine, FifoWordsUsedAndTheFifoCsr)
{
    EXPECT_EQ(fcc_read(CSR), 0x8000);
    EXPECT_EQ(fcc_read(FIFO_CSR), 0x80) << "empty";
    fcc_write(PUT, 5);
    fcc_write(GET, 10);
    // Put minus get is -5, and a negative count has the FIFO's size of 0xC000 words added, giving
    // 0xBFFB.
    EXPECT_EQ(fcc_read(WORDS_USED), 5 - 10 + 0xC000);
    EXPECT_EQ(fcc_read(FIFO_CSR) & 0x84, 0x4) << "negative";
    fcc_write(CSR, MODE_DLIST);
    fcc_write(THRESHOLD, 10);
    EXPECT_EQ(fcc_read(FIFO_CSR) & 0x4000, 0x4000) << "the get pointer is at the threshold";
    // A negative count holds no words for the transfer.
    EXPECT_EQ(fcc_read(GET), 10);
    // Longword reads join two registers, the lower first.
    EXPECT_EQ(static_cast<uint32_t>(board_io_read(FCC + 2 * PUT, 4)), 5u | 10u << 16);
}

TEST_F(VaEngine, DisplayListLoadsRegistersAndResumesWithItsCommand)
{
    fcc_write(CSR, MODE_DLIST);
    // Counter to register 36, then two data words.
    push({0x8000 | 36, 100, 200});
    // A word with bit 15 loads the counter, and the words after it go to the registers from there
    // on.
    EXPECT_EQ(gpx.reg[36], 100);
    EXPECT_EQ(gpx.reg[37], 200);
    // A command with "decode disable" as the last word: the list stops and
    // takes its next word whole when the FIFO has one.
    push({0x9000 | 5});
    EXPECT_EQ(gpx.reg[ADP_ADDRESS_COUNTER], 5);
    push({0xC123});
    // 0xC123 would be a command if it were decoded. After decode disable it is data and is stored
    // with all 16 bits, not cut to 14.
    EXPECT_EQ(gpx.reg[5], 0xC123);
    // A write-disabled command does not touch the counter.
    push({0xC000 | 0x8000 | 9});
    // Bit 14 disables the write, so the counter keeps the 6 that the last data word left it at.
    EXPECT_EQ(gpx.reg[ADP_ADDRESS_COUNTER], 6);
}

TEST_F(VaEngine, DisplayListJumpsIntoFifoMemoryAndBack)
{
    // Page 3 of the window is FIFO memory 0xC000 on: the list at target
    // 0x100 sets register 5 and jumps back to the FIFO.
    fcc_write(CSR, 3);
    // The first word loads the counter with 5, the second is its data, and the third is a jump
    // whose target 0 means back to the FIFO.
    const int list[] = {0xA000 | 5, 0x0777, 0x6000 | 0};
    for (int i = 0; i < 3; ++i)
        va_wr(FIFO_MEMORY + 2 * (0x100 + i), list[i], 2);
    // This also goes back to page 0, without which push() would write its words into the page of
    // the list.
    fcc_write(CSR, MODE_DLIST);
    push({0x6000 | 0x100, 0x8000 | 6, 0x0555});
    EXPECT_EQ(gpx.reg[5], 0x777);
    EXPECT_EQ(gpx.reg[6], 0x555) << "then the FIFO again";
    // An indirect jump takes its target from the next word.
    push({0x8000 | 5, 0x0111, 0x8800, 0x100});
    // The FIFO first sets the register to 0x111, so finding 0x777 shows that the jump ran the list
    // again.
    EXPECT_EQ(gpx.reg[5], 0x777);
}

TEST_F(VaEngine, DisplayListTransfersWordsToTheDataRegister)
{
    destination(0, 2, 3, 1);
    set(ADP_COMMAND, PTB);
    fcc_write(CSR, MODE_DLIST);
    // The count is a negative number in 13 bits: 8192 - 3 announces three words. Two of them come
    // with the next push, so the rest of the count has to survive between the two.
    push({0x4000 | (8192 - 3), 0x11});
    EXPECT_EQ(at(0, 2), 0x11u);
    push({0x22, 0x33, 0x8000 | 5, 0x44});
    EXPECT_EQ(at(1, 2), 0x22u);
    EXPECT_EQ(at(2, 2), 0x33u);
    // With the three words used up, 0x8000 | 5 is decoded as a command again and not sent as pixel
    // data.
    EXPECT_EQ(gpx.reg[5], 0x44) << "the list goes on from the FIFO";
}

TEST_F(VaEngine, DecompressionFeedsRunsOfNibbles)
{
    struct Case {
        // Nibbles are taken from the low end. Two equal ones are followed by a count of further
        // repeats. A count with bit 3 set gives instead, in its low bits, how many nibbles hold
        // the count: 6, 6, A, 0, 1 means two nibbles, 0x10, so 2 + 16 = 18 pixels.
        std::vector<int> words;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {{0x7255}, {5, 5, 5, 5, 7}},                     // 5, 5, 2, 7
        {{0x3955, 0x0001}, {5, 5, 5, 5, 5, 1}},          // 5, 5, 9, 3, 1
        {{0x0A66, 0x0001}, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}},
    };
    for (const Case &c : cases) {
        va_dev.reset(&va_dev);
        std::fill(planes.begin(), planes.end(), 0);
        auto n = static_cast<int>(c.pixels.size());
        // The rectangle is exactly as wide as the expected run, so the transfer must end with the
        // last pixel.
        destination(0, 7, n, 1);
        set(ADP_COMMAND, PTB);
        fcc_write(CSR, MODE_PTB | 0x800);
        // One word at a time, so that a run whose count lies in the next word has to be carried
        // over.
        for (int w : c.words)
            push({w});
        for (int x = 0; x < n; ++x)
            EXPECT_EQ(at(x, 7), c.pixels[x]) << "pixel " << x;
        EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
        EXPECT_EQ(fcc_read(ICSR) & 1, 1) << "transfer complete";
    }
}

TEST_F(VaEngine, CompressionPacksRunsOfPixels)
{
    const uint32_t line[] = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2};
    for (int x = 0; x < 13; ++x)
        at(x, 12) = line[x];
    source(0, 12);
    destination(0, 0, 13, 1);
    set(ADP_COMMAND, BTP | SOURCE_1);
    // The command has already filled the engine's FIFO; choosing the mode makes the FCC fetch the
    // pixels.
    fcc_write(CSR, MODE_BTP | COMPRESS);
    EXPECT_EQ(fcc_read(WORDS_USED), 2);
    // 1, 3, 3, then 8 more (count 8 | 1, 8), 2, 2, then none more.
    EXPECT_EQ(va_rd(FIFO_MEMORY), 0x9331);
    // The nibbles 8, 2, 2, 0: the run length of the 3s, then the pair of 2s with a count of 0.
    EXPECT_EQ(va_rd(FIFO_MEMORY + 2), 0x0228);
    EXPECT_EQ(gpx_transfer_state(), GPX_IDLE);
}

TEST_F(VaEngine, BitmapToFccWithBytePacking)
{
    for (int x = 0; x < 5; ++x)
        at(x, 3) = static_cast<uint32_t>(0x10 + x);
    source(0, 3);
    destination(0, 0, 5, 1);
    set(ADP_COMMAND, BTP | SOURCE_1);
    fcc_write(CSR, MODE_BTP | BYTE_PACK);
    // Two pixels to a word, the first in the low byte, so five pixels need three words.
    EXPECT_EQ(fcc_read(WORDS_USED), 3);
    EXPECT_EQ(va_rd(FIFO_MEMORY), 0x1110);
    EXPECT_EQ(va_rd(FIFO_MEMORY + 2), 0x1312);
    EXPECT_EQ(va_rd(FIFO_MEMORY + 4), 0x0014) << "the last byte alone";
    EXPECT_EQ(fcc_read(ICSR) & 1, 1);
}

TEST_F(VaEngine, FccToProcessorWithBytePacking)
{
    destination(0, 5, 4, 1);
    set(ADP_COMMAND, PTB);
    fcc_write(CSR, MODE_PTB | BYTE_PACK);
    // The low byte of each word is drawn first: 0x11, 0x22, then 0x33, 0x44.
    push({0x2211, 0x4433});
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(at(x, 5), static_cast<uint32_t>(0x11 * (x + 1)));
}

TEST_F(VaEngine, InterruptCsrRequestsAndClears)
{
    fcc_write(ICSR, 0x02);   // transfer-complete interrupt enabled
    destination(0, 0, 1, 1);
    set(ADP_COMMAND, PTB);
    fcc_write(CSR, MODE_PTB);
    push({0x55});
    // Bit 0 is transfer done and bit 1 its interrupt enable. The request needs both.
    EXPECT_EQ(fcc_read(ICSR) & 3, 3);
    EXPECT_EQ(int_req & VA_INT_FIFO, VA_INT_FIFO);
    fcc_write(ICSR, 0x00);
    EXPECT_EQ(int_req & VA_INT_FIFO, 0) << "no enable: the request goes";
    EXPECT_EQ(fcc_read(ICSR) & 3, 1) << "done stays until written with a 1";
    fcc_write(ICSR, 0x02);
    EXPECT_EQ(int_req & VA_INT_FIFO, VA_INT_FIFO) << "done was pending without its enable";
    fcc_write(ICSR, 0x03);
    // Writing a 1 to the done bit clears it, while the enable is stored as written, so 3 leaves 2.
    EXPECT_EQ(fcc_read(ICSR) & 3, 2);
    // The threshold bit: a CSR write with bit 14.
    fcc_write(CSR, 0x4000);
    EXPECT_EQ(fcc_read(ICSR) & 0x80, 0x80);
}

// ---------------------------------------------------------------------------
// The rest of the window

TEST_F(VaEngine, ColourMapLoadsThreeBytesPerColour)
{
    va_wr(COLOUR_MAP, 5, 2);
    for (int b : {10, 20, 30, 40, 50, 60})
        va_wr(COLOUR_MAP + 2, b, 2);
    EXPECT_EQ(va_rd(COLOUR_MAP), 7) << "two colours loaded";
    EXPECT_EQ(va_dirty[863], 1) << "the display is redrawn";
    va_wr(COLOUR_MAP, 5, 2);
    // Reading moves the address in the same way as writing, three bytes for each colour, so the
    // address is set back to 5 first.
    for (int b : {10, 20, 30, 40, 50, 60})
        EXPECT_EQ(va_rd(COLOUR_MAP + 2), b);
    // Overlay colours: the address advances modulo 8, the table has 4.
    va_wr(COLOUR_MAP, 6, 2);
    for (int b : {1, 2, 3, 4, 5, 6})
        va_wr(COLOUR_MAP + 6, b, 2);
    EXPECT_EQ(va_rd(COLOUR_MAP), 0);
    // Colours 6 and 7 were stored in entries 2 and 3 of the four, so the same bytes are found from
    // address 2.
    va_wr(COLOUR_MAP, 2, 2);
    for (int b : {1, 2, 3, 4, 5, 6})
        EXPECT_EQ(va_rd(COLOUR_MAP + 6), b);
    EXPECT_EQ(va_rd(COLOUR_MAP + 4), 0);
    // The six overlay reads moved the address from 2 to 4, and the read of register 2 added one
    // more.
    EXPECT_EQ(va_rd(COLOUR_MAP), 5) << "register 2 moves the address on";
}

TEST_F(VaEngine, WindowReadsOutsideTheRegistersAndFifoMemoryLanes)
{
    EXPECT_EQ(va_rd(CURSOR), 0);
    EXPECT_EQ(va_rd(UNUSED), 0x80);
    EXPECT_EQ(va_rd(VA_BASE + 2 * 16383), 0x80);
    va_wr(FIFO_MEMORY + 20, 0x1234, 2);
    // A byte at the odd address replaces the high half of the word and keeps the low half: 0x1234
    // becomes 0xAB34.
    va_wr(FIFO_MEMORY + 21, 0xAB, 1);
    EXPECT_EQ(va_rd(FIFO_MEMORY + 20), 0xAB34);
    fcc_write(CSR, 1);
    EXPECT_EQ(va_rd(FIFO_MEMORY + 20), 0) << "page 1 is another part of the memory";
}

TEST_F(VaEngine, WindowIsQuietWithoutPlaneMemory)
{
    // With no plane memory the window must ignore the drawing command, which would have nowhere to
    // draw, and the status reads 0 and not the value that the reset left.
    va_planes = nullptr;
    va_wr(VA_BASE + 2 * ADP_COMMAND, ROP, 2);
    EXPECT_EQ(va_rd(VA_BASE + 2 * ADP_STATUS), 0);
}

}   // namespace
