// main() of the tests of devices that use the video window: the program
// starts the way a deliverable with video starts (the main thread serves
// SDL, here headless with its dummy drivers) and the tests run on the
// thread "tavi-main" with the event queue and the timer library started.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "host/sim_timer.h"
#include "host/sim_video.h"

inline int run_tests_in_video_process(int argc, char *argv[])
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return vid_process_main(argc, argv, [](int count, char *args[]) {
        simulator_thread = pthread_self();
        event_queue_startup();
        sim_timer_init();
        testing::InitGoogleTest(&count, args);
        return RUN_ALL_TESTS();
    });
}
