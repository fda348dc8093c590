// The event queue: order, cancel, time left, absolute and not-before
// scheduling, dispatch statuses, and the hand-off from other threads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "tests/unit/test_machine.h"

namespace {

// What the services saw: which unit ran, and when.
struct Ran {
    UNIT *unit;
    double time;
};
// Filled in the order the services run; order() and times() split it into the two lists that the
// tests compare.
std::vector<Ran> ran;
// The answer record_service gives back, so a test can make a service fail without a routine of its
// own; SetUp returns it to SCPE_OK.
sim_status next_status = SCPE_OK;

sim_status record_service(UNIT *unit)
{
    // The clock is read inside the service, so this is the moment of dispatch and not the time
    // that was asked for. A unit due at 10 but reached late shows up here as 13 in the overshoot
    // test.
    ran.push_back({unit, sim_clock_now()});
    return next_status;
}

UNIT units[6];

// Plays the instruction loop for n instructions: the hand-off check, the
// due test and the countdown, as the CPU does them.
sim_status execute(int n)
{
    for (int i = 0; i < n; ++i) {
        asynch_check_tick();
        // The due test comes before the countdown, so a unit with delay d runs in pass d + 1.
        // After event_schedule(a, 10), ten passes bring sim_interval from 10 to 0 and the eleventh
        // dispatches a at time 10; execute(10) alone would leave it waiting.
        if (sim_interval <= 0) {
            sim_status st = event_run_due();
            // Leaving here skips the countdown, so the pass that met the status adds no simulated
            // time.
            if (st != SCPE_OK)
                return st;
        }
        --sim_interval;
    }
    return SCPE_OK;
}

// Gives each test an empty queue, idle flags and six units that record their runs. The test's own
// thread plays the simulator thread, and threads started inside a test play the outside callers.
class EventQueue : public testing::Test {
protected:
    void SetUp() override
    {
        // The thread running the test becomes the simulator thread. A schedule call from a
        // std::thread in the tests below is therefore handed over instead of changing the queue
        // directly.
        simulator_thread = pthread_self();
        event_queue_startup();
        simulation_running = false;
        stop_requested = false;
        ran.clear();
        next_status = SCPE_OK;
        // Assigning a whole new UNIT also clears the cancel routine, flags, link and remaining
        // microseconds an earlier test may have left. It relies on TearDown having emptied the
        // queue, since overwriting a queued unit would cut off the entries behind it.
        for (UNIT &u : units)
            u = UNIT{.action = record_service};
    }
    void TearDown() override
    {
        // This ends only if each cancel really removes the head. A unit whose cancel routine still
        // answers non-zero would stay there and keep the loop going, so a test that installs one
        // must take it out again.
        while (event_queue_head != EVENT_LIST_END)
            event_cancel(event_queue_head);
        simulation_running = false;
    }
    std::vector<UNIT *> order() const
    {
        std::vector<UNIT *> out;
        for (const Ran &r : ran)
            out.push_back(r.unit);
        return out;
    }
    std::vector<double> times() const
    {
        std::vector<double> out;
        for (const Ran &r : ran)
            out.push_back(r.time);
        return out;
    }
};

TEST_F(EventQueue, RunsByDelayAndKeepsInsertionOrderOnEqualDelays)
{
    UNIT *a = &units[0], *b = &units[1], *c = &units[2], *d = &units[3], *e = &units[4];
    event_schedule(a, 50);
    event_schedule(b, 10);
    event_schedule(c, 50);
    event_schedule(d, 10);
    event_schedule(e, 0);
    EXPECT_EQ(sim_interval, 0);
    ASSERT_EQ(execute(60), SCPE_OK);
    // The first three calls alone need an insert at the front (b before a) and one behind an equal
    // time (c after a). The expected order sorts by delay, then by order of the calls within 10
    // and within 50.
    EXPECT_EQ(order(), (std::vector<UNIT *>{e, b, d, a, c}));
    EXPECT_EQ(times(), (std::vector<double>{0, 10, 10, 50, 50}));
    EXPECT_EQ(event_queue_head, EVENT_LIST_END);
    EXPECT_EQ(a->next, nullptr);
}

TEST_F(EventQueue, CancelPassesItsDelayToTheNextEntry)
{
    UNIT *a = &units[0], *b = &units[1], *c = &units[2];
    event_schedule(a, 10);
    event_schedule(b, 30);
    event_schedule(c, 60);
    ASSERT_EQ(execute(5), SCPE_OK);
    event_cancel(b);                      // in the middle
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(event_time_left(b), 0);
    // The entries hold differences: 10 for a, 20 more for b, 30 more for c. With b gone, c must
    // take over its 20 and stand 50 behind a. Five of a's ten are left, so c has 5 + 50, plus the
    // 1 that the time left includes.
    EXPECT_EQ(event_time_left(c), 56);
    event_cancel(a);                      // the head, part of its delay used up
    // The new head inherits what is left of the old one, 5 + 50, so its due time of 60 does not
    // move.
    EXPECT_EQ(sim_interval, 55);
    EXPECT_EQ(event_time_left(c), 56);
    ASSERT_EQ(execute(60), SCPE_OK);
    EXPECT_EQ(order(), (std::vector<UNIT *>{c}));
    EXPECT_EQ(times(), (std::vector<double>{60}));
    event_cancel(c);                      // not queued: nothing happens
    EXPECT_EQ(event_queue_head, EVENT_LIST_END);
}

TEST_F(EventQueue, CancelOfTheLastUnitLeavesTheEmptyInterval)
{
    event_schedule(&units[0], 10);
    ASSERT_EQ(execute(4), SCPE_OK);
    event_cancel(&units[0]);
    EXPECT_EQ(event_queue_head, EVENT_LIST_END);
    EXPECT_EQ(sim_interval, EMPTY_QUEUE_INTERVAL);
    ASSERT_EQ(execute(6), SCPE_OK);
    // The interval was reset by the cancel after 4 instructions, yet the clock shows 4 + 6.
    // Changing sim_interval must not lose or add elapsed time.
    EXPECT_EQ(sim_clock_now(), 10.0);
}

TEST_F(EventQueue, CancelRoutineThatAnswersNonZeroDoesTheCancel)
{
    units[0].cancel = [](UNIT *) { return 1; };
    event_schedule(&units[0], 10);
    event_cancel(&units[0]);
    EXPECT_NE(units[0].next, nullptr);   // the routine kept it
    // Without this TearDown could not take the unit off the queue and would loop forever.
    units[0].cancel = nullptr;
}

TEST_F(EventQueue, TimeLeft)
{
    UNIT *a = &units[0], *b = &units[1];
    EXPECT_EQ(event_time_left(a), 0);
    event_schedule(a, 100);
    // The answer is one more than the delay, so that a queued unit due right now gives 1 and 0 is
    // left to mean not scheduled.
    EXPECT_EQ(event_time_left(a), 101);
    event_schedule(b, 250);
    EXPECT_EQ(event_time_left(b), 251);
    ASSERT_EQ(execute(40), SCPE_OK);
    EXPECT_EQ(event_time_left(a), 61);
    EXPECT_EQ(event_time_left(b), 211);
    EXPECT_EQ(event_time_left_checked(b), 211);
    // Remaining microseconds count at the current rate.
    b->usecs_remaining = 3.0;
    // The 3 microseconds add 3 instructions, so the rate in force here is one instruction per
    // microsecond.
    EXPECT_EQ(event_time_left(b), 211 + 3);
}

TEST_F(EventQueue, AlreadyQueuedUnitKeepsItsTimeUnlessMovedWithAbs)
{
    UNIT *a = &units[0];
    event_schedule(a, 100);
    event_schedule(a, 10);
    // A second plain call is ignored even though it asks for an earlier time; only the abs form
    // below moves the unit, first closer and then further away.
    EXPECT_EQ(event_time_left(a), 101);
    event_schedule_abs(a, 10);
    EXPECT_EQ(event_time_left(a), 11);
    event_schedule_abs(a, 300);
    EXPECT_EQ(event_time_left(a), 301);
    EXPECT_EQ(event_is_scheduled(a), 1);
}

TEST_F(EventQueue, NotBeforeSchedulesAtAnAbsoluteTime)
{
    UNIT *a = &units[0], *b = &units[1];
    event_schedule_not_before(a, 500);
    ASSERT_EQ(execute(300), SCPE_OK);
    event_schedule_not_before(b, 200);   // already past: due at once
    ASSERT_EQ(execute(300), SCPE_OK);
    EXPECT_EQ(order(), (std::vector<UNIT *>{b, a}));
    // At time 300 the target 200 has passed, so b runs on the first pass of the second execute.
    // The target 500 counts from the start of the clock, not from the call, and a is dispatched
    // there.
    EXPECT_EQ(times(), (std::vector<double>{300, 500}));
    EXPECT_EQ(sim_clock_rtime(), 600u);
}

TEST_F(EventQueue, NegativeDelayMakesTheUnitDueAtOnce)
{
    event_schedule(&units[0], 20);
    event_schedule(&units[1], -5);
    // The negative delay goes into sim_interval as it is, which makes the <= 0 test in execute
    // true on the first pass.
    EXPECT_EQ(sim_interval, -5);
    ASSERT_EQ(execute(25), SCPE_OK);
    EXPECT_EQ(order(), (std::vector<UNIT *>{&units[1], &units[0]}));
    // The -5 must not count as time that has gone by: the first service still sees 0, and the
    // other unit keeps its due time of 20.
    EXPECT_EQ(times(), (std::vector<double>{0, 20}));
}

TEST_F(EventQueue, OvershootPastTheHeadIsCountedOnce)
{
    UNIT *a = &units[0], *b = &units[1];
    event_schedule(a, 10);
    event_schedule(b, 20);
    ASSERT_EQ(execute(9), SCPE_OK);
    // After nine passes sim_interval is 1, so this makes it -3 and the clock stands at 13.
    sim_interval -= 4;   // one costly instruction runs 3 past a's due time
    ASSERT_EQ(event_run_due(), SCPE_OK);
    // b stood 10 behind a. The 3 already overrun come off that once, leaving 7, and the time left
    // adds 1. Taking them off twice, or not at all, would shift b away from 20.
    EXPECT_EQ(event_time_left(b), 20 - 13 + 1);   // b keeps its own due time
    ASSERT_EQ(execute(8), SCPE_OK);
    EXPECT_EQ(times(), (std::vector<double>{13, 20}));
    EXPECT_EQ(sim_clock_now(), 13.0 + 8);
}

TEST_F(EventQueue, EmptyQueueCountsTimeExactly)
{
    ASSERT_EQ(event_run_due(), SCPE_OK);
    EXPECT_EQ(sim_interval, EMPTY_QUEUE_INTERVAL);
    ASSERT_EQ(execute(2500001), SCPE_OK);
    // The doubles are compared exactly, because whole numbers of this size are held without
    // rounding.
    EXPECT_EQ(sim_clock_now(), 2500001.0);
    EXPECT_EQ(sim_clock_rtime(), 2500001u);
    event_schedule(&units[0], 7);
    // Eight passes are needed for a delay of 7: seven count down and the eighth dispatches.
    ASSERT_EQ(execute(8), SCPE_OK);
    EXPECT_EQ(times(), (std::vector<double>{2500008}));
}

TEST_F(EventQueue, ServiceReschedulingItselfAtZeroRunsAgainInTheSameCall)
{
    // Static, because the lambda below captures nothing and could not reach a local variable. The
    // value outlives the test body, so it is set to 0 on each run.
    static int runs;
    runs = 0;
    units[0].action = [](UNIT *u) {
        if (++runs < 3)
            event_schedule(u, 0);
        return SCPE_OK;
    };
    event_schedule(&units[0], 0);
    event_schedule(&units[1], 5);
    ASSERT_EQ(event_run_due(), SCPE_OK);
    EXPECT_EQ(runs, 3);
    // Dispatch goes on while the head is due and stops at the unit 5 ahead, whose delay becomes
    // the interval.
    EXPECT_EQ(sim_interval, 5);
    EXPECT_TRUE(ran.empty());
}

struct StatusCase {
    sim_status status;
    bool reported;
};

class EventStatus : public EventQueue, public testing::WithParamInterface<StatusCase> {};

TEST_P(EventStatus, InternalErrorsAreReportedAndReturned)
{
    next_status = GetParam().status;
    set_unit_name(&units[2], "TEST2");
    event_schedule(&units[2], 0);
    // A second unit due at the same moment shows whether dispatch goes on after the first one's
    // status; only one run may be recorded.
    event_schedule(&units[3], 0);
    testing::internal::CaptureStdout();
    sim_status st = event_run_due();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bare_status(st), GetParam().status);
    EXPECT_EQ(ran.size(), 1u);   // a failing status ends the dispatch
    std::string expected = "\nUnexpected internal error while processing event for TEST2 which "
                           "returned " +
                           std::to_string(GetParam().status) + " - " +
                           status_text(GetParam().status) + "\n";
    EXPECT_EQ(out, GetParam().reported ? expected : "");
}

