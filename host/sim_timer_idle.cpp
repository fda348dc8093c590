// Timer library: idling, microsecond activation, co-scheduling on clock
// ticks, the wall-clock queue of the timer thread, the start and stop of the
// timer services around a run, the instruction-count stop and the ROM delay.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/scp.h"
#include "sim_timer_private.h"

// Turns idle host time and requested delays into simulated time. sim_timer_activate_after is the
// central entry: it puts a unit on the instruction event queue, on a clock's co-schedule list, or
// on the wall-clock queue that the timer thread serves. sim_timer_tick_svc releases co-scheduled
// units and sends those with microseconds left through sim_timer_activate_after again. sim_idle
// sleeps until the next event and charges the slept time to sim_interval. sim_start_timer_services
// must run before simulated execution and sim_stop_timer_services after it, since the latter moves
// waiting units back to the event queue. timer_lock guards the state shared with the timer thread.
bool idle_enabled = false;
// An absolute instruction time on the scale of sim_clock_now, not a duration. Zero or less means
// no stop is requested; sim_start_timer_services converts it to a distance when a run begins.
double sim_stop_time = 0;
// Instruction time at which the last sleep of sim_idle ended. The next call subtracts it from the
// current time to learn how much was executed between the two sleeps.
static double last_idle_end_time = 0;
// Set after the first "too short" trace and cleared by a real sleep, so a tight idle loop writes
// that message once per series instead of on each pass.
static bool too_short_traced = false;
static double idled_usecs = 0;   // slept time below a whole millisecond

constexpr uint32_t IDLE_STABLE_MIN = 2;
constexpr uint32_t IDLE_STABLE_MAX = 600;

// ---------------------------------------------------------------------------
// INT-STOP

static const char *stop_description(DEVICE *) { return "Stop facility"; }

UNIT sim_stop_unit = {.action = sim_stop_unit_svc};

DEVICE sim_stop_dev = {
    .name = "INT-STOP", .units = &sim_stop_unit, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED, .description = stop_description,
};

// The stop works through the status alone: the unit is queued at the wanted instruction count and
// its service returns SCPE_STOP to whoever runs the event.
sim_status sim_stop_unit_svc(UNIT *)
{
    return SCPE_STOP;
}

// ---------------------------------------------------------------------------
// Wall-clock queue of the timer thread (asynchronous clock mode)

// Timer words of a unit on the wall-clock queue.
constexpr int TS_USECS = 0;       // its delay in microseconds
constexpr int TS_DUE_WALL = 1;    // due wall time, seconds
// The wall time orders the queue and wakes the thread. The instruction time is the same deadline
// estimated at the rate in force when the unit was queued; the time-left queries and
// stop_timer_thread use it.
constexpr int TS_DUE_INST = 2;    // due instruction time

// Guards wallclock_queue, wallclock_entry and the thread flags. The simulator thread and the timer
// thread both change them, so any new access must hold this lock.
static std::mutex timer_lock;
static std::condition_variable timer_wake;
static std::condition_variable timer_started;
static bool timer_thread_running = false;
// Kept apart from timer_thread_running because the thread may find the mode switched off and leave
// its loop at once. This flag stays true then, so start_timer_thread cannot wait for a state that
// has already passed.
static bool timer_thread_started = false;
static bool timer_stopping = false;        // asks the timer thread to end
static std::thread timer_thread;
static std::vector<UNIT *> wallclock_queue;   // ordered by due wall time
static UNIT *wallclock_entry = nullptr;       // hand-over slot for a new head

// A registered clock unit stands for its timer's internal clock unit.
static UNIT *timer_target(UNIT *unit)
{
    // A device's clock unit is never timed itself during a run; the internal unit of its timer is.
    // Activation, cancelling and time queries all map through here first, so that they agree on
    // which unit to look for.
    int32_t t = (unit->dyn_flags & UNITD_TIMER) ? timer_of_clock_unit(unit) : -1;
    return t >= 0 ? &sim_clock_units[t] : unit;
}

static bool on_wallclock_queue_locked(const UNIT *unit)
{
    // A unit in the hand-over slot is already active although the thread has not sorted it into
    // the queue yet. Callers must hold timer_lock.
    return wallclock_entry == unit ||
           std::find(wallclock_queue.begin(), wallclock_queue.end(), unit) != wallclock_queue.end();
}

// Position after every entry due no later than the unit.
static std::vector<UNIT *>::iterator wallclock_insert_position(const UNIT *unit)
{
    double due = unit->timer_state[TS_DUE_WALL];
    // The comparison is strict, so units with equal due times keep their order of arrival: with
    // dues 10.0 and 12.0 queued, a new 12.0 goes to the end. Callers must hold timer_lock, and the
    // iterator is valid only until the queue changes.
    return std::find_if(wallclock_queue.begin(), wallclock_queue.end(),
                        [due](const UNIT *u) { return u->timer_state[TS_DUE_WALL] > due; });
}

static void clear_wallclock_unit(UNIT *u)
{
    // A hook is removed only when it is the wall-clock one. A unit may carry the cancel routine of
    // another queue, such as the co-schedule list, and losing that would leave it impossible to
    // cancel there.
    if (u->cancel == sim_timer_wallclock_cancel)
        u->cancel = nullptr;
    if (u->async_is_active == sim_timer_wallclock_is_active)
        u->async_is_active = nullptr;
    u->timer_state[TS_USECS] = u->timer_state[TS_DUE_WALL] = u->timer_state[TS_DUE_INST] = 0;
}

// Clears the hooks of a unit leaving the wall-clock queue, and those of the
// registered clock unit an internal clock unit stands for.
static void clear_wallclock_hooks(UNIT *unit)
{
    clear_wallclock_unit(unit);
    int32_t t = timer_of_internal_unit(unit);
    if (t >= 0 && rtc_state[t].clock_unit)
        clear_wallclock_unit(rtc_state[t].clock_unit);
}

int sim_timer_wallclock_is_active(UNIT *unit)
{
    UNIT *target = timer_target(unit);
    std::lock_guard<std::mutex> hold(timer_lock);
    return on_wallclock_queue_locked(target);
}

int sim_timer_wallclock_cancel(UNIT *unit)
{
    // An activation the timer thread has already handed over is moved to the event queue first.
    // The search below then sees a settled state, and false means that the unit is no longer
    // waiting on the wall clock.
    migrate_asynch_events();
    UNIT *target = timer_target(unit);
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(timer_lock);
        if (wallclock_entry == target) {
            wallclock_entry = nullptr;
            found = true;
            TIMER_TRACE(TIMER_DBG_QUEUE, "Canceled Queue Pending Timer Event for %s\n",
                        unit_display_name(target));
        } else if (!wallclock_queue.empty() && wallclock_queue.front() == target) {
            wallclock_queue.erase(wallclock_queue.begin());
            found = true;
            // The thread is sleeping towards the deadline of this very entry, so it must wake and
            // choose a new head. Removing a later entry leaves that deadline unchanged and needs
            // no wake-up.
            timer_wake.notify_all();
            TIMER_TRACE(TIMER_DBG_QUEUE, "Canceled Top Timer Event for %s\n",
                        unit_display_name(target));
        } else {
            auto it = std::find(wallclock_queue.begin(), wallclock_queue.end(), target);
            if (it != wallclock_queue.end()) {
                wallclock_queue.erase(it);
                found = true;
                TIMER_TRACE(TIMER_DBG_QUEUE, "Canceled Timer Event for %s\n",
                            unit_display_name(target));
            }
        }
        if (found)
            clear_wallclock_hooks(target);
    }
    return found;
}

static bool wallclock_mode_for_thread()
{
    return asynch_timer && asynch_enabled;
}

// The timer thread: sleeps until the head of the wall-clock queue is due,
// then hands its activation to the simulator thread.
static void timer_thread_main()
{
    TIMER_TRACE(TIMER_DBG_TIME, "_timer_thread() - starting\n");
    std::unique_lock<std::mutex> hold(timer_lock);
    timer_thread_running = true;
    timer_thread_started = true;
    timer_started.notify_all();
    // Both conditions are tested only when the thread is awake. A change of either has to be
    // followed by a notify on timer_wake, as stop_timer_thread does, or the thread may go on
    // sleeping.
    while (!timer_stopping && wallclock_mode_for_thread()) {
        // The slot is emptied before anything else, so that a new earliest unit takes part in the
        // choice of the head. Emptying it also lets a simulator thread waiting in
        // sim_timer_activate_after put in the next one.
        if (UNIT *entry = wallclock_entry) {
            TIMER_TRACE(TIMER_DBG_TIME, "_timer_thread() - timing %s for %s\n",
                        unit_display_name(entry), fmt_elapsed(entry->timer_state[TS_USECS] / 1e6));
            wallclock_entry = nullptr;
            wallclock_queue.insert(wallclock_insert_position(entry), entry);
        }
        if (wallclock_queue.empty()) {
            TIMER_TRACE(TIMER_DBG_TIME, "_timer_thread() - waiting forever\n");
            timer_wake.wait(hold);
            continue;
        }
        UNIT *head = wallclock_queue.front();
        // Wakes half a minimum sleep early, and the rest is counted in instructions. With
        // idle_rate_ms at 10 the thread wakes 5 ms ahead; at 1,000,000 instructions per second the
        // unit is then activated with a delay of about 5,000.
        double deadline = head->timer_state[TS_DUE_WALL] - idle_rate_ms * 0.0005;
        double now = sim_wall_time_seconds();
        if (deadline > now) {
            TIMER_TRACE(TIMER_DBG_TIME, "_timer_thread() - waiting for %.0f usecs until %.6f for %s\n",
                        (deadline - now) * 1e6, deadline, unit_display_name(head));
            auto wait = std::chrono::duration<double>(deadline - now);
            // Any wake-up other than a timeout may mean a new head, a cancellation or a request to
            // stop, so the loop starts over and looks at everything again.
            if (timer_wake.wait_for(hold, wait) != std::cv_status::timeout)
                continue;
            // The lock was free during the wait, so even after a timeout the queue may have
            // changed. The head is read again for the same reason; the pointer taken before the
            // wait may belong to a unit cancelled meanwhile.
            if (wallclock_queue.empty() || wallclock_entry)
                continue;
            head = wallclock_queue.front();
        }
        wallclock_queue.erase(wallclock_queue.begin());
        double due = head->timer_state[TS_DUE_WALL];
        double ahead = due - sim_wall_time_seconds();
        int32_t delay = ahead > 0 ? clamp_instructions(ahead * sim_timer_inst_per_sec()) : 0;
        TIMER_TRACE(TIMER_DBG_TIME, "_timer_thread() - slept %.0fms - activating(%s,%d)\n",
                    head->timer_state[TS_USECS] / 1000.0, unit_display_name(head), delay);
        // The activation itself happens on the simulator thread.
        hold.unlock();
        event_queue_insert(head, delay);
        hold.lock();
    }
    timer_thread_running = false;
    TIMER_TRACE(TIMER_DBG_TIME, "_timer_thread() - exiting\n");
}

// ---------------------------------------------------------------------------
// Co-scheduling on clock ticks

static void unlink_cosched(RTC_STATE &rtc, UNIT *prev, UNIT *unit)
{
    // List times are relative to the predecessor, so the successor takes over the removed unit's
    // share: removing the 2 from 3, 2, 4 leaves 3, 6. When the head goes, the new head's time also
    // becomes cosched_interval. The caller must have copied cosched_interval into the head's time
    // beforehand, since the countdown runs in that field.
    UNIT *next = unit->next;
    if (next != EVENT_LIST_END)
        next->time += unit->time;
    if (prev) {
        prev->next = next;
    } else {
        rtc.cosched_head = next;
        rtc.cosched_interval = next != EVENT_LIST_END ? next->time : 0;
    }
    unit->next = nullptr;
    unit->time = 0;
    if (unit->cancel == sim_timer_coschedule_cancel)
        unit->cancel = nullptr;
}

int sim_timer_coschedule_cancel(UNIT *unit)
{
    migrate_asynch_events();
    // The last unit of a list points at EVENT_LIST_END, so a null link means the unit is on no
    // list at all. A unit on the event queue passes this test but is not found below, and the
    // result is false.
    if (!unit->next)
        return false;
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        RTC_STATE &rtc = rtc_state[t];
        // cosched_interval is the live countdown. It is written back to the head before the search
        // because unlink_cosched adds the head's time to its successor.
        if (rtc.cosched_head != EVENT_LIST_END)
            rtc.cosched_head->time = rtc.cosched_interval;
        UNIT *prev = nullptr;
        for (UNIT *cur = rtc.cosched_head; cur != EVENT_LIST_END; prev = cur, cur = cur->next) {
            if (cur != unit)
                continue;
            unlink_cosched(rtc, prev, unit);
            unit->usecs_remaining = 0;
            TIMER_TRACE(TIMER_DBG_QUEUE, "Canceled Clock Coscheduled Event for %s\n",
                        unit_display_name(unit));
            return true;
        }
    }
    return false;
}

// Empties the co-schedule list of one timer onto the event queue, one instruction out, and keeps
// the rest of each wait in usecs_remaining. less_usecs is taken off first: 5,000 usecs left with
// 1,000 to deduct leaves 4,000, and a negative result becomes 0.
void timer_release_cosched_units(int32_t t, double less_usecs)
{
    RTC_STATE &rtc = rtc_state[t];
    while (rtc.cosched_head != EVENT_LIST_END) {
        UNIT *unit = rtc.cosched_head;
        // Must be read while the unit is still linked, because the time left is worked out from
        // its place on the list and from the tick in progress.
        double remaining = sim_timer_activate_time_usecs(unit) - less_usecs;
        rtc.cosched_head->time = rtc.cosched_interval;
        unlink_cosched(rtc, nullptr, unit);
        event_queue_insert(unit, 1);
        unit->usecs_remaining = std::max(remaining, 0.0);
    }
}

// On a running clock the unit joins the tick list; otherwise the ticks are turned into
// instructions and it goes to the event queue. A unit that is already scheduled keeps its earlier
// time and the call still returns SCPE_OK.
sim_status sim_clock_coschedule_tmr(UNIT *unit, int32_t tmr, int32_t ticks)
{
    if (event_is_scheduled(unit)) {
        TIMER_TRACE(TIMER_DBG_TIME, "sim_clock_coschedule_tmr(%s, tmr=%d, ticks=%d) - already active\n",
                    unit_display_name(unit), tmr, ticks);
        return SCPE_OK;
    }
    int32_t t = timer_index(tmr, true);
    // Without a usable timer a tick is taken as 10,000 instructions, with at least one tick of
    // delay: 3 ticks give 30,000.
    if (t < 0)
        return event_schedule(unit, std::max(ticks, 1) * 10000);
    RTC_STATE &rtc = rtc_state[t];
    if (rtc.clock_unit && rtc.ticks_per_second) {
        // The insertion works on relative times, so the head must carry the live countdown first.
        // If the new unit becomes the head, the countdown is reloaded from it below; otherwise it
        // goes on undisturbed.
        if (rtc.cosched_head != EVENT_LIST_END)
            rtc.cosched_head->time = rtc.cosched_interval;
        delta_list_insert(&rtc.cosched_head, unit, ticks);
        unit->cancel = sim_timer_coschedule_cancel;
        if (rtc.cosched_head == unit)
            rtc.cosched_interval = unit->time;
        TIMER_TRACE(TIMER_DBG_QUEUE,
                    "sim_clock_coschedule_tmr(%s, tmr=%d, ticks=%d, hz=%d) - queueing for clock co-schedule, interval now: %d\n",
                    unit_display_name(unit), t, ticks, rtc.ticks_per_second, rtc.cosched_interval);
        return SCPE_OK;
    }
    int32_t size = rtc.insts_per_tick;
    // The tick size is taken from the first source that has one: this timer, timer 0, the
    // calibrated timer, and finally 10,000 instructions.
    if (!size) {
        int32_t other = rtc_state[0].insts_per_tick ? 0 : calibrated_timer;
        size = other >= 0 ? rtc_state[other].insts_per_tick : 0;
    }
    if (!size)
        size = 10000;
    // As on a running clock, 0 ticks is the next tick: a unit that
    // co-schedules itself again from its service must let time pass.
    int32_t wait_ticks = std::max(ticks, 1);
    TIMER_TRACE(TIMER_DBG_QUEUE,
                "sim_clock_coschedule_tmr(%s, tmr=%d, ticks=%d) - no clock activating after %d instructions\n",
                unit_display_name(unit), t, ticks, wait_ticks * size);
    return event_schedule(unit, clamp_instructions(static_cast<double>(wait_ticks) * size));
}

sim_status sim_clock_coschedule(UNIT *unit, int32_t instructions)
{
    // Timer 0 is preferred while it ticks and has a known tick size; otherwise the calibrated
    // timer is used, and timer 0 again when there is none.
    int32_t tmr = 0;
    if (!rtc_state[0].ticks_per_second || !rtc_state[0].insts_per_tick)
        tmr = calibrated_timer >= 0 ? calibrated_timer : 0;
    int32_t size = rtc_state[tmr].insts_per_tick ? rtc_state[tmr].insts_per_tick : 10000;
    // Rounds to the nearest tick, in 64 bits so that the added half cannot overflow. With 10,000
    // instructions per tick, 14,999 gives 1 and 15,000 gives 2; 4,999 gives 0, which means the
    // next tick. An interval of -15,000 gives -1 and is refused.
    int32_t ticks = static_cast<int32_t>((static_cast<int64_t>(instructions) + size / 2) / size);
    TIMER_TRACE(TIMER_DBG_QUEUE, "sim_clock_coschedule(%s, interval=%d, ticks=%d)\n",
                unit_display_name(unit), instructions, ticks);
    if (ticks < 0)
        return SCPE_ARG;
    return sim_clock_coschedule_tmr(unit, tmr, ticks);
}

// Puts a detached run of co-scheduled units back at the head of timer's
// list, all due on its next tick.
static void requeue_unreleased(RTC_STATE &rtc, UNIT *first)
{
    UNIT *tail = first;
    for (UNIT *u = first; u != EVENT_LIST_END; u = u->next) {
        u->time = 0;
        tail = u;
    }
    // The first unit gets 1 and the others 0, so that all fall due on the next tick. The former
    // head loses that 1 to keep its own due time: with 5 ticks to go, the list reads 1, 0, 4 and
    // still adds up to 5.
    first->time = 1;
    tail->next = rtc.cosched_head;
    if (rtc.cosched_head != EVENT_LIST_END)
        rtc.cosched_head->time = rtc.cosched_interval - 1;
    rtc.cosched_head = first;
    rtc.cosched_interval = 1;
}

// The tick of timer t: the device clock's service, then the release of the
// units co-scheduled on this tick.
sim_status sim_timer_tick_svc(UNIT *unit)
{
    int32_t t = timer_of_internal_unit(unit);
    if (t < 0)
        return SCPE_IERR;
    RTC_STATE &rtc = rtc_state[t];
    UNIT *clock = rtc.clock_unit;
    if (!clock || !clock->action)
        return SCPE_IERR;
    rtc.ticks += 1;
    rtc.tick_time += rtc.tick_size;
    TIMER_TRACE(TIMER_DBG_QUEUE, "sim_timer_tick_svc(tmr=%d) - scheduling %s - cosched interval: %d\n",
                t, unit_display_name(clock), rtc.cosched_interval);
    // The clock's own service runs before the countdown below, so a unit that it co-schedules for
    // one tick is released within this same tick.
    sim_status st = clock->action(clock);
    // Counts down even when the list is empty. That does no harm, because a unit that becomes the
    // head of an empty list loads the countdown afresh.
    rtc.cosched_interval -= 1;
    if (rtc.cosched_head != EVENT_LIST_END)
        rtc.cosched_head->time = rtc.cosched_interval;
    // A failing clock service ends the tick before anything is released. The countdown has already
    // moved, so units due now have a count of 0 or less and are released on the next tick whose
    // service succeeds.
    if (st != SCPE_OK)
        return st;
    if (rtc.cosched_interval > 0 || rtc.cosched_head == EVENT_LIST_END)
        return SCPE_OK;
    if (rtc.catchup_eligible) {
        double skew = sim_wall_time_seconds() - (rtc.catchup_base_time + rtc.tick_time);
        // Compares magnitudes but stores the signed value, so the peak shows whether the clock ran
        // slow or fast. With a base of 100 s, 5 s of ticks and a wall time of 105.25 s, the skew
        // is 0.25, which is slow.
        if (fabs(skew) > fabs(rtc.peak_clock_skew))
            rtc.peak_clock_skew = skew;
    }
    // Detach the head and every unit whose cumulated ticks reach 0.
    UNIT *released = rtc.cosched_head;
    UNIT *last = nullptr;
    int32_t cumulated = 0;
    UNIT *cur = rtc.cosched_head;
    // The head can be below 0, when it was co-scheduled with 0 ticks or missed a release. That
    // surplus is carried on: for -1, 1, 2 the first two units go and the third keeps 2; for -1, 3
    // only the first goes and the second is left with 2.
    while (cur != EVENT_LIST_END && cumulated + cur->time <= 0) {
        cumulated += cur->time;
        last = cur;
        cur = cur->next;
    }
    if (cur != EVENT_LIST_END) {
        cur->time += cumulated;
        rtc.cosched_interval = cur->time;
    } else {
        rtc.cosched_interval = 0;
    }
    rtc.cosched_head = cur;
    // The test of the countdown above guarantees that at least the head was taken, so last is not
    // null. Cutting the run off before the units are activated lets a unit that co-schedules
    // itself again join the live list without being visited twice in this tick.
    last->next = EVENT_LIST_END;
    for (UNIT *u = released; u != EVENT_LIST_END;) {
        UNIT *next = u->next;
        u->next = nullptr;
        u->time = 0;
        if (u->cancel == sim_timer_coschedule_cancel)
            u->cancel = nullptr;
        const char *next_name = next != EVENT_LIST_END ? unit_display_name(next) : "";
        const char *next_text = next != EVENT_LIST_END ? "- next: " : "";
        sim_status r;
        if (u->usecs_remaining == 0) {
            TIMER_TRACE(TIMER_DBG_QUEUE, "Activating %s now %s%s\n", unit_display_name(u), next_text,
                        next_name);
            r = event_queue_insert(u, 0);
        } else {
            TIMER_TRACE(TIMER_DBG_QUEUE, "Rescheduling %s after %.0f usecs %s%s\n",
                        unit_display_name(u), u->usecs_remaining, next_text, next_name);
            // The remaining time is placed anew with the current instruction rate. It may well be
            // co-scheduled again, so a long delay advances in stages.
            r = sim_timer_activate_after(u, u->usecs_remaining);
        }
        if (r != SCPE_OK) {
            TIMER_TRACE(TIMER_DBG_QUEUE, "Activating %s failed: %s\n", unit_display_name(u),
                        status_text(r));
            // The units not released yet stay co-scheduled, due next tick.
            if (next != EVENT_LIST_END)
                requeue_unreleased(rtc, next);
            return r;
        }
        u = next;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Activation

bool sim_timer_clock_unit_active(UNIT *unit)
{
    int32_t t = timer_of_clock_unit(unit);
    return t >= 0 && event_is_scheduled(&sim_clock_units[t]);
}

sim_status sim_timer_clock_unit_cancel(UNIT *unit)
{
    int32_t t = timer_of_clock_unit(unit);
    if (t < 0)
        return SCPE_IERR;
    return event_cancel(&sim_clock_units[t]);
}

sim_status sim_timer_activate_insts(UNIT *unit, int32_t instructions)
{
    require_simulator_thread_at(unit, "sim_timer", __LINE__);
    // Goes through microseconds so that the same choice of queues applies: 5,000 instructions at
    // 1,000,000 per second become 5,000 usecs.
    double usecs = instructions * 1000000.0 / sim_timer_inst_per_sec();
    return sim_timer_activate_after(unit, usecs);
}

sim_status sim_timer_activate_after(UNIT *unit, double usecs)
{
    require_simulator_thread_at(unit, "sim_timer", __LINE__);
    UNIT *target = timer_target(unit);
    if (event_is_scheduled(target))
        return SCPE_OK;
    const char *name = unit_display_name(target);
    if (usecs < 0)
        TIMER_TRACE(TIMER_DBG_TIME, "sim_timer_activate_after(%s, %.0f usecs) - surprising usec value\n",
                    name, usecs);
    // Between runs the whole delay is stored in usecs_remaining and the unit is queued one
    // instruction out, so nothing is converted at a rate that belongs to a stopped simulator.
    // Internal clock units are exempt and get their real delay.
    if (!simulation_running && timer_of_internal_unit(target) < 0) {
        target->usecs_remaining = usecs;
        usecs = 0;
    } else {
        target->usecs_remaining = 0;
    }
    double rate = sim_timer_inst_per_sec();
    double inst_per_usec = rate / 1000000.0;
    double delay = std::floor(usecs * inst_per_usec);
    // A nonzero delay that rounds down to nothing still takes one instruction; only a true zero
    // with no stored remainder is queued for now.
    if (delay < 1 && (usecs != 0 || target->usecs_remaining != 0))
        delay = 1;
    int32_t c = calibrated_timer;
    if (c >= 0 && rtc_state[c].ticks_per_second && target != &sim_clock_units[c]) {
        RTC_STATE &cal = rtc_state[c];
        int32_t inst_til_tick = event_time_left_checked(&sim_clock_units[c]) - 1;
        int32_t ticks_til_calib = static_cast<int32_t>(cal.ticks_per_second) - cal.ticks_this_second;
        // Instructions until the next calibration. At 100 ticks per second with 30 done, 10,000
        // instructions per tick and 4,000 until the next tick, 70 ticks remain and the result is
        // 69 * 10,000 + 4,000 = 694,000.
        double inst_til_calib = static_cast<double>(ticks_til_calib - 1) * cal.insts_per_tick + inst_til_tick;
        if (inst_til_tick > 0) {
            // The rate is only known to hold until the next calibration, so a longer delay is
            // split there. Continuing that example at one instruction per usec, a request of
            // 2,000,000 usecs is co-scheduled with 69 ticks and 1,306,000 usecs remain to be
            // placed later at the new rate.
            if (delay > inst_til_calib) {
                if (ticks_til_calib - 1 < 0)
                    return SCPE_ARG;
                target->usecs_remaining = usecs - std::ceil(inst_til_calib / inst_per_usec);
                sim_status st = sim_clock_coschedule_tmr(target, c, ticks_til_calib - 1);
                if (st != SCPE_OK)
                    target->usecs_remaining = 0;
                TIMER_TRACE(TIMER_DBG_TIME,
                            "sim_timer_activate_after(%s, %.0f usecs) - coscheduling with with calibrated timer(%d), ticks=%d, usecs_remaining=%.0f usecs, inst_til_tick=%d, ticks_til_calib=%d, usecs_til_calib=%u\n",
                            name, usecs, c, ticks_til_calib - 1, target->usecs_remaining, inst_til_tick,
                            ticks_til_calib, static_cast<uint32_t>(std::ceil(inst_til_calib / inst_per_usec)));
                return st;
            }
            double tick_usecs = std::floor(1000000.0 / cal.ticks_per_second);
            // Delays of more than two ticks follow the clock tick by tick. At 100 ticks per second
            // a tick is 10,000 usecs: a request of 25,000 with 4,000 instructions to the tick, at
            // one per usec, waits for that tick with 21,000 left. Once the rest is 20,000 or less
            // it goes to a queue in one piece.
            if (usecs > 2 * tick_usecs && ticks_til_calib >= 2) {
                target->usecs_remaining = usecs - std::floor(inst_til_tick / inst_per_usec);
                sim_status st = sim_clock_coschedule_tmr(target, c, 0);
                if (st != SCPE_OK)
                    target->usecs_remaining = 0;
                TIMER_TRACE(TIMER_DBG_TIME,
                            "sim_timer_activate_after(%s, %.0f usecs) - coscheduling with with calibrated timer(%d), ticks=%d, usecs_remaining=%.0f usecs, inst_til_tick=%d, usecs_til_tick=%.0f\n",
                            name, usecs, c, 0, target->usecs_remaining, inst_til_tick,
                            std::floor(inst_til_tick / inst_per_usec));
                return st;
            }
        }
    }
    // The timer thread is not worth using for a delay within one minimum host sleep; such a delay
    // is counted in instructions even in asynchronous mode.
    if (!asynch_timer || usecs <= idle_rate_ms * 1000.0) {
        int32_t n = clamp_instructions(delay);
        event_queue_insert(target, n);
        TIMER_TRACE(TIMER_DBG_TIME, "sim_timer_activate_after(%s, %.0f usecs) - queue addition at %d - remnant: %.0f\n",
                    name, usecs, n, target->usecs_remaining);
        TIMER_TRACE(TIMER_DBG_CHECK, "sim_timer_activate_after(%s, %.0f usecs) - result = %.0f usecs, %.0f usecs\n",
                    name, usecs, sim_timer_activate_time_usecs(target), usecs);
        return SCPE_OK;
    }
    // Asynchronous clock mode: the timer thread times it on the wall clock.
    double now_inst = sim_clock_now();
    target->timer_state[TS_USECS] = usecs;
    target->timer_state[TS_DUE_WALL] = sim_wall_time_seconds() + usecs / 1e6;
    target->timer_state[TS_DUE_INST] = now_inst + rate * usecs / 1e6;
    target->cancel = sim_timer_wallclock_cancel;
    target->async_is_active = sim_timer_wallclock_is_active;
    // The registered clock unit gets the same hooks as the internal unit that stands for it, so a
    // cancel or an activity test through either one reaches the queue entry. clear_wallclock_hooks
    // takes both pairs off again.
    if (target != unit) {
        unit->cancel = sim_timer_wallclock_cancel;
        unit->async_is_active = sim_timer_wallclock_is_active;
    }
    TIMER_TRACE(TIMER_DBG_TIME, "sim_timer_activate_after(%s, %.0f usecs) - queueing wallclock addition at %.6f\n",
                name, usecs, target->timer_state[TS_DUE_WALL]);
    std::unique_lock<std::mutex> hold(timer_lock);
    auto position = wallclock_insert_position(target);
    // A unit that is not the earliest does not change the thread's deadline, so it is inserted
    // directly and the thread sleeps on.
    if (position != wallclock_queue.begin()) {
        wallclock_queue.insert(position, target);
        return SCPE_OK;
    }
    // The slot holds one unit, so an earlier hand-over must be collected first. The lock has to be
    // dropped while waiting, or the thread could not collect it. The position found above may be
    // outdated afterwards, which is harmless because the thread sorts the slot's unit in itself.
    while (timer_thread_running && wallclock_entry) {
        TIMER_TRACE(TIMER_DBG_TIME, "sim_timer_activate_after(%s, %.0f usecs) - queue insert entry %s busy waiting for 1ms\n",
                    name, usecs, unit_display_name(wallclock_entry));
        hold.unlock();
        sim_os_sleep_ms(1);
        hold.lock();
    }
    wallclock_entry = target;
    hold.unlock();
    timer_wake.notify_all();
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Time-left queries

// Cumulated co-schedule ticks up to and including the unit on timer t's
// list (the head counting the tick interval when positive); -1 when absent.
static int32_t cosched_ticks_to(int32_t t, const UNIT *unit)
{
    const RTC_STATE &rtc = rtc_state[t];
    int32_t accum = 0;
    for (UNIT *cur = rtc.cosched_head; cur != EVENT_LIST_END; cur = cur->next) {
        // The head's own time field may lag behind the countdown, so cosched_interval stands in
        // for it. With a countdown of 3 followed by 2 and 4, the third unit is 9 ticks away.
        if (cur == rtc.cosched_head)
            accum += std::max(rtc.cosched_interval, 0);
        else
            accum += cur->time;
        if (cur == unit)
            return accum;
    }
    return -1;
}

static bool on_handoff_list(UNIT *unit, int32_t *time)
{
    // The hand-over list belongs to a different lock than the wall-clock queue. Callers here let
    // go of timer_lock before they ask, so the two are not held together.
    AsynchLockGuard hold;
    if (!unit->async_next)
        return false;
    *time = unit->async_event_time;
    return true;
}

// Asks the places a unit can wait in one after the other: wall-clock queue, hand-over list,
// co-schedule lists, and the event queue for internal clock units. Results are one more than the
// instructions left, so an event due now still gives 1. A device unit on the ordinary event queue
// gets -1 here, the same as an idle one.
int32_t sim_timer_activate_time(UNIT *unit)
{
    UNIT *target = timer_target(unit);
    {
        std::lock_guard<std::mutex> hold(timer_lock);
        if (on_wallclock_queue_locked(target)) {
            double left = target->timer_state[TS_DUE_INST] - sim_clock_now();
            // The upper limit is one below the largest 32-bit value, so that adding 1 cannot
            // overflow.
            return static_cast<int32_t>(std::clamp(left, 0.0, 2147483646.0)) + 1;
        }
    }
    int32_t handed;
    if (on_handoff_list(target, &handed))
        return handed + 1;
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        int32_t ticks = cosched_ticks_to(t, target);
        if (ticks >= 0)
            return clamp_instructions(static_cast<double>(rtc_state[t].insts_per_tick) * ticks +
                                      event_time_left(&sim_clock_units[t]));
    }
    if (timer_of_internal_unit(target) >= 0 && target->next)
        return event_time_left(target);
    return -1;
}

// The same search in microseconds, with the unit's stored remainder added to the converted
// instructions. On the wall-clock queue, 5,000 instructions at 1,000,000 per second with no
// remainder give 5,001. An inactive unit gives -1.
double sim_timer_activate_time_usecs(UNIT *unit)
{
    UNIT *target = timer_target(unit);
    const char *name = unit_display_name(target);
    double rate = sim_timer_inst_per_sec();
    if (!event_is_scheduled(target)) {
        TIMER_TRACE(TIMER_DBG_QUEUE, "sim_timer_activate_time_usecs(%s) - not active\n", name);
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(timer_lock);
        if (on_wallclock_queue_locked(target)) {
            double left = std::max(0.0, target->timer_state[TS_DUE_INST] - sim_clock_now());
            double result = left / rate * 1000000.0 + target->usecs_remaining + 1;
            TIMER_TRACE(TIMER_DBG_QUEUE,
                        wallclock_entry == target
                            ? "sim_timer_activate_time_usecs(%s) wallclock_entry - %.0f usecs, inst_per_sec=%.0f\n"
                            : "sim_timer_activate_time_usecs(%s) wallclock - %.0f usecs, inst_per_sec=%.0f\n",
                        name, result, rate);
            return result;
        }
    }
    int32_t handed;
    if (on_handoff_list(target, &handed)) {
        double result = handed / rate * 1000000.0 + target->usecs_remaining + 1;
        TIMER_TRACE(TIMER_DBG_QUEUE, "sim_timer_activate_time_usecs(%s) asynch - %.0f usecs, inst_per_sec=%.0f\n",
                    name, result, rate);
        return result;
    }
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        int32_t ticks = cosched_ticks_to(t, target);
        if (ticks < 0)
            continue;
        const RTC_STATE &rtc = rtc_state[t];
        int32_t inst_til_tick = event_time_left(&sim_clock_units[t]);
        double result = std::ceil((inst_til_tick + static_cast<double>(ticks) * rtc.insts_per_tick - 1) *
                                  1000000.0 / rate) +
                        target->usecs_remaining;
        TIMER_TRACE(TIMER_DBG_QUEUE,
                    "sim_timer_activate_time_usecs(%s) coscheduled - %.0f usecs, inst_per_sec=%.0f, tmr=%d, ticksize=%d, ticks=%d, inst_til_tick=%d, usecs_remaining=%.0f\n",
                    name, result, rate, t, rtc.insts_per_tick, ticks, inst_til_tick,
                    target->usecs_remaining);
        return result;
    }
    int32_t t = timer_of_internal_unit(target);
    UNIT *remnant_unit = (t >= 0 && rtc_state[t].clock_unit) ? rtc_state[t].clock_unit : target;
    double result = (event_time_left(target) - 1) * 1000000.0 / rate + remnant_unit->usecs_remaining;
    TIMER_TRACE(TIMER_DBG_QUEUE,
                "sim_timer_activate_time_usecs(%s) clock - %.0f usecs, inst_per_sec=%.0f, usecs_remaining=%.0f\n",
                name, result, rate, remnant_unit->usecs_remaining);
    return result;
}

// ---------------------------------------------------------------------------
// Idling

// "sleeping for" / "slept for" n ms, with the unit due next when there is one.
static void trace_idle_sleep(const char *verb, uint32_t ms, const char *head_name)
{
    if (head_name)
        TIMER_TRACE(TIMER_DBG_IDLE, "%s for %d ms - pending event on %s in %d instructions\n", verb,
                    ms, head_name, sim_interval);
    else
        TIMER_TRACE(TIMER_DBG_IDLE, "%s for %d ms - pending event in %d instructions\n", verb, ms,
                    sim_interval);
}

// Every path that does not sleep takes one instruction off sim_interval before it returns false,
// so an idle loop still moves towards its next event. A sleep can end early, when another thread
// hands over an activation.
bool sim_idle(int32_t tmr, int32_t sin_cyc)
{
    int32_t t = timer_index(tmr, true);
    if (t < 0)
        t = 0;
    RTC_STATE &rtc = rtc_state[t];
    if (rtc.catchup_pending) {
        TIMER_TRACE(TIMER_DBG_CALIB,
                    "sim_idle(tmr=%d, sin_cyc=%d) - accelerating pending catch-up tick before idling %s\n",
                    t, sin_cyc, rtc.clock_unit ? unit_display_name(rtc.clock_unit) : "");
        // A late tick is waiting to be made up, so it is made due at once; sleeping now would put
        // the clock further behind.
        event_schedule_abs(&sim_clock_units[t], 0);
        sim_interval -= 1;
        return false;
    }
    UNIT *head = event_queue_head;
    // The next event's unit must be marked as able to idle. With an empty queue nothing would end
    // the sleep except the timer thread, so that case counts as idle only in asynchronous clock
    // mode.
    bool head_idles = head != EVENT_LIST_END ? (head->flags & UNITF_IDLE_CAPABLE) != 0 : asynch_timer;
    if (!idle_enabled || rtc.seconds_running < idle_stable || !head_idles) {
        const char *why = !idle_enabled ? "idle disabled"
                          : rtc.seconds_running < idle_stable ? "not stable"
                          : head != EVENT_LIST_END ? unit_display_name(head) : "";
        TIMER_TRACE(TIMER_DBG_IDLE, "Can't idle: %s - elapsed: %d.%03d\n", why, rtc.seconds_running,
                    rtc.ticks_this_second);
        sim_interval -= 1;
        return false;
    }
    if (_rtcn_tick_catchup_check(t, 0)) {
        TIMER_TRACE(TIMER_DBG_CALIB, "sim_idle(tmr=%d, sin_cyc=%d) - rescheduling catchup tick for %s\n",
                    t, sin_cyc, rtc.clock_unit ? unit_display_name(rtc.clock_unit) : "");
        sim_interval -= 1;
        return false;
    }
    TIMER_TRACE(TIMER_DBG_TRACE, "sim_idle(tmr=%d, sin_cyc=%d)\n", t, sin_cyc);
    // Computed once and kept until something sets it back to 0. With 10,000 instructions per tick
    // at 100 ticks per second, idle_cyc_ms is 1,000, and an idle_rate_ms of 10 gives an
    // idle_cyc_sleep of 10,000. The lower limit of 1 avoids a division by zero when idle_rate_ms
    // is above 1,000.
    if (idle_cyc_ms == 0) {
        double per_second = static_cast<double>(rtc.insts_per_tick) * rtc.ticks_per_second;
        idle_cyc_ms = static_cast<uint32_t>(per_second / 1000);
        if (idle_rate_ms)
            idle_cyc_sleep = static_cast<uint32_t>(per_second / std::max<uint32_t>(1, 1000 / idle_rate_ms));
    }
    if (idle_rate_ms == 0 || idle_cyc_ms == 0) {
        TIMER_TRACE(TIMER_DBG_IDLE, "not possible idle_rate_ms=%d - cyc/ms=%d\n", idle_rate_ms, idle_cyc_ms);
        sim_interval -= 1;
        return false;
    }
    // The host sleeps in microseconds, so the wait is reckoned in them
    // rather than in whole milliseconds: a remainder below one millisecond
    // is slept, not spun through.
    double w;
    // Measures the wait in thousandths, of a clock tick when catch-up is possible and otherwise of
    // the minimum host sleep. With 1,000 instructions per ms and a minimum of 10 ms, an interval
    // of 4,000 gives 400 and is skipped, while 6,000 gives 600 and is slept.
    if (rtc.catchup_eligible)
        w = sim_interval * 1000.0 / std::max(rtc.insts_per_tick, 1);
    else
        w = sim_interval * 1000.0 / idle_cyc_ms / idle_rate_ms;
    if (w <= 499) {
        sim_interval -= 1;
        if (!too_short_traced) {
            too_short_traced = true;
            TIMER_TRACE(TIMER_DBG_IDLE, "no wait, too short: %d usecs\n", static_cast<int32_t>(w));
        }
        return false;
    }
    too_short_traced = false;
    double usecs = sim_interval * 1000.0 / idle_cyc_ms;
    uint32_t ms = static_cast<uint32_t>(usecs / 1000);
    const char *head_name = head != EVENT_LIST_END ? unit_display_name(head) : nullptr;
    trace_idle_sleep("sleeping", ms, head_name);
    double since = sim_clock_now() - last_idle_end_time;
    double slept_usecs = sim_sleep_us_wakeable(usecs);
    // time_idled_ms counts whole milliseconds, so the fraction is carried to the next sleep: 600
    // usecs carried plus 1,700 slept count as 2 ms and carry 300.
    idled_usecs += slept_usecs;
    uint32_t whole_ms = static_cast<uint32_t>(idled_usecs / 1000);
    rtc.time_idled_ms += whole_ms;
    idled_usecs -= whole_ms * 1000.0;
    // Instructions executed since the last sleep are credited against this one, but at most half a
    // minimum sleep once they exceed idle_cyc_sleep. With an interval of 10,000, 8 ms slept at
    // 1,000 per ms and 500 executed, 7,500 are charged and 2,500 remain; with 30,000 executed and
    // an idle_cyc_sleep of 10,000, the credit is 5,000.
    double correction = since > idle_cyc_sleep ? idle_cyc_sleep / 2.0 : since;
    sim_interval = clamp_instructions(sim_interval - (slept_usecs * idle_cyc_ms / 1000.0 - correction));
    last_idle_end_time = sim_clock_now();
    trace_idle_sleep("slept", static_cast<uint32_t>(slept_usecs / 1000), head_name);
    return true;
}

double sim_sleep_us_wakeable(double usecs)
{
    // Measured on the monotonic clock, so setting the host's time of day cannot distort the
    // result. The time returned is what really passed, which may be shorter or longer than
    // requested.
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (asynch_idle_wait_usecs(usecs))
        migrate_asynch_events();
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    return (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
}

uint32_t sim_sleep_ms_wakeable(uint32_t ms)
{
    // Drops the fraction: 1,999 usecs count as 1 ms.
    return static_cast<uint32_t>(sim_sleep_us_wakeable(ms * 1000.0) / 1000);
}

sim_status sim_timer_set_idle(const char *value)
{
    // A missing or empty value keeps the present stability time. A bad one returns before
    // idle_enabled is touched, so a refused command changes nothing.
    if (value && *value) {
        sim_status st;
        sim_value stable = parse_unsigned(value, 10, IDLE_STABLE_MAX, &st);
        if (st != SCPE_OK || stable < IDLE_STABLE_MIN)
            return msg_status(SCPE_ARG, "Invalid Stability value: %s.  Valid values range from %d to %d.\n",
                              value, IDLE_STABLE_MIN, IDLE_STABLE_MAX);
        idle_stable = static_cast<uint32_t>(stable);
    }
    idle_enabled = true;
    if (throt_type != 0) {
        sim_throt_cancel();
        con_printf("Throttling disabled\n");
    }
    return SCPE_OK;
}

sim_status sim_timer_clr_idle()
{
    idle_enabled = false;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Starting and stopping the timer services with a run

static bool timer_services_running = false;

static void start_timer_thread()
{
    std::unique_lock<std::mutex> hold(timer_lock);
    // A std::thread stays joinable after its function has returned. A new thread can therefore
    // start only after stop_timer_thread has joined the old one.
    if (timer_thread.joinable())
        return;
    TIMER_TRACE(TIMER_DBG_TRACE, "sim_start_timer_services() - starting\n");
    timer_thread_started = false;
    timer_thread = std::thread(timer_thread_main);
    // The wait releases timer_lock, which the new thread needs before it can report that it has
    // started.
    timer_started.wait(hold, [] { return timer_thread_started; });
}

// Ends the timer thread and puts what waits on its wall-clock queue on the
// event queue.
static void stop_timer_thread()
{
    std::unique_lock<std::mutex> hold(timer_lock);
    if (timer_thread.joinable()) {
        TIMER_TRACE(TIMER_DBG_TRACE, "sim_stop_timer_services() - stopping\n");
        // Set under the lock, so the thread cannot test the flag, miss the change and then go to
        // sleep. The lock must be free during the join, because the thread takes it again before
        // it can leave its loop.
        timer_stopping = true;
        timer_wake.notify_all();
        hold.unlock();
        timer_thread.join();
        hold.lock();
        timer_stopping = false;
    }
    std::vector<UNIT *> left = std::move(wallclock_queue);
    wallclock_queue.clear();
    // The slot's unit was due before all queued ones when it was handed over, so it goes first.
    if (wallclock_entry)
        left.insert(left.begin(), wallclock_entry);
    wallclock_entry = nullptr;
    hold.unlock();
    for (UNIT *unit : left) {
        double remaining = unit->timer_state[TS_DUE_INST] - sim_clock_now();
        clear_wallclock_hooks(unit);
        int32_t n = clamp_instructions(std::max(0.0, remaining));
        // A unit with a fraction of an instruction left still waits for one; 0 is kept for those
        // already due.
        if (n == 0 && remaining > 0)
            n = 1;
        event_queue_insert(unit, n);
    }
}

static bool wallclock_mode()
{
    return asynch_timer && asynch_enabled;
}

// At the start of a run; during one (a change of the clock's mode) only
// the timer thread follows the mode.
void sim_start_timer_services()
{
    if (!simulation_running)
        return;
    // The first call of a run resumes the calibration and arms the instruction-count stop. Later
    // calls skip this, as repeating it would resume a calibration that is already in use.
    if (!timer_services_running) {
        timer_services_running = true;
        sim_timer_resume_calibration();
        if (sim_stop_time > 0) {
            // With a stop time of 1,000,000 and the clock at 400,000, the stop unit is queued
            // 600,000 instructions out. A stop time that has passed is not scheduled.
            double left = sim_stop_time - sim_clock_now();
            if (left > 0)
                event_schedule_abs(&sim_stop_unit, clamp_instructions(left));
        }
    }
    if (wallclock_mode())
        start_timer_thread();
}

// At the end of a run (simulation_running already clear); during a run
// only the timer thread stops, when the mode no longer wants it.
void sim_stop_timer_services()
{
    if (simulation_running) {
        if (!wallclock_mode())
            stop_timer_thread();
        return;
    }
    timer_services_running = false;
    TIMER_TRACE(TIMER_DBG_TRACE, "sim_stop_timer_services(sim_interval=%d)\n", sim_interval);
    if (sim_interval < 0)
        sim_interval = 0;
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        RTC_STATE &rtc = rtc_state[t];
        if (!rtc.clock_unit)
            continue;
        UNIT *internal = &sim_clock_units[t];
        int32_t clock_time = 0;
        if (event_is_scheduled(internal)) {
            // Replaces the internal clock unit by the device's own unit at the same distance, so
            // the event queue of a stopped simulator names the device. The 1 taken off undoes the
            // offset of the time-left result.
            clock_time = std::max(event_time_left_checked(internal) - 1, 0);
            event_cancel(internal);
            clear_wallclock_hooks(internal);
            event_queue_insert(rtc.clock_unit, clock_time);
            TIMER_TRACE(TIMER_DBG_CALIB, "sim_stop_timer_services() - tmr=%d scheduling %s after %d\n",
                        t, unit_display_name(rtc.clock_unit), clock_time);
        }
        int32_t cumulated = 0;
        if (rtc.cosched_head != EVENT_LIST_END)
            rtc.cosched_head->time = rtc.cosched_interval;
        while (rtc.cosched_head != EVENT_LIST_END) {
            UNIT *unit = rtc.cosched_head;
            cumulated += unit->time;
            // The units are queued along with the clock at its next tick, so that first tick is
            // not counted again. A unit 3 ticks away at a tick size of 0.01 s gets 2 * 10,000 =
            // 20,000 usecs on top of its own remainder.
            double extra = std::floor((cumulated > 0 ? cumulated - 1 : cumulated) * 1000000.0 * rtc.tick_size);
            double remaining = unit->usecs_remaining + extra;
            rtc.cosched_head = unit->next;
            unit->next = nullptr;
            unit->time = 0;
            if (unit->cancel == sim_timer_coschedule_cancel)
                unit->cancel = nullptr;
            event_queue_insert(unit, clock_time);
            unit->usecs_remaining = remaining;
            TIMER_TRACE(TIMER_DBG_CALIB, "sim_stop_timer_services() - tmr=%d scheduling %s after %d and %.0f usecs\n",
                        t, unit_display_name(unit), clock_time, remaining);
        }
        rtc.cosched_interval = 0;
    }
    event_cancel(&sim_int_timer_unit);
    event_cancel(&sim_clock_units[SIM_INTERNAL_TIMER]);
    sim_timer_save_calibration();
    // Comes last, and the join inside means that no timer thread touches the queues once this
    // returns.
    stop_timer_thread();
}

// ---------------------------------------------------------------------------
// ROM delay

static volatile uint32_t rom_delay_zero = 0;

// The volatile read in each pass keeps the compiler from removing the loop. It always yields 0, so
// the result is 0 and sim_rom_delay_read can add it without altering the value.
static uint32_t rom_delay_loop(uint32_t iterations)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < iterations; ++i)
        result |= rom_delay_zero & i;
    return result;
}

// Milliseconds one run of the loop takes, begun right after a clock tick.
static uint32_t time_rom_loop(uint32_t iterations)
{
    uint32_t tick = sim_os_msec();
    uint32_t start;
    // Waits for the millisecond clock to change, so that the measurement starts at the beginning
    // of a millisecond and not somewhere inside one.
    while ((start = sim_os_msec()) == tick) {
    }
    rom_delay_loop(iterations);
    return sim_os_msec() - start;
}

void sim_rom_delay_calibrate()
{
    if (rom_delay)
        return;
    uint32_t iterations = 10000;
    // Doubles the count until a run lasts 50 ms, which keeps the error of a millisecond clock
    // small. The limit stops the growth at 1,310,720,000 at the latest, well inside 32 bits.
    while (time_rom_loop(iterations) < 50 && iterations < 0x40000000u)
        iterations *= 2;
    uint32_t best = 0;
    for (int run = 0; run < 4; ++run) {
        uint32_t elapsed = std::max<uint32_t>(1, time_rom_loop(iterations));
        // Loop passes per microsecond, plus 1: 20,480,000 passes in 64 ms give 320 + 1 = 321. The
        // largest of four runs is kept, because interruptions by the host can only make a run look
        // slower. The elapsed time is at least 1 to avoid a division by zero.
        best = std::max(best, iterations / elapsed / 1000 + 1);
    }
    rom_delay = std::max<uint32_t>(best, 5);
}

uint32_t sim_rom_delay_read(uint32_t value)
{
    // Measured at the first read rather than at start-up, which it would
    // slow by a quarter of a second.
    if (!rom_delay)
        sim_rom_delay_calibrate();
    return value + rom_delay_loop(rom_delay);
}

// ---------------------------------------------------------------------------
// SHOW QUEUE

static void print_unit_name(FILE *st, UNIT *unit)
{
    DEVICE *dev = unit->device ? unit->device : device_of_unit(unit);
    if (!dev) {
        out_fprintf(st, "  Unknown");
        return;
    }
    out_fprintf(st, "  %s", device_display_name(dev));
    if (dev->unit_count > 1)
        out_fprintf(st, " unit %d", static_cast<int>(unit_number(dev, unit)));
}

sim_status sim_timer_show_queues(FILE *st)
{
    std::lock_guard<std::mutex> hold(timer_lock);
    if (asynch_timer) {
        // Works on a copy, so the slot's unit can be listed in front without changing the real
        // queue.
        std::vector<UNIT *> entries = wallclock_queue;
        if (wallclock_entry)
            entries.insert(entries.begin(), wallclock_entry);
        if (entries.empty()) {
            out_fprintf(st, "%s wall clock event queue empty\n", simulator_name);
        } else {
            out_fprintf(st, "%s wall clock event queue status\n", simulator_name);
            for (UNIT *unit : entries) {
                print_unit_name(st, unit);
                double due = unit->timer_state[TS_DUE_WALL];
                time_t whole = static_cast<time_t>(due);
                struct tm local;
                char text[32] = "";
                if (localtime_r(&whole, &local))
                    strftime(text, sizeof text, "%H:%M:%S", &local);
                out_fprintf(st, " after %s due at %8.8s.%06d\n",
                            fmt_elapsed(unit->timer_state[TS_USECS] / 1e6), text,
                            static_cast<int>((due - static_cast<double>(whole)) * 1e6));
            }
        }
    }
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        const RTC_STATE &rtc = rtc_state[t];
        // Skips timers without a registered clock unit as well as empty lists; the heading needs
        // that unit's name.
        if (!rtc.clock_unit || rtc.cosched_head == EVENT_LIST_END)
            continue;
        out_fprintf(st, "%s #%d clock (%s) co-schedule event queue status\n", simulator_name, t,
                    unit_display_name(rtc.clock_unit));
        int32_t accum = 0;
        for (UNIT *unit = rtc.cosched_head; unit != EVENT_LIST_END; unit = unit->next) {
            print_unit_name(st, unit);
            if (unit == rtc.cosched_head) {
                accum = std::max(rtc.cosched_interval, 0);
                out_fprintf(st, " on next tick");
            } else {
                accum += unit->time;
                out_fprintf(st, " after %d tick%s", accum, accum == 1 ? "" : "s");
            }
            if (unit->usecs_remaining != 0)
                out_fprintf(st, " plus %.0f usecs", unit->usecs_remaining);
            out_fprintf(st, "\n");
        }
    }
    return SCPE_OK;
}
