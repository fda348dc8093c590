// Event queue and the asynchronous hand-off of activations.
#pragma once

#include <cstdint>

#include "sim_records.h"

// Instruction countdown to the next due event, decremented by the CPU loop.
extern int32_t sim_interval;

// Sets the queue and the hand-off list empty at start-up.
void event_queue_startup();

// Simulated time: instructions executed so far.
double sim_clock_now();
