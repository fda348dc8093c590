// Host clocks and sleeping on POSIX.

#include <cerrno>
#include <ctime>

#include "sim_timer.h"

// Reads the host's clocks, sleeps for whole milliseconds and does arithmetic on wall times. The
// millisecond count comes from the monotonic clock and wraps after about 49.7 days, so intervals
// are taken by unsigned subtraction, as the measured sleep does. Wall times follow the real-time
// clock, which the host may set back or forward.
uint32_t sim_os_msec()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                  static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

WALL_TIME sim_os_wall_time()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return WALL_TIME{static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec)};
}

void sim_os_sleep_ms(uint32_t ms)
{
    struct timespec want = {static_cast<time_t>(ms / 1000),
                            static_cast<long>(ms % 1000) * 1000000L};
    struct timespec left;
    // A signal ends nanosleep early and leaves the unslept time, which the next call takes up.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

WALL_TIME sim_wall_time_diff(WALL_TIME a, WALL_TIME b)
{
    WALL_TIME d{a.seconds - b.seconds, a.nanoseconds - b.nanoseconds};
    // Borrows a second: 5 s 100 ns less 3 s 200 ns is first 2 s -100 ns, then 1 s 999999900 ns.
    if (d.nanoseconds < 0) {
        d.nanoseconds += 1000000000;
        d.seconds -= 1;
    }
    return d;
}

int sim_wall_time_compare(WALL_TIME a, WALL_TIME b)
{
    if (a.seconds != b.seconds)
        return a.seconds < b.seconds ? -1 : 1;
    if (a.nanoseconds != b.nanoseconds)
        return a.nanoseconds < b.nanoseconds ? -1 : 1;
    return 0;
}

double sim_wall_time_seconds()
{
    WALL_TIME now = sim_os_wall_time();
    return static_cast<double>(now.seconds) + now.nanoseconds / 1e9;
}

uint32_t sim_sleep_ms_measured(uint32_t ms)
{
    uint32_t start = sim_os_msec();
    sim_os_sleep_ms(ms);
    return sim_os_msec() - start;
}
