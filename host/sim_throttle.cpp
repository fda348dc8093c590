// Timer library: throttling.  The simulator is held to a chosen instruction
// rate by running a measured number of instructions and then sleeping the
// host for a few milliseconds, the number being corrected as it runs.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/scp.h"
#include "sim_timer_private.h"

// Drives a small state machine from the throttle unit's event. The command routine parses a mode
// and stores it in the shared throt_ variables, sim_throt_start queues the first event, and
// sim_throt_svc requeues itself after each pass until throttling is cancelled. A rate or
// percentage mode first measures the speed reached, turns it into an instruction count per sleep,
// then rechecks the average over windows of at least ten seconds. The n/t mode skips the measuring
// and is not corrected. The service routine, the recheck and SHOW all read the same wait and sleep
// time.
uint32_t throt_ms_start = 0;
uint32_t throt_ms_stop = 0;
uint32_t throt_type = 0;
uint32_t throt_val = 0;
uint32_t throt_state = 0;
// Milliseconds slept per pass. Starts at idle_rate_ms or the t of n/t, and throt_compute_wait may
// raise it.
uint32_t throt_sleep_time = 0;
// Instructions between two service calls. Zero until a first value is worked out, which SHOW uses
// to leave out the sleeping line.
uint32_t throt_wait = 0;
// Compared with the calibrated timer's calibration count, so the measurement waits until that many
// calibrations are done.
uint32_t throt_delay = 3;
uint32_t throt_drift_pct = 5;
// Highest rate seen at the end of the INIT state; it is only ever raised. Percentages are taken
// from it, so a slower later measurement does not lower the target.
double peak_cps = 0;
// Instruction count at the start of the window whose clock time is throt_ms_start. The two must
// describe the same moment, or the computed rate is wrong.
static double throt_inst_start = 0;

enum : uint32_t {
    THROT_NONE = 0,
    THROT_MCYC = 1,
    THROT_KCYC = 2,
    THROT_PCT = 3,
    THROT_SPC = 4,   // n instructions, then t ms of sleep
};
// INIT waits for a stable timer, TIMING measures the free-running rate, THROTTLING sleeps and
// rechecks. Only THROTTLING survives a call of sim_throt_start.
enum : uint32_t { THROT_INIT = 0, THROT_TIMING = 1, THROT_THROTTLING = 2 };

constexpr uint32_t THROT_MIN_WAIT = 50;
constexpr uint32_t THROT_MIN_WINDOW_MS = 10;
constexpr uint32_t THROT_RECHECK_MS = 10000;
constexpr double THROT_TOO_FAST_INSTRUCTIONS = 100000000.0;

static const char *throttle_description(DEVICE *) { return "Throttle facility"; }

UNIT sim_throttle_unit = {.action = sim_throt_svc};

// The delay and the drift percentage are the two settings a user may deposit; the rest is state
// kept by the code below and is read-only.
static REGTAB sim_throttle_registers[] = {
    reg_scalar("THROT_MS_START", &throt_ms_start, 10, 32, "Throttle measurement start time",
               REGF_READ_ONLY),
    reg_scalar("THROT_MS_STOP", &throt_ms_stop, 10, 32, "Throttle measurement stop time",
               REGF_READ_ONLY),
    reg_scalar("THROT_TYPE", &throt_type, 10, 32, "Throttle type", REGF_READ_ONLY),
    reg_scalar("THROT_VAL", &throt_val, 10, 32, "Throttle mode value", REGF_READ_ONLY),
    reg_scalar("THROT_STATE", &throt_state, 10, 32, "Throttle state", REGF_READ_ONLY),
    reg_scalar("THROT_SLEEP_TIME", &throt_sleep_time, 10, 32, "Throttle sleep time",
               REGF_READ_ONLY),
    reg_scalar("THROT_WAIT", &throt_wait, 10, 32, "Throttle execution interval before sleep",
               REGF_READ_ONLY),
    reg_scalar("THROT_DELAY", &throt_delay, 10, 32, "Seconds before throttling starts"),
    reg_scalar("THROT_DRIFT_PCT", &throt_drift_pct, 10, 32,
               "Percent of throttle drift before correction"),
    reg_end(),
};

