# Faults and traps with their exact stack frames and SCB vectors: reserved
# instruction, operand and addressing mode, the undo of register side
# effects, integer overflow, divide by zero and subscript range traps, BPT,
# XFC and the trace trap.  main returns the number of failed checks.

	.include "cpu_test.inc"

	.text
	.globl	main
	.align	1
main:
	.word	0x0ffc
	calls	$0, install_scb
	movpsl	%r11
	bicl2	$0xff, %r11			# the PSL the frames should show

# Reserved instruction: unnamed, H_floating and unnamed two-byte opcodes.
	RESUME_AT 1f
ri1:	.byte	0x57
1:	EXPECT	$0x10, $ri1, 0, "opcode 57"
	bicl3	$0xff, exc_frame+4, %r0
	CHECK	%r0, %r11, "opcode 57: PSL in the frame"
	RESUME_AT 1f
ri2:	.byte	0xfd, 0x60, 0x50, 0x51		# addh2 r0, r1
1:	EXPECT	$0x10, $ri2, 0, "addh2"
	RESUME_AT 1f
ri3:	.byte	0xfd, 0x00
1:	EXPECT	$0x10, $ri3, 0, "opcode fd 00"

# Reserved operand.
	RESUME_AT 1f
ro1:	bispsw	$0x100
1:	EXPECT	$0x18, $ro1, 0, "bispsw of bit 8"
	RESUME_AT 1f
	movl	%sp, %r6
ro2:	calls	$0, mask3000
1:	EXPECT	$0x18, $ro2, 0, "calls with mask 0x3000"
	CHECK	%sp, %r6, "calls with mask 0x3000 pushes nothing"
	RESUME_AT 1f
ro3:	bbs	$32, %r0, 1f
1:	EXPECT	$0x18, $ro3, 0, "bbs of register bit 32"
	RESUME_AT 1f
ro4:	extzv	$0, $33, %r0, %r1
1:	EXPECT	$0x18, $ro4, 0, "extzv of 33 bits"
	RESUME_AT 1f
ro5:	adawi	$1, odd_word
1:	EXPECT	$0x18, $ro5, 0, "adawi at an odd address"

# Reserved addressing mode.
	RESUME_AT 1f
ra1:	.byte	0xd0, 0x50, 0x05		# movl r0, s^#5
1:	EXPECT	$0x1c, $ra1, 0, "literal destination"
	RESUME_AT 1f
ra2:	.byte	0xde, 0x50, 0x51		# moval r0, r1
1:	EXPECT	$0x1c, $ra2, 0, "register as an address"
	RESUME_AT 1f
ra3:	.byte	0x7d, 0x50, 0x5e		# movq r0, r14
1:	EXPECT	$0x1c, $ra3, 0, "movq to r14"
	RESUME_AT 1f
ra4:	extzv	$30, $8, %sp, %r1
1:	EXPECT	$0x1c, $ra4, 0, "field spanning r14 and r15"

# An aborted instruction leaves the registers as they were.
	movl	$0x200, %r1
	movl	$0x300, %r2
	RESUME_AT 1f
un1:	.byte	0xc1, 0x81, 0x82, 0x05		# addl3 (r1)+, (r2)+, s^#5
1:	EXPECT	$0x1c, $un1, 0, "two autoincrements, then a fault"
	CHECK	%r1, $0x200, "r1 restored"
	CHECK	%r2, $0x300, "r2 restored"
	movl	$0x200, %r1
	RESUME_AT 1f
un2:	.byte	0xd0, 0x71, 0x03		# movl -(r1), s^#3
1:	CHECK	%r1, $0x200, "autodecrement restored"

# Arithmetic traps: taken after the instruction, the code in the frame.
	bispsw	$0x20				# IV
	movl	$0x7fffffff, %r0
	RESUME_AT 0
	addl2	$1, %r0
tr1:	EXPECT	$0x34, $tr1, 1, "integer overflow trap"
	CHECK	exc_frame, $1, "integer overflow code"
	CHECK	%r0, $0x80000000, "the overflowing add completed"
	bicl3	$~0xf, exc_frame+8, %r0
	CHECK	%r0, $0xa, "the trapped PSL holds N V"
	movb	$0x7f, %r0
	RESUME_AT 0
	incb	%r0
tr2:	EXPECT	$0x34, $tr2, 1, "incb overflow trap"
	bicpsw	$0x20
	RESUME_AT 0
	incb	%r0
	CHECK	exc_count, $0, "no overflow trap without IV"
	movl	$5, %r0
	RESUME_AT 0
	divl2	$0, %r0
tr3:	EXPECT	$0x34, $tr3, 1, "divide by zero trap without IV"
	CHECK	exc_frame, $2, "divide by zero code"
	CHECK	%r0, $5, "divl2 by zero leaves the quotient"
	bispsw	$0x20
	RESUME_AT 0
	divl2	$0, %r0
tr5:	EXPECT	$0x34, $tr5, 1, "divide by zero trap with IV"
	CHECK	exc_frame, $2, "divide by zero keeps its code with IV"
	bicpsw	$0x20
	RESUME_AT 0
	index	$6, $0, $5, $1, $0, %r0
tr4:	EXPECT	$0x34, $tr4, 1, "subscript range trap"
	CHECK	exc_frame, $7, "subscript range code"

# BPT and XFC are faults; the trace trap follows the traced instruction.
	RESUME_AT 1f
bp1:	bpt
1:	EXPECT	$0x2c, $bp1, 0, "bpt"
	RESUME_AT 1f
xf1:	.byte	0xfc				# xfc
1:	EXPECT	$0x14, $xf1, 0, "xfc"
	RESUME_AT 0
	bispsw	$0x10				# T: the next instruction is traced
	bicpsw	$0x10				# ... and stops the tracing
tt1:	EXPECT	$0x28, $tt1, 0, "trace trap"

	movl	failures, %r0
	ret

	.align	1
mask3000:
	.word	0x3000
	ret

	.data
	.align	2
	.byte	0
odd_word:
	.word	0
