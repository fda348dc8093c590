/* The refresh-pass wait and the interrupt count of the frame buffer test
 * programs. */
#include "video_guest.h"

/* video_ops.s and ../ka42/board_rom_ops.s */
void set_scbb(uint32_t pa);
void set_ipl(uint32_t ipl);
void device_isr(void);
extern volatile uint32_t isr_count;

/* The SCB, in RAM: 128 vectors, page aligned. */
static uint32_t scb[128] __attribute__((aligned(512)));

int wait_passes(uint32_t bit, int n)
{
    for (int i = 0; i < n; i++) {
        REG8(SYSD_INT + 3) = (uint8_t)bit;
        for (uint32_t spin = 0; !((REG(SYSD_INT) >> 24) & bit); spin++)
            if (spin > 20000000u)
                return 0;
    }
    return 1;
}

int count_interrupts(uint32_t bit, uint32_t vector)
{
    scb[vector / 4] = (uint32_t)device_isr | 1; /* on the interrupt stack */
    set_scbb((uint32_t)scb);
    isr_count = 0;
    REG8(SYSD_INT + 3) = 0xFF;
    REG8(SYSD_INT) = (uint8_t)bit;
    set_ipl(19);
    for (uint32_t spin = 0; spin < 50000000u && isr_count < 3; spin++)
        continue;
    set_ipl(31);
    REG8(SYSD_INT) = 0;
    return isr_count >= 3;
}
