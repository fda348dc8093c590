# Processor-register access and the clock interrupt handler of board_rom.c.

	.text
	.globl	mfpr_sid
	.type	mfpr_sid,@function
mfpr_sid:
	.word	0
	mfpr	$62,%r0			# SID
	ret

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

	.globl	set_iccs
	.type	set_iccs,@function
set_iccs:
	.word	0
	mtpr	4(%ap),$24		# ICCS
	ret

# Leaves the interrupt stack, where the boot starts, for the kernel stack at
# the same place (REI refuses IPL 0 on the interrupt stack), and gives the
# interrupt stack room of its own below the kernel stack's 16 KB.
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

# Level 22, vector 0xC0: count the tick, acknowledge it with the interrupt
# left enabled.
	.align	2
	.globl	clock_isr
	.type	clock_isr,@function
clock_isr:
	incl	clock_ticks
	mtpr	$0xC0,$24
	rei

	.bss
	.align	2
	.globl	clock_ticks
clock_ticks:
	.space	4
