// VAX F_floating, D_floating and G_floating arithmetic and the extended
// integer instructions ASHQ and EDIV, done in software on an unpacked form
// with a 64-bit fraction.  No host floating point is used anywhere: every
// result is computed with integer arithmetic, bit for bit as the VAX rounds
// (add one half of the last kept bit to the magnitude, then truncate).
//
// Operands come as the instruction loop delivers them: an F operand is one
// longword, a D or G operand two (first longword, then the second), in the
// memory format: 16-bit words most significant first, the first word holding
// the sign (bit 15), the exponent and the leading fraction bits.
//
// Faults never return: they leave through the two fault routines below, which
// the CPU supplies (a non-local jump back into the instruction loop).

#ifndef TAVI_VAX_VAX_FLOAT_H
#define TAVI_VAX_VAX_FLOAT_H

#include <cstdint>

// The working form of a floating value.
struct fp_unpacked {
    uint32_t sign;     // 0 or 0x8000
    int32_t exponent;  // biased as in the format: excess 128 (F, D) or 1024 (G)
    uint64_t fraction; // normalised: bit 63 is the hidden 1; zero is all 0
};

// Exponent biases, and the difference between the F and G ones (CVTFG, CVTGF).
constexpr int32_t FP_BIAS_FD = 128;
constexpr int32_t FP_BIAS_G = 1024;
constexpr int32_t FP_BIAS_G_MINUS_F = FP_BIAS_G - FP_BIAS_FD;

// Arithmetic fault codes (the code is pushed in the arithmetic fault frame).
constexpr int32_t FP_FAULT_OVERFLOW = 8;
constexpr int32_t FP_FAULT_DIVIDE_BY_ZERO = 9;
constexpr int32_t FP_FAULT_UNDERFLOW = 10;

// PSL bits the floating-point routines read.
constexpr uint32_t FP_PSL_FU = 0x40; // floating underflow fault enable
constexpr uint32_t FP_PSL_IV = 0x20; // integer overflow trap enable

// Condition-code bits as the routines return them.
constexpr int32_t FP_CC_N = 8;
constexpr int32_t FP_CC_Z = 4;
constexpr int32_t FP_CC_V = 2;
constexpr int32_t FP_CC_C = 1;

// --- Supplied by the CPU ----------------------------------------------------
// Reserved operand fault: no effect, PC at the instruction.
[[noreturn]] void fp_reserved_operand_fault();
// Floating overflow, divide-by-zero or underflow fault with its code.
[[noreturn]] void fp_arithmetic_fault(int32_t code);
// The PSL as it stands while the instruction runs (FU is read).
uint32_t fp_current_psl();
// A longword of data read with the given access mask (POLY's table); may fault.
uint32_t fp_read_data_longword(uint32_t va, int32_t access_mask);

// --- Unpacking, normalising, rounding and packing ---------------------------
void fp_unpack_f(uint32_t first, fp_unpacked *out);
void fp_unpack_d(uint32_t first, uint32_t second, fp_unpacked *out);
void fp_unpack_g(uint32_t first, uint32_t second, fp_unpacked *out);
void fp_normalize(fp_unpacked *value);
// Rounds to F (rh null) or D (rh given) and packs; returns the first longword.
uint32_t fp_round_pack_fd(fp_unpacked value, uint32_t *rh);
uint32_t fp_round_pack_g(fp_unpacked value, uint32_t *rh);

// --- The arithmetic core (result in a) --------------------------------------
// The masks are fraction bits cleared from the result (POLY keeps fewer bits).
void fp_add(fp_unpacked *a, const fp_unpacked *b, uint32_t mask_low, uint32_t mask_high);
void fp_multiply(fp_unpacked *a, const fp_unpacked *b, bool full_precision, int32_t bias,
                 uint32_t mask_high, uint32_t mask_low);
// a := a / divisor with the given number of quotient bits; divisor 0 faults.
void fp_divide(const fp_unpacked *divisor, fp_unpacked *a, int quotient_bits, int32_t bias);
// Splits value into an integer (out) and the fraction below the radix point
// (left in value, normalised); *overflow is 1 when the integer does not fit
// in a longword.
void fp_split_integer(fp_unpacked *value, int32_t bias, int32_t *integer, int32_t *overflow);

// --- Instruction routines ---------------------------------------------------
// "opnd" is the operand array (F one slot, D and G two: first longword, then
// the second); "rh" receives the second longword of a D or G result (it may
// be null for F); "overflow" outputs carry FP_CC_V or 0.

