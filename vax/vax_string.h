// Character-string instructions and the emulated-instruction trap: the
// routines the instruction loop calls for these opcodes.
//
// Each string routine is entered either after the loop decoded the operands
// (PSL<FPD> clear: op holds them, see vax_cpu.h) or, when the instruction
// resumes with PSL<FPD> set, without decoding (op is then not filled and
// the state is in R0..R5).  They return the new condition codes.
#pragma once

#include <cstdint>

// MOVC3 (movc5 = 0) and MOVC5 (movc5 = 4).
int32_t vax_op_movc(int32_t *op, int32_t movc5, int32_t acc);
// CMPC3 (cmpc5 = 0) and CMPC5 (cmpc5 = 4).
int32_t vax_op_cmpc(int32_t *op, int32_t cmpc5, int32_t acc);
// LOCC (skpc = 0) and SKPC (skpc = 1).
int32_t vax_op_locc(int32_t *op, int32_t skpc, int32_t acc);
// SCANC (spanc = 0) and SPANC (spanc = 1).
int32_t vax_op_scanc(int32_t *op, int32_t spanc, int32_t acc);

// The decimal and remaining string instructions trap to the operating
// system's emulation code through the SCB; returns cc unchanged.
int32_t vax_emulation_trap(int32_t *op, int32_t cc, int32_t opcode, int32_t acc);
