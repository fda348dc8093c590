// Run control: RUN, GO, STEP, NEXT, CONTINUE and BOOT hand control to the
// machine's instruction loop and report why it stopped.  Around the loop the
// console is in run mode, the timer services run, SIGTERM only stops the
// run, and INT-STEP, INT-FLUSH and INT-THROTTLE are scheduled.

#include <cerrno>
#include <cstring>

#include "host/sim_console.h"
#include "host/sim_timer.h"
#include "scp.h"
#include "scp_setshow.h"
#include "sim_break.h"
#include "sim_event.h"
#include "sim_output.h"

// Carries out the run commands by handing control to vax_execute_loop and tidying up after it.
// run_family_command parses the arguments, resets the devices for RUN and BOOT, positions
// sequential files, puts the console in run mode and schedules the internal units. The loop then
// runs until a status ends it, and NEXT may enter it several times. Argument checks come before
// the step each one protects, so a refused command returns before the console changes mode. The
// code at the end of run_family_command undoes the run set-up and must stay in step with it.
int (*vm_is_subroutine_call)(sim_addr **return_addresses) = nullptr;
void (*rem_con_process_command_hook)() = nullptr;

static bool next_fallback_printed = false;

// RUN_BOOT and RUN_RESET_BOOT are both 5. run_reset_all only tells 0 from the rest, so RUN passes
// a literal 0 and BOOT any other value.
enum : int32_t { RUN_RUN = 0, RUN_GO, RUN_STEP, RUN_NEXT, RUN_CONTINUE, RUN_BOOT };
constexpr int32_t RUN_RESET_BOOT = 5;
// 30,000,000 microseconds are 30 seconds; the same delay is used at the start of a run and each
// time the service schedules itself again.
constexpr uint32_t FLUSH_INTERVAL_USECS = 30000000;
constexpr uint32_t STOP_PAUSE_MS = 250;

// ---------------------------------------------------------------------------
// Services of INT-STEP, INT-EXPECT and INT-FLUSH

sim_status int_step_svc(UNIT *)
{
    // The returned status is what ends the run. The unit is not scheduled again here; a NEXT with
    // steps left does that in run_family_command.
    return SCPE_STEP;
}

sim_status int_expect_svc(UNIT *)
{
    // Without verify mode the status carries SCPE_REPORTED as well, so code that compares it with
    // SCPE_EXPECT has to go through bare_status first.
    return verify_mode ? SCPE_EXPECT : (SCPE_EXPECT | SCPE_REPORTED);
}

sim_status int_flush_svc(UNIT *unit)
{
    // An event fires once, so the service has to queue the next flush itself. The one still
    // pending when the run ends is cancelled by run_family_command.
    event_schedule_after_usecs(unit, FLUSH_INTERVAL_USECS);
    flush_attached_files();
    return SCPE_OK;
}

// Calls f for every attached unit of the devices after the CPU, until it
// returns an error.
template <typename F>
static sim_status for_each_attached_unit(F f)
{
    // Index 0 is the CPU and is skipped. Testing device_list[0] on each pass guards the empty
    // list, where index 1 would already lie past the terminator.
    for (uint32_t d = 1; device_list[0] && device_list[d]; ++d) {
        DEVICE *dev = device_list[d];
        for (uint32_t u = 0; u < dev->unit_count; ++u) {
            UNIT *unit = &dev->units[u];
            if (!(unit->flags & UNITF_ATTACHED))
                continue;
            sim_status st = f(unit);
            if (st != SCPE_OK)
                return st;
        }
    }
    return SCPE_OK;
}

void flush_attached_files()
{
    if (log_stream)
        fflush(log_stream);
    dbg_flush();
    // A unit's own io_flush takes precedence over fflush. With asynchronous I/O it is skipped
    // while the simulation runs, which is why run_family_command clears simulation_running before
    // its last flush. Units without the hook are flushed only if they are writable, unbuffered and
    // have a plain file. The lambda returns SCPE_OK each time, so no unit can cut the walk short.
    for_each_attached_unit([](UNIT *unit) {
        if (unit->io_flush) {
            if (!(asynch_enabled && simulation_running))
                unit->io_flush(unit);
        } else if (!(unit->flags & (UNITF_BUFFERED | UNITF_READ_ONLY)) && unit->file &&
                   !(unit->dyn_flags & UNITD_NO_FILE_IO)) {
            fflush(unit->file);
        }
        return SCPE_OK;
    });
}

