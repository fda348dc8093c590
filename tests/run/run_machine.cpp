// The toy machine of the run-control tests.

#include "run_machine.h"

#include <cstring>

#include "framework/sim_break.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"

// Supplies the machine side of the simulator framework for a byte-coded CPU with a terminal, a
// clock and a disk, so that run control can be tested on short programs. The framework reaches the
// devices through device_list, and cpu_reset installs the PC register, the breakpoint types and
// the call detector that run control needs. vax_execute_loop executes from run_memory at run_pc
// and counts down sim_interval; when that runs out, due events call clk_svc and tty_svc. The clock
// calibrates tmxr_poll_interval, and the terminal uses it to time its polls.
const char *simulator_name = "Run Test Machine";
const bool machine_has_video = false;
void (*const machine_init_hook)(void) = nullptr;
const bool machine_can_dump = false;

uint8_t run_memory[RUN_MEMORY_SIZE];
// May run past 0xFFFF, since NOP, OUT and others add to it without masking. Code that fetches
// through it takes the low 16 bits.
uint32_t run_pc;
// Written by the IN instruction and by the terminal's poll, whichever gets the character.
uint32_t run_r0;
uint32_t run_clock_ticks;
uint32_t run_boots;
uint32_t run_cpu_resets;

// Return addresses live outside run_memory, so a program cannot overwrite them. call_depth is the
// index of the next free entry.
static uint32_t call_stack[64];
static uint32_t call_depth;

// ---------------------------------------------------------------------------
// CPU

static sim_status cpu_examine(sim_value *value, sim_addr addr, UNIT *, int32_t)
{
    if (addr >= RUN_MEMORY_SIZE)
        return SCPE_NXM;
    *value = run_memory[addr];
    return SCPE_OK;
}

static sim_status cpu_deposit(sim_value value, sim_addr addr, UNIT *, int32_t)
{
    if (addr >= RUN_MEMORY_SIZE)
        return SCPE_NXM;
    // Only the low byte is kept: depositing 0x1FF stores 0xFF.
    run_memory[addr] = static_cast<uint8_t>(value);
    return SCPE_OK;
}

// Reads a little-endian operand, so bytes 00 04 give 0x0400. Both addresses wrap at 64 KB: an
// operand at 0xFFFF takes its high byte from address 0.
static uint32_t operand16(uint32_t at)
{
    return run_memory[at & 0xFFFF] | (run_memory[(at + 1) & 0xFFFF] << 8);
}

// Tells NEXT whether the instruction at the PC is a CALL and where it will return. A CALL is three
// bytes long, so one at 0x300 yields 0x303, followed by a zero entry. The list is static because
// the caller reads it after the return; the next call overwrites it.
static int toy_is_call(sim_addr **returns)
{
    static sim_addr list[2];
    if (run_memory[run_pc & 0xFFFF] != TOY_CALL)
        return 0;
    list[0] = (run_pc + 3) & 0xFFFF;
    list[1] = 0;
    *returns = list;
    return 1;
}

// Memory and run_pc are left as they are, so a program stored before RUN or BOOT survives the
// reset those commands make.
static sim_status cpu_reset(DEVICE *dev)
{
    brk_types_mask = BRK_TYP_E;
    brk_default_type = BRK_TYP_E;
    vm_is_subroutine_call = toy_is_call;
    // Relies on PC being the first row of cpu_registers.
    machine_pc_register = &dev->registers[0];
    call_depth = 0;
    ++run_cpu_resets;
    return SCPE_OK;
}

static sim_status set_idle(UNIT *, int32_t, const char *value, void *)
{
    return sim_timer_set_idle(value);
}

static sim_status clear_idle(UNIT *, int32_t, const char *, void *)
{
    return sim_timer_clr_idle();
}

