/* A boot ROM of our own that drives corlen's LANCE (XS) as an Ethernet
 * driver would: it builds an initialisation block and two descriptor rings
 * in memory, sets INIT and waits for IDON, starts the chip and moves frames
 * through the rings, taking the interrupts (level 20, int_req bit 5)
 * through its own SCB.
 *
 * First with internal loopback: a frame of two transmit pieces comes back
 * in the receive ring with its CRC.  Then in normal mode, with XS attached
 * to the NAT network: an ARP request for the NAT gateway goes out as a
 * broadcast and the gateway's reply comes back to the station address.  main returns 0 when every check passed, else
 * the number of the first that failed. */
#include <stdint.h>
#include <string.h>

#include "device_interrupt.h"
#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))
#define RDP REG(0x200E0000u)
#define RAP REG(0x200E0004u)

#define CSR0_INIT 0x0001u
#define CSR0_STRT 0x0002u
#define CSR0_STOP 0x0004u
#define CSR0_TDMD 0x0008u
#define CSR0_TXON 0x0010u
#define CSR0_RXON 0x0020u
#define CSR0_INEA 0x0040u
#define CSR0_IDON 0x0100u
#define CSR0_TINT 0x0200u
#define CSR0_RINT 0x0400u
#define CSR0_ERRORS 0xF800u

#define MODE_LOOP 0x0004u
#define MODE_INTL 0x0040u

#define OWN 0x8000u
#define STP 0x0200u
#define ENP 0x0100u
#define ERR 0x4000u

/* The chip's memory, physical addresses below the stack. */
#define INIT_BLOCK 0x80000u
#define RX_RING 0x80100u /* 4 descriptors */
#define TX_RING 0x80200u /* 2 descriptors */
#define RX_BUFFERS 0x81000u
#define TX_BUFFERS 0x84000u
#define BUFFER_SIZE 0x800u
#define RX_COUNT 4
#define TX_COUNT 2

#define SPIN 30000000u

/* xs_rom_ops.s */
void xs_isr(void);
extern volatile uint32_t xs_interrupts;
extern volatile uint32_t xs_isr_csr0;

static const uint8_t station[6] = {0x08, 0x00, 0x2B, 0xAA, 0xBB, 0xCC};

static volatile uint16_t *word_at(uint32_t pa)
{
    return (volatile uint16_t *)pa;
}

static volatile uint8_t *bytes_at(uint32_t pa)
{
    return (volatile uint8_t *)pa;
}

static void set_descriptor(uint32_t ring, int index, uint32_t buffer, uint32_t flags,
                           uint32_t length)
{
    volatile uint16_t *d = word_at(ring + 8u * (uint32_t)index);
    d[0] = (uint16_t)buffer;
    d[2] = (uint16_t)(0xF000u | (-length & 0xFFFu));
    d[3] = 0;
    d[1] = (uint16_t)(flags | ((buffer >> 16) & 0xFFu)); /* OWN last */
}

static uint32_t crc32(const volatile uint8_t *data, uint32_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return ~crc;
}

/* Waits until the handler saw every bit of causes. */
static int wait_causes(uint32_t causes)
{
    for (uint32_t spin = 0; spin < SPIN; spin++)
        if ((xs_isr_csr0 & causes) == causes)
            return 1;
    return 0;
}

/* The initialisation block for mode, INIT, IDON by interrupt, then STRT:
 * 0 when it went as it should. */
static int start(uint32_t mode)
{
    volatile uint16_t *block = word_at(INIT_BLOCK);
    block[0] = (uint16_t)mode;
    for (int i = 0; i < 3; i++)
        block[1 + i] = (uint16_t)(station[2 * i] | station[2 * i + 1] << 8);
    for (int i = 4; i < 8; i++)
        block[i] = 0; /* no multicast */
    block[8] = (uint16_t)RX_RING;
    block[9] = (uint16_t)(2u << 13 | RX_RING >> 16);
    block[10] = (uint16_t)TX_RING;
    block[11] = (uint16_t)(1u << 13 | TX_RING >> 16);
    for (int i = 0; i < RX_COUNT; i++)
        set_descriptor(RX_RING, i, RX_BUFFERS + BUFFER_SIZE * (uint32_t)i, OWN, 1600);
    for (int i = 0; i < TX_COUNT; i++)
        word_at(TX_RING + 8u * (uint32_t)i)[1] = 0;

    /* CSR1 and CSR2 while interrupts are off: the handler moves RAP. */
    RAP = 0;
    RDP = CSR0_STOP;
    RAP = 1;
    RDP = INIT_BLOCK & 0xFFFFu;
    RAP = 2;
    RDP = INIT_BLOCK >> 16;
    RAP = 0;
    xs_isr_csr0 = 0;
    RDP = CSR0_INIT | CSR0_INEA;
    if (!wait_causes(CSR0_IDON))
        return 1;
    RDP = CSR0_STRT | CSR0_INEA;
    uint32_t csr0 = RDP;
    uint32_t on = CSR0_INIT | CSR0_STRT | CSR0_INEA;
    if (!(mode & MODE_LOOP))
        on |= CSR0_RXON | CSR0_TXON;
    if ((csr0 & on) != on || (csr0 & CSR0_ERRORS))
        return 2;
    return 0;
}

