// Breakpoints and the per-level stacks of pending action commands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim_records.h"

constexpr uint32_t BRK_TYP_E = 0x10;             // execution breakpoint (switch E)
constexpr uint32_t BRK_TYP_NEXT = 0x4000000;     // temporary breakpoints of NEXT
constexpr uint32_t BRK_TYP_INTERNAL = 0x8000000; // bit 27: internal, takes no action
constexpr uint32_t BRK_TYP_UNTIL = 0x10000000;   // temporary breakpoints of RUN UNTIL
constexpr uint32_t BRK_TYP_COMMAND_FORM = 0x4;   // switch C: SHOW in command form

struct BRKTAB {
    sim_addr address;
    uint32_t type;
    int32_t count;
    char *action;
    double last_hit;     // simulated time of the last hit; -1 never since a PC change
    BRKTAB *next;        // older entry at the same address
};

extern uint32_t brk_types_mask;      // types the machine supports
extern uint32_t brk_default_type;    // type of a BREAK without switches
extern uint32_t brk_summary;         // OR of all entry types without the UNTIL mark
extern uint32_t brk_match_type;      // types of the last hit
extern sim_addr brk_match_addr;      // address of the last hit

sim_status brk_init();
BRKTAB *brk_find(sim_addr address);
sim_status brk_set(uint32_t type, int32_t count, sim_addr address, const char *action);
sim_status brk_clear(uint32_t types, sim_addr address);
sim_status brk_clear_all(uint32_t types);
// Clears every entry whose type has the mark (whatever its other bits).
sim_status brk_clear_marked(uint32_t mark);
sim_status brk_show(FILE *stream, uint32_t switches, sim_addr address);
sim_status brk_show_all(FILE *stream, uint32_t switches);
// Called by the instruction loop for an address that may carry a breakpoint.
uint32_t brk_exec_test(sim_addr address);
// Called whenever the PC register is written.
void brk_reset_hit_times();
// Whether a breakpoint of any of the given types sits at the address.
bool brk_present(sim_addr address, uint32_t types);

// The action stack of the current command-file level.
void sim_brk_setact(const char *text);
char *sim_brk_getact(char *buffer, int size);
void sim_brk_clract();

// Breakpoint lists of BREAK, NOBREAK, SET BREAK, SHOW BREAK and RUN UNTIL:
// "[range[[count]],...][;actions]" in the default device's address radix,
// the operation applied to every address (no range: the PC).
constexpr int32_t BRK_OP_SET = 0;
constexpr int32_t BRK_OP_SHOW = 1;
constexpr int32_t BRK_OP_CLEAR = 2;
sim_status brk_command(FILE *stream, const char *text, int32_t operation);
sim_status brk_operation(FILE *stream, int32_t operation, sim_addr address, int32_t count,
                         const char *action);
