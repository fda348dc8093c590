// The interval timer of the KA42, KA41 and KA43 system registers (+0x1C at
// 0x20080000).  It has no interrupt: the boot ROM reads it to time its
// delays.  While ROM code runs a short period it counts instructions, so the
// self-test timing loops see the same counts on every host; otherwise it
// counts microseconds of host time.

#include "boards/common/sysd.h"
#include "framework/sim_event.h"
#include "framework/sim_status.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

static int32_t sysd_timer_count = 0;    // signed 16-bit count, written as value >> 16
static bool sysd_timer_insts = false;   // the running period counts instructions

static sim_status sysd_timer_svc(UNIT *unit);

// Idle-capable: the timer rearms itself for ever, and the host may sleep
// until its next expiry like any other timed wait.
UNIT sysd_timer_unit = {
    .action = sysd_timer_svc,
    .flags = UNITF_IDLE_CAPABLE,
};

static bool pc_in_rom(int32_t pc)
{
    auto pa = static_cast<uint32_t>(pc);
    return pa >= ROM_BASE && pa < ROM_BASE + ROM_SIZE;
}

// The period a count gives.  A count of c is c units before the 16-bit count
// overflows, so the period is -c in 16 bits (a count of 0 gives the longest,
// 0xFFFF).  While ROM code runs a short period, the units are instructions.
SYSD_PERIOD sysd_timer_period(int32_t count, int32_t fault_pc)
{
    int32_t length = (-count) & 0xFFFF;
    if (length == 0)
        length = 0xFFFF;
    return {length, pc_in_rom(fault_pc) && length < 10000};
}

// Starts the next period; a write of the count changes only the periods
// that follow.
static void sysd_timer_schedule()
{
    SYSD_PERIOD period = sysd_timer_period(sysd_timer_count, cpu_instr_pc);
    sysd_timer_count = 0;
    sysd_timer_insts = period.instructions;
    if (period.instructions)
        event_schedule(&sysd_timer_unit, period.length);
    else
        event_schedule_after_usecs(&sysd_timer_unit, static_cast<uint32_t>(period.length));
}

static sim_status sysd_timer_svc(UNIT *)
{
    sysd_timer_schedule();
    return SCPE_OK;
}

// The count toward expiry in bits 31:16: -(microseconds left), or while ROM
// code runs an instruction-mode period 1 - (instructions left, which count
// the unit's own due slot).
int32_t sysd_timer_rd()
{
    int32_t count;
    if (sysd_timer_insts && pc_in_rom(cpu_instr_pc))
        count = 1 - event_time_left_checked(&sysd_timer_unit);
    else
        count = -static_cast<int32_t>(event_usecs_left_sysd());
    return static_cast<int32_t>(static_cast<uint32_t>(count & 0xFFFF) << 16);
}

void sysd_timer_wr(int32_t value)
{
    sysd_timer_count = value >> 16;
}

void sysd_timer_reset()
{
    event_cancel(&sysd_timer_unit);
    sysd_timer_count = 0;
    sysd_timer_insts = false;
    sysd_timer_schedule();
}
