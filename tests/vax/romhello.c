/* A ROM-resident guest program: code and constants in the boot ROM window,
 * initialised data copied to RAM and .bss cleared by the start-up. */
#include "fmt.h"

static int calls = 3;           /* .data: must be copied out of the ROM */
int romhello_scratch[64];       /* .bss: must read as zero (global, so GCC
                                   cannot assume it) */

int main(void)
{
    int sum = 0;
    for (int i = 0; i < 64; i++)
        sum += romhello_scratch[i];
    calls++;
    fmt_printf("from ROM: data %d bss %d\n", calls, sum);
    return calls;
}
