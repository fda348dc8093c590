# Integer instructions as the architecture defines them: condition codes
# after overflow and carry, every branch condition, EMUL/EDIV, INDEX, ADAWI,
# CASE, the loop instructions, PSW instructions, index mode on each kind of
# base, PUSHR/POPR and the CALLS/CALLG/RET frames.  main returns the number
# of failed checks.

	.include "cpu_test.inc"

	.text
	.globl	main
	.align	1
main:
	.word	0x0ffc

# Condition codes after overflow and carry -----------------------------------
	movl	$0x7fffffff, %r0
	addl2	$1, %r0
	CHECK_CC $0xA, "addl2 overflow sets N V"
	CHECK	%r0, $0x80000000, "addl2 overflow result"
	movl	$-1, %r0
	addl2	$1, %r0
	CHECK_CC $0x5, "addl2 carry sets Z C"
	movb	$0x7f, %r0
	addb2	$1, %r0
	CHECK_CC $0xA, "addb2 overflow sets N V"
	CHECK	%r0, $0x80, "addb2 keeps the upper bytes"
	subl3	$1, $0, %r0
	CHECK_CC $0x9, "subl3 borrow sets N C"
	movl	$0x80000000, %r0
	subl2	$1, %r0
	CHECK_CC $0x2, "subl2 overflow sets V"
	cmpl	$1, $2
	CHECK_CC $0x9, "cmpl 1,2: N C"
	cmpl	$-1, $1
	CHECK_CC $0x8, "cmpl -1,1: N, not C"
	cmpl	$5, $5
	CHECK_CC $0x4, "cmpl equal: Z"
	movl	$0x7fffffff, %r0
	incl	%r0
	CHECK_CC $0xA, "incl overflow"
	clrl	%r0
	decl	%r0
	CHECK_CC $0x9, "decl 0 borrows"
	mnegl	$0, %r0
	CHECK_CC $0x4, "mnegl 0: Z, C clear"
	mnegl	$0x80000000, %r0
	CHECK_CC $0xB, "mnegl most negative: N V C"
	mnegl	$1, %r0
	CHECK_CC $0x9, "mnegl 1: N C"
	movl	$-1, %r0
	bispsw	$1
	adwc	$0, %r0
	CHECK_CC $0x5, "adwc adds C"
	CHECK	%r0, $0, "adwc result"
	clrl	%r0
	bispsw	$1
	sbwc	$0, %r0
	CHECK_CC $0x9, "sbwc subtracts C"
	CHECK	%r0, $-1, "sbwc result"
	bispsw	$1
	tstl	$0
	CHECK_CC $0x4, "tstl clears C"
	bispsw	$1
	movl	$0, %r0
	CHECK_CC $0x5, "movl keeps C"
	bispsw	$1
	bitl	$2, $1
	CHECK_CC $0x5, "bitl keeps C"
	cvtlb	$0x80, %r0
	CHECK_CC $0xA, "cvtlb out of range: N V"
	cvtlw	$0x12345, %r0
	CHECK_CC $0x2, "cvtlw out of range: V"
	CHECK	%r0, $0x2345, "cvtlw truncates"
	cvtbl	$0xff, %r0
	CHECK	%r0, $-1, "cvtbl sign-extends"
	movl	$0x10000, %r0
	mull2	%r0, %r0
	CHECK_CC $0x6, "mull2 overflow: Z V"
	divl3	$-1, $0x80000000, %r1
	CHECK_CC $0xA, "divl3 most negative by -1: N V"
	CHECK	%r1, $0x80000000, "divl3 gives the dividend"
	divl3	$-7, $100, %r1
	CHECK	%r1, $-14, "divl3 truncates toward zero"
	bispsw	$1
	ashl	$0, $5, %r0
	CHECK_CC $0x0, "ashl clears C"
	ashl	$32, $1, %r0
	CHECK_CC $0x6, "ashl 32: Z V"
	CHECK	%r0, $0, "ashl 32 result"
	ashl	$-40, $-5, %r0
	CHECK_CC $0x8, "ashl -40 of negative: N"
	CHECK	%r0, $-1, "ashl -40 result"
	ashl	$1, $0x40000000, %r0
	CHECK_CC $0xA, "ashl into the sign: N V"
	ashl	$-1, $-3, %r0
	CHECK	%r0, $-2, "ashl right is arithmetic"
	bispsw	$1
	rotl	$-1, $1, %r0
	CHECK_CC $0x9, "rotl keeps C"
	CHECK	%r0, $0x80000000, "rotl -1"
	rotl	$33, $1, %r0
	CHECK	%r0, $2, "rotl counts modulo 32"

# MOVPSL leaves the codes; BISPSW and BICPSW --------------------------------
	bispsw	$15
	movpsl	%r0
	CHECK_CC $0xF, "movpsl leaves the codes"
	bicl2	$~0xff, %r0
	CHECK	%r0, $0xF, "movpsl includes the codes"
	bispsw	$15
	bicpsw	$0x5
	CHECK_CC $0xA, "bicpsw clears codes"

