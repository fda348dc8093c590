# The RD completion interrupt handler of rd_rom.c: count the interrupt and
# read the status port, which hands over the completion code and clears its
# interrupt bit.

	.text
	.align	2
	.globl	rd_isr
	.type	rd_isr,@function
rd_isr:
	incl	rd_interrupts
	movl	*$0x200C0004,rd_isr_status
	rei

	.bss
	.align	2
	.globl	rd_interrupts
rd_interrupts:
	.space	4
	.globl	rd_isr_status
rd_isr_status:
	.space	4
