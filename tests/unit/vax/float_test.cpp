// The floating-point core and the extended integer instructions, checked
// with exact bit patterns and against an exact integer reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>

#include "vax/vax_float.h"

namespace {

// --- The CPU side, as the core sees it ---------------------------------------

struct Fault {
    // When this is set the code below carries no information; fault_of then reports RESERVED
    // instead of the code.
    bool reserved_operand;
    int32_t code;
};

// Read by the core through fp_current_psl. Tests set it to FP_PSL_FU to turn underflow from a zero
// result into a fault, and must clear it again before they expect zeros.
uint32_t test_psl = 0;
std::map<uint32_t, uint32_t> test_memory; // longword-aligned guest data
std::vector<uint32_t> test_reads;          // addresses read, in order

} // namespace

// The hooks from here to fp_read_data_longword stand outside the unnamed namespace because the
// core links against them by name. This one throws, so control leaves the core at the point of the
// fault and nothing after the call runs; fault_of catches it.
void fp_reserved_operand_fault()
{
    throw Fault{true, 0};
}

// Passes the core's fault code through unchanged, so that a test can tell overflow, underflow and
// divide by zero apart.
void fp_arithmetic_fault(int32_t code)
{
    throw Fault{false, code};
}

uint32_t fp_current_psl()
{
    return test_psl;
}

// Looks the address up exactly as given, so just the longword addresses that a test stored are
// readable. The access mask is ignored.
uint32_t fp_read_data_longword(uint32_t va, int32_t access_mask)
{
    // Logged before the lookup, so that an address which then faults is in the list too.
    test_reads.push_back(va);
    auto it = test_memory.find(va);
    if (it == test_memory.end())
        throw Fault{false, -1}; // stands for an access fault
    return it->second;
}

