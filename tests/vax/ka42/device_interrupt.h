/* Device interrupts of the KA42 ROM programs (level 20).  The board takes
 * the vector of int_req bit i from the boot ROM image's longword at
 * 0x20 + 4i, which in these images is crt0's code: the vector is read
 * there and the handler put in that slot of an SCB of the programs' own
 * (256 vectors, since the offset can be up to 0x3FC).  board_rom_ops.s has
 * the processor-register helpers it uses. */
#ifndef DEVICE_INTERRUPT_H
#define DEVICE_INTERRUPT_H

#include <stdint.h>

/* Moves to the kernel stack, installs handler (run on the interrupt stack)
 * for int_req bit, unmasks only that bit and lowers the IPL to 0.  Returns
 * the vector, or 0 (and changes nothing else) when the ROM gives none. */
uint32_t take_device_interrupt(int bit, void (*handler)(void));

#endif
