// VAX F, D and G floating point and the extended integer instructions, in
// integer arithmetic on the unpacked form (see vax_float.h).

#include "vax/vax_float.h"

namespace {

// A normalised nonzero fraction has this bit set, so it stands for a value in [1/2, 1), and a
// fraction of 0 is how the code recognises zero. Addition and division rely on operands arriving
// in that form.
constexpr uint64_t FRACTION_MSB = 0x8000000000000000ull;

// Fraction bit added before truncation: the half of the last kept bit.
constexpr uint64_t ROUND_F = 1ull << 39;
// D keeps fraction bits 63:8, 56 bits with the hidden one, so half of the last kept bit is bit 7.
constexpr uint64_t ROUND_D = 1ull << 7;
// G keeps bits 63:11, 53 bits with the hidden one, which leaves bit 10 as the half.
constexpr uint64_t ROUND_G = 1ull << 10;

// Largest biased exponents the 8-bit and 11-bit fields can hold; round_and_check faults above
// them.
constexpr int32_t MAX_EXPONENT_FD = 255;
constexpr int32_t MAX_EXPONENT_G = 2047;

// Exponent fields of the first word, and the sign-with-zero-exponent pattern
// that is the reserved operand.
constexpr uint32_t EXPONENT_MASK_FD = 0x7F80;
constexpr uint32_t EXPONENT_MASK_G = 0x7FF0;
constexpr uint32_t SIGN_BIT = 0x8000;

// Quotient bits division produces: the format's precision plus a round bit
// and one bit for a quotient below one half.
constexpr int QUOTIENT_BITS_F = 26;
constexpr int QUOTIENT_BITS_D = 58;
constexpr int QUOTIENT_BITS_G = 55;

// The order matters: divide() uses the enumerator as an index into its table of quotient lengths.
enum FpFormat { FORMAT_F, FORMAT_D, FORMAT_G };

// The loop's slots are signed; the arithmetic works on unsigned longwords
// (signed and unsigned forms of one type may alias).
uint32_t *unsigned_slot(int32_t *slot)
{
    return reinterpret_cast<uint32_t *>(slot);
}

constexpr int32_t bias_of(FpFormat format)
{
    return format == FORMAT_G ? FP_BIAS_G : FP_BIAS_FD;
}

// Unpacks the operand at opnd (one longword for F, two for D and G).
void unpack(FpFormat format, const int32_t *opnd, fp_unpacked *out)
{
    uint32_t first = static_cast<uint32_t>(opnd[0]);
    switch (format) {
    case FORMAT_F:
        fp_unpack_f(first, out);
        break;
    case FORMAT_D:
        fp_unpack_d(first, static_cast<uint32_t>(opnd[1]), out);
        break;
    case FORMAT_G:
        fp_unpack_g(first, static_cast<uint32_t>(opnd[1]), out);
        break;
    }
}

// Rounds and packs in the given format, returning the first longword and storing the second
// through rh. Only F accepts a null rh. For D the pointer itself selects D rounding in
// fp_round_pack_fd, and fp_round_pack_g writes through it unconditionally.
uint32_t round_pack(FpFormat format, const fp_unpacked &value, uint32_t *rh)
{
    switch (format) {
    case FORMAT_F:
        if (rh != nullptr)
            *rh = 0;
        // The null pointer is what asks fp_round_pack_fd for F rounding, so rh must not be passed
        // on here.
        return fp_round_pack_fd(value, nullptr);
    case FORMAT_D:
        return fp_round_pack_fd(value, rh);
    case FORMAT_G:
        break;
    }
    return fp_round_pack_g(value, rh);
}

// Number of operand slots a floating operand of the format takes.
constexpr int slots_of(FpFormat format)
{
    return format == FORMAT_F ? 1 : 2;
}

// Zero has one form, all three members 0, so no sign or stale exponent can reach a packed result.
void set_zero(fp_unpacked *value)
{
    value->sign = 0;
    value->exponent = 0;
    value->fraction = 0;
}

// The zero test common to the unpack routines: exponent 0 is zero (whatever
// the fraction bits) with sign 0 and the reserved operand with sign 1.
bool unpack_zero(uint32_t first, uint32_t exponent, fp_unpacked *out)
{
    if (exponent != 0)
        return false;
    if (first & SIGN_BIT)
        fp_reserved_operand_fault();
    set_zero(out);
    return true;
}

// Rounding and the exponent range checks shared by the packers.  Returns
// false when the result is zero (nothing left to pack).
bool round_and_check(fp_unpacked *value, uint64_t round_bit, int32_t max_exponent)
{
    if (value->fraction == 0)
        return false;
    // Adding the half and letting the packer drop the low bits rounds half away from zero in
    // magnitude. The low bits are not cleared here.
    uint64_t rounded = value->fraction + round_bit;
    if (rounded < round_bit) { // carry out of bit 63
        // An F fraction of 0xFFFFFF8000000000 plus 1<<39 wraps to 0; the lost carry comes back as
        // bit 63 and the exponent goes up by one.
        rounded = (rounded >> 1) | FRACTION_MSB;
        value->exponent += 1;
    }
    value->fraction = rounded;
    // The range is tested after the carry, because rounding can push exponent 255 to 256 and
    // overflow, or lift exponent 0 to 1 and avoid an underflow.
    if (value->exponent > max_exponent)
        fp_arithmetic_fault(FP_FAULT_OVERFLOW);
    if (value->exponent <= 0) {
        // Underflow faults only while FU is set in the PSL; otherwise the result quietly becomes
        // zero.
        if (fp_current_psl() & FP_PSL_FU)
            fp_arithmetic_fault(FP_FAULT_UNDERFLOW);
        return false;
    }
    return true;
}

// The second longword of a D result: fraction bits 39:24 in the low word and
// 23:8 in the high word.
uint32_t pack_d_second(uint64_t fraction)
{
    return static_cast<uint32_t>(((fraction >> 24) & 0xFFFF) | (((fraction >> 8) & 0xFFFF) << 16));
}

// Magnitude keys for CMP: the words in significance order, first word first.
uint64_t compare_key(uint32_t first, uint32_t second)
{
    return (static_cast<uint64_t>(first & 0x7FFF) << 48) | (static_cast<uint64_t>(first >> 16) << 32) |
           (static_cast<uint64_t>(second & 0xFFFF) << 16) | (second >> 16);
}

// Compares a with b and returns condition codes: N for a less than b, Z for equal, 0 for greater.
// The key includes the second longwords, so a caller comparing F values must pass equal ones for
// both operands.
uint32_t compare(uint32_t exponent_mask, uint32_t a1, uint32_t a2, uint32_t b1, uint32_t b2)
{
    // Both operands are tested for the reserved pattern before anything is compared, so a reserved
    // b faults whatever a is.
    if ((a1 & (exponent_mask | SIGN_BIT)) == SIGN_BIT || (b1 & (exponent_mask | SIGN_BIT)) == SIGN_BIT)
        fp_reserved_operand_fault();
    // A zero exponent means zero even with fraction bits set; clearing both longwords makes all
    // such zeros compare equal.
    if ((a1 & exponent_mask) == 0)
        a1 = a2 = 0;
    if ((b1 & exponent_mask) == 0)
        b1 = b2 = 0;
    // Zeros carry sign 0 by now, so differing signs settle the order without looking at the
    // magnitudes.
    if ((a1 ^ b1) & SIGN_BIT)
        return (a1 & SIGN_BIT) ? FP_CC_N : 0;
    uint64_t ka = compare_key(a1, a2), kb = compare_key(b1, b2);
    if (ka == kb)
        return FP_CC_Z;
    // Between two negative values the one with the larger magnitude is the smaller.
    bool a_smaller = (a1 & SIGN_BIT) ? ka > kb : ka < kb;
    return a_smaller ? FP_CC_N : 0;
}

// Checks only the first longword, which holds the sign and exponent. Reserved operands fault, a
// zero with leftover fraction bits comes back as a clean 0, and other values pass unchanged.
uint32_t move_check(uint32_t exponent_mask, uint32_t first)
{
    if ((first & exponent_mask) == 0) {
        if (first & SIGN_BIT)
            fp_reserved_operand_fault();
        return 0;
    }
    return first;
}

// The first operand is the addend or subtrahend and the second is what it is applied to, so
// subtraction gives second minus first.
uint32_t add(FpFormat format, const int32_t *opnd, uint32_t *rh, bool subtract)
{
    fp_unpacked a, b;
    unpack(format, opnd, &b);
    unpack(format, opnd + slots_of(format), &a);
    if (subtract && b.fraction != 0)
        b.sign ^= SIGN_BIT;
    fp_add(&a, &b, 0, 0);
    return round_pack(format, a, rh);
}

// An F fraction has 24 bits, so multiplying only the upper halves of the two fractions loses
// nothing; D and G need the full 128-bit product.
uint32_t multiply(FpFormat format, const int32_t *opnd, uint32_t *rh)
{
    fp_unpacked a, b;
    unpack(format, opnd, &b);
    unpack(format, opnd + slots_of(format), &a);
    fp_multiply(&a, &b, format != FORMAT_F, bias_of(format), 0, 0);
    return round_pack(format, a, rh);
}

// The divisor comes first in opnd and the dividend second; fp_divide leaves the quotient in the
// dividend.
uint32_t divide(FpFormat format, const int32_t *opnd, uint32_t *rh)
{
    static constexpr int quotient_bits[] = {QUOTIENT_BITS_F, QUOTIENT_BITS_D, QUOTIENT_BITS_G};
    fp_unpacked divisor, dividend;
    unpack(format, opnd, &divisor);
    unpack(format, opnd + slots_of(format), &dividend);
    fp_divide(&divisor, &dividend, quotient_bits[format], bias_of(format));
    return round_pack(format, dividend, rh);
}

// EMOD: the extension holds fraction bits below the multiplier's own; its
// operand slot follows the multiplier, the multiplicand follows it.
uint32_t extended_modulus(FpFormat format, const int32_t *opnd, uint32_t *rh, int32_t *integer,
                          int32_t *overflow)
{
    fp_unpacked multiplier, product;
    unpack(format, opnd, &multiplier);
    uint32_t extension = static_cast<uint32_t>(opnd[slots_of(format)]);
    unpack(format, opnd + slots_of(format) + 1, &product);
    // A zero multiplier stays zero: the extension extends a fraction only
    // when there is one (it has no hidden bit of its own).
    if (multiplier.fraction != 0) {
        // The extension goes directly below the last fraction bit of the format: bits 39:32 for F,
        // 7:0 for D and 10:0 for G, where it is taken from bits 15:5 of the operand.
        switch (format) {
        case FORMAT_F:
            multiplier.fraction |= static_cast<uint64_t>(extension & 0xFF) << 32;
            break;
        case FORMAT_D:
            multiplier.fraction |= extension & 0xFF;
            break;
        case FORMAT_G:
            multiplier.fraction |= (extension >> 5) & 0x7FF;
            break;
        }
    }
    // EMODF forms its product from the upper halves and keeps 32 bits of it.
    bool full = format != FORMAT_F;
    fp_multiply(&product, &multiplier, full, bias_of(format), 0, full ? 0 : 0xFFFFFFFF);
    // The integer is split off the unrounded product. Rounding the remaining fraction afterwards
    // may carry it up to 1.0, but that never changes the integer already stored.
    fp_split_integer(&product, bias_of(format), integer, overflow);
    *overflow = *overflow ? static_cast<int32_t>(FP_CC_V) : 0;
    return round_pack(format, product, rh);
}

// POLY: Horner's rule over the coefficient table, rounding every step to the
// format.  POLYF keeps 31 fraction bits of the product and the sum, POLYD and
// POLYG 63.
void polynomial(FpFormat format, const int32_t *opnd, int32_t access_mask, uint32_t regs[6])
{
    int slots = slots_of(format);
    // After the argument's slots come the degree, of which only the low 16 bits count, and the
    // address of the table.
    uint32_t degree = static_cast<uint32_t>(opnd[slots]) & 0xFFFF;
    uint32_t table = static_cast<uint32_t>(opnd[slots + 1]);
    if (degree > 31)
        fp_reserved_operand_fault();
    fp_unpacked argument, value, coefficient;
    unpack(format, opnd, &argument);

    bool full = format != FORMAT_F;
    // The masks name the bits to clear. For F they cover bits 32:0, leaving 63:33, which is 31
    // bits; for D and G they cover bit 0 alone.
    uint32_t mask_high = full ? 0 : 1;
    uint32_t mask_low = full ? 1 : 0xFFFFFFFF;
    uint32_t step = 4 * static_cast<uint32_t>(slots);
    int32_t coefficient_words[2] = {0, 0};
    // Each call reads one coefficient and moves table past it, so calls must follow table order. A
    // reserved coefficient faults in unpack.
    auto read_coefficient = [&](fp_unpacked *out) {
        for (int i = 0; i < slots; i++)
            coefficient_words[i] = static_cast<int32_t>(fp_read_data_longword(table + 4 * i, access_mask));
        table += step;
        unpack(format, coefficient_words, out);
    };

    uint32_t high = 0;
    read_coefficient(&value);
    uint32_t result = round_pack(format, value, &high);
    // The highest-order coefficient comes first: degree 2 computes (c0*x + c1)*x + c2. That takes
    // degree + 1 reads, one before the loop and one per pass.
    for (uint32_t i = 0; i < degree; i++) {
        int32_t packed[2] = {static_cast<int32_t>(result), static_cast<int32_t>(high)};
        // The value is unpacked again from its packed form so that the rounding of the previous
        // step, or an underflow to zero, takes effect in the next one.
        unpack(format, packed, &value);
        // fp_multiply takes the high mask first, while fp_add below takes the low mask first;
        // swapping them would clear the wrong bits.
        fp_multiply(&value, &argument, full, bias_of(format), mask_high, mask_low);
        read_coefficient(&coefficient);
        if (value.fraction == 0)
            value = coefficient;
        else
            fp_add(&value, &coefficient, mask_low, mask_high);
        result = round_pack(format, value, &high);
    }
    // The registers are written only after the last step. The fourth gets the address just past
    // the last coefficient, and F leaves the last two untouched.
    regs[0] = result;
    regs[1] = full ? high : 0;
    regs[2] = 0;
    regs[3] = table;
    if (full) {
        regs[4] = 0;
        regs[5] = 0;
    }
}

} // namespace