namespace {

// Has to differ from 0 (no fault), from the -1 of a failed memory read and from the FP_FAULT
// codes, since fault_of returns them all through one integer.
constexpr int32_t RESERVED = -100; // expected fault: reserved operand

// Runs f, returning 0 when it completed, else the fault (RESERVED or the code).
template <typename F> int32_t fault_of(F f)
{
    // The value that f computes is dropped; a caller that needs both the result and the absence of
    // a fault checks the result in a separate call.
    try {
        f();
    } catch (const Fault &fault) {
        return fault.reserved_operand ? RESERVED : fault.code;
    }
    return 0;
}

class FloatTest : public testing::Test {
protected:
    // The simulated PSL, memory and read log are globals and outlive a fixture object, so each
    // test has to start by resetting them.
    void SetUp() override
    {
        test_psl = 0;
        test_memory.clear();
        test_reads.clear();
    }
};

// --- An independent encoder: value = (-1)^neg * m * 2^e, m exact -------------

struct Format {
    const char *name;
    // Includes the leading 1 that is not stored in memory, so the stored fraction is one bit
    // shorter.
    int precision; // significant bits
    // The exponent field of m * 2^e is e + precision + bias. For 1.0 in F, m is 2^23 and e is -23,
    // which gives -23 + 24 + 128 = 129.
    int bias;
    int exponent_bits;
    // Largest exponent field. Field 0 is no ordinary exponent: with the sign clear it means zero,
    // with the sign set it is a reserved operand.
    int max_exponent;
};

// D has F's sign and exponent layout with 32 more fraction bits, so a value exact in F has the
// same first longword in both. G gives three fraction bits to a wider exponent.
constexpr Format F_FMT{"F", 24, 128, 8, 255};
constexpr Format D_FMT{"D", 56, 128, 8, 255};
constexpr Format G_FMT{"G", 53, 1024, 11, 2047};

// The two longwords as they lie in memory, lower address first. F values keep second at 0, so one
// comparison serves the three formats.
struct Packed {
    uint32_t first;
    uint32_t second;
    bool operator==(const Packed &) const = default;
};

Packed packed(int32_t first, int32_t second)
{
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
}

// GoogleTest uses this to print both encodings in hex when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Packed &p)
{
    char text[32];
    snprintf(text, sizeof text, "%08X %08X", p.first, p.second);
    return os << text;
}

// Position of the highest set bit plus one: 8 gives 4, and 0 gives 0. The standard library's
// helpers need not accept 128-bit operands, hence the loop.
int bit_length(unsigned __int128 m)
{
    int n = 0;
    while (m != 0) {
        m >>= 1;
        n++;
    }
    return n;
}

// The memory encoding of m * 2^e (m normalised to the precision by the
// caller), built from the words: the first word holds sign, exponent and the
// leading stored fraction bits.
Packed encode(const Format &fmt, bool negative, uint64_t m, int e)
{
    // Zero has a single clean encoding; the sign is dropped, because a set sign with exponent 0
    // would be a reserved operand.
    if (m == 0)
        return {0, 0};
    int stored = fmt.precision - 1;
    // Removes the leading 1, which the format implies. This is right only when m fills the whole
    // precision.
    uint64_t field = m & ((1ull << stored) - 1);
    // No range check is made here. Callers have to keep the field between 1 and max_exponent, or
    // it would spill into the sign bit or read as zero; round_exact checks this before it calls.
    uint32_t biased = static_cast<uint32_t>(e + fmt.precision + fmt.bias);
    // The first word has 15 bits beside the sign: F and D leave 7 for the fraction, G leaves 4.
    // The other words then hold 16 bits for F and 48 for D and G.
    int first_word_bits = 15 - fmt.exponent_bits; // fraction bits in word 0
    int below = stored - first_word_bits;         // fraction bits in the other words
    uint32_t word0 = (negative ? 0x8000u : 0) | (biased << first_word_bits) |
                     static_cast<uint32_t>(field >> below);
    uint64_t rest = field & ((1ull << below) - 1); // 16 (F) or 48 (D, G) bits
    // F is complete with two words. Pi has m = 0xC90FDB and e = -22: the exponent field is 130,
    // the first word 0x4100 | 0x49 = 0x4149 and the rest 0x0FDB, which together make 0x0FDB4149.
    if (below == 16)
        return {word0 | static_cast<uint32_t>(rest << 16), 0};
    // The 16-bit words go to memory from most to least significant, while each longword is
    // little-endian. The more significant word of a pair therefore lands in the low half.
    uint32_t word1 = static_cast<uint32_t>(rest >> 32), word2 = static_cast<uint32_t>(rest >> 16) & 0xFFFF,
             word3 = static_cast<uint32_t>(rest) & 0xFFFF;
    return {word0 | (word1 << 16), word2 | (word3 << 16)};
}

// An exact value of the reference: (-1)^negative * m * 2^e.
struct Exact {
    // Unlike encode's input, m here may have any length; round_exact brings it to the precision.
    bool negative;
    unsigned __int128 m;
    int e;
};

// Rounds as the VAX does (half of the last kept bit added to the magnitude)
// and encodes; returns false when the exponent leaves the format's range.
bool round_exact(const Format &fmt, Exact x, Packed *out)
{
    if (x.m == 0) {
        *out = {0, 0};
        return true;
    }
    // Too long a magnitude is rounded, too short a one is shifted up, which changes no value.
    // Either way m ends with exactly precision bits, as encode requires.
    int length = bit_length(x.m);
    if (length > fmt.precision) {
        int shift = length - fmt.precision;
        // Adding half of the last kept unit and truncating sends ties away from zero. In F, 2^24 +
        // 1 has 25 bits: shift is 1, and (16777217 + 1) >> 1 = 8388609 with e = 1, which is
        // 16777218.
        x.m = (x.m + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift;
        x.e += shift;
        // Rounding can carry out of the top, as when 24 ones become 2^24. The value is then a
        // power of two, so the shift loses nothing.
        if (bit_length(x.m) > fmt.precision) {
            x.m >>= 1;
            x.e += 1;
        }
    } else {
        x.m <<= fmt.precision - length;
        x.e -= fmt.precision - length;
    }
    // Checked after rounding, because the carry above can lift a value just below the limit out of
    // the range.
    int biased = x.e + fmt.precision + fmt.bias;
    if (biased < 1 || biased > fmt.max_exponent)
        return false;
    *out = encode(fmt, x.negative, static_cast<uint64_t>(x.m), x.e);
    return true;
}

// A host double that is exact in the format, as its encoding.
Packed from_double(const Format &fmt, double v)
{
    // Catches -0.0 as well, which compares equal to 0 and becomes the clean zero.
    if (v == 0)
        return {0, 0};
    int e2;
    double mant = std::frexp(std::fabs(v), &e2); // v = mant * 2^e2, mant in [0.5, 1)
    // A host double has 53 significant bits, so no more are taken from it. D's remaining three low
    // bits are filled with zeros below.
    uint64_t m = static_cast<uint64_t>(std::ldexp(mant, fmt.precision < 53 ? fmt.precision : 53));
    int e = e2 - (fmt.precision < 53 ? fmt.precision : 53);
    if (fmt.precision > 53) {
        m <<= fmt.precision - 53;
        e -= fmt.precision - 53;
    }
    // Converts the taken bits back and compares them with the input. Without this, a test constant
    // that F cannot hold, such as 2^24 + 1, would be truncated unnoticed and make the expected
    // value wrong.
    EXPECT_EQ(std::ldexp(static_cast<double>(m >> (fmt.precision > 53 ? fmt.precision - 53 : 0)),
                         e + (fmt.precision > 53 ? fmt.precision - 53 : 0)),
              std::fabs(v))
        << "not exact in " << fmt.name << ": " << v;
    return encode(fmt, v < 0, m, e);
}

// F, D and G write expected values as plain numbers. They hold only for values exact in the
// format; others fail the check in from_double.
Packed F(double v)
{
    return from_double(F_FMT, v);
}
Packed D(double v)
{
    return from_double(D_FMT, v);
}
Packed G(double v)
{
    return from_double(G_FMT, v);
}

// --- Encodings -----------------------------------------------------------------

TEST_F(FloatTest, EncoderMatchesKnownPatterns)
{
    // These literal patterns pin the encoder down without calling the core. The later tests build
    // their expected values with it, so an error in it would otherwise hide or fake errors in the
    // core.
    EXPECT_EQ(F(1.0), (Packed{0x00004080, 0}));
    EXPECT_EQ(F(-1.0), (Packed{0x0000C080, 0}));
    EXPECT_EQ(F(0.5), (Packed{0x00004000, 0}));
    EXPECT_EQ(F(2.5), (Packed{0x00004120, 0}));
    EXPECT_EQ(from_double(F_FMT, 3.14159274101257324), (Packed{0x0FDB4149, 0})); // pi in F
    EXPECT_EQ(D(1.0), (Packed{0x00004080, 0}));
    EXPECT_EQ(G(1.0), (Packed{0x00004010, 0}));
    EXPECT_EQ(G(-2.0), (Packed{0x0000C020, 0}));
    // 1 + 2^-55 in D: the last stored bit is bit 16 of the second longword.
    EXPECT_EQ(encode(D_FMT, false, (1ull << 55) | 1, -55), (Packed{0x00004080, 0x00010000}));
    // 1 + 2^-52 in G.
    EXPECT_EQ(encode(G_FMT, false, (1ull << 52) | 1, -52), (Packed{0x00004010, 0x00010000}));
}

TEST_F(FloatTest, UnpackForms)
{
    // The unpacked fraction is left-justified with the leading 1 at bit 63, whatever the format.
    // That is why 1.0 gives 0x8000000000000000, and why the largest values show 24, 56 or 53 ones
    // from the top.
    fp_unpacked u;
    fp_unpack_f(0x00004080, &u);
    EXPECT_EQ(u.sign, 0u);
    EXPECT_EQ(u.exponent, 129);
    EXPECT_EQ(u.fraction, 0x8000000000000000ull);
    fp_unpack_f(0xFFFFFFFF & 0xFFFF7FFF, &u); // largest F
    EXPECT_EQ(u.exponent, 255);
    EXPECT_EQ(u.fraction, 0xFFFFFF0000000000ull);
    fp_unpack_d(0xFFFF7FFF, 0xFFFFFFFF, &u);
    EXPECT_EQ(u.fraction, 0xFFFFFFFFFFFFFF00ull);
    fp_unpack_g(0xFFFF7FFF, 0xFFFFFFFF, &u);
    EXPECT_EQ(u.exponent, 2047);
    EXPECT_EQ(u.fraction, 0xFFFFFFFFFFFFF800ull);
    fp_unpack_d(0x00004080, 0x00010000, &u); // D's last bit is fraction bit 8
    EXPECT_EQ(u.fraction, 0x8000000000000100ull);
    fp_unpack_g(0x00004010, 0x00010000, &u); // G's last bit is fraction bit 11
    EXPECT_EQ(u.fraction, 0x8000000000000800ull);

    // Dirty zeros unpack as true zeros; a set sign with exponent 0 is reserved.
    fp_unpack_g(0x1234000F, 0xFFFFFFFF, &u);
    // The low word 0x000F has the sign clear and G exponent 0, so the nonzero fraction bits must
    // be ignored.
    EXPECT_EQ(u.fraction, 0u);
    EXPECT_EQ(u.exponent, 0);
    EXPECT_EQ(fault_of([&] { fp_unpack_f(0x00008000, &u); }), RESERVED);
    EXPECT_EQ(fault_of([&] { fp_unpack_d(0x0000807F, 0, &u); }), RESERVED);
    EXPECT_EQ(fault_of([&] { fp_unpack_g(0x0000800F, 0, &u); }), RESERVED);
    // G's exponent starts at bit 4, so 0x8010 is an ordinary negative number here. In F or D the
    // same word has exponent 0 and would be reserved.
    EXPECT_EQ(fault_of([&] { fp_unpack_g(0x00008010, 0, &u); }), 0); // exponent 1: fine
}

TEST_F(FloatTest, NormalizeUsesTheShiftTable)
{
    // The fraction 1 must move up 63 places to reach bit 63, and the exponent drops by as much:
    // 100 - 63 = 37. The sign stays.
    fp_unpacked u{0x8000, 100, 1};
    fp_normalize(&u);
    EXPECT_EQ(u.fraction, 0x8000000000000000ull);
    EXPECT_EQ(u.exponent, 37);
    EXPECT_EQ(u.sign, 0x8000u);
    // A zero fraction cannot be normalised; sign and exponent are cleared, so that it becomes a
    // true zero.
    u = {0x8000, 5, 0};
    fp_normalize(&u);
    EXPECT_EQ(u.sign, 0u);
    EXPECT_EQ(u.exponent, 0);
}

// --- Moves, negation, tests, comparisons ------------------------------------------

TEST_F(FloatTest, MoveAndNegate)
{
    // Bits 14:7 of the low word 0x0050 are 0 and so is the sign, which makes the whole longword a
    // zero despite its set bits.
    EXPECT_EQ(vax_op_movf_check(0x12340050), 0);          // dirty zero
    EXPECT_EQ(vax_op_movf_check(0x00004080), 0x00004080); // 1.0 unchanged
    EXPECT_EQ(vax_op_movg_check(static_cast<int32_t>(0xFFFF000F)), 0);
    // The same longword would be a dirty zero in F. Only the narrower fraction field of G makes
    // bit 4 part of the exponent.
    EXPECT_EQ(vax_op_movg_check(0x00000010), 0x00000010); // exponent 1 in G
    EXPECT_EQ(vax_op_mnegf(0x00004080), 0x0000C080);
    // Flipping the sign bit of a zero would create a reserved operand, so negation has to return a
    // plain 0, for dirty zeros as well.
    EXPECT_EQ(vax_op_mnegf(0), 0); // never a negative zero
    EXPECT_EQ(vax_op_mnegf(0x0000007F), 0);
    EXPECT_EQ(vax_op_mnegg(0x0000C010), 0x00004010);
    for (int32_t reserved : {0x00008000, static_cast<int32_t>(0xFFFF807F)})
        EXPECT_EQ(fault_of([&] { vax_op_movf_check(reserved); }), RESERVED) << std::hex << reserved;
    EXPECT_EQ(fault_of([&] { vax_op_mnegf(0x00008000); }), RESERVED);
    EXPECT_EQ(fault_of([&] { vax_op_mnegg(0x0000800F); }), RESERVED);
    EXPECT_EQ(fp_cc_nz(0x0000C080), FP_CC_N);
    EXPECT_EQ(fp_cc_nz(0), FP_CC_Z);
}

// cc is the expected result for a against b: N when a is less, Z when they are equal, 0 when a is
// greater.
struct CompareCase {
    double a, b;
    int32_t cc;
};

TEST_F(FloatTest, CompareAllFormats)
{
    const CompareCase cases[] = {
        {1.0, 1.0, FP_CC_Z},       {1.0, 2.0, FP_CC_N},    {2.0, 1.0, 0},          {-1.0, 1.0, FP_CC_N},
        {1.0, -1.0, 0},            {-2.0, -1.0, FP_CC_N},  {-1.0, -2.0, 0},        {0.0, 0.0, FP_CC_Z},
        {0.0, -0.5, 0},            {-0.5, 0.0, FP_CC_N},   {0.0, 0.5, FP_CC_N},    {1.5, 1.25, 0},
        {-1.25, -1.5, 0},          {65536.0, 65537.0, FP_CC_N},
    };
    for (const auto &c : cases) {
        Packed fa = F(c.a), fb = F(c.b), da = D(c.a), db = D(c.b), ga = G(c.a), gb = G(c.b);
        // F and D share one compare routine; an F operand is passed with a second longword of 0.
        EXPECT_EQ(vax_op_cmp_fd(fa.first, 0, fb.first, 0), c.cc) << c.a << " " << c.b;
        EXPECT_EQ(vax_op_cmp_fd(da.first, da.second, db.first, db.second), c.cc) << c.a << " " << c.b;
        EXPECT_EQ(vax_op_cmp_g(ga.first, ga.second, gb.first, gb.second), c.cc) << c.a << " " << c.b;
    }
    // The second longword decides when the first ones agree.
    Packed one = D(1.0), above = encode(D_FMT, false, (1ull << 55) | 1, -55);
    EXPECT_EQ(vax_op_cmp_fd(one.first, one.second, above.first, above.second), FP_CC_N);
    // With both signs set the order turns round: -(1 + 2^-55) is less than -1, so the operand with
    // the larger magnitude gives N.
    EXPECT_EQ(vax_op_cmp_fd(above.first | 0x8000, above.second, one.first | 0x8000, 0), FP_CC_N);
    // The low word of the second longword is more significant than its high word.
    EXPECT_EQ(vax_op_cmp_fd(0x4080, 0x00000001, 0x4080, static_cast<int32_t>(0xFFFF0000)), 0);
    // Dirty zeros are 0.
    EXPECT_EQ(vax_op_cmp_fd(0x1234007F, 0x1, 0, 0), FP_CC_Z);
    // The first operand counts as 0 and the second is -1.0, so the first is greater and no
    // condition code is set.
    EXPECT_EQ(vax_op_cmp_g(0x0000000F, 0x5, 0x0000C010, 0), 0);
    EXPECT_EQ(fault_of([] { vax_op_cmp_fd(0x4080, 0, 0x8000, 0); }), RESERVED);
    EXPECT_EQ(fault_of([] { vax_op_cmp_g(0x8005, 0, 0x4010, 0); }), RESERVED);
}

// --- Add, subtract, multiply, divide: exact cases -------------------------------------

// Operands in loop order (first operand, then second) for a format.
struct Operands {
    // F fills two slots and D and G four; aggregate initialisation sets the remaining ones to 0.
    int32_t slot[8];
};

Operands operands(const Format &fmt, Packed first, Packed second)
{
    if (fmt.precision == 24)
        return {{static_cast<int32_t>(first.first), static_cast<int32_t>(second.first)}};
    return {{static_cast<int32_t>(first.first), static_cast<int32_t>(first.second),
             static_cast<int32_t>(second.first), static_cast<int32_t>(second.second)}};
}

enum Op { ADD, SUB, MUL, DIV };

// One entry for all formats and operations. The order of first and second follows the
// instruction's operands, so SUB computes second - first and DIV computes second / first.
Packed run(const Format &fmt, Op op, Packed first, Packed second)
{
    Operands o = operands(fmt, first, second);
    // A nonsense start value for the high result: if a D or G routine failed to store it, the
    // comparison would fail.
    int32_t rh = 0x5EADBEEF, r = 0;
    bool g = fmt.precision == 53, d = fmt.precision == 56;
    switch (op) {
    case ADD:
    case SUB:
        r = g ? vax_op_addg(o.slot, &rh, op == SUB) : d ? vax_op_addd(o.slot, &rh, op == SUB)
                                                        : vax_op_addf(o.slot, &rh, op == SUB);
        break;
    case MUL:
        r = g ? vax_op_mulg(o.slot, &rh) : d ? vax_op_muld(o.slot, &rh) : vax_op_mulf(o.slot, &rh);
        break;
    case DIV:
        r = g ? vax_op_divg(o.slot, &rh) : d ? vax_op_divd(o.slot, &rh) : vax_op_divf(o.slot, &rh);
        break;
    }
    // An F result is a single longword, so whatever is in rh is not part of it and must not affect
    // the comparison.
    if (fmt.precision == 24)
        rh = 0;
    return {static_cast<uint32_t>(r), static_cast<uint32_t>(rh)};
}

// The operand order makes the rows read backwards: {SUB, 1.0, 3.0, 2.0} is 3 - 1 = 2, and {DIV,
// 4.0, 12.0, 3.0} is 12 / 4 = 3.
struct ArithCase {
    Op op;
    double first, second, result; // result = second op first
};

TEST_F(FloatTest, ExactArithmeticInEveryFormat)
{
    // These values and results are exact in F and so in D and G too; a failure here points to
    // alignment, sign or exponent handling rather than to rounding.
    const ArithCase cases[] = {
        {ADD, 1.0, 2.0, 3.0},        {ADD, -1.0, 2.0, 1.0},      {ADD, 2.0, -2.0, 0.0},
        {ADD, 0.0, 5.5, 5.5},        {ADD, -5.5, 0.0, -5.5},     {ADD, 0.25, -0.75, -0.5},
        {ADD, 3.75, 1024.0, 1027.75},{SUB, 1.0, 3.0, 2.0},       {SUB, 3.0, 1.0, -2.0},
        {SUB, 2.0, 2.0, 0.0},        {SUB, 0.0, 0.0, 0.0},       {SUB, 1.5, 0.0, -1.5},
        {MUL, 3.0, 4.0, 12.0},       {MUL, -0.5, 6.0, -3.0},     {MUL, -2.0, -2.0, 4.0},
        {MUL, 0.0, -7.0, 0.0},       {MUL, 1.5, 1.5, 2.25},      {DIV, 4.0, 12.0, 3.0},
        {DIV, 2.0, 1.0, 0.5},        {DIV, -8.0, 1.0, -0.125},   {DIV, 3.0, 0.0, 0.0},
        {DIV, 0.5, -0.75, -1.5},     {DIV, 1.0, 65535.0, 65535.0},
    };
    for (const Format *fmt : {&F_FMT, &D_FMT, &G_FMT})
        for (const auto &c : cases)
            EXPECT_EQ(run(*fmt, c.op, from_double(*fmt, c.first), from_double(*fmt, c.second)),
                      from_double(*fmt, c.result))
                << fmt->name << " op " << c.op << " " << c.first << " " << c.second;
}

TEST_F(FloatTest, RoundingTiesGoAwayFromZero)
{
    // 1 + 2^-24 is exactly half an F ulp above 1: rounds up to 1 + 2^-23.
    Packed one = F(1.0), half_ulp = F(std::ldexp(1.0, -24));
    EXPECT_EQ(run(F_FMT, ADD, half_ulp, one), F(1.0 + std::ldexp(1.0, -23)));
    // And for a negative sum the magnitude rounds up as well.
    EXPECT_EQ(run(F_FMT, ADD, F(-std::ldexp(1.0, -24)), F(-1.0)), F(-(1.0 + std::ldexp(1.0, -23))));
    // Just below the tie: truncates.
    EXPECT_EQ(run(F_FMT, ADD, F(std::ldexp(1.0, -25)), one), one);
    // 1 - 2^-25 (a quarter ulp of 1 below) rounds back to 1 in F.
    EXPECT_EQ(run(F_FMT, SUB, F(std::ldexp(1.0, -25)), one), one);
    // 1 - 2^-26: the result's ulp is 2^-24, so this is below a half: stays 1.
    EXPECT_EQ(run(F_FMT, SUB, F(std::ldexp(1.0, -26)), one), one);
    // 1 - 3 * 2^-26 lies 0.75 ulp below 1: rounds to 1 - 2^-24.
    EXPECT_EQ(run(F_FMT, SUB, F(3 * std::ldexp(1.0, -26)), one), F(1.0 - std::ldexp(1.0, -24)));
    // D: the same ties at 56 bits.
    Packed d_one = D(1.0);
    // 2^-56 is half of D's last place at 1.0, which is 2^-55, so the sum rounds up to 1 + 2^-55.
    // Half as much, in the next line, is dropped.
    EXPECT_EQ(run(D_FMT, ADD, D(std::ldexp(1.0, -56)), d_one), encode(D_FMT, false, (1ull << 55) | 1, -55));
    EXPECT_EQ(run(D_FMT, ADD, D(std::ldexp(1.0, -57)), d_one), d_one);
    // G at 53 bits: 1 + 2^-53 ties up (host doubles would round it to even).
    EXPECT_EQ(run(G_FMT, ADD, G(std::ldexp(1.0, -53)), G(1.0)), encode(G_FMT, false, (1ull << 52) | 1, -52));
    // A much smaller opposite addend leaves the larger value (sticky borrow).
    EXPECT_EQ(run(D_FMT, SUB, D(std::ldexp(1.0, -100)), d_one), d_one);
    // The small addend lies 91 binary places below 2.0. The exact sum is just under 2, and
    // rounding has to bring it back to 2 rather than leave it one unit lower.
    EXPECT_EQ(run(F_FMT, ADD, F(-std::ldexp(1.0, -90)), F(2.0)), F(2.0));
    // Products round too: (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 -> ties up in F.
    Packed x = F(1.0 + std::ldexp(1.0, -12));
    // The exact square lies halfway between two F values, since F's last place above 1 is 2^-23;
    // the tie rounds the 2^-24 up to 2^-23.
    EXPECT_EQ(run(F_FMT, MUL, x, x), F(1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -23)));
    // Division: 1/3 in F is 0xAAAAAB (rounded up), 2/3 too.
    EXPECT_EQ(run(F_FMT, DIV, F(3.0), F(1.0)), encode(F_FMT, false, 0xAAAAAB, -25));
    EXPECT_EQ(run(F_FMT, DIV, F(3.0), F(2.0)), encode(F_FMT, false, 0xAAAAAB, -24));
    EXPECT_EQ(run(D_FMT, DIV, D(3.0), D(1.0)), encode(D_FMT, false, 0xAAAAAAAAAAAAABull, -57));
    // One third is 1010... in binary from its first 1. After an even number of bits (24 or 56) the
    // next bit is 1 and the quotient rounds up to ...AB; after G's 53 bits the next is 0, so it is
    // cut off at ...55.
    EXPECT_EQ(run(G_FMT, DIV, G(3.0), G(1.0)), encode(G_FMT, false, 0x15555555555555ull, -54));
}

TEST_F(FloatTest, DirtyZerosAndReservedOperandsInArithmetic)
{
    // This pattern is zero only for F and D. In G the word 0x007F has exponent 7, which is why the
    // G line uses 0x000F.
    Packed dirty{0x0000007F, 0xFFFFFFFF};
    EXPECT_EQ(run(F_FMT, ADD, dirty, F(2.0)), F(2.0));
    EXPECT_EQ(run(D_FMT, MUL, dirty, D(2.0)), D(0.0));
    EXPECT_EQ(run(G_FMT, DIV, G(2.0), Packed{0x0000000F, 1}), G(0.0));
    // The reserved operand stands first for F and G and second for D, so both positions are
    // covered for each operation.
    for (Op op : {ADD, SUB, MUL, DIV}) {
        EXPECT_EQ(fault_of([&] { run(F_FMT, op, Packed{0x8000, 0}, F(1.0)); }), RESERVED);
        EXPECT_EQ(fault_of([&] { run(D_FMT, op, D(1.0), Packed{0x8000, 5}); }), RESERVED);
        EXPECT_EQ(fault_of([&] { run(G_FMT, op, Packed{0x800F, 0}, G(1.0)); }), RESERVED);
    }
}

TEST_F(FloatTest, OverflowUnderflowAndDivideByZero)
{
    // The largest F is just under 2^127. The smallest has exponent field 1 and a fraction of one
    // half, which is 2^-128.
    Packed big_f{0xFFFF7FFF, 0}, tiny_f{0x00000080, 0}; // largest, smallest F
    EXPECT_EQ(fault_of([&] { run(F_FMT, ADD, big_f, big_f); }), FP_FAULT_OVERFLOW);
    EXPECT_EQ(fault_of([&] { run(F_FMT, MUL, F(2.0), big_f); }), FP_FAULT_OVERFLOW);
    // Largest F plus half its ulp rounds up and overflows.
    EXPECT_EQ(fault_of([&] { run(F_FMT, ADD, encode(F_FMT, false, 1ull << 23, 127 - 24 - 24 + 1), big_f); }),
              FP_FAULT_OVERFLOW);
    // Underflow: 0 with FU clear, the fault with FU set.
    EXPECT_EQ(run(F_FMT, MUL, tiny_f, tiny_f), F(0.0));
    // 2^-128 / 4 is 2^-130, below the range, and the PSL is still 0 here, so the result is a plain
    // zero.
    EXPECT_EQ(run(F_FMT, DIV, F(4.0), tiny_f), F(0.0));
    test_psl = FP_PSL_FU;
    EXPECT_EQ(fault_of([&] { run(F_FMT, MUL, tiny_f, tiny_f); }), FP_FAULT_UNDERFLOW);
    EXPECT_EQ(fault_of([&] { run(F_FMT, SUB, tiny_f, tiny_f); }), 0); // an exact 0 is no underflow
    // The two operands differ only in the last fraction bit. Their difference, 2^-151 in
    // magnitude, is not zero but cannot be normalised within the exponent range.
    EXPECT_EQ(fault_of([&] { run(F_FMT, SUB, Packed{0x00010080, 0}, tiny_f); }), FP_FAULT_UNDERFLOW);
    EXPECT_EQ(fault_of([&] { run(G_FMT, MUL, Packed{0x00000010, 0}, Packed{0x00000010, 0}); }),
              FP_FAULT_UNDERFLOW);
    // Needed because the next line expects an underflow to give 0 again.
    test_psl = 0;
    // Smallest times one half goes below the range.
    EXPECT_EQ(run(D_FMT, MUL, D(0.5), Packed{0x00000080, 0}), D(0.0));
    EXPECT_EQ(fault_of([&] { run(G_FMT, MUL, G(2.0), Packed{0xFFFF7FFF, 0xFFFFFFFF}); }), FP_FAULT_OVERFLOW);
    // Divide by zero (also by a dirty zero) faults with code 9.
    EXPECT_EQ(fault_of([&] { run(F_FMT, DIV, F(0.0), F(1.0)); }), FP_FAULT_DIVIDE_BY_ZERO);
    // The divisor is tested ahead of the dividend: 0 / 0 is a divide by zero too, not a zero
    // result.
    EXPECT_EQ(fault_of([&] { run(D_FMT, DIV, Packed{0x0000001F, 7}, D(0.0)); }), FP_FAULT_DIVIDE_BY_ZERO);
    EXPECT_EQ(fault_of([&] { run(G_FMT, DIV, G(0.0), G(-3.0)); }), FP_FAULT_DIVIDE_BY_ZERO);
}

// --- Conversions ---------------------------------------------------------------------

constexpr uint32_t CVTFB = 0x48, CVTFW = 0x49, CVTFL = 0x4A, CVTRFL = 0x4B;
constexpr uint32_t CVTBF = 0x4C, CVTWF = 0x4D, CVTLF = 0x4E;
// The sum picks the format inside one shared routine: CVTFL 0x4A becomes 0x6A for D and 0x14A for
// G.
constexpr uint32_t D_FORM = 0x20, G_FORM = 0x100; // added to the F opcodes

// overflow is the V condition code, either 0 or 2. result is the full longword that the routine
// returns, even for the byte and word opcodes.
struct FloatIntCase {
    double value;
    uint32_t opcode;
    int32_t result;
    int32_t overflow;
};

TEST_F(FloatTest, FloatToInteger)
{
    // An overflowing result is not cut to the destination's size: 128.0 to a byte returns 128 with
    // overflow 2. Values beyond a longword keep their low 32 bits, so 1099511627781 = 2^40 + 5
    // gives 5.
    const FloatIntCase cases[] = {
        {2.5, CVTRFL, 3, 0},          {-2.5, CVTRFL, -3, 0},       {2.5, CVTFL, 2, 0},
        {-2.5, CVTFL, -2, 0},         {0.5, CVTFL, 0, 0},          {0.5, CVTRFL, 1, 0},
        {-0.5, CVTRFL, -1, 0},        {0.25, CVTRFL, 0, 0},        {0.75, CVTFL, 0, 0},
        {1.5, CVTRFL, 2, 0},          {0.0, CVTRFL, 0, 0},         {2.4375, CVTRFL, 2, 0},
        {128.0, CVTFB, 128, 2},       {-128.0, CVTFB, -128, 0},    {127.75, CVTFB, 127, 0},
        {-129.0, CVTFB, -129, 2},     {32768.0, CVTFW, 32768, 2},  {-32768.0, CVTFW, -32768, 0},
        {2147483648.0, CVTFL, INT32_MIN, 2},                       {-2147483648.0, CVTFL, INT32_MIN, 0},
        {2147483648.0, CVTRFL, INT32_MIN, 2},                      {1099511627781.0, CVTFL, 5, 2},
        {-1099511627781.0, CVTFL, -5, 2},                          {std::ldexp(1.0, 70), CVTFL, 0, 2},
    };
    for (const auto &c : cases)
        for (uint32_t form : {0u, D_FORM, G_FORM}) {
            const Format &fmt = form == 0 ? F_FMT : form == D_FORM ? D_FMT : G_FMT;
            if (fmt.precision == 24 && std::fabs(c.value) > 1e12 && std::fabs(c.value) < 1e20)
                continue; // 2^40 + 5 is not an F value
            Packed p = from_double(fmt, c.value);
            int32_t opnd[2] = {static_cast<int32_t>(p.first), static_cast<int32_t>(p.second)};
            // Preset to a value that is never expected, so that a routine which leaves overflow
            // unwritten fails the check below.
            int32_t overflow = -1;
            EXPECT_EQ(vax_op_cvt_float_int(opnd, &overflow, c.opcode + form), c.result)
                << c.value << " opcode " << std::hex << c.opcode + form;
            EXPECT_EQ(overflow, c.overflow) << c.value << " opcode " << std::hex << c.opcode + form;
        }
    // Exponents from 64 on: the low 32 bits of the integer, 0 from 96 on.
    int32_t overflow = 0;
    Packed p = encode(D_FMT, false, (1ull << 55) | 1, 15); // 2^70 + 2^15
    int32_t opnd[2] = {static_cast<int32_t>(p.first), static_cast<int32_t>(p.second)};
    // Only 2^15 of 2^70 + 2^15 lies in the low 32 bits. For the negative value the same bits are
    // taken and then negated.
    EXPECT_EQ(vax_op_cvt_float_int(opnd, &overflow, CVTFL + D_FORM), 0x8000);
    EXPECT_EQ(overflow, 2);
    p = encode(D_FMT, true, (1ull << 55) | 1, 15);
    opnd[0] = static_cast<int32_t>(p.first);
    EXPECT_EQ(vax_op_cvt_float_int(opnd, &overflow, CVTFL + D_FORM), -0x8000);
    p = encode(G_FMT, false, (1ull << 52) | 1, 44); // 2^96 + 2^44
    int32_t g_opnd[2] = {static_cast<int32_t>(p.first), static_cast<int32_t>(p.second)};
    EXPECT_EQ(vax_op_cvt_float_int(g_opnd, &overflow, CVTRFL + G_FORM), 0);
    EXPECT_EQ(overflow, 2);
    // A dirty zero converts to 0; the reserved operand faults.
    int32_t dirty[2] = {0x7F, -1}, reserved[2] = {0x8000, 0};
    EXPECT_EQ(vax_op_cvt_float_int(dirty, &overflow, CVTRFL), 0);
    EXPECT_EQ(overflow, 0);
    EXPECT_EQ(fault_of([&] { vax_op_cvt_float_int(reserved, &overflow, CVTFL + D_FORM); }), RESERVED);
}

TEST_F(FloatTest, IntegerToFloat)
{
    struct Case {
        int32_t integer;
        uint32_t opcode;
        double result;
    };
    // Byte and word sources use only their low bits, sign-extended: 0x180 is the byte 0x80, hence
    // -128, and 0x18000 is the word 0x8000, hence -32768.
    const Case cases[] = {
        {0, CVTLF, 0.0},        {1, CVTLF, 1.0},         {-1, CVTLF, -1.0},     {0xFF, CVTBF, -1.0},
        {0x7F, CVTBF, 127.0},   {0x180, CVTBF, -128.0},  {0x8000, CVTWF, -32768.0},
        {0x7FFF, CVTWF, 32767.0}, {0x18000, CVTWF, -32768.0}, {INT32_MIN, CVTLF, -2147483648.0},
        {0x7FFFFFFF, CVTLF, 2147483648.0}, // rounds to 2^31 in F
        {16777217, CVTLF, 16777218.0},      // 2^24 + 1 ties away from zero
        {-16777219, CVTLF, -16777220.0},
        {16777215, CVTLF, 16777215.0},
    };
    for (const auto &c : cases) {
        // Preset to nonzero, because the F form has to clear the high result rather than leave it
        // alone.
        int32_t rh = 0xDEAD;
        EXPECT_EQ(packed(vax_op_cvt_int_float(c.integer, &rh, c.opcode), 0), F(c.result)) << c.integer;
        EXPECT_EQ(rh, 0);
        // D and G hold every longword exactly.
        int32_t sign_shift = c.opcode == CVTBF ? 24 : c.opcode == CVTWF ? 16 : 0;
        // Repeats the sign extension on the host: 0x180 shifted left by 24 is 0x80000000, and the
        // arithmetic shift back gives -128. A longword has shift 0 and passes unchanged.
        double exact = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(c.integer) << sign_shift) >>
                                           sign_shift);
        int32_t first = vax_op_cvt_int_float(c.integer, &rh, c.opcode + D_FORM);
        EXPECT_EQ(packed(first, rh), D(exact)) << c.integer;
        first = vax_op_cvt_int_float(c.integer, &rh, c.opcode + G_FORM);
        EXPECT_EQ(packed(first, rh), G(exact)) << c.integer;
    }
}

