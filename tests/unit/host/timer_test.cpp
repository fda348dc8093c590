// The timer library: calibration arithmetic against a host clock the test
// moves, the choice of the calibrated timer, co-scheduling on clock ticks,
// idling and its wake-up by a hand-off, the timer thread, SET CLOCK,
// SET CPU IDLE and SET THROTTLE.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "framework/sim_event.h"
#include "host/sim_timer.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/startup.h"
#include "tests/unit/test_machine.h"

namespace {

uint32_t fake_ms = 1000;
uint32_t fake_clock()
{
    return fake_ms;
}

testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new TimerStartup(false));

// Lets n instructions pass, as the instruction loop would.
void advance(int32_t n)
{
    for (;;) {
        int32_t step = std::min(n, std::max(sim_interval, 1));
        sim_interval -= step;
        n -= step;
        if (sim_interval <= 0)
            event_run_due();
        if (n == 0)
            break;
    }
    sim_clock_now();
}

int clock_ticks = 0;
sim_status clock_service(UNIT *)
{
    ++clock_ticks;
    return SCPE_OK;
}

UNIT clock_unit = {.action = clock_service};
UNIT other_clock_unit = {.action = clock_service};
UNIT units[4];

// Each test starts with no timer running and the host clock at 1000 ms.
class Timer : public testing::Test {
protected:
    void SetUp() override
    {
        timer_msec_clock = fake_clock;
        fake_ms = 1000;
        clock_ticks = 0;
        simulation_running = false;
        for (UNIT &u : units)
            u = UNIT{.action = clock_service};
        calib_skip_idle_pct = 0;
    }
    void TearDown() override
    {
        simulation_running = false;
        sim_stop_timer_services();
        for (UNIT &u : units)
            event_cancel(&u);
        sim_timer_set_clock_unit(nullptr, 0);
        sim_timer_set_clock_unit(nullptr, 1);
        for (int t = 0; t < SIM_NTIMERS; ++t)
            rtc_state[t] = RTC_STATE{.cosched_head = EVENT_LIST_END};
        calibrated_timer = -1;
        saved_calibrated_timer = -1;
        idle_enabled = false;
        sim_throt_cancel();
        timer_msec_clock = sim_os_msec;
        asynch_timer = false;
        asynch_latency = 4000;
        idle_stable = 20;
        throt_wait = 0;
        throt_state = 0;
    }

    // Timer 0 at 100 Hz with the given instructions per tick, the calibrated
    // timer.
    void start_clock(int32_t insts_per_tick)
    {
        EXPECT_EQ(sim_rtcn_init_unit(&clock_unit, insts_per_tick, 0), insts_per_tick);
        EXPECT_EQ(sim_rtcn_calb(100, 0), insts_per_tick);
        ASSERT_EQ(calibrated_timer, 0);
    }

    // The rest of the current simulated second: ticks up to the calibration
    // point, the host clock moved by ms over it and `idled` of it slept.
    int32_t finish_second(uint32_t ms, uint32_t idled = 0)
    {
        RTC_STATE &rtc = rtc_state[0];
        rtc.time_idled_ms += idled;
        while (rtc.ticks_this_second < 99) {
            advance(rtc.insts_per_tick);
            sim_rtcn_calb(100, 0);
        }
        fake_ms += ms;
        advance(rtc.insts_per_tick);
        return sim_rtcn_calb(100, 0);
    }
};

TEST_F(Timer, InitialisationKeepsACalibratedRate)
{
    EXPECT_EQ(sim_rtcn_init_unit(&units[0], 0, 1), 1);   // never calibrated, no time: 1
    EXPECT_EQ(sim_rtcn_init_unit(&units[0], 5000, 1), 1);
    sim_timer_set_clock_unit(nullptr, 1);
    rtc_state[1] = RTC_STATE{.cosched_head = EVENT_LIST_END};
    start_clock(10000);
    finish_second(2000);
    int32_t calibrated = rtc_state[0].insts_per_tick;
    EXPECT_NE(calibrated, 10000);
    EXPECT_EQ(sim_rtcn_init_unit(&clock_unit, 10000, 0), calibrated);
    EXPECT_EQ(rtc_state[0].initializations, 2u);
}

