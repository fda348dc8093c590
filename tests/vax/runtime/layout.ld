/* Guest memory layout shared by vax.ld and vax-rom.ld.  vax_guest.h holds the
   same numbers for C and for the harnesses; the build compares the two. */
__stack_top    = 0x00100000;
__stack_size   = 0x00010000;
vax_status     = 0x00100000;
vax_result     = 0x00100004;
vax_out_length = 0x00100008;
vax_out_buffer = 0x00100010;
