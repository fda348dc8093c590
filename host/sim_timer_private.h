// Shared internals of the timer library's source files.
#pragma once

#include <cstdint>

#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "sim_timer.h"

#define TIMER_TRACE(mask, ...)                                  \
    do {                                                        \
        if (dbg_wanted((mask), &sim_timer_dev))                 \
            dbg_device((mask), &sim_timer_dev, __VA_ARGS__);    \
    } while (0)

// Rate used while no clock has been measured yet (instructions per second).
constexpr double TIMER_DEFAULT_INST_PER_SEC = 1000000.0;

// Index 0..8 of a timer argument: 0..7 as given, the internal value as 8;
// -1 for anything else.  allow_eight also takes a plain 8.
inline int32_t timer_index(int32_t tmr, bool allow_eight = false)
{
    if (tmr == SIM_INTERNAL_TIMER_ARG || (allow_eight && tmr == SIM_INTERNAL_TIMER))
        return SIM_INTERNAL_TIMER;
    return (tmr >= 0 && tmr < SIM_NTIMERS) ? tmr : -1;
}

// The argument by which the library names timer index t.
inline int32_t timer_argument(int32_t t)
{
    return t == SIM_INTERNAL_TIMER ? SIM_INTERNAL_TIMER_ARG : t;
}

// Timer i whose registered clock unit is unit, or -1.
int32_t timer_of_clock_unit(const UNIT *unit);
// Timer i whose internal clock unit is unit, or -1.
int32_t timer_of_internal_unit(const UNIT *unit);

// Moves every unit co-scheduled on timer t to the event queue, one
// instruction ahead, its usecs_remaining its remaining time less
// less_usecs microseconds.
void timer_release_cosched_units(int32_t t, double less_usecs);

extern double inst_per_sec_at_stop;
extern double stop_wall_time;
extern uint32_t throt_delay;
extern uint32_t throt_drift_pct;
extern double sim_stop_time;      // SET CLOCK STOP=, 0 = none

// Instructions of a floating-point count clamped into the event queue's range.
inline int32_t clamp_instructions(double n)
{
    if (n > 2147483647.0)
        return 2147483647;
    if (n < -2147483647.0)
        return -2147483647;
    return static_cast<int32_t>(n);
}
