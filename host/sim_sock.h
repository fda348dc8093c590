// Sockets library.
#pragma once

// Prepares the name-service entry points the sockets library uses.
void sock_load_api();
