/* A boot ROM of our own that drives the KA4x boards' NCR 53C94 (RZ) as a
 * SCSI driver would: it resets the bus, selects targets with ATN and sends
 * the identify message and CDB from the FIFO, moves data by DMA through a
 * scatter/gather map of its own, takes status and message with initiator
 * command complete, and takes every interrupt (level 20, int_req bit 0)
 * through its own SCB (see ../ka42/device_interrupt.h).
 *
 * The map sends DMA page p to physical page BUFFER / 512 + p, so DMA
 * address 0 is BUFFER.  RZ0 is an RZ23 on a plain image whose block k
 * holds 0x5C000000 | k << 8 | (longword index) in its longwords; RZ1 has no
 * medium; RZ3 is disabled.  The block the program writes (lba 17) holds
 * 0xD15C0000 | index, which the script checks in the file after EXIT.
 * main returns 0 when every check passed, else the number of the first
 * that failed. */
#include <stdint.h>
#include <string.h>

#include "../ka42/device_interrupt.h"
#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))

#define RZ_DMA_ADDRESS 0x200C0000u
#define RZ_REG(r) REG(0x200C0080u + 4u * (r))
#define MAPBASE 0x20080008u

#define MAP 0x180000u
#define BUFFER 0x140000u

/* Chip registers. */
#define TX_L 0
#define TX_H 1
#define FIFO 2
#define CMD 3
#define STAT 4
#define DST 4
#define INT 5
#define SEQ 6
#define FFLG 7
#define CFG1 8

/* Commands. */
#define SCSI_RESET 0x03
#define TRANSFER 0x10
#define ICCS 0x11
#define MSG_ACCEPTED 0x12
#define SELECT_ATN 0x42
#define DMA 0x80

/* Interrupt causes, status bits and phases. */
#define FUNCTION_COMPLETE 0x08
#define BUS_SERVICE 0x10
#define DISCONNECT 0x20
#define SCSI_RESET_CAUSE 0x80
#define TERMINAL_COUNT 0x10
#define DATA_OUT 0
#define DATA_IN 1
#define STATUS 3

#define SPIN 100000u
#define OWN_ID 6

/* scsi_rom_ops.s */
void scsi_isr(void);
extern volatile uint32_t scsi_interrupts;
extern volatile uint32_t scsi_isr_status;
extern volatile uint32_t scsi_isr_causes;

/* Writes the command and waits for its interrupt; the causes, or -1 when
 * none came. */
static int command(uint32_t c)
{
    uint32_t before = scsi_interrupts;
    RZ_REG(CMD) = c;
    for (uint32_t spin = 0; spin < SPIN && scsi_interrupts == before; spin++)
        continue;
    return scsi_interrupts == before + 1 ? (int)(scsi_isr_causes & 0xFF) : -1;
}

static uint32_t phase(void)
{
    return RZ_REG(STAT) & 7;
}

/* Select with ATN of target id: identify and the CDB go from the FIFO. */
static int select(uint32_t id, const uint8_t *cdb, int n)
{
    RZ_REG(DST) = id;
    RZ_REG(FIFO) = 0x80;
    for (int i = 0; i < n; i++)
        RZ_REG(FIFO) = cdb[i];
    return command(SELECT_ATN) == (FUNCTION_COMPLETE | BUS_SERVICE) && RZ_REG(SEQ) == 4;
}

/* A DMA of length bytes at DMA address in the current phase: 1 when the
 * whole count moved. */
static int dma(uint32_t address, uint32_t length)
{
    REG(RZ_DMA_ADDRESS) = address;
    RZ_REG(TX_L) = length & 0xFF;
    RZ_REG(TX_H) = (length >> 8) & 0xFF;
    if (command(DMA | TRANSFER) < 0)
        return 0;
    return (scsi_isr_status & TERMINAL_COUNT) && RZ_REG(TX_L) == 0 && RZ_REG(TX_H) == 0;
}

