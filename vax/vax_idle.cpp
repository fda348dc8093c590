// Idle detection: SET/SHOW CPU IDLE and the idle patterns of the operating
// systems, checked by the instruction loop in the few instruction blocks
// that can match one.

#include "vax/vax_idle.h"

#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "host/sim_timer.h"
#include "vax/vax_cpu.h"
#include "vax/vax_history.h"

// Searched in this order.
const IDLE_OS idle_os_table[IDLE_OS_COUNT] = {
    {"VMS", 0x01},        {"ULTRIX", 0x02},     {"ULTRIXOLD", 0x04},   {"ULTRIX-1.X", 0x08},
    {"3BSD", 0x08},       {"4.0BSD", 0x08},     {"4.1BSD", 0x08},      {"4.2BSD", 0x08},
    {"QUASIJARUS", 0x10}, {"4.3BSD", 0x10},     {"4.4BSD-Reno", 0x10}, {"NETBSD", 0x20},
    {"NETBSDOLD", 0x04},  {"OPENBSD", 0x20},    {"OPENBSDOLD", 0x10},  {"32V", 0x01},
    {"ELN", 0x40},
};

void (*vax_idle_hook)() = nullptr;

void vax_idle()
{
    if (vax_idle_hook)
        vax_idle_hook();
    else
        sim_idle(0, 1);
}

namespace {

// Pattern bits of IDLE_MASK.
constexpr int32_t IDLE_VMS = 0x01;          // BBS taken, interrupt stack, IPL 3
constexpr int32_t IDLE_ULTRIX = 0x02;       // BITL zero, interrupt stack, IPL 24
constexpr int32_t IDLE_ULTRIXOLD = 0x04;    // TSTL zero at IPL 1
constexpr int32_t IDLE_ULTRIX1X = 0x08;     // FFS finds nothing at IPL 0
constexpr int32_t IDLE_QUAD = 0x10;         // TSTL zero at IPL 0
constexpr int32_t IDLE_NETBSD = 0x20;       // MTPR #1 to IPL
constexpr int32_t IDLE_ELN = 0x40;          // BEQL .-4, interrupt stack, IPL 4

// The console firmware's idle loop: a BEQL at this address.
constexpr int32_t FIRMWARE_IDLE_PC = 0x2004361B;
constexpr int32_t ELN_IDLE_DISPLACEMENT = 0xFA;

bool system_address(int32_t pc)
{
    return pc < 0;   // bit 31
}

uint32_t system_offset(int32_t pc)
{
    return static_cast<uint32_t>(pc) & 0x7FFFFFFF;
}

}  // namespace

void vax_idle_check(IdleEvent event, int32_t detail)
{
    if (!idle_enabled)
        return;
    int32_t mask = IDLE_MASK;
    int32_t pc = cpu_instr_pc;
    int32_t length = PC - cpu_instr_pc;   // the instruction ran and did not branch
    int ipl = psl_ipl(PSL);
    bool interrupt_stack = PSL & PSL_IS;
    bool idle = false;
    switch (event) {
    case IDLE_BBS_TAKEN:
        idle = (mask & IDLE_VMS) && interrupt_stack && ipl == 3;
        break;
    case IDLE_BITL_ZERO:
        idle = (mask & IDLE_ULTRIX) && interrupt_stack && ipl == 24 && system_address(pc) &&
               length == 8 && system_offset(pc) < 0x6000;
        break;
    case IDLE_TSTL_ZERO:
        idle = system_address(pc) && length == 6 && system_offset(pc) < 0x4000 &&
               (((mask & IDLE_ULTRIXOLD) && ipl == 1) || ((mask & IDLE_QUAD) && ipl == 0));
        break;
    case IDLE_FFS_NOT_FOUND:
        idle = (mask & IDLE_ULTRIX1X) && ipl == 0 && system_address(pc) &&
               system_offset(pc) < 0x3000;
        break;
    case IDLE_MTPR_IPL:
        idle = (mask & IDLE_NETBSD) && detail == 1 && system_address(pc);
        break;
    case IDLE_BEQL_TAKEN:
        idle = ((mask & IDLE_ELN) && (detail & 0xFF) == ELN_IDLE_DISPLACEMENT &&
                interrupt_stack && ipl == 4) ||
               (pc == FIRMWARE_IDLE_PC && interrupt_stack && ipl == 31 && MAPEN == 0);
        break;
    }
    if (idle)
        vax_idle();
}

sim_status cpu_set_idle_os(UNIT *unit, int32_t value, const char *text, void *desc)
{
    if (!text)
        return sim_timer_set_idle(nullptr);
    std::string name = text;
    const char *stability = nullptr;
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
        stability = text + colon + 1;
        name.resize(colon);
    }
    // Case-blind, so that a name with lower case letters ("4.4BSD-Reno")
    // matches the upper-cased text that SET passes.
    for (int row = 0; row < IDLE_OS_COUNT; ++row) {
        if (compare_nocase(name.c_str(), idle_os_table[row].name) == 0) {
            IDLE_INDX = row + 1;
            IDLE_MASK = idle_os_table[row].mask;
            return sim_timer_set_idle(stability);
        }
    }
    return SCPE_ARG;
}

sim_status cpu_show_idle_os(FILE *st, UNIT *unit, int32_t value, const void *desc)
{
    if (idle_enabled && IDLE_INDX >= 1 && IDLE_INDX <= IDLE_OS_COUNT)
        out_fprintf(st, "idle=%s, ", idle_os_table[IDLE_INDX - 1].name);
    out_fprintf(st, idle_enabled ? "idle enabled" : "idle disabled");
    if (cmd_switches & swmask('D'))
        out_fprintf(st, ", stability wait = %ds, minimum sleep resolution = %dms",
                    static_cast<int>(idle_stable), static_cast<int>(idle_rate_ms));
    return SCPE_OK;
}
