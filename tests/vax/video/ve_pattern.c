/* The SPX colour frame buffer (VE) on corlen, as a guest sees it: the
 * colour map, video memory through its write and read masks, the TBC's
 * registers and FIFOs, the scan processor's fill, copy and stream
 * commands (started directly and from FIFO command words), the display
 * origin and the interrupt.  The program pauses (HALT) after each picture
 * for video_screens.sh, whose check_screens.py builds the same picture;
 * main returns 0 when every check here passed, else the number of the
 * first that failed. */
#include <stdint.h>

#include "video_guest.h"

#define VRAM 0x38000000u
#define SCAN 0x39000000u
#define MASKS 0x39300000u
#define TBC 0x39B00000u
#define BT_LOW 0x39B10000u
#define BT_HIGH 0x39B14000u
#define BT_MAP 0x39B1C000u
#define FIFO0_DIRECT 0x39B20000u
#define ROM_CONFIG 0x39BC0000u

#define WIDTH 1280u
#define HEIGHT 1024u

/* TBC registers. */
#define CSR 0
#define CMD 1
#define DIAG 3
#define REG4 4
#define CP_INT_MASK 5
#define INT_STATUS 6
#define FIFO_DATA(k) (16 + 8 * (k))
#define FIFO_PUT(k) (17 + 8 * (k))
#define FIFO_GET(k) (18 + 8 * (k))
#define FIFO_COUNT(k) (19 + 8 * (k))
#define FIFO_THRESHOLD(k) (20 + 8 * (k))
#define TIMING_CSR 64
#define LTRR 72

/* Scan processor registers. */
#define SP_STATUS 64
#define XSTART 116
#define YSTART 117
#define XEND 118
#define YEND 119
#define DSTPIX 120
#define SRCPIX 121
#define COMMAND 123
#define SRCMASK 124
#define DSTMASK 125
#define MICROPC 127
#define FG 152
#define DESTLOOP 156

#define NO_DSTPIX 0x400u
#define FILL 8217u
#define COPY 169u
#define STREAM_WRITE 31u
#define STREAM_READ 83u

static uint32_t tbc(int r)
{
    return REG(TBC + 4u * (uint32_t)r);
}

static void tbc_set(int r, uint32_t value)
{
    REG(TBC + 4u * (uint32_t)r) = value;
}

static void scan(int r, uint32_t value)
{
    REG(SCAN + 4u * (uint32_t)r) = value;
}

static void write_mask(uint32_t m)
{
    REG(MASKS + 4u * 0x5C) = m;
}

static void read_mask(uint32_t m)
{
    REG(MASKS + 4u * 0x5D) = m;
}

static uint32_t vram_long(uint32_t x, uint32_t y)
{
    return REG(VRAM + y * WIDTH + x);
}

static uint32_t vram_byte(uint32_t x, uint32_t y)
{
    return REG8(VRAM + y * WIDTH + x);
}

static void rectangle(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    scan(XSTART, x0);
    scan(YSTART, y0);
    scan(XEND, x1);
    scan(YEND, y1);
}

/* Starts a command and waits until its done bit is set. */
static int run_command(uint32_t micropc)
{
    tbc_set(INT_STATUS, 2);
    scan(MICROPC, micropc);
    return wait_passes(VE_INT, 2) && (tbc(INT_STATUS) & 2);
}

static int check_registers(void)
{
    if (REG(ROM_CONFIG) != 0xC0000202u || REG(0x3BFFFFFCu) != 0xC0000202u)
        return 30;
    /* Every read of the timing CSR flips bits 14 and 16 for good. */
    tbc_set(TIMING_CSR, 0x1);
    if (tbc(TIMING_CSR) != 0x14001u || tbc(TIMING_CSR) != 0x1u)
        return 31;
    for (uint32_t i = 0; i < 6; i++)
        if (tbc(LTRR) != i % 5)
            return 32;
    REG8(BT_LOW) = 0x34;
    REG8(BT_HIGH) = 0x12;
    if ((REG(BT_LOW) & 0xFF) != 0x34 || (REG(BT_HIGH) & 0xFF) != 0x12)
        return 33;
    REG(FIFO0_DIRECT + 8) = 0x600DF00Du;
    if (REG(FIFO0_DIRECT + 8) != 0x600DF00Du)
        return 34;
    /* FIFO 2 (not enabled, so the refresh leaves it alone). */
    for (uint32_t i = 0; i < 3; i++)
        tbc_set(FIFO_DATA(2), 0x100 + i);
    if (tbc(FIFO_COUNT(2)) != 16384 - 12 || tbc(FIFO_PUT(2)) != 3)
        return 35;
    for (uint32_t i = 0; i < 3; i++)
        if (tbc(FIFO_DATA(2)) != 0x100 + i)
            return 36;
    if (tbc(FIFO_DATA(2)) != 0 || tbc(FIFO_COUNT(2)) != 16384 || tbc(FIFO_GET(2)) != 3)
        return 37;
    /* A full FIFO drops the 4097th word. */
    for (uint32_t i = 0; i <= 4096; i++)
        tbc_set(FIFO_DATA(2), i);
    if (tbc(FIFO_COUNT(2)) != 0)
        return 38;
    uint32_t last = 0;
    for (uint32_t i = 0; i < 4096; i++)
        last = tbc(FIFO_DATA(2));
    if (last != 4095 || tbc(FIFO_COUNT(2)) != 16384)
        return 39;
    /* Positions and counts written from outside are brought into range. */
    tbc_set(FIFO_PUT(2), 4096 + 5);
    tbc_set(FIFO_COUNT(2), 99999);
    if (tbc(FIFO_PUT(2)) != 5 || tbc(FIFO_COUNT(2)) != 16384)
        return 40;
    tbc_set(DIAG, 0x4);
    if (tbc(FIFO_PUT(2)) != 0 || tbc(FIFO_GET(2)) != 0)
        return 41;
    /* Every pass sets bits 0 and 4 of the interrupt status; ones written
     * clear bits. */
    tbc_set(CP_INT_MASK, 0x10);
    if (tbc(CP_INT_MASK) != 0x10 || !wait_passes(VE_INT, 1))
        return 42;
    if ((tbc(INT_STATUS) & 0x11) != 0x11)
        return 43;
    tbc_set(INT_STATUS, 0x1);
    if ((tbc(INT_STATUS) & 0x11) != 0x10)
        return 44;
    return 0;
}

