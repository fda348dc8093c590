/* Unsigned 32-bit division and remainder.  GCC calls __udiv and __urem for
 * every unsigned '/' and '%' it cannot do with EDIV, and on this target they
 * normally come with the C library.  Plain shift-and-subtract: it needs no
 * division instruction, so it cannot call itself. */
#include <stdint.h>
#include <stdlib.h>

uint32_t __udiv(uint32_t dividend, uint32_t divisor);
uint32_t __urem(uint32_t dividend, uint32_t divisor);

static uint32_t divide(uint32_t dividend, uint32_t divisor, uint32_t *remainder)
{
    if (divisor == 0)
        abort();
    uint32_t quotient = 0, rest = 0;
    for (int bit = 31; bit >= 0; bit--) {
        /* rest < divisor, so doubling it may carry out of 32 bits; the carry
         * means it is certainly >= divisor, and the subtraction wraps right. */
        uint32_t carry = rest >> 31;
        rest = (rest << 1) | ((dividend >> bit) & 1u);
        if (carry || rest >= divisor) {
            rest -= divisor;
            quotient |= 1u << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint32_t __udiv(uint32_t dividend, uint32_t divisor)
{
    uint32_t remainder;
    return divide(dividend, divisor, &remainder);
}

uint32_t __urem(uint32_t dividend, uint32_t divisor)
{
    uint32_t remainder;
    divide(dividend, divisor, &remainder);
    return remainder;
}
