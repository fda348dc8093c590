# A boot ROM of our own for the KA41 boards, laid out as the board's
# firmware is: a branch over the image's second longword, where BOOT marks
# the model, then the code.  It stores what it sees in RAM and halts:
#   0x1000  the second ROM longword, read through the ROM window
#   0x1004  the SID (processor register 62)
#   0x1008  the configuration and test register (0x20020000)
#   0x100C  the first longword of option ROM slot 0 (0x20100000)
#   0x1010  0x600D when the code ran to its end

	.text
	.globl	_start
	.type	_start,@function
_start:
	brb	1f
	.word	0			# never run
	.long	0x12345678		# the model mark: what BOOT leaves here
1:	movl	*$0x20040004,*$0x1000
	mfpr	$62,*$0x1004
	movl	*$0x20020000,*$0x1008
	movl	*$0x20100000,*$0x100c
	movl	$0x600d,*$0x1010
	halt
	.size	_start,.-_start