// --- Unpacking ---------------------------------------------------------------

void fp_unpack_f(uint32_t first, fp_unpacked *out)
{
    // The sign is bit 15, the exponent bits 14:7 and the top of the fraction bits 6:0; the rest of
    // the fraction is in the upper word. For 1.0, stored as 0x4080, this gives exponent 129 and,
    // with the hidden bit 0x80 put back, only fraction bit 63 set.
    uint32_t exponent = (first >> 7) & 0xFF;
    if (unpack_zero(first, exponent, out))
        return;
    out->sign = first & SIGN_BIT;
    out->exponent = static_cast<int32_t>(exponent);
    out->fraction = (static_cast<uint64_t>((first & 0x7F) | 0x80) << 56) | (static_cast<uint64_t>(first >> 16) << 40);
}

// D shares the first longword's layout with F and only adds fraction bits 39:8. The second
// longword is ignored for a zero, which would otherwise gain a fraction.
void fp_unpack_d(uint32_t first, uint32_t second, fp_unpacked *out)
{
    fp_unpack_f(first, out);
    if (out->fraction != 0)
        out->fraction |= (static_cast<uint64_t>(second & 0xFFFF) << 24) | (static_cast<uint64_t>(second >> 16) << 8);
}

void fp_unpack_g(uint32_t first, uint32_t second, fp_unpacked *out)
{
    // G has three more exponent bits than F, so the first word holds only four fraction bits and
    // the hidden bit is 0x10, shifted by 59 to reach bit 63.
    uint32_t exponent = (first >> 4) & 0x7FF;
    if (unpack_zero(first, exponent, out))
        return;
    out->sign = first & SIGN_BIT;
    out->exponent = static_cast<int32_t>(exponent);
    out->fraction = (static_cast<uint64_t>((first & 0xF) | 0x10) << 59) | (static_cast<uint64_t>(first >> 16) << 43) |
                    (static_cast<uint64_t>(second & 0xFFFF) << 27) | (static_cast<uint64_t>(second >> 16) << 11);
}

