// What the floating-point routines need from the CPU: faults leave through
// cpu_abort, the PSL gives FU, POLY reads its table as data in the current
// mode and leaves its results in R0..R5.

#include "vax/vax_cpu.h"
#include "vax/vax_float.h"
#include "vax/vax_mmu.h"

static_assert(FP_FAULT_OVERFLOW == FAULT_FLOAT_OVERFLOW && FP_FAULT_DIVIDE_BY_ZERO == FAULT_FLOAT_DIVIDE &&
              FP_FAULT_UNDERFLOW == FAULT_FLOAT_UNDERFLOW);
static_assert(FP_CC_N == CC_N && FP_CC_Z == CC_Z && FP_CC_V == CC_V && FP_CC_C == CC_C);
static_assert(FP_PSL_FU == static_cast<uint32_t>(PSL_FU) && FP_PSL_IV == static_cast<uint32_t>(PSL_IV));

void fp_reserved_operand_fault()
{
    cpu_abort(ABORT_RESERVED_OPERAND);
}

void fp_arithmetic_fault(int32_t code)
{
    cpu_abort_param = code;
    cpu_abort(ABORT_ARITHMETIC);
}

uint32_t fp_current_psl()
{
    return static_cast<uint32_t>(PSL);
}

uint32_t fp_read_data_longword(uint32_t va, int32_t access_mask)
{
    return static_cast<uint32_t>(vax_read_l(va, access_mask));
}

namespace {

// POLYF sets R0 to R3, POLYD and POLYG R0 to R5.
void set_result_registers(const int32_t regs[6], int count)
{
    for (int i = 0; i < count; i++)
        R[i] = regs[i];
}

} // namespace

void vax_op_polyf(const int32_t *opnd, int32_t access_mask)
{
    int32_t regs[6];
    fp_polyf(opnd, access_mask, regs);
    set_result_registers(regs, 4);
}

void vax_op_polyd(const int32_t *opnd, int32_t access_mask)
{
    int32_t regs[6];
    fp_polyd(opnd, access_mask, regs);
    set_result_registers(regs, 6);
}

void vax_op_polyg(const int32_t *opnd, int32_t access_mask)
{
    int32_t regs[6];
    fp_polyg(opnd, access_mask, regs);
    set_result_registers(regs, 6);
}
