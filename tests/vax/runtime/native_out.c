/* The native side of the runtime: a reference build prints to stdout. */
#include <stdio.h>

#include "fmt.h"

void fmt_putc(char c)
{
    putchar((unsigned char)c);
}