// --- Normalising, rounding and packing ----------------------------------------

void fp_normalize(fp_unpacked *value)
{
    // Each mask covers the top 2, 4, 8, 16 or 32 bits, and its shift is half that width. The first
    // match therefore never pushes a set bit out at the top.
    static constexpr struct {
        uint64_t mask;
        int shift;
    } steps[] = {
        {0xC000000000000000ull, 1}, {0xF000000000000000ull, 2}, {0xFF00000000000000ull, 4},
        {0xFFFF000000000000ull, 8}, {0xFFFFFFFF00000000ull, 16},
    };
    if (value->fraction == 0) {
        set_zero(value);
        return;
    }
    // A fraction with only bit 40 set is shifted by 16, 4, 2 and 1, 23 places in all, and the
    // exponent drops by 23. It may go below zero here; round_and_check deals with that later.
    while ((value->fraction & FRACTION_MSB) == 0) {
        int shift = 32;
        for (const auto &step : steps) {
            if (value->fraction & step.mask) {
                shift = step.shift;
                break;
            }
        }
        value->fraction <<= shift;
        value->exponent -= shift;
    }
}

// Packs F when rh is null and D otherwise. The value is taken by copy, so rounding does not alter
// the caller's.
uint32_t fp_round_pack_fd(fp_unpacked value, uint32_t *rh)
{
    if (rh != nullptr)
        *rh = 0;
    if (!round_and_check(&value, rh != nullptr ? ROUND_D : ROUND_F, MAX_EXPONENT_FD))
        return 0;
    uint64_t f = value.fraction;
    if (rh != nullptr)
        *rh = pack_d_second(f);
    // Bit 63 is dropped because the format implies it. The sign is already at its packed position,
    // bit 15.
    return value.sign | (static_cast<uint32_t>(value.exponent) << 7) | static_cast<uint32_t>((f >> 56) & 0x7F) |
           static_cast<uint32_t>(((f >> 40) & 0xFFFF) << 16);
}