TEST_F(Timer, CalibrationPullsSimulatedTimeToTheWallClock)
{
    start_clock(10000);
    // The second took 2000 ms: ticks must be half as long, and virtual time
    // is 1000 ms behind, which asks for the shortest next interval.
    EXPECT_EQ(finish_second(2000), 2500);
    RTC_STATE &rtc = rtc_state[0];
    EXPECT_EQ(rtc.base_tick_delay, 5000);
    EXPECT_EQ(rtc.next_interval, 500u);
    EXPECT_EQ(rtc.calibrations, 1u);
    EXPECT_EQ(rtc.seconds_running, 1u);
    EXPECT_EQ(rtc.virtual_time_ms, 2000u);
    EXPECT_EQ(rtc.real_time_ms, 3000u);
    // The instruction rate follows: 100 ticks of 2500.
    EXPECT_EQ(sim_timer_inst_per_sec(), 250000.0);
}

TEST_F(Timer, SkewIsLimitedToHalfASecond)
{
    const struct {
        uint32_t ms;
        uint32_t next_interval;
    } cases[] = {{400, 1500}, {1600, 500}, {1000, 1000}, {900, 1100}};
    for (const auto &c : cases) {
        start_clock(10000);
        finish_second(c.ms);
        EXPECT_EQ(rtc_state[0].next_interval, c.next_interval) << c.ms;
        sim_timer_set_clock_unit(nullptr, 0);
        rtc_state[0] = RTC_STATE{.cosched_head = EVENT_LIST_END};
        calibrated_timer = -1;
    }
}

TEST_F(Timer, ZeroAndLongHostIntervals)
{
    start_clock(10000);
    // No host time at all: the base delay is multiplied by the rate.
    finish_second(0);
    EXPECT_EQ(rtc_state[0].base_tick_delay, 1000000);
    EXPECT_EQ(rtc_state[0].skips_gap, 0u);
    // 30000 ms still calibrates; 30001 is a gap that resynchronises.
    finish_second(30000);
    EXPECT_EQ(rtc_state[0].skips_gap, 0u);
    EXPECT_EQ(rtc_state[0].calibrations, 2u);
    int32_t before = rtc_state[0].insts_per_tick;
    EXPECT_EQ(finish_second(30001), before);
    EXPECT_EQ(rtc_state[0].skips_gap, 1u);
    EXPECT_EQ(rtc_state[0].next_interval, 1000u);
    EXPECT_EQ(rtc_state[0].virtual_time_ms, fake_ms);
}

TEST_F(Timer, BackwardClockSkipsTheCalibration)
{
    start_clock(10000);
    fake_ms -= 10;
    int32_t before = rtc_state[0].insts_per_tick;
    EXPECT_EQ(finish_second(0), before);
    EXPECT_EQ(rtc_state[0].skips_backwards, 1u);
}

TEST_F(Timer, IdleSecondsCanSkipTheCalibration)
{
    start_clock(10000);
    calib_skip_idle_pct = 50;
    int32_t before = rtc_state[0].insts_per_tick;
    EXPECT_EQ(finish_second(1000, 600), before);   // 60 % idle
    EXPECT_EQ(rtc_state[0].skips_idle, 1u);
    EXPECT_EQ(rtc_state[0].virtual_time_ms, 1000u + 2000u);
    finish_second(1000, 400);                       // 40 %: calibrated
    EXPECT_EQ(rtc_state[0].skips_idle, 1u);
    EXPECT_EQ(rtc_state[0].calibrations, 2u);
}

TEST_F(Timer, RateChangeRederivesTheTickSize)
{
    start_clock(10000);
    finish_second(1000);
    ASSERT_EQ(rtc_state[0].insts_per_tick, 10000);
    // The first change after the start keeps the size (there was no rate
    // before it); later ones take it from the instruction rate at once.
    EXPECT_EQ(sim_rtcn_calb(50, 0), 10000);
    double rate = sim_timer_inst_per_sec();
    EXPECT_EQ(rate, 50 * 10000.0);
    EXPECT_EQ(sim_rtcn_calb(25, 0), static_cast<int32_t>(rate / 25));
    EXPECT_EQ(sim_rtcn_calb(0, 0), 10000);   // a stopped timer
    EXPECT_EQ(calibrated_timer, SIM_INTERNAL_TIMER);
}