// ---------------------------------------------------------------------------
// Stop reports

// The device holding the machine's PC register: the CPU, first in the list.
static DEVICE *pc_device()
{
    // Null also means that there is no PC register, so a caller can test this one pointer before
    // reading or writing the PC.
    return machine_pc_register ? device_list[0] : nullptr;
}

void print_stop_message(FILE *st, sim_status status)
{
    sim_status bare = bare_status(status);
    out_fprintf(st, "\n");
    // Codes below SCPE_BASE belong to the machine and index its message table. With a count of 3,
    // code 2 prints its text if the entry is set, while code 3 prints as an unknown stop code.
    // Codes from SCPE_BASE up are the framework's own and use status_text.
    if (bare < SCPE_BASE) {
        if (bare >= 0 && bare < machine_stop_message_count && machine_stop_messages[bare])
            out_fprintf(st, "%s", machine_stop_messages[bare]);
        else
            out_fprintf(st, "Unknown %s simulator stop code %d", simulator_name, bare);
    } else {
        out_fprintf(st, "%s", status_text(bare));
    }
    REGTAB *pc = machine_pc_register;
    DEVICE *cpu = pc_device();
    if (pc && cpu) {
        sim_value value = register_get(pc, cpu, 0);
        out_fprintf(st, ", %s: ", pc->name);
        print_value(st, pc->radix, value, pc->width, pc->flags & REGF_FORMAT);
        DEVICE *dev = default_device;
        if (dev && dev->examine && examine_buffer) {
            // Cleared first, so that an instruction fetched only in part is followed by zeros and
            // not by what an earlier stop left there.
            for (uint32_t i = 0; i < examine_depth; ++i)
                examine_buffer[i] = 0;
            bool fetched = true;
            for (uint32_t i = 0; i < examine_depth; ++i) {
                sim_addr address = value + static_cast<sim_addr>(i) * dev->addr_step;
                if (dev->examine(&examine_buffer[i], address, dev->units, swmask('V')) != SCPE_OK) {
                    // A failure at the first element leaves nothing to show, and the parentheses
                    // are left out. A failure at element 5 still shows the instruction from
                    // elements 0 to 4.
                    fetched = i > 0;
                    break;
                }
            }
            if (fetched) {
                out_fprintf(st, " (");
                // A positive result selects the fallback: the first element is printed as a plain
                // number in the device's data radix.
                if (vax_print_symbolic(st, examine_buffer, value, dev->units, swmask('M')) > 0)
                    print_value(st, dev->data_radix, examine_buffer[0], dev->data_width,
                                PV_ZERO_FILL);
                out_fprintf(st, ")");
            }
        }
    }
    out_fprintf(st, "\n");
}

void report_stop(const char *command, sim_status status)
{
    sim_status bare = bare_status(status);
    // Only framework errors are introduced by the command file position and the command. STEP,
    // STOP and EXPECT are ordinary ends of a run, and machine stop codes lie below SCPE_BASE.
    if (command && bare >= SCPE_BASE && bare != SCPE_STEP && bare != SCPE_STOP &&
        bare != SCPE_EXPECT)
        con_printf("%s> %s\n", cmdfile_position(), command);
    print_stop_message(stdout, status);
    fflush(stdout);
    // The comparisons between streams keep a report from appearing twice when the log or debug
    // output goes to a stream already written.
    if (log_stream && log_stream != stdout && !output_redirected())
        print_stop_message(log_stream, status);
    if (debug_stream && debug_stream != stdout && debug_stream != log_stream)
        print_stop_message(debug_stream, status);
}

// ---------------------------------------------------------------------------
// Reset before RUN and BOOT

