// Idle detection: the operating systems whose idle loops the CPU knows,
// and the host sleep it asks for when the guest idles.
#pragma once

#include <cstdint>

// One row of SET CPU IDLE=os: the system's name and the mask of the idle
// patterns its idle loop matches (see vax_idle_check).
struct IDLE_OS {
    const char *name;
    int32_t mask;
};
constexpr int IDLE_OS_COUNT = 17;
extern const IDLE_OS idle_os_table[IDLE_OS_COUNT];

// The guest is idling: lets the timer library sleep the host (sim_idle).
// A test may put its own routine in vax_idle_hook to watch the detection.
void vax_idle();
extern void (*vax_idle_hook)();
