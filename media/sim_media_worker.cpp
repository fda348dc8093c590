// The worker thread of an attached disk or tape unit (sim_media_worker.h).

#include "media/sim_media_worker.h"

#include <cstdlib>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_disk_host.h"

namespace {

// A unit without a device is traced as 0, the same number as a device's first unit.
int unit_index(UNIT *unit)
{
    DEVICE *dev = device_of_unit(unit);
    return dev ? static_cast<int>(unit_number(dev, unit)) : 0;
}

void worker_body(void *argument)
{
    auto *worker = static_cast<MEDIA_WORKER *>(argument);
    const MEDIA_WORKER_KIND *kind = worker->kind;
    UNIT *unit = worker->unit;
    host_thread_raise_priority();
    kind->trace(unit, "_%s_io(unit=%d) starting\n", kind->name, unit_index(unit));
    // media_worker_start holds this lock until it waits on startup, so the notification below
    // can't come before the starter is listening.
    std::unique_lock<std::mutex> hold(worker->lock);
    worker->started = true;
    worker->startup.notify_all();
    while (worker->asynch_active) {
        // The predicate is tested before sleeping too, so a request or stop that arrived earlier
        // isn't missed, and a spurious wakeup goes back to sleep.
        worker->request.wait(hold, [worker] {
            return !worker->asynch_active || worker->operation != 0;
        });
        // No request after the wait means a stop. A request pending when the stop arrives is still
        // run, and the loop condition then ends the thread.
        if (worker->operation == 0)
            break;
        uint32_t operation = worker->operation;
        // The request runs without the lock so that the simulator thread can still query or wait.
        // The operation stays nonzero meanwhile, which marks it as pending.
        hold.unlock();
        int32_t status = kind->run(unit, operation);
        hold.lock();
        // The status is stored and the operation cleared before the event is scheduled, because
        // media_worker_completion aborts if it finds the operation still set.
        worker->status = status;
        worker->operation = 0;
        worker->done.notify_all();
        event_schedule(unit, worker->completion_latency);
    }
    hold.unlock();
    kind->trace(unit, "_%s_io(unit=%d) exiting\n", kind->name, unit_index(unit));
}

}   // namespace

void media_worker_start(MEDIA_WORKER *worker, const MEDIA_WORKER_KIND *kind, UNIT *unit,
                        int32_t latency)
{
    worker->kind = kind;
    worker->unit = unit;
    // The switch is copied, so changing it later doesn't affect a worker that already runs.
    // Without a worker, media_worker_post returns false.
    worker->asynch_active = asynch_enabled;
    worker->completion_latency = latency;
    if (!worker->asynch_active)
        return;
    std::unique_lock<std::mutex> hold(worker->lock);
    worker->started = false;
    worker->thread = host_thread_start(worker_body, worker);
    if (worker->thread)
        worker->startup.wait(hold, [worker] { return worker->started; });
    else
        worker->asynch_active = false;   // the host refused: the unit works without one
}

void media_worker_stop(MEDIA_WORKER *worker)
{
    if (!worker->asynch_active)
        return;
    {
        // Clearing the flag under the lock keeps it from falling between the worker's test and its
        // sleep, where the wakeup would be lost. The lock is dropped before the join because the
        // worker needs it to leave its wait.
        std::lock_guard<std::mutex> hold(worker->lock);
        worker->asynch_active = false;
        worker->request.notify_all();
    }
    host_thread_join(worker->thread);
    worker->thread = nullptr;
}

bool media_worker_post(MEDIA_WORKER *worker, uint32_t operation,
                       media_completion_routine completion)
{
    if (!worker->asynch_active)
        return false;
    // There is a single request slot, so a caller posts the next request only after the last one
    // is done. The operation must be nonzero, as 0 means none.
    std::lock_guard<std::mutex> hold(worker->lock);
    worker->completion = completion;
    worker->operation = operation;
    worker->request.notify_all();
    return true;
}

int media_worker_is_active(MEDIA_WORKER *worker)
{
    // The kind stays null until media_worker_start has run, so a worker never started counts as
    // idle.
    if (!worker || !worker->kind)
        return 0;
    uint32_t operation;
    {
        std::lock_guard<std::mutex> hold(worker->lock);
        operation = worker->operation;
    }
    worker->kind->trace(worker->unit, "_%s_is_active(unit=%d, %s=%d)\n", worker->kind->name,
                        unit_index(worker->unit), worker->kind->operation,
                        static_cast<int>(operation));
    return operation != 0;
}

int media_worker_cancel(MEDIA_WORKER *worker)
{
    if (!worker || !worker->kind || !worker->asynch_active)
        return 0;
    std::unique_lock<std::mutex> hold(worker->lock);
    worker->kind->trace(worker->unit, "_%s_cancel(unit=%d, %s=%d)\n", worker->kind->name,
                        unit_index(worker->unit), worker->kind->operation,
                        static_cast<int>(worker->operation));
    // The wait releases the lock while the request runs. The worker calls event_schedule before
    // giving the lock up again, so on return the completion event has already been scheduled.
    worker->done.wait(hold, [worker] { return worker->operation == 0; });
    return 0;
}

void media_worker_completion(MEDIA_WORKER *worker)
{
    if (!worker || !worker->kind)
        return;
    media_completion_routine completion;
    uint32_t operation;
    int32_t status;
    {
        std::lock_guard<std::mutex> hold(worker->lock);
        operation = worker->operation;
        completion = worker->completion;
        status = worker->status;
        // The routine is forgotten once taken, so a later event of the unit without a new request
        // calls nothing.
        if (operation == 0)
            worker->completion = nullptr;
    }
    const MEDIA_WORKER_KIND *kind = worker->kind;
    kind->trace(worker->unit, "_%s_completion_dispatch(unit=%d, %s=%d, callback=%p)\n",
                kind->name, unit_index(worker->unit), kind->operation,
                static_cast<int>(operation), reinterpret_cast<void *>(completion));
    if (operation != 0) {
        con_printf("Internal error: %s operation %d of %s still pending at its completion\n",
                   kind->name, static_cast<int>(operation), unit_display_name(worker->unit));
        // abort() doesn't promise to flush open streams, so the debug log is closed first.
        dbg_close();
        abort();
    }
    // The routine runs with the lock released. It may therefore post the next request, which takes
    // the same non-recursive mutex.
    if (completion)
        completion(worker->unit, status);
}
