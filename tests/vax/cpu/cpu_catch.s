# The exception catcher of the CPU's assembly tests (see cpu_test.inc).

	.data
	.globl	exc_vector, exc_count, exc_frame, resume_pc, cc_word
exc_vector:	.long	0
exc_count:	.long	0
exc_frame:	.space	32
resume_pc:	.long	0
cc_word:	.long	0
saved_r0:	.quad	0
saved_r2:	.quad	0

# Parameter longwords pushed before PC and PSL, by SCB offset / 4.
param_count:
	.byte	0, 0, 0, 0, 0, 0, 0, 0		# 0x00-0x1C
	.byte	2, 2, 0, 0, 0, 1, 0, 0		# 0x20 ACV, 0x24 TNV, 0x34 arithmetic
	.byte	1, 1, 1, 1			# 0x40-0x4C CHMx: the code
	.space	108				# the others push none

	.bss
	.align	9
	.globl	scb
scb:	.space	512

	.text
# install_scb(): every vector to its stub, SCBB to the block.
	.globl	install_scb
	.align	1
install_scb:
	.word	0
	moval	scb, %r0
	moval	stubs, %r1
	movl	$128, %r2
1:	movl	%r1, (%r0)+
	addl2	$16, %r1
	sobgtr	%r2, 1b
	mtpr	$scb, $17
	ret

# One 16-byte stub per vector: the JSB's return address says which.
	.align	4
stubs:
	.rept	128
	.align	4
	jsb	exc_common
	.endr

# Records the exception, drops its parameters and resumes.  Registers are
# kept (r0..r3 through memory, so nothing but the frame is on the stack).
exc_common:
	movq	%r0, saved_r0
	movq	%r2, saved_r2
	subl3	$stubs, (%sp)+, %r0		# stub offset; the JSB's return popped
	ashl	$-4, %r0, %r0			# vector number
	ashl	$2, %r0, exc_vector		# SCB offset
	incl	exc_count
	movl	%sp, %r1
	moval	exc_frame, %r2
	movl	$8, %r3
2:	movl	(%r1)+, (%r2)+
	sobgtr	%r3, 2b
	movzbl	param_count[%r0], %r0
	moval	(%sp)[%r0], %sp			# drop the parameters
	tstl	resume_pc
	beql	3f
	movl	resume_pc, (%sp)
3:	movq	saved_r0, %r0
	movq	saved_r2, %r2
	rei