TEST_F(Timer, OtherTimersFollowTheCalibratedOne)
{
    start_clock(10000);
    sim_rtcn_init_unit(&other_clock_unit, 777, 1);
    sim_rtcn_calb(10, 1);
    EXPECT_EQ(calibrated_timer, 0);   // the lowest qualifying timer
    finish_second(1000);
    EXPECT_EQ(static_cast<uint32_t>(rtc_state[1].insts_per_tick),
              static_cast<uint32_t>(rtc_state[0].insts_per_tick) * 100 / 10);
}

TEST_F(Timer, LatencyIsAtLeastOneInstruction)
{
    asynch_latency = 0;
    start_clock(10000);
    finish_second(1000);
    EXPECT_EQ(asynch_inst_latency, 1);
    asynch_latency = 4000;
    finish_second(1000);
    EXPECT_EQ(asynch_inst_latency,
              static_cast<int32_t>(rtc_state[0].insts_per_tick * 100.0 * 4000 / 1e9));
}

TEST_F(Timer, TimersOutOfRange)
{
    EXPECT_EQ(sim_rtcn_init_unit(&units[0], 123, 8), 123);
    EXPECT_EQ(sim_rtcn_init_unit(&units[0], 0, 9), 1);
    EXPECT_EQ(sim_rtcn_calb(100, 9), 10000);
    EXPECT_EQ(sim_rtcn_tick_ack(20, 9), SCPE_TIMER);
    EXPECT_EQ(sim_rtcn_tick_ack(20, 0), SCPE_OK);
    EXPECT_EQ(sim_timer_set_clock_unit(&units[0], 9), SCPE_IERR);
}

// The calibrated clock at 100 Hz, 1 instruction per microsecond, its next
// tick 5000 instructions ahead, during a run.
class Cosched : public Timer {
protected:
    void SetUp() override
    {
        Timer::SetUp();
        start_clock(10000);
        rtc_state[0].ticks_this_second = 98;   // 2 ticks before the calibration point
        event_queue_insert(&sim_clock_units[0], 5000);
        simulation_running = true;
    }
};

TEST_F(Cosched, LongDelaysWaitForTheCalibrationPoint)
{
    // 3.5 ticks: co-scheduled on the tick at the calibration point, the rest
    // measured after it.
    ASSERT_EQ(sim_timer_activate_after(&units[0], 35000), SCPE_OK);
    EXPECT_EQ(rtc_state[0].cosched_head, &units[0]);
    EXPECT_EQ(rtc_state[0].cosched_interval, 1);
    EXPECT_EQ(units[0].usecs_remaining, 35000.0 - 15000.0);
    EXPECT_TRUE(event_is_scheduled(&units[0]));
    // Time left: the clock's 5000, one tick, and the remnant.
    EXPECT_EQ(sim_timer_activate_time_usecs(&units[0]), 5000.0 + 10000.0 + 20000.0);
}

TEST_F(Cosched, ShortDelaysGoOnTheQueue)
{
    ASSERT_EQ(sim_timer_activate_after(&units[0], 15000), SCPE_OK);
    EXPECT_EQ(rtc_state[0].cosched_head, EVENT_LIST_END);
    EXPECT_EQ(event_time_left(&units[0]), 15001);
}

TEST_F(Cosched, MediumDelaysRideTheNextTick)
{
    rtc_state[0].ticks_this_second = 50;
    ASSERT_EQ(sim_timer_activate_after(&units[0], 25000), SCPE_OK);
    EXPECT_EQ(rtc_state[0].cosched_head, &units[0]);
    EXPECT_EQ(rtc_state[0].cosched_interval, 0);
    EXPECT_EQ(units[0].usecs_remaining, 25000.0 - 5000.0);
}