// Only the first two statuses produce the message. The stop-like ones and the plain number 5 end
// the dispatch without output.
INSTANTIATE_TEST_SUITE_P(Statuses, EventStatus,
                         testing::Values(StatusCase{SCPE_IERR, true}, StatusCase{SCPE_NXM, true},
                                         StatusCase{SCPE_STEP, false},
                                         StatusCase{SCPE_STOP, false},
                                         StatusCase{SCPE_EXPECT, false},
                                         StatusCase{SCPE_REMOTE, false},
                                         StatusCase{5, false}));

TEST_F(EventQueue, StopRequestEndsDispatch)
{
    stop_requested = true;
    event_schedule(&units[0], 0);
    EXPECT_EQ(event_run_due(), SCPE_STOP);
    EXPECT_FALSE(stop_requested);
    // The request is honoured before any service runs, so units[0] is still queued and the second
    // half of the test uses it again with a new action.
    EXPECT_TRUE(ran.empty());
    // Set by a service: the rest waits, the call still answers STOP.
    units[0].action = [](UNIT *u) {
        stop_requested = true;
        return record_service(u);
    };
    event_schedule(&units[1], 0);
    EXPECT_EQ(event_run_due(), SCPE_STOP);
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_FALSE(events_in_progress);
    EXPECT_EQ(event_is_scheduled(&units[1]), 1);
}