// Takes every unit off the event queue, without the cancel hooks of the
// libraries: between runs everything pending is in the plain queue.
static void cancel_every_queued_unit()
{
    // Asynchronous events are moved into the plain queue first; otherwise the loop below would not
    // see them.
    migrate_asynch_events();
    while (event_queue_head != EVENT_LIST_END) {
        UNIT *unit = event_queue_head;
        unit_cancel_routine hook = unit->cancel;
        unit->cancel = nullptr;
        event_cancel(unit);
        unit->cancel = hook;
        if (event_queue_head == unit)   // never loop on a unit that stays
            break;
    }
}

// The queue is emptied before the devices are reset, so events that the reset routines schedule
// survive. A failing device reset returns at once, before the warning is considered.
sim_status run_reset_all(int32_t flag)
{
    sim_interval = 0;
    simulated_rtime = 0;
    simulated_time = 0.0;
    empty_queue_interval = 0;
    cancel_every_queued_unit();
    // Cancelling brings time up to date with the head's delay: start from 0
    // again, so the instruction count of a RUN begins at its reset.
    sim_interval = 0;
    empty_queue_interval = 0;
    simulated_rtime = 0;
    simulated_time = 0.0;
    sim_status st = reset_devices_from(0);
    if (st != SCPE_OK)
        return st;
    // Only flag 0 warns, and only once run_reset_warning is set, which the first successful reset
    // of this kind does. BOOT neither prints the warning nor sets the flag.
    if (flag == 0) {
        if (run_reset_warning && !(cmd_switches & swmask('Q'))) {
            con_printf("Resetting all devices...  This may not have been your intention.\n");
            con_printf("The GO and CONTINUE commands do not reset devices.\n");
        }
        run_reset_warning = true;
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Argument parsing

// The one token of an argument text: SCPE_2MARG when more follow,
// SCPE_2FARG when it is required and missing.
static sim_status one_token(const char *text, char *token, bool required)
{
    // For "5 6" the token is "5" and the rest "6", giving SCPE_2MARG. Blank text leaves an empty
    // token, which is an error only if the token is required.
    const char *rest = scan_token(text, token);
    if (!token[0])
        return required ? SCPE_2FARG : SCPE_OK;
    return *rest ? SCPE_2MARG : SCPE_OK;
}

// A step count: decimal 1..0x7FFFFFFF, nothing after it; default 1.
static sim_status parse_step_count(const char *text, int32_t *count)
{
    char token[CMD_LINE_SIZE];
    *count = 1;
    sim_status st = one_token(text, token, false);
    if (st != SCPE_OK || !token[0])
        return st;
    // The upper limit makes the cast to int32_t fit. Zero is refused because run_family_command
    // reads a step count of 0 as no limit.
    sim_value n = parse_unsigned(token, 10, 0x7FFFFFFF, &st);
    if (st != SCPE_OK || n == 0)
        return SCPE_ARG;
    *count = static_cast<int32_t>(n);
    return SCPE_OK;
}

// NEXT breakpoints at every return address of the call at the PC; false
// when the instruction there is no call.
static bool set_next_breakpoints()
{
    sim_addr *returns = nullptr;
    if (!vm_is_subroutine_call || !vm_is_subroutine_call(&returns) || !returns)
        return false;
    brk_types_mask |= BRK_TYP_NEXT;
    // The list of return addresses ends at the first zero entry.
    for (sim_addr *a = returns; *a; ++a)
        brk_set(BRK_TYP_NEXT, 0, *a, nullptr);
    return true;
}

// The result of parsing, collected before anything is changed. The until member is a pointer and
// not a copy, so the plan must be used while the command text exists.
struct RUN_PLAN {
    bool new_pc = false;
    sim_value pc = 0;
    const char *until = nullptr;     // text after UNTIL, or NULL
    uint32_t until_switches = 0;
};

// RUN and GO: [new PC] [UNTIL [switches] breakpoints | expect rule]
static sim_status parse_run_go(int32_t arg, const char *text, RUN_PLAN *plan)
{
    char token[CMD_LINE_SIZE];
    const char *rest = scan_token(text, token);
    // The first token is either UNTIL or a new PC. "GO 200 UNTIL 300" takes 200 as the PC in the
    // register's own radix and then reads UNTIL from the next token; "GO UNTIL 300" leaves new_pc
    // false.
    bool is_until = token[0] && keyword_matches(token, "UNTIL");
    if (token[0] && !is_until) {
        REGTAB *pc = machine_pc_register;
        if (!pc || !pc_device())
            return SCPE_ARG;
        sim_status st;
        plan->pc = parse_unsigned(token, pc->radix, width_mask[pc->width], &st);
        if (st != SCPE_OK)
            return SCPE_ARG;
        plan->new_pc = true;
        if (!*rest)
            return SCPE_OK;
        rest = scan_token(rest, token);
        is_until = keyword_matches(token, "UNTIL");
    }
    if (!token[0])
        return SCPE_OK;
    if (!is_until)
        return msg_status(SCPE_2MARG, "Unexpected %s command argument: %s %s\n",
                          arg == RUN_RUN ? "RUN" : "GO", token, rest);
    // take_switches leaves its result in cmd_switches. RUN's own switches are set aside and the
    // word cleared, so until_switches holds only those written after UNTIL.
    uint32_t run_switches = cmd_switches;
    cmd_switches = 0;
    const char *list = take_switches(rest);
    plan->until_switches = cmd_switches;
    cmd_switches = run_switches;
    if (!list)
        return SCPE_INVSW;
    if (!*list)
        return SCPE_2FARG;
    plan->until = list;
    return SCPE_OK;
}

// The UNTIL condition: an EXPECT rule for the console or temporary
// breakpoints.
static sim_status establish_until(const RUN_PLAN &plan)
{
    const char *text = plan.until;
    // A quoted string or HALTAFTER= makes an EXPECT rule, anything else is a breakpoint list. The
    // length 10 covers HALTAFTER and its equals sign, in either case of letters.
    if (*text == '"' || *text == '\'' || strncasecmp(text, "HALTAFTER=", 10) == 0)
        return expect_command(1, text);
    uint32_t run_switches = cmd_switches;
    brk_types_mask |= BRK_TYP_UNTIL;
    // Switches after UNTIL choose the breakpoint type, otherwise the default type is used.
    // BRK_TYP_UNTIL is added in both cases, so brk_clear_all can find these breakpoints if the
    // reset of RUN fails.
    cmd_switches = (plan.until_switches ? plan.until_switches : brk_default_type) | BRK_TYP_UNTIL;
    sim_status st = brk_command(nullptr, text, BRK_OP_SET);
    cmd_switches = run_switches;
    if (st != SCPE_OK)
        return msg_status(st, "Unable to establish breakpoint at: %s\n", text);
    return SCPE_OK;
}

// The unit is checked completely before run_reset_all, so a BOOT refused for its argument leaves
// the machine as it was. The boot routine runs after the reset, so its work is not reset away.
static sim_status prepare_boot(const char *text)
{
    char token[CMD_LINE_SIZE];
    sim_status st = one_token(text, token, true);
    if (st != SCPE_OK)
        return st;
    UNIT *unit = nullptr;
    DEVICE *dev = lookup_unit(token, &unit);
    if (!dev)
        return SCPE_NXDEV;
    if (!unit)
        return SCPE_NXUN;
    if (!dev->boot)
        return SCPE_NOFNC;
    if (unit->flags & UNITF_DISABLED)
        return SCPE_UDIS;
    if ((unit->flags & UNITF_ATTACHABLE) && !(unit->flags & UNITF_ATTACHED))
        return SCPE_UNATT;
    st = run_reset_all(RUN_RESET_BOOT);
    if (st != SCPE_OK)
        return st;
    return dev->boot(static_cast<int32_t>(unit_number(dev, unit)), dev);
}

// ---------------------------------------------------------------------------
// The run

static sim_status seek_sequential_units()
{
    // The unit's position field is the authority, not the stream's own offset. Units that are not
    // sequential or have no stream pass as successful.
    return for_each_attached_unit([](UNIT *unit) {
        if (!(unit->flags & UNITF_SEQUENTIAL) || !unit->file ||
            fseeko(unit->file, static_cast<off_t>(unit->position), SEEK_SET) == 0)
            return SCPE_OK;
        return msg_status(SCPE_IERR, "Can't seek to %u in %s for %s\n",
                          static_cast<uint32_t>(unit->position),
                          unit->file_name ? unit->file_name : "", unit_display_name(unit));
    });
}

// Console run mode, the console's connections and the run's SIGTERM; on a
// failure the console is back in command mode.
static sim_status enter_run_state()
{
    sim_status st = sim_ttrun();
    if (st != SCPE_OK) {
        // errno is copied first because sim_os_ttcmd may change it before the message is built.
        int err = errno;
        sim_os_ttcmd();
        return msg_status(SCPE_TTYERR, "sim_ttrun() returned: %s - errno: %d - %s\n",
                          status_text(bare_status(st)), err, strerror(err));
    }
    st = sim_check_console(30);
    if (st != SCPE_OK) {
        int err = errno;
        sim_os_ttcmd();
        return msg_status(bare_status(st), "sim_check_console () returned: %s - errno: %d - %s\n",
                          status_text(bare_status(st)), err, strerror(err));
    }
    // Installed last, so that each failure in this function has only the console mode to undo.
    if (!host_install_run_sigterm()) {
        int err = errno;
        sim_os_ttcmd();
        return msg_status(SCPE_SIGERR, "Can't establish SIGTERM: errno: %d - %s", err, strerror(err));
    }
    return SCPE_OK;
}

static sim_status run_machine_once()
{
    sim_status st;
    for (;;) {
        st = vax_execute_loop();
        // SCPE_REMOTE is not a stop: the hook, if there is one, gets its turn and the loop is
        // entered again. Other statuses go back to the caller.
        if (bare_status(st) != SCPE_REMOTE)
            return st;
        if (rem_con_process_command_hook)
            rem_con_process_command_hook();
    }
}

sim_status run_family_command(int32_t arg, const char *text)
{
    // INT32_MIN marks that no number was given. If take_switches changes it, the command had a
    // numeric switch, which STEP and NEXT refuse.
    int32_t numeric_before = number_switch = INT32_MIN;
    text = take_switches(text ? text : "");
    if (!text)
        return SCPE_INVSW;
    bool numeric_switch = number_switch != numeric_before;
    number_switch = 0;
    // A copy, because later calls may change cmd_switches while the tests below still need this
    // command's switches.
    const uint32_t run_switches = cmd_switches;
    int32_t step_count = 0;
    int32_t next_count = 0;
    bool next_by_breakpoints = false;

    switch (arg) {
    case RUN_RUN:
    case RUN_GO: {
        RUN_PLAN plan;
        sim_status st = parse_run_go(arg, text, &plan);
        if (st != SCPE_OK)
            return st;
        // Done before the PC is written, so a bad UNTIL clause leaves the PC alone.
        if (plan.until && (st = establish_until(plan)) != SCPE_OK)
            return st;
        // The old PC is kept for a failing reset. A new PC implies a CPU here, since parse_run_go
        // refuses one when pc_device returns null.
        DEVICE *cpu = pc_device();
        sim_value old_pc = cpu ? register_get(machine_pc_register, cpu, 0) : 0;
        if (plan.new_pc)
            register_put(plan.pc, machine_pc_register, cpu, 0);
        if (arg == RUN_RUN) {
            st = run_reset_all(0);
            if (st != SCPE_OK) {
                if (plan.new_pc)
                    register_put(old_pc, machine_pc_register, cpu, 0);
                if (plan.until)
                    brk_clear_all(BRK_TYP_UNTIL);
                return st;
            }
            if (plan.until)
                brk_types_mask |= BRK_TYP_UNTIL;   // the CPU's reset sets the types anew
        }
        break;
    }
    case RUN_STEP: {
        if (numeric_switch)
            return SCPE_ARG;
        sim_status st = parse_step_count(text, &step_count);
        if (st != SCPE_OK)
            return st;
        break;
    }
    case RUN_NEXT: {
        if (numeric_switch)
            return SCPE_ARG;
        if (!vm_is_subroutine_call) {
            if (!next_fallback_printed) {
                con_printf("This simulator does not have subroutine call detection.\nPerforming a STEP instead\n");
                next_fallback_printed = true;
            }
            sim_status st = parse_step_count(text, &step_count);
            if (st != SCPE_OK)
                return st;
            // As a STEP the command makes a single pass through the loop below, with its whole
            // count given to the INT-STEP unit.
            arg = RUN_STEP;
            break;
        }
        sim_status st = parse_step_count(text, &next_count);
        if (st != SCPE_OK)
            return st;
        // A call at the PC is run up to one of its return addresses; any other instruction is a
        // single step. This prepares only the first of next_count steps.
        next_by_breakpoints = set_next_breakpoints();
        if (!next_by_breakpoints)
            step_count = 1;
        break;
    }
    case RUN_CONTINUE:
        if (*text)
            return msg_status(SCPE_2MARG, "CONTINUE command takes no arguments\n");
        break;
    case RUN_BOOT: {
        sim_status st = prepare_boot(text);
        if (st != SCPE_OK)
            return st;
        break;
    }
    default:
        return SCPE_IERR;
    }
    // The caller gets the machine prepared, with PC, reset and breakpoints done, but not started.
    if (run_switches & SWMASK_RUN_SETUP_ONLY)
        return SCPE_OK;

    sim_status st = seek_sequential_units();
    if (st != SCPE_OK)
        return st;
    st = enter_run_state();
    if (st != SCPE_OK)
        return st;
    if (step_count) {
        // With -T the count is a time: 500 stops after 500 simulated microseconds. Otherwise it is
        // a delay in the event queue's own units.
        if (run_switches & swmask('T'))
            event_schedule_after_usecs(int_step_unit, static_cast<uint32_t>(step_count));
        else
            event_schedule(int_step_unit, step_count);
    }
    event_schedule_after_usecs(int_flush_unit, FLUSH_INTERVAL_USECS);

    // Cleared so that a request left from before does not end this run at once.
    stop_requested = false;
    simulation_running = true;
    fflush(stdout);
    if (log_stream)
        fflush(log_stream);
    sim_throt_start();
    sim_start_timer_services();

    for (;;) {
        st = run_machine_once();
        // For NEXT 3 the count falls to 2 and 1 after the first two passes, which prepare another
        // one, and to 0 after the third, which ends the loop.
        if (arg != RUN_NEXT || --next_count <= 0)
            break;
        sim_status bare = bare_status(st);
        if (next_by_breakpoints) {
            // NEXT goes on only if its own breakpoint was reached: a machine stop code with a NEXT
            // breakpoint at the PC. An error or another breakpoint ends the command early.
            if (bare >= SCPE_BASE || !machine_pc_register ||
                !brk_present(register_get(machine_pc_register, pc_device(), 0), BRK_TYP_NEXT))
                break;
            // Breakpoints of the finished call are removed before those of the following one are
            // set.
            brk_clear_marked(BRK_TYP_NEXT);
        } else if (bare != SCPE_STEP) {
            break;
        }
        next_by_breakpoints = set_next_breakpoints();
        if (!next_by_breakpoints)
            event_schedule(int_step_unit, 1);
    }

    if (bare_status(st) == SCPE_STOP && !on_action_text(cmdfile_depth, SCPE_STOP) &&
        !on_action_text(cmdfile_depth, ON_SLOT_ERROR))
        sim_os_sleep_ms(STOP_PAUSE_MS);
    // Cleared before flush_attached_files, so that flush hooks held back during an asynchronous
    // run are called now. The internal units are cancelled afterwards, or they would still be
    // queued in the next run.
    simulation_running = false;
    sim_stop_timer_services();
    sim_os_ttcmd();
    brk_clear_marked(BRK_TYP_NEXT);
    host_restore_sigterm();
    flush_attached_files();
    event_cancel(int_flush_unit);
    event_cancel(int_step_unit);
    event_cancel(&sim_throttle_unit);
    migrate_asynch_events();
    sim_clock_now();
    // With -Q the status is marked as reported already; the code itself stays readable through
    // bare_status.
    return (run_switches & swmask('Q')) ? (st | SCPE_REPORTED) : st;
}
