# A boot ROM of our own for the KA410 board, laid out as the board's
# firmware is: a branch over the image's second longword, whose low byte
# BOOT sets to the model (1 MicroVAX, 2 VAXstation), the device vectors at
# 0x20, and the model letter BOOT leaves at 0x14B6.  It stores what it sees
# in RAM and halts:
#   0x1000  ROM byte 4            0x1004  ROM byte 0x14B6
#   0x1008  SID                   0x100C  configuration register
#   0x1010  processor register 25 after a write of 0x55
#   0x1014  reserved operand faults of MFPR/MTPR 27 and 37
#   0x1018  halt code after a write of 0x12345678
#   0x101C  MSER after a write of 0xFF
#   0x1020  MEAR after a write of 0xFFFF
#   0x1024  the mask/ORG/ISEL/int_req longword after writes of 0, 0x12, 3
#   0x1028  0x20080010 and 0x102C 0x2008001C: past the four registers
#   0x1030  the data buffer's first longword after a longword, a byte and
#           a word write
#   0x1034  its last longword (0x200D3FFC)   0x1038  0x200D4000, past it
#   0x103C  the first network address byte
#   0x1040  clock interrupts taken (vector 0xC0)
#   0x1044  0x1F8 once the DZ's transmit request came through the vector
#           this ROM gives at 0x38
#   0x1050  0x600D when the code ran to its end
# The SCB is at 0x2000, the stacks below 0x10000.

	.set	SCB, 0x2000
	.set	RESUME, 0x1060		# where the reserved operand handler returns

	.text
	.globl	_start
	.type	_start,@function
_start:
	brw	start
	.byte	0
	.long	0x12345678		# byte 4: the model
	.org	0x20
	.long	0, 0, 0, 0, 0, 0, 0x1F8, 0	# vectors of int_req bits 0-7
	.org	0x40
start:
	movl	$0xF000, %sp
	movl	$0x1000, %r3
	movc5	$0, (%r3), $0, $0x60, (%r3)	# a second boot starts afresh
	# Byte and word operands reach their addresses through registers
	# (the assembler's absolute form takes the operand's size).
	movl	$0x20040000, %r2	# the ROM window
	movl	$0x20080000, %r4	# the system registers
	movl	$0x200D0000, %r5	# the disk data buffer
	movl	$0x200A0000, %r6	# the DZ
	movzbl	4(%r2), *$0x1000
	movzbl	0x14B6(%r2), *$0x1004
	mfpr	$62, *$0x1008
	movl	*$0x20020000, *$0x100c
	mtpr	$0x55, $25
	mfpr	$25, *$0x1010

	moval	reserved_operand, *$SCB+0x18
	moval	clock_isr, %r0
	bisl3	$1, %r0, *$SCB+0xC0
	moval	dz_isr, %r0
	bisl3	$1, %r0, *$SCB+0x1F8
	mtpr	$SCB, $17		# SCBB
	moval	1f, *$RESUME
	mfpr	$37, %r0
1:	moval	1f, *$RESUME
	mtpr	$0, $37
1:	moval	1f, *$RESUME
	mfpr	$27, %r0
1:	moval	1f, *$RESUME
	mtpr	$0, $27
1:
	movl	$0x12345678, *$0x20080000
	movl	*$0x20080000, *$0x1018
	movl	$0xFF, *$0x20080004
	movl	*$0x20080004, *$0x101c
	movl	$0xFFFF, *$0x20080008
	movl	*$0x20080008, *$0x1020
	movb	$0xFF, 0xF(%r4)		# clears every request
	movb	$0, 0xC(%r4)
	movb	$0x12, 0xD(%r4)
	movb	$3, 0xE(%r4)
	movl	*$0x2008000C, *$0x1024
	movb	$0, 0xD(%r4)
	movb	$0, 0xE(%r4)
	movl	*$0x20080010, *$0x1028
	movl	*$0x2008001C, *$0x102c

	movl	$0x11223344, *$0x200D0000
	movb	$0xAA, 1(%r5)
	movw	$0xBBCC, 2(%r5)
	movl	*$0x200D0000, *$0x1030
	movl	$0xCAFEF00D, *$0x200D3FFC
	movl	*$0x200D3FFC, *$0x1034
	movl	*$0x200D4000, *$0x1038
	movl	$0x20090000, %r3
	movzbl	(%r3), *$0x103c

	# Off the interrupt stack (REI refuses IPL 0 there) onto the kernel
	# stack, with the interrupt stack below it.
	mtpr	%sp, $0			# KSP
	pushl	$0x001F0000		# kernel mode, IPL 31
	pushab	1f
	rei
1:	mtpr	$0xC000, $4		# ISP

	mtpr	$0x40, $24		# ICCS: clock interrupts on
	mtpr	$0, $18
	movl	$50000000, %r1
2:	cmpl	*$0x1040, $3
	bgeq	3f
	sobgtr	%r1, 2b
3:	mtpr	$31, $18
	mtpr	$0, $24

	movw	$0x20, (%r6)		# DZ: scan on
	movw	$0x0F, 8(%r6)		# every transmitter on
	movb	$0x40, 0xC(%r4)		# only the transmit request unmasked
	mtpr	$0, $18
	movl	$50000000, %r1
2:	tstl	*$0x1044
	bneq	3f
	sobgtr	%r1, 2b
3:	mtpr	$31, $18
	movb	$0, 0xC(%r4)
	movw	$0, 8(%r6)
	movw	$0, (%r6)

	movl	$0x600d, *$0x1050
	halt
	.size	_start,.-_start

	.align	2
reserved_operand:
	incl	*$0x1014
	movl	*$RESUME, (%sp)		# past the faulting instruction
	rei

	.align	2
clock_isr:
	incl	*$0x1040
	mtpr	$0xC0, $24		# acknowledged, interrupts left on
	rei

	.align	2
dz_isr:
	movl	$0x1F8, *$0x1044
	movb	$0, 0xC(%r4)		# masked: taken once
	rei

	.org	0x14B6
	.byte	0x55			# the model letter BOOT leaves
