// Timer library: calibrated clocks.
//
// Each simulated clock (timer) gets a number of instructions per tick that is
// re-computed once per simulated second from the host's millisecond clock.
// One timer is the calibrated timer, the rate reference of every conversion
// between microseconds and instructions; when no device clock qualifies, the
// internal timer (8) ticks in its place.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/scp.h"
#include "sim_timer_private.h"

// ---------------------------------------------------------------------------
// State

RTC_STATE rtc_state[SIM_NTIMERS + 1];
// Index into rtc_state of the rate reference, or -1 while none is chosen.
// sim_timer_save_calibration sets it to -1 when a run stops, so code that indexes with it must
// test for a negative value first.
int32_t calibrated_timer = -1;
int32_t saved_calibrated_timer = -1;
// Rate that sim_timer_inst_per_sec returns while calibrated_timer is negative, so conversions made
// between runs still use the last measured speed.
double inst_per_sec_at_stop = TIMER_DEFAULT_INST_PER_SEC;
double stop_wall_time = 0;
int32_t internal_tick_rate = 10;
uint32_t min_host_sleep_ms = 0;
uint32_t min_host_sleep_incr_ms = 0;
uint32_t idle_rate_ms = 0;
uint32_t host_clock_resolution_ms = 0;
// Fastest tick rate the host can follow with its shortest sleep. A timer above it cannot become
// the calibrated timer and gets catch-up ticks instead.
uint32_t host_ticks_per_second = 0;
// Zero means a calibration is never skipped for idling: the threshold is then 100 - 0, and the
// measured idle percentage is capped at 100, so it cannot exceed it.
uint32_t calib_skip_idle_pct = 0;
bool catchup_enabled = true;
bool asynch_timer = false;
int32_t tmxr_poll_interval = 10000;
uint32_t idle_cyc_ms = 0;
uint32_t idle_cyc_sleep = 0;
uint32_t idle_stable = 20;
uint32_t rom_delay = 0;
int32_t asynch_latency = 4000;
// Initialization and calibration both read milliseconds through this pointer, so the times they
// subtract come from one clock. Changing it in mid-run would make the next difference meaningless.
uint32_t (*timer_msec_clock)() = sim_os_msec;

// ---------------------------------------------------------------------------
// The internal devices

static const char *clock_description(DEVICE *) { return "Clock Assist facilities"; }
static const char *int_timer_description(DEVICE *) { return "Internal Timer"; }

// The index is the timer number, which timer_of_internal_unit recovers by pointer subtraction. The
// last entry belongs to the internal timer.
UNIT sim_clock_units[SIM_NTIMERS + 1];
// The clock unit of the internal timer, the one whose service routine calibrates it. It is
// distinct from the last entry of sim_clock_units, which is that timer's internal unit.
UNIT sim_int_timer_unit = {.flags = UNITF_IDLE_CAPABLE};

// Expands to two table entries without a trailing comma. The argument must be a literal digit,
// because it is both pasted into the register names and used as the index.
#define TIMER_REGS(n)                                                                     \
    reg_scalar("TICK_RATE_" #n, &rtc_state[n].ticks_per_second, 10, 32,                  \
               "Timer " #n " Ticks Per Second"),                                          \
        reg_scalar("TICK_SIZE_" #n, &rtc_state[n].insts_per_tick, 10, 32,                \
                   "Timer " #n " Tick Size")

static REGTAB sim_timer_registers[] = {
    reg_scalar("IDLE_CYC_MS", &idle_cyc_ms, 10, 32, "Cycles Per Millisecond", REGF_READ_ONLY),
    reg_scalar("IDLE_CYC_SLEEP", &idle_cyc_sleep, 10, 32, "Cycles Per Minimum Sleep",
               REGF_READ_ONLY),
    reg_scalar("IDLE_STABLE", &idle_stable, 10, 32, "IDLE stability delay"),
    reg_scalar("ROM_DELAY", &rom_delay, 10, 32, "ROM memory reference delay", REGF_READ_ONLY),
    TIMER_REGS(0), TIMER_REGS(1), TIMER_REGS(2), TIMER_REGS(3),
    TIMER_REGS(4), TIMER_REGS(5), TIMER_REGS(6), TIMER_REGS(7),
    reg_scalar("INTERNAL_TICK_RATE", &internal_tick_rate, 10, 32,
               "Internal Timer Ticks Per Second"),
    reg_scalar("INTERNAL_TICK_SIZE", &rtc_state[SIM_INTERNAL_TIMER].insts_per_tick, 10, 32,
               "Internal Timer Tick Size"),
    reg_end(),
};

static DEBTAB sim_timer_debug[] = {
    {"TRACE", TIMER_DBG_TRACE, "Trace routine calls"},
    {"IDLE", TIMER_DBG_IDLE, "Idling activities"},
    {"QUEUE", TIMER_DBG_QUEUE, "Event queuing activities"},
    {"IACK", TIMER_DBG_IACK, "interrupt acknowledgement activities"},
    {"CALIB", TIMER_DBG_CALIB, "Calibration activities"},
    {"TIME", TIMER_DBG_TIME, "Activation and scheduling activities"},
    {"GETTIME", TIMER_DBG_GETTIME, "get_time activities"},
    {"INTER", TIMER_DBG_INTER, "Internal timer activities"},
    {"THROT", TIMER_DBG_THROT, "Throttling activities"},
    {"MUX", TIMER_DBG_MUX, "Tmxr scheduling activities"},
    {"CHECK", TIMER_DBG_CHECK, "Check scheduled activation time"},
    {nullptr, 0, nullptr},
};

// unit_count must stay equal to the length of sim_clock_units.
DEVICE sim_timer_dev = {
    .name = "INT-CLOCK", .units = sim_clock_units, .registers = sim_timer_registers,
    .unit_count = SIM_NTIMERS + 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = sim_timer_clock_reset, .flags = DEVF_NOT_SAVED | DEVF_DEBUG,
    .debug_table = sim_timer_debug, .description = clock_description,
};

DEVICE sim_int_timer_dev = {
    .name = "INT-TIMER", .units = &sim_int_timer_unit, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED, .description = int_timer_description,
};

int32_t timer_of_clock_unit(const UNIT *unit)
{
    // A timer without a clock unit holds a null pointer, so without this test a null argument
    // would match the first such timer.
    if (!unit)
        return -1;
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t)
        if (rtc_state[t].clock_unit == unit)
            return t;
    return -1;
}

// Finds the timer from the unit's place in sim_clock_units. A unit outside that array, a device's
// own clock unit included, gives -1.
int32_t timer_of_internal_unit(const UNIT *unit)
{
    if (unit >= sim_clock_units && unit < sim_clock_units + SIM_NTIMERS + 1)
        return static_cast<int32_t>(unit - sim_clock_units);
    return -1;
}

// ---------------------------------------------------------------------------
// Host timing, measured once at start-up

// Length of the shortest of count sleeps of ms milliseconds, in whole
// milliseconds, measured on the nanosecond clock.  The shortest, not the
// average: a sleep that a busy host stretches says nothing of what the
// host's timer can do.
static uint32_t shortest_sleep_ms(uint32_t ms, uint32_t count)
{
    double shortest = 1e9;
    for (uint32_t i = 0; i < count; ++i) {
        WALL_TIME before = sim_os_wall_time();
        sim_os_sleep_ms(ms);
        WALL_TIME slept = sim_wall_time_diff(sim_os_wall_time(), before);
        shortest = std::min(shortest, slept.seconds * 1000.0 + slept.nanoseconds / 1e6);
    }
    // The fraction is cut off: a best sleep of 1.06 ms counts as 1 ms, and one below a millisecond
    // counts as 0, which sim_timer_init treats as a failure.
    return static_cast<uint32_t>(shortest);
}

// The minimum host sleep and its increment, from a few sleeps: measured on
// a nanosecond clock they give what a hundred on a millisecond clock would,
// and start-up stays short.
static uint32_t measure_min_sleep()
{
    min_host_sleep_ms = shortest_sleep_ms(1, 3);
    // Asking for one millisecond more than the minimum shows the next length the host can sleep.
    // If the minimum is 10 and a request for 11 takes 20, the increment is 10.
    uint32_t incr = shortest_sleep_ms(min_host_sleep_ms + 1, 2);
    // The values are unsigned, so a second measurement no longer than the first must give 0 here
    // and not wrap to a huge number.
    min_host_sleep_incr_ms = incr > min_host_sleep_ms ? incr - min_host_sleep_ms : 0;
    return min_host_sleep_ms;
}

// Resolution of the millisecond clock: one step, or coarser when the host
// clock beneath it is coarser.
static uint32_t measure_clock_resolution()
{
    struct timespec res;
    // Zero is the failure value that sim_timer_init tests for; a successful measurement is at
    // least 1.
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return 0;
    double ms = res.tv_sec * 1000.0 + res.tv_nsec / 1e6;
    // Rounded up, so a 1 ns clock gives 1 and a 4 ms clock gives 4.
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(ms)));
}