TEST_F(Cosched, CancelPassesTicksOnAndShowQueueListsThem)
{
    ASSERT_EQ(sim_clock_coschedule_tmr(&units[0], 0, 0), SCPE_OK);
    ASSERT_EQ(sim_clock_coschedule_tmr(&units[1], 0, 2), SCPE_OK);
    ASSERT_EQ(sim_clock_coschedule_tmr(&units[2], 0, 3), SCPE_OK);
    EXPECT_EQ(units[1].time, 2);
    EXPECT_EQ(event_cancel(&units[1]), SCPE_OK);
    EXPECT_FALSE(event_is_scheduled(&units[1]));
    EXPECT_EQ(units[2].time, 3);   // it inherited the cancelled unit's 2 ticks
    testing::internal::CaptureStdout();
    sim_timer_show_queues(stdout);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find(" on next tick\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" after 3 ticks\n"), std::string::npos) << shown;
}

TEST_F(Cosched, TicksReleaseTheirUnits)
{
    ASSERT_EQ(sim_clock_coschedule_tmr(&units[0], 0, 0), SCPE_OK);
    ASSERT_EQ(sim_clock_coschedule_tmr(&units[1], 0, 2), SCPE_OK);
    units[1].usecs_remaining = 300;
    EXPECT_EQ(sim_timer_tick_svc(&sim_clock_units[0]), SCPE_OK);
    EXPECT_EQ(clock_ticks, 1);
    EXPECT_EQ(event_time_left(&units[0]), 1);   // due now
    EXPECT_EQ(rtc_state[0].cosched_head, &units[1]);
    EXPECT_EQ(sim_timer_tick_svc(&sim_clock_units[0]), SCPE_OK);
    EXPECT_EQ(rtc_state[0].cosched_head, EVENT_LIST_END);
    EXPECT_EQ(event_time_left(&units[1]), 301);   // its 300 microseconds on the queue
}

TEST_F(Cosched, StoppingTheServicesMovesEverythingToTheQueue)
{
    ASSERT_EQ(sim_clock_coschedule_tmr(&units[0], 0, 3), SCPE_OK);
    simulation_running = false;
    sim_stop_timer_services();
    EXPECT_EQ(rtc_state[0].cosched_head, EVENT_LIST_END);
    // After the clock's remaining instructions, plus 2 ticks in microseconds
    // (which the time left counts at the rate of the stop).
    EXPECT_EQ(event_time_left(&units[0]), 5001 + 20000);
    EXPECT_EQ(units[0].usecs_remaining, 20000.0);
    EXPECT_EQ(event_time_left(&clock_unit), 5001);
    EXPECT_EQ(calibrated_timer, -1);
    EXPECT_EQ(saved_calibrated_timer, 0);
    // Started again at once, the calibration resumes where it was.
    simulation_running = true;
    sim_start_timer_services();
    EXPECT_EQ(calibrated_timer, 0);
    EXPECT_EQ(event_time_left(&sim_clock_units[0]), 5001);
    EXPECT_FALSE(clock_unit.next);
}

TEST_F(Timer, IdleNeedsAStableClock)
{
    start_clock(10000);
    simulation_running = true;
    event_queue_insert(&sim_clock_units[0], 500000);
    idle_enabled = false;
    int32_t before = sim_interval;
    EXPECT_FALSE(sim_idle(0, 1));
    EXPECT_EQ(sim_interval, before - 1);   // one instruction consumed
    idle_enabled = true;
    rtc_state[0].seconds_running = 0;
    EXPECT_FALSE(sim_idle(0, 1));
    EXPECT_EQ(sim_interval, before - 2);
}

TEST_F(Timer, IdleSleepsUntilTheNextEventOrAHandOff)
{
    start_clock(10000);   // 1 instruction per microsecond
    simulation_running = true;
    idle_enabled = true;
    rtc_state[0].seconds_running = idle_stable;
    idle_cyc_ms = 1000;
    idle_cyc_sleep = 1000 * idle_rate_ms;
    // Too close to the next event: no sleep.
    event_queue_insert(&sim_clock_units[0], 200);
    EXPECT_FALSE(sim_idle(0, 1));
    event_cancel(&sim_clock_units[0]);
    // 50 ms ahead: a sleep of about that long; time moves on by it.
    event_queue_insert(&sim_clock_units[0], 50000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sim_idle(0, 1));
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(40));
    EXPECT_LE(sim_interval, 10000);
    event_cancel(&sim_clock_units[0]);
    // 10 s ahead, but a hand-off from another thread ends the sleep.
    event_queue_insert(&sim_clock_units[0], 10000000);
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event_schedule(&units[3], 10);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sim_idle(0, 1));
    slept = std::chrono::steady_clock::now() - start;
    other.join();
    EXPECT_LT(slept, std::chrono::seconds(5));
    EXPECT_TRUE(event_is_scheduled(&units[3]));   // the hand-off was moved onto the queue
}

