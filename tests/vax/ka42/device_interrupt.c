/* Device interrupts of the KA42 ROM programs: see device_interrupt.h. */
#include "device_interrupt.h"

#define REG(pa) (*(volatile uint32_t *)(pa))

#define ROM_VECTORS 0x20040020u
#define SYSD_MASK 0x2008000Cu

/* board_rom_ops.s */
void to_kernel_stack(void);
void set_scbb(uint32_t pa);
void set_ipl(uint32_t ipl);

static uint32_t scb[256] __attribute__((aligned(512)));

uint32_t take_device_interrupt(int bit, void (*handler)(void))
{
    to_kernel_stack();
    uint32_t vector = REG(ROM_VECTORS + 4u * (uint32_t)bit) & 0x3FF;
    if (vector == 0)
        return 0;
    scb[vector / 4] = (uint32_t)handler | 1; /* on the interrupt stack */
    set_scbb((uint32_t)scb);
    REG(SYSD_MASK) = 1u << bit;
    set_ipl(0);
    return vector;
}
