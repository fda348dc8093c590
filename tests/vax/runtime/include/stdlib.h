/* abort() of the guest runtime, so that a program includes <stdlib.h> alike in
 * its guest and its native build. */
#ifndef VAX_GUEST_STDLIB_H
#define VAX_GUEST_STDLIB_H

/* Marks the mailbox VAX_GUEST_STATUS_ABORTED and halts. */
_Noreturn void abort(void);

#endif
