# The interrupt service routines of dz_guest.c (the processor-register
# helpers are the board ROM programs', ../ka42/board_rom_ops.s).

	.text
# The DZ's receive and transmit requests: the C services do the work, with
# the registers they may change saved around them.
	.align	2
	.globl	rx_isr
	.type	rx_isr,@function
rx_isr:
	pushr	$0x3f			# R0-R5
	calls	$0,rx_service
	popr	$0x3f
	rei

	.align	2
	.globl	tx_isr
	.type	tx_isr,@function
tx_isr:
	pushr	$0x3f
	calls	$0,tx_service
	popr	$0x3f
	rei

# Every other vector: counted, so that the test sees an interrupt that came
# through the wrong one.
	.align	2
	.globl	stray_isr
	.type	stray_isr,@function
stray_isr:
	incl	stray_count
	rei

	.bss
	.align	2
	.globl	stray_count
stray_count:
	.space	4
