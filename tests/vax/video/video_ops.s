# The device interrupt handler of the frame buffer test programs (the
# processor-register routines set_scbb and set_ipl come with the KA42
# board ROM's, ../ka42/board_rom_ops.s).

	.text
# A device interrupt at level 20: count it.  The board clears the request
# when it takes the interrupt; the next refresh pass raises it again.
	.align	2
	.globl	device_isr
	.type	device_isr,@function
device_isr:
	incl	isr_count
	rei

	.bss
	.align	2
	.globl	isr_count
isr_count:
	.space	4