Packed cvtfg(const int32_t *opnd)
{
    int32_t rh = 0x5EAD;
    int32_t first = vax_op_cvtfg(opnd, &rh);
    return packed(first, rh);
}

TEST_F(FloatTest, ConversionsBetweenFormats)
{
    int32_t opnd[2];
    int32_t rh = 0;
    // Loads both longwords. The F source reads only the first one, and later lines rely on the
    // operand staying in place between calls.
    auto set = [&](Packed p) {
        opnd[0] = static_cast<int32_t>(p.first);
        opnd[1] = static_cast<int32_t>(p.second);
    };
    // D to F rounds: 1 + 2^-24 ties up.
    set(D(1.0 + std::ldexp(1.0, -24)));
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtdf(opnd)), F(1.0 + std::ldexp(1.0, -23)).first);
    set(D(1.0 + std::ldexp(1.0, -25) + std::ldexp(1.0, -50)));
    // What F has to drop, 2^-25 + 2^-50, is less than half of its last place, so the result falls
    // back to 1.
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtdf(opnd)), F(1.0).first);
    set(D(-3.0));
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtdf(opnd)), F(-3.0).first);
    set(Packed{0xFFFF7FFF, 0xFFFFFFFF}); // largest D rounds up out of the F range
    EXPECT_EQ(fault_of([&] { vax_op_cvtdf(opnd); }), FP_FAULT_OVERFLOW);
    set(Packed{0xFFFF7FFF, 0x000000FF}); // ... unless below the tie
    // F keeps the fraction bits of the first longword. The next bit is bit 15 of the second
    // longword, clear in 0x000000FF, so the value truncates to the largest F.
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtdf(opnd)), 0xFFFF7FFFu);
    // F to G is exact, including the extremes.
    set(F(-1.5));
    EXPECT_EQ(cvtfg(opnd), G(-1.5));
    set(Packed{0xFFFF7FFF, 0});
    // The largest F is (2^24 - 1) * 2^103. Shifting its 24 bits up by 29 fills G's 53, and the
    // exponent drops to 103 - 29 = 74 = 127 - 53.
    EXPECT_EQ(cvtfg(opnd), encode(G_FMT, false, ((1ull << 24) - 1) << 29, 127 - 53));
    set(Packed{0x00000080, 0});
    EXPECT_EQ(cvtfg(opnd), encode(G_FMT, false, 1ull << 52, -128 - 52));
    set(Packed{0x1234007F, 0});
    EXPECT_EQ(cvtfg(opnd), G(0.0));
    // G to F: rounding, overflow, underflow.
    set(G(1.0 + std::ldexp(1.0, -24)));
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtgf(opnd)), F(1.0 + std::ldexp(1.0, -23)).first);
    set(G(std::ldexp(1.0, 127)));
    // F's values stay below 2^127, so this power of two is the first to overflow, and 2^126 below
    // still fits.
    EXPECT_EQ(fault_of([&] { vax_op_cvtgf(opnd); }), FP_FAULT_OVERFLOW);
    set(G(std::ldexp(1.0, 126)));
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtgf(opnd)), 0xFFFF7F80u & 0x00007F80u); // 2^126 = 0.5 * 2^127
    set(G(std::ldexp(1.0, -129)));
    // 2^-129 is half of the smallest F. The PSL decides the outcome: 0 here, the fault two lines
    // further on.
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtgf(opnd)), 0u);
    test_psl = FP_PSL_FU;
    EXPECT_EQ(fault_of([&] { vax_op_cvtgf(opnd); }), FP_FAULT_UNDERFLOW);
    set(G(std::ldexp(1.0, -128)));
    // FU is still set, which shows that the smallest F itself is not taken for an underflow.
    EXPECT_EQ(static_cast<uint32_t>(vax_op_cvtgf(opnd)), 0x00000080u); // the smallest F
    set(Packed{0x0000800F, 0});
    // One pattern serves the three routines, since 0x800F has a set sign and exponent 0 in F, D
    // and G alike.
    EXPECT_EQ(fault_of([&] { vax_op_cvtgf(opnd); }), RESERVED);
    EXPECT_EQ(fault_of([&] { vax_op_cvtdf(opnd); }), RESERVED);
    EXPECT_EQ(fault_of([&] { vax_op_cvtfg(opnd, &rh); }), RESERVED);
}

