# Processor-register access that may fault, for board_rom.c: the reserved
# operand handler resumes after the instruction and notes the fault.

	.text
# int try_mfpr(int number, int *value): 1 when MFPR faulted.
	.globl	try_mfpr
	.type	try_mfpr,@function
try_mfpr:
	.word	0
	clrl	faulted
	moval	1f,resume_pc
	mfpr	4(%ap),*8(%ap)
1:	movl	faulted,%r0
	ret

# int try_mtpr(int number, int value): 1 when MTPR faulted.
	.globl	try_mtpr
	.type	try_mtpr,@function
try_mtpr:
	.word	0
	clrl	faulted
	moval	1f,resume_pc
	mtpr	8(%ap),4(%ap)
1:	movl	faulted,%r0
	ret

# SCB vector 0x18: the frame is PC and PSL; the saved PC becomes the
# instruction after the faulting one.
	.align	2
	.globl	reserved_operand_isr
	.type	reserved_operand_isr,@function
reserved_operand_isr:
	movl	$1,faulted
	movl	resume_pc,(%sp)
	rei

	.bss
	.align	2
faulted:
	.space	4
resume_pc:
	.space	4