DEVICE sim_throttle_dev = {
    .name = "INT-THROTTLE", .units = &sim_throttle_unit, .registers = sim_throttle_registers,
    .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .flags = DEVF_NOT_SAVED, .description = throttle_description,
};

// The delay is in instructions on either path; the unit's UNITD_TIMER flag decides which queue
// receives it.
static void throt_schedule(int32_t instructions)
{
    if (sim_throttle_unit.dyn_flags & UNITD_TIMER)
        sim_timer_activate_insts(&sim_throttle_unit, instructions);
    else
        event_queue_insert(&sim_throttle_unit, instructions);
}

// Clearing the type alone would not stop a pending event, because the service routine requeues
// itself without looking at the type, so the event is removed too.
void sim_throt_cancel()
{
    throt_type = THROT_NONE;
    event_cancel(&sim_throttle_unit);
}

// Instructions per second asked for.
static double throt_desired_cps()
{
    switch (throt_type) {
    case THROT_MCYC:
        return throt_val * 1000000.0;
    case THROT_KCYC:
        return throt_val * 1000.0;
    case THROT_PCT:
        return throt_val * peak_cps / 100.0;
    default:
        return 0;
    }
}

// Instructions to run before each sleep of throt_sleep_time ms so that a
// host able to run `able` instructions per second averages `want`; the sleep
// grows while that would be fewer than THROT_MIN_WAIT instructions.
static void throt_compute_wait(double able, double want, const char *trace_format)
{
    uint32_t incr = std::max<uint32_t>(min_host_sleep_incr_ms, 1);
    for (;;) {
        double spare = (able - want) * 1000.0;
        // With no spare speed no sleep is affordable, so the wait becomes the largest delay that a
        // signed 32-bit count can hold.
        double wait = spare > 0 ? throt_sleep_time * want * able / spare : 2147483647.0;
        throt_wait = static_cast<uint32_t>(std::clamp(wait, 0.0, 2147483647.0));
        if (throt_wait >= THROT_MIN_WAIT)
            return;
        // A longer sleep raises the wait in proportion. For want 1,000 and able 10,000,000, a 10
        // ms sleep gives 10 instructions; in steps of 10 ms the loop ends at 50 ms and 50
        // instructions.
        throt_sleep_time += incr;
        if (trace_format)
            TIMER_TRACE(TIMER_DBG_THROT, trace_format, throt_sleep_time, able, want, throt_wait);
    }
}

static void throt_restart_window()
{
    throt_ms_start = sim_os_msec();
    throt_inst_start = sim_clock_now();
}

// Throttling switches itself off (its message was printed).
static void throt_off()
{
    // Back to INIT, so that throttling chosen again later starts with a new measurement unless the
    // n/t mode sets its own state.
    throt_state = THROT_INIT;
    sim_throt_cancel();
}

// ---------------------------------------------------------------------------
// SET and SHOW THROTTLE

