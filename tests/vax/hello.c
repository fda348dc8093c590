/* The smallest guest program: prints a greeting and returns 0. */
#include "fmt.h"

int main(void)
{
    fmt_puts("hello, world\n");
    return 0;
}
