/* The C side of the CPU's assembly tests: failure reports.  A test's main
 * (in assembly) returns the number of failed checks. */
#include "fmt.h"

int failures;

void check_failed(const char *what, unsigned actual, unsigned expected)
{
    failures++;
    fmt_printf("FAIL %s: got %08x, want %08x\n", what, actual, expected);
}
