/* What the frame buffer test programs share: the board's registers, the
 * wait for refresh passes and the interrupt count. */
#ifndef VIDEO_GUEST_H
#define VIDEO_GUEST_H

#include <stdint.h>

#define REG(pa) (*(volatile uint32_t *)(pa))
#define REG16(pa) (*(volatile uint16_t *)(pa))
#define REG8(pa) (*(volatile uint8_t *)(pa))

#define CFGTST 0x20020000u
/* The SYSD longword of the interrupt mask (byte 0), the display origin
 * (byte 1), the interrupt select (byte 2) and the requests (byte 3). */
#define SYSD_INT 0x2008000Cu

#define VC_INT 0x08u
#define VE_INT 0x04u

/* Stops the machine so that the script can take a screenshot; the run
 * goes on with CONTINUE. */
#define PAUSE() __asm__ volatile("halt")

/* Waits for n refresh passes of the device that owns request bit `bit`
 * (each pass sets it); 0 when one does not come. */
int wait_passes(uint32_t bit, int n);
/* Takes the device's interrupt through SCB offset `vector` at IPL 19 until
 * it came three times; 0 when it does not. */
int count_interrupts(uint32_t bit, uint32_t vector);

#endif
