/* A guest of our own for the DZ serial lines.  The script that runs it puts
 * the parameter block at 0xE0000 before RUN: what to do, the line that
 * carries the console and the interrupt request bits of the board.  main
 * returns 0 when everything it checked was right, else the number of the
 * first check that failed; fmt_printf leaves a note in the output buffer.
 *
 *   1 console, polled: a greeting on the console line, then every character
 *     received there is echoed until CR, and what was read is printed.
 *   2 console, by interrupts: the same through the receive and transmit
 *     interrupts, whose vectors come from the boot ROM image (longword
 *     0x20 + 4 * bit); any other vector counts as stray.
 *   3 multiplexer echo: characters received on lines 0-2 go back upper-cased
 *     on their line until a '.' arrives.
 *   4 workstation: commands to the keyboard on line 0 and the mouse on
 *     line 1, and their answers. */
#include <stdint.h>

#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))

#define DZ_CSR 0x200A0000u
#define DZ_RBUF 0x200A0004u /* read */
#define DZ_LPR 0x200A0004u  /* write */
#define DZ_TCR 0x200A0008u
#define DZ_TDR 0x200A000Cu  /* write */
#define SYSD_MASK 0x2008000Cu
#define ROM 0x20040000u

#define CSR_MSE 0x0020u
#define CSR_RDONE 0x0080u
#define CSR_TRDY 0x8000u
#define RBUF_VALID 0x8000u
#define LPR_9600_8N1_RCVE 0x1E18u

struct params {
    uint32_t mode;
    uint32_t console_line;
    uint32_t rx_bit; /* int_req bit numbers of the DZ's requests */
    uint32_t tx_bit;
};
#define PARAMS ((volatile struct params *)0xE0000u)

/* ../ka42/board_rom_ops.s */
void to_kernel_stack(void);
void set_scbb(uint32_t pa);
void set_ipl(uint32_t ipl);

/* dz_guest_ops.s */
void rx_isr(void);
void tx_isr(void);
void stray_isr(void);
extern volatile uint32_t stray_count;

static uint32_t scb[128 * 2] __attribute__((aligned(512)));

static uint32_t tline(uint32_t csr)
{
    return (csr >> 8) & 3;
}

/* Sends one character on a line: only that line's transmitter enabled. */
static void put_line(uint32_t line, uint32_t c)
{
    REG(DZ_TCR) = 1u << line;
    for (;;) {
        uint32_t csr = REG(DZ_CSR);
        if ((csr & CSR_TRDY) && tline(csr) == line)
            break;
    }
    REG(DZ_TDR) = c & 0xFF;
}

static void puts_line(uint32_t line, const char *s)
{
    while (*s)
        put_line(line, (uint8_t)*s++);
}

/* The next received entry (VALID, line and character). */
static uint32_t get_entry(void)
{
    for (;;) {
        while (!(REG(DZ_CSR) & CSR_RDONE))
            continue;
        uint32_t entry = REG(DZ_RBUF);
        if (entry & RBUF_VALID)
            return entry;
    }
}

static void start_dz(uint32_t receive_lines)
{
    REG(DZ_CSR) = CSR_MSE;
    for (uint32_t line = 0; line < 4; line++)
        if (receive_lines & (1u << line))
            REG(DZ_LPR) = LPR_9600_8N1_RCVE | line;
}

static char text[64];

static int console_polled(uint32_t line)
{
    start_dz(1u << line);
    puts_line(line, "DZ console on line ");
    put_line(line, '0' + line);
    puts_line(line, "\r\n> ");
    unsigned n = 0;
    for (;;) {
        uint32_t entry = get_entry();
        if (((entry >> 8) & 3) != line)
            return 10;
        char c = (char)(entry & 0xFF);
        if (c == '\r')
            break;
        put_line(line, (uint8_t)c);
        if (n < sizeof text - 1)
            text[n++] = c;
    }
    text[n] = 0;
    puts_line(line, "\r\nread: ");
    puts_line(line, text);
    puts_line(line, "\r\n");
    fmt_printf("read %s\n", text);
    return 0;
}

/* Interrupt-driven transfers: the service routines of dz_guest_ops.s call
 * these at IPL 20. */
static const char *volatile tx_next;
static volatile uint32_t tx_count, rx_count, rx_done;
static volatile uint32_t rx_line_wrong;
static uint32_t console;

