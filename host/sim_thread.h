// Scheduling of the library threads that serve devices (the Ethernet reader
// and writer).
#pragma once

// Raises the calling thread's priority a step above normal when the host
// allows it; without the privilege the thread keeps its priority.
void host_thread_raise_priority();