// --- EMOD -------------------------------------------------------------------------------

struct EmodResult {
    int32_t integer;
    int32_t overflow;
    Packed fraction;
};

// Lays the operands out as the routines read them: multiplier, extension, multiplicand. F takes
// three slots; D and G take five, because the two floating operands need two each.
EmodResult emod(const Format &fmt, Packed multiplier, uint32_t extension, Packed multiplicand)
{
    int32_t opnd[8];
    int n = 0;
    opnd[n++] = static_cast<int32_t>(multiplier.first);
    if (fmt.precision != 24)
        opnd[n++] = static_cast<int32_t>(multiplier.second);
    opnd[n++] = static_cast<int32_t>(extension);
    opnd[n++] = static_cast<int32_t>(multiplicand.first);
    if (fmt.precision != 24)
        opnd[n++] = static_cast<int32_t>(multiplicand.second);
    EmodResult r{};
    int32_t rh = 0;
    int32_t first = fmt.precision == 24   ? vax_op_emodf(opnd, &rh, &r.integer, &r.overflow)
                     : fmt.precision == 56 ? vax_op_emodd(opnd, &rh, &r.integer, &r.overflow)
                                           : vax_op_emodg(opnd, &rh, &r.integer, &r.overflow);
    // Only D and G have a second fraction longword; for F it is replaced by 0 to match the
    // encoder.
    r.fraction = packed(first, fmt.precision == 24 ? 0 : rh);
    return r;
}

