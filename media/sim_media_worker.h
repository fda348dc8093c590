// The worker thread of an attached disk or tape unit.
//
// While SET ASYNCH is on, the disk and tape libraries keep one worker per
// attached unit, which would run a request of the unit off the simulator
// thread and hand its completion back through the event queue.  No device of
// this system posts a request, so the workers only start, wait and stop.  The
// two libraries share this form; each names itself in the traces and says
// how to run one of its requests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "framework/sim_records.h"

struct HOST_THREAD;

// Called with the unit and the request's status once the request is done.
using media_completion_routine = void (*)(UNIT *unit, int32_t status);

// What the worker knows of the library it serves.
struct MEDIA_WORKER_KIND {
    const char *name;         // "disk", "tape": traces name "_disk_io" ...
    const char *operation;    // "dop", "top": the operation field of the traces
    void (*trace)(UNIT *unit, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    int32_t (*run)(UNIT *unit, uint32_t operation);   // one request, on the worker
};

struct MEDIA_WORKER {
    const MEDIA_WORKER_KIND *kind = nullptr;
    UNIT *unit = nullptr;
    bool asynch_active = false;        // the switch as the worker started; cleared to stop it
    int32_t completion_latency = 0;    // instructions from a finished request to activation
    HOST_THREAD *thread = nullptr;
    std::mutex lock;                   // guards the fields below
    std::condition_variable request;   // the worker waits on it
    std::condition_variable done;      // signalled after each request
    std::condition_variable startup;   // signalled once by the worker when it runs
    bool started = false;
    uint32_t operation = 0;            // the pending request, 0 for none
    media_completion_routine completion = nullptr;
    int32_t status = 0;                // of the last request
};

// Starts the unit's worker when the framework's asynchronous switch is on
// (and the host allows a thread), and returns when it runs.
void media_worker_start(MEDIA_WORKER *worker, const MEDIA_WORKER_KIND *kind, UNIT *unit,
                        int32_t latency);
// Stops a running worker and waits for it to end.
void media_worker_stop(MEDIA_WORKER *worker);
// Hands a request to a running worker; false without one.  The library's
// request fields are set by the caller first.
bool media_worker_post(MEDIA_WORKER *worker, uint32_t operation,
                       media_completion_routine completion);

// The bodies of the unit hooks (worker NULL: the unit has no context).
// Whether a request is pending.
int media_worker_is_active(MEDIA_WORKER *worker);
// Waits for a pending request; always 0 (the cancel goes on as usual).
int media_worker_cancel(MEDIA_WORKER *worker);
// On the simulator thread after the hand-off: runs the stored completion
// routine; a request still pending then is an internal error that ends the
// process.
void media_worker_completion(MEDIA_WORKER *worker);