// rh must not be null. It is cleared first so that a zero result has both longwords 0.
uint32_t fp_round_pack_g(fp_unpacked value, uint32_t *rh)
{
    *rh = 0;
    if (!round_and_check(&value, ROUND_G, MAX_EXPONENT_G))
        return 0;
    uint64_t f = value.fraction;
    *rh = static_cast<uint32_t>(((f >> 27) & 0xFFFF) | (((f >> 11) & 0xFFFF) << 16));
    return value.sign | (static_cast<uint32_t>(value.exponent) << 4) | static_cast<uint32_t>((f >> 59) & 0xF) |
           static_cast<uint32_t>(((f >> 43) & 0xFFFF) << 16);
}

// --- Arithmetic core -----------------------------------------------------------

void fp_add(fp_unpacked *a, const fp_unpacked *b_in, uint32_t mask_low, uint32_t mask_high)
{
    // A copy is needed because the operands may be swapped and the caller's b is const.
    fp_unpacked b = *b_in;
    if (b.fraction == 0)
        return;
    if (a->fraction == 0) {
        *a = b;
        return;
    }
    // The larger magnitude goes into a, so the exponent difference is never negative, the
    // subtraction cannot go below zero, and the result takes the sign of a.
    if (a->exponent < b.exponent || (a->exponent == b.exponent && a->fraction < b.fraction)) {
        fp_unpacked t = *a;
        *a = b;
        b = t;
    }
    uint32_t d = static_cast<uint32_t>(a->exponent - b.exponent);
    uint64_t keep = ~((static_cast<uint64_t>(mask_high) << 32) | mask_low);
    if (a->sign == b.sign) {
        // Shifting a 64-bit value by 64 or more is undefined in C++, so an addend that far down is
        // set to 0 explicitly.
        uint64_t addend = d >= 64 ? 0 : b.fraction >> d;
        uint64_t sum = a->fraction + addend;
        if (sum < addend) { // carry out: one more integer bit
            sum = (sum >> 1) | FRACTION_MSB;
            a->exponent += 1;
        }
        // No normalising is needed here: a had bit 63 set, and adding can only keep it or carry
        // out of it.
        a->fraction = sum & keep;
        return;
    }
    uint64_t sum;
    // Equal exponents need no alignment, and the general branch would shift by 64 - 0. Equal
    // fractions give 0, which fp_normalize turns into a zero with sign 0.
    if (d == 0) {
        sum = a->fraction - b.fraction;
    } else {
        // -b shifted right with ones coming in from the left: bits shifted
        // out still borrow one from a (all ones when d >= 64: a sticky borrow).
        uint64_t negated = ~0ull;
        // With d = 1 and a fraction of 0x8000000000000001 this yields 0xBFFFFFFFFFFFFFFF, which is
        // minus 0x4000000000000001: the bit shifted out has rounded the amount subtracted up by
        // one.
        if (d < 64)
            negated = ((0 - b.fraction) >> d) | (~0ull << (64 - d));
        sum = a->fraction + negated;
    }
    a->fraction = sum & keep;
    fp_normalize(a);
}