TEST_F(FloatTest, ExtendedModulus)
{
    for (const Format *fmt : {&F_FMT, &D_FMT, &G_FMT}) {
        auto v = [&](double x) { return from_double(*fmt, x); };
        EmodResult r = emod(*fmt, v(1.75), 0, v(1.0));
        EXPECT_EQ(r.integer, 1);
        EXPECT_EQ(r.overflow, 0);
        EXPECT_EQ(r.fraction, v(0.75)) << fmt->name;
        r = emod(*fmt, v(-2.5), 0, v(1.0));
        // The integer part is cut toward zero and the fraction keeps the product's sign: -2.5
        // splits into -2 and -0.5, not into -3 and 0.5.
        EXPECT_EQ(r.integer, -2);
        EXPECT_EQ(r.fraction, v(-0.5)) << fmt->name;
        r = emod(*fmt, v(0.375), 0, v(2.0)); // below 1: all fraction
        EXPECT_EQ(r.integer, 0);
        EXPECT_EQ(r.fraction, v(0.75)) << fmt->name;
        r = emod(*fmt, v(-12.0), 0, v(0.5)); // an integer: fraction +0
        EXPECT_EQ(r.integer, -6);
        EXPECT_EQ(r.fraction, v(0.0)) << fmt->name;
        r = emod(*fmt, v(std::ldexp(1.0, 20)), 0, v(std::ldexp(1.0, 20))); // 2^40
        // 2^40 does not fit a longword. The integer is then its low 32 bits, which are 0 here.
        EXPECT_EQ(r.overflow, 2) << fmt->name;
        EXPECT_EQ(r.integer, 0);
        r = emod(*fmt, v(std::ldexp(1.0, 16)), 0, v(32768.0)); // 2^31: one too many
        EXPECT_EQ(r.overflow, 2) << fmt->name;
        EXPECT_EQ(r.integer, INT32_MIN);
        r = emod(*fmt, v(-std::ldexp(1.0, 16)), 0, v(32768.0)); // -2^31 fits
        EXPECT_EQ(r.overflow, 0) << fmt->name;
        // The limit depends on the sign: 2^31 overflows as a positive integer but is the most
        // negative longword, so only the bit pattern is the same in both cases.
        EXPECT_EQ(r.integer, INT32_MIN);
        r = emod(*fmt, v(std::ldexp(1.0, 40)), 0xFF, v(std::ldexp(1.0, 30))); // 2^70: beyond 64 bits
        EXPECT_EQ(r.overflow, 2) << fmt->name;
        // At this size no bits below the binary point are kept, so the fraction is 0 even with the
        // extension set.
        EXPECT_EQ(r.fraction, v(0.0));
        r = emod(*fmt, v(0.0), 0xFF, v(std::ldexp(1.0, 100))); // a zero multiplier stays zero
        EXPECT_EQ(r.integer, 0);
        EXPECT_EQ(r.overflow, 0);
        EXPECT_EQ(r.fraction, v(0.0)) << fmt->name;
        EXPECT_EQ(fault_of([&] { emod(*fmt, Packed{0x8000, 0}, 0, v(1.0)); }), RESERVED);
        EXPECT_EQ(fault_of([&] { emod(*fmt, v(1.0), 0, Packed{0x8000, 0}); }), RESERVED);
    }
    // The extension: EMODF's byte is fraction bits 39:32.  1.0 with extension
    // 0x80 is 1 + 2^-24; times 2^24 that is 2^24 + 1, more than F holds.
    EmodResult r = emod(F_FMT, F(1.0), 0x80, F(16777216.0));
    EXPECT_EQ(r.integer, 16777217);
    EXPECT_EQ(r.fraction, F(0.0));
    // 1.0 with extension 0x10 is 1 + 2^-27; times 2^20: fraction 2^-7.
    r = emod(F_FMT, F(1.0), 0x10, F(1048576.0));
    EXPECT_EQ(r.integer, 1048576);
    EXPECT_EQ(r.fraction, F(std::ldexp(1.0, -7)));
    // With 0x01 (1 + 2^-31) the extra bit falls into the product's cleared low half.
    r = emod(F_FMT, F(1.0), 0x01, F(1048576.0));
    EXPECT_EQ(r.fraction, F(0.0));
    // EMODD's byte is bits 7:0: 1.0 with 0x80 is 1 + 2^-56; times 2^56 = integer overflow,
    // times 2^10: integer 1024, fraction 2^-46.
    r = emod(D_FMT, D(1.0), 0x80, D(1024.0));
    EXPECT_EQ(r.integer, 1024);
    EXPECT_EQ(r.fraction, D(std::ldexp(1.0, -46)));
    // EMODG's word contributes bits 15:5 as fraction bits 10:0: 0x0040 is 2^-62.
    r = emod(G_FMT, G(1.0), 0x0040, G(1024.0));
    // Bit 6 of the extension becomes fraction bit 1, worth 2^-62 beside 1.0; multiplied by 2^10 it
    // leaves the fraction 2^-52.
    EXPECT_EQ(r.integer, 1024);
    EXPECT_EQ(r.fraction, G(std::ldexp(1.0, -52)));
    r = emod(G_FMT, G(1.0), 0x001F, G(1024.0)); // bits 4:0 are not used
    EXPECT_EQ(r.fraction, G(0.0));
    // EMODF keeps 32 bits of its product: the low bits of 0xFFFFFF * 0xFFFFFF vanish.
    r = emod(F_FMT, encode(F_FMT, false, 0xFFFFFF, -24), 0, encode(F_FMT, false, 0xFFFFFF, -4));
    // product = 0xFFFFFE000001 * 2^-28 -> integer 0xFFFFF, fraction (0xE000001 / 2^28)
    // truncated to the product's top 32 bits: 0xE0000 / 2^20 = 0.875 exactly.
    EXPECT_EQ(r.integer, 0xFFFFF);
    EXPECT_EQ(r.fraction, F(0.875));
    // Underflow of the fraction part with FU set.
    test_psl = FP_PSL_FU;
    // 2^-128 times one half is 2^-129, all of it fraction and below F's range.
    EXPECT_EQ(fault_of([&] { emod(F_FMT, Packed{0x00000080, 0}, 0, F(0.5)); }), FP_FAULT_UNDERFLOW);
}

// EMODF against exact arithmetic: the integer part is exact, the fraction
// within what the 32-bit product and the final rounding can lose.
TEST_F(FloatTest, ExtendedModulusAgreesWithExactProduct)
{
    // The fixed seed makes a failure reproducible.
    std::mt19937_64 rng(0xe30d);
    for (int i = 0; i < 100000; i++) {
        // The shift leaves 24 random bits, and forcing the top one gives a normalised F fraction,
        // as encode requires.
        uint64_t m1 = (rng() >> 40) | (1u << 23), m2 = (rng() >> 40) | (1u << 23);
        uint32_t extension = static_cast<uint32_t>(rng() & 0xFF);
        // The exponents run from -20 to 19 and from -20 to 9, so products that are all fraction
        // occur as well as large integer parts.
        int e1 = static_cast<int>(rng() % 40) - 20, e2 = static_cast<int>(rng() % 30) - 20;
        bool n1 = rng() & 1, n2 = rng() & 1;
        // multiplier = (m1 * 2^8 + extension) * 2^(e1 - 31), multiplicand = m2 * 2^(e2 - 23)
        long double multiplier = std::ldexp(static_cast<long double>((m1 << 8) | extension), e1 - 31);
        long double multiplicand = std::ldexp(static_cast<long double>(m2), e2 - 23);
        long double product = multiplier * multiplicand * ((n1 != n2) ? -1 : 1); // exact: 56 bits
        // encode receives just the 24 bits of m1, hence e1 - 23; the extension byte continues the
        // multiplier below them and is passed separately, matching the e1 - 31 used for the 32-bit
        // value above.
        EmodResult r = emod(F_FMT, encode(F_FMT, n1, m1, e1 - 23), extension, encode(F_FMT, n2, m2, e2 - 23));
        long double whole = std::trunc(product);
        if (std::fabs(whole) >= 2147483648.0L) {
            EXPECT_EQ(r.overflow, 2);
            continue;
        }
        ASSERT_EQ(r.overflow, 0) << static_cast<double>(product);
        ASSERT_EQ(r.integer, static_cast<int32_t>(whole)) << static_cast<double>(product);
        // Decode the fraction.
        fp_unpacked u;
        // The left-justified fraction is reduced to F's 24 bits by the shift of 40. For 1.0 that
        // is 2^23 with exponent 129, and 2^23 * 2^(129 - 152) = 1.
        fp_unpack_f(r.fraction.first, &u);
        long double fraction = u.fraction == 0 ? 0.0L
                                               : std::ldexp(static_cast<long double>(u.fraction >> 40),
                                                            u.exponent - 128 - 24) * (u.sign ? -1 : 1);
        long double exact = product - whole;
        int product_exponent = 0;
        std::frexp(product, &product_exponent);
        int fraction_exponent = 0;
        std::frexp(exact, &fraction_exponent);
        // The first term allows for cutting the product to 32 bits, one of which can be lost to
        // normalisation. The second is half a unit in the last place of the 24-bit fraction, the
        // most that the final rounding can add.
        long double bound = std::ldexp(1.0L, product_exponent - 31) + std::ldexp(1.0L, fraction_exponent - 25);
        ASSERT_LE(std::fabs(fraction - exact), bound) << static_cast<double>(product);
        ASSERT_TRUE(fraction == 0 || (fraction < 0) == (product < 0)) << static_cast<double>(product);
        // The limit itself is allowed, because a fraction just below 1 can round up to 1.0 while
        // the integer part stays as it is.
        ASSERT_LE(std::fabs(fraction), 1.0L);
    }
}

// --- POLY -------------------------------------------------------------------------------

constexpr uint32_t TABLE = 0x2000;

// Stores coefficients one after another from TABLE, 4 bytes each for F and 8 for D and G. Earlier
// entries beyond the new table stay, so a test that needs a fault at the end clears test_memory
// first.
void store_table(const Format &fmt, std::initializer_list<Packed> coefficients)
{
    uint32_t address = TABLE;
    for (const Packed &c : coefficients) {
        test_memory[address] = c.first;
        address += 4;
        if (fmt.precision != 24) {
            test_memory[address] = c.second;
            address += 4;
        }
    }
}

// Passes the argument, the degree and the table address in that order, the argument taking two
// slots in D and G. regs stands for R0 to R5 and is both the state before and the result.
void poly(const Format &fmt, Packed argument, uint32_t degree, uint32_t regs[6])
{
    int32_t opnd[4];
    int n = 0;
    opnd[n++] = static_cast<int32_t>(argument.first);
    if (fmt.precision != 24)
        opnd[n++] = static_cast<int32_t>(argument.second);
    opnd[n++] = static_cast<int32_t>(degree);
    opnd[n++] = static_cast<int32_t>(TABLE);
    if (fmt.precision == 24)
        fp_polyf(opnd, 1, reinterpret_cast<int32_t *>(regs));
    else if (fmt.precision == 56)
        fp_polyd(opnd, 1, reinterpret_cast<int32_t *>(regs));
    else
        fp_polyg(opnd, 1, reinterpret_cast<int32_t *>(regs));
}