static void report_host_facts_failure()
{
    fprintf(stderr, "Can't properly determine host system clock capabilities.\n");
    fprintf(stderr, "Minimum Host Sleep Time:       %u ms\n", min_host_sleep_ms);
    fprintf(stderr, "Minimum Host Sleep Incr Time:  %u ms\n", min_host_sleep_incr_ms);
    fprintf(stderr, "Host Clock Resolution:         %u ms\n", host_clock_resolution_ms);
}

// ---------------------------------------------------------------------------
// Start-up

static void install_event_hooks()
{
    // The event queue reaches this library through these pointers. They must be set before a clock
    // unit is scheduled, or the queue would not route its requests to the timers.
    event_timer_hooks.activate_insts = sim_timer_activate_insts;
    event_timer_hooks.activate_after = sim_timer_activate_after;
    event_timer_hooks.clock_unit_active = sim_timer_clock_unit_active;
    event_timer_hooks.clock_unit_cancel = sim_timer_clock_unit_cancel;
    event_timer_hooks.activate_time = sim_timer_activate_time;
    event_timer_hooks.activate_time_usecs = sim_timer_activate_time_usecs;
    event_timer_hooks.inst_per_sec = sim_timer_inst_per_sec;
    event_timer_hooks.clock_device = &sim_timer_dev;
}

// Prepares the units and hooks, then measures the host. The measuring sleeps for real, so the call
// takes some milliseconds. Returns 1 when either measurement is zero, with the rates derived from
// them left unset.
sim_status sim_timer_init()
{
    TIMER_TRACE(TIMER_DBG_TRACE, "sim_timer_init()\n");
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        sim_clock_units[t].action = sim_timer_tick_svc;
        sim_clock_units[t].flags = UNITF_IDLE_CAPABLE | UNITF_DISABLED;
        // The co-schedule list ends in a sentinel, not in null, so a zero-filled RTC_STATE does
        // not yet hold an empty list.
        rtc_state[t].cosched_head = EVENT_LIST_END;
        rtc_state[t].cosched_interval = 0;
    }
    sim_stop_unit.action = sim_stop_unit_svc;
    sim_int_timer_unit.flags |= UNITF_IDLE_CAPABLE;
    register_internal_device(&sim_timer_dev);
    register_internal_device(&sim_throttle_dev);
    sim_throttle_unit.action = sim_throt_svc;
    install_event_hooks();
    // Has to follow the loop, which marks all the clock units disabled; attaching the internal
    // timer's unit clears that mark again for its own entry.
    sim_timer_set_clock_unit(&sim_int_timer_unit, SIM_INTERNAL_TIMER_ARG);
    idle_enabled = false;
    idle_rate_ms = measure_min_sleep();
    host_clock_resolution_ms = measure_clock_resolution();
    if (!idle_rate_ms || !host_clock_resolution_ms) {
        report_host_facts_failure();
        return 1;
    }
    // The minimum sleep in whole clock steps, at least one so that the division below is defined.
    // A 10 ms sleep on a 4 ms clock gives 2 steps, and 1000 / (4 * 2) = 125 ticks per second; 1 ms
    // and 1 ms give 1000.
    uint32_t steps = std::max<uint32_t>(1, idle_rate_ms / host_clock_resolution_ms);
    host_ticks_per_second = 1000 / (host_clock_resolution_ms * steps);
    // The internal timer needs no more than 10 ticks per second, and fewer when the host cannot
    // keep up with that.
    internal_tick_rate = static_cast<int32_t>(std::min<uint32_t>(host_ticks_per_second, 10));
    return 0;
}

// ---------------------------------------------------------------------------
// Timers

double sim_timer_inst_per_sec()
{
    // Between runs, or before a timer is chosen, the rate kept from the last stop answers.
    if (calibrated_timer < 0)
        return inst_per_sec_at_stop;
    const RTC_STATE &c = rtc_state[calibrated_timer];
    // Ticks per second times instructions per tick, in floating point because the product can pass
    // 32 bits. A timer at 100 Hz with 10000 instructions per tick gives 1,000,000.
    double rate = static_cast<double>(c.ticks_per_second) * c.insts_per_tick;
    // sim_rtcn_init_unit clears the tick rate but keeps the tick size, so a timer that was just
    // initialized is read as ticking at the internal rate until its first calibration call.
    if (rate == 0)
        rate = static_cast<double>(internal_tick_rate) * c.insts_per_tick;
    // Never a zero rate: every conversion divides by it.
    return rate > 0 ? rate : TIMER_DEFAULT_INST_PER_SEC;
}

static const char *clock_unit_name(const RTC_STATE &rtc)
{
    return rtc.clock_unit ? unit_display_name(rtc.clock_unit) : "";
}

// Restarts a timer's calibration and returns the instructions to wait for its first tick. The
// timer has no rate afterwards; it gets one from the next sim_rtcn_calb call.
int32_t sim_rtcn_init_unit(UNIT *unit, int32_t time, int32_t tmr)
{
    int32_t t = timer_index(tmr);
    if (t < 0)
        return time ? time : 1;
    RTC_STATE &rtc = rtc_state[t];
    // A tick size already learned wins over the caller's guess, so a re-initialized clock does not
    // start from scratch. With neither, the result is 1, since a delay of 0 could not be scaled
    // later.
    int32_t result = rtc.insts_per_tick ? rtc.insts_per_tick : (time ? time : 1);
    if (!unit)
        unit = rtc.clock_unit;
    TIMER_TRACE(TIMER_DBG_CALIB, "sim_rtcn_init_unit(unit=%s, time=%d, tmr=%d)\n",
                unit ? unit_display_name(unit) : "", time, t);
    // Only a timer without a clock unit takes the one given; an attached unit is not replaced
    // here.
    if (unit && !rtc.clock_unit)
        sim_timer_set_clock_unit(unit, timer_argument(t));
    // The counters below restart at zero, so their values move into the running totals first. The
    // totals shown by SHOW CLOCKS are the sum of both.
    rtc.total_ticks_before += rtc.ticks;
    rtc.total_catchup_before += rtc.catchup_ticks_scheduled;
    rtc.total_ticks_acked_before += rtc.ticks_acked;
    rtc.total_tick_time_before += rtc.tick_time;
    rtc.initializations += 1;
    // Both clocks start from the same reading, so the skew between simulated and real time begins
    // at zero.
    rtc.real_time_ms = rtc.virtual_time_ms = timer_msec_clock();
    // The old rate is remembered before it is cleared. Setting the rate to zero makes the next
    // sim_rtcn_calb call see a rate change, and the remembered rate lets it rescale the tick size.
    rtc.last_ticks_per_second = rtc.ticks_per_second;
    rtc.ticks_per_second = 0;
    rtc.next_interval = 1000;
    rtc.base_tick_delay = rtc.insts_per_tick = rtc.initial_insts_per_tick = result;
    rtc.ticks_this_second = 0;
    rtc.seconds_running = 0;
    rtc.calibrations = 0;
    rtc.ticks = 0;
    rtc.tick_time = 0;
    rtc.catchup_pending = false;
    rtc.catchup_eligible = false;
    rtc.catchup_ticks_scheduled = 0;
    rtc.ticks_acked = 0;
    rtc.initialize_base_time = sim_wall_time_seconds();
    // With its rate at zero this timer no longer qualifies, so this may start the internal timer,
    // which calls back into this function for itself. That inner call ends at the check for
    // SIM_INTERNAL_TIMER.
    _rtcn_configure_calibrated_clock(t);
    return result;
}

// Called by a clock once per tick with its rate; returns the instructions until the next tick. A
// rate of zero or less stops the timer. On most ticks it only counts; the tick that completes a
// simulated second recalculates the tick size.
int32_t sim_rtcn_calb(int32_t ticks_per_second, int32_t tmr)
{
    int32_t t = timer_index(tmr);
    if (t < 0)
        return 10000;
    RTC_STATE &rtc = rtc_state[t];
    uint32_t rate = ticks_per_second > 0 ? static_cast<uint32_t>(ticks_per_second) : 0;
    if (rate != rtc.ticks_per_second) {
        uint32_t old_rate = rtc.ticks_per_second;
        if (old_rate == 0)
            rtc.tick_start_time = sim_wall_time_seconds();
        // Must run before the new rate is stored: this timer may be the calibrated one, and
        // sim_timer_inst_per_sec multiplies its rate by its tick size. At 1,000,000 instructions
        // per second, a change to 50 Hz gives 20000 per tick.
        if (rtc.last_ticks_per_second && rtc.last_ticks_per_second != rate && rate)
            rtc.insts_per_tick = static_cast<int32_t>(sim_timer_inst_per_sec() / rate);
        // For a stopping timer this is the rate it just ran at, which
        // _rtcn_configure_calibrated_clock puts back briefly while it releases the co-scheduled
        // units.
        rtc.last_ticks_per_second = old_rate;
        rtc.ticks_per_second = rate;
        // Also runs for a rate of zero, because a calibrated timer that stops has to be replaced
        // before the function returns.
        _rtcn_configure_calibrated_clock(t);
        if (rate == 0) {
            TIMER_TRACE(TIMER_DBG_CALIB,
                        "sim_rtcn_calb(ticksper=%d,tmr=%d) timer stopped currd was %d\n",
                        ticks_per_second, t, rtc.insts_per_tick);
            return 10000;
        }
        rtc.tick_size = 1.0 / rate;
        TIMER_TRACE(TIMER_DBG_CALIB, "sim_rtcn_calb(ticksper=%d,tmr=%d) currd=%d\n",
                    ticks_per_second, t, rtc.insts_per_tick);
    }
    if (rtc.ticks_per_second == 0)
        return 10000;
    // A timer with a clock unit does not have its ticks counted here.
    if (!rtc.clock_unit) {
        rtc.ticks += 1;
        rtc.tick_time += rtc.tick_size;
    }
    // Set by _rtcn_tick_catchup_check when it scheduled the tick; counted and cleared here so that
    // one request counts once.
    if (rtc.catchup_pending) {
        rtc.catchup_ticks_scheduled += 1;
        rtc.catchup_pending = false;
    }
    rtc.ticks_this_second += 1;
    // At 100 Hz the first 99 calls of a simulated second leave here with the tick size unchanged,
    // and the hundredth goes on.
    if (rtc.ticks_this_second < static_cast<int32_t>(rate))
        return rtc.insts_per_tick;

    // A calibration point: once per simulated second.
    rtc.seconds_running += 1;
    rtc.ticks_this_second = 0;
    // Other timers are not measured against the host. They divide the reference rate, so all the
    // clocks agree on one speed: 1,000,000 instructions per second at 50 Hz gives 20000.
    if (t != calibrated_timer) {
        rtc.insts_per_tick = static_cast<int32_t>(sim_timer_inst_per_sec() / rate);
        TIMER_TRACE(TIMER_DBG_CALIB,
                    "calibrated tmr=%d against internal system tmr=%d, tickper=%d (result: %d)\n",
                    t, calibrated_timer, ticks_per_second, rtc.insts_per_tick);
        return rtc.insts_per_tick;
    }
    uint32_t new_ms = timer_msec_clock();
    rtc.calibrations += 1;
    TIMER_TRACE(TIMER_DBG_TRACE, "sim_rtcn_calb(ticksper=%d, tmr=%d)\n", ticks_per_second, t);
    // The millisecond clock wraps: "backwards" is a negative difference.
    if (static_cast<int32_t>(new_ms - rtc.real_time_ms) < 0) {
        rtc.skips_backwards += 1;
        TIMER_TRACE(TIMER_DBG_CALIB,
                    "time running backwards - OldTime: %u, NewTime: %u, result: %d\n",
                    rtc.real_time_ms, new_ms, rtc.insts_per_tick);
        // The new reading becomes the base, so one backward step costs one calibration and the
        // next second is measured normally.
        rtc.real_time_ms = new_ms;
        return rtc.insts_per_tick;
    }
    // One simulated second has passed, whatever the host clock says. The distance between this and
    // real_time_ms is the skew corrected below.
    rtc.virtual_time_ms += 1000;
    uint32_t delta = new_ms - rtc.real_time_ms;
    rtc.real_time_ms = new_ms;
    // More than 30 seconds of real time for one simulated second is taken as an interruption, not
    // as a speed. The tick size stays, and the simulated clock jumps to real time so that no skew
    // is left to work off.
    if (delta > 30000) {
        rtc.skips_gap += 1;
        rtc.virtual_time_ms = new_ms;
        rtc.next_interval = 1000;
        rtc.instruction_time = sim_clock_now();
        TIMER_TRACE(TIMER_DBG_CALIB, "gap too big: delta = %d - result: %d\n", delta,
                    rtc.insts_per_tick);
        return rtc.insts_per_tick;
    }
    uint32_t pct = 0;
    if (delta) {
        // Share of the real interval spent idle: 250 ms more idle time over a delta of 1000 gives
        // 25 percent. The test for a zero delta keeps the division defined.
        double idle = (rtc.time_idled_ms - rtc.time_idled_at_calibration) / static_cast<double>(delta);
        pct = static_cast<uint32_t>(std::min(idle * 100.0, 100.0));
    }
    // Moved forward before the skip test, so a skipped second's idle time is not counted again in
    // the next one.
    rtc.time_idled_at_calibration = rtc.time_idled_ms;
    // A second spent mostly idle says little about execution speed, so the tick size is kept. The
    // instruction count is still taken as the new base, which keeps this second out of the next
    // measurement.
    if (pct > 100 - calib_skip_idle_pct) {
        rtc.virtual_time_ms += 1000;
        rtc.instruction_time = sim_clock_now();
        rtc.skips_idle += 1;
        TIMER_TRACE(TIMER_DBG_CALIB, "skipping calibration due to idling (%d%%) - result: %d\n",
                    pct, rtc.insts_per_tick);
        return rtc.insts_per_tick;
    }
    double now = sim_clock_now();
    double executed = now - rtc.instruction_time;
    // The idle figures come only from seconds with less than one percent idle. With 1,000,000
    // instructions in 1000 ms, idle_cyc_ms is 1000; with a 10 ms minimum sleep the second holds
    // 100 sleeps, so idle_cyc_sleep is 10000.
    if (pct == 0 && delta) {
        idle_cyc_ms = static_cast<uint32_t>(executed / delta);
        if (idle_rate_ms && delta > 1)
            idle_cyc_sleep = static_cast<uint32_t>(executed / std::max<uint32_t>(1, delta / idle_rate_ms));
    }
    if (asynch_timer) {
        // In asynchronous mode the tick size is simply instructions executed divided by ticks,
        // held within a tenth and ten times the old size so that one odd second cannot throw it
        // far off. From 10000 the limits are 1000 and 100000.
        double low = rtc.insts_per_tick / 10;
        double high = static_cast<double>(rtc.insts_per_tick) * 10;
        double candidate = std::floor(executed / rate);
        rtc.insts_per_tick = clamp_instructions(std::clamp(candidate, low, std::max(low, high)));
        rtc.instruction_time = now;
        TIMER_TRACE(TIMER_DBG_CALIB, "asynch calibration result: %d\n", rtc.insts_per_tick);
        return rtc.insts_per_tick;
    }
    // The synchronous path corrects in two steps. The base delay follows the measured speed:
    // planned interval over real interval. With a base of 10000 and 1000 ms planned, a second that
    // took 2000 ms gives 5000. A delta of zero gives no ratio, so the base is multiplied by the
    // tick rate instead.
    rtc.instruction_time = now;
    if (delta)
        rtc.base_tick_delay = clamp_instructions(
            std::floor(rtc.next_interval * static_cast<double>(rtc.base_tick_delay) / delta));
    else
        rtc.base_tick_delay = clamp_instructions(static_cast<double>(rtc.base_tick_delay) * rate);
    // Subtracted unsigned and then read as signed, so the result holds when the millisecond clock
    // wraps. The limit of 500 keeps the next interval between 500 and 1500 ms, so a large skew is
    // worked off over several seconds.
    int32_t skew = std::clamp(static_cast<int32_t>(rtc.virtual_time_ms - rtc.real_time_ms), -500, 500);
    rtc.next_interval = static_cast<uint32_t>(1000 + skew);
    // The tick size stretches or shrinks the base to remove the skew. When simulated time is 200
    // ms ahead, the interval is 1200 and a base of 5000 gives 6000 per tick, so the next simulated
    // second runs longer and real time catches up.
    rtc.insts_per_tick = clamp_instructions(
        std::floor(rtc.next_interval * static_cast<double>(rtc.base_tick_delay) / 1000.0));
    // Rounding down can reach zero, and a base of zero would stay zero through every later
    // multiplication.
    rtc.base_tick_delay = std::max(rtc.base_tick_delay, 1);
    rtc.insts_per_tick = std::max(rtc.insts_per_tick, 1);
    TIMER_TRACE(TIMER_DBG_CALIB, "calibrated tmr=%d, tickper=%d (base=%d, nxintv=%u, result: %d)\n",
                t, ticks_per_second, rtc.base_tick_delay, rtc.next_interval, rtc.insts_per_tick);
    // The other running timers follow at once instead of waiting for their own second to end. With
    // 6000 per tick at 100 Hz here, a 50 Hz timer gets 6000 * 100 / 50 = 12000.
    for (int32_t other = 0; other <= SIM_NTIMERS; ++other) {
        RTC_STATE &o = rtc_state[other];
        if (other != t && o.ticks_per_second)
            o.insts_per_tick = static_cast<int32_t>(
                static_cast<uint32_t>(rtc.insts_per_tick) * rate / o.ticks_per_second);
    }
    // asynch_latency is in nanoseconds, hence the 1e9: 1,000,000 instructions per second with a
    // latency of 4000 gives 4 instructions. The result is never below 1.
    double latency = static_cast<double>(rtc.insts_per_tick) * rate * asynch_latency / 1e9;
    asynch_inst_latency = std::max(1, clamp_instructions(latency));
    return rtc.insts_per_tick;
}