# EMUL, EDIV, INDEX, ADAWI ---------------------------------------------------
	emul	$0x10000, $0x10000, $5, %r0
	CHECK	%r0, $5, "emul low"
	CHECK	%r1, $1, "emul high"
	emul	$-1, $1, $0, %r2
	CHECK_CC $0x8, "emul negative: N"
	CHECK	%r3, $-1, "emul sign-extends"
	movl	$100, %r4
	clrl	%r5
	ediv	$7, %r4, %r0, %r1
	CHECK	%r0, $14, "ediv quotient"
	CHECK	%r1, $2, "ediv remainder"
	movl	$-100, %r4
	movl	$-1, %r5
	ediv	$7, %r4, %r0, %r1
	CHECK	%r0, $-14, "ediv negative quotient"
	CHECK	%r1, $-2, "ediv remainder takes the dividend's sign"
	index	$3, $0, $5, $4, $1, %r0
	CHECK	%r0, $16, "index"
	movl	$0x7fff, %r0
	adawi	$1, %r0
	CHECK_CC $0xA, "adawi overflow"
	CHECK	%r0, $0x8000, "adawi result"

# CASE ------------------------------------------------------------------------
	movl	$1, %r0
	casel	%r0, $0, $2
1:	.word	10f-1b
	.word	11f-1b
	.word	10f-1b
	brb	10f
11:	movl	$1, %r1
	brb	12f
10:	clrl	%r1
12:	CHECK	%r1, $1, "casel in range takes its entry"
	movl	$3, %r0
	casel	%r0, $0, $2
1:	.word	10f-1b
	.word	10f-1b
	.word	10f-1b
	movl	$1, %r1
	brb	12f
10:	clrl	%r1
12:	CHECK	%r1, $1, "casel out of range skips the table"
	caseb	$1, $2, $3
1:	.word	10f-1b
	.word	10f-1b
	.word	10f-1b
	.word	10f-1b
	movl	$1, %r1
	brb	12f
10:	clrl	%r1
12:	CHECK	%r1, $1, "caseb below the base is out of range"

# Loops -----------------------------------------------------------------------
	clrl	%r1
	movl	$5, %r0
1:	incl	%r1
	sobgtr	%r0, 1b
	CHECK	%r1, $5, "sobgtr passes"
	clrl	%r1
	movl	$5, %r0
1:	incl	%r1
	sobgeq	%r0, 1b
	CHECK	%r1, $6, "sobgeq passes"
	clrl	%r1
	clrl	%r0
1:	incl	%r1
	aoblss	$4, %r0, 1b
	CHECK	%r1, $4, "aoblss passes"
	clrl	%r1
	clrl	%r0
1:	incl	%r1
	aobleq	$4, %r0, 1b
	CHECK	%r1, $5, "aobleq passes"
	clrl	%r1
	movl	$10, %r0
1:	incl	%r1
	acbl	$1, $-3, %r0, 1b
	CHECK	%r1, $4, "acbl with a negative addend"
	CHECK	%r0, $-2, "acbl final index"
	clrl	%r1
	clrw	%r0
1:	incl	%r1
	acbw	$6, $2, %r0, 1b
	CHECK	%r1, $4, "acbw passes"

# Branch conditions over all 16 code combinations ---------------------------
	.macro	BRANCH op, taken
	clrl	%r3
	movl	$\taken, %r4
10:	clrl	%r5
	bicpsw	$15
	bispsw	%r3
	\op	11f
	brb	12f
11:	movl	$1, %r5
12:	extzv	%r3, $1, %r4, %r6
	CHECK	%r5, %r6, "\op"
	aobleq	$15, %r3, 10b
	.endm

	BRANCH	bneq, 0x0F0F
	BRANCH	beql, 0xF0F0
	BRANCH	bgtr, 0x000F
	BRANCH	bleq, 0xFFF0
	BRANCH	bgeq, 0x00FF
	BRANCH	blss, 0xFF00
	BRANCH	bgtru, 0x0505
	BRANCH	blequ, 0xFAFA
	BRANCH	bvc, 0x3333
	BRANCH	bvs, 0xCCCC
	BRANCH	bgequ, 0x5555
	BRANCH	blssu, 0xAAAA

	clrl	%r1
	blbs	$3, 1f
	incl	%r1
1:	blbc	$2, 2f
	incl	%r1
2:	CHECK	%r1, $0, "blbs and blbc"

# PUSHR and POPR leave the codes --------------------------------------------
	movl	$0x11, %r0
	movl	$0x22, %r1
	movl	%sp, %r6
	bispsw	$15
	pushr	$0x4003			# r0, r1 and sp
	CHECK_CC $0xF, "pushr leaves the codes"
	CHECK	(%sp), $0x11, "pushr pushes r0 last"
	CHECK	8(%sp), %r6, "pushr pushes the old sp"
	clrl	%r0
	clrl	%r1
	bicpsw	$15
	popr	$0x4003
	CHECK_CC $0, "popr leaves the codes"
	CHECK	%r0, $0x11, "popr r0"
	CHECK	%r1, $0x22, "popr r1"
	CHECK	%sp, %r6, "popr restores sp"

