# Access modes and processor registers: REI to user mode and CHMK back,
# CHMU from kernel mode, REI's checks, privileged instructions in user mode,
# MTPR/MFPR, software interrupts taken at the right IPL, an AST delivered by
# REI, PROBE, and an SVPCTX/LDPCTX round trip.  main returns the number of
# failed checks.

	.include "cpu_test.inc"

	.set	PSL_USER, 0x03c00000		# current and previous mode user, IPL 0

	.text
	.globl	main
	.align	1
main:
	.word	0x0ffc
	calls	$0, install_scb
	mtpr	$kstack_end, $0			# KSP (we are on the interrupt stack)
	mtpr	$ustack_end, $3			# USP
	mtpr	$4, $19				# ASTLVL: none pending

# REI to user mode.
	pushl	$PSL_USER
	pushab	user1
	rei
user1:	movpsl	%r0
	bicl2	$~0x07ff0000, %r0
	CHECK	%r0, $PSL_USER, "REI reached user mode"
	CHECK	%sp, $ustack_end, "user mode runs on the user stack"
	RESUME_AT 0
	chmk	$7
k1:	EXPECT	$0x40, $k1, 1, "chmk"
	CHECK	exc_frame, $7, "chmk pushes its code"
	bicl3	$~0x07ff0000, exc_frame+8, %r0
	CHECK	%r0, $PSL_USER, "chmk pushes the user PSL"
	RESUME_AT 1f
p1:	mfpr	$18, %r0
1:	EXPECT	$0x10, $p1, 0, "mfpr in user mode"
	RESUME_AT 1f
p2:	halt
1:	EXPECT	$0x10, $p2, 0, "halt in user mode"
	RESUME_AT 1f
	pushl	$0				# a kernel PSL
	pushab	1f
p3:	rei
1:	EXPECT	$0x18, $p3, 0, "rei to a more privileged mode"
	addl2	$8, %sp
	moval	kernel1, scb+0x40		# the next CHMK comes back here
	chmk	$0
	.align	2				# an SCB vector is longword aligned
kernel1:
	addl2	$12, %sp			# code, PC and PSL
	calls	$0, install_scb
	movpsl	%r0
	bicl2	$~0x07ff0000, %r0
	CHECK	%r0, $0x00c00000, "chmk reached kernel mode from user"
	CHECK	%sp, $kstack_end, "kernel mode runs on the kernel stack"

# CHMU from kernel mode stays in kernel mode.
	RESUME_AT 0
	chmu	$5
c1:	EXPECT	$0x4c, $c1, 1, "chmu from kernel mode"
	CHECK	exc_frame, $5, "chmu pushes its code"
	CHECK	%sp, $kstack_end, "chmu from kernel used the kernel stack"

# MTPR and MFPR.
	mtpr	$1, $18
	mfpr	$18, %r0
	CHECK	%r0, $1, "mtpr #1 to IPL"
	RESUME_AT 1f
a1:	mtpr	$5, $19
1:	EXPECT	$0x18, $a1, 0, "ASTLVL above 4"
	RESUME_AT 1f
a2:	mfpr	$57, %r0
1:	EXPECT	$0x18, $a2, 0, "mfpr of TBIA"
	RESUME_AT 1f
a3:	mtpr	$0, $128
1:	EXPECT	$0x18, $a3, 0, "processor register 128"
	mtpr	$31, $18			# no software interrupt while SISR is set
	mtpr	$0x1235, $21
	mfpr	$21, %r0
	CHECK	%r0, $0x1234, "SISR keeps bits 15:1"
	mtpr	$0, $21

# Software interrupts: requested at IPL 4, taken when the IPL drops.
	mtpr	$4, $18
	RESUME_AT 0
	mtpr	$3, $20				# SIRR: level 3
	mfpr	$21, %r0
	CHECK	%r0, $8, "SIRR requests level 3"
	CHECK	exc_count, $0, "level 3 waits at IPL 4"
	mtpr	$2, $18
si1:	EXPECT	$0x8c, $si1, 0, "software interrupt level 3"
	bicl3	$~0x001f0000, exc_frame+4, %r0
	CHECK	%r0, $0x00020000, "the interrupted PSL had IPL 2"
	mfpr	$21, %r0
	CHECK	%r0, $0, "taking the interrupt cleared its request"
	mfpr	$18, %r0
	CHECK	%r0, $2, "REI restored IPL 2"

# An AST: REI to user mode with ASTLVL 3 requests software level 2; its
# handler sets ASTLVL back to 4, as a system's AST delivery does.
	moval	ast_handler, scb+0x88
	mtpr	$0, $18
	mtpr	$3, $19
	pushl	$PSL_USER
	pushab	user2
	rei
user2:	CHECK	ast_count, $1, "AST delivered once"
	CHECK	ast_pc, $user2, "AST taken before the first user instruction"
	moval	kernel2, scb+0x40
	chmk	$0
	.align	2
kernel2:
	addl2	$12, %sp
	calls	$0, install_scb
	mtpr	$4, $19

# PROBE with memory management off: everything is accessible.
	prober	$3, $4, probe_data
	CHECK_CC $0, "prober: accessible"
	probew	$3, $4, probe_data
	CHECK_CC $0, "probew: accessible"

# SVPCTX then LDPCTX: the registers come back from the PCB.
	mtpr	$pcb, $16
	movl	$0x04000000, pcb+84		# ASTLVL 4 in the P0LR longword
	movpsl	%r9
	bicl2	$0xf, %r9
	pushl	%r9
	pushab	resumed
	movl	$0x1234, %r3
	movl	%fp, %r10
	svpctx
	movpsl	%r0
	bicl2	$~0x041f0000, %r0
	CHECK	%r0, $0x04010000, "svpctx: interrupt stack, IPL 1"
	CHECK	pcb+28, $0x1234, "svpctx saved r3"
	clrl	%r3
	ldpctx
	rei
resumed:
	CHECK	%r3, $0x1234, "ldpctx restored r3"
	CHECK	%fp, %r10, "ldpctx restored fp"
	CHECK	%sp, $kstack_end, "ldpctx: the kernel stack"

	movl	failures, %r0
	ret

	.align	2
ast_handler:
	movl	(%sp), ast_pc
	incl	ast_count
	mtpr	$4, $19
	rei

	.data
	.align	2
ast_count:	.long	0
ast_pc:		.long	0
probe_data:	.long	0
pcb:		.space	96

	.bss
	.align	2
kstack:	.space	4096
kstack_end:
ustack:	.space	4096
ustack_end:
