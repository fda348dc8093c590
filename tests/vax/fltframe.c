/* The exception frames of floating-point faults and arithmetic traps: the
 * code pushed, the saved PC (at the faulting instruction, after a trapping
 * one), the saved PSL, the frame's size, the undoing of autoincrement
 * specifiers by a fault and a destination a fault leaves alone.  The cases
 * run in fltframe_ops.s (catcher in fault_catcher.s); the native build prints the expected lines from
 * the same table. */
#include <stdint.h>

#include "fmt.h"

typedef void case_routine(const uint32_t *in, uint32_t *out);

#ifdef __vax__
#define CASE(name) name
extern case_routine c_divf2_zero, c_addf3_overflow, c_movf_reserved, c_mulf3_underflow,
    c_mulf3_underflow_quiet, c_divd3_underflow, c_cvtfl_trap, c_cvtrdl_trap, c_ediv_zero,
    c_polyf_reserved, c_emodf;
extern void fault_setup(void);
#else
#define CASE(name) 0
#endif

#define UNTOUCHED 0x33333333u
#define RESERVED 0x1800
#define ARITH(code) (0x3400 + (code))
enum { AT_INSTRUCTION, AT_NEXT, ELSEWHERE };
#define PSL_IV 0x20
#define PSL_FU 0x40
#define CC_N 8
#define CC_V 2

#define F_1 0x4080u
#define F_1_75 0x40E0u
#define F_2 0x4100u
#define F_2P31 0x5000u
#define F_MAX 0xFFFF7FFFu
#define F_MIN 0x00000080u

struct frame_case {
    const char *name;
    case_routine *run;
    uint32_t in[8];
    uint32_t code, pc, psl, depth, r2_moved, r3;
};

static const struct frame_case cases[] = {
    /* Faults: no effect, PC at the instruction, autoincrements undone. */
    {"divf2 by zero", CASE(c_divf2_zero), {0}, ARITH(9), AT_INSTRUCTION, 0, 12, 0, UNTOUCHED},
    {"addf3 overflow", CASE(c_addf3_overflow), {F_MAX, F_MAX}, ARITH(8), AT_INSTRUCTION, 0, 12, 0, UNTOUCHED},
    {"movf reserved operand", CASE(c_movf_reserved), {0x8000}, RESERVED, AT_INSTRUCTION, 0, 8, 0, UNTOUCHED},
    {"mulf3 underflow with FU", CASE(c_mulf3_underflow), {F_MIN, F_MIN}, ARITH(10), AT_INSTRUCTION, PSL_FU, 12, 0, UNTOUCHED},
    {"mulf3 underflow without FU", CASE(c_mulf3_underflow_quiet), {F_MIN, F_MIN}, 0, ELSEWHERE, 0, 0, 8, 0},
    {"divd3 underflow with FU", CASE(c_divd3_underflow), {F_MAX, 0xFFFFFFFF, F_MIN, 0}, ARITH(10), AT_INSTRUCTION, PSL_FU, 12, 0, UNTOUCHED},
    {"polyf reserved coefficient", CASE(c_polyf_reserved), {F_2, 0, 0, 0, F_1, 0x8000}, RESERVED, AT_INSTRUCTION, 0, 8, 0, UNTOUCHED},
    /* Traps: the instruction completes, PC at the next one, the PSL with
     * the new condition codes. */
    {"cvtfl overflow trap", CASE(c_cvtfl_trap), {F_2P31}, ARITH(1), AT_NEXT, PSL_IV | CC_N | CC_V, 12, 4, 0x80000000},
    {"cvtrdl overflow trap", CASE(c_cvtrdl_trap), {0xFFFF4FFF, 0x0000FF00}, ARITH(1), AT_NEXT, PSL_IV | CC_N | CC_V, 12, 8, 0x80000000},
    {"ediv by zero trap", CASE(c_ediv_zero), {0, 9, 0}, ARITH(2), AT_NEXT, CC_V, 12, 12, 9},
    /* Nothing taken. */
    {"emodf", CASE(c_emodf), {F_1_75, F_1}, 0, ELSEWHERE, 0, 0, 8, 0x4040},
};

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

int main(void)
{
#ifdef __vax__
    fault_setup();
#endif
    for (int i = 0; i < COUNT(cases); i++) {
        const struct frame_case *c = &cases[i];
        uint32_t out[6];
#ifdef __vax__
        c->run(c->in, out);
#else
        out[0] = c->code;
        out[1] = c->pc;
        out[2] = c->psl;
        out[3] = c->depth;
        out[4] = c->r2_moved;
        out[5] = c->r3;
#endif
        fmt_printf("%s: code %x pc %u psl %02x frame %u r2 +%u r3 %08x\n", c->name, (unsigned)out[0],
                   (unsigned)out[1], (unsigned)out[2], (unsigned)out[3], (unsigned)out[4],
                   (unsigned)out[5]);
    }
    return 0;
}
