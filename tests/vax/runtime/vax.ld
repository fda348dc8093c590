/* A guest program run from RAM: linked, loaded and entered at 0x1000.  The
   raw image (objcopy -O binary) starts with _start. */
OUTPUT_FORMAT("elf32-vax")
OUTPUT_ARCH(vax)
ENTRY(_start)
INCLUDE layout.ld

MEMORY
{
  /* From the load address up to the stack's lowest address. */
  ram (rwx) : ORIGIN = 0x00001000, LENGTH = 0x000EF000
}

REGION_ALIAS("code", ram)

SECTIONS
{
  INCLUDE sections.ld
}