// A clock calls this when the simulated system acknowledges its tick, with the delay in
// instructions for a catch-up tick should one be due.
sim_status sim_rtcn_tick_ack(uint32_t time, int32_t tmr)
{
    int32_t t = timer_index(tmr);
    if (t < 0)
        return SCPE_TIMER;
    RTC_STATE &rtc = rtc_state[t];
    TIMER_TRACE(TIMER_DBG_IACK, "sim_rtcn_tick_ack - for %s\n", clock_unit_name(rtc));
    _rtcn_tick_catchup_check(t, static_cast<int32_t>(time));
    // Counted after the check, because the check may clear the counters when it first enables
    // catch-up; this acknowledgement then belongs to the new period.
    rtc.ticks_acked += 1;
    return SCPE_OK;
}

void sim_rtcn_get_time(WALL_TIME *now, int32_t tmr)
{
    // The answer is the host's wall time whichever timer is asked for; tmr only reaches the trace.
    TIMER_TRACE(TIMER_DBG_GETTIME, "sim_rtcn_get_time(tmr=%d)\n", tmr);
    *now = sim_os_wall_time();
}

// Returns true when it enabled catch-up for the timer or scheduled a tick, false when there was
// nothing to do. The first call for a fast timer only enables; later calls compare it with the
// wall clock.
bool _rtcn_tick_catchup_check(int32_t tmr, int32_t time)
{
    int32_t t = timer_index(tmr, true);
    if (t < 0 || !catchup_enabled)
        return false;
    RTC_STATE &rtc = rtc_state[t];
    if (rtc.ticks_per_second > host_ticks_per_second && !rtc.catchup_eligible) {
        // The counters restart together with catchup_base_time, so that tick_time measures exactly
        // the simulated time since that base. The old values go to the totals.
        rtc.total_ticks_before += rtc.ticks;
        rtc.total_catchup_before += rtc.catchup_ticks_scheduled;
        rtc.total_ticks_acked_before += rtc.ticks_acked;
        rtc.total_tick_time_before += rtc.tick_time;
        rtc.ticks = rtc.catchup_ticks_scheduled = rtc.ticks_acked = 0;
        rtc.tick_time = 0;
        rtc.catchup_base_time = sim_wall_time_seconds();
        rtc.catchup_eligible = true;
        TIMER_TRACE(TIMER_DBG_QUEUE, "_rtcn_tick_catchup_check() - Enabling catchup ticks for %s\n",
                    clock_unit_name(rtc));
        return true;
    }
    if (rtc.ticks_per_second && rtc.catchup_eligible) {
        double now = sim_wall_time_seconds();
        // The wall time the delivered ticks have reached. With a base of 50.0 and 30 ticks at 100
        // Hz this is 50.30, and a tick is scheduled once the wall clock is past 50.31, more than
        // one tick behind.
        double due = rtc.catchup_base_time + rtc.tick_time;
        if (now > due + rtc.tick_size) {
            TIMER_TRACE(TIMER_DBG_QUEUE,
                        "_rtcn_tick_catchup_check(%d) - scheduling catchup tick for %s which is behind %s\n",
                        time, clock_unit_name(rtc), fmt_elapsed(now - due));
            // Tells sim_rtcn_calb that the next tick it sees is a catch-up tick.
            rtc.catchup_pending = true;
            event_schedule_abs(&sim_clock_units[t], std::max(time, 0));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Choosing the calibrated timer

void _rtcn_configure_calibrated_clock(int32_t newtmr)
{
    // At least 1, because the internal timer's period and starting tick size are both divided by
    // it.
    internal_tick_rate = std::max(1, static_cast<int32_t>(std::min<uint32_t>(host_ticks_per_second, 10)));
    // The lowest-numbered device timer wins if it is running, no faster than the host can follow,
    // and has a clock unit. The loop leaves out the internal timer, which is used only when this
    // search fails.
    int32_t candidate = -1;
    for (int32_t t = 0; t < SIM_NTIMERS; ++t) {
        const RTC_STATE &rtc = rtc_state[t];
        if (rtc.ticks_per_second && rtc.ticks_per_second <= host_ticks_per_second && rtc.clock_unit) {
            candidate = t;
            break;
        }
    }
    bool stopped_device_timer = calibrated_timer >= 0 && calibrated_timer < SIM_NTIMERS &&
                                rtc_state[calibrated_timer].ticks_per_second == 0;
    if (candidate < 0) {
        // The first test ends the recursion when the internal timer initializes itself below; the
        // second leaves an internal timer alone that is already ticking.
        if (newtmr == SIM_INTERNAL_TIMER || event_is_scheduled(&sim_int_timer_unit))
            return;
        if (stopped_device_timer) {
            RTC_STATE &old = rtc_state[calibrated_timer];
            TIMER_TRACE(TIMER_DBG_CALIB,
                        "_rtcn_configure_calibrated_clock(newtmr=%d) - Cleaning up stopped timer %s support\n",
                        newtmr, clock_unit_name(old));
            // The timer's rate is already zero at this point, so the last one is put back just for
            // the release of its co-scheduled units and then cleared again.
            old.ticks_per_second = old.last_ticks_per_second;
            timer_release_cosched_units(calibrated_timer, 1.0);
            old.ticks_per_second = 0;
            if (old.clock_unit)
                event_cancel(old.clock_unit);
            event_cancel(&sim_clock_units[calibrated_timer]);
        }
        // Set before the first tick below: sim_rtcn_calb compares the timer with calibrated_timer
        // to decide whether to measure or to derive.
        calibrated_timer = SIM_INTERNAL_TIMER;
        TIMER_TRACE(TIMER_DBG_CALIB | TIMER_DBG_INTER,
                    "_rtcn_configure_calibrated_clock(newtmr=%d) - Starting Internal Calibrated Timer at %dHz\n",
                    newtmr, internal_tick_rate);
        sim_int_timer_unit.action = sim_timer_clock_tick_svc;
        sim_int_timer_unit.flags |= UNITF_IDLE_CAPABLE;
        register_internal_device(&sim_int_timer_dev);
        // Aims at half a million instructions per second as a first guess: 500000 / 10 = 50000 per
        // tick. A tick size left from an earlier use of the internal timer takes precedence.
        sim_rtcn_init_unit(&sim_int_timer_unit, 500000 / internal_tick_rate, SIM_INTERNAL_TIMER_ARG);
        // Called directly to start the cycle: it gives the timer its rate and schedules the next
        // tick.
        sim_timer_clock_tick_svc(&sim_int_timer_unit);
        return;
    }
    if (candidate == newtmr && candidate == calibrated_timer)
        return;
    if (calibrated_timer == SIM_INTERNAL_TIMER) {
        RTC_STATE &internal = rtc_state[SIM_INTERNAL_TIMER];
        TIMER_TRACE(TIMER_DBG_CALIB | TIMER_DBG_INTER,
                    "_rtcn_configure_calibrated_clock(newtmr=%d) - Stopping Internal Calibrated Timer, New Timer = %d (%dHz)\n",
                    newtmr, candidate, rtc_state[candidate].ticks_per_second);
        // A zero here makes the restart loop in sim_timer_resume_calibration and the listing in
        // SHOW CLOCKS pass over the internal timer. Its insts_per_tick is left as it is, for the
        // next start.
        internal.initial_insts_per_tick = 0;
        internal.ticks_per_second = 0;
        timer_release_cosched_units(SIM_INTERNAL_TIMER, 0.0);
        // Detaching the unit lets the next sim_rtcn_init_unit call attach it again with an empty
        // co-schedule list.
        sim_timer_set_clock_unit(nullptr, SIM_INTERNAL_TIMER_ARG);
        event_cancel(&sim_clock_units[SIM_INTERNAL_TIMER]);
        event_cancel(&sim_int_timer_unit);
        calibrated_timer = candidate;
        return;
    }
    if (stopped_device_timer) {
        RTC_STATE &old = rtc_state[calibrated_timer];
        old.ticks_per_second = old.last_ticks_per_second;
        timer_release_cosched_units(calibrated_timer, 1.0);
        old.ticks_per_second = 0;
    }
    TIMER_TRACE(TIMER_DBG_CALIB,
                "_rtcn_configure_calibrated_clock(newtmr=%d) - Changing Calibrated Timer from %d (%dHz) to %d (%dHz)\n",
                newtmr, calibrated_timer,
                calibrated_timer >= 0 ? rtc_state[calibrated_timer].ticks_per_second : 0, candidate,
                rtc_state[candidate].ticks_per_second);
    calibrated_timer = candidate;
}

// Service routine of the internal timer. The calibration comes first, so the delay to the next
// tick is converted with the new rate; at 10 Hz that delay is 100000 microseconds.
sim_status sim_timer_clock_tick_svc(UNIT *unit)
{
    TIMER_TRACE(TIMER_DBG_INTER, "sim_timer_clock_tick_svc()\n");
    sim_rtcn_calb(internal_tick_rate, SIM_INTERNAL_TIMER_ARG);
    event_schedule_after_usecs(unit, static_cast<uint32_t>(1000000 / internal_tick_rate));
    return SCPE_OK;
}

// Attaches a clock unit to a timer, or with a null unit detaches the present one. A detach also
// releases the co-scheduled units and cancels both the clock unit and the timer's internal unit.
sim_status sim_timer_set_clock_unit(UNIT *unit, int32_t tmr)
{
    int32_t t = timer_index(tmr, true);
    if (t < 0)
        return SCPE_IERR;
    RTC_STATE &rtc = rtc_state[t];
    UNIT *internal = &sim_clock_units[t];
    if (unit) {
        // The co-schedule list is emptied only for a timer that had no clock unit; when one unit
        // replaces another, the units already waiting stay on the list.
        if (!rtc.clock_unit) {
            rtc.cosched_head = EVENT_LIST_END;
            rtc.cosched_interval = 0;
        }
        unit->dyn_flags |= UNITD_TIMER;
        rtc.clock_unit = unit;
        internal->flags = UNITF_IDLE_CAPABLE | (t < SIM_NTIMERS ? UNITF_DISABLED : 0);
        return SCPE_OK;
    }
    // Released while the clock unit is still attached; the pointer is cleared only after its event
    // and its timer mark are gone.
    timer_release_cosched_units(t, 0.0);
    if (rtc.clock_unit) {
        event_cancel(rtc.clock_unit);
        rtc.clock_unit->dyn_flags &= ~UNITD_TIMER;
    }
    rtc.clock_unit = nullptr;
    event_cancel(internal);
    return SCPE_OK;
}

sim_status sim_timer_clock_reset(DEVICE *)
{
    TIMER_TRACE(TIMER_DBG_TRACE, "sim_timer_clock_reset()\n");
    _rtcn_configure_calibrated_clock(calibrated_timer);
    if (cmd_switches & swmask('P')) {
        // With the internal unit off the queue, the early return for an already ticking internal
        // timer no longer applies, so the next configuration can start it afresh.
        event_cancel(&sim_int_timer_unit);
        calibrated_timer = -1;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Stopping and restarting the calibration with a run

void sim_timer_save_calibration()
{
    // Stopped twice (a SET between runs), the first stop's figures stay.
    if (calibrated_timer < 0)
        return;
    saved_calibrated_timer = calibrated_timer;
    // Has to come before calibrated_timer is cleared; after that, sim_timer_inst_per_sec would
    // only return the old value of this same variable.
    inst_per_sec_at_stop = sim_timer_inst_per_sec();
    calibrated_timer = -1;
    stop_wall_time = sim_wall_time_seconds();
}

// SET CLOCK ASYNCH and NOASYNCH: during a run the timer thread follows the
// mode at once; otherwise the next run starts in it.
static void timer_mode_changed()
{
    if (!simulation_running)
        return;
    if (asynch_timer)
        sim_start_timer_services();
    else
        sim_stop_timer_services();
}

// Called when a run starts. After a stop shorter than one tick the old calibration simply goes on;
// after a longer one every timer in use is initialized again.
void sim_timer_resume_calibration()
{
    int32_t saved = saved_calibrated_timer;
    // At 100 Hz the limit is 10 ms. Beyond it, the real time spent stopped would spoil the first
    // measured second.
    if (saved >= 0 && rtc_state[saved].clock_unit &&
        sim_wall_time_seconds() - stop_wall_time < rtc_state[saved].tick_size) {
        RTC_STATE &rtc = rtc_state[saved];
        // Read before the cancel below, which would lose it. One is taken off the helper's value
        // and the result is held at zero or more, so 501 gives 500 and 0 gives 0.
        int32_t left = std::max(event_time_left_checked(rtc.clock_unit) - 1, 0);
        calibrated_timer = saved;
        event_cancel(rtc.clock_unit);
        // The rest of the tick moves from the clock unit to the timer's internal unit, through the
        // timer scheduling if that unit carries the timer mark, otherwise straight into the queue.
        UNIT *internal = &sim_clock_units[saved];
        if (internal->dyn_flags & UNITD_TIMER)
            sim_timer_activate_insts(internal, left);
        else
            event_queue_insert(internal, left);
        TIMER_TRACE(TIMER_DBG_CALIB,
                    "sim_start_timer_services() - restarting with previously calibrated timer %d (%s) at %d\n",
                    saved, clock_unit_name(rtc), left);
        return;
    }
    TIMER_TRACE(TIMER_DBG_CALIB, "sim_start_timer_services() - starting from scratch\n");
    // A null unit keeps the clock unit already attached, and a learned tick size still outranks
    // the initial one passed here. As each rate is cleared, a device timer qualifies again only
    // after its next sim_rtcn_calb call.
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t)
        if (rtc_state[t].initial_insts_per_tick)
            sim_rtcn_init_unit(nullptr, rtc_state[t].initial_insts_per_tick, timer_argument(t));
    _rtcn_configure_calibrated_clock(calibrated_timer);
}

// ---------------------------------------------------------------------------
// SET CLOCK

static sim_status set_clock_asynch(const char *)
{
    // Where asynchronous operation is not enabled the request is accepted without effect.
    // timer_mode_changed is called only on a real change, so repeating the command does not
    // restart the timer thread.
    if (asynch_enabled && !asynch_timer) {
        asynch_timer = true;
        timer_mode_changed();
    }
    return SCPE_OK;
}

static sim_status set_clock_noasynch(const char *)
{
    if (asynch_timer) {
        asynch_timer = false;
        timer_mode_changed();
    }
    return SCPE_OK;
}

static sim_status set_clock_catchup(const char *)
{
    catchup_enabled = true;
    return SCPE_OK;
}

static sim_status set_clock_nocatchup(const char *)
{
    // Takes effect at the next _rtcn_tick_catchup_check call; a catch-up tick already on the queue
    // is not cancelled.
    catchup_enabled = false;
    return SCPE_OK;
}

// Takes a percentage from 1 to 100, or ALWAYS. Zero is refused as a number because it is the
// stored form of ALWAYS.
static sim_status set_clock_calib(const char *value)
{
    if (!value || !*value)
        return SCPE_ARG;
    if (isdigit(static_cast<unsigned char>(value[0]))) {
        sim_status st;
        sim_value pct = parse_unsigned(value, 10, 100, &st);
        if (st != SCPE_OK || pct == 0)
            return SCPE_ARG;
        calib_skip_idle_pct = static_cast<uint32_t>(pct);
        return SCPE_OK;
    }
    if (!keyword_matches(value, "ALWAYS"))
        return SCPE_ARG;
    calib_skip_idle_pct = 0;
    return SCPE_OK;
}

static sim_status set_clock_stop(const char *value)
{
    if (!value || !*value)
        return SCPE_ARG;
    sim_status st;
    // The value is an absolute instruction count, not a distance, and must lie ahead of the
    // current one. At 1,000,000 executed, STOP=1500000 schedules the stop 500000 instructions
    // away.
    sim_value stop = parse_unsigned(value, 10, ~sim_value{0}, &st);
    double now = sim_clock_now();
    if (st != SCPE_OK || static_cast<double>(stop) <= now)
        return SCPE_ARG;
    register_internal_device(&sim_stop_dev);
    // The full target is kept apart from the queue entry, whose delay may have been clamped.
    sim_stop_time = static_cast<double>(stop);
    // Beyond the queue's range the stop is re-armed at the next run start.
    return event_schedule_abs(&sim_stop_unit, clamp_instructions(sim_stop_time - now));
}

// The action receives the text after the equals sign, or null when the item has none. The table
// ends with a null name.
struct CLOCK_SET_ROW {
    const char *name;
    sim_status (*action)(const char *value);
};

static const CLOCK_SET_ROW clock_set_rows[] = {
    {"ASYNCH", set_clock_asynch},   {"NOASYNCH", set_clock_noasynch},
    {"CATCHUP", set_clock_catchup}, {"NOCATCHUP", set_clock_nocatchup},
    {"CALIB", set_clock_calib},     {"STOP", set_clock_stop},
    {nullptr, nullptr},
};

sim_status set_clocks_command(int32_t, const char *text)
{
    const char *cursor = skip_spaces(text ? text : "");
    if (!*cursor)
        return SCPE_2FARG;
    char item[CMD_LINE_SIZE];
    while (*cursor) {
        cursor = scan_token(cursor, item, sizeof item, ',', false, false, 0);
        // The value is split off before the name is put in upper case, so it reaches the action as
        // typed: "calib=always" becomes CALIB and "always".
        char *value = strchr(item, '=');
        if (value)
            *value++ = '\0';
        for (char *p = item; *p; ++p)
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        const CLOCK_SET_ROW *row = clock_set_rows;
        // The first matching row wins, so the order of the table counts. An empty item matches no
        // row and ends in SCPE_NOPARAM.
        while (row->name && !(item[0] && keyword_matches(item, row->name)))
            ++row;
        if (!row->name)
            return SCPE_NOPARAM;
        sim_status st = row->action(value);
        // Items take effect one by one, so those before a failing item stay in force.
        if (st != SCPE_OK)
            return st;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// SHOW CLOCKS

// "hh:mm:ss.mmm" of a time of day given as wall seconds.
static void print_time_of_day(FILE *st, const char *label, double seconds)
{
    time_t whole = static_cast<time_t>(seconds);
    struct tm local;
    // Stays empty if the conversion to local time fails; the label and milliseconds are then still
    // printed, with blanks for the time.
    char text[32] = "";
    if (localtime_r(&whole, &local))
        strftime(text, sizeof text, "%H:%M:%S", &local);
    // Cut off, not rounded, so the value cannot reach 1000: a fraction of .9996 prints as 999.
    int ms = static_cast<int>((seconds - static_cast<double>(whole)) * 1000.0);
    out_fprintf(st, "%s%8.8s.%03d\n", label, text, ms);
}

static void show_timer(FILE *st, int32_t t, int32_t shown)
{
    const RTC_STATE &rtc = rtc_state[t];
    if (rtc.clock_unit) {
        bool internal = t == SIM_INTERNAL_TIMER;
        out_fprintf(st, "%s clock device is %s%s%s\n", simulator_name,
                    internal ? "Internal Calibrated Timer(" : "", unit_display_name(rtc.clock_unit),
                    internal ? ")" : "");
    }
    out_fprintf(st, "%s%sTimer %d:\n", asynch_timer ? "Asynchronous " : "",
                rtc.ticks_per_second ? "Calibrated " : "Uncalibrated ", t);
    if (rtc.ticks_per_second) {
        out_fprintf(st, "  Running at:                %d Hz\n", rtc.ticks_per_second);
        out_fprintf(st, "  Tick Size:                 %s\n", fmt_elapsed(rtc.tick_size));
        out_fprintf(st, "  Ticks in current second:   %d\n", rtc.ticks_this_second);
    }
    out_fprintf(st, "  Seconds Running:           %s", fmt_thousands(rtc.seconds_running));
    out_fprintf(st, " (%s)\n", fmt_elapsed(rtc.seconds_running));
    // Only the reference timer reaches the measuring part of sim_rtcn_calb, so calibration and
    // skip counts are listed for it alone.
    if (t == shown) {
        out_fprintf(st, "  Calibration Opportunities: %s\n", fmt_thousands(rtc.calibrations));
        if (calib_skip_idle_pct)
            out_fprintf(st, "  Calib Skip Idle Thresh %%:  %u\n", calib_skip_idle_pct);
        if (rtc.skips_idle)
            out_fprintf(st, "  Calibs Skip While Idle:    %u\n", rtc.skips_idle);
        if (rtc.skips_backwards)
            out_fprintf(st, "  Calibs Skip Backwards:     %u\n", rtc.skips_backwards);
        if (rtc.skips_gap)
            out_fprintf(st, "  Calibs Skip Gap Too Big:   %u\n", rtc.skips_gap);
    }
    if (rtc.instruction_time != 0)
        out_fprintf(st, "  Instruction Time:          %.0f\n", rtc.instruction_time);
    // The base delay and next interval are adjusted only by the synchronous calibration, so they
    // are left out in asynchronous mode and under throttling.
    if (!asynch_timer && throt_type == 0) {
        out_fprintf(st, "  Real Time:                 %u\n", rtc.real_time_ms);
        out_fprintf(st, "  Virtual Time:              %u\n", rtc.virtual_time_ms);
        out_fprintf(st, "  Next Interval:             %s\n", fmt_thousands(rtc.next_interval));
        out_fprintf(st, "  Base Tick Delay:           %s\n", fmt_thousands(rtc.base_tick_delay));
        out_fprintf(st, "  Initial Insts Per Tick:    %s\n",
                    fmt_thousands(rtc.initial_insts_per_tick));
    }
    out_fprintf(st, "  Current Insts Per Tick:    %s\n", fmt_thousands(rtc.insts_per_tick));
    out_fprintf(st, "  Initializations:           %d\n", rtc.initializations);
    out_fprintf(st, "  Ticks:                     %s\n", fmt_thousands(rtc.ticks));
    if (rtc.total_ticks_before)
        out_fprintf(st, "  Total Ticks:               %s\n",
                    fmt_thousands(static_cast<double>(rtc.ticks) + rtc.total_ticks_before));
    if (rtc.peak_clock_skew != 0)
        out_fprintf(st, "  Peak Clock Skew:           %s%s\n", fmt_elapsed(fabs(rtc.peak_clock_skew)),
                    rtc.peak_clock_skew < 0 ? " fast" : " slow");
    // Each label is itself the format string and must hold exactly one %s. Rows with a zero value
    // are left out, and the flag chooses between a duration and a plain count.
    struct {
        const char *label;
        double value;
        bool elapsed;
    } const counters[] = {
        {"  Ticks Acked:               %s\n", static_cast<double>(rtc.ticks_acked), false},
        {"  Total Ticks Acked:         %s\n",
         static_cast<double>(rtc.ticks_acked) + rtc.total_ticks_acked_before, false},
        {"  Tick Time:                 %s\n", rtc.tick_time, true},
        {"  Total Tick Time:           %s\n", rtc.tick_time + rtc.total_tick_time_before, true},
        {"  Catchup Ticks Sched:       %s\n", static_cast<double>(rtc.catchup_ticks_scheduled), false},
        {"  Total Catchup Ticks Sched: %s\n",
         static_cast<double>(rtc.catchup_ticks_scheduled) + rtc.total_catchup_before, false},
    };
    for (const auto &row : counters)
        if (row.value != 0)
            out_fprintf(st, row.label, row.elapsed ? fmt_elapsed(row.value) : fmt_thousands(row.value));
    if (rtc.initialize_base_time != 0)
        print_time_of_day(st, "  Initialize Base Time:      ", rtc.initialize_base_time);
    if (rtc.tick_start_time != 0)
        print_time_of_day(st, "  Tick Start Time:           ", rtc.tick_start_time);
    print_time_of_day(st, "  Wall Clock Time Now:       ", sim_wall_time_seconds());
    if (rtc.catchup_eligible) {
        // The same sum that _rtcn_tick_catchup_check compares with the wall clock, so its distance
        // from the time printed above shows how far behind the timer is.
        print_time_of_day(st, "  Catchup Tick Time:         ", rtc.catchup_base_time + rtc.tick_time);
        print_time_of_day(st, "  Catchup Base Time:         ", rtc.catchup_base_time);
    }
    if (rtc.time_idled_ms)
        out_fprintf(st, "  Total Time Idled:          %s\n", fmt_elapsed(rtc.time_idled_ms / 1000.0));
}

sim_status show_clocks_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (text && *skip_spaces(text))
        return SCPE_2MARG;
    // Between runs calibrated_timer is -1, so the timer saved at the last stop is reported. Before
    // a first run both can be negative, which prints as "Undetermined".
    int32_t shown = calibrated_timer >= 0 ? calibrated_timer : saved_calibrated_timer;
    out_fprintf(st, "Minimum Host Sleep Time:       %d ms (%dHz)\n", min_host_sleep_ms,
                host_ticks_per_second);
    if (min_host_sleep_incr_ms != min_host_sleep_ms)
        out_fprintf(st, "Minimum Host Sleep Incr Time:  %d ms\n", min_host_sleep_incr_ms);
    out_fprintf(st, "Host Clock Resolution:         %d ms\n", host_clock_resolution_ms);
    out_fprintf(st, "Execution Rate:                %s cycles/sec\n",
                fmt_thousands(sim_timer_inst_per_sec()));
    if (idle_enabled) {
        out_fprintf(st, "Idling:                        Enabled\n");
        out_fprintf(st, "Time before Idling starts:     %d seconds\n", idle_stable);
    }
    if (throt_type != 0)
        show_throttle_command(st, nullptr, nullptr, 0, nullptr);
    std::string calibrated = "Undetermined";
    if (shown == SIM_INTERNAL_TIMER)
        calibrated = "Internal Timer";
    else if (shown >= 0 && rtc_state[shown].clock_unit)
        calibrated = unit_display_name(rtc_state[shown].clock_unit);
    out_fprintf(st, "Calibrated Timer:              %s\n", calibrated.c_str());
    if (shown == SIM_INTERNAL_TIMER)
        out_fprintf(st, "Catchup Ticks:                 %s for clocks ticking faster than %d Hz\n",
                    catchup_enabled ? "Enabled" : "Disabled", host_ticks_per_second);
    if (calib_skip_idle_pct == 0)
        out_fprintf(st, "Calibration:                   Always\n");
    else
        out_fprintf(st, "Calibration:                   Skipped when Idle exceeds %d%%\n",
                    calib_skip_idle_pct);
    out_fprintf(st, "\n");
    bool any_clock_unit = false;
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        // A timer that was never initialized has no initial tick size, and neither has the
        // internal timer once a device clock has replaced it.
        if (!rtc_state[t].initial_insts_per_tick)
            continue;
        any_clock_unit |= rtc_state[t].clock_unit != nullptr;
        show_timer(st, t, shown);
    }
    if (!any_clock_unit)
        out_fprintf(st, "%s clock device is not specified, co-scheduling is unavailable\n",
                    simulator_name);
    return SCPE_OK;
}