void fp_multiply(fp_unpacked *a, const fp_unpacked *b, bool full_precision, int32_t bias, uint32_t mask_high,
                 uint32_t mask_low)
{
    if (a->fraction == 0 || b->fraction == 0) {
        set_zero(a);
        return;
    }
    a->sign ^= b->sign;
    // Both exponents include the bias, so one of the two is taken out again.
    a->exponent = a->exponent + b->exponent - bias;
    uint64_t product;
    if (full_precision)
        product = static_cast<uint64_t>((static_cast<unsigned __int128>(a->fraction) * b->fraction) >> 64);
    else
        product = (a->fraction >> 32) * (b->fraction >> 32);
    // Two fractions of at least 1/2 give a product of at least 1/4, so normalising shifts by at
    // most one place unless the mask removes leading bits. The mask is applied first, at the
    // product's original alignment.
    a->fraction = product & ~((static_cast<uint64_t>(mask_high) << 32) | mask_low);
    fp_normalize(a);
}

void fp_divide(const fp_unpacked *divisor, fp_unpacked *a, int quotient_bits, int32_t bias)
{
    // Nothing below copes with a zero divisor, so this test has to come before the others; 0/0
    // faults too.
    if (divisor->fraction == 0)
        fp_arithmetic_fault(FP_FAULT_DIVIDE_BY_ZERO);
    if (a->fraction == 0) {
        set_zero(a);
        return;
    }
    a->sign ^= divisor->sign;
    // Subtracting the exponents cancels the bias, which is added back. The extra 1 is there
    // because the first quotient bit is the units digit yet ends up in bit 63, which is worth one
    // half.
    a->exponent = a->exponent - divisor->exponent + bias + 1;
    // Both fractions are halved so that doubling the remainder stays within 64 bits. Unpacked
    // operands have at least eight zero bits at the bottom, so nothing is lost.
    uint64_t d = divisor->fraction >> 1;
    uint64_t remainder = a->fraction >> 1;
    uint64_t quotient = 0;
    int produced = 0;
    // The division stops early once it is exact. For 1.0 / 1.0 a single bit is produced, and the
    // shift by 64 - 1 puts it in bit 63.
    while (produced < quotient_bits && remainder != 0) {
        quotient <<= 1;
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
        remainder <<= 1;
        produced++;
    }
    a->fraction = quotient << (64 - produced);
    fp_normalize(a);
}

