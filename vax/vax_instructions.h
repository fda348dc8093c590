// The instruction routines the loop calls for the bit-field, call/return,
// register push/pop, queue and privileged instructions.  Each gets the
// operand array (see vax_cpu.h) and the access mask of the current mode;
// those that set condition codes return them.
#pragma once

#include <cstdint>

// Branch on bit: operands position, base (two slots).  Returns the bit; the
// changing forms store new_bit and return the old one.
int32_t op_bit_test(const int32_t *op, int32_t acc);
int32_t op_bit_test_change(const int32_t *op, int32_t new_bit, int32_t acc);

// Fields: operands position, size, base (two slots); next_reg is the value
// of the register after a register base.  Returns the field zero-extended.
uint32_t op_field_extract(const int32_t *op, int32_t next_reg, int32_t acc);
// INSV: operands source, position, size, base (two slots).
void op_field_insert(const int32_t *op, int32_t next_reg, int32_t acc);
// Index of the lowest set bit of value, or default_index when none.
int32_t op_find_first_set(uint32_t value, int32_t default_index);

// CALLS (calls true) and CALLG: operands argument count or list, entry.
int32_t op_call(const int32_t *op, bool calls, int32_t acc);
// RET: returns the saved condition codes.
int32_t op_return(int32_t acc);
// PUSHR and POPR with the register mask (bits 14:0).
void op_push_registers(int32_t mask, int32_t acc);
void op_pop_registers(int32_t mask, int32_t acc);

// Queues.
int32_t op_insque(const int32_t *op, int32_t acc);
int32_t op_remque(const int32_t *op, int32_t acc);
int32_t op_insqhi(const int32_t *op, int32_t acc);
int32_t op_insqti(const int32_t *op, int32_t acc);
int32_t op_remqhi(const int32_t *op, int32_t acc);
int32_t op_remqti(const int32_t *op, int32_t acc);

// Privileged and mode-changing instructions.
int32_t op_change_mode(const int32_t *op, int32_t cc, int32_t opcode);
int32_t op_rei(int32_t acc);
void op_ldpctx(int32_t acc);
void op_svpctx(int32_t acc);
// PROBER (write false) and PROBEW: returns Z when not accessible, else 0.
int32_t op_probe(const int32_t *op, bool write);
// MTPR: operands value, register; returns N Z of the value (and V for
// TBCHK).  MFPR: operands register, destination; returns the value.
int32_t op_mtpr(const int32_t *op);
int32_t op_mfpr(const int32_t *op);

// Branch to the instruction itself: an infinite loop at IPL 31 stops the
// run, otherwise the host may idle.
void cpu_branch_to_self();