sim_status set_throttle_command(int32_t flag, const char *text)
{
    text = skip_spaces(text ? text : "");
    if (!flag) {
        if (*text)
            return msg_status(SCPE_ARG, "Unexpected NOTHROTTLE argument: %s\n", text);
        sim_throt_cancel();
        return SCPE_OK;
    }
    if (idle_rate_ms == 0)
        return msg_status(SCPE_NOFNC, "Throttling is not available, Minimum OS sleep time is %dms\n",
                          min_host_sleep_ms);
    if (!*text)
        return msg_status(SCPE_ARG, "Missing throttle mode specification\n");
    char *end;
    unsigned long value = strtoul(text, &end, 10);
    // strtoul would accept a sign or leading blanks, hence the digit test on the first character.
    // The upper limit keeps the later cast to 32 bits exact.
    if (end == text || !isdigit(static_cast<unsigned char>(text[0])) || value > 0xFFFFFFFFul)
        return msg_status(SCPE_ARG, "Invalid throttle specification: %s\n", text);
    uint32_t type;
    uint32_t sleep = idle_rate_ms;
    char suffix = static_cast<char>(toupper(static_cast<unsigned char>(*end)));
    // At the end of the text there is no suffix to step over, so rest stays on the terminator.
    const char *rest = *end ? end + 1 : end;
    if (suffix == 'M' && !*rest) {
        type = THROT_MCYC;
    } else if (suffix == 'K' && !*rest) {
        type = THROT_KCYC;
    } else if (suffix == '%' && !*rest && value >= 1 && value <= 99) {
        type = THROT_PCT;
    } else if (suffix == '/') {
        char *sleep_end;
        unsigned long t = strtoul(rest, &sleep_end, 10);
        if (sleep_end == rest || *sleep_end || value == 0)
            return msg_status(SCPE_ARG, "Invalid throttle delay specifier: %s\n", text);
        if (t == 0 || t > 0xFFFFFFFFul)
            return msg_status(SCPE_ARG, "Invalid throttle specification: %s\n", text);
        type = THROT_SPC;
        sleep = static_cast<uint32_t>(t);
    } else {
        return msg_status(SCPE_ARG, "Invalid throttle specification: %s\n", text);
    }
    // Settings change only from here on; a rejected text above leaves idling and the current
    // throttle as they were.
    if (idle_enabled) {
        con_printf("Idling disabled\n");
        sim_timer_clr_idle();
    }
    throt_sleep_time = idle_rate_ms;
    throt_type = type;
    throt_val = static_cast<uint32_t>(value);
    if (type == THROT_SPC) {
        // A sleep shorter than the host can manage is stretched, and the instruction count grows
        // by the rounded-up ratio. With idle_rate_ms 10, "1000/3" gets factor 4 and runs as 4000
        // instructions per 10 ms. The product is formed in 64 bits and capped so that it cannot
        // wrap.
        if (sleep < idle_rate_ms) {
            uint32_t factor = (idle_rate_ms + sleep - 1) / sleep;
            throt_val = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{throt_val} * factor, 0xFFFFFFFFu));
            sleep = idle_rate_ms;
        }
        throt_sleep_time = sleep;
        // Both numbers are given by the user, so there is nothing to measure and INIT and TIMING
        // are skipped.
        throt_state = THROT_THROTTLING;
        throt_wait = throt_val;
    }
    return SCPE_OK;
}