// Leaves the fraction in value, with its sign, and returns the low 32 bits of the integer part,
// negated for a negative value. Overflow is reported as 1 or 0, not as a condition code.
void fp_split_integer(fp_unpacked *value, int32_t bias, int32_t *integer, int32_t *overflow)
{
    *integer = 0;
    *overflow = 0;
    if (value->exponent <= bias)
        return; // below 1: no integer part, the value is all fraction
    int32_t places = value->exponent - bias; // integer bits
    uint64_t whole;
    if (places <= 64) {
        // For 2.5 the fraction is 0xA000000000000000 and places is 2: whole becomes 2, and the
        // remaining 0x8000000000000000 with exponent equal to the bias is 0.5.
        whole = value->fraction >> (64 - places);
        // A negative value may reach 2^31 because -2^31 fits in a longword.
        uint64_t limit = value->sign ? 0x80000000ull : 0x7FFFFFFFull;
        *overflow = places > 32 || (places == 32 && whole > limit);
        value->fraction = places == 64 ? 0 : value->fraction << places;
        value->exponent = bias;
    } else {
        *overflow = 1;
        // All fraction bits are integer bits here, and only the low 32 are kept. From 96 places on
        // they have all moved above bit 31, so the result is 0.
        whole = places < 96 ? static_cast<uint32_t>(value->fraction << (places - 64)) : 0;
        value->fraction = 0;
    }
    uint32_t low = static_cast<uint32_t>(whole);
    *integer = static_cast<int32_t>(value->sign ? 0u - low : low);
    fp_normalize(value);
}

// --- Moves, negation, comparison -------------------------------------------------

int32_t vax_op_movf_check(int32_t first)
{
    return static_cast<int32_t>(move_check(EXPONENT_MASK_FD, static_cast<uint32_t>(first)));
}

int32_t vax_op_movg_check(int32_t first)
{
    return static_cast<int32_t>(move_check(EXPONENT_MASK_G, static_cast<uint32_t>(first)));
}

int32_t vax_op_mnegf(int32_t first)
{
    first = vax_op_movf_check(first);
    // Flipping the sign of a zero would create the reserved operand, so zero is returned as it is.
    return first != 0 ? first ^ static_cast<int32_t>(SIGN_BIT) : 0;
}

int32_t vax_op_mnegg(int32_t first)
{
    first = vax_op_movg_check(first);
    return first != 0 ? first ^ static_cast<int32_t>(SIGN_BIT) : 0;
}

// F and D share this entry because their sign and exponent lie in the same places of the first
// word.
int32_t vax_op_cmp_fd(int32_t a_first, int32_t a_second, int32_t b_first, int32_t b_second)
{
    return static_cast<int32_t>(compare(EXPONENT_MASK_FD, static_cast<uint32_t>(a_first), static_cast<uint32_t>(a_second),
                                        static_cast<uint32_t>(b_first), static_cast<uint32_t>(b_second)));
}

int32_t vax_op_cmp_g(int32_t a_first, int32_t a_second, int32_t b_first, int32_t b_second)
{
    return static_cast<int32_t>(compare(EXPONENT_MASK_G, static_cast<uint32_t>(a_first), static_cast<uint32_t>(a_second),
                                        static_cast<uint32_t>(b_first), static_cast<uint32_t>(b_second)));
}

// --- Conversions -------------------------------------------------------------------

namespace {

// Bit 0x100 is tested first and selects G whatever bit 0x20 says; thus 0x14C is G, 0x6C is D and
// 0x4C is F.
FpFormat format_of_opcode(uint32_t opcode)
{
    return (opcode & 0x100) ? FORMAT_G : (opcode & 0x20) ? FORMAT_D : FORMAT_F;
}

} // namespace

int32_t vax_op_cvt_int_float(int32_t integer, int32_t *rh, uint32_t opcode)
{
    static constexpr int sign_shift[] = {24, 16, 0, 0}; // byte, word, longword
    FpFormat format = format_of_opcode(opcode);
    int shift = sign_shift[opcode & 3];
    // Shifting up and back sign-extends the operand and ignores its upper bits: a byte of 0xFF
    // becomes -1.
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(integer) << shift) >> shift;
    fp_unpacked r;
    set_zero(&r);
    if (value != 0) {
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (value < 0) {
            r.sign = SIGN_BIT;
            // The unsigned negation also handles -2^31, whose magnitude 0x80000000 has no signed
            // form.
            magnitude = 0u - magnitude;
        }
        // The magnitude sits in the upper half as a fraction of 2^32, hence the exponent of 32.
        // For 1, normalising shifts by 31 and leaves bias + 1.
        r.exponent = bias_of(format) + 32;
        r.fraction = static_cast<uint64_t>(magnitude) << 32;
        fp_normalize(&r);
    }
    return static_cast<int32_t>(round_pack(format, r, unsigned_slot(rh)));
}

