/* A small boot ROM of our own for the KA4x boards: from the ROM window it
 * checks what the guest sees of the DMA map window, the system registers,
 * the I/O reset behind the configuration register, the board's storage
 * windows and the processor registers (which numbers fault).  main returns
 * 0 when every check passed, else the number of the first that failed.
 * What differs between the deliverables it leaves for the script:
 *   0xE0000  the SID (processor register 62)
 *   0xE0004  the configuration and test register (0x20020000) */
#include <stdint.h>

#include "fmt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))
#define REG16(pa) (*(volatile uint16_t *)(pa))
#define REG8(pa) (*(volatile uint8_t *)(pa))

#define MAP_WINDOW 0x20000000u
#define CFGTST 0x20020000u
#define SYSD 0x20080000u
#define HLTCOD (SYSD + 0x00)
#define MAPBASE (SYSD + 0x08)
#define INTREG (SYSD + 0x0C)
#define LED (SYSD + 0x10)
#define PARCTL (SYSD + 0x14)
#define COUNTER (SYSD + 0x1C)
#define BUFFER_16K 0x200D0000u
#define BUFFER_128K 0x20200000u

/* ipr_ops.s and ../ka42/board_rom_ops.s */
int try_mfpr(int number, uint32_t *value);
int try_mtpr(int number, uint32_t value);
void reserved_operand_isr(void);
uint32_t mfpr_sid(void);
void set_scbb(uint32_t pa);

static uint32_t scb[128] __attribute__((aligned(512)));
/* The DMA map the guest keeps: here just a page of RAM. */
static volatile uint32_t map[128] __attribute__((aligned(512)));

static int check_map_window(void)
{
    REG(MAPBASE) = (uint32_t)map;
    if (REG(MAPBASE) != (uint32_t)map)
        return 0;
    map[3] = 0x80001234u;
    if (REG(MAP_WINDOW + 12) != 0x80001234u)
        return 0;
    REG(MAP_WINDOW + 20) = 0x80000042u;
    if (map[5] != 0x80000042u)
        return 0;
    /* A word write stores its value as the whole entry. */
    map[6] = 0xFFFFFFFFu;
    REG16(MAP_WINDOW + 26) = 0x5678;
    fmt_printf("map entry 6 after a word write: %08x\n", (unsigned)map[6]);
    return map[6] == 0x5678u;
}

static int check_counter(void)
{
    REG(COUNTER) = 0;
    uint32_t a = REG(COUNTER), b = REG(COUNTER);
    REG(COUNTER) = 0xFFFE0000u;
    uint32_t c = REG(COUNTER);
    fmt_printf("counter %08x %08x, after fffe %08x\n", (unsigned)a, (unsigned)b, (unsigned)c);
    return a == 0x00050005u && b == 0x000A000Au && c == 0x00030003u;
}

static int check_registers(void)
{
    REG(HLTCOD) = 0xCAFE0001u;
    if (REG(HLTCOD) != 0xCAFE0001u)
        return 0;
    REG(LED) = 0xF;
    if (REG(LED) != 0 || REG(SYSD + 4) != 0 || REG(SYSD + 0x18) != 0)
        return 0;
    REG(PARCTL) = 0xFFFFFFFFu;
    uint32_t ones = REG(PARCTL);
    REG(PARCTL) = 0;
    uint32_t zeros = REG(PARCTL);
    fmt_printf("parctl %08x %08x\n", (unsigned)ones, (unsigned)zeros);
    if (ones != 0x010101F1u || zeros != 0xF0u)
        return 0;
    /* The mask is lane 0; a write to lane 1 changes nothing. */
    REG8(INTREG) = 0x30;
    REG8(INTREG + 1) = 0xFF;
    uint32_t mask = REG(INTREG) & 0x00FFFFFFu;
    REG8(INTREG) = 0;
    return mask == 0x30;
}

static int check_io_reset(void)
{
    REG(MAPBASE) = 0x4000;
    REG(PARCTL) = 0xFFFFFFFFu;
    (void)REG(COUNTER);
    REG(CFGTST) = 0;
    return REG(MAPBASE) == 0 && REG(PARCTL) == 0xF0u && REG(COUNTER) == 0x00050005u &&
           REG(HLTCOD) == 0xCAFE0001u;
}

static int check_storage(void)
{
    REG(BUFFER_16K + 0x3FFC) = 0x11223344u;
    REG8(BUFFER_16K + 0x3FFD) = 0xAB;
    REG16(BUFFER_128K + 0x1FFFE) = 0xBEEF;
    return REG(BUFFER_16K + 0x3FFC) == 0x1122AB44u &&
           (REG(BUFFER_128K + 0x1FFFC) >> 16) == 0xBEEFu &&
           REG(0x20101A00u) == 0xFFFFFFFFu && REG(0x36800000u) == 0 &&
           (REG(0x23000000u) = 0xFFFFFFFFu, REG(0x23000000u) == 0x101u);
}

/* Which processor registers fault: 34 and 35 do on these boards. */
static int check_processor_registers(void)
{
    static const struct {
        int number, mfpr_faults, mtpr_faults;
    } rows[] = {
        {25, 1, 0}, {34, 1, 1}, {35, 1, 1}, {38, 0, 0}, {40, 0, 0},
        {44, 1, 1}, {45, 1, 1}, {123, 1, 1}, {124, 0, 0}, {127, 0, 0},
    };
    scb[0x18 / 4] = (uint32_t)reserved_operand_isr | 1; /* on the interrupt stack */
    set_scbb((uint32_t)scb);
    for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        uint32_t value = 0x5555;
        int read_fault = try_mfpr(rows[i].number, &value);
        int write_fault = try_mtpr(rows[i].number, 0);
        fmt_printf("ipr %d: mfpr %s, mtpr %s\n", rows[i].number, read_fault ? "faults" : "reads",
                   write_fault ? "faults" : "writes");
        if (read_fault != rows[i].mfpr_faults || write_fault != rows[i].mtpr_faults ||
            (!read_fault && value != 0))
            return 0;
    }
    uint32_t cadr = 0;
    return !try_mtpr(37, 0xFF) && !try_mfpr(37, &cadr) && cadr == 0xFFu;
}

int main(void)
{
    REG(0xE0000u) = mfpr_sid();
    REG(0xE0004u) = REG(CFGTST);
    fmt_printf("sid %08x cfgtst %08x\n", (unsigned)REG(0xE0000u), (unsigned)REG(0xE0004u));
    if (!check_map_window())
        return 1;
    if (!check_counter())
        return 2;
    if (!check_registers())
        return 3;
    if (!check_io_reset())
        return 4;
    if (!check_storage())
        return 5;
    if (!check_processor_registers())
        return 6;
    return 0;
}