TEST_F(EventQueue, MicrosecondDelaysBetweenRunsWaitForTheMachineToRun)
{
    UNIT *a = &units[0];
    event_schedule_after_usecs(a, 1000);     // parked: queued 1 ahead
    EXPECT_EQ(a->usecs_remaining, 1000.0);
    // The sum is the 1 instruction it was queued ahead, the 1000 microseconds at one instruction
    // each, and the 1 that the time left includes.
    EXPECT_EQ(event_time_left(a), 1 + 1000 + 1);
    simulation_running = true;
    ASSERT_EQ(execute(1 + 1000 + 5), SCPE_OK);
    // At time 1 the unit comes due with 1000 microseconds still to go, so it is queued again
    // instead of being served, and the service first runs at 1001.
    EXPECT_EQ(times(), (std::vector<double>{1001}));
    EXPECT_EQ(a->usecs_remaining, 0.0);
    event_schedule_after_usecs_d(a, 20.0);   // running: at the default rate
    EXPECT_EQ(event_time_left(a), 21);
}

TEST_F(EventQueue, TimerDrivenUnitsGoThroughTheTimerHooks)
{
    static UNIT *seen_insts, *seen_cancel;
    static int32_t seen_delay;
    // The hooks are shared by the whole process, so they are put back at the end for the tests
    // that follow.
    EVENT_TIMER_HOOKS saved = event_timer_hooks;
    event_timer_hooks.activate_insts = [](UNIT *u, int32_t d) {
        seen_insts = u;
        seen_delay = d;
        return SCPE_OK;
    };
    event_timer_hooks.clock_unit_cancel = [](UNIT *u) {
        seen_cancel = u;
        return SCPE_OK;
    };
    event_timer_hooks.clock_unit_active = [](UNIT *) { return true; };
    event_timer_hooks.activate_time = [](UNIT *) { return int32_t{77}; };
    UNIT *t = &units[5];
    t->dyn_flags = UNITD_TIMER;
    event_schedule(t, 123);
    event_cancel(t);
    EXPECT_EQ(seen_insts, t);
    EXPECT_EQ(seen_delay, 123);
    EXPECT_EQ(seen_cancel, t);
    // Still 1 after the cancel, because the answer comes from clock_unit_active, which says true
    // here whatever happened before.
    EXPECT_EQ(event_is_scheduled(t), 1);
    // The hook's number is passed on unchanged, without the extra 1 that queued units get.
    EXPECT_EQ(event_time_left_checked(t), 77);
    event_timer_hooks = saved;
}

