/* Floating-point and extended-arithmetic instructions with exact results:
 * POLY, EMOD, the rounding conversions, moves of dirty zeros, reserved
 * operands, overflow, underflow and divide-by-zero faults, integer overflow
 * traps, ACB loops, ASHQ and EDIV.  Each case runs one instruction (routines
 * in fltinsn_ops.s) and prints its result registers, condition codes and
 * the fault it took.  The native build prints the expected lines from the
 * same table, so the differential test compares the VAX against them.
 *
 * Register markers: r0..r7 start as 0x11111111 .. 0x88888888, so a result
 * register that keeps its marker was not written. */
#include <stdint.h>

#include "fmt.h"

typedef void op_routine(const uint32_t *in, uint32_t *out);

#ifdef __vax__
#define OP(name) name
extern op_routine t_polyf, t_polyd, t_polyg, t_emodf, t_emodf_iv, t_emodd, t_emodg, t_cvtrdl,
    t_cvtrdl_iv, t_cvtdl, t_cvtrfl, t_cvtfl, t_cvtrgl, t_cvtfb, t_cvtgw, t_cvtlf, t_cvtbd, t_cvtwg,
    t_cvtfd, t_cvtdf, t_cvtfg, t_cvtgf, t_cvtgf_fu, t_movf, t_movd, t_mnegf, t_mnegg, t_tstf,
    t_tstg, t_cmpf, t_cmpd, t_cmpg, t_addf3, t_addf2, t_subf3, t_mulf3, t_mulf3_fu, t_divf3,
    t_addd3, t_subd2, t_muld3, t_divd3, t_addg3, t_mulg2, t_divg3, t_divd3_mem, t_acbf, t_acbd,
    t_acbg, t_ashq, t_ashq_iv, t_ediv, t_ediv_iv, t_lit_addf, t_lit_addd, t_lit_mulg, t_lit_cvtgf;
extern void fault_setup(void);
#else
#define OP(name) 0
#endif

/* Markers. */
#define M0 0x11111111u
#define M1 0x22222222u
#define M2 0x33333333u
#define M3 0x44444444u
#define M4 0x55555555u
#define M5 0x66666666u
#define M6 0x77777777u
#define M7 0x88888888u

/* Condition codes and faults. */
#define CC_N 8
#define CC_Z 4
#define CC_V 2
#define CC_C 1
#define RESERVED 0x1800
#define ARITH(code) (0x3400 + (code))

/* F values (the first word is the low half of the longword). */
#define F_0_5 0x4000u
#define F_0_75 0x4040u
#define F_1 0x4080u
#define F_1_5 0x40C0u
#define F_1_75 0x40E0u
#define F_2 0x4100u
#define F_2_5 0x4120u
#define F_3 0x4140u
#define F_3_5 0x4160u
#define F_4 0x4180u
#define F_11 0x4230u
#define F_128 0x4400u
#define F_2P20 0x4A80u
#define F_2P24 0x4C80u
#define F_2P31 0x5000u
#define F_MAX 0xFFFF7FFFu
#define F_MIN 0x00000080u
#define NEG 0x8000u
/* G values. */
#define G_0_75 0x4008u
#define G_1 0x4010u
#define G_1_5 0x4018u
#define G_1_75 0x401Cu
#define G_2 0x4020u
#define G_2_5 0x4024u
#define G_3 0x4028u
#define G_11 0x4046u
#define G_2P200 0x4C90u
#define G_2PM201 0x3380u

/* Coefficient tables, filled in main: free guest memory above the program,
 * its stack and its output buffer. */
#define TABLE_F 0x180000u
#define TABLE_D 0x180100u
#define TABLE_G 0x180200u

struct test_case {
    const char *name;
    op_routine *op;
    uint32_t in[6];
    int results; /* result registers printed (out[0..results-1]) */
    uint32_t out[8];
    uint32_t cc;
    uint32_t fault;
};

static const struct test_case cases[] = {
    /* POLY: x^2 + 2x + 3 at 2 = 11; R1 (F), R2 cleared, R3 past the table,
     * R4 and R5 cleared by POLYD and POLYG only. */
    {"polyf", OP(t_polyf), {F_2, 2, TABLE_F}, 6, {F_11, 0, 0, TABLE_F + 12, M4, M5}, 0, 0},
    {"polyf degree 0", OP(t_polyf), {F_2, 0, TABLE_F}, 6, {F_1, 0, 0, TABLE_F + 4, M4, M5}, 0, 0},
    {"polyf degree 32", OP(t_polyf), {F_2, 32, TABLE_F}, 6, {M0, M1, M2, M3, M4, M5}, 0, RESERVED},
    {"polyf to zero", OP(t_polyf), {F_2 | NEG, 1, TABLE_F}, 6, {0, 0, 0, TABLE_F + 8, M4, M5}, CC_Z, 0},
    {"polyd", OP(t_polyd), {F_2, 0, 2, TABLE_D}, 6, {F_11, 0, 0, TABLE_D + 24, 0, 0}, 0, 0},
    {"polyd overflow", OP(t_polyd), {F_MAX, 0xFFFFFFFF, 1, TABLE_D + 24}, 6, {M0, M1, M2, M3, M4, M5}, 0, ARITH(8)},
    {"polyg", OP(t_polyg), {G_2, 0, 2, TABLE_G}, 6, {G_11, 0, 0, TABLE_G + 24, 0, 0}, 0, 0},

    /* EMOD: integer in the first result, fraction in the second. */
    {"emodf", OP(t_emodf), {F_1_75, 0, F_1}, 8, {M0, M1, M2, M3, M4, M5, 1, F_0_75}, 0, 0},
    {"emodf extension", OP(t_emodf), {F_1, 0x80, F_2P24}, 8, {M0, M1, M2, M3, M4, M5, 16777217, 0}, CC_Z, 0},
    {"emodf overflow", OP(t_emodf), {F_2P20, 0, F_2P20}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z | CC_V, 0},
    {"emodf overflow trap", OP(t_emodf_iv), {F_2P20, 0, F_2P20}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z | CC_V, ARITH(1)},
    {"emodd", OP(t_emodd), {F_2_5 | NEG, 0, 0, F_1, 0}, 8, {M0, M1, M2, M3, M4, 0xFFFFFFFE, F_0_5 | NEG, 0}, CC_N, 0},
    {"emodg", OP(t_emodg), {G_1_75, 0, 0, G_1, 0}, 8, {M0, M1, M2, M3, M4, 1, G_0_75, 0}, 0, 0},
    {"emodf reserved", OP(t_emodf), {F_1, 0, NEG}, 8, {M0, M1, M2, M3, M4, M5, M6, M7}, 0, RESERVED},

    /* Conversions to integers: the rounding forms round halves away from zero. */
    {"cvtrdl 2.5", OP(t_cvtrdl), {F_2_5, 0}, 7, {M0, M1, M2, M3, M4, M5, 3}, 0, 0},
    {"cvtrdl -2.5", OP(t_cvtrdl), {F_2_5 | NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFD}, CC_N, 0},
    {"cvtrdl 3.5", OP(t_cvtrdl), {F_3_5, 0}, 7, {M0, M1, M2, M3, M4, M5, 4}, 0, 0},
    {"cvtrdl -0.5", OP(t_cvtrdl), {F_0_5 | NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFF}, CC_N, 0},
    {"cvtrdl 0.75", OP(t_cvtrdl), {F_0_75, 0}, 7, {M0, M1, M2, M3, M4, M5, 1}, 0, 0},
    /* 2147483647.5 rounds to 2^31: overflow. */
    {"cvtrdl 2^31-0.5", OP(t_cvtrdl), {0xFFFF4FFF, 0x0000FF00}, 7, {M0, M1, M2, M3, M4, M5, 0x80000000}, CC_N | CC_V, 0},
    {"cvtrdl trap", OP(t_cvtrdl_iv), {0xFFFF4FFF, 0x0000FF00}, 7, {M0, M1, M2, M3, M4, M5, 0x80000000}, CC_N | CC_V, ARITH(1)},
    {"cvtdl 2^31-0.5", OP(t_cvtdl), {0xFFFF4FFF, 0x0000FF00}, 7, {M0, M1, M2, M3, M4, M5, 0x7FFFFFFF}, 0, 0},
    {"cvtdl -3.5", OP(t_cvtdl), {F_3_5 | NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFD}, CC_N, 0},
    {"cvtrdl reserved", OP(t_cvtrdl), {NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, RESERVED},
    {"cvtrfl 2.5", OP(t_cvtrfl), {F_2_5}, 7, {M0, M1, M2, M3, M4, M5, 3}, 0, 0},
    {"cvtrfl -2.5", OP(t_cvtrfl), {F_2_5 | NEG}, 7, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFD}, CC_N, 0},
    {"cvtfl 2.5", OP(t_cvtfl), {F_2_5}, 7, {M0, M1, M2, M3, M4, M5, 2}, 0, 0},
    {"cvtfl 0.75", OP(t_cvtfl), {F_0_75}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"cvtrgl 2.5", OP(t_cvtrgl), {G_2_5, 0}, 7, {M0, M1, M2, M3, M4, M5, 3}, 0, 0},
    {"cvtrgl -1.5", OP(t_cvtrgl), {G_1_5 | NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFE}, CC_N, 0},
    /* Byte and word results replace only the low part of the register. */
    {"cvtfb 128", OP(t_cvtfb), {F_128}, 7, {M0, M1, M2, M3, M4, M5, 0x77777780}, CC_N | CC_V, 0},
    {"cvtfb -128", OP(t_cvtfb), {F_128 | NEG}, 7, {M0, M1, M2, M3, M4, M5, 0x77777780}, CC_N, 0},
    {"cvtgw -2.5", OP(t_cvtgw), {G_2_5 | NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, 0x7777FFFE}, CC_N, 0},

    /* Conversions from integers and between the formats. */
    {"cvtlf 2^31-1", OP(t_cvtlf), {0x7FFFFFFF}, 7, {M0, M1, M2, M3, M4, M5, F_2P31}, 0, 0},
    {"cvtlf 0", OP(t_cvtlf), {0}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"cvtbd -2", OP(t_cvtbd), {0xFE}, 8, {M0, M1, M2, M3, M4, M5, F_2 | NEG, 0}, CC_N, 0},
    {"cvtwg 11", OP(t_cvtwg), {11}, 8, {M0, M1, M2, M3, M4, M5, G_11, 0}, 0, 0},
    {"cvtfd 1.5", OP(t_cvtfd), {F_1_5}, 8, {M0, M1, M2, M3, M4, M5, F_1_5, 0}, 0, 0},
    {"cvtfd dirty zero", OP(t_cvtfd), {0x1234007F}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z, 0},
    /* 1 + 2^-24 is half an F ulp above 1: rounds up to 1 + 2^-23. */
    {"cvtdf tie", OP(t_cvtdf), {F_1, 0x00008000}, 7, {M0, M1, M2, M3, M4, M5, 0x00014080}, 0, 0},
    {"cvtdf overflow", OP(t_cvtdf), {F_MAX, 0xFFFFFFFF}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(8)},
    {"cvtfg 1.5", OP(t_cvtfg), {F_1_5}, 8, {M0, M1, M2, M3, M4, M5, G_1_5, 0}, 0, 0},
    {"cvtgf -1.5", OP(t_cvtgf), {G_1_5 | NEG, 0}, 7, {M0, M1, M2, M3, M4, M5, F_1_5 | NEG}, CC_N, 0},
    {"cvtgf overflow", OP(t_cvtgf), {G_2P200, 0}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(8)},
    {"cvtgf underflow", OP(t_cvtgf), {G_2PM201, 0}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"cvtgf underflow fault", OP(t_cvtgf_fu), {G_2PM201, 0}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(10)},

    /* Moves, negation, tests and comparisons. */
    {"movf dirty zero", OP(t_movf), {0x1234007F}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"movf reserved", OP(t_movf), {0x00008000}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, RESERVED},
    {"movd dirty zero", OP(t_movd), {0x0000007F, 0xFFFFFFFF}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z, 0},
    {"movd 1/3", OP(t_movd), {0xAAAA3FAA, 0xAAABAAAA}, 8, {M0, M1, M2, M3, M4, M5, 0xAAAA3FAA, 0xAAABAAAA}, 0, 0},
    {"mnegf 0", OP(t_mnegf), {0}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"mnegf 1", OP(t_mnegf), {F_1}, 7, {M0, M1, M2, M3, M4, M5, F_1 | NEG}, CC_N, 0},
    {"mnegg -2", OP(t_mnegg), {G_2 | NEG, 5}, 8, {M0, M1, M2, M3, M4, M5, G_2, 5}, 0, 0},
    {"tstf -1", OP(t_tstf), {F_1 | NEG}, 0, {0}, CC_N, 0},
    {"tstf reserved", OP(t_tstf), {NEG}, 0, {0}, 0, RESERVED},
    {"tstg dirty zero", OP(t_tstg), {0x0000000F, 1}, 0, {0}, CC_Z, 0},
    {"cmpf 1 2", OP(t_cmpf), {F_1, F_2}, 0, {0}, CC_N, 0},
    {"cmpf 2 1", OP(t_cmpf), {F_2, F_1}, 0, {0}, 0, 0},
    {"cmpf -2 -1", OP(t_cmpf), {F_2 | NEG, F_1 | NEG}, 0, {0}, CC_N, 0},
    {"cmpf dirty zero 0", OP(t_cmpf), {0x5555007F, 0}, 0, {0}, CC_Z, 0},
    {"cmpd low words", OP(t_cmpd), {F_1, 0x00000001, F_1, 0xFFFF0000}, 0, {0}, 0, 0},
    {"cmpd reserved", OP(t_cmpd), {F_1, 0, NEG, 0}, 0, {0}, 0, RESERVED},
    {"cmpg -1 1", OP(t_cmpg), {G_1 | NEG, 0, G_1, 0}, 0, {0}, CC_N, 0},

    /* Arithmetic, with the faults leaving the destination alone. */
    {"addf3", OP(t_addf3), {F_1_5, F_2_5}, 7, {M0, M1, M2, M3, M4, M5, F_4}, 0, 0},
    {"addf3 overflow", OP(t_addf3), {F_MAX, F_MAX}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(8)},
    {"addf2 cancels", OP(t_addf2), {F_2_5, F_2_5 | NEG}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"subf3", OP(t_subf3), {F_1, F_3}, 7, {M0, M1, M2, M3, M4, M5, F_2}, 0, 0},
    {"mulf3 underflow", OP(t_mulf3), {F_MIN, F_MIN}, 7, {M0, M1, M2, M3, M4, M5, 0}, CC_Z, 0},
    {"mulf3 underflow fault", OP(t_mulf3_fu), {F_MIN, F_MIN}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(10)},
    {"divf3 1/3", OP(t_divf3), {F_3, F_1}, 7, {M0, M1, M2, M3, M4, M5, 0xAAAB3FAA}, 0, 0},
    {"divf3 by zero", OP(t_divf3), {0, F_1}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(9)},
    {"divf3 by dirty zero", OP(t_divf3), {0x0000007F, F_1}, 7, {M0, M1, M2, M3, M4, M5, M6}, 0, ARITH(9)},
    {"addd3", OP(t_addd3), {F_1_5, 0, F_2_5, 0}, 8, {M0, M1, M2, M3, M4, M5, F_4, 0}, 0, 0},
    {"subd2", OP(t_subd2), {F_3_5, 0, F_1_5, 0}, 8, {M0, M1, M2, M3, M4, M5, F_2 | NEG, 0}, CC_N, 0},
    {"muld3", OP(t_muld3), {F_1_5, 0, F_2_5 | NEG, 0}, 8, {M0, M1, M2, M3, M4, M5, 0x4170 | NEG, 0}, CC_N, 0},
    {"divd3 1/3", OP(t_divd3), {F_3, 0, F_1, 0}, 8, {M0, M1, M2, M3, M4, M5, 0xAAAA3FAA, 0xAAABAAAA}, 0, 0},
    {"divd3 by zero", OP(t_divd3), {0, 0, F_1, 0}, 8, {M0, M1, M2, M3, M4, M5, M6, M7}, 0, ARITH(9)},
    {"addg3", OP(t_addg3), {G_1_5, 0, G_2_5, 0}, 8, {M0, M1, M2, M3, M4, M5, 0x4030, 0}, 0, 0},
    {"mulg2", OP(t_mulg2), {G_1_5, 0, G_2, 0}, 8, {M0, M1, M2, M3, M4, M5, G_3, 0}, 0, 0},
    {"divg3 1/3", OP(t_divg3), {G_3, 0, G_1, 0}, 8, {M0, M1, M2, M3, M4, M5, 0x55553FF5, 0x55555555}, 0, 0},
    {"divd3 to memory", OP(t_divd3_mem), {F_2, 0, F_3, 0, M0, M0}, 8, {M0, M1, M2, M3, M4, M5, F_1_5, 0}, 0, 0},
    {"divd3 to memory by zero", OP(t_divd3_mem), {0, 0, F_3, 0, M1, M2}, 8, {M0, M1, M2, M3, M4, M5, M1, M2}, 0, ARITH(9)},

    /* Short-literal operands: 17 is 2.25, 63 is 120, 8 is 1.0. */
    {"addf3 literal", OP(t_lit_addf), {F_1}, 7, {M0, M1, M2, M3, M4, M5, 0x4150 /* 3.25 */}, 0, 0},
    {"addd3 literal", OP(t_lit_addd), {F_1, 0}, 8, {M0, M1, M2, M3, M4, M5, 0x4150, 0}, 0, 0},
    {"mulg3 literal", OP(t_lit_mulg), {G_1_5, 0}, 8, {M0, M1, M2, M3, M4, M5, 0x80004086 /* 180 */, 0}, 0, 0},
    {"cvtgf literal", OP(t_lit_cvtgf), {0}, 7, {M0, M1, M2, M3, M4, M5, F_1}, 0, 0},

    /* ACB: passes through the body, final index.  A negative addend loops
     * while the index is at least the limit.  ACB keeps C, which the loop's
     * CMPL of the pass count leaves set. */
    {"acbf down", OP(t_acbf), {F_1, 0x3F80 | NEG /* -0.25 */, F_2}, 8, {M0, M1, M2, M3, M4, M5, F_0_75, 5}, CC_C, 0},
    {"acbf up", OP(t_acbf), {F_3, F_0_5, F_1}, 8, {M0, M1, M2, M3, M4, M5, F_3_5, 5}, CC_C, 0},
    {"acbf none", OP(t_acbf), {F_1, F_1, F_2}, 8, {M0, M1, M2, M3, M4, M5, F_3, 1}, CC_C, 0},
    {"acbd down", OP(t_acbd), {F_1, 0, 0x3F80 | NEG, 0, F_2, 0}, 8, {M0, M1, M2, M3, M4, 5, F_0_75, 0}, CC_C, 0},
    {"acbg up", OP(t_acbg), {G_3, 0, 0x4000 /* 0.5 */, 0, G_1, 0}, 8, {M0, M1, M2, M3, M4, 5, 0x402C /* 3.5 */, 0}, CC_C, 0},

    /* ASHQ and EDIV. */
    {"ashq -64", OP(t_ashq), {0xC0, 0xFFFFFFFB, 0xFFFFFFFF}, 8, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFF, 0xFFFFFFFF}, CC_N, 0},
    {"ashq 64", OP(t_ashq), {64, 1, 0}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z | CC_V, 0},
    {"ashq 64 trap", OP(t_ashq_iv), {64, 1, 0}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z | CC_V, ARITH(1)},
    {"ashq 35", OP(t_ashq), {35, 5, 0}, 8, {M0, M1, M2, M3, M4, M5, 0, 40}, 0, 0},
    {"ashq -1", OP(t_ashq), {0xFF, 0xFFFFFFFD, 0xFFFFFFFF}, 8, {M0, M1, M2, M3, M4, M5, 0xFFFFFFFE, 0xFFFFFFFF}, CC_N, 0},
    {"ediv", OP(t_ediv), {7, 100, 0}, 8, {M0, M1, M2, M3, M4, M5, 14, 2}, 0, 0},
    {"ediv negative", OP(t_ediv), {7, 0xFFFFFF9C, 0xFFFFFFFF}, 8, {M0, M1, M2, M3, M4, M5, 0xFFFFFFF2, 0xFFFFFFFE}, CC_N, 0},
    {"ediv overflow", OP(t_ediv), {1, 0, 0x100}, 8, {M0, M1, M2, M3, M4, M5, 0, 0}, CC_Z | CC_V, 0},
    {"ediv overflow trap", OP(t_ediv_iv), {1, 5, 0x100}, 8, {M0, M1, M2, M3, M4, M5, 5, 0}, CC_V, ARITH(1)},
    {"ediv by zero", OP(t_ediv), {0, 9, 0x100}, 8, {M0, M1, M2, M3, M4, M5, 9, 0}, CC_V, ARITH(2)},
};

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

