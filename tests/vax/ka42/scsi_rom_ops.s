# The interrupt handler of scsi_rom.c for the first NCR 5380 bus: count the
# interrupt, keep the bus and status register, and read the reset
# parity/interrupt register, which clears the request.

	.text
	.align	2
	.globl	scsi_isr
	.type	scsi_isr,@function
scsi_isr:
	incl	scsi_interrupts
	movl	*$0x200C0094,scsi_isr_bsr	# register 5, bus and status
	tstl	*$0x200C009C			# register 7, reset parity/interrupt
	rei

	.bss
	.align	2
	.globl	scsi_interrupts
scsi_interrupts:
	.space	4
	.globl	scsi_isr_bsr
scsi_isr_bsr:
	.space	4
