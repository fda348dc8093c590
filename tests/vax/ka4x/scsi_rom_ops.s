# The interrupt handler of scsi_rom.c for the 53C94: count the interrupt,
# keep the status register, then read the interrupt register, which hands
# over the causes and acknowledges them.

	.text
	.align	2
	.globl	scsi_isr
	.type	scsi_isr,@function
scsi_isr:
	incl	scsi_interrupts
	movl	*$0x200C0090,scsi_isr_status	# register 4, status
	movl	*$0x200C0094,scsi_isr_causes	# register 5, interrupt
	rei

	.bss
	.align	2
	.globl	scsi_interrupts
scsi_interrupts:
	.space	4
	.globl	scsi_isr_status
scsi_isr_status:
	.space	4
	.globl	scsi_isr_causes
scsi_isr_causes:
	.space	4