int32_t vax_op_cvt_float_int(const int32_t *opnd, int32_t *overflow, uint32_t opcode)
{
    // Indexed by the low two opcode bits: byte, word, longword truncated and longword rounded.
    static constexpr uint64_t limits[] = {0x7F, 0x7FFF, 0x7FFFFFFF, 0x7FFFFFFF};
    FpFormat format = format_of_opcode(opcode);
    uint32_t size = opcode & 3;
    fp_unpacked r;
    unpack(format, opnd, &r);
    *overflow = 0;
    int32_t e = r.exponent - bias_of(format); // value = 0.fraction * 2^e
    // A negative e means a magnitude below 1/2, which gives 0 even when rounding.
    if (r.fraction == 0 || e < 0)
        return 0;
    uint64_t magnitude;
    if (e <= 63) {
        // For 2.5, e is 2 and the shift leaves 5; rounding makes it 6 and the final halving gives
        // 3, while truncation gives 2.
        magnitude = r.fraction >> (63 - e); // one bit below the radix point
        if (size == 3)
            magnitude += 1; // round half away from zero
        magnitude >>= 1;
        // The limit is one higher for negative values, so -128 fits a byte. On overflow the low
        // bits are still returned.
        if (magnitude > limits[size] + (r.sign ? 1 : 0))
            *overflow = FP_CC_V;
    } else {
        *overflow = FP_CC_V;
        magnitude = e <= 95 ? static_cast<uint32_t>(r.fraction << (e - 64)) : 0;
    }
    uint32_t low = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(r.sign ? 0u - low : low);
}

int32_t vax_op_cvtdf(const int32_t *opnd)
{
    fp_unpacked r;
    unpack(FORMAT_D, opnd, &r);
    // The null pointer selects F rounding, which can carry a large D value past the F range and
    // raise the overflow fault.
    return static_cast<int32_t>(fp_round_pack_fd(r, nullptr));
}

int32_t vax_op_cvtfg(const int32_t *opnd, int32_t *rh)
{
    fp_unpacked r;
    unpack(FORMAT_F, opnd, &r);
    // The fraction needs no conversion because both formats unpack to the same alignment; only the
    // bias differs. Zero is left in its all-zero form.
    if (r.fraction != 0)
        r.exponent += FP_BIAS_G_MINUS_F;
    return static_cast<int32_t>(fp_round_pack_g(r, unsigned_slot(rh)));
}

int32_t vax_op_cvtgf(const int32_t *opnd)
{
    fp_unpacked r;
    unpack(FORMAT_G, opnd, &r);
    // G covers a wider range, so the rebased exponent may fall outside F's; the packer then
    // reports overflow or handles the underflow.
    if (r.fraction != 0)
        r.exponent -= FP_BIAS_G_MINUS_F;
    return static_cast<int32_t>(fp_round_pack_fd(r, nullptr));
}

// --- Arithmetic instructions --------------------------------------------------------

int32_t vax_op_addf(const int32_t *opnd, int32_t *rh, bool subtract)
{
    return static_cast<int32_t>(add(FORMAT_F, opnd, unsigned_slot(rh), subtract));
}

// rh must point to a slot, since a null one would make the packer round to F.
int32_t vax_op_addd(const int32_t *opnd, int32_t *rh, bool subtract)
{
    return static_cast<int32_t>(add(FORMAT_D, opnd, unsigned_slot(rh), subtract));
}

int32_t vax_op_addg(const int32_t *opnd, int32_t *rh, bool subtract)
{
    return static_cast<int32_t>(add(FORMAT_G, opnd, unsigned_slot(rh), subtract));
}

int32_t vax_op_mulf(const int32_t *opnd, int32_t *rh)
{
    return static_cast<int32_t>(multiply(FORMAT_F, opnd, unsigned_slot(rh)));
}

int32_t vax_op_muld(const int32_t *opnd, int32_t *rh)
{
    return static_cast<int32_t>(multiply(FORMAT_D, opnd, unsigned_slot(rh)));
}

int32_t vax_op_mulg(const int32_t *opnd, int32_t *rh)
{
    return static_cast<int32_t>(multiply(FORMAT_G, opnd, unsigned_slot(rh)));
}

int32_t vax_op_divf(const int32_t *opnd, int32_t *rh)
{
    return static_cast<int32_t>(divide(FORMAT_F, opnd, unsigned_slot(rh)));
}

int32_t vax_op_divd(const int32_t *opnd, int32_t *rh)
{
    return static_cast<int32_t>(divide(FORMAT_D, opnd, unsigned_slot(rh)));
}

