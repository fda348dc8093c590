// Several threads hand activations to the simulator thread while it runs the
// instruction loop; built with ThreadSanitizer, which fails the test on any
// data race in the queue, the hand-off or the debug writer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "tests/unit/test_machine.h"

namespace {

std::vector<UNIT> units;
std::vector<int> runs;   // per unit, written by the simulator thread only
int total_runs = 0;

sim_status count_service(UNIT *unit)
{
    ++runs[static_cast<size_t>(unit - units.data())];
    ++total_runs;
    return SCPE_OK;
}

// Each worker hands over its own units, one activation each, by every route
// another thread may take.
void worker(size_t first, size_t count, std::atomic<bool> *go)
{
    while (!go->load())
        std::this_thread::yield();
    uint32_t seed = static_cast<uint32_t>(first) * 2654435761u + 1;
    for (size_t i = first; i < first + count; ++i) {
        seed = seed * 1103515245u + 12345u;
        int32_t delay = static_cast<int32_t>(seed >> 24);   // 0..255
        UNIT *unit = &units[i];
        switch (i % 4) {
        case 0: event_schedule(unit, delay); break;
        case 1: event_schedule_abs(unit, delay); break;
        case 2: event_schedule_not_before(unit, sim_clock_rtime() + static_cast<uint32_t>(delay)); break;
        default: queue_asynch_event(event_queue_insert, unit, delay); break;
        }
        if (seed & 0x100)
            std::this_thread::yield();
    }
}

// Runs the instruction loop on this (the simulator) thread until every unit
// has run, sleeping in the idle wait whenever nothing is queued.
void run_handoff(size_t threads, size_t per_thread)
{
    simulator_thread = pthread_self();
    event_queue_startup();
    simulation_running = true;
    units.assign(threads * per_thread, UNIT{});
    runs.assign(units.size(), 0);
    total_runs = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        units[i].action = count_service;
        set_unit_name(&units[i], ("U" + std::to_string(i)).c_str());
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker, t * per_thread, per_thread, &go);
    go = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (total_runs < static_cast<int>(units.size()) &&
           std::chrono::steady_clock::now() < deadline) {
        asynch_check_tick();
        if (sim_interval <= 0) {
            ASSERT_EQ(event_run_due(), SCPE_OK);
        }
        --sim_interval;
        if (event_queue_head == EVENT_LIST_END)
            asynch_idle_wait(1);
    }
    for (std::thread &t : pool)
        t.join();
    // Whatever a late worker handed over still runs once.
    for (int i = 0; i < 100000 && total_runs < static_cast<int>(units.size()); ++i) {
        asynch_check_tick();
        if (sim_interval <= 0) {
            ASSERT_EQ(event_run_due(), SCPE_OK);
        }
        --sim_interval;
    }
    simulation_running = false;
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(runs[i], 1) << "unit " << i;
    EXPECT_EQ(event_queue_head, EVENT_LIST_END);
    EXPECT_EQ(asynch_list_head.load(), EVENT_LIST_END);
}

TEST(EventHandoffThreads, EveryHandedOverActivationRunsExactlyOnce)
{
    run_handoff(8, 200);
}

// The same with the queue traced: worker threads and the simulator thread
// write debug lines at once, through the collapsing writer.
TEST(EventHandoffThreads, TracedHandOffsFromManyThreads)
{
    std::string path = testing::TempDir() + "handoff_debug.log";
    remove(path.c_str());
    simulator_thread = pthread_self();
    cmd_switches = swmask('N');
    ASSERT_EQ(set_debug(0, path.c_str()), SCPE_OK);
    cmd_switches = 0;
    scp_process_dev.debug_mask = SCP_DEBUG_QUEUE | SCP_DEBUG_EVENT;
    run_handoff(4, 50);
    scp_process_dev.debug_mask = 0;
    quiet_mode = true;
    set_nodebug(0, "");
    quiet_mode = false;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("+> SCP-PROCESS QUEUE: Queueing Asynch event for U"),
              std::string::npos);
    EXPECT_NE(text.str().find("> SCP-PROCESS QUEUE: Migrating Asynch event for U"),
              std::string::npos);
}

}   // namespace