// ---------------------------------------------------------------------------
// The hand-off

TEST_F(EventQueue, WorkerHandsOverAndTheLoopDrainsAtTheNextInstruction)
{
    UNIT *a = &units[0];
    asynch_check_countdown = 15;
    std::thread([a] { event_schedule(a, 100); }).join();
    EXPECT_EQ(a->next, nullptr);              // not touched by the worker
    // The hand-over zeroes the countdown set to 15 above, so the next asynch_check_tick drains the
    // list instead of waiting out the remaining checks.
    EXPECT_EQ(asynch_check_countdown.load(), 0);
    ASSERT_EQ(execute(1), SCPE_OK);
    EXPECT_EQ(asynch_list_head.load(), EVENT_LIST_END);
    // The delay loses half the check latency it may have waited; one
    // instruction has run since, which the +1 of the time left makes up.
    EXPECT_EQ(event_time_left(a), 100 - (asynch_inst_latency + 1) / 2);
}

TEST_F(EventQueue, TwoHandOversBeforeTheDrainGiveOneMoveWithTheFirstDelay)
{
    UNIT *a = &units[0];
    event_schedule(a, 300);
    std::thread([a] {
        event_schedule(a, 100);
        event_schedule(a, 500);
    }).join();
    // The unit is already queued at 300, where a plain event_schedule would leave it. The abs form
    // is what lets the migration move it.
    EXPECT_EQ(a->async_activate, event_schedule_abs);
    EXPECT_EQ(migrate_asynch_events(), 1);
    EXPECT_EQ(event_time_left(a), 100 - (asynch_inst_latency + 1) / 2 + 1);
    EXPECT_EQ(migrate_asynch_events(), 0);
}

