/* A guest program resident in the KA42 boot ROM window: code and constants
   are linked at 0x20040000 and the raw image is loaded there as the ROM; the
   start-up copies .data to RAM at 0x1000 and clears .bss after it. */
OUTPUT_FORMAT("elf32-vax")
OUTPUT_ARCH(vax)
ENTRY(_start)
INCLUDE layout.ld

MEMORY
{
  rom (rx)  : ORIGIN = 0x20040000, LENGTH = 0x00040000
  ram (rwx) : ORIGIN = 0x00001000, LENGTH = 0x000EF000
}

REGION_ALIAS("code", rom)

SECTIONS
{
  INCLUDE sections.ld
}
