# Bit-field and branch-on-bit instructions at their edges: size 0 and 32,
# fields spanning two registers or two longwords, negative positions, and
# the branch-on-bit group leaving the condition codes.  main returns the
# number of failed checks.

	.include "cpu_test.inc"

	.text
	.globl	main
	.align	1
main:
	.word	0x0ffc

	bispsw	$1
	extv	$4, $0, %r0, %r1
	CHECK_CC $0x5, "extv size 0: Z, C kept"
	CHECK	%r1, $0, "extv size 0 gives 0"
	movl	$0x000000f0, %r0
	extv	$4, $4, %r0, %r1
	CHECK	%r1, $-1, "extv sign-extends"
	extzv	$4, $4, %r0, %r1
	CHECK	%r1, $15, "extzv zero-extends"
	movl	$0x12345678, %r0
	extzv	$0, $32, %r0, %r1
	CHECK	%r1, $0x12345678, "extzv size 32"

	# A register field spanning into the next register.
	movl	$0xc0000000, %r10
	movl	$0x0000003f, %r11
	extzv	$30, $8, %r10, %r1
	CHECK	%r1, $0xff, "extzv spans r10 and r11"
	movl	$0x12345678, %r0
	clrl	%r1
	insv	$0xab, $28, $8, %r0
	CHECK	%r0, $0xb2345678, "insv spanning registers: low part"
	CHECK	%r1, $0xa, "insv spanning registers: high part"

	# Memory fields across longwords and at negative positions.
	movl	$0x87654321, field
	movl	$0x0fedcba9, field+4
	extzv	$28, $8, field, %r1
	CHECK	%r1, $0x98, "extzv across two longwords"
	extzv	$-4, $4, field+4, %r1
	CHECK	%r1, $8, "extzv at a negative position"
	insv	$0x5a, $30, $8, field
	CHECK	field, $0x87654321, "insv low longword"
	CHECK	field+4, $0x0fedcb96, "insv high longword"
	cmpv	$36, $4, field, $-7
	CHECK_CC $0x4, "cmpv sign-extends"
	cmpzv	$36, $4, field, $9
	CHECK_CC $0x4, "cmpzv zero-extends"

	# FFS and FFC.
	movl	$0x00010000, %r0
	ffs	$0, $32, %r0, %r1
	CHECK_CC $0, "ffs found"
	CHECK	%r1, $16, "ffs position"
	ffs	$17, $8, %r0, %r1
	CHECK_CC $0x4, "ffs none: Z"
	CHECK	%r1, $25, "ffs none gives position + size"
	movl	$0x000000ff, %r0
	ffc	$0, $32, %r0, %r1
	CHECK	%r1, $8, "ffc position"

	# Branch on bit: the codes stay, memory bits change.
	clrl	bits
	bispsw	$15
	bbss	$5, bits, 1f
	CHECK_CC $0xF, "bbss leaves the codes"
1:	CHECK	bits, $0x20, "bbss sets the bit"
	clrl	%r1
	bbssi	$5, bits, 2f
	incl	%r1
2:	CHECK	%r1, $0, "bbssi branches on the old bit"
	bicpsw	$15
	bbcc	$5, bits, 3f
	CHECK_CC $0, "bbcc leaves the codes"
3:	CHECK	bits, $0, "bbcc clears the bit"
	movl	$0x80000000, %r0
	clrl	%r1
	bbs	$31, %r0, 4f
	incl	%r1
4:	CHECK	%r1, $0, "bbs on a register"
	bbcs	$0, %r0, 5f
5:	CHECK	%r0, $0x80000001, "bbcs on a register sets the bit"
	clrl	%r1
	bbc	$-1, bits+1, 6f		# bit 7 of bits
	incl	%r1
6:	CHECK	%r1, $0, "bbc at a negative position"

	movl	failures, %r0
	ret

	.data
	.align	2
field:	.long	0, 0
bits:	.long	0