TEST_F(EventQueue, HandedOverUnitCountsAsScheduledUntilMigrated)
{
    static UNIT *probe;
    static int answer;
    probe = &units[1];
    // units[0]'s activation asks about units[1], still waiting behind it.
    units[0].async_check_completion = [](UNIT *) { answer = event_is_scheduled(probe); };
    std::thread([] {
        event_schedule(probe, 50);        // pushed first: migrated second
        event_schedule(&units[0], 10);
    }).join();
    EXPECT_EQ(migrate_asynch_events(), 2);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(event_is_scheduled(probe), 1);
}

TEST_F(EventQueue, NotBeforeFromAWorkerKeepsItsAbsoluteTime)
{
    ASSERT_EQ(execute(100), SCPE_OK);
    // An absolute target needs no allowance for the hand-off wait, so no latency is taken off and
    // the unit runs at 400 exactly.
    std::thread([] { event_schedule_not_before(&units[0], 400); }).join();
    ASSERT_EQ(execute(400), SCPE_OK);
    EXPECT_EQ(times(), (std::vector<double>{400}));
}

TEST_F(EventQueue, HandOffWakesTheIdleSleep)
{
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(asynch_idle_wait(20));   // nothing handed over: times out
    // A millisecond of slack under the 20 asked for allows for rounding in the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(19));
    started = std::chrono::steady_clock::now();
    std::thread worker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        event_schedule(&units[0], 5);
    });
    EXPECT_TRUE(asynch_idle_wait(10000));
    worker.join();
    // Well under the 10 seconds allowed, so the true answer came from the wake-up and not from the
    // wait running out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(asynch_check_countdown.load(), 0);
    EXPECT_EQ(migrate_asynch_events(), 1);
}

// Calls that must come from the simulator thread end the process when another
// thread makes them.
struct WrongThreadCase {
    const char *name;
    std::function<void(UNIT *)> call;
};

class WrongThread : public EventQueue, public testing::WithParamInterface<WrongThreadCase> {};

TEST_P(WrongThread, EndsTheProcessWithTheMessage)
{
    // In this style the child process starts the test program afresh and runs this test from SetUp
    // on, so its own main thread becomes the simulator thread before the call is made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UNIT *unit = &test_rz_dev.units[3];
    auto call = GetParam().call;
    EXPECT_DEATH(
        {
            std::thread([&] {
                // EXPECT_DEATH matches against standard error only, so standard output is pointed
                // there first.
                dup2(STDERR_FILENO, STDOUT_FILENO);   // con_printf writes standard output
                call(unit);
            }).join();
        },
        "Improper thread context for operation on RZ3 in sim_event\\.cpp line [0-9]+\n");
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, WrongThread,
    testing::Values(WrongThreadCase{"cancel", [](UNIT *u) { event_cancel(u); }},
                    WrongThreadCase{"is_scheduled", [](UNIT *u) { event_is_scheduled(u); }},
                    WrongThreadCase{"time_left", [](UNIT *u) { event_time_left(u); }},
                    WrongThreadCase{"time_left_checked",
                                    [](UNIT *u) { event_time_left_checked(u); }},
                    WrongThreadCase{"after_usecs",
                                    [](UNIT *u) { event_schedule_after_usecs(u, 10); }}),
    [](const testing::TestParamInfo<WrongThreadCase> &info) { return info.param.name; });

}   // namespace