int32_t vax_op_divg(const int32_t *opnd, int32_t *rh)
{
    return static_cast<int32_t>(divide(FORMAT_G, opnd, unsigned_slot(rh)));
}

// opnd holds the multiplier, the extension and the multiplicand in slots 0, 1 and 2; for D and G
// they start at slots 0, 2 and 3.
int32_t vax_op_emodf(const int32_t *opnd, int32_t *rh, int32_t *integer, int32_t *overflow)
{
    return static_cast<int32_t>(extended_modulus(FORMAT_F, opnd, unsigned_slot(rh), integer, overflow));
}

int32_t vax_op_emodd(const int32_t *opnd, int32_t *rh, int32_t *integer, int32_t *overflow)
{
    return static_cast<int32_t>(extended_modulus(FORMAT_D, opnd, unsigned_slot(rh), integer, overflow));
}

int32_t vax_op_emodg(const int32_t *opnd, int32_t *rh, int32_t *integer, int32_t *overflow)
{
    return static_cast<int32_t>(extended_modulus(FORMAT_G, opnd, unsigned_slot(rh), integer, overflow));
}

// Only the first four registers are written for F, while the D and G forms write all six.
void fp_polyf(const int32_t *opnd, int32_t access_mask, int32_t regs[6])
{
    polynomial(FORMAT_F, opnd, access_mask, unsigned_slot(regs));
}

void fp_polyd(const int32_t *opnd, int32_t access_mask, int32_t regs[6])
{
    polynomial(FORMAT_D, opnd, access_mask, unsigned_slot(regs));
}

void fp_polyg(const int32_t *opnd, int32_t access_mask, int32_t regs[6])
{
    polynomial(FORMAT_G, opnd, access_mask, unsigned_slot(regs));
}

// --- Extended integer arithmetic ------------------------------------------------------

int32_t vax_op_ashq(const int32_t *opnd, int32_t *high, int32_t *overflow)
{
    // The count is a signed byte: 0xFF means one place right and 0x80 means 128 places right.
    uint32_t count = static_cast<uint32_t>(opnd[0]) & 0xFF;
    int64_t source = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(opnd[2])) << 32) |
                                          static_cast<uint32_t>(opnd[1]));
    int64_t result;
    *overflow = 0;
    if (count & 0x80) {
        uint32_t shift = 256 - count;
        // Beyond 63 places only copies of the sign remain, and C++ does not define such a shift.
        result = shift > 63 ? (source < 0 ? -1 : 0) : source >> shift;
    } else if (count < 64) {
        result = static_cast<int64_t>(static_cast<uint64_t>(source) << count);
        // Shifting back reveals lost bits or a changed sign: 0x4000000000000000 shifted left by
        // one returns as 0xC000000000000000, so V is set.
        if ((result >> count) != source)
            *overflow = FP_CC_V;
    } else {
        result = 0;
        if (source != 0)
            *overflow = FP_CC_V;
    }
    *high = static_cast<int32_t>(static_cast<uint64_t>(result) >> 32);
    return static_cast<int32_t>(result);
}

// Divides the quadword in slots 1 and 2, low longword first, by slot 0. Overflow is set in
// advance, so each early return reports V, a remainder of 0 and the dividend's low longword as
// quotient.
int32_t vax_op_ediv(const int32_t *opnd, int32_t *remainder, int32_t *overflow)
{
    int32_t divisor = opnd[0];
    int64_t dividend = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(opnd[2])) << 32) |
                                            static_cast<uint32_t>(opnd[1]));
    *remainder = 0;
    *overflow = FP_CC_V;
    if (divisor == 0)
        return opnd[1];
    // Working on unsigned magnitudes avoids signed overflow for the most negative divisor or
    // dividend.
    uint64_t divisor_magnitude = divisor < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(divisor))
                                             : static_cast<uint64_t>(divisor);
    uint64_t dividend_magnitude =
        dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend);
    // A high half at least as large as the divisor means a quotient of 2^32 or more, so the
    // division is skipped.
    if ((dividend_magnitude >> 32) >= divisor_magnitude)
        return opnd[1];
    uint64_t quotient = dividend_magnitude / divisor_magnitude;
    uint64_t rest = dividend_magnitude % divisor_magnitude;
    bool negative = (divisor < 0) != (dividend < 0);
    // The quotient must also fit a signed longword, where -2^31 is allowed but +2^31 is not.
    if (quotient > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return opnd[1];
    *overflow = 0;
    *remainder = static_cast<int32_t>(dividend < 0 ? 0u - static_cast<uint32_t>(rest) : static_cast<uint32_t>(rest));
    // The quotient truncates toward zero and the remainder takes the dividend's sign: -7 / 2 gives
    // -3 and -1.
    return static_cast<int32_t>(negative ? 0u - static_cast<uint32_t>(quotient) : static_cast<uint32_t>(quotient));
}
