# Processor-register access and the device interrupt handler of the frame
# buffer test programs.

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
