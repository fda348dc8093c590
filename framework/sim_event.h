// Event queue and the asynchronous hand-off of activations.
//
// Simulated time is counted in executed instructions.  Work that must happen
// later is a unit on the event queue, a singly linked list in which every
// unit's `time` is its delay after the unit before it.  The instruction loop
// counts `sim_interval` down and calls `event_run_due` when it reaches zero.
//
// One simulator thread owns the queue.  Other threads hand activations over
// through a lock-free list that the simulator thread drains (every
// `asynch_inst_latency` instructions, and at once after a hand-off).
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "sim_records.h"

// End marker of the event queue and of the hand-off list; a unit that is on
// neither has NULL links.
inline UNIT *const EVENT_LIST_END = reinterpret_cast<UNIT *>(uintptr_t{1});

// sim_interval while the queue is empty.
constexpr int32_t EMPTY_QUEUE_INTERVAL = 1000000;

// Debug flags of the SCP-PROCESS device used by the queue.
constexpr uint32_t SCP_DEBUG_EVENT = 0x2000000;      // dispatch
constexpr uint32_t SCP_DEBUG_ACTIVATE = 0x4000000;   // insertion
constexpr uint32_t SCP_DEBUG_QUEUE = 0x8000000;      // hand-off
// Flag of the timer library's INT-CLOCK device for the idle wake-up trace.
constexpr uint32_t CLOCK_DEBUG_WAKE = 0x1;

// ---------------------------------------------------------------------------
// State (simulator thread unless noted)

extern DEVICE scp_process_dev;          // SCP-PROCESS, whose flags trace the queue

extern UNIT *event_queue_head;          // first queued unit or EVENT_LIST_END
extern int32_t sim_interval;            // instructions until the head is due
extern int32_t empty_queue_interval;    // what sim_interval was loaded with when empty
extern bool events_in_progress;         // set while event_run_due dispatches
// Instructions executed; written only by the simulator thread, readable by any.
extern std::atomic<double> simulated_time;
extern std::atomic<uint32_t> simulated_rtime;   // wraps

// Hand-off list, linked through async_next (EVENT_LIST_END = empty).
extern std::atomic<UNIT *> asynch_list_head;
// The framework's one mutex: guards the hand-off list, the units' hand-off
// fields and the debug writer's repeat state.  Recursive, so that debug output
// written while it is held does not deadlock.  Never held while a service or
// activation routine runs.
extern pthread_mutex_t asynch_lock;
// Holds asynch_lock for a scope.
class AsynchLockGuard {
public:
    AsynchLockGuard() { pthread_mutex_lock(&asynch_lock); }
    ~AsynchLockGuard() { pthread_mutex_unlock(&asynch_lock); }
    AsynchLockGuard(const AsynchLockGuard &) = delete;
    AsynchLockGuard &operator=(const AsynchLockGuard &) = delete;
};
// Wakes the simulator thread from the timer library's idle sleep; signalled by
// a hand-off while asynch_idle_sleeping is set (both under asynch_lock).
extern pthread_cond_t asynch_wake;
extern bool asynch_idle_sleeping;
// Instructions between checks of the hand-off list (set by the timer library)
// and the countdown to the next check (zeroed by any thread on a hand-off).
extern int32_t asynch_inst_latency;
extern std::atomic<int32_t> asynch_check_countdown;

// ---------------------------------------------------------------------------
// Scheduling.  All return 0 unless stated; the ones marked "simulator thread"
// end the process with "Improper thread context ..." on any other thread.

// Sets the queue and the hand-off list empty and the clocks to 0 (start-up).
void event_queue_startup();