/* Status and message, then message accepted: the status byte, or -1. */
static int finish(void)
{
    if (phase() != STATUS || command(ICCS) != FUNCTION_COMPLETE || (RZ_REG(FFLG) & 0x1F) != 2)
        return -1;
    int status = (int)(RZ_REG(FIFO) & 0xFF);
    if ((RZ_REG(FIFO) & 0xFF) != 0 || command(MSG_ACCEPTED) != DISCONNECT)
        return -1;
    return status;
}

static uint32_t image_longword(uint32_t block, uint32_t i)
{
    return 0x5C000000u | block << 8 | i;
}

int main(void)
{
    uint32_t vector = take_device_interrupt(0, scsi_isr);
    fmt_printf("vector %03x\n", (unsigned)vector);
    if (vector == 0)
        return 1;
    for (uint32_t p = 0; p < 32; p++)
        REG(MAP + 4 * p) = 0x80000000u | (BUFFER / 512 + p);
    REG(MAPBASE) = MAP;

    /* A SCSI reset interrupts a little later, not at once. */
    RZ_REG(CFG1) = OWN_ID;
    RZ_REG(CMD) = SCSI_RESET;
    uint32_t at_once = scsi_interrupts;
    for (uint32_t spin = 0; spin < SPIN && scsi_interrupts == 0; spin++)
        continue;
    if (at_once != 0 || scsi_interrupts != 1 || scsi_isr_causes != SCSI_RESET_CAUSE)
        return 2;

    /* INQUIRY of target 0 by DMA to DMA address 0. */
    static const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    if (!select(0, inquiry, 6) || phase() != DATA_IN)
        return 3;
    if (!dma(0, 36))
        return 4;
    const char *reply = (const char *)BUFFER;
    fmt_printf("inquiry type %d vendor '%.28s'\n", reply[0], reply + 8);
    if (reply[0] != 0 || memcmp(reply + 8, "DEC     RZ23     (C) DEC0A18", 28))
        return 5;
    if (finish() != 0)
        return 6;

    /* READ(6) of blocks 3 and 4 by DMA across three map pages. */
    static const uint8_t read6[6] = {0x08, 0, 0, 3, 2, 0};
    if (!select(0, read6, 6) || !dma(0x300, 1024))
        return 7;
    for (uint32_t b = 0; b < 2; b++)
        for (uint32_t i = 0; i < 128; i++)
            if (REG(BUFFER + 0x300 + 512 * b + 4 * i) != image_longword(3 + b, i))
                return 8;
    if (finish() != 0)
        return 9;

    /* WRITE(6) of one block from DMA address 0x1000 to lba 17. */
    for (uint32_t i = 0; i < 128; i++)
        REG(BUFFER + 0x1000 + 4 * i) = 0xD15C0000u | i;
    static const uint8_t write6[6] = {0x0A, 0, 0, 17, 1, 0};
    if (!select(0, write6, 6) || phase() != DATA_OUT || !dma(0x1000, 512))
        return 10;
    if (finish() != 0)
        return 11;

    /* Target 1 has no medium: TEST UNIT READY ends in CHECK CONDITION,
     * REQUEST SENSE says why. */
    static const uint8_t ready[6] = {0x00, 0, 0, 0, 0, 0};
    if (!select(1, ready, 6) || finish() != 2)
        return 12;
    static const uint8_t sense[6] = {0x03, 0, 0, 0, 18, 0};
    if (!select(1, sense, 6) || !dma(0x2000, 18))
        return 13;
    const uint8_t *bytes = (const uint8_t *)(BUFFER + 0x2000);
    fmt_printf("sense key %d code %02x\n", bytes[2], (unsigned)bytes[12]);
    if (bytes[2] != 2 || bytes[12] != 0x3A || finish() != 0)
        return 14;

    /* Target 3 is disabled: the selection ends in a disconnect. */
    RZ_REG(DST) = 3;
    if (command(SELECT_ATN) != DISCONNECT || RZ_REG(SEQ) != 0)
        return 15;
    return 0;
}
