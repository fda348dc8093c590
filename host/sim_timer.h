// Timer library: calibrated clocks, idling and throttling.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/sim_records.h"

// Brings up the timer library at start-up.
sim_status sim_timer_init();

// Instruction rate: the calibrated timer's, or the last one measured.
double sim_timer_inst_per_sec();
// The timer library's part of SHOW QUEUE.
sim_status sim_timer_show_queues(FILE *st);
// Host timing measured at start-up: the minimum sleep (0 when the host has
// no usable timer: no idling or throttling) and the clock resolution.
extern uint32_t idle_rate_ms;
extern uint32_t min_host_sleep_ms;
extern uint32_t host_clock_resolution_ms;
// Desired asynchronous interrupt latency in nanoseconds (clock register).
extern int32_t asynch_latency;
