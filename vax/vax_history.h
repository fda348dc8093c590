// Instruction history and idle detection: the hooks the instruction loop
// calls.  With history off the loop pays one test of history_length per
// instruction; idle checks run only in the instruction blocks that can
// match a pattern, and only while idling is enabled.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// Entries in the history ring; 0 means history is off.
extern uint32_t history_length;

// Completes the previous entry (recorded by history_record) with the
// results of its instruction, chosen by its opcode's result class: the
// loop passes the last result it wrote (one or two longwords); class 0xE
// reads the longword at SP with the access mask acc.  Called at the top of
// the next instruction.
void history_complete(int32_t result_low, int32_t result_high, int32_t acc);
// Records the instruction just decoded: cpu_instr_pc, the PSL with the
// condition codes before it, the opcode and the operand array.
void history_record(int32_t opcode, int32_t psl_with_cc, const int32_t *operands);
// The loop stops: writes the entries recorded since the last flush to the
// history file, when one is open.
void history_flush();

// SET/SHOW CPU HISTORY and SET/SHOW CPU IDLE (the CPU modifier table's
// routines).
sim_status history_set(UNIT *unit, int32_t value, const char *text, void *desc);
sim_status history_show(FILE *st, UNIT *unit, int32_t value, const void *desc);
sim_status cpu_set_idle_os(UNIT *unit, int32_t value, const char *text, void *desc);
sim_status cpu_show_idle_os(FILE *st, UNIT *unit, int32_t value, const void *desc);

// Instructions that may be an operating system's idle loop.  The loop
// calls vax_idle_check when one of them completes with the condition named
// and idling is enabled; detail is the BEQL displacement byte or the value
// written by MTPR.  The check decides by the selected operating system's
// pattern and calls sim_idle.
enum IdleEvent {
    IDLE_BBS_TAKEN,        // BBS taken
    IDLE_BITL_ZERO,        // BITL with a zero result
    IDLE_TSTL_ZERO,        // TSTL of a zero operand
    IDLE_FFS_NOT_FOUND,    // FFS found no set bit
    IDLE_MTPR_IPL,         // MTPR to IPL (detail: the new IPL)
    IDLE_BEQL_TAKEN,       // BEQL taken (detail: the displacement byte)
};
void vax_idle_check(IdleEvent event, int32_t detail);
