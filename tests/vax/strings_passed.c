/* What strings.c prints on the guest when every check passes. */
#include "fmt.h"

int main(void)
{
    fmt_printf("string instructions: all checks passed\n");
    return 0;
}
