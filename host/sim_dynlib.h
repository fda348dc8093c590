// Libraries loaded at run time (the packet-capture library is one: the
// Ethernet library works without it, so it is never linked).
#pragma once

// The library of that file name (searched the host's usual way), or NULL.
void *host_library_open(const char *name);
// The address of an entry point, or NULL when the library lacks it.
void *host_library_symbol(void *library, const char *name);
void host_library_close(void *library);