static int check_masks(void)
{
    /* Line 5: a write mask of 0 stores zero bytes; others keep the bytes
     * they select, a half-word the half of the mask that address bit 1
     * picks, a byte the mask byte of its lane. */
    write_mask(0);
    REG(VRAM + 5 * WIDTH) = 0xFFFFFFFFu;
    write_mask(0x00FF00FFu);
    REG(VRAM + 5 * WIDTH + 4) = 0xFFFFFFFFu;
    write_mask(0xFF00FF00u);
    REG8(VRAM + 5 * WIDTH + 8) = 0xCD;
    REG8(VRAM + 5 * WIDTH + 9) = 0xAB;
    REG16(VRAM + 5 * WIDTH + 10) = 0xBEEF;
    write_mask(0xFFFFFFFFu);
    if (vram_long(0, 5) != 0 || vram_long(4, 5) != 0x00FF00FFu || vram_long(8, 5) != 0xBE00AB00u)
        return 50;
    read_mask(0x0000FFFFu);
    uint32_t masked = vram_long(8, 5);
    read_mask(0xFFFFFFFFu);
    if (masked != 0x0000AB00u)
        return 51;
    return 0;
}

static int check_fill(void)
{
    scan(COMMAND, NO_DSTPIX);
    scan(DESTLOOP, 0);
    rectangle(100, 200, 300, 260);
    scan(FG, 0x37);
    if (!run_command(FILL))
        return 60;
    if (vram_byte(100, 200) != 0x37 || vram_byte(299, 259) != 0x37 ||
        vram_byte(300, 259) == 0x37 || vram_byte(100, 260) == 0x37)
        return 61;
    /* This destination loop leaves the memory alone. */
    uint32_t before = vram_long(0, 300);
    scan(DESTLOOP, 0x2006);
    rectangle(0, 300, 10, 310);
    scan(FG, 0xEE);
    if (!run_command(FILL) || vram_long(0, 300) != before)
        return 62;
    /* A fill past line 2047 stops there; the memory ends at line 2047. */
    scan(DESTLOOP, 0);
    rectangle(0, 2040, 8, 3000);
    scan(FG, 0x55);
    if (!run_command(FILL) || vram_byte(0, 2047) != 0x55 || vram_byte(7, 2040) != 0x55 ||
        REG(VRAM + 2048 * WIDTH) != 0)
        return 63;
    return 0;
}

static int check_copy(void)
{
    /* Lines 500-549, x 600-699 from line 100, x 50 on: the low half of
     * each source byte. */
    scan(COMMAND, NO_DSTPIX);
    rectangle(600, 500, 700, 550);
    scan(SRCPIX, 100 * WIDTH + 50);
    scan(SRCMASK, 0x0F);
    scan(DSTMASK, 0xFF);
    if (!run_command(COPY))
        return 70;
    if (vram_byte(600, 500) != (vram_byte(50, 100) & 0x0F))
        return 71;
    /* Relative to dstpix (line 300): x 0-63 of lines 300-309 from line
     * 600, x 900 on, the destination's low half kept. */
    scan(COMMAND, 0);
    scan(DSTPIX, 300 * WIDTH);
    rectangle(0, 0, 64, 10);
    scan(SRCPIX, 600 * WIDTH + 900);
    scan(SRCMASK, 0xFF);
    scan(DSTMASK, 0xF0);
    if (!run_command(COPY))
        return 72;
    return 0;
}

