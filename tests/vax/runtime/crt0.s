# Start-up of a VAX guest test program.  The harness enters it at the first
# byte of the image in kernel mode with memory management off.  It sets the
# stack, copies .data to RAM when the image runs from ROM, clears .bss, calls
# main with no arguments, stores main's result in the mailbox (see
# vax_guest.h) and halts.

	.section .text.start,"ax",@progbits
	.globl	_start
	.type	_start,@function
_start:
	movl	$__stack_top,%sp
	movl	$1,vax_status		# VAX_GUEST_STATUS_STARTED
	clrl	vax_result
	clrl	vax_out_length

	# Initialised data: a RAM image runs where it was loaded, so there is
	# nothing to copy unless the load and run addresses differ.
	moval	__data_load,%r0
	moval	__data_start,%r1
	cmpl	%r0,%r1
	beql	2f
	moval	__data_end,%r2
1:	cmpl	%r1,%r2
	bgequ	2f
	movl	(%r0)+,(%r1)+
	brb	1b

2:	moval	__bss_start,%r1
	moval	__bss_end,%r2
3:	cmpl	%r1,%r2
	bgequ	4f
	clrl	(%r1)+
	brb	3b

4:	calls	$0,main
	movl	%r0,vax_result
	movl	$2,vax_status		# VAX_GUEST_STATUS_EXITED
5:	halt
	brb	5b			# stay halted if the harness continues
	.size	_start,.-_start
