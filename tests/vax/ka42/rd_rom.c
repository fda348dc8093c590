/* A boot ROM of our own that drives corlen's RD controller as a disk driver
 * would: it resets the chip, selects drives, reads and writes sectors of the
 * plain images the script attached (RD0 an RD31, RD2 the RX33 floppy,
 * RD1 nothing) through the board's data buffer, and takes the completion
 * interrupt (level 20, int_req bit 0) through its own SCB.
 *
 * The board takes the vector of int_req bit 0 from the boot ROM image's
 * longword at 0x20 (see device_interrupt.h).
 *
 * Sector k of each image holds 0x5A000000 | k in every longword; the
 * sectors the program writes hold 0xC0DE0000 | (longword index) (RD0, lba
 * 73 and 74) and 0xF1000000 | index (RD2, lba 59), which the script checks
 * in the files after EXIT.  main returns 0 when every check passed, else
 * the number of the first that failed. */
#include <stdint.h>

#include "device_interrupt.h"
#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))

#define RD_DATA 0x200C0000u
#define RD_COMMAND 0x200C0004u
#define DBUF 0x202D0000u
#define CFGTST 0x20020000u

/* Command bytes */
#define RESET 0x00
#define DESELECT 0x01
#define STEP_OUT 0x06
#define DRVSEL 0x20
#define SETREG 0x40
#define READ 0x5C
#define WRITE 0xA0

#define TCON_INTERRUPT 0x20

/* board_rom_ops.s and rd_rom_ops.s */
void set_ipl(uint32_t ipl);
void rd_isr(void);
extern volatile uint32_t rd_interrupts;
extern volatile uint32_t rd_isr_status;

static void command(uint32_t byte)
{
    REG(RD_COMMAND) = byte;
}

static void load(uint32_t first, const uint8_t *values, int n)
{
    command(SETREG | first);
    for (int i = 0; i < n; i++)
        REG(RD_DATA) = values[i];
}

static uint32_t read_register(uint32_t rg)
{
    command(SETREG | rg);
    return REG(RD_DATA) & 0xFF;
}

/* Registers 0-9 of a transfer, interrupt enabled. */
static void load_transfer(uint32_t dma, int cylinder, int head, int sector, int count,
                          int mode)
{
    uint8_t r[10] = {
        (uint8_t)dma, (uint8_t)(dma >> 8), (uint8_t)(dma >> 16), (uint8_t)sector,
        (uint8_t)((head & 0xF) | ((cylinder >> 4) & 0x70)), (uint8_t)cylinder,
        (uint8_t)count, 0, (uint8_t)mode, TCON_INTERRUPT,
    };
    load(0, r, 10);
}

/* Issues a command and waits for its interrupt; the completion code the
 * handler read from the status port, or 0 when none came. */
static uint32_t run(uint32_t byte)
{
    uint32_t before = rd_interrupts;
    command(byte);
    for (uint32_t spin = 0; spin < 100000u && rd_interrupts == before; spin++)
        continue;
    if (rd_interrupts != before + 1)
        return 0;
    return rd_isr_status;
}

/* A transfer from start to completion: its completion code. */
static uint32_t transfer(uint32_t byte, uint32_t dma, int cylinder, int head, int sector,
                         int count, int mode)
{
    load_transfer(dma, cylinder, head, sector, count, mode);
    return run(byte);
}

/* n longwords of the data buffer from address on hold tag | index. */
static void fill(uint32_t address, uint32_t n, uint32_t tag)
{
    for (uint32_t i = 0; i < n; i++)
        REG(DBUF + address + 4 * i) = tag | i;
}

static int sector_holds(uint32_t address, uint32_t lba)
{
    for (uint32_t i = 0; i < 128; i++)
        if (REG(DBUF + address + 4 * i) != (0x5A000000u | lba))
            return 0;
    return 1;
}

static uint16_t buffer_word(uint32_t address, int i)
{
    uint32_t lw = REG(DBUF + address + 4u * (uint32_t)(i / 2));
    return (uint16_t)(i & 1 ? lw >> 16 : lw);
}

