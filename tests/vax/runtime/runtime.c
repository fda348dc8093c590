/* The guest side of the runtime: output into the mailbox buffer and abort().
 * Layout in vax_guest.h. */
#include <stdlib.h>

#include "fmt.h"
#include "vax_guest.h"

void fmt_putc(char c)
{
    unsigned int n = vax_out_length;
    if (n < VAX_GUEST_OUT_CAPACITY)
        vax_out_buffer[n] = (unsigned char)c;
    /* Count dropped bytes too, so the harness can tell the output overflowed;
     * stop short of wrapping to zero. */
    if (n != 0xFFFFFFFFu)
        vax_out_length = n + 1;
}

_Noreturn void abort(void)
{
    vax_status = VAX_GUEST_STATUS_ABORTED;
    for (;;)
        __asm__ volatile("halt");
}
