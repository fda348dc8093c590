// The guest-program harness (see vax_harness.h).

#include "vax_harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "runtime/vax_guest.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

namespace {

// The instruction limit: a unit that ends the run when it comes due, in
// chunks that fit the event queue's delays.
UNIT limit_unit = {};
// What is still to be scheduled, not counting the chunk already waiting in the event queue.
uint64_t limit_left = 0;
bool limit_hit = false;

// Called directly by harness_run to queue the first chunk, then by the event queue as each chunk
// runs out. A limit of 3000000000 is queued as 1073741824, 1073741824 and 852516352; the call
// after the last one finds nothing left and stops the loop.
sim_status limit_service(UNIT *unit)
{
    if (limit_left == 0) {
        limit_hit = true;
        return SCPE_STOP;
    }
    // The cap keeps the cast to the signed 32-bit delay from going negative.
    int32_t chunk = limit_left > 0x40000000u ? 0x40000000 : static_cast<int32_t>(limit_left);
    limit_left -= static_cast<uint64_t>(chunk);
    return event_schedule(unit, chunk);
}

bool powered_up = false;

}  // namespace

void harness_power_up()
{
    if (powered_up)
        return;
    powered_up = true;
    simulator_thread = pthread_self();
    if (!null_stream)
        null_stream = fopen("/dev/null", "w");
    event_queue_startup();
    if (machine_init_hook)
        machine_init_hook();
    // The switches are global, so the P switch is set for this one reset and the caller's value
    // put back.
    uint32_t saved = cmd_switches;
    cmd_switches = swmask('P');
    reset_devices_from(0);
    cmd_switches = saved;
    limit_unit.action = limit_service;
    // HALT lets due events run first, but not this one.
    limit_unit.flags = UNITF_IDLE_CAPABLE;
}

void harness_reset()
{
    // Clearing needs a machine that is already up, so a first call here brings it up.
    harness_power_up();
    event_cancel(&limit_unit);
    memset(R, 0, sizeof R);
    memset(stack_bank, 0, sizeof stack_bank);
    SCBB = PCBB = P0BR = P0LR = P1BR = P1LR = SBR = SLR = 0;
    TRPIRQ = 0;
    int_req = 0;
    int_mask = 0;
    cpu_unit.flags &= ~CPU_UNIT_CONHALT;
    memset(cpu_memory, 0, cpu_memory_size);
    memset(rom_image, 0, ROM_SIZE);
    reset_devices_from(0);
}

void harness_load(uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t pa = address + static_cast<uint32_t>(i);
        // Decided for each byte, so an image that crosses an edge of the ROM window is split
        // between the two.
        if (pa >= ROM_BASE && pa < ROM_BASE + ROM_SIZE)
            rom_write_byte(pa, bytes[i]);
        else
            vax_write_physical_byte(pa, bytes[i]);
    }
}

void harness_load_longwords(uint32_t address, const std::vector<uint32_t> &longwords)
{
    std::vector<uint8_t> bytes;
    // Low byte first, the VAX order: 0x12345678 becomes 78 56 34 12.
    for (uint32_t lw : longwords)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(lw >> (8 * k)));
    harness_load(address, bytes);
}

bool harness_read_file(const std::string &path, std::vector<uint8_t> *bytes, std::string *error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    // Cleared only once the file is open: a failed open leaves the caller's bytes alone, while a
    // read error leaves those read so far.
    bytes->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before fclose.
    bool ok = !ferror(f);
    fclose(f);
    if (!ok)
        *error = "cannot read " + path;
    return ok;
}

GuestRun harness_run(uint32_t pc, uint64_t limit)
{
    harness_power_up();
    cpu_set_pc(static_cast<int32_t>(pc));
    event_cancel(&limit_unit);
    // Both must be set before limit_service runs, which takes its first chunk from limit_left.
    // With a limit of 0 it is not called at all, as it would report the limit reached at once.
    limit_left = limit;
    limit_hit = false;
    if (limit)
        limit_service(&limit_unit);
    GuestRun run;
    // As run control does: devices then schedule in simulated time.
    simulation_running = true;
    run.stop = vax_execute_loop();
    simulation_running = false;
    // A guest that halts early leaves its chunk queued, which must not count against a later run.
    event_cancel(&limit_unit);
    run.limit_reached = limit_hit;
    run.pc = static_cast<uint32_t>(PC);
    run.psl = static_cast<uint32_t>(PSL);
    return run;
}

uint32_t harness_read_long(uint32_t pa)
{
    return static_cast<uint32_t>(vax_read_physical_long(pa));
}

void harness_write_long(uint32_t pa, uint32_t value)
{
    vax_write_physical_long(pa, static_cast<int32_t>(value));
}

// The order matters: a run ended by the limit also has a stop status other than STOP_HALT, and the
// guest's status means something only after a HALT.
std::string GuestProgram::failure() const
{
    char text[160];
    if (run.limit_reached)
        return "the instruction limit was reached";
    if (run.stop != STOP_HALT) {
        snprintf(text, sizeof text, "the run stopped with status %d (%s) at PC %08X", run.stop,
                 status_text(run.stop), run.pc);
        return text;
    }
    if (status != VAX_GUEST_STATUS_EXITED) {
        snprintf(text, sizeof text, "HALT at PC %08X with the guest's status %u", run.pc,
                 status);
        return text;
    }
    // Output that fills the buffer exactly is still a normal end.
    if (output_length > VAX_GUEST_OUT_CAPACITY)
        return "the output buffer overflowed";
    return "";
}

GuestProgram harness_run_program(const std::vector<uint8_t> &image, uint32_t load_address,
                                 uint64_t limit)
{
    // Reset comes before the load because it zeroes memory and the ROM image.
    harness_reset();
    harness_load(load_address, image);
    GuestProgram program;
    program.run = harness_run(load_address, limit);
    program.status = harness_read_long(VAX_GUEST_STATUS_ADDR);
    program.result = harness_read_long(VAX_GUEST_RESULT_ADDR);
    program.output_length = harness_read_long(VAX_GUEST_OUT_LENGTH_ADDR);
    // The guest's count can exceed the buffer, so the copy is clamped while output_length keeps
    // the full count for failure().
    uint32_t shown = std::min(program.output_length, VAX_GUEST_OUT_CAPACITY);
    for (uint32_t i = 0; i < shown; ++i)
        program.output += static_cast<char>(
            vax_read_physical_byte(VAX_GUEST_OUT_BUFFER_ADDR + i));
    return program;
}
