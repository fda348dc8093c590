// The start-up steps of framework_main that the event queue, the timer
// library and the console need, for tests that do not run the command loop.
#pragma once

#include <gtest/gtest.h>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"

class TimerStartup : public testing::Environment {
public:
    explicit TimerStartup(bool console) : console_(console) {}
    void SetUp() override
    {
        simulator_thread = pthread_self();
        event_queue_startup();
        ASSERT_EQ(sim_timer_init(), 0);
        if (console_)
            sim_ttinit();
    }

private:
    bool console_;
};