TEST_F(Timer, TimerThreadTimesActivationsOnTheWallClock)
{
    asynch_timer = true;
    simulation_running = true;
    sim_start_timer_services();
    ASSERT_EQ(sim_timer_activate_after(&units[0], 30000), SCPE_OK);
    EXPECT_TRUE(event_is_scheduled(&units[0]));
    EXPECT_EQ(units[0].next, nullptr);   // not on the instruction queue yet
    for (int i = 0; i < 400 && !units[0].next; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        migrate_asynch_events();
    }
    EXPECT_NE(units[0].next, nullptr);   // handed over when due
    // At the stop, what is still waiting goes to the queue.
    ASSERT_EQ(sim_timer_activate_after(&units[1], 150000), SCPE_OK);
    EXPECT_EQ(units[1].next, nullptr);
    simulation_running = false;
    sim_stop_timer_services();
    EXPECT_NE(units[1].next, nullptr);
    EXPECT_GT(event_time_left(&units[1]), 0);
    EXPECT_FALSE(sim_timer_wallclock_is_active(&units[1]));
}

TEST_F(Timer, ClockModeChangesDuringARun)
{
    start_clock(10000);
    simulation_running = true;
    sim_start_timer_services();
    ASSERT_EQ(command_status("SET CLOCK ASYNCH"), SCPE_OK);
    ASSERT_EQ(sim_timer_activate_after(&units[0], 15000), SCPE_OK);
    EXPECT_TRUE(sim_timer_wallclock_is_active(&units[0]));
    ASSERT_EQ(command_status("SET CLOCK NOASYNCH"), SCPE_OK);
    EXPECT_FALSE(sim_timer_wallclock_is_active(&units[0]));
    EXPECT_NE(units[0].next, nullptr);   // moved onto the event queue
    EXPECT_NE(calibrated_timer, -1);     // the run's calibration goes on
    // Between runs the mode only changes the flag.
    simulation_running = false;
    sim_stop_timer_services();
    EXPECT_EQ(command_status("SET CLOCK ASYNCH"), SCPE_OK);
    EXPECT_TRUE(asynch_timer);
    EXPECT_NE(saved_calibrated_timer, -1);
}

TEST_F(Timer, SetClock)
{
    const struct {
        const char *line;
        sim_status status;
    } cases[] = {
        {"SET CLOCK", SCPE_2FARG},          {"SET CLOCK NOSUCH", SCPE_NOPARAM},
        {"SET CLOCK NOCATCHUP", SCPE_OK},   {"SET CLOCK CALIB", SCPE_ARG},
        {"SET CLOCK CALIB=0", SCPE_ARG},    {"SET CLOCK CALIB=101", SCPE_ARG},
        {"SET CLOCK CALIB=5x", SCPE_ARG},   {"SET CLOCK CALIB=BAD", SCPE_ARG},
        {"SET CLOCK CALIB=40", SCPE_OK},    {"SET CLOCK STOP=0", SCPE_ARG},
        {"SET CLOCK STOP", SCPE_ARG},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_status(c.line), c.status) << c.line;
    EXPECT_FALSE(catchup_enabled);
    EXPECT_EQ(calib_skip_idle_pct, 40u);
    EXPECT_EQ(command_status("SET CLOCK CA,CALIB=A"), SCPE_OK);   // CA is CATCHUP
    EXPECT_TRUE(catchup_enabled);
    EXPECT_EQ(calib_skip_idle_pct, 0u);
}

