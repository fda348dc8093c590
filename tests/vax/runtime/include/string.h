/* The few <string.h> functions of the guest runtime (string.c), so that a
 * program includes <string.h> alike in its guest and its native build. */
#ifndef VAX_GUEST_STRING_H
#define VAX_GUEST_STRING_H

#include <stddef.h>

void *memcpy(void *restrict dst, const void *restrict src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
size_t strlen(const char *s);

#endif
