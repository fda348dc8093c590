/* Memory layout shared by the VAX guest test programs and the harnesses that
 * run them.  A program image is loaded at its link address, entered at its
 * first byte in kernel mode with memory management off, and ends with HALT.
 * The mailbox below tells the harness how it ended and what it printed.
 *
 * The same numbers appear in layout.ld (the linker's view); the build checks
 * every linked program against this header.  C and C++ can include it. */
#ifndef VAX_GUEST_H
#define VAX_GUEST_H

/* Where a RAM program is linked and loaded; execution starts here. */
#define VAX_GUEST_LOAD_ADDR        0x00001000u
/* Where a ROM-resident program is linked (the KA42 boot ROM window); its
 * initialised data is copied to RAM at VAX_GUEST_LOAD_ADDR by the start-up. */
#define VAX_GUEST_ROM_ADDR         0x20040000u
#define VAX_GUEST_ROM_SIZE         0x00040000u
/* Initial stack pointer; the stack grows down and a program's image plus its
 * .bss must end below VAX_GUEST_STACK_TOP - VAX_GUEST_STACK_SIZE. */
#define VAX_GUEST_STACK_TOP        0x00100000u
#define VAX_GUEST_STACK_SIZE       0x00010000u

/* Mailbox: longwords written by the start-up, abort() and the output routine. */
#define VAX_GUEST_STATUS_ADDR      0x00100000u /* one of VAX_GUEST_STATUS_* */
#define VAX_GUEST_RESULT_ADDR      0x00100004u /* main's return value */
#define VAX_GUEST_OUT_LENGTH_ADDR  0x00100008u /* bytes printed so far */
#define VAX_GUEST_OUT_BUFFER_ADDR  0x00100010u /* the printed bytes */
#define VAX_GUEST_OUT_CAPACITY     0x00010000u
/* The output length counts every byte printed, also those past the capacity
 * that were dropped: a length above VAX_GUEST_OUT_CAPACITY means overflow. */

/* Memory a harness must give a guest program (covers the output buffer). */
#define VAX_GUEST_MEMORY_SIZE      0x00200000u

#define VAX_GUEST_STATUS_NONE      0u /* the start-up never ran */
#define VAX_GUEST_STATUS_STARTED   1u /* main was called and has not returned */
#define VAX_GUEST_STATUS_EXITED    2u /* main returned; the result is valid */
#define VAX_GUEST_STATUS_ABORTED   3u /* abort() was called */

#ifdef __vax__
/* The mailbox as the guest sees it; the symbols come from layout.ld. */
extern volatile unsigned int vax_status;
extern volatile unsigned int vax_result;
extern volatile unsigned int vax_out_length;
extern volatile unsigned char vax_out_buffer[VAX_GUEST_OUT_CAPACITY];
#endif

#endif