/* The frame in receive descriptor index: its length with the CRC, or -1
 * when it is not a whole frame in one buffer or its CRC is wrong. */
static int received(int index)
{
    volatile uint16_t *d = word_at(RX_RING + 8u * (uint32_t)index);
    if ((d[1] & (OWN | STP | ENP | ERR)) != (STP | ENP))
        return -1;
    uint32_t length = d[3] & 0xFFFu;
    const volatile uint8_t *frame = bytes_at(RX_BUFFERS + BUFFER_SIZE * (uint32_t)index);
    if (length < 64)
        return -1;
    uint32_t crc = crc32(frame, length - 4);
    for (uint32_t k = 0; k < 4; k++)
        if (frame[length - 4 + k] != (uint8_t)(crc >> (8 * k)))
            return -1;
    return (int)length;
}

static int loopback(void)
{
    if (start(MODE_LOOP | MODE_INTL))
        return 10;
    /* 100 bytes to ourselves in two pieces of 40 and 60. */
    volatile uint8_t *out = bytes_at(TX_BUFFERS);
    memcpy((void *)out, station, 6);
    memcpy((void *)(out + 6), station, 6);
    out[12] = 0x60;
    out[13] = 0x06;
    for (uint32_t i = 14; i < 100; i++)
        out[i] = (uint8_t)(i * 3);
    set_descriptor(TX_RING, 1, TX_BUFFERS + 40, OWN | ENP, 60);
    set_descriptor(TX_RING, 0, TX_BUFFERS, OWN | STP, 40);
    xs_isr_csr0 = 0;
    RDP = CSR0_TDMD | CSR0_INEA;
    if (!wait_causes(CSR0_TINT | CSR0_RINT))
        return 11;
    if ((word_at(TX_RING)[1] & OWN) || (word_at(TX_RING + 8)[1] & (OWN | ERR)))
        return 12;
    int length = received(0);
    fmt_printf("loopback frame %d bytes\n", length);
    if (length != 104)
        return 13;
    const volatile uint8_t *in = bytes_at(RX_BUFFERS);
    for (uint32_t i = 0; i < 100; i++)
        if (in[i] != out[i])
            return 14;
    if (!(word_at(RX_RING + 8)[1] & OWN))
        return 15;
    return 0;
}

static void put_ip(volatile uint8_t *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    p[0] = (uint8_t)a;
    p[1] = (uint8_t)b;
    p[2] = (uint8_t)c;
    p[3] = (uint8_t)d;
}

static int arp_through_nat(void)
{
    if (start(0))
        return 20;
    volatile uint8_t *out = bytes_at(TX_BUFFERS);
    memset((void *)out, 0xFF, 6);
    memcpy((void *)(out + 6), station, 6);
    static const uint8_t arp_head[10] = {0x08, 0x06, 0, 1, 0x08, 0x00, 6, 4, 0, 1};
    memcpy((void *)(out + 12), arp_head, sizeof arp_head);
    memcpy((void *)(out + 22), station, 6);
    put_ip(out + 28, 10, 0, 2, 15);
    memset((void *)(out + 32), 0, 6);
    put_ip(out + 38, 10, 0, 2, 2);
    memset((void *)(out + 42), 0, 18);
    set_descriptor(TX_RING, 0, TX_BUFFERS, OWN | STP | ENP, 60);
    xs_isr_csr0 = 0;
    RDP = CSR0_TDMD | CSR0_INEA;
    if (!wait_causes(CSR0_TINT))
        return 21;
    if (word_at(TX_RING)[1] & (OWN | ERR))
        return 22;
    if (!wait_causes(CSR0_RINT))
        return 23;
    int length = received(0);
    const volatile uint8_t *in = bytes_at(RX_BUFFERS);
    fmt_printf("reply %d bytes type %02x%02x op %d from %d.%d.%d.%d\n", length, in[12], in[13],
               in[21], in[28], in[29], in[30], in[31]);
    if (length < 64)
        return 24;
    for (int i = 0; i < 6; i++)
        if (in[i] != station[i] || in[32 + i] != station[i])
            return 25;
    if (in[12] != 0x08 || in[13] != 0x06 || in[20] != 0 || in[21] != 2)
        return 26;
    if (in[28] != 10 || in[29] != 0 || in[30] != 2 || in[31] != 2)
        return 27;
    RDP = CSR0_STOP;
    return 0;
}

int main(void)
{
    uint32_t vector = take_device_interrupt(5, xs_isr);
    fmt_printf("vector %03x\n", (unsigned)vector);
    if (vector == 0)
        return 1;
    int failed = loopback();
    return failed ? failed : arp_through_nat();
}