int main(void)
{
    uint32_t cfg = REG(CFGTST);
    fmt_printf("cfgtst %08x\n", (unsigned)cfg);
    /* RD there, RD0 and RD2 attached, RD1 absent. */
    if ((cfg & 0x4700) != 0x4200)
        return 1;

    uint32_t vector = take_device_interrupt(0, rd_isr);
    fmt_printf("vector %03x\n", (unsigned)vector);
    if (vector == 0)
        return 2;

    /* RESET completes at once and without an interrupt. */
    command(RESET);
    if ((REG(RD_COMMAND) & 0xFF) != 0x20 || rd_interrupts != 0)
        return 3;

    /* Selecting an attached drive completes at once; a missing one too,
     * with "drive not present". */
    uint8_t tcon = TCON_INTERRUPT;
    load(9, &tcon, 1);
    if (run(DRVSEL | 1) != 0xB8)
        return 4;
    if (run(DRVSEL | 0) != 0xA0)
        return 5;

    /* Three sectors from cylinder 1, head 1, sector 2: lba 19..21. */
    if (transfer(READ, 0x1000, 1, 1, 2, 3, 0) != 0xA0)
        return 6;
    for (uint32_t s = 0; s < 3; s++)
        if (!sector_holds(0x1000 + 512 * s, 19 + s))
            return 7;
    if (read_register(0) != 0x00 || read_register(1) != 0x16 || read_register(3) != 4)
        return 8; /* DMA moved on by 3 sectors, DSECT += SCNT - 1 */

    /* Two sectors to cylinder 2, head 0, sector 5: lba 73 and 74; then read
     * back into another part of the buffer. */
    fill(0x2000, 256, 0xC0DE0000u);
    if (transfer(WRITE, 0x2000, 2, 0, 5, 2, 0) != 0xA0)
        return 9;
    if (transfer(READ, 0x3000, 2, 0, 5, 2, 0) != 0xA0)
        return 10;
    for (uint32_t i = 0; i < 256; i++)
        if (REG(DBUF + 0x3000 + 4 * i) != (0xC0DE0000u | i))
            return 11;

    /* Cylinder 0 is the drive's description (an RD31: 616 cylinders, the
     * last word a checksum); a write there changes nothing. */
    if (transfer(READ, 0x4000, 0, 0, 0, 1, 0) != 0xA0)
        return 12;
    uint16_t sum = 0;
    for (int i = 0; i < 255; i++)
        sum = (uint16_t)(sum + buffer_word(0x4000, i));
    fmt_printf("cylinder 0: w15 %u w255 %04x sum %04x\n", (unsigned)buffer_word(0x4000, 15),
               (unsigned)buffer_word(0x4000, 255), (unsigned)sum);
    if (buffer_word(0x4000, 15) != 616 || buffer_word(0x4000, 255) != sum)
        return 13;
    if (transfer(WRITE, 0x2000, 0, 0, 0, 1, 0) != 0xA0)
        return 14;

    /* STEP outward from cylinder 0 reaches the last cylinder, 615. */
    if (run(DRVSEL | 0) != 0xA0 || run(STEP_OUT) != 0xA0)
        return 15;
    if (read_register(4) != 0x20 || read_register(5) != 0x67)
        return 16;
    /* The register pointer: 9 is the drive status, then 10 for ever. */
    uint8_t reg10 = 0x3C;
    load(10, &reg10, 1);
    command(SETREG | 9);
    uint32_t dstat = REG(RD_DATA) & 0xFF, r10a = REG(RD_DATA) & 0xFF, r10b = REG(RD_DATA) & 0xFF;
    fmt_printf("dstat %02x reg10 %02x %02x\n", (unsigned)dstat, (unsigned)r10a, (unsigned)r10b);
    if (dstat != 0xA2 || r10a != 0x3C || r10b != 0x3C)
        return 17;

    /* The floppy: cylinder 0, head 0, sector 1 is lba 0; a write to
     * cylinder 1, head 1, sector 15 is lba 59. */
    if (run(DRVSEL | 2) != 0xA0)
        return 18;
    if (transfer(READ, 0x5000, 0, 0, 1, 1, 0) != 0xA0 || !sector_holds(0x5000, 0))
        return 19;
    fill(0x6000, 128, 0xF1000000u);
    if (transfer(WRITE, 0x6000, 1, 1, 15, 1, 0) != 0xA0)
        return 20;
    /* Mode bit 0 ends a floppy transfer with an error. */
    if (transfer(READ, 0x5000, 0, 0, 1, 1, 1) != 0xA8 || !(read_register(8) & 0x08))
        return 21;

    /* The interrupt bit of the status is read once: at IPL 31 nothing is
     * taken, the request waits and comes when the IPL drops. */
    set_ipl(31);
    uint32_t before = rd_interrupts;
    command(DESELECT);
    uint32_t first = REG(RD_COMMAND) & 0xFF, second = REG(RD_COMMAND) & 0xFF;
    set_ipl(0);
    fmt_printf("status %02x then %02x\n", (unsigned)first, (unsigned)second);
    if (first != 0xA0 || second != 0x20 || rd_interrupts != before + 1)
        return 22;
    return 0;
}
