# Queue instructions: absolute INSQUE/REMQUE, and the self-relative
# interlocked forms with empty queues, the busy interlock and the
# condition codes.  main returns the number of failed checks.

	.include "cpu_test.inc"

# The queues come first, so that link differences are known constants.
	.data
	.align	3
head:	.long	0, 0
ent_a:	.long	0, 0
ent_b:	.long	0, 0
qhead:	.quad	0
qa:	.quad	0
qb:	.quad	0
qc:	.quad	0


	.text
	.globl	main
	.align	1
main:
	.word	0x0ffc

# Absolute queue: header, then a and b inserted at the tail.
	moval	head, %r2
	movl	%r2, head
	movl	%r2, head+4
	insque	ent_a, head
	CHECK_CC $0x4, "insque into an empty queue: Z"
	insque	ent_b, ent_a
	CHECK_CC $0x9, "insque after a: N C (successor below predecessor)"
	CHECK	head, $ent_a, "head -> a"
	CHECK	ent_a, $ent_b, "a -> b"
	CHECK	ent_b, $head, "b -> head"
	CHECK	head+4, $ent_b, "head <- b"
	remque	ent_a, %r3
	CHECK_CC $0x0, "remque a: not empty after"
	CHECK	%r3, $ent_a, "remque stores the entry"
	CHECK	head, $ent_b, "head -> b after remque"
	CHECK	ent_b+4, $head, "b <- head after remque"
	remque	ent_b, %r3
	CHECK_CC $0x4, "remque the last entry: Z"
	remque	head, %r3
	CHECK_CC $0x6, "remque from an empty queue: Z V"

# Self-relative queue at qhead (quadword aligned).
	clrq	qhead
	insqhi	qa, qhead
	CHECK_CC $0x4, "insqhi into an empty queue: Z"
	CHECK	qhead, $qa-qhead, "header -> qa (relative)"
	insqti	qb, qhead
	CHECK_CC $0x0, "insqti"
	CHECK	qhead+4, $qb-qhead, "header tail -> qb"
	CHECK	qa, $qb-qa, "qa -> qb"
	insqhi	qc, qhead
	CHECK	qhead, $qc-qhead, "insqhi puts qc first"
	remqti	qhead, %r3
	CHECK_CC $0x0, "remqti"
	CHECK	%r3, $qb, "remqti removes qb"
	CHECK	qhead+4, $qa-qhead, "tail is qa"
	remqhi	qhead, %r3
	CHECK	%r3, $qc, "remqhi removes qc"
	remqhi	qhead, %r3
	CHECK_CC $0x4, "remqhi of the last entry: Z"
	CHECK	%r3, $qa, "remqhi removes qa"
	CHECK	qhead, $0, "the queue is empty"
	remqhi	qhead, %r3
	CHECK_CC $0x6, "remqhi of an empty queue: Z V"
	CHECK	%r3, $qhead, "remqhi of an empty queue stores the header"

# The secondary interlock: a header with bit 0 set changes nothing.
	movl	$1, qhead
	insqhi	qa, qhead
	CHECK_CC $0x1, "insqhi busy: C"
	CHECK	qhead, $1, "insqhi busy changes nothing"
	remqhi	qhead, %r3
	CHECK_CC $0x3, "remqhi busy: V C"
	clrl	qhead

	movl	failures, %r0
	ret