// MOVF/MOVG (and TST, CVTFD): reserved operand test, dirty zero -> 0 (the
// loop then clears the second longword too).
int32_t vax_op_movf_check(int32_t first);
int32_t vax_op_movg_check(int32_t first);
// MNEGF/MNEGG: as the check, then a non-zero value changes sign.
int32_t vax_op_mnegf(int32_t first);
int32_t vax_op_mnegg(int32_t first);
// CMPF/CMPD (F passes 0 as the second longwords) and CMPG -> N Z.
int32_t vax_op_cmp_fd(int32_t a_first, int32_t a_second, int32_t b_first, int32_t b_second);
int32_t vax_op_cmp_g(int32_t a_first, int32_t a_second, int32_t b_first, int32_t b_second);

// CVTBF .. CVTLG: the opcode's bit 8 selects G, bit 5 D, else F; its low two
// bits byte, word or longword (the integer may come zero- or sign-extended).
int32_t vax_op_cvt_int_float(int32_t integer, int32_t *rh, uint32_t opcode);
// CVTFB .. CVTRGL: same opcode rule; low bits 3 = the rounding longword form.
// Returns the integer; the caller stores its low byte, word or longword.
int32_t vax_op_cvt_float_int(const int32_t *opnd, int32_t *overflow, uint32_t opcode);
int32_t vax_op_cvtdf(const int32_t *opnd);
int32_t vax_op_cvtfg(const int32_t *opnd, int32_t *rh);
int32_t vax_op_cvtgf(const int32_t *opnd);

// ADD and SUB: opnd[0] is added to (subtracted from) the second operand.
int32_t vax_op_addf(const int32_t *opnd, int32_t *rh, bool subtract);
int32_t vax_op_addd(const int32_t *opnd, int32_t *rh, bool subtract);
int32_t vax_op_addg(const int32_t *opnd, int32_t *rh, bool subtract);
int32_t vax_op_mulf(const int32_t *opnd, int32_t *rh);
int32_t vax_op_muld(const int32_t *opnd, int32_t *rh);
int32_t vax_op_mulg(const int32_t *opnd, int32_t *rh);
// DIV: the second operand divided by the first.
int32_t vax_op_divf(const int32_t *opnd, int32_t *rh);
int32_t vax_op_divd(const int32_t *opnd, int32_t *rh);
int32_t vax_op_divg(const int32_t *opnd, int32_t *rh);

// EMOD: operands multiplier, extension, multiplicand; returns the fraction's
// first longword, the integer in *integer.
int32_t vax_op_emodf(const int32_t *opnd, int32_t *rh, int32_t *integer, int32_t *overflow);
int32_t vax_op_emodd(const int32_t *opnd, int32_t *rh, int32_t *integer, int32_t *overflow);
int32_t vax_op_emodg(const int32_t *opnd, int32_t *rh, int32_t *integer, int32_t *overflow);

// POLY: operands argument, degree, table address; the coefficients are read
// with access_mask.  fp_poly* store the six results (R0 to R5) in regs only
// when the instruction completes, so a fault changes nothing; the vax_op_
// forms (supplied with the CPU) put them into R0..R5 (POLYF leaves R4, R5).
void fp_polyf(const int32_t *opnd, int32_t access_mask, int32_t regs[6]);
void fp_polyd(const int32_t *opnd, int32_t access_mask, int32_t regs[6]);
void fp_polyg(const int32_t *opnd, int32_t access_mask, int32_t regs[6]);
void vax_op_polyf(const int32_t *opnd, int32_t access_mask);
void vax_op_polyd(const int32_t *opnd, int32_t access_mask);
void vax_op_polyg(const int32_t *opnd, int32_t access_mask);

// ASHQ: operands count, source low, source high; returns the low result.
int32_t vax_op_ashq(const int32_t *opnd, int32_t *high, int32_t *overflow);
// EDIV: operands divisor, dividend low, dividend high; returns the quotient.
// A zero divisor gives the overflow result (the caller requests the
// divide-by-zero trap for it).
int32_t vax_op_ediv(const int32_t *opnd, int32_t *remainder, int32_t *overflow);

// N and Z of a packed floating result (first longword).
inline int32_t fp_cc_nz(int32_t first)
{
    return (first & 0x8000 ? FP_CC_N : 0) | (first == 0 ? FP_CC_Z : 0);
}

#endif
