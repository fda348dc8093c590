/* Output sections of every guest program, included by vax.ld and vax-rom.ld.
   Code and constants go to the region "code" (RAM or ROM), data and .bss to
   "ram".  crt0.s copies .data from __data_load to __data_start when the two
   differ, and clears __bss_start..__bss_end. */
.text : {
  KEEP(*(.text.start))          /* _start: the first byte of the image */
  *(.text .text.*)
} > code

.rodata : { *(.rodata .rodata.*) } > code

/* No start-up runs constructors: refuse programs that need them. */
.init_array : { *(.init_array*) *(.ctors*) } > code
ASSERT(SIZEOF(.init_array) == 0, "guest programs cannot have constructors")

.data : ALIGN(4) {
  __data_start = .;
  *(.data .data.*)
  . = ALIGN(4);
  __data_end = .;
} > ram AT > code
__data_load = LOADADDR(.data);

.bss (NOLOAD) : ALIGN(4) {
  __bss_start = .;
  *(.bss .bss.* COMMON)
  . = ALIGN(4);
  __bss_end = .;
} > ram
_end = .;

/* Nothing unwinds, and notes and comments are not part of the image. */
/DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) *(.eh_frame_hdr) }
