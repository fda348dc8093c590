# Processor-register access and the interrupt service routines of
# dz_guest.c.

	.text
	.globl	set_scbb
	.type	set_scbb,@function
set_scbb:
	.word	0
	mtpr	4(%ap),$17		# SCBB
	ret

	.globl	set_ipl
	.type	set_ipl,@function
set_ipl:
	.word	0
	mtpr	4(%ap),$18		# IPL
	ret

# Leaves the interrupt stack, where a run from the console starts, for the
# kernel stack at the same place (REI refuses IPL 0 on the interrupt stack),
# and gives the interrupt stack room of its own below the kernel stack.
	.globl	to_kernel_stack
	.type	to_kernel_stack,@function
to_kernel_stack:
	.word	0
	mtpr	%sp,$0			# KSP: where SP will be after the REI
	pushl	$0x001F0000		# kernel mode, IPL 31, off the interrupt stack
	pushab	1f
	rei
1:	mtpr	$0x000FC000,$4		# ISP
	ret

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
