# Memory management with a page table: translation-not-valid and access
# violation faults with their parameters and addresses, length violations,
# a faulting page-table page, the modify bit, an unaligned write into an
# invalid page, PROBE, instruction fetch from a page user mode may not
# read, and CHMK onto an invalid kernel stack.  P0 space maps the first 2 MB
# one to one; main returns the number of failed checks.

	.include "cpu_test.inc"

	.set	PTE_V, 0x80000000
	.set	PROT_KW, 0x10000000		# protection codes in bits 30:27
	.set	PROT_KR, 0x18000000
	.set	PROT_UW, 0x20000000
	.set	PROT_UR, 0x78000000
	.set	PTE_M, 0x04000000
	.set	PAGES, 4096			# 2 MB of P0 space
	.set	PSL_USER, 0x03c00000
	.set	far_page, 0x180000		# its PTE is in the 25th page-table page

	.text
	.globl	main
	.align	1
main:
	.word	0x0ffc
	calls	$0, install_scb

# The page tables: P0 one to one and user-writable; the P0 table lives in
# system space, whose table maps it.
	moval	p0pt, %r0
	clrl	%r1
1:	bisl3	$PTE_V|PROT_UW, %r1, (%r0)+
	aoblss	$PAGES, %r1, 1b
	moval	spt, %r0
	ashl	$-9, $p0pt, %r1
	clrl	%r2
2:	bisl3	$PTE_V|PROT_KW, %r1, (%r0)+
	incl	%r1
	aoblss	$PAGES/128, %r2, 2b
	mtpr	$spt, $12			# SBR
	mtpr	$PAGES/128, $13			# SLR
	mtpr	$0x80000000, $8			# P0BR: system space
	mtpr	$PAGES, $9			# P0LR
	mtpr	$0x200000, $11			# P1LR: no P1 space
	mtpr	$1, $56				# MAPEN

# Translation not valid, for a read and for a write.
	moval	page_a, %r0
	movl	$PROT_UW, %r1			# not valid
	jsb	set_pte
	RESUME_AT 1f
t1:	movl	page_a, %r5
1:	EXPECT	$0x24, $t1, 2, "read of an invalid page"
	CHECK	exc_frame, $0, "read: parameter 0"
	CHECK	exc_frame+4, $page_a, "read: the faulting address"
	RESUME_AT 1f
t2:	clrl	page_a+8
1:	EXPECT	$0x24, $t2, 2, "write to an invalid page"
	CHECK	exc_frame, $4, "write: parameter 4"
	CHECK	exc_frame+4, $page_a+8, "write: the faulting address"

# Access violation: a write to a kernel read-only page.
	moval	page_b, %r0
	movl	$PTE_V|PROT_KR, %r1
	jsb	set_pte
	RESUME_AT 1f
t3:	clrl	page_b
1:	EXPECT	$0x20, $t3, 2, "write to a read-only page"
	CHECK	exc_frame, $4, "access violation of a write: parameter 4"

# Length violation beyond P0LR.
	RESUME_AT 1f
t4:	movl	*$0x200000, %r5
1:	EXPECT	$0x20, $t4, 2, "beyond P0LR"
	CHECK	exc_frame, $1, "length violation: parameter 1"
	CHECK	exc_frame+4, $0x200000, "length violation: the address"

# A longword across a page boundary into an invalid page.
	moval	page_d, %r0
	movl	$PROT_UW, %r1
	jsb	set_pte
	RESUME_AT 1f
t5:	movl	page_c+0x1fe, %r5
1:	EXPECT	$0x24, $t5, 2, "read across into an invalid page"
	CHECK	exc_frame+4, $page_c+0x202, "the second page's address"
	movl	$0x11223344, page_c+0x1fc
	RESUME_AT 1f
t6:	movl	$0xaabbccdd, page_c+0x1fe
1:	EXPECT	$0x24, $t6, 2, "write across into an invalid page"
	CHECK	page_c+0x1fc, $0x11223344, "the first page is unchanged"