sim_status show_throttle_command(FILE *st, DEVICE *, UNIT *, int32_t, const char *text)
{
    if (text && *skip_spaces(text))
        return SCPE_2MARG;
    if (idle_rate_ms == 0) {
        out_fprintf(st, "Throttling:                    Not Available\n");
        return SCPE_OK;
    }
    auto sleeping_line = [st](uint32_t every) {
        out_fprintf(st, "Throttling by sleeping for:    %d ms every %d cycles\n", throt_sleep_time, every);
    };
    switch (throt_type) {
    case THROT_MCYC:
    case THROT_KCYC:
        out_fprintf(st, throt_type == THROT_MCYC ? "Throttle:                      %d megacycles\n"
                                                 : "Throttle:                      %d kilocycles\n",
                    throt_val);
        if (throt_wait)
            sleeping_line(throt_wait);
        break;
    case THROT_PCT:
        if (throt_wait) {
            out_fprintf(st, "Throttle:                      %d%% of %s cycles per second\n", throt_val,
                        fmt_thousands(peak_cps));
            sleeping_line(throt_wait);
        } else {
            out_fprintf(st, "Throttle:                      %d%%\n", throt_val);
        }
        break;
    case THROT_SPC:
        out_fprintf(st, "Throttle:                      %d/%d\n", throt_val, throt_sleep_time);
        sleeping_line(throt_val);
        break;
    default:
        out_fprintf(st, "Throttling:                    Disabled\n");
        break;
    }
    if (throt_type != THROT_NONE && throt_state != THROT_THROTTLING)
        out_fprintf(st, "Throttle State:                %s - wait: %d\n",
                    throt_state == THROT_INIT ? "Waiting for Init" : "Timing", throt_wait);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Running the throttle

void sim_throt_start()
{
    if (throt_type == THROT_NONE)
        return;
    // The known wait is kept and no new measurement is made. The window restarts so that time
    // spent before this call does not count in the next recheck.
    if (throt_state == THROT_THROTTLING) {
        throt_restart_window();
        throt_schedule(static_cast<int32_t>(std::min<uint32_t>(throt_wait, 2147483647u)));
    } else {
        throt_state = THROT_INIT;
        throt_schedule(1000);
    }
}

// Every running timer is restarted at the throttled rate.
static void throt_restart_timers(double d_cps, double now)
{
    // The bound is inclusive: the entry at index SIM_NTIMERS is restarted as well.
    for (int32_t t = 0; t <= SIM_NTIMERS; ++t) {
        RTC_STATE &rtc = rtc_state[t];
        uint32_t v = rtc.ticks_per_second;
        if (!v)
            continue;
        rtc.next_interval = 1000;
        rtc.insts_per_tick = rtc.base_tick_delay = std::max(1, clamp_instructions(d_cps / v));
        rtc.ticks_this_second = static_cast<int32_t>(v) - 1;
        rtc.real_time_ms = throt_ms_start + 1000 / v - 1000;
        rtc.instruction_time = now - d_cps + d_cps / v;
        if (rtc.clock_unit) {
            // The pending tick was queued with the old interval, so it is replaced by one at the
            // new interval.
            event_cancel(rtc.clock_unit);
            event_schedule(rtc.clock_unit, rtc.insts_per_tick);
        }
    }
}

// Timing state: the window since throt_ms_start gives the achieved rate.
// Returns false when throttling switched itself off.
static bool throt_timing()
{
    throt_ms_stop = sim_os_msec();
    // Unsigned subtraction gives the right span even when the millisecond counter wraps between
    // the two readings.
    uint32_t elapsed = throt_ms_stop - throt_ms_start;
    double now = sim_clock_now();
    double executed = now - throt_inst_start;
    // Below this length the millisecond clock is too coarse for a usable rate; the code further
    // down then lengthens the run and tries again.
    if (elapsed >= THROT_MIN_WINDOW_MS) {
        double d_cps = throt_desired_cps();
        double a_cps = executed * 1000.0 / elapsed;
        if (a_cps < d_cps) {
            TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc() CPU too slow.  Values a_cps = %f, d_cps = %f\n",
                        a_cps, d_cps);
            con_printf("*********** WARNING ***********\n");
            con_printf("Host CPU is too slow to simulate %s instructions per second\n", fmt_thousands(d_cps));
            con_printf("Host CPU can only simulate %s instructions per second\n", fmt_thousands(peak_cps));
            con_printf("Throttling disabled.\n");
            throt_off();
            return false;
        }
        throt_compute_wait(a_cps, d_cps,
                           "sim_throt_svc() Wait too small, increasing sleep time to %d ms.  Values a_cps = %f, d_cps = %f, wait = %d\n");
        // The end of this window becomes the start of the first throttled one. This must come
        // before throt_restart_timers, which reads throt_ms_start.
        throt_ms_start = throt_ms_stop;
        throt_inst_start = now;
        throt_state = THROT_THROTTLING;
        TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc() Throttle values a_cps = %f, d_cps = %f, wait = %d, sleep = %d ms\n",
                    a_cps, d_cps, throt_wait, throt_sleep_time);
        throt_restart_timers(d_cps, now);
        return true;
    }
    // Reached only when the window is still under 10 ms, so this many instructions means over ten
    // billion per second.
    if (executed >= THROT_TOO_FAST_INSTRUCTIONS) {
        con_printf("Can't throttle.  Host CPU is too fast with a minimum sleep time of %d ms\n", idle_rate_ms);
        throt_off();
        return false;
    }
    TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc() Not enough time.  %d ms executing %.f instructions.\n",
                elapsed, executed);
    // The next run is four times as long: 1,000,000 instructions in 2 ms lead to a run of
    // 4,000,000, enough to approach the minimum window within a few passes.
    throt_wait = static_cast<uint32_t>(std::min(executed * 4, 2147483647.0));
    throt_inst_start = now;
    sim_sleep_ms_wakeable(idle_rate_ms);
    // The clock is read after the sleep, so the sleep is not counted as running time and the rate
    // stays that of the unthrottled host.
    throt_ms_start = sim_os_msec();
    return true;
}

// The window here spans both running and sleeping, so it yields the average rate the user really
// gets. Inside the drift limit the window is left open and keeps growing; after a correction it
// restarts, so the old wait does not blur the next average.
static void throt_recheck()
{
    uint32_t elapsed = sim_os_msec() - throt_ms_start;
    if (elapsed < THROT_RECHECK_MS)
        return;
    double a_cps = (sim_clock_now() - throt_inst_start) * 1000.0 / elapsed;
    if (throt_type == THROT_SPC) {
        TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc() Recalibrating Special %d/%u Cycles Per Second of %f\n",
                    throt_wait, throt_sleep_time, a_cps);
        throt_restart_window();
        return;
    }
    double d_cps = throt_desired_cps();
    if (d_cps <= 0)
        return;
    // Positive when running too slowly, negative when too fast.
    double deviation = (d_cps - a_cps) * 100.0 / d_cps;
    if (fabs(deviation) <= throt_drift_pct)
        return;
    TIMER_TRACE(TIMER_DBG_THROT,
                "sim_throt_svc() Recalibrating throttle based on values a_cps = %f, d_cps = %f deviating by %.2f%% from the desired value\n",
                a_cps, d_cps, deviation);
    // At twice the wanted rate the proportional step below would remove the whole wait, so close
    // to that point the wait is worked out afresh from peak_cps instead.
    if (-deviation > 100.0 - throt_drift_pct) {
        TIMER_TRACE(TIMER_DBG_THROT,
                    "sim_throt_svc() Restarting calibrating throttle going too fast: a_cps = %f, d_cps = %f deviating by %.2f%% from the desired value\n",
                    a_cps, d_cps, deviation);
        throt_compute_wait(peak_cps, d_cps, nullptr);
    } else {
        // The wait moves by the relative error: with 1,000,000 wanted, 900,000 reached and a wait
        // of 11,111, it grows by 1,111 to 12,222.
        int64_t change = static_cast<int64_t>(throt_wait * (d_cps - a_cps) / d_cps);
        TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc() Adjusting wait before sleep interval by %d\n",
                    static_cast<int32_t>(change));
        throt_wait = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{throt_wait} + change, 1, 2147483647));
    }
    TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc() Throttle values a_cps = %f, d_cps = %f, wait = %d, sleep = %d ms\n",
                a_cps, d_cps, throt_wait, throt_sleep_time);
    throt_restart_window();
}

// Each pass ends by queueing the next one, except when throt_timing has switched throttling off;
// returning early there keeps the cancelled unit out of the queue.
sim_status sim_throt_svc(UNIT *unit)
{
    switch (throt_state) {
    case THROT_INIT: {
        int32_t c = calibrated_timer;
        if (c >= 0 && rtc_state[c].ticks_per_second) {
            RTC_STATE &rtc = rtc_state[c];
            double per_second = static_cast<double>(rtc.insts_per_tick) * rtc.ticks_per_second;
            if (rtc.calibrations < throt_delay) {
                // The window restarts on every deferral and the next call comes about one
                // simulated second later, so the final measurement covers just the last second.
                throt_restart_window();
                TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc(INIT) Deferring until stable (%d more seconds)\n",
                            throt_delay - rtc.calibrations);
                event_schedule(unit, clamp_instructions(per_second));
                return SCPE_OK;
            }
            TIMER_TRACE(TIMER_DBG_THROT,
                        "sim_throt_svc(INIT) Computing Throttling values based on the last second's execution rate\n");
            throt_state = THROT_TIMING;
            peak_cps = std::max(peak_cps, per_second);
            if (!throt_timing())
                return SCPE_OK;
            break;
        }
        TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc(INIT) Calibrated timer not available. Falling back to legacy method\n");
        sim_sleep_ms_wakeable(idle_rate_ms);
        // Started after the sleep, so only the instructions that follow are timed. The first run
        // is one second's worth at the wanted rate, or n for the n/t mode.
        throt_restart_window();
        double wait = throt_type == THROT_SPC ? throt_val : throt_desired_cps();
        throt_wait = static_cast<uint32_t>(std::clamp(wait, 1.0, 2147483647.0));
        throt_state = throt_type == THROT_SPC ? THROT_THROTTLING : THROT_TIMING;
        TIMER_TRACE(TIMER_DBG_THROT, "sim_throt_svc(INIT) Starting.  Values wait = %d\n", throt_wait);
        break;
    }
    case THROT_TIMING:
        if (!throt_timing())
            return SCPE_OK;
        break;
    default:
        sim_sleep_ms_wakeable(throt_sleep_time);
        throt_recheck();
        break;
    }
    // The count is unsigned and n/t may exceed the signed range, while zero would not let the
    // simulator advance between calls; hence both limits.
    throt_schedule(static_cast<int32_t>(std::clamp<uint32_t>(throt_wait, 1, 2147483647u)));
    return SCPE_OK;
}
