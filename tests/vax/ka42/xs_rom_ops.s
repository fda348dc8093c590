# The interrupt handler of xs_rom.c for the LANCE: count the interrupt,
# gather the CSR0 values seen, and write the causes back as ones, which
# clears them (INEA stays set).  RAP is left at 0, the only register the
# program touches once interrupts are on.

	.text
	.align	2
	.globl	xs_isr
	.type	xs_isr,@function
xs_isr:
	pushl	%r0
	incl	xs_interrupts
	clrl	*$0x200E0004			# RAP: CSR0
	movl	*$0x200E0000,%r0		# RDP: CSR0
	bisl2	%r0,xs_isr_csr0
	bicl2	$0xFFFF80FF,%r0			# the causes, bits 14:8
	bisl2	$0x40,%r0			# INEA
	movl	%r0,*$0x200E0000
	movl	(%sp)+,%r0
	rei

	.bss
	.align	2
	.globl	xs_interrupts
xs_interrupts:
	.space	4
	.globl	xs_isr_csr0
xs_isr_csr0:
	.space	4