TEST_F(Timer, ShowClocks)
{
    set_unit_name(&clock_unit, "CLK");
    start_clock(10000);
    std::string shown = run_command("SHOW CLOCKS").output;
    EXPECT_EQ(shown.find("Minimum Host Sleep Time:       "), 0u) << shown;
    EXPECT_NE(shown.find("Calibrated Timer:              CLK\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Calibrated Timer 0:\n  Running at:                100 Hz\n"),
              std::string::npos) << shown;
    EXPECT_NE(shown.find("  Current Insts Per Tick:    10,000\n"), std::string::npos) << shown;
    EXPECT_EQ(command_status("SHOW CLOCKS X"), SCPE_2MARG);
}

TEST_F(Timer, IdleAndThrottleExcludeEachOther)
{
    const struct {
        const char *value;
        sim_status status;
    } stability[] = {{"1", SCPE_ARG}, {"601", SCPE_ARG}, {"x", SCPE_ARG}, {"2", SCPE_OK},
                     {"600", SCPE_OK}};
    for (const auto &c : stability)
        EXPECT_EQ(bare_status(sim_timer_set_idle(c.value)), c.status) << c.value;
    EXPECT_EQ(idle_stable, 600u);
    CommandResult r = run_command("SET THROTTLE 10M");
    EXPECT_EQ(r.output, "Idling disabled\n");
    EXPECT_FALSE(idle_enabled);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim_timer_set_idle(nullptr), SCPE_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Throttling disabled\n");
    EXPECT_TRUE(idle_enabled);
    EXPECT_EQ(throt_type, 0u);
}

TEST_F(Timer, SetAndShowThrottle)
{
    const struct {
        const char *line;
        sim_status status;
        const char *output;
    } cases[] = {
        {"SET THROTTLE 0%", SCPE_ARG, "Invalid throttle specification: 0%\n"},
        {"SET THROTTLE 100%", SCPE_ARG, "Invalid throttle specification: 100%\n"},
        {"SET THROTTLE 50", SCPE_ARG, "Invalid throttle specification: 50\n"},
        {"SET THROTTLE 1000/0", SCPE_ARG, "Invalid throttle specification: 1000/0\n"},
        {"SET THROTTLE 0/10", SCPE_ARG, "Invalid throttle delay specifier: 0/10\n"},
        {"SET THROTTLE 10/5x", SCPE_ARG, "Invalid throttle delay specifier: 10/5x\n"},
        {"SET THROTTLE", SCPE_ARG, "Missing throttle mode specification\n"},
        {"SET THROTTLE M", SCPE_ARG, "Invalid throttle specification: M\n"},
        {"SET NOTHROTTLE X", SCPE_ARG, "Unexpected NOTHROTTLE argument: X\n"},
        {"SHOW THROTTLE", SCPE_OK, "Throttling:                    Disabled\n"},
        {"SET THROTTLE 50%", SCPE_OK, ""},
        {"SHOW THROTTLE", SCPE_OK,
         "Throttle:                      50%\nThrottle State:                Waiting for Init - wait: 0\n"},
        {"SET NOTHROTTLE", SCPE_OK, ""},
    };
    for (const auto &c : cases) {
        CommandResult r = run_command(c.line);
        EXPECT_EQ(bare_status(r.status), c.status) << c.line;
        EXPECT_EQ(r.output, c.output) << c.line;
    }
    uint32_t saved_rate = idle_rate_ms;
    for (uint32_t rate : {1u, 2u}) {
        idle_rate_ms = rate;
        ASSERT_EQ(command_status("SET THROTTLE 1000/1"), SCPE_OK);
        EXPECT_EQ(throt_wait, 1000u * rate);   // a sleep below the minimum is stretched
        EXPECT_EQ(throt_sleep_time, rate);
        EXPECT_EQ(throt_state, 2u);
    }
    idle_rate_ms = 0;
    EXPECT_EQ(command_status("SET THROTTLE 50%"), SCPE_NOFNC);
    EXPECT_EQ(run_command("SHOW THROTTLE").output, "Throttling:                    Not Available\n");
    idle_rate_ms = saved_rate;
}

}   // namespace
