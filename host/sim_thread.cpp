// Thread priority on Linux: the nice value of the calling thread.

#include "sim_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void host_thread_raise_priority()
{
    // On Linux the nice value belongs to each thread (its task id).
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current - 1);
}