// Schedules a unit delay instructions ahead; timer-driven units (UNITD_TIMER)
// go to the timer library.  From another thread the activation is handed over.
sim_status event_schedule(UNIT *unit, int32_t delay);
// Inserts a unit into a delta list (linked through next, ended by
// EVENT_LIST_END, each time relative to the entry before) after every entry
// due no later than delay.  The event queue and the timer library's
// co-schedule lists are such lists.
void delta_list_insert(UNIT **head, UNIT *unit, int32_t delay);
// Inserts into the queue; a unit already scheduled keeps its time.
sim_status event_queue_insert(UNIT *unit, int32_t delay);
// Cancel, then insert: moves a scheduled unit.
sim_status event_schedule_abs(UNIT *unit, int32_t delay);
// Schedules a unit to run when simulated_rtime reaches rtime (or now if past).
sim_status event_schedule_not_before(UNIT *unit, uint32_t rtime);
// Microsecond delays (simulator thread); a scheduled unit is left alone.
sim_status event_schedule_after_usecs(UNIT *unit, uint32_t usecs);
sim_status event_schedule_after_usecs_d(UNIT *unit, double usecs);
// Takes a unit off the queue (simulator thread).
sim_status event_cancel(UNIT *unit);
// 1 when the unit is queued, handed over, busy asynchronously or timer-active
// (simulator thread).
int event_is_scheduled(UNIT *unit);
// Instructions until the unit runs, plus 1; 0 when it is not queued
// (simulator thread).
int32_t event_time_left(UNIT *unit);
// The same, asking the timer library first (simulator thread).
int32_t event_time_left_checked(UNIT *unit);
// Microseconds until unit 0 of the board device SYSD runs; 0 when not queued.
double event_usecs_left_sysd();

// Simulated time, brought up to date on the simulator thread; other threads
// read the value of the last update.
double sim_clock_now();
uint32_t sim_clock_rtime();

// Runs the units that are due; called by the instruction loop when
// sim_interval reaches 0.  Returns the first non-zero service status, or
// SCPE_STOP when a stop was requested.
sim_status event_run_due();

// Hands an activation to the simulator thread; callable from any thread.
sim_status queue_asynch_event(unit_async_activate_routine activate, UNIT *unit, int32_t delay);
// Moves handed-over activations onto the queue (simulator thread); returns
// the number of units moved.
int32_t migrate_asynch_events();

// Once per instruction from the instruction loop: drains the hand-off list
// when the countdown runs out.  Plain loads and stores, no locked operation;
// a hand-off's zero that races with the decrement only waits one more round.
inline void asynch_check_tick()
{
    int32_t left = asynch_check_countdown.load(std::memory_order_relaxed) - 1;
    if (__builtin_expect(left >= 0, 1)) {
        asynch_check_countdown.store(left, std::memory_order_relaxed);
        return;
    }
    // Reload before draining, so a hand-off arriving meanwhile is not lost.
    asynch_check_countdown.store(asynch_inst_latency, std::memory_order_relaxed);
    migrate_asynch_events();
}

// The timer library's idle sleep: waits on asynch_wake until an activation is
// handed over or ms milliseconds pass.  True when a hand-off ended the wait
// (asynch_check_countdown is then 0; the caller drains the list).
bool asynch_idle_wait(uint32_t ms);
// The same with the time in microseconds.
bool asynch_idle_wait_usecs(double usecs);

// Ends the process: "Improper thread context for operation on %s in %s line %d\n".
[[noreturn]] void improper_thread_context(UNIT *unit, const char *source, int line);
bool on_simulator_thread();
inline void require_simulator_thread_at(UNIT *unit, const char *source, int line)
{
    if (!on_simulator_thread())
        improper_thread_context(unit, source, line);
}
#define require_simulator_thread(unit) require_simulator_thread_at((unit), __FILE_NAME__, __LINE__)

// ---------------------------------------------------------------------------
// The timer library's side.  The queue sends timer-driven units, microsecond
// delays and time-left questions here.  The defaults are the smallest working
// forms (no calibrated clock: microseconds become instructions at
// EVENT_DEFAULT_INST_PER_SEC and go straight onto the queue); the timer library
// installs its own at start-up.
constexpr double EVENT_DEFAULT_INST_PER_SEC = 1000000.0;

struct EVENT_TIMER_HOOKS {
    sim_status (*activate_insts)(UNIT *unit, int32_t instructions);   // sim_timer_activate_insts
    sim_status (*activate_after)(UNIT *unit, double usecs);           // sim_timer_activate_after
    bool (*clock_unit_active)(UNIT *unit);                            // sim_timer_clock_unit_active
    sim_status (*clock_unit_cancel)(UNIT *unit);                      // sim_timer_clock_unit_cancel
    int32_t (*activate_time)(UNIT *unit);              // sim_timer_activate_time, -1 not managed
    double (*activate_time_usecs)(UNIT *unit);         // sim_timer_activate_time_usecs, -1 not active
    double (*inst_per_sec)();                          // sim_timer_inst_per_sec
    DEVICE *clock_device;                              // INT-CLOCK, for the wake-up trace
};
extern EVENT_TIMER_HOOKS event_timer_hooks;
// The defaults, for a timer library that replaces only some of them.
extern const EVENT_TIMER_HOOKS event_timer_default_hooks;
