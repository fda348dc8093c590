/* The monochrome frame buffer (VC) on corlen, as a guest sees it: a
 * pattern in the frame buffer, the cursor chip's sprite and position, the
 * display origin, and the interrupt of the refresh pass.  The program
 * pauses (HALT) after each picture for video_screens.sh, whose
 * check_screens.py knows the same pattern and cursor; main returns 0 when
 * every check here passed, else the number of the first that failed.
 * The script runs it with CAPTURE set, so that the refresh draws the
 * cursor into the picture. */
#include <stdint.h>

#include "video_guest.h"

#define FB 0x30000000u
#define CURSOR 0x200F0000u
#define LINE_WORDS 32u
#define WINDOW_LINES 1024u /* the guest window holds half the buffer */

/* Cursor chip registers. */
#define CMD 0
#define XPOS 1
#define YPOS 2
#define LOAD 15

static void cursor(int reg, uint32_t value)
{
    REG(CURSOR + 4u * (uint32_t)reg) = value;
}

/* The pattern: every pixel of buffer line l, word w (check_screens.py). */
static uint32_t fb_word(uint32_t l, uint32_t w)
{
    return (l * 0x9E3779B1u) ^ (w * 0x85EBCA77u) ^ 0x5A5A5A5Au;
}

static uint32_t sprite_a(uint32_t r)
{
    return ((0x0F0Fu << (r & 7)) ^ (r * 0x0101u)) & 0xFFFF;
}

static uint32_t sprite_b(uint32_t r)
{
    return (r * 0x1357u + 0x00F0u) & 0xFFFF;
}

static int cfgtst_cursor_bit(void)
{
    return (REG(CFGTST) >> 4) & 1;
}

int main(void)
{
    /* Lines 100 and 101 are written a byte and a half-word at a time: the
     * window merges them into their lanes. */
    for (uint32_t l = 0; l < WINDOW_LINES; l++)
        for (uint32_t w = 0; w < LINE_WORDS; w++) {
            uint32_t pa = FB + (l * LINE_WORDS + w) * 4, v = fb_word(l, w);
            if (l == 100) {
                for (uint32_t b = 0; b < 4; b++)
                    REG8(pa + b) = (uint8_t)(v >> (8 * b));
            } else if (l == 101) {
                REG16(pa) = (uint16_t)v;
                REG16(pa + 2) = (uint16_t)(v >> 16);
            } else {
                REG(pa) = v;
            }
        }
    for (uint32_t l = 99; l < 103; l++)
        for (uint32_t w = 0; w < LINE_WORDS; w++)
            if (REG(FB + (l * LINE_WORDS + w) * 4) != fb_word(l, w))
                return 1;
    /* The cursor chip has no read routine; registers 7-10 are none. */
    if (REG(CURSOR) != 0xFFFFFFFFu)
        return 2;
    cursor(8, 0);

    /* CFGTST bit 4 follows the commands: cleared by one with bit 15 clear
     * and any of 0xF0A set, set by any other. */
    cursor(CMD, 0x1002);
    if (cfgtst_cursor_bit() != 0)
        return 3;
    cursor(CMD, 0x9002);
    if (cfgtst_cursor_bit() != 1)
        return 4;
    cursor(CMD, 0x1800);
    if (cfgtst_cursor_bit() != 0)
        return 5;
    cursor(CMD, 0x1000);
    if (cfgtst_cursor_bit() != 1)
        return 6;

    /* Picture 1: the sprite at (100, 50).  The load pointer went to 0 when
     * the cursor went off above; the 33rd and 34th loads land on word 31,
     * and turning the cursor on starts the loading at word 0 again. */
    for (uint32_t r = 0; r < 16; r++)
        cursor(LOAD, sprite_a(r));
    for (uint32_t r = 0; r < 16; r++)
        cursor(LOAD, sprite_b(r));
    cursor(LOAD, 0x1111);
    cursor(LOAD, 0x2222);
    cursor(CMD, 0x0005);
    cursor(LOAD, 0x8001);
    cursor(XPOS, 216 + 100);
    cursor(YPOS, 33 + 50);
    if (!wait_passes(VC_INT, 3))
        return 10;
    PAUSE();

    /* Picture 2: a chip position below the display's first pixel is line
     * 0, and a cursor at x 1015 is cut at column 1023.  Plane A forced on,
     * plane B from the sprite. */
    cursor(CMD, 0x0006);
    cursor(XPOS, 216 + 1015);
    cursor(YPOS, 10);
    if (!wait_passes(VC_INT, 3))
        return 11;
    PAUSE();

    /* Picture 3: a chip x below the display's first pixel is column 0.
     * Plane B forced on, plane A from the sprite: the sprite's plane A in
     * white and black.  Word 0 with ORG 0 is display line 0. */
    cursor(CMD, 0x0009);
    cursor(XPOS, 5);
    cursor(YPOS, 33 + 300);
    REG(FB) = 0xFFFF0000u;
    if (!wait_passes(VC_INT, 3))
        return 12;
    PAUSE();

    /* Picture 4: the cursor off, and ORG 1 shows buffer line 8 at the top.
     * After the redraw, a write to line 8 reaches display line 0, and one
     * to word 0 (line 0, 8 lines above the display) shows nowhere. */
    cursor(CMD, 0x1009);
    REG8(SYSD_INT + 1) = 1;
    if (!wait_passes(VC_INT, 2))
        return 13;
    REG(FB + 8 * LINE_WORDS * 4 + 4) = 0xCAFEBABEu;
    REG(FB) = 0x12345678u;
    if (!wait_passes(VC_INT, 2))
        return 14;
    PAUSE();

    /* Picture 5: ORG 255, the display wraps at line 2048: lines 2040-2047
     * (never written) on top, then buffer lines from 0. */
    REG8(SYSD_INT + 1) = 255;
    if (!wait_passes(VC_INT, 2))
        return 15;
    PAUSE();
    REG8(SYSD_INT + 1) = 0;

    /* Every pass requests the interrupt; the script put the vector 0x100
     * into the boot ROM image's longword for request bit 3. */
    if (!count_interrupts(VC_INT, 0x100))
        return 20;
    return 0;
}
