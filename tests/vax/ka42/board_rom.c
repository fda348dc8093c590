/* A small boot ROM of our own for the KA42 board: it runs from the ROM
 * window as the board's firmware would and checks what the guest sees of
 * the system registers, the network address ROM, the watch chip, the NVR
 * and the 100 Hz clock, whose interrupt it takes through its own SCB.
 * main returns 0 when every check passed, else the number of the first that
 * failed; fmt_printf leaves a note of what was seen in the output buffer. */
#include <stdint.h>

#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))

#define CFGTST 0x20020000u
#define NAR 0x20090000u
#define NVR 0x200B0000u
#define SYSD_MASK 0x2008000Cu

/* board_rom_ops.s */
uint32_t mfpr_sid(void);
void to_kernel_stack(void);
void set_scbb(uint32_t pa);
void set_ipl(uint32_t ipl);
void set_iccs(uint32_t value);
void clock_isr(void);
extern volatile uint32_t clock_ticks;

/* The SCB, in RAM: 128 vectors, page aligned. */
static uint32_t scb[128] __attribute__((aligned(512)));

/* Watch chip register rg through the NVR window (data on bits 9:2). */
static uint32_t wtc(int rg)
{
    return (REG(NVR + 4u * (uint32_t)rg) >> 2) & 0xFF;
}

static void wtc_write(int rg, uint32_t value)
{
    REG(NVR + 4u * (uint32_t)rg) = value << 2;
}

static uint32_t end_around(uint32_t sum)
{
    return sum > 0xFFFF ? (sum & 0xFFFF) + 1 : sum;
}

static int check_nar(void)
{
    uint32_t m[6], c = 0;
    for (int i = 0; i < 6; i++)
        m[i] = REG(NAR + 4u * (uint32_t)i) & 0xFF;
    for (int i = 0; i < 6; i += 2) {
        c = end_around(c * 2);
        c = end_around(c + (m[i] << 8 | m[i + 1]));
    }
    fmt_printf("nar %02x:%02x:%02x:%02x:%02x:%02x checksum %04x\n", (unsigned)m[0],
               (unsigned)m[1], (unsigned)m[2], (unsigned)m[3], (unsigned)m[4], (unsigned)m[5],
               (unsigned)c);
    if (REG(NAR + 24) != c >> 8 || REG(NAR + 28) != (c & 0xFF))
        return 0;
    for (int i = 0; i < 6; i++)
        if (REG(NAR + 4u * (uint32_t)(10 + i)) != m[5 - i])
            return 0;
    static const uint8_t pattern[8] = {0xFF, 0x00, 0x55, 0xAA, 0xFF, 0x00, 0x55, 0xAA};
    for (int i = 0; i < 8; i++)
        if (REG(NAR + 4u * (uint32_t)(24 + i)) != pattern[i])
            return 0;
    return 1;
}

static int check_watch_chip(void)
{
    /* The battery reads low until register 13 has been read once (unless an
     * NVR file is attached, which the script tells by the first result). */
    uint32_t first = wtc(13), second = wtc(13);
    fmt_printf("csrd %02x then %02x\n", (unsigned)first, (unsigned)second);
    if (second != 0x80)
        return 0;
    /* Update-in-progress belongs to the chip: it reads 0, so the time can
     * be read at once, and a write cannot set it. */
    wtc_write(10, 0xFF);
    if (wtc(10) != 0x7F)
        return 0;
    wtc_write(10, 0x20);
    if (wtc(10) != 0x20)
        return 0;
    uint32_t sec = wtc(0), min = wtc(2), hour = wtc(4), dow = wtc(6);
    uint32_t day = wtc(7), month = wtc(8), year = wtc(9);
    fmt_printf("time %u:%u:%u dow %u day %u month %u year %u\n", (unsigned)hour, (unsigned)min,
               (unsigned)sec, (unsigned)dow, (unsigned)day, (unsigned)month, (unsigned)year);
    return sec < 60 && min < 60 && hour < 24 && dow < 7 && day >= 1 && day <= 31 &&
           month >= 1 && month <= 13 && year == 82 && wtc(1) == 0 && wtc(3) == 0;
}

static int check_nvr(void)
{
    /* Location 20: what the script finds in the NVR afterwards. */
    REG(NVR + 4 * 20) = 0x42 << 2;
    return REG(NVR + 4 * 20) == 0x42 << 2;
}

static int check_clock(void)
{
    to_kernel_stack();
    scb[0xC0 / 4] = (uint32_t)clock_isr | 1; /* on the interrupt stack */
    set_scbb((uint32_t)scb);
    clock_ticks = 0;
    set_iccs(0x40);
    set_ipl(0);
    for (uint32_t spin = 0; spin < 50000000u && clock_ticks < 3; spin++)
        continue;
    set_ipl(31);
    set_iccs(0);
    fmt_printf("clock ticks %u\n", (unsigned)clock_ticks);
    return clock_ticks >= 3;
}

int main(void)
{
    uint32_t sid = mfpr_sid();
    fmt_printf("sid %08x cfgtst %08x\n", (unsigned)sid, (unsigned)REG(CFGTST));
    if (sid != 0x0A000005u)
        return 1;
    /* Nothing answers there: all ones. */
    if (REG(0x20010000u) != 0xFFFFFFFFu || REG(0x20088000u) != 0xFFFFFFFFu ||
        REG(0x200D8000u) != 0xFFFFFFFFu)
        return 2;
    /* The mask is byte 0 of its longword. */
    REG(SYSD_MASK) = 0x5A;
    if ((REG(SYSD_MASK) & 0xFF) != 0x5A)
        return 3;
    REG(SYSD_MASK) = 0;
    if (!check_nar())
        return 4;
    if (!check_watch_chip())
        return 5;
    if (!check_nvr())
        return 6;
    if (!check_clock())
        return 7;
    return 0;
}