TEST_F(FloatTest, PolynomialEvaluation)
{
    for (const Format *fmt : {&F_FMT, &D_FMT, &G_FMT}) {
        auto v = [&](double x) { return from_double(*fmt, x); };
        bool wide = fmt->precision != 24;
        uint32_t step = wide ? 8 : 4;
        // Six different nonzero values, so that a register left alone can be told from one that
        // was cleared.
        uint32_t regs[6] = {1, 2, 3, 4, 5, 6};
        // Degree 0: the first coefficient, R3 past it.
        store_table(*fmt, {v(-7.5)});
        poly(*fmt, v(3.0), 0, regs);
        EXPECT_EQ((Packed{regs[0], regs[1]}), v(-7.5)) << fmt->name;
        EXPECT_EQ(regs[2], 0u);
        EXPECT_EQ(regs[3], TABLE + step);
        EXPECT_EQ(regs[4], wide ? 0u : 5u); // POLYF leaves R4 and R5 alone
        EXPECT_EQ(regs[5], wide ? 0u : 6u);
        // x^2 + 2x + 3 at 2 = 11; the coefficients come highest first.
        store_table(*fmt, {v(1.0), v(2.0), v(3.0)});
        poly(*fmt, v(2.0), 2, regs);
        // Evaluated from the highest coefficient down: 1 * 2 + 2 = 4, then 4 * 2 + 3 = 11. R3 ends
        // behind the three coefficients read.
        EXPECT_EQ((Packed{regs[0], regs[1]}), v(11.0)) << fmt->name;
        EXPECT_EQ(regs[3], TABLE + 3 * step);
        // 0.5x^3 - 4x + 0.25 at -1.5 = -1.6875 + 6 + 0.25 = 4.5625; a zero coefficient.
        store_table(*fmt, {v(0.5), v(0.0), v(-4.0), v(0.25)});
        poly(*fmt, v(-1.5), 3, regs);
        EXPECT_EQ((Packed{regs[0], regs[1]}), v(4.5625)) << fmt->name;
        // A zero argument: the last coefficient; a dirty-zero first coefficient is 0.
        Packed dirty{fmt->precision == 53 ? 0x000Fu : 0x007Fu, 0xFFFF};
        store_table(*fmt, {dirty, v(9.0)});
        poly(*fmt, v(0.0), 1, regs);
        EXPECT_EQ((Packed{regs[0], regs[1]}), v(9.0)) << fmt->name;
        store_table(*fmt, {dirty});
        poly(*fmt, v(1.0), 0, regs);
        EXPECT_EQ((Packed{regs[0], regs[1]}), v(0.0)) << fmt->name;

        // Faults leave the registers alone.
        uint32_t before[6] = {11, 12, 13, 14, 15, 16};
        uint32_t after[6] = {11, 12, 13, 14, 15, 16};
        test_reads.clear();
        // The largest degree accepted is 31. A larger one must fault before the table is touched,
        // which the empty read log confirms.
        EXPECT_EQ(fault_of([&] { poly(*fmt, v(1.0), 32, after); }), RESERVED);
        EXPECT_TRUE(test_reads.empty());
        store_table(*fmt, {v(1.0), Packed{0x8000, 0}});
        EXPECT_EQ(fault_of([&] { poly(*fmt, v(1.0), 1, after); }), RESERVED);
        EXPECT_EQ(fault_of([&] { poly(*fmt, Packed{0x8000, 0}, 1, after); }), RESERVED);
        // Without this, the entries left by the longer tables above would satisfy the third read
        // and no access fault would come.
        test_memory.clear();
        store_table(*fmt, {v(1.0), v(1.0)}); // degree 2 reads past the table
        EXPECT_EQ(fault_of([&] { poly(*fmt, v(1.0), 2, after); }), -1);
        test_memory.clear();
        // The product is 2^200, out of range for F and D but ordinary in G. G therefore completes
        // and writes its registers, which is why the comparison below leaves it out.
        store_table(*fmt, {v(std::ldexp(1.0, 100)), v(1.0)});
        EXPECT_EQ(fault_of([&] { poly(*fmt, v(std::ldexp(1.0, 100)), 1, after); }),
                  fmt->precision == 53 ? 0 : FP_FAULT_OVERFLOW);
        if (fmt->precision != 53) {
            EXPECT_EQ(0, memcmp(before, after, sizeof before)) << fmt->name;
        }
    }
}

TEST_F(FloatTest, PolynomialPrecision)
{
    // r = x = 1 + 2^-23; r * x = 1 + 2^-22 + 2^-46; plus -(1 + 2^-22) leaves
    // 2^-46 exactly.  POLYF keeps only 31 bits of the product, so its sum is 0;
    // POLYD keeps 63 and finds the exact 2^-46.
    double x = 1.0 + std::ldexp(1.0, -23), c = -(1.0 + std::ldexp(1.0, -22));
    uint32_t regs[6];
    store_table(F_FMT, {F(x), F(c)});
    poly(F_FMT, F(x), 1, regs);
    EXPECT_EQ(regs[0], 0u);
    test_memory.clear();
    store_table(D_FMT, {D(x), D(c)});
    poly(D_FMT, D(x), 1, regs);
    EXPECT_EQ((Packed{regs[0], regs[1]}), D(std::ldexp(1.0, -46)));
    test_memory.clear();
    store_table(G_FMT, {G(x), G(c)});
    poly(G_FMT, G(x), 1, regs);
    EXPECT_EQ((Packed{regs[0], regs[1]}), G(std::ldexp(1.0, -46)));
    // The coefficients are read in order, each longword once.
    test_memory.clear();
    test_reads.clear();
    store_table(D_FMT, {D(1.0), D(2.0)});
    poly(D_FMT, D(1.0), 1, regs);
    // The list also fixes the order inside a coefficient: the first longword is read before the
    // second.
    EXPECT_EQ(test_reads, (std::vector<uint32_t>{TABLE, TABLE + 4, TABLE + 8, TABLE + 12}));
}

// --- ASHQ and EDIV ------------------------------------------------------------------------

TEST_F(FloatTest, ArithmeticShiftQuad)
{
    // The count is the instruction's byte, seen as signed: 0xC0 is -64 and 0xFF is -1, both
    // shifting right, while values up to 127 shift left.
    struct Case {
        uint32_t count;
        int64_t source, result;
        int32_t overflow;
    };
    // Left shifts overflow when the result no longer stands for the exact product.
    // 0x4000000000000000 shifted by 1 changes sign and sets V, but -1 shifted by 63 is exactly the
    // most negative value and does not.
    const Case cases[] = {
        {0xC0, -5, -1, 0},                       // -64 of a negative value
        {0xC0, 5, 0, 0},                         {0x80, INT64_MIN, -1, 0}, // -128
        {0xFF, -3, -2, 0},                       // -1 rounds toward minus infinity
        {0xFF, 3, 1, 0},                         {0xC1, INT64_MIN, -1, 0}, // -63
        {64, 1, 0, 2},                           {64, 0, 0, 0},
        {127, 0, 0, 0},                          {127, -1, 0, 2},
        {3, 5, 40, 0},                           {0, -7, -7, 0},
        {1, 0x4000000000000000LL, INT64_MIN, 2}, {63, 1, INT64_MIN, 2},
        {63, -1, INT64_MIN, 0},                  {32, 0x7FFFFFFF, 0x7FFFFFFF00000000LL, 0},
        {33, 0x7FFFFFFF, -0x200000000LL, 2},     {4, -0x0800000000000000LL, INT64_MIN, 0},
    };
    for (const auto &c : cases) {
        // The quadword follows the count with its low longword first.
        int32_t opnd[3] = {static_cast<int32_t>(c.count), static_cast<int32_t>(c.source),
                           static_cast<int32_t>(c.source >> 32)};
        int32_t high = 0, overflow = -1;
        int32_t low = vax_op_ashq(opnd, &high, &overflow);
        // The low half goes through uint32_t, since a negative int32_t would be sign-extended and
        // overwrite the high half.
        int64_t result = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                              static_cast<uint32_t>(low));
        EXPECT_EQ(result, c.result) << c.count << " " << c.source;
        EXPECT_EQ(overflow, c.overflow) << c.count << " " << c.source;
    }
}

TEST_F(FloatTest, ExtendedDivide)
{
    struct Case {
        int32_t divisor;
        int64_t dividend;
        int32_t quotient, remainder, overflow;
    };
    // The quotient is cut toward zero and the remainder has the dividend's sign: -100 / 7 is -14
    // rest -2. When the quotient does not fit or the divisor is 0, the quotient is the low
    // dividend longword, the remainder 0 and overflow 2.
    const Case cases[] = {
        {7, 100, 14, 2, 0},
        {7, -100, -14, -2, 0},
        {-7, 100, -14, 2, 0},
        {-7, -100, 14, -2, 0},
        {1, 1LL << 40, 0, 0, 2},                       // quotient = low dividend longword
        {1, (1LL << 40) + 9, 9, 0, 2},
        {1, -2147483648LL, INT32_MIN, 0, 0},           // the most negative quotient fits
        {1, 2147483648LL, INT32_MIN, 0, 2},            // its positive form does not
        {-1, 2147483648LL, INT32_MIN, 0, 0},
        {-1, INT64_MIN, 0, 0, 2},
        {0, 0x123456789LL, 0x23456789, 0, 2},          // divide by zero
        {0x10000, 0x123456789ABLL, 0x1234567, 0x89AB, 0},
        {3, -1, 0, -1, 0},
    };
    for (const auto &c : cases) {
        int32_t opnd[3] = {c.divisor, static_cast<int32_t>(c.dividend), static_cast<int32_t>(c.dividend >> 32)};
        int32_t remainder = 99, overflow = -1;
        EXPECT_EQ(vax_op_ediv(opnd, &remainder, &overflow), c.quotient) << c.divisor << " " << c.dividend;
        EXPECT_EQ(remainder, c.remainder) << c.divisor << " " << c.dividend;
        EXPECT_EQ(overflow, c.overflow) << c.divisor << " " << c.dividend;
    }
    // The largest dividend a divisor of -2^31 admits: quotient -(2^31 - 1) rest 2^31 - 1.
    int64_t dividend = (1LL << 62) - 1;
    int32_t opnd[3] = {INT32_MIN, static_cast<int32_t>(dividend), static_cast<int32_t>(dividend >> 32)};
    int32_t remainder = 0, overflow = -1;
    // (2^31 - 1) * 2^31 + (2^31 - 1) = 2^62 - 1, so a dividend one larger would need the quotient
    // -2^31.
    EXPECT_EQ(vax_op_ediv(opnd, &remainder, &overflow), -0x7FFFFFFF);
    EXPECT_EQ(remainder, 0x7FFFFFFF);
    EXPECT_EQ(overflow, 0);
}

// --- Against an exact reference ------------------------------------------------------------

