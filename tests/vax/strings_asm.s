# Character-string instructions and the emulated-instruction trap, driven
# from strings.c.  Each str_* routine runs one instruction on its arguments
# and stores R0..R5 and the PSL (condition codes in bits 3:0) in regs[0..6].
# The rest sets up what the fault and trap tests need: an SCB, page tables
# that map the first 2 MB one to one, and the exception handlers.

	.set	PR_P0BR, 8
	.set	PR_P0LR, 9
	.set	PR_P1BR, 10
	.set	PR_P1LR, 11
	.set	PR_SBR, 12
	.set	PR_SLR, 13
	.set	PR_SCBB, 17
	.set	PR_MAPEN, 56
	.set	PR_TBIA, 57
	.set	PR_TBIS, 58
	.set	PAGES, 4096			# 2 MB of 512-byte pages
	.set	PTE_VALID, 0x80000000
	.set	PTE_UW_M, 0x24000000		# protection UW, modified
	.set	PSL_FPD, 0x08000000

	# R0..R5 and the PSL after the instruction into the regs argument at
	# argoff(ap); the PSL first, before anything changes the codes.
	.macro	SAVE_REGS argoff
	movpsl	%r7
	movl	\argoff(%ap),%r6
	movq	%r0,(%r6)
	movq	%r2,8(%r6)
	movq	%r4,16(%r6)
	movl	%r7,24(%r6)
	clrl	%r0
	.endm

	.text

	.globl	str_movc3
	.type	str_movc3,@function
# str_movc3(len, src, dst, regs)
str_movc3:
	.word	0x00fc
	.globl	str_movc3_instruction
str_movc3_instruction:
	movc3	4(%ap),*8(%ap),*12(%ap)
	.globl	str_movc3_end
str_movc3_end:
	SAVE_REGS 16
	ret
	.size	str_movc3,.-str_movc3

	.globl	str_movc5
	.type	str_movc5,@function
# str_movc5(srclen, src, fill, dstlen, dst, regs)
str_movc5:
	.word	0x00fc
	movc5	4(%ap),*8(%ap),12(%ap),16(%ap),*20(%ap)
	SAVE_REGS 24
	ret
	.size	str_movc5,.-str_movc5

	.globl	str_cmpc3
	.type	str_cmpc3,@function
# str_cmpc3(len, s1, s2, regs)
str_cmpc3:
	.word	0x00fc
	cmpc3	4(%ap),*8(%ap),*12(%ap)
	SAVE_REGS 16
	ret
	.size	str_cmpc3,.-str_cmpc3

	.globl	str_cmpc5
	.type	str_cmpc5,@function
# str_cmpc5(len1, s1, fill, len2, s2, regs)
str_cmpc5:
	.word	0x00fc
	cmpc5	4(%ap),*8(%ap),12(%ap),16(%ap),*20(%ap)
	SAVE_REGS 24
	ret
	.size	str_cmpc5,.-str_cmpc5

	.globl	str_locc
	.type	str_locc,@function
# str_locc(char, len, addr, regs)
str_locc:
	.word	0x00fc
	locc	4(%ap),8(%ap),*12(%ap)
	SAVE_REGS 16
	ret
	.size	str_locc,.-str_locc

	.globl	str_skpc
	.type	str_skpc,@function
# str_skpc(char, len, addr, regs)
str_skpc:
	.word	0x00fc
	skpc	4(%ap),8(%ap),*12(%ap)
	SAVE_REGS 16
	ret
	.size	str_skpc,.-str_skpc

	.globl	str_scanc
	.type	str_scanc,@function
# str_scanc(len, addr, table, mask, regs)
str_scanc:
	.word	0x00fc
	scanc	4(%ap),*8(%ap),*12(%ap),16(%ap)
	SAVE_REGS 20
	ret
	.size	str_scanc,.-str_scanc

	.globl	str_spanc
	.type	str_spanc,@function
# str_spanc(len, addr, table, mask, regs)
str_spanc:
	.word	0x00fc
	spanc	4(%ap),*8(%ap),*12(%ap),16(%ap)
	SAVE_REGS 20
	ret
	.size	str_spanc,.-str_spanc

# ---------------------------------------------------------------------------
# SCB and memory management

	.globl	scb_init
	.type	scb_init,@function
# scb_init(): every vector to bad_exception, translation not valid to
# tnv_handler, the emulation vectors to their handlers.
scb_init:
	.word	0x0004
	moval	scb,%r0
	clrl	%r2
1:	moval	bad_exception,(%r0)[%r2]
	aoblss	$128,%r2,1b
	moval	tnv_handler,0x24(%r0)
	moval	emul_handler,0xc8(%r0)
	moval	emul_fpd_handler,0xcc(%r0)
	mtpr	%r0,$PR_SCBB
	ret
	.size	scb_init,.-scb_init

	.globl	mmu_on
	.type	mmu_on,@function
# mmu_on(): system space and P0 space both map the first 2 MB one to one.
mmu_on:
	.word	0x000c
	clrl	%r2