# Index mode: the index scaled by the operand size, on every kind of base ----
	moval	idx_data, %r2
	movl	$3, %r1
	movl	(%r2)[%r1], %r0
	CHECK	%r0, $0x0f0e0d0c, "index on (Rn), longword"
	movzwl	2(%r2)[%r1], %r0
	CHECK	%r0, $0x0908, "index on a byte displacement, word"
	movzbl	idx_data[%r1], %r0
	CHECK	%r0, $0x03, "index on a PC-relative base, byte"
	.byte	0x7e, 0x41, 0x9f, 0, 0, 0, 0, 0x50	# movaq @#0[r1], r0
	CHECK	%r0, $24, "index on an absolute base, quadword"
	movl	%r2, %r3
	movl	(%r3)+[%r1], %r0
	CHECK	%r0, $0x0f0e0d0c, "index on (Rn)+"
	addl3	$4, %r2, %r4
	CHECK	%r3, %r4, "index on (Rn)+: the base steps by the operand size"
	moval	idx_pointer, %r3
	movl	*(%r3)+[%r1], %r0
	CHECK	%r0, $0x0f0e0d0c, "index on @(Rn)+"
	movl	$1, %r1
	incl	idx_data+0x10[%r1]
	CHECK	idx_data+0x14, $0x17161515, "index on a modify operand"
	clrw	idx_data+0x10[%r1]
	CHECK	idx_data+0x10, $0x00001110, "index on a write operand"

# CALLS, CALLG, RET -----------------------------------------------------------
	movl	$0x1234, %r2
	movl	%ap, %r9
	movl	%sp, %r6
	pushl	$7
	pushl	$9
	calls	$2, callee
	CHECK	%r0, $16, "calls: the callee saw its arguments"
	CHECK	%r2, $0x1234, "ret restores r2"
	CHECK	%sp, %r6, "ret from calls removes the argument list"
	moval	arglist, %r7
	callg	arglist, callee
	CHECK	%r0, $5, "callg: the callee saw the list"
	CHECK	%sp, %r6, "callg leaves sp"
	moval	frame_copy, %r8
	CHECK	(%r8), $0, "frame: condition handler 0"
	CHECK	4(%r8), $0x20040000, "frame: mask/PSW longword of CALLS"
	CHECK	8(%r8), %r9, "frame: saved AP"

# A stack that is not longword aligned: the frame keeps the alignment bits
# and RET gives SP back exactly.
	movl	%sp, %r6
	subl2	$2, %sp
	movl	%sp, %r7
	pushl	$7
	pushl	$9
	calls	$2, callee
	CHECK	%r0, $16, "unaligned calls: the callee saw its arguments"
	CHECK	%sp, %r7, "unaligned calls: ret gives sp back"
	CHECK	4(%r8), $0xa0040000, "unaligned calls: alignment bits in the frame"
	movl	%r6, %sp

# A frame that crosses a page boundary: the argument count at the start of
# a page, the rest of the frame in the page below.
	bicl3	$0x1ff, %sp, %r7
	subl2	$0x200 - 12, %r7
	movl	%r7, %sp
	pushl	$7
	pushl	$9
	calls	$2, callee
	CHECK	%r0, $16, "frame across pages: the callee saw its arguments"
	CHECK	%sp, %r7, "frame across pages: ret gives sp back"
	movl	%r6, %sp

# Every register a procedure may save, saved and restored.
	subl2	$48, %sp
	movc3	$48, reg_values, (%sp)
	popr	$0x0fff
	calls	$0, trash_all
	pushr	$0x0fff
	cmpc3	$48, (%sp), reg_values
	CHECK_CC $4, "ret restores r0 to r11"
	movl	%r6, %sp

	movl	failures, %r0
	ret

# trash_all(): saves and clears r0 to r11.
	.align	1
trash_all:
	.word	0x0fff
	clrq	%r0
	clrq	%r2
	clrq	%r4
	clrq	%r6
	clrq	%r8
	clrq	%r10
	ret

# callee(a, b): returns a + b; saves r2; trashes r2.  Copies its frame.
	.align	1
callee:
	.word	0x0004
	movl	(%ap), %r1
	cmpl	%r1, $2
	bneq	1f
	movq	(%fp), frame_copy	# handler and mask/PSW
	movl	8(%fp), frame_copy+8	# saved AP
1:	addl3	4(%ap), 8(%ap), %r0
	clrl	%r2
	ret

	.data
arglist:
	.long	3, 2, 3
frame_copy:
	.space	12
idx_data:
	.byte	0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07
	.byte	0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f
	.byte	0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17
idx_pointer:
	.long	idx_data
reg_values:
	.long	0x100, 0x101, 0x102, 0x103, 0x104, 0x105
	.long	0x106, 0x107, 0x108, 0x109, 0x10a, 0x10b
