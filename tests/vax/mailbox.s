# Assembly guest program: main writes its own text straight into the output
# buffer, without the C runtime, and returns 7.  See vax_guest.h.

	.text
	.globl	main
	.type	main,@function
main:
	.word	0			# entry mask: saves no register
	movc3	$len,text,vax_out_buffer
	movl	$len,vax_out_length
	movl	$7,%r0
	ret
	.size	main,.-main

	.section .rodata
text:	.ascii	"assembled\n"
	.set	len,.-text