static int check_streams(void)
{
    /* Stream write: 16 words into x 20-35 of lines 900-903 (both ends
     * inclusive), lowest byte first. */
    tbc_set(FIFO_THRESHOLD(0), 16384);
    tbc_set(CMD, 1u << 30);
    scan(COMMAND, NO_DSTPIX);
    rectangle(20, 900, 35, 903);
    tbc_set(INT_STATUS, 2);
    scan(MICROPC, STREAM_WRITE);
    for (uint32_t i = 0; i < 16; i++) {
        uint32_t b = 0x80 + 4 * i;
        tbc_set(FIFO_DATA(0), b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24);
    }
    if (!wait_passes(VE_INT, 2))
        return 80;
    if (!(REG(SCAN + 4 * SP_STATUS) & 0x100) || (tbc(CSR) & 0x800) || !(tbc(INT_STATUS) & 2))
        return 81;
    if (vram_byte(20, 900) != 0x80 || vram_byte(35, 903) != 0xBF)
        return 82;
    /* Stream read: 8 bytes of the fill come back through FIFO 0, each
     * through the read mask. */
    tbc_set(CMD, 1u << 31);
    rectangle(100, 200, 107, 200);
    read_mask(0x00FFFFFFu);
    scan(MICROPC, STREAM_READ);
    if (!wait_passes(VE_INT, 2))
        return 83;
    read_mask(0xFFFFFFFFu);
    if (tbc(FIFO_COUNT(0)) != 16384 - 8)
        return 84;
    if (tbc(FIFO_DATA(0)) != 0x00373737u || tbc(FIFO_DATA(0)) != 0x00373737u)
        return 85;
    tbc_set(CMD, 0);
    if (tbc(CSR) & 0xC00)
        return 86;
    return 0;
}

/* Command words in FIFO 1, run by the refresh: scan-processor writes that
 * fill x 1000-1099 of lines 700-719, a TBC write and a word of kind 3. */
static int check_fifo_commands(void)
{
    static const uint32_t words[][2] = {
        {XSTART, 1000}, {YSTART, 700}, {XEND, 1100}, {YEND, 720}, {FG, 0x99},
        {COMMAND, NO_DSTPIX}, {DESTLOOP, 0}, {MICROPC, FILL},
    };
    tbc_set(FIFO_THRESHOLD(1), 0);
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++) {
        tbc_set(FIFO_DATA(1), words[i][0] << 2);
        tbc_set(FIFO_DATA(1), words[i][1]);
    }
    tbc_set(FIFO_DATA(1), 2u << 20 | REG4 << 2);
    tbc_set(FIFO_DATA(1), 0xABCD1234u);
    tbc_set(FIFO_DATA(1), 3u << 20);
    tbc_set(INT_STATUS, 0xFFFFFFFFu);
    tbc_set(CMD, 1u << 5); /* enable FIFO 1 */
    if (!wait_passes(VE_INT, 3))
        return 90;
    if (tbc(REG4) != 0xABCD1234u || tbc(FIFO_COUNT(1)) != 16384)
        return 91;
    if (vram_byte(1000, 700) != 0x99 || vram_byte(1099, 719) != 0x99 || !(tbc(INT_STATUS) & 2))
        return 92;
    /* Bit 8 + 4k: FIFO k at or above its threshold. */
    if (!(tbc(INT_STATUS) & (1u << 12)) || (tbc(INT_STATUS) & (1u << 13)))
        return 93;
    if (!(tbc(CSR) & (1u << 17)))
        return 94;
    return 0;
}

int main(void)
{
    int failed;
    if ((failed = check_registers()) != 0)
        return failed;
    /* Colour i is (i, 255 - i, 7i); the address wraps to 0 after 255. */
    REG8(BT_LOW) = 0;
    REG8(BT_HIGH) = 0;
    for (uint32_t i = 0; i < 256; i++) {
        REG8(BT_MAP) = (uint8_t)i;
        REG8(BT_MAP) = (uint8_t)(255 - i);
        REG8(BT_MAP) = (uint8_t)(7 * i);
    }
    if ((REG(BT_LOW) & 0xFF) != 0)
        return 1;
    /* The pattern: byte (x + 3y) at x, y. */
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x += 4) {
            uint32_t b = x + 3 * y;
            REG(VRAM + y * WIDTH + x) = (b & 0xFF) | ((b + 1) & 0xFF) << 8 |
                                        ((b + 2) & 0xFF) << 16 | ((b + 3) & 0xFF) << 24;
        }
    if (vram_long(1276, 1023) != 0xFCFBFAF9u)
        return 2;
    if ((failed = check_masks()) != 0 || (failed = check_fill()) != 0 ||
        (failed = check_copy()) != 0 || (failed = check_streams()) != 0 ||
        (failed = check_fifo_commands()) != 0)
        return failed;
    if (!wait_passes(VE_INT, 2))
        return 3;
    PAUSE();

    /* The monochrome display origin moves this display too, by 8 lines a
     * step: ORG 2 shows memory line 16 at the top. */
    REG8(SYSD_INT + 1) = 2;
    if (!wait_passes(VE_INT, 2))
        return 4;
    PAUSE();
    REG8(SYSD_INT + 1) = 0;

    /* The script put the vector 0x104 into the boot ROM image's longword
     * for request bit 2. */
    if (!count_interrupts(VE_INT, 0x104))
        return 5;
    return 0;
}