// IDLE accepts an optional value and hands it to the timer library; NOIDLE takes none. The
// all-zero row ends the table.
static MODTAB cpu_modifiers[] = {
    {MODF_EXTENDED | MODF_DEVICE | MODF_VALUE_OPTIONAL, 0, nullptr, "IDLE", set_idle, nullptr,
     nullptr, "Enables idling"},
    {MODF_EXTENDED | MODF_DEVICE, 0, nullptr, "NOIDLE", clear_idle, nullptr, nullptr,
     "Disables idling"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static UNIT cpu_units[1] = {};
static REGTAB cpu_registers[] = {
    reg_hex("PC", &run_pc, 32, "program counter"),
    reg_hex("R0", &run_r0, 32, "last console input"),
    reg_end(),
};

// The address width of 16 matches the 64 KB of memory. There is no boot routine, so BOOT CPU is
// refused with SCPE_NOFNC.
DEVICE run_cpu_dev = {
    .name = "CPU", .units = cpu_units, .registers = cpu_registers, .modifiers = cpu_modifiers,
    .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .examine = cpu_examine, .deposit = cpu_deposit, .reset = cpu_reset,
};

// The instruction loop.  Per instruction: the countdown, the hand-off
// check, breakpoints, then the instruction.
sim_status vax_execute_loop()
{
    for (;;) {
        // Due events run before the next instruction. If one returns a stop, the PC still points
        // at an instruction that has not executed, and a later GO resumes there.
        if (sim_interval <= 0) {
            sim_status st = event_run_due();
            if (st != SCPE_OK)
                return st;
        }
        asynch_check_tick();
        // Wraps the PC: a NOP at 0xFFFF leaves 0x10000, which becomes 0 here.
        uint32_t pc = run_pc & 0xFFFF;
        // brk_summary spares the lookup while no breakpoint is set. The test comes before the
        // countdown, so an instruction that is stopped at is not counted.
        if (brk_summary && brk_exec_test(pc))
            return 2;   // "Breakpoint"
        // Counted before decoding, so HALT and unknown bytes take one unit of time too: a RUN
        // straight to a HALT ends at time 1.
        --sim_interval;
        uint8_t op = run_memory[pc];
        switch (op) {
        case TOY_HALT:
            return 1;   // "HALT instruction"
        case TOY_NOP:
            run_pc = pc + 1;
            break;
        case TOY_JMP: {
            uint32_t target = operand16(pc + 1);
            run_pc = target;
            // Only an event can end such a loop, so the wait goes to sim_idle.
            if (target == pc)
                sim_idle(0, 1);
            break;
        }
        case TOY_CALL:
            // With 64 calls nested the push is left out, which keeps the index inside the array;
            // the jump is still made.
            if (call_depth < 64)
                call_stack[call_depth++] = pc + 3;
            run_pc = operand16(pc + 1);
            break;
        case TOY_RET:
            // With no call outstanding RET acts as a NOP.
            run_pc = call_depth ? call_stack[--call_depth] : pc + 1;
            break;
        case TOY_OUT: {
            sim_status st = sim_putchar(run_memory[(pc + 1) & 0xFFFF]);
            // The PC moves past both bytes before the status is checked, so resuming after a stop
            // does not write the character again.
            run_pc = pc + 2;
            if (st != SCPE_OK)
                return st;
            break;
        }
        case TOY_IN: {
            int32_t c = sim_poll_kbd();
            run_pc = pc + 1;
            // A nonzero value below CON_CHAR_VALID is a stop status and not a character. The PC is
            // already past the IN by then.
            if (c && c < CON_CHAR_VALID)
                return c;
            // Stores the value with its CON_CHAR_VALID bit, or 0 when nothing was typed.
            run_r0 = static_cast<uint32_t>(c);
            break;
        }
        default:
            // The PC stays on the unknown byte, so the stop report shows it.
            return 14;
        }
    }
}

// ---------------------------------------------------------------------------
// TTY: polls the console once per clock tick (co-scheduled with the clock,
// as the boards' serial lines are), so the stop character works whatever
// the program does.

static sim_status tty_svc(UNIT *unit)
{
    // Rescheduling comes first, so polling goes on in the next run even if this poll returns a
    // stop.
    sim_clock_coschedule(unit, tmxr_poll_interval);
    int32_t c = sim_poll_kbd();
    if (c && c < CON_CHAR_VALID)
        return c;
    // Unlike IN, an empty poll leaves the last character in R0.
    if (c & CON_CHAR_VALID)
        run_r0 = static_cast<uint32_t>(c);
    return SCPE_OK;
}

static sim_status tty_reset(DEVICE *dev)
{
    // A reset can come while a poll is pending, so the old one is cancelled before the new one is
    // scheduled.
    event_cancel(dev->units);
    return sim_clock_coschedule(dev->units, tmxr_poll_interval);
}

static UNIT tty_units[1] = {{.action = tty_svc, .flags = UNITF_IDLE_CAPABLE}};

DEVICE run_tty_dev = {
    .name = "TTY", .units = tty_units, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = tty_reset,
};

// ---------------------------------------------------------------------------
// CLK: 100 ticks per second on timer 0, as the boards' clock does it.

constexpr int32_t CLK_TPS = 100;

static sim_status clk_svc(UNIT *unit)
{
    ++run_clock_ticks;
    // Each tick recalibrates timer 0 and passes the result on as the terminal's poll interval.
    tmxr_poll_interval = sim_rtcn_calb(CLK_TPS, 0);
    sim_rtcn_tick_ack(20, 0);
    // 1000000 / 100 makes the next tick due in 10000 us.
    return event_schedule_after_usecs(unit, 1000000 / CLK_TPS);
}

static sim_status clk_reset(DEVICE *dev)
{
    run_clock_ticks = 0;
    // Sets the poll interval to use until the first tick calibrates it.
    tmxr_poll_interval = sim_rtcn_init_unit(dev->units, 10000, 0);
    event_cancel(dev->units);
    return event_schedule_after_usecs(dev->units, 1000000 / CLK_TPS);
}

static UNIT clk_units[1] = {{.action = clk_svc, .flags = UNITF_IDLE_CAPABLE}};
static REGTAB clk_registers[] = {
    reg_scalar("TICKS", &run_clock_ticks, 10, 32, "ticks since reset"),
    reg_end(),
};

DEVICE run_clk_dev = {
    .name = "CLK", .units = clk_units, .registers = clk_registers, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .reset = clk_reset,
};

// ---------------------------------------------------------------------------
// DSK: one attachable unit whose boot routine starts the program at 0x200.

static sim_status dsk_boot(int32_t, DEVICE *)
{
    ++run_boots;
    // Nothing is loaded from the attached file; the program must already be in memory at 0x200.
    run_pc = 0x200;
    return SCPE_OK;
}

// While no file is attached, BOOT DSK is refused with SCPE_UNATT.
static UNIT dsk_units[1] = {{.flags = UNITF_ATTACHABLE}};

DEVICE run_dsk_dev = {
    .name = "DSK", .units = dsk_units, .unit_count = 1,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 8, .data_width = 8,
    .boot = dsk_boot,
};

// The CPU stays first because the tests take device_list[0] as the default device. The null entry
// ends the list for code that walks it.
DEVICE *device_list[] = {
    &run_cpu_dev, &run_tty_dev, &run_clk_dev, &run_dsk_dev, nullptr,
};

// ---------------------------------------------------------------------------
// Board and symbolic hooks

sim_status board_load(FILE *, const char *, const char *, int32_t)
{
    // There is no load format; the tests write programs straight into run_memory.
    return SCPE_NOFNC;
}

// With switch M: the toy instruction's mnemonic.  Everything else declined.
sim_status vax_print_symbolic(FILE *stream, sim_value *values, sim_addr, UNIT *, int32_t switches)
{
    // Indexed by opcode, so the order must follow the TOY_ constants from 0 to 6. A larger value,
    // such as 0x77, is declined and shown as a number.
    static const char *const mnemonics[] = {"HALT", "NOP", "JMP", "CALL", "RET", "OUT", "IN"};
    if (!(switches & swmask('M')) || values[0] >= sizeof mnemonics / sizeof mnemonics[0])
        return SCPE_ARG;
    out_fprintf(stream, "%s", mnemonics[values[0]]);
    return SCPE_OK;
}

sim_status vax_parse_symbolic(const char *, UNIT *, sim_addr, sim_value *, int32_t)
{
    // Declines all text, so mnemonics can be printed but not entered.
    return SCPE_ARG;
}