static void store_table(uint32_t address, const uint32_t *words, int count)
{
    volatile uint32_t *p = (volatile uint32_t *)(uintptr_t)address;
    for (int i = 0; i < count; i++)
        p[i] = words[i];
}

int main(void)
{
#ifdef __vax__
    /* Coefficients 1, 2, 3 in each format; then for "polyd overflow" the
     * largest D value twice. */
    static const uint32_t f_table[] = {F_1, F_2, F_3};
    static const uint32_t d_table[] = {F_1, 0, F_2, 0, F_3, 0, F_MAX, 0xFFFFFFFF, F_MAX, 0xFFFFFFFF};
    static const uint32_t g_table[] = {G_1, 0, G_2, 0, G_3, 0};
    store_table(TABLE_F, f_table, COUNT(f_table));
    store_table(TABLE_D, d_table, COUNT(d_table));
    store_table(TABLE_G, g_table, COUNT(g_table));
    fault_setup();
#else
    (void)store_table;
#endif
    for (int i = 0; i < COUNT(cases); i++) {
        const struct test_case *c = &cases[i];
        uint32_t out[10];
#ifdef __vax__
        uint32_t in[6];
        for (int k = 0; k < 6; k++)
            in[k] = c->in[k];
        c->op(in, out);
#else
        for (int k = 0; k < 8; k++)
            out[k] = c->out[k];
        out[8] = c->cc;
        out[9] = c->fault;
#endif
        fmt_printf("%s:", c->name);
        for (int k = 0; k < c->results; k++)
            fmt_printf(" %08x", (unsigned)out[k]);
        fmt_printf(" cc %x fault %x\n", (unsigned)out[8], (unsigned)out[9]);
    }
    return 0;
}
