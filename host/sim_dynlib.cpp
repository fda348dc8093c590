// Libraries loaded at run time, on the POSIX dynamic loader.

#include "sim_dynlib.h"

#include <dlfcn.h>

void *host_library_open(const char *name)
{
    return name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void *host_library_symbol(void *library, const char *name)
{
    return library && name ? dlsym(library, name) : nullptr;
}

void host_library_close(void *library)
{
    if (library)
        dlclose(library);
}