void rx_service(void)
{
    uint32_t entry = REG(DZ_RBUF);
    if (!(entry & RBUF_VALID))
        return;
    if (((entry >> 8) & 3) != console)
        rx_line_wrong++;
    char c = (char)(entry & 0xFF);
    if (c == '\r') {
        rx_done = 1;
        return;
    }
    if (rx_count < sizeof text - 1)
        text[rx_count] = c;
    rx_count++;
}

void tx_service(void)
{
    if (tx_next && *tx_next) {
        REG(DZ_TDR) = (uint8_t)*tx_next++;
        tx_count++;
    } else {
        REG(DZ_TCR) = 0; /* nothing more to send: no more requests */
    }
}

static uint32_t rom_vector(uint32_t bit)
{
    return REG(ROM + 0x20 + 4 * bit) & 0x3FF;
}

static int console_interrupts(const volatile struct params *p)
{
    console = p->console_line;
    uint32_t rx_vector = rom_vector(p->rx_bit), tx_vector = rom_vector(p->tx_bit);
    fmt_printf("vectors rx %x tx %x\n", (unsigned)rx_vector, (unsigned)tx_vector);
    if (rx_vector == 0 || tx_vector == 0 || rx_vector == tx_vector)
        return 20;
    to_kernel_stack();
    for (unsigned i = 0; i < sizeof scb / sizeof scb[0]; i++)
        scb[i] = (uint32_t)stray_isr | 1;
    scb[rx_vector / 4] = (uint32_t)rx_isr | 1;
    scb[tx_vector / 4] = (uint32_t)tx_isr | 1;
    set_scbb((uint32_t)scb);
    REG(SYSD_MASK) = (1u << p->rx_bit) | (1u << p->tx_bit);
    start_dz(1u << console);
    tx_next = "interrupts on the console line\r\n";
    REG(DZ_TCR) = 1u << console;
    set_ipl(0);
    for (uint32_t spin = 0; spin < 200000000u && !(rx_done && tx_next && !*tx_next); spin++)
        continue;
    set_ipl(31);
    REG(SYSD_MASK) = 0;
    text[rx_count < sizeof text ? rx_count : sizeof text - 1] = 0;
    fmt_printf("sent %u received %u stray %u\n", (unsigned)tx_count, (unsigned)rx_count,
               (unsigned)stray_count);
    if (!rx_done)
        return 21;
    if (*tx_next)
        return 22;
    if (stray_count)
        return 23;
    if (rx_line_wrong)
        return 24;
    puts_line(console, "received by interrupts: ");
    puts_line(console, text);
    puts_line(console, "\r\n");
    return 0;
}

static int mux_echo(void)
{
    start_dz(0x7);
    for (;;) {
        uint32_t entry = get_entry();
        uint32_t line = (entry >> 8) & 3;
        if (line > 2)
            return 30;
        char c = (char)(entry & 0xFF);
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        put_line(line, (uint8_t)c);
        if (c == '.')
            return 0;
    }
}

/* Sends a command byte on a line and checks the answer bytes that come
 * back on it. */
static int exchange(uint32_t line, uint32_t command, const uint8_t *answer, unsigned n)
{
    put_line(line, command);
    for (unsigned i = 0; i < n; i++) {
        uint32_t entry = get_entry();
        fmt_printf("line %u: %04x\n", (unsigned)line, (unsigned)entry);
        if (entry != (0x8000u | line << 8 | answer[i]))
            return 0;
    }
    return 1;
}

static int workstation(void)
{
    static const uint8_t power_up[] = {0x01, 0x00, 0x00, 0x00};
    static const uint8_t keyboard_id[] = {0x01, 0x00};
    static const uint8_t mode_ack[] = {0xBA};
    static const uint8_t mouse_test[] = {0xA0, 0x12, 0x00, 0x00};
    static const uint8_t mouse_report[] = {0x80, 0x00, 0x00};
    start_dz(0x3);
    if (!exchange(0, 0xFD, power_up, 4))
        return 40;
    if (!exchange(0, 0xAB, keyboard_id, 2))
        return 41;
    /* group 6 (shift and control) to down only */
    if (!exchange(0, 0xB0, mode_ack, 1))
        return 42;
    if (!exchange(1, 'T', mouse_test, 4))
        return 43;
    if (!exchange(1, 'P', mouse_report, 3))
        return 44;
    /* a command the keyboard does not know is reported on the console */
    put_line(0, 0x81);
    return 0;
}

int main(void)
{
    const volatile struct params *p = PARAMS;
    switch (p->mode) {
    case 1:
        return console_polled(p->console_line);
    case 2:
        return console_interrupts(p);
    case 3:
        return mux_echo();
    case 4:
        return workstation();
    default:
        return 99;
    }
}
