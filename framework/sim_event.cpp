// Event queue and the asynchronous hand-off of activations.
//
// The queue is a delta list: each unit's time is its delay after the unit in
// front of it, so the due test is one countdown (sim_interval) and insertion
// walks the list.  The head's own time is brought up to date lazily, by the
// time update, from what the instruction loop has counted off sim_interval.

#include "sim_event.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "scp.h"
#include "sim_output.h"

UNIT *event_queue_head = EVENT_LIST_END;
int32_t sim_interval = EMPTY_QUEUE_INTERVAL;
int32_t empty_queue_interval = EMPTY_QUEUE_INTERVAL;
bool events_in_progress = false;
std::atomic<double> simulated_time{0.0};
std::atomic<uint32_t> simulated_rtime{0};

std::atomic<UNIT *> asynch_list_head{EVENT_LIST_END};
pthread_mutex_t asynch_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_cond_t asynch_wake = PTHREAD_COND_INITIALIZER;
bool asynch_idle_sleeping = false;
int32_t asynch_inst_latency = 20;
std::atomic<int32_t> asynch_check_countdown{20};

// Depth of migrate_asynch_events on the simulator thread: while it runs, units
// it has taken off the list but not yet activated still count as handed over.
static int migrating_depth = 0;

// Traces through one of SCP-PROCESS's flags; one test when debugging is off.
#define EVENT_TRACE(flag, ...)                                     \
    do {                                                           \
        if (dbg_wanted((flag), &scp_process_dev))                  \
            dbg_device((flag), &scp_process_dev, __VA_ARGS__);     \
    } while (0)

// ---------------------------------------------------------------------------
// The timer library's side: smallest working forms until it installs its own.

static double default_inst_per_sec()
{
    return EVENT_DEFAULT_INST_PER_SEC;
}

static sim_status default_activate_insts(UNIT *unit, int32_t instructions)
{
    return event_queue_insert(unit, instructions);
}

// Microseconds become instructions at the current rate.  Between runs the
// whole delay is parked in usecs_remaining and the unit queued one instruction
// ahead; event_run_due then asks again once the machine runs.
static sim_status default_activate_after(UNIT *unit, double usecs)
{
    require_simulator_thread(unit);
    if (event_is_scheduled(unit))
        return SCPE_OK;
    double remaining = 0.0;
    if (!simulation_running) {
        remaining = usecs;
        usecs = 0.0;
    }
    unit->usecs_remaining = remaining;
    double delay = std::floor(usecs * event_timer_hooks.inst_per_sec() / 1000000.0);
    if (delay < 1.0 && (usecs != 0.0 || remaining != 0.0))
        delay = 1.0;
    return event_queue_insert(unit, static_cast<int32_t>(std::min(delay, 2147483647.0)));
}

static bool default_clock_unit_active(UNIT *)
{
    return false;
}

static sim_status default_clock_unit_cancel(UNIT *)
{
    return SCPE_IERR;   // no registered clock units
}

static int32_t default_activate_time(UNIT *)
{
    return -1;
}

static double default_activate_time_usecs(UNIT *)
{
    return -1.0;
}

const EVENT_TIMER_HOOKS event_timer_default_hooks = {
    default_activate_insts, default_activate_after, default_clock_unit_active,
    default_clock_unit_cancel, default_activate_time, default_activate_time_usecs,
    default_inst_per_sec, nullptr,
};
EVENT_TIMER_HOOKS event_timer_hooks = event_timer_default_hooks;

// ---------------------------------------------------------------------------
// Thread context

void improper_thread_context(UNIT *unit, const char *source, int line)
{
    con_printf("Improper thread context for operation on %s in %s line %d\n",
               unit_display_name(unit), source, line);
    abort();
}

// ---------------------------------------------------------------------------
// Time

// Moves what the instruction loop counted off sim_interval into simulated
// time.  Only the simulator thread writes the clocks, so relaxed stores
// suffice; other threads read them as of the last update.
static inline void update_time()
{
    int32_t *base =
        event_queue_head != EVENT_LIST_END ? &event_queue_head->time : &empty_queue_interval;
    int64_t elapsed = static_cast<int64_t>(*base) - sim_interval;
    simulated_rtime.store(
        simulated_rtime.load(std::memory_order_relaxed) + static_cast<uint32_t>(elapsed),
        std::memory_order_relaxed);
    simulated_time.store(
        simulated_time.load(std::memory_order_relaxed) + static_cast<double>(elapsed),
        std::memory_order_relaxed);
    *base = sim_interval;
}

static inline void set_empty_interval()
{
    sim_interval = empty_queue_interval = EMPTY_QUEUE_INTERVAL;
}

double sim_clock_now()
{
    if (on_simulator_thread())
        update_time();
    return simulated_time.load(std::memory_order_relaxed);
}

uint32_t sim_clock_rtime()
{
    if (on_simulator_thread())
        update_time();
    return simulated_rtime.load(std::memory_order_relaxed);
}

void event_queue_startup()
{
    event_queue_head = EVENT_LIST_END;
    set_empty_interval();
    events_in_progress = false;
    simulated_time.store(0.0, std::memory_order_relaxed);
    simulated_rtime.store(0, std::memory_order_relaxed);
    asynch_list_head.store(EVENT_LIST_END);
    asynch_check_countdown.store(asynch_inst_latency, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Scheduling

// Adapter so that a not-before activation can travel through the hand-off,
// whose routines take a signed delay; migration recognises it by address.
static sim_status not_before_activate(UNIT *unit, int32_t rtime)
{
    return event_schedule_not_before(unit, static_cast<uint32_t>(rtime));
}

sim_status event_schedule(UNIT *unit, int32_t delay)
{
    if (unit->dyn_flags & UNITD_TIMER)
        return event_timer_hooks.activate_insts(unit, delay);
    return event_queue_insert(unit, delay);
}

void delta_list_insert(UNIT **head, UNIT *unit, int32_t delay)
{
    // After the last entry due no later than delay: equal times keep their
    // order of insertion.
    UNIT *prev = nullptr;
    UNIT *cur = *head;
    int64_t sum = 0;
    for (; cur != EVENT_LIST_END; prev = cur, cur = cur->next) {
        if (sum + cur->time > delay)
            break;
        sum += cur->time;
    }
    unit->time = static_cast<int32_t>(delay - sum);
    unit->next = cur;
    if (cur != EVENT_LIST_END)
        cur->time -= unit->time;
    if (prev)
        prev->next = unit;
    else
        *head = unit;
}

sim_status event_queue_insert(UNIT *unit, int32_t delay)
{
    if (!on_simulator_thread())
        return queue_asynch_event(event_queue_insert, unit, delay);
    if (event_is_scheduled(unit))
        return SCPE_OK;
    update_time();
    EVENT_TRACE(SCP_DEBUG_ACTIVATE, "Activating %s delay=%d\n", unit_display_name(unit), delay);
    delta_list_insert(&event_queue_head, unit, delay);
    sim_interval = event_queue_head->time;
    return SCPE_OK;
}

sim_status event_schedule_abs(UNIT *unit, int32_t delay)
{
    if (!on_simulator_thread())
        return queue_asynch_event(event_schedule_abs, unit, delay);
    event_cancel(unit);
    return event_queue_insert(unit, delay);
}

sim_status event_schedule_not_before(UNIT *unit, uint32_t rtime)
{
    if (!on_simulator_thread())
        return queue_asynch_event(not_before_activate, unit, static_cast<int32_t>(rtime));
    event_cancel(unit);
    int32_t ahead = static_cast<int32_t>(rtime - sim_clock_rtime());
    if (ahead < 0)
        return event_queue_insert(unit, 0);
    return event_schedule(unit, ahead);
}

sim_status event_schedule_after_usecs(UNIT *unit, uint32_t usecs)
{
    return event_schedule_after_usecs_d(unit, static_cast<double>(usecs));
}

sim_status event_schedule_after_usecs_d(UNIT *unit, double usecs)
{
    require_simulator_thread(unit);
    if (event_is_scheduled(unit))
        return SCPE_OK;
    return event_timer_hooks.activate_after(unit, usecs);
}

sim_status event_cancel(UNIT *unit)
{
    require_simulator_thread(unit);
    if (unit->cancel && unit->cancel(unit))
        return SCPE_OK;
    if (unit->dyn_flags & UNITD_TIMER)
        event_timer_hooks.clock_unit_cancel(unit);
    migrate_asynch_events();
    if (event_queue_head == EVENT_LIST_END || unit->next == nullptr)
        return SCPE_OK;
    update_time();
    UNIT *prev = nullptr;
    for (UNIT *cur = event_queue_head; cur != EVENT_LIST_END; prev = cur, cur = cur->next) {
        if (cur != unit)
            continue;
        EVENT_TRACE(SCP_DEBUG_EVENT, "Canceling Event for %s\n", unit_display_name(unit));
        UNIT *next = unit->next;
        if (next != EVENT_LIST_END)
            next->time += unit->time;
        if (prev)
            prev->next = next;
        else
            event_queue_head = next;
        unit->next = nullptr;
        unit->time = 0;
        unit->usecs_remaining = 0.0;
        if (event_queue_head == EVENT_LIST_END)
            set_empty_interval();
        else
            sim_interval = event_queue_head->time;
        break;
    }
    if (unit->next) {
        con_printf("Cancel failed for %s\n", unit_display_name(unit));
        dbg_close();
        abort();
    }
    return SCPE_OK;
}

// Whether the unit waits on the hand-off list.  The list head is read without
// the lock: an empty list holds no unit, except those a running migration on
// this thread has taken but not yet activated.
static bool on_handoff_list(UNIT *unit)
{
    if (asynch_list_head.load(std::memory_order_acquire) == EVENT_LIST_END &&
        migrating_depth == 0)
        return false;
    AsynchLockGuard hold;
    return unit->async_next != nullptr;
}

int event_is_scheduled(UNIT *unit)
{
    require_simulator_thread(unit);
    migrate_asynch_events();
    if (unit->next)
        return 1;
    if (unit->async_is_active && unit->async_is_active(unit))
        return 1;
    if (on_handoff_list(unit))
        return 1;
    if ((unit->dyn_flags & UNITD_TIMER) && event_timer_hooks.clock_unit_active(unit))
        return 1;
    return 0;
}

// Instructions until a queued unit runs (the head counting sim_interval when
// positive); -1 when the unit is not in the queue.
static int64_t queue_sum_to(const UNIT *unit)
{
    if (!unit->next)
        return -1;
    int64_t sum = std::max(sim_interval, 0);
    for (UNIT *cur = event_queue_head; cur != EVENT_LIST_END; cur = cur->next) {
        if (cur != event_queue_head)
            sum += cur->time;
        if (cur == unit)
            return sum;
    }
    return -1;
}

int32_t event_time_left(UNIT *unit)
{
    require_simulator_thread(unit);
    int64_t sum = queue_sum_to(unit);
    if (sum < 0)
        return 0;
    double total = static_cast<double>(sum);
    if (unit->usecs_remaining != 0.0)
        total += unit->usecs_remaining * event_timer_hooks.inst_per_sec() / 1000000.0;
    return static_cast<int32_t>(std::clamp(total, 0.0, 2147483646.0)) + 1;
}

int32_t event_time_left_checked(UNIT *unit)
{
    require_simulator_thread(unit);
    int32_t t = event_timer_hooks.activate_time(unit);
    return t >= 0 ? t : event_time_left(unit);
}

double event_usecs_left_sysd()
{
    static DEVICE *sysd = nullptr;
    if (!sysd) {
        sysd = lookup_device("SYSD");
        if (!sysd || !sysd->units)
            return 0.0;
    }
    UNIT *unit = &sysd->units[0];
    require_simulator_thread(unit);
    double usecs = event_timer_hooks.activate_time_usecs(unit);
    if (usecs >= 0.0)
        return usecs;
    int64_t sum = queue_sum_to(unit);
    if (sum < 0)
        return 0.0;
    return static_cast<double>(sum) * 1000000.0 / event_timer_hooks.inst_per_sec() +
           unit->usecs_remaining + 1.0;
}

// ---------------------------------------------------------------------------
// Dispatch

// Statuses a service may end a run with without it being an internal error.
static bool expected_stop(sim_status bare)
{
    switch (bare) {
    case SCPE_STEP:
    case SCPE_STOP:
    case SCPE_EXIT:
    case SCPE_MTRLNT:
    case SCPE_EXPECT:
    case SCPE_REMOTE:
        return true;
    default:
        return bare < SCPE_BASE;
    }
}

sim_status event_run_due()
{
    if (stop_requested.load(std::memory_order_relaxed)) {
        stop_requested = false;
        return SCPE_STOP;
    }
    migrate_asynch_events();
    update_time();
    if (event_queue_head == EVENT_LIST_END) {
        set_empty_interval();
        EVENT_TRACE(SCP_DEBUG_EVENT, "Queue Empty New Interval = %d\n", sim_interval);
        return SCPE_OK;
    }
    events_in_progress = true;
    sim_status status;
    do {
        UNIT *unit = event_queue_head;
        event_queue_head = unit->next;
        unit->next = nullptr;
        unit->time = 0;
        // The next unit stays due its delta after the old head's due time;
        // its time becomes that countdown, so that the next time update
        // counts only the instructions executed from here (the overshoot past
        // the old head was counted by this call's update already).
        if (event_queue_head == EVENT_LIST_END) {
            set_empty_interval();
        } else {
            sim_interval += event_queue_head->time;
            event_queue_head->time = sim_interval;
        }
        if (unit->usecs_remaining == 0.0) {
            EVENT_TRACE(SCP_DEBUG_EVENT, "Processing Event for %s\n", unit_display_name(unit));
            status = unit->action ? unit->action(unit) : SCPE_OK;
        } else {
            EVENT_TRACE(SCP_DEBUG_EVENT, "Requeueing %s after %.0f usecs\n",
                        unit_display_name(unit), unit->usecs_remaining);
            status = event_timer_hooks.activate_after(unit, unit->usecs_remaining);
        }
        migrate_asynch_events();
        if (!expected_stop(bare_status(status)))
            msg_status(status,
                       "\nUnexpected internal error while processing event for %s which "
                       "returned %d - %s\n",
                       unit_display_name(unit), status, status_text(status));
    } while (status == SCPE_OK && sim_interval <= 0 && event_queue_head != EVENT_LIST_END &&
             !stop_requested.load(std::memory_order_relaxed));
    if (event_queue_head == EVENT_LIST_END) {
        set_empty_interval();
        EVENT_TRACE(SCP_DEBUG_EVENT, "Processing Queue Complete New Interval = %d\n",
                    sim_interval);
    } else {
        EVENT_TRACE(SCP_DEBUG_EVENT, "Processing Queue Complete New Interval = %d(%s)\n",
                    sim_interval, unit_display_name(event_queue_head));
    }
    events_in_progress = false;
    if (status == SCPE_OK && stop_requested.load(std::memory_order_relaxed)) {
        stop_requested = false;
        return SCPE_STOP;
    }
    return status;
}

// ---------------------------------------------------------------------------
// The hand-off

sim_status queue_asynch_event(unit_async_activate_routine activate, UNIT *unit, int32_t delay)
{
    bool wake;
    {
        AsynchLockGuard hold;
        EVENT_TRACE(SCP_DEBUG_QUEUE, "Queueing Asynch event for %s after %d instructions\n",
                    unit_display_name(unit), delay);
        if (unit->async_next) {
            // Already handed over: the first delay stays, applied as a move.
            unit->async_activate = event_schedule_abs;
        } else {
            unit->async_activate = activate;
            unit->async_event_time = delay;
            UNIT *old = asynch_list_head.load(std::memory_order_relaxed);
            do {
                unit->async_next = old;
            } while (!asynch_list_head.compare_exchange_weak(old, unit, std::memory_order_release,
                                                            std::memory_order_relaxed));
        }
        wake = asynch_idle_sleeping;
    }
    asynch_check_countdown.store(0, std::memory_order_relaxed);
    if (wake) {
        DEVICE *clock = event_timer_hooks.clock_device;
        if (clock && dbg_wanted(CLOCK_DEBUG_WAKE, clock))
            dbg_device(CLOCK_DEBUG_WAKE, clock, "waking due to event on %s after %d instructions\n",
                       unit_display_name(unit), delay);
        pthread_cond_broadcast(&asynch_wake);
    }
    return SCPE_OK;
}

int32_t migrate_asynch_events()
{
    if (asynch_list_head.load(std::memory_order_acquire) == EVENT_LIST_END)
        return 0;
    int32_t count = 0;
    pthread_mutex_lock(&asynch_lock);
    UNIT *list = asynch_list_head.exchange(EVENT_LIST_END, std::memory_order_acq_rel);
    ++migrating_depth;
    while (list != EVENT_LIST_END) {
        UNIT *unit = list;
        EVENT_TRACE(SCP_DEBUG_QUEUE, "Migrating Asynch event for %s after %d instructions\n",
                    unit_display_name(unit), unit->async_event_time);
        list = unit->async_next;
        unit->async_next = nullptr;
        unit_async_activate_routine activate = unit->async_activate;
        int32_t delay = unit->async_event_time;
        if (activate != not_before_activate)
            delay = std::max(delay - (asynch_inst_latency + 1) / 2, 0);
        pthread_mutex_unlock(&asynch_lock);
        activate(unit, delay);
        if (unit->async_check_completion) {
            EVENT_TRACE(SCP_DEBUG_QUEUE, "Calling Completion Check for asynch event on %s\n",
                        unit_display_name(unit));
            unit->async_check_completion(unit);
        }
        pthread_mutex_lock(&asynch_lock);
        ++count;
    }
    --migrating_depth;
    pthread_mutex_unlock(&asynch_lock);
    return count;
}

bool asynch_idle_wait(uint32_t ms)
{
    return asynch_idle_wait_usecs(ms * 1000.0);
}

bool asynch_idle_wait_usecs(double usecs)
{
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    int64_t ns = deadline.tv_nsec + static_cast<int64_t>(std::max(usecs, 0.0) * 1000.0);
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    AsynchLockGuard hold;
    asynch_idle_sleeping = true;
    bool woken = false;
    for (;;) {
        if (asynch_list_head.load(std::memory_order_acquire) != EVENT_LIST_END) {
            woken = true;
            break;
        }
        if (pthread_cond_timedwait(&asynch_wake, &asynch_lock, &deadline) == ETIMEDOUT) {
            woken = asynch_list_head.load(std::memory_order_acquire) != EVENT_LIST_END;
            break;
        }
    }
    if (woken)
        asynch_check_countdown.store(0, std::memory_order_relaxed);
    asynch_idle_sleeping = false;
    return woken;
}