1:	bisl3	$PTE_VALID|PTE_UW_M,%r2,spt[%r2]
	bisl3	$PTE_VALID|PTE_UW_M,%r2,p0pt[%r2]
	aoblss	$PAGES,%r2,1b
	moval	spt,%r0
	mtpr	%r0,$PR_SBR
	mtpr	$PAGES,$PR_SLR
	moval	p0pt,%r0
	bisl2	$0x80000000,%r0		# the P0 table as a system address
	mtpr	%r0,$PR_P0BR
	mtpr	$PAGES,$PR_P0LR
	mtpr	$0x80000000,$PR_P1BR
	mtpr	$0x200000,$PR_P1LR	# no P1 page
	mtpr	$1,$PR_MAPEN
	mtpr	$0,$PR_TBIA
	ret
	.size	mmu_on,.-mmu_on

	.globl	mmu_off
	.type	mmu_off,@function
mmu_off:
	.word	0
	mtpr	$0,$PR_MAPEN
	ret
	.size	mmu_off,.-mmu_off

	.globl	page_invalidate
	.type	page_invalidate,@function
# page_invalidate(address): the P0 page holding address becomes not valid.
page_invalidate:
	.word	0x0004
	movl	4(%ap),%r0
	ashl	$-9,%r0,%r2
	bicl2	$PTE_VALID,p0pt[%r2]
	mtpr	%r0,$PR_TBIS
	ret
	.size	page_invalidate,.-page_invalidate

# Translation not valid: note the fault and the string registers, make the
# page valid and resume the instruction (REI with the saved PSL, whose FPD
# tells the instruction to continue from R0..R5).
	.align	2
tnv_handler:
	movq	%r0,fault_regs
	movq	%r2,fault_regs+8
	movq	%r4,fault_regs+16
	incl	fault_count
	movl	4(%sp),%r0		# the virtual address
	movl	%r0,fault_va
	movl	12(%sp),fault_psl
	ashl	$-9,%r0,%r1
	bisl2	$PTE_VALID,p0pt[%r1]
	mtpr	%r0,$PR_TBIS
	movq	fault_regs,%r0		# the string state as it was
	addl2	$8,%sp			# drop parameter and address
	rei

	.align	2
bad_exception:
	movl	(%sp),bad_frame
	movl	4(%sp),bad_frame+4
	halt

# ---------------------------------------------------------------------------
# The emulated-instruction trap

	.globl	emul_test
	.type	emul_test,@function
# emul_test(): MOVP, CVTPL to a register and to memory, then MOVP resumed
# with FPD set; the handlers keep each frame in emul_frames / emul_fpd_frame.
emul_test:
	.word	0x0ffc
	movpsl	emul_psl
	movl	%sp,emul_sp
	movl	$0x11111111,-16(%sp)	# the frame leaves these two alone
	movl	$0x22222222,-12(%sp)
	.globl	emul_movp
emul_movp:
	movp	$3,packed_src,packed_dst
	.globl	emul_movp_next
emul_movp_next:
	movl	%sp,emul_sp_after
	movl	$0x5a5a5a5a,%r5
	.globl	emul_cvtpl_reg
emul_cvtpl_reg:
	cvtpl	$3,packed_src,%r5
	.globl	emul_cvtpl_mem
emul_cvtpl_mem:
	cvtpl	$3,packed_src,cvt_dst
	movpsl	%r0			# MOVP again, entered with FPD set
	bisl2	$PSL_FPD,%r0
	pushl	%r0
	pushab	emul_movp
	rei
	.globl	emul_fpd_back
emul_fpd_back:
	ret
	.size	emul_test,.-emul_test

# 12-longword frame: keep it, then continue after the instruction.
	.align	2
emul_handler:
	movpsl	emul_handler_psl
	movl	emul_count,%r0
	mull2	$48,%r0
	movab	emul_frames[%r0],%r0
	movl	%sp,%r1
	movl	$12,%r2
1:	movl	(%r1)+,(%r0)+
	sobgtr	%r2,1b
	incl	emul_count
	movl	40(%sp),%r0		# the next instruction
	movl	44(%sp),%r1		# the PSL
	addl2	$48,%sp
	pushl	%r1
	pushl	%r0
	rei

# 2-longword frame of a resumed instruction: keep it and go back to the test.
	.align	2
emul_fpd_handler:
	movq	(%sp),emul_fpd_frame
	movab	emul_fpd_back,(%sp)
	bicl2	$PSL_FPD,4(%sp)
	rei

	.data
	.globl	packed_src
packed_src:
	.byte	0x12,0x3c		# +123
packed_dst:
	.byte	0,0

	.bss
	.p2align 9
	.globl	spt, p0pt, scb
spt:	.space	PAGES*4
p0pt:	.space	PAGES*4
scb:	.space	512
	.p2align 2
	.globl	fault_count, fault_va, fault_psl, fault_regs, bad_frame
fault_count:	.space	4
fault_va:	.space	4
fault_psl:	.space	4
fault_regs:	.space	24
bad_frame:	.space	8
	.globl	emul_psl, emul_sp, emul_sp_after, emul_count, emul_frames
	.globl	emul_fpd_frame, emul_handler_psl, cvt_dst
emul_psl:	.space	4
emul_sp:	.space	4
emul_sp_after:	.space	4
emul_count:	.space	4
emul_frames:	.space	3*48
emul_fpd_frame:	.space	8
emul_handler_psl: .space 4
cvt_dst:	.space	4
