# A boot ROM of our own for the KA43-A board (dunmar): it runs from the ROM
# window as the board's firmware would, with its own SCB in RAM that
# catches reserved operand faults, and stores what it sees in RAM for the
# script to check, then halts:
#   0x1000  the SID (processor register 62)
#   0x1004  the configuration and test register (0x20020000)
#   0x1008  the store's longword at 0x10000000 after a byte write at +3
#   0x100C  0x21000000, which reads 0
#   0x1010  0x200C00E0, where no row answers
#   0x1014  RAM at 0x4000 after writes through the memory alias
#   0x1018  RAM at 0x4004 read through the memory alias
#   0x101C  MFPR 26 (reads 0)
#   0x1020  faults of MTPR 26, 0x1024 of MTPR 35, 0x1028 of MFPR 35,
#   0x102C  of MTPR 62 (SID), 0x1030 of MFPR 63
#   0x1034  CADR after MTPR 0 (bits 3:2 always set)
#   0x1038  the system registers' +0x10 after a write (no storage there)
#   0x103C  the interrupt mask lane read back after a byte write
#   0x1040  the disk data buffer's last longword read back
#   0x1044  the network address ROM's first byte
#   0x1048  the memory alias at 0x28FFFFFC (above 8 MB of memory)
#   0x104C  1 when the interval timer's count (+0x1C, bits 31:16) is not 0
#   0x1050  0x600D when the code ran to its end

	.set	SCB, 0x2000		# page aligned, in RAM
	.set	FAULTS, 0x1100		# reserved operand faults taken
	.set	RESUME, 0x1104		# where the fault handler resumes

	.text
	.globl	_start
	.type	_start,@function
_start:
	movl	$0x8000,%sp
	moval	SCB,%r0			# every vector halts but the reserved operand's
	movl	$128,%r1
1:	moval	unexpected,(%r0)+
	sobgtr	%r1,1b
	moval	reserved_operand,*$SCB+0x18
	mtpr	$SCB,$17		# SCBB

	mfpr	$62,*$0x1000
	movl	*$0x20020000,*$0x1004
	clrl	*$0x10000000
	movl	$0x10000003,%r3		# byte operands through a register: the
	movb	$0xa5,(%r3)		# assembler sizes *$ by the operand
	movl	*$0x10000000,*$0x1008
	movl	*$0x21000000,*$0x100c
	movl	*$0x200c00e0,*$0x1010
	movl	$0x600df00d,*$0x28004000
	movl	$0x28004001,%r3
	movb	$0x77,(%r3)
	movl	*$0x4000,*$0x1014
	movl	$0x12345678,*$0x4004
	movl	*$0x28004004,*$0x1018

	mnegl	$1,%r2
	moval	2f,*$RESUME
	clrl	*$FAULTS
	mfpr	$26,%r2
2:	movl	%r2,*$0x101c

	moval	3f,*$RESUME		# one case per fault count
	clrl	*$FAULTS
	mtpr	$1,$26
3:	movl	*$FAULTS,*$0x1020
	moval	4f,*$RESUME
	clrl	*$FAULTS
	mtpr	$1,$35
4:	movl	*$FAULTS,*$0x1024
	moval	5f,*$RESUME
	clrl	*$FAULTS
	mfpr	$35,%r2
5:	movl	*$FAULTS,*$0x1028
	moval	6f,*$RESUME
	clrl	*$FAULTS
	mtpr	$1,$62
6:	movl	*$FAULTS,*$0x102c
	moval	7f,*$RESUME
	clrl	*$FAULTS
	mfpr	$63,%r2
7:	movl	*$FAULTS,*$0x1030

	mtpr	$0,$37			# CADR
	mfpr	$37,*$0x1034
	movl	$0x11112222,*$0x20080010
	movl	*$0x20080010,*$0x1038
	movl	$0x2008000c,%r3		# the interrupt mask lane
	movb	$0x5a,(%r3)
	movzbl	(%r3),*$0x103c
	clrb	(%r3)
	movl	$0xcafebabe,*$0x202efffc
	movl	*$0x202efffc,*$0x1040
	movl	$0x20090000,%r3
	movzbl	(%r3),*$0x1044
	movl	*$0x28fffffc,*$0x1048
	clrl	%r4
	bicl3	$0xffff,*$0x2008001c,%r2
	beql	8f
	incl	%r4
8:	movl	%r4,*$0x104c
	movl	$0x600d,*$0x1050
	halt
	.size	_start,.-_start

	.align	2
unexpected:
	halt

# Reserved operand fault: count it and resume at the case's next step.
	.align	2
reserved_operand:
	incl	*$FAULTS
	movl	*$RESUME,(%sp)
	rei