struct Value {
    // An operand for the random tests, already normalised to its format, so it can be encoded
    // without rounding and used exactly by reference.
    bool negative;
    uint64_t m; // precision bits, top one set
    int e;
};

Packed encode(const Format &fmt, const Value &v)
{
    return encode(fmt, v.negative, v.m, v.e);
}

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}
    Value value(const Format &fmt, int exponent_spread)
    {
        // Takes the top precision bits of the random number and forces the leading one.
        uint64_t m = (rng_() >> (64 - fmt.precision)) | (1ull << (fmt.precision - 1));
        // One value in four has a random number of low bits cleared. With fully random fractions,
        // exact ties in wide formats would hardly ever come up.
        if (rng_() % 4 == 0) // few significant bits: exercises ties
            m &= ~((1ull << (rng_() % fmt.precision)) - 1) | (1ull << (fmt.precision - 1));
        // The value's magnitude lies between 2^(-exponent_spread - 1) and 2^exponent_spread,
        // because subtracting the precision cancels the length of m.
        int e = static_cast<int>(rng_() % (2 * exponent_spread + 1)) - exponent_spread - fmt.precision;
        return {(rng_() & 1) != 0, m, e};
    }
    // A second operand near the first (cancellation, equal exponents).
    Value near(const Format &fmt, const Value &v)
    {
        Value w = v;
        w.negative = (rng_() & 1) != 0;
        int64_t delta = static_cast<int64_t>(rng_() % 2048) - 1024;
        // A negative delta wraps in unsigned arithmetic and still adds up correctly. The new
        // fraction is taken only if it keeps its leading bit in place; otherwise the old one
        // stays, which gives exactly equal fractions.
        uint64_t m = v.m + static_cast<uint64_t>(delta);
        if (m >> (fmt.precision - 1) == 1 && m < (1ull << fmt.precision))
            w.m = m;
        w.e += static_cast<int>(rng_() % 3) - 1;
        return w;
    }
    uint64_t next() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

// second op first, exactly, then rounded by the reference.
bool reference(const Format &fmt, Op op, const Value &first, const Value &second, Packed *out)
{
    using u128 = unsigned __int128;
    Exact x{};
    switch (op) {
    case MUL:
        // Two fractions of at most 56 bits give at most 112, so the product is exact.
        x = {first.negative != second.negative, static_cast<u128>(first.m) * second.m, first.e + second.e};
        break;
    case DIV:
        // Shifting the dividend up by 64 yields a quotient of at least 64 bits, well past the 56
        // that D keeps. Rounding looks only at the first dropped bit, so cutting the rest off
        // cannot change the result.
        x = {first.negative != second.negative, (static_cast<u128>(second.m) << 64) / first.m,
             second.e - first.e - 64};
        break;
    case ADD:
    case SUB: {
        // Subtraction is addition with the first operand's sign turned round.
        bool first_negative = first.negative != (op == SUB);
        const Value *hi = &second, *lo = &first;
        bool hi_negative = second.negative, lo_negative = first_negative;
        if (first.e > second.e) {
            std::swap(hi, lo);
            std::swap(hi_negative, lo_negative);
        }
        int d = hi->e - lo->e;
        // This also keeps the shift below within range: 56 bits moved up by at most 64 need 120 of
        // the 127 that a signed 128-bit integer offers.
        if (d > 64) { // the smaller one is far below half an ulp of the larger
            x = {hi_negative, hi->m, hi->e};
            break;
        }
        __int128 a = static_cast<__int128>(static_cast<u128>(hi->m) << d);
        __int128 b = static_cast<__int128>(lo->m);
        __int128 sum = (hi_negative ? -a : a) + (lo_negative ? -b : b);
        // Opposite signs can cancel completely; the sum 0 then becomes the clean zero in
        // round_exact.
        x = {sum < 0, static_cast<u128>(sum < 0 ? -sum : sum), lo->e};
        break;
    }
    }
    return round_exact(fmt, x, out);
}

class FloatReference : public FloatTest, public testing::WithParamInterface<const Format *> {};

TEST_P(FloatReference, ArithmeticAgreesWithExactRounding)
{
    const Format &fmt = *GetParam();
    // Each format gets its own fixed seed, so a failure repeats when just that instance is run.
    Generator gen(0x5eed0000 + fmt.precision);
    int checked = 0;
    for (int i = 0; i < 200000; i++) {
        Op op = static_cast<Op>(gen.next() % 4);
        Value a = gen.value(fmt, 40);
        // Half of the additions and subtractions take a neighbour of a, which forces cancellation.
        // Otherwise b is independent of a one time in three, or else has an exponent from 70 below
        // to 69 above a's, so that alignment shifts beyond the precision occur.
        Value b = (op == ADD || op == SUB) && gen.next() % 2 ? gen.near(fmt, a)
                  : gen.next() % 3 == 0                     ? gen.value(fmt, 40)
                                                            : Value{(gen.next() & 1) != 0, gen.value(fmt, 1).m,
                                                                    a.e + static_cast<int>(gen.next() % 140) - 70};
        Packed expected;
        // Results outside the exponent range have no encoding to compare; faults and underflow are
        // tested with fixed cases above.
        if (!reference(fmt, op, a, b, &expected))
            continue;
        Packed got = run(fmt, op, encode(fmt, a), encode(fmt, b));
        ASSERT_EQ(got, expected) << fmt.name << " op " << op << " first " << encode(fmt, a) << " second "
                                 << encode(fmt, b);
        checked++;
    }
    // Makes sure that the skipped cases stay rare and the loop really compared results.
    EXPECT_GT(checked, 190000);
}

TEST_P(FloatReference, ConversionsAgreeWithExactRounding)
{
    const Format &fmt = *GetParam();
    uint32_t form = fmt.precision == 24 ? 0 : fmt.precision == 56 ? D_FORM : G_FORM;
    Generator gen(0xc0de0000 + fmt.precision);
    for (int i = 0; i < 100000; i++) {
        // Longword to floating.
        int32_t integer = static_cast<int32_t>(gen.next() >> (gen.next() % 32));
        Packed expected;
        // Negated in 64 bits, because the magnitude of the most negative longword, 2^31, does not
        // fit an int32_t.
        uint64_t magnitude = integer < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(integer)) : integer;
        ASSERT_TRUE(round_exact(fmt, Exact{integer < 0, magnitude, 0}, &expected));
        int32_t rh = 0;
        int32_t first = vax_op_cvt_int_float(integer, &rh, CVTLF + form);
        ASSERT_EQ(packed(first, fmt.precision == 24 ? 0 : rh), expected) << integer;

        // Floating to longword, truncating and rounding.
        Value v = gen.value(fmt, 36);
        v.e += fmt.precision - 4; // magnitudes from 2^-40 to 2^32
        Packed p = encode(fmt, v);
        int32_t opnd[2] = {static_cast<int32_t>(p.first), static_cast<int32_t>(p.second)};
        for (uint32_t opcode : {CVTFL, CVTRFL}) {
            unsigned __int128 mag = v.m;
            // The exponent runs from -40 to 32 here, so both directions occur. Shifting left is
            // exact: 56 bits moved up by 32 fit easily in 128.
            if (v.e >= 0) {
                mag <<= v.e;
            } else {
                int shift = -v.e;
                // The rounding opcode adds one half to the magnitude before the cut, so 2.5
                // becomes 3 and -2.5 becomes -3.
                if (opcode == CVTRFL)
                    mag += static_cast<unsigned __int128>(1) << (shift - 1);
                mag = shift >= 128 ? 0 : mag >> shift;
            }
            // A negative magnitude may reach 2^31, a positive one only 2^31 - 1. The returned
            // longword is the low 32 bits in either case, negated modulo 2^32 for a negative
            // value.
            int32_t want_overflow = mag > (v.negative ? 0x80000000u : 0x7FFFFFFFu) ? 2 : 0;
            uint32_t low = static_cast<uint32_t>(mag);
            int32_t want = static_cast<int32_t>(v.negative ? 0u - low : low);
            int32_t overflow = -1;
            ASSERT_EQ(vax_op_cvt_float_int(opnd, &overflow, opcode + form), want) << p << " " << opcode;
            ASSERT_EQ(overflow, want_overflow) << p;
        }

        // Between the formats: D and G to F, F to G.
        if (fmt.precision != 24) {
            // A spread of 100 keeps the values inside F's range, so the conversion can neither
            // overflow nor underflow and only rounding is compared.
            Value w = gen.value(fmt, 100);
            Packed src = encode(fmt, w);
            int32_t wide[2] = {static_cast<int32_t>(src.first), static_cast<int32_t>(src.second)};
            ASSERT_TRUE(round_exact(F_FMT, Exact{w.negative, w.m, w.e}, &expected));
            ASSERT_EQ(static_cast<uint32_t>(fmt.precision == 56 ? vax_op_cvtdf(wide) : vax_op_cvtgf(wide)),
                      expected.first)
                << src;
        } else {
            Value w = gen.value(fmt, 120);
            Packed src = encode(fmt, w);
            int32_t narrow[1] = {static_cast<int32_t>(src.first)};
            // G has more fraction bits and a wider exponent than F, so nothing is rounded here and
            // the result must be the same number.
            ASSERT_TRUE(round_exact(G_FMT, Exact{w.negative, w.m, w.e}, &expected));
            first = vax_op_cvtfg(narrow, &rh);
            ASSERT_EQ(packed(first, rh), expected) << src;
        }
    }
}

// The format's name becomes the end of each test's name, so that one format can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Formats, FloatReference, testing::Values(&F_FMT, &D_FMT, &G_FMT),
                         [](const testing::TestParamInfo<const Format *> &info) { return info.param->name; });

} // namespace