# A write after a read sets the PTE's modify bit.
	moval	page_e, %r0
	movl	$PTE_V|PROT_UW, %r1
	jsb	set_pte
	movl	page_e, %r5
	ashl	$-9, $page_e, %r0
	bicl3	$~PTE_M, p0pt[%r0], %r1
	CHECK	%r1, $0, "a read leaves the modify bit"
	movl	$1, page_e
	bicl3	$~PTE_M, p0pt[%r0], %r1
	CHECK	%r1, $PTE_M, "a write sets the modify bit"

# PROBE in user mode and kernel mode.
	moval	page_f, %r0
	movl	$PTE_V|PROT_UR, %r1
	jsb	set_pte
	prober	$3, $4, page_b
	CHECK_CC $0x4, "prober user of a kernel read-only page"
	prober	$0, $4, page_b
	CHECK_CC $0x0, "prober kernel of a kernel read-only page"
	probew	$3, $4, page_f
	CHECK_CC $0x4, "probew user of a user read-only page"
	prober	$3, $4, page_a
	CHECK_CC $0x0, "prober passes a page that is only not valid"
	prober	$3, $0x200, page_a+0x100
	CHECK_CC $0x4, "prober checks the last byte's page"

# A page-table page that is not valid.
	bicl2	$PTE_V, spt+4*(0x180000/0x10000)
	mtpr	$0, $57				# TBIA
	RESUME_AT 1f
t7:	movl	*$0x180000, %r5
1:	EXPECT	$0x24, $t7, 2, "PTE in an invalid page-table page"
	CHECK	exc_frame, $2, "the fault concerns the PTE: parameter 2"
	CHECK	exc_frame+4, $0x180000, "the original address"
	RESUME_AT 1f
t8:	prober	$0, $4, far_page
1:	EXPECT	$0x24, $t8, 2, "prober of a page whose PTE is not valid"
	bisl2	$PTE_V, spt+4*(0x180000/0x10000)
	mtpr	$0, $57

# User mode: instruction fetch from a kernel read-only page, then CHMK
# onto a kernel stack in an invalid page.  Both faults use the interrupt
# stack; a reserved instruction comes back to kernel mode.
	moval	kr_code, %r0
	movl	$PTE_V|PROT_KR, %r1
	jsb	set_pte
	bisl2	$1, scb+0x20
	bisl2	$1, scb+0x24
	moval	kernel_back+1, scb+0x10
	mtpr	$page_a+512, $0			# KSP in the invalid page a
	mtpr	$ustack_end, $3
	pushl	$PSL_USER
	pushab	user1
	rei
user1:	RESUME_AT after_kr
	jmp	kr_code
after_kr:
	CHECK	kr_executed, $0, "user mode ran kernel read-only code"
	EXPECT	$0x20, $kr_code, 2, "user fetch from a kernel read-only page"
	CHECK	exc_frame, $0, "fetch: parameter 0"
	CHECK	exc_frame+4, $kr_code, "fetch: the address"
	RESUME_AT 1f
t9:	chmk	$1
1:	EXPECT	$0x24, $t9, 2, "chmk onto an invalid kernel stack"
	CHECK	exc_frame, $4, "chmk stack: parameter 4"
	CHECK	exc_frame+4, $page_a+511, "chmk stack: new SP - 1"
	.byte	0x57				# back to kernel mode

	.align	2
kernel_back:
	addl2	$8, %sp
	calls	$0, install_scb
	mtpr	$0, $56				# MAPEN off
	movl	failures, %r0
	ret

# set_pte: r0 = virtual address, r1 = the PTE's bits 31:27 (valid,
# protection); the PFN is the page number (one to one).  Invalidates the
# page's TB entry.
set_pte:
	ashl	$-9, %r0, %r2
	bisl3	%r1, %r2, p0pt[%r2]
	mtpr	%r0, $58			# TBIS
	rsb

	.align	9
kr_code:
	movl	$1, kr_executed
	jmp	after_kr

	.data
kr_executed:	.long	0

	.bss
	.align	9
p0pt:	.space	4*PAGES
spt:	.space	4*PAGES/128
	.align	9
page_a:	.space	512
page_b:	.space	512
page_c:	.space	512
page_d:	.space	512
page_e:	.space	512
page_f:	.space	512
ustack:	.space	2048
ustack_end:
