/* A boot ROM of our own that drives corlen's first NCR 5380 bus (RZ) as a
 * SCSI driver would: it resets the bus, arbitrates, selects targets, sends
 * command bytes and takes status and message bytes by programmed I/O,
 * moves data by DMA through the board's data buffer and takes the
 * interrupts (level 20, int_req bit 1) through its own SCB.
 *
 * The board takes the vector of int_req bit 1 from the boot ROM image's
 * longword at 0x24 (see device_interrupt.h).
 *
 * RZ0 is an RZ23 on a plain image whose block k holds 0x5C000000 | k << 8
 * | (longword index) in its longwords; RZ1 has no medium.  The block the
 * program writes (lba 17) holds 0xD15C0000 | index, which the script
 * checks in the file after EXIT.  main returns 0 when every check passed,
 * else the number of the first that failed. */
#include <stdint.h>
#include <string.h>

#include "device_interrupt.h"
#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))

#define RZ 0x200C0080u
#define RZ_REG(r) REG(RZ + 4u * (r))
#define DBUF 0x202D0000u

/* Chip registers. */
#define CURRENT_DATA 0
#define ICR 1
#define MODE 2
#define TCR 3
#define CSBR 4
#define BSR 5
#define START_RECEIVE 7
#define START_SEND 5
#define DMA_ADDRESS 8
#define DMA_COUNT 16
#define DMA_DIRECTION 17

#define ICR_DATA_BUS 0x01
#define ICR_SEL 0x04
#define ICR_BSY 0x08
#define ICR_ACK 0x10
#define ICR_AIP 0x40
#define ICR_RST 0x80
#define MODE_ARBITRATE 0x01
#define MODE_DMA 0x02
#define CSBR_BSY 0x40
#define CSBR_REQ 0x20
#define BSR_END_OF_DMA 0x80

/* Phases (CSBR bits 4:2). */
#define DATA_OUT 0
#define DATA_IN 1
#define COMMAND 2
#define STATUS 3
#define MESSAGE_IN 7

#define SPIN 100000u
#define OWN_ID 6

/* scsi_rom_ops.s */
void scsi_isr(void);
extern volatile uint32_t scsi_interrupts;
extern volatile uint32_t scsi_isr_bsr;

static int wait_interrupts(uint32_t count)
{
    for (uint32_t spin = 0; spin < SPIN && scsi_interrupts < count; spin++)
        continue;
    return scsi_interrupts == count;
}

/* REQ from the target, in the phase given: 1, else 0 after a timeout. */
static int wait_req(uint32_t phase)
{
    for (uint32_t spin = 0; spin < SPIN; spin++) {
        uint32_t csbr = RZ_REG(CSBR);
        if (csbr & CSBR_REQ)
            return ((csbr >> 2) & 7) == phase;
    }
    return 0;
}

static int wait_req_drop(void)
{
    for (uint32_t spin = 0; spin < SPIN; spin++)
        if (!(RZ_REG(CSBR) & CSBR_REQ))
            return 1;
    return 0;
}

/* Arbitration, then selection of target id. */
static int select(uint32_t id)
{
    RZ_REG(MODE) = MODE_ARBITRATE;
    if (!(RZ_REG(ICR) & ICR_AIP))
        return 0;
    RZ_REG(CURRENT_DATA) = (1u << id) | (1u << OWN_ID);
    RZ_REG(ICR) = ICR_DATA_BUS | ICR_SEL | ICR_BSY;
    RZ_REG(MODE) = 0;
    int answered = 0;
    for (uint32_t spin = 0; spin < SPIN && !answered; spin++)
        answered = (RZ_REG(CSBR) & CSBR_BSY) != 0;
    RZ_REG(ICR) = 0;
    return answered;
}

/* One byte out by programmed I/O in the phase given. */
static int pio_out(uint32_t phase, uint32_t byte)
{
    if (!wait_req(phase))
        return 0;
    RZ_REG(TCR) = phase;
    RZ_REG(CURRENT_DATA) = byte;
    RZ_REG(ICR) = ICR_DATA_BUS | ICR_ACK;
    int dropped = wait_req_drop();
    RZ_REG(ICR) = 0;
    return dropped;
}

/* One byte in; -1 when the target does not offer it in that phase. */
static int pio_in(uint32_t phase)
{
    if (!wait_req(phase))
        return -1;
    RZ_REG(TCR) = phase;
    int byte = (int)(RZ_REG(CURRENT_DATA) & 0xFF);
    RZ_REG(ICR) = ICR_ACK;
    int dropped = wait_req_drop();
    RZ_REG(ICR) = 0;
    return dropped ? byte : -1;
}

static int send_command(uint32_t id, const uint8_t *cdb, int n)
{
    if (!select(id))
        return 0;
    for (int i = 0; i < n; i++)
        if (!pio_out(COMMAND, cdb[i]))
            return 0;
    return 1;
}

/* The status byte, after which COMMAND COMPLETE must follow; -1 if not. */
static int finish(void)
{
    int status = pio_in(STATUS);
    if (status < 0 || pio_in(MESSAGE_IN) != 0)
        return -1;
    return status;
}

/* A DMA of length bytes at the buffer address; 1 when it ended with END OF
 * DMA and its interrupt. */
static int dma(int receive, uint32_t phase, uint32_t address, uint32_t length)
{
    uint32_t before = scsi_interrupts;
    if (!wait_req(phase))
        return 0;
    RZ_REG(TCR) = phase;
    RZ_REG(MODE) = MODE_DMA;
    RZ_REG(DMA_ADDRESS) = address;
    RZ_REG(DMA_COUNT) = (0u - length) & 0x1FFFF;
    RZ_REG(DMA_DIRECTION) = receive ? 1 : 0;
    RZ_REG(receive ? START_RECEIVE : START_SEND) = 0;
    int ok = wait_interrupts(before + 1) && (scsi_isr_bsr & BSR_END_OF_DMA) &&
             RZ_REG(DMA_COUNT) == 0;
    RZ_REG(MODE) = 0;
    return ok;
}

static uint32_t image_longword(uint32_t block, uint32_t i)
{
    return 0x5C000000u | block << 8 | i;
}

int main(void)
{
    uint32_t vector = take_device_interrupt(1, scsi_isr);
    fmt_printf("vector %03x\n", (unsigned)vector);
    if (vector == 0)
        return 1;

    /* A bus reset interrupts a little later, not at once. */
    RZ_REG(ICR) = ICR_RST;
    uint32_t at_once = scsi_interrupts;
    RZ_REG(ICR) = 0;
    if (at_once != 0 || !wait_interrupts(1))
        return 2;

    /* INQUIRY of target 0 by programmed I/O. */
    static const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    if (!send_command(0, inquiry, 6))
        return 3;
    char reply[37];
    for (int i = 0; i < 36; i++) {
        int byte = pio_in(DATA_IN);
        if (byte < 0)
            return 4;
        reply[i] = (char)byte;
    }
    reply[36] = 0;
    fmt_printf("inquiry type %d vendor '%s'\n", reply[0], reply + 8);
    if (reply[0] != 0 || reply[4] != 31 || memcmp(reply + 8, "DEC     RZ23     (C) DEC0A18", 28))
        return 5;
    if (finish() != 0)
        return 6;

    /* READ(6) of blocks 3 and 4 by DMA to buffer address 0x400. */
    static const uint8_t read6[6] = {0x08, 0, 0, 3, 2, 0};
    if (!send_command(0, read6, 6))
        return 7;
    if (!dma(1, DATA_IN, 0x400, 1024))
        return 8;
    for (uint32_t b = 0; b < 2; b++)
        for (uint32_t i = 0; i < 128; i++)
            if (REG(DBUF + 0x400 + 512 * b + 4 * i) != image_longword(3 + b, i))
                return 9;
    if (finish() != 0)
        return 10;

    /* WRITE(6) of one block from buffer address 0x1000 to lba 17. */
    for (uint32_t i = 0; i < 128; i++)
        REG(DBUF + 0x1000 + 4 * i) = 0xD15C0000u | i;
    static const uint8_t write6[6] = {0x0A, 0, 0, 17, 1, 0};
    if (!send_command(0, write6, 6))
        return 11;
    if (!dma(0, DATA_OUT, 0x1000, 512))
        return 12;
    if (finish() != 0)
        return 13;

    /* READ CAPACITY by programmed I/O: the RZ23's last block and 512. */
    static const uint8_t capacity[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!send_command(0, capacity, 10))
        return 14;
    uint32_t last = 0, size = 0;
    for (int i = 0; i < 8; i++) {
        int byte = pio_in(DATA_IN);
        if (byte < 0)
            return 15;
        if (i < 4)
            last = last << 8 | (uint32_t)byte;
        else
            size = size << 8 | (uint32_t)byte;
    }
    fmt_printf("capacity %u blocks of %u\n", (unsigned)(last + 1), (unsigned)size);
    if (last != 204862 || size != 512 || finish() != 0)
        return 16;

    /* Target 1 has no medium: TEST UNIT READY fails, REQUEST SENSE tells. */
    static const uint8_t ready[6] = {0x00, 0, 0, 0, 0, 0};
    if (!send_command(1, ready, 6) || finish() != 2)
        return 17;
    static const uint8_t sense[6] = {0x03, 0, 0, 0, 18, 0};
    if (!send_command(1, sense, 6))
        return 18;
    int bytes[18];
    for (int i = 0; i < 18; i++)
        if ((bytes[i] = pio_in(DATA_IN)) < 0)
            return 19;
    fmt_printf("sense key %d code %02x\n", bytes[2], (unsigned)bytes[12]);
    if (bytes[0] != 0xF0 || bytes[2] != 2 || bytes[7] != 10 || bytes[12] != 0x3A || finish() != 0)
        return 20;

    /* Target 3 is disabled: the selection times out. */
    if (select(3))
        return 21;
    return scsi_interrupts == 3 ? 0 : 22;
}
