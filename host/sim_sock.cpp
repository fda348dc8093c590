// Sockets library.

#include "sim_sock.h"

void sock_load_api()
{
    // getaddrinfo, getnameinfo and freeaddrinfo are always part of the C
    // library on this host, so there is nothing to look up.
}
