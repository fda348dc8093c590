// Event queue and the asynchronous hand-off of activations.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "sim_records.h"

// Instruction countdown to the next due event, decremented by the CPU loop.
extern int32_t sim_interval;

// Sets the queue and the hand-off list empty at start-up.
void event_queue_startup();

// ---------------------------------------------------------------------------
// Queue state that SHOW QUEUE, SHOW TIME and SET <device> DISABLED read.
// End marker of the event queue and of the hand-off list.
inline UNIT *const EVENT_LIST_END = reinterpret_cast<UNIT *>(uintptr_t{1});
extern UNIT *event_queue_head;          // first queued unit or EVENT_LIST_END
extern double simulated_time;           // instructions executed
extern std::atomic<UNIT *> asynch_list_head;   // hand-off list
extern pthread_mutex_t asynch_lock;
extern int32_t asynch_inst_latency;
// Brings simulated time up to date and returns it.
double sim_clock_now();
// 1 when the unit is queued, handed over or otherwise active.
int event_is_scheduled(UNIT *unit);
