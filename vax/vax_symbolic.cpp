// Symbolic print and parse of VAX values: the machine hooks through which
// EXAMINE, DEPOSIT and EVALUATE show and read memory, and the VAX
// instruction printer and parser they use.  Numbers in instructions are
// hexadecimal.
//
// The printer writes an operand the way the parser reads it back to the
// same bytes: where the instruction uses a longer encoding than the
// parser would choose for the printed text (an immediate that would fit a
// short literal, a word displacement that would fit a byte), the operand
// carries the I^, W^ or L^ prefix that forces that encoding.  So DEPOSIT of
// what EXAMINE -M printed reproduces the instruction, length included.

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "vax/vax_cpu.h"
#include "vax/vax_opcodes.h"
#include "vax/vax_symbolic.h"


const char *const register_name_table[16] = {
    "R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7",
    "R8", "R9", "R10", "R11", "AP", "FP", "SP", "PC",
};

const OPCODE_SYNONYM opcode_synonym_table[16] = {
    {"CLRF", 0x0D4},   {"CLRD", 0x07C},   {"CLRG", 0x07C},   {"CLRH", 0x17C},
    {"MOVAF", 0x0DE},  {"MOVAD", 0x07E},  {"MOVAG", 0x07E},  {"MOVAH", 0x17E},
    {"PUSHAF", 0x0DF}, {"PUSHAD", 0x07F}, {"PUSHAG", 0x07F}, {"PUSHAH", 0x17F},
    {"BNEQU", 0x012},  {"BEQLU", 0x013},  {"BCC", 0x01E},    {"BCS", 0x01F},
};

namespace {

// Size in bytes of an immediate of the specifier code's data type.
uint32_t immediate_size(uint16_t code)
{
    return static_cast<uint32_t>(specifier_size(code));
}

// Operand count of an opcode: the decoded specifiers, or for the
// H_floating and octaword rows the count kept for printing and parsing.
uint32_t operand_count(uint32_t opcode)
{
    return static_cast<uint32_t>(descriptor_print_count(opcode_descriptor_table[opcode][0]));
}

int32_t sign_extend(uint32_t value, uint32_t bytes)
{
    switch (bytes) {
    case 1: return static_cast<int8_t>(value);
    case 2: return static_cast<int16_t>(value);
    default: return static_cast<int32_t>(value);
    }
}

bool fits_signed(int64_t value, uint32_t bytes)
{
    int64_t limit = int64_t{1} << (8 * bytes - 1);
    return value >= -limit && value < limit;
}

// ---------------------------------------------------------------------------
// Printing

struct InstructionReader {
    const sim_value *values;
    uint32_t count;
    uint32_t pos;
    bool ok;

    uint32_t take(uint32_t bytes)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            if (pos >= count) {
                ok = false;
                return 0;
            }
            v |= static_cast<uint32_t>(values[pos++] & 0xFF) << (8 * i);
        }
        return v;
    }
};

// Size the parser chooses for a displacement printed with a magnitude and
// a sign on a general register.
uint32_t parsed_displacement_size(uint32_t magnitude, bool negative)
{
    if (magnitude & 0x80000000u)
        return 4;
    if (magnitude <= (negative ? 0x80u : 0xFFu))
        return 1;
    if (magnitude <= (negative ? 0x8000u : 0xFFFFu))
        return 2;
    return 4;
}

// Size the parser chooses for a PC-relative target, the specifier byte
// being at base.
uint32_t parsed_pc_relative_size(uint32_t target, uint32_t base)
{
    if (fits_signed(static_cast<int32_t>(target - (base + 2)), 1))
        return 1;
    if (fits_signed(static_cast<int32_t>(target - (base + 3)), 2))
        return 2;
    return 4;
}

const char *size_prefix(uint32_t bytes)
{
    return bytes == 1 ? "B^" : bytes == 2 ? "W^" : "L^";
}

void print_immediate(SYMBOLIC_TEXT &out, InstructionReader &in, uint16_t code)
{
    uint32_t size = immediate_size(code);
    uint32_t longs[4] = {0, 0, 0, 0};
    if (size <= 4) {
        longs[0] = in.take(size);
    } else {
        for (uint32_t i = 0; i < size / 4; ++i)
            longs[i] = in.take(4);
    }
    int top = 0;
    for (int i = 3; i > 0; --i) {
        if (longs[i]) {
            top = i;
            break;
        }
    }
    // A value that would read back as a short literal keeps its form.
    out.add(top == 0 && longs[0] < 64 ? "I^#%X" : "#%X", longs[top]);
    for (int i = top - 1; i >= 0; --i)
        out.add("%08X", longs[i]);
}

// One operand specifier (with its index prefix); address is the address
// of values[0].
void print_specifier(SYMBOLIC_TEXT &out, InstructionReader &in, uint32_t address, uint16_t code)
{
    uint32_t spec = in.take(1);
    int index = -1;
    if ((spec >> 4) == 4) {
        index = static_cast<int>(spec & 0xF);
        spec = in.take(1);
        if ((spec >> 4) == 4) {   // an index on an index is no operand
            in.ok = false;
            return;
        }
    }
    uint32_t base = address + in.pos - 1;   // address of the base specifier byte
    uint32_t mode = spec >> 4;
    uint32_t reg = spec & 0xF;
    const char *name = register_name_table[reg];
    switch (mode) {
    case 0: case 1: case 2: case 3:
        out.add("#%X", spec & 0x3F);
        break;
    case 5: out.add("%s", name); break;
    case 6: out.add("(%s)", name); break;
    case 7: out.add("-(%s)", name); break;
    case 8:
        if (reg == 15)
            print_immediate(out, in, code);
        else
            out.add("(%s)+", name);
        break;
    case 9:
        if (reg == 15)
            out.add("@#%X", in.take(4));
        else
            out.add("@(%s)+", name);
        break;
    default: {
        // Byte, word and longword displacement, each also deferred.
        uint32_t bytes = mode < 0xC ? 1 : mode < 0xE ? 2 : 4;
        int32_t disp = sign_extend(in.take(bytes), bytes);
        if (mode & 1)
            out.add("@");
        if (reg == 15) {
            uint32_t target = address + in.pos + static_cast<uint32_t>(disp);
            if (parsed_pc_relative_size(target, base) != bytes)
                out.add("%s", size_prefix(bytes));
            out.add("%X", target);
        } else {
            bool negative = disp < 0;
            uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(disp) : static_cast<uint32_t>(disp);
            if (parsed_displacement_size(magnitude, negative) != bytes)
                out.add("%s", size_prefix(bytes));
            out.add(negative ? "-%X(%s)" : "%X(%s)", magnitude, name);
        }
        break;
    }
    }
    if (index >= 0)
        out.add("[%s]", register_name_table[index]);
}

}  // namespace

sim_status vax_print_instruction(FILE *stream, sim_addr address, const sim_value *values,
                                 uint32_t count)
{
    InstructionReader in{values, count, 0, true};
    uint32_t opcode = in.take(1);
    if (opcode == 0xFD)
        opcode = 0x100 | in.take(1);
    if (!in.ok || !opcode_name_table[opcode])
        return SCPE_ARG;
    uint32_t addr = static_cast<uint32_t>(address);
    SYMBOLIC_TEXT out;
    out.add("%s", opcode_name_table[opcode]);
    uint32_t n = operand_count(opcode);
    for (uint32_t i = 0; i < n && in.ok; ++i) {
        out.add(i == 0 ? " " : ",");
        uint16_t code = opcode_descriptor_table[opcode][i + 1];
        if (code == BB || code == BW) {
            uint32_t bytes = code == BB ? 1 : 2;
            int32_t disp = sign_extend(in.take(bytes), bytes);
            out.add("%X", addr + in.pos + static_cast<uint32_t>(disp));
        } else {
            print_specifier(out, in, addr, code);
        }
    }
    if (!in.ok)
        return SCPE_ARG;
    out_fprintf(stream, "%s", out.text);
    return 1 - static_cast<sim_status>(in.pos);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// A number of up to 128 bits in four longwords, least significant first.
struct Number {
    uint32_t longs[4] = {0, 0, 0, 0};
    bool present = false;

    bool too_big() const   // more than 32 bits
    {
        return longs[1] || longs[2] || longs[3];
    }
    uint64_t low64() const
    {
        return longs[0] | static_cast<uint64_t>(longs[1]) << 32;
    }
    bool fits64() const
    {
        return !longs[2] && !longs[3];
    }
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits into a 128-bit number; false when it does not fit.
bool take_number(const char *&p, Number *number)
{
    while (hex_digit(*p) >= 0) {
        if (number->longs[3] >> 28)
            return false;
        for (int i = 3; i > 0; --i)
            number->longs[i] = number->longs[i] << 4 | number->longs[i - 1] >> 28;
        number->longs[0] = number->longs[0] << 4 | static_cast<uint32_t>(hex_digit(*p));
        number->present = true;
        ++p;
    }
    return true;
}

// A register name by longest match: the table's names and "R" with a
// decimal number 0 to 15, so that R12 is register 12 and not R1 followed
// by a digit.
bool take_register(const char *&p, int *reg)
{
    size_t best = 0;
    for (int r = 15; r >= 0; --r) {
        size_t len = strlen(register_name_table[r]);
        if (len > best && strncmp(p, register_name_table[r], len) == 0) {
            best = len;
            *reg = r;
        }
    }
    if (p[0] == 'R' && isdigit(static_cast<uint8_t>(p[1]))) {
        size_t len = 1;
        int value = 0;
        while (isdigit(static_cast<uint8_t>(p[len])) && value <= 15)
            value = value * 10 + (p[len++] - '0');
        if (value <= 15 && !isdigit(static_cast<uint8_t>(p[len])) && len > best) {
            best = len;
            *reg = value;
        }
    }
    p += best;
    return best > 0;
}

// The parts of one operand specifier's text.
struct SpecifierText {
    bool deferred = false;      // "@"
    char prefix = 0;            // S, I, B, W, L of "X^"
    bool literal = false;       // "#"
    char sign = 0;              // "+" or "-"
    Number number;
    int bare_register = -1;     // "Rn" standing alone
    int paren_register = -1;    // "(Rn)"
    bool increment = false;     // trailing "+"
    int index_register = -1;    // "[Rx]"
};

bool split_specifier(const char *p, SpecifierText *s)
{
    if (*p == '@') {
        s->deferred = true;
        ++p;
    }
    if (p[0] && p[1] == '^' && strchr("SIBWL", p[0])) {
        s->prefix = p[0];
        p += 2;
    }
    if (*p == '#') {
        s->literal = true;
        ++p;
    }
    if (*p == '+' || *p == '-')
        s->sign = *p++;
    if (!s->prefix && !s->literal && !s->sign) {
        const char *q = p;
        int reg;
        if (take_register(q, &reg) && (*q == '\0' || *q == '[')) {
            s->bare_register = reg;
            p = q;
        }
    }
    if (s->bare_register < 0) {
        if (!take_number(p, &s->number))
            return false;
        if (*p == '(') {
            ++p;
            if (!take_register(p, &s->paren_register) || *p++ != ')')
                return false;
        }
        if (*p == '+') {
            s->increment = true;
            ++p;
        }
    }
    if (*p == '[') {
        ++p;
        if (!take_register(p, &s->index_register) || *p++ != ']')
            return false;
    }
    return *p == '\0';
}

// Largest value of a byte or word displacement or immediate with the sign.
uint32_t signed_limit(uint32_t bytes, char sign)
{
    uint32_t full = bytes == 1 ? 0xFFu : 0xFFFFu;
    uint32_t half = (full >> 1) + 1;   // 0x80, 0x8000
    return sign == '+' ? half - 1 : sign == '-' ? half : full;
}

struct SpecifierWriter {
    sim_value *values;
    uint32_t count;
    uint32_t pos;
    bool ok;

    void put(uint64_t value, uint32_t bytes)
    {
        for (uint32_t i = 0; i < bytes; ++i) {
            if (pos >= count) {
                ok = false;
                return;
            }
            values[pos++] = (value >> (8 * (i & 7))) & 0xFF;
        }
    }
};

// 0x8F and the immediate value in the operand's size, negated across all
// its bytes for "-".
bool encode_immediate(SpecifierWriter &w, const SpecifierText &s, uint16_t code)
{
    uint32_t size = immediate_size(code);
    const Number &n = s.number;
    if (size <= 2) {
        if (n.too_big() || n.longs[0] > signed_limit(size, s.sign))
            return false;
    } else if (size == 4) {
        if (n.too_big())
            return false;
    } else if (size == 8 && !n.fits64()) {
        return false;
    }
    uint32_t longs[4];
    memcpy(longs, n.longs, sizeof longs);
    if (s.sign == '-') {   // two's complement over 128 bits
        uint64_t carry = 1;
        for (uint32_t &l : longs) {
            uint64_t v = static_cast<uint64_t>(static_cast<uint32_t>(~l)) + carry;
            l = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
    w.put(0x8F, 1);
    if (size <= 4) {
        w.put(longs[0], size);
    } else {
        for (uint32_t i = 0; i < size / 4; ++i)
            w.put(longs[i], 4);
    }
    return true;
}

// Displacement mode on a general register: the size the number and sign
// need, or the forced one.
bool encode_displacement(SpecifierWriter &w, const SpecifierText &s)
{
    const Number &n = s.number;
    if (n.too_big())
        return false;
    uint32_t magnitude = n.longs[0];
    bool bit31 = magnitude & 0x80000000u;
    uint32_t bytes;
    if (s.prefix) {
        bytes = s.prefix == 'B' ? 1 : s.prefix == 'W' ? 2 : 4;
        if (bit31 || (bytes < 4 && magnitude > signed_limit(bytes, s.sign)))
            return false;
    } else if (bit31) {
        bytes = 4;
    } else if (magnitude <= signed_limit(1, s.sign)) {
        bytes = 1;
    } else if (magnitude <= signed_limit(2, s.sign)) {
        bytes = 2;
    } else {
        bytes = 4;
    }
    uint32_t value = s.sign == '-' ? 0u - magnitude : magnitude;
    uint32_t mode = bytes == 1 ? 0xA0 : bytes == 2 ? 0xC0 : 0xE0;
    w.put(mode | (s.deferred ? 0x10 : 0) | static_cast<uint32_t>(s.paren_register), 1);
    w.put(value, bytes);
    return true;
}

// PC-relative: the number is the target address.
bool encode_pc_relative(SpecifierWriter &w, const SpecifierText &s, uint32_t address)
{
    if (s.number.too_big() || s.sign)
        return false;
    uint32_t target = s.number.longs[0];
    uint32_t base = address + w.pos;   // the specifier byte
    uint32_t bytes = s.prefix == 'B' ? 1 : s.prefix == 'W' ? 2 : s.prefix == 'L' ? 4
                                                           : parsed_pc_relative_size(target, base);
    int32_t disp = static_cast<int32_t>(target - (base + 1 + bytes));
    if (!fits_signed(disp, bytes))
        return false;
    uint32_t mode = bytes == 1 ? 0xAF : bytes == 2 ? 0xCF : 0xEF;
    w.put(mode | (s.deferred ? 0x10 : 0), 1);
    w.put(static_cast<uint32_t>(disp), bytes);
    return true;
}

bool encode_specifier(SpecifierWriter &w, const SpecifierText &s, uint32_t address,
                      uint16_t code)
{
    bool has_number = s.number.present;
    if (s.index_register >= 0) {
        if (s.bare_register >= 0 && !s.deferred)   // Rn[Rx] is no operand
            return false;
        w.put(0x40 | static_cast<uint32_t>(s.index_register), 1);
    }
    if (s.bare_register >= 0) {                                   // Rn, @Rn
        w.put((s.deferred ? 0x60 : 0x50) | static_cast<uint32_t>(s.bare_register), 1);
        return true;
    }
    if (s.paren_register >= 0) {
        uint32_t reg = static_cast<uint32_t>(s.paren_register);
        if (!has_number && !s.literal && !s.prefix) {
            if (s.increment && !s.sign) {                         // (Rn)+, @(Rn)+
                w.put((s.deferred ? 0x90 : 0x80) | reg, 1);
                return true;
            }
            if (s.increment || s.deferred)
                return false;
            if (!s.sign) {                                        // (Rn)
                w.put(0x60 | reg, 1);
                return true;
            }
            if (s.sign == '-') {                                  // -(Rn)
                w.put(0x70 | reg, 1);
                return true;
            }
            return false;
        }
        if (!has_number || s.literal || s.increment || s.prefix == 'S' || s.prefix == 'I')
            return false;
        return encode_displacement(w, s);                         // n(Rn), @n(Rn)
    }
    if (s.increment || !has_number)
        return false;
    if (s.literal) {
        if (s.deferred) {                                         // @#n
            if (s.prefix || s.sign || s.number.too_big())
                return false;
            w.put(0x9F, 1);
            w.put(s.number.longs[0], 4);
            return true;
        }
        bool short_form = !s.number.too_big() && s.number.longs[0] < 64;
        if ((s.prefix == 0 && s.sign != '-' && short_form) ||
            (s.prefix == 'S' && s.sign != '-')) {                 // S^#n, #n
            if (!short_form)
                return false;
            w.put(s.number.longs[0], 1);
            return true;
        }
        if (s.prefix == 0 || s.prefix == 'I')                     // I^#n, #-n, #n
            return encode_immediate(w, s, code);
        return false;
    }
    if (s.prefix == 'S' || s.prefix == 'I')
        return false;
    return encode_pc_relative(w, s, address);                     // n, @n
}

}  // namespace

uint32_t vax_parse_specifier(const char *text, sim_addr address, sim_value *values,
                             uint32_t position, uint32_t count, uint32_t specifier_code,
                             sim_status *status)
{
    SpecifierText parts;
    SpecifierWriter w{values, count, position, true};
    if (!split_specifier(text, &parts) ||
        !encode_specifier(w, parts, static_cast<uint32_t>(address),
                          static_cast<uint16_t>(specifier_code)) ||
        !w.ok) {
        *status = SCPE_ARG;
        return position;
    }
    *status = SCPE_OK;
    return w.pos;
}

namespace {

int32_t find_opcode(const char *name)
{
    for (int32_t op = 0; op < OPCODE_COUNT; ++op)
        if (opcode_name_table[op] && strcmp(opcode_name_table[op], name) == 0)
            return op;
    for (const OPCODE_SYNONYM &syn : opcode_synonym_table)
        if (strcmp(syn.name, name) == 0)
            return syn.opcode;
    return -1;
}

// A branch target: a hex address of at most 32 bits.
bool parse_branch_target(const char *text, uint32_t *target)
{
    Number n;
    const char *p = text;
    if (!take_number(p, &n) || !n.present || *p || n.too_big())
        return false;
    *target = n.longs[0];
    return true;
}

}  // namespace

sim_status vax_parse_instruction(const char *text, sim_addr address, sim_value *values,
                                 uint32_t count)
{
    if (strlen(text) >= CMD_LINE_SIZE)
        return SCPE_ARG;
    char token[CMD_LINE_SIZE];
    const char *p = scan_token(text, token, sizeof token, 0, true, false, 0);
    int32_t opcode = find_opcode(token);
    if (opcode < 0)
        return SCPE_ARG;
    SpecifierWriter w{values, count, 0, true};
    if (opcode >= 0x100)
        w.put(0xFD, 1);
    w.put(static_cast<uint32_t>(opcode) & 0xFF, 1);
    uint32_t addr = static_cast<uint32_t>(address);
    uint32_t n = operand_count(static_cast<uint32_t>(opcode));
    for (uint32_t i = 0; i < n && w.ok; ++i) {
        p = scan_token(p, token, sizeof token, i + 1 < n ? ',' : 0, true, false, 0);
        if (!token[0])
            return SCPE_ARG;
        uint16_t code = opcode_descriptor_table[opcode][i + 1];
        if (code == BB || code == BW) {
            uint32_t bytes = code == BB ? 1 : 2;
            uint32_t target;
            if (!parse_branch_target(token, &target))
                return SCPE_ARG;
            int32_t disp = static_cast<int32_t>(target - (addr + w.pos + bytes));
            if (!fits_signed(disp, bytes))
                return SCPE_ARG;
            w.put(static_cast<uint32_t>(disp), bytes);
        } else {
            sim_status st;
            w.pos = vax_parse_specifier(token, address, values, w.pos, count, code, &st);
            if (st != SCPE_OK)
                return st;
        }
    }
    if (!w.ok || *skip_spaces(p))
        return SCPE_ARG;
    return 1 - static_cast<sim_status>(w.pos);
}

// ---------------------------------------------------------------------------
// The machine hooks

namespace {

// Value size in bytes and radix of a print or parse.
uint32_t value_size(int32_t switches, const DEVICE *dev)
{
    if (switches & swmask('B'))
        return 1;
    if (switches & swmask('W'))
        return 2;
    if (switches & swmask('L'))
        return 4;
    return dev == device_list[0] ? 4 : 1;
}

uint32_t switch_radix(int32_t switches)
{
    if (switches & swmask('D'))
        return 10;
    if (switches & swmask('O'))
        return 8;
    if (switches & swmask('H'))
        return 16;
    return 0;
}

// What a print or parse works on: the device (the unit's, the CPU without
// a unit), the value size in bytes and the radix.  The framework's default
// radix (a number switch) counts for printing only.
struct SymbolicRequest {
    DEVICE *dev;
    uint32_t size;
    uint32_t radix;
};

sim_status symbolic_request(UNIT *unit, int32_t switches, bool printing, SymbolicRequest *req)
{
    // No VAX register is printed or parsed symbolically.
    if (static_cast<uint32_t>(switches) & SWMASK_REGISTER_VALUE)
        return SCPE_ARG;
    req->dev = unit ? device_of_unit(unit) : device_list[0];
    if (!req->dev)
        return SCPE_IERR;
    if (req->dev->data_width != 8)
        return SCPE_ARG;
    req->size = value_size(switches, req->dev);
    req->radix = switch_radix(switches);
    if (!req->radix)
        req->radix = printing && number_switch >= 2 && number_switch <= 36
                         ? static_cast<uint32_t>(number_switch)
                         : req->dev->data_radix;
    return SCPE_OK;
}

// Whether the framework asks for the instruction at PC while the CPU is in
// compatibility mode (the stop report prints it as a PDP-11 instruction).
bool vax_symbolic_in_cm(sim_addr address, int32_t switches)
{
    return (switches & swmask('M')) && (PSL & PSL_CM) &&
           static_cast<uint32_t>(address) == static_cast<uint32_t>(PC);
}

}  // namespace

sim_status vax_print_symbolic(FILE *stream, sim_value *values, sim_addr address, UNIT *unit,
                              int32_t switches)
{
    SymbolicRequest req;
    sim_status st = symbolic_request(unit, switches, true, &req);
    if (st != SCPE_OK)
        return st;
    DEVICE *dev = req.dev;
    uint32_t n = req.size, radix = req.radix;
    uint32_t depth = examine_depth;
    if (switches & (swmask('A') | swmask('C'))) {
        n = std::min(n, depth);
        for (uint32_t i = n; i-- > 0;) {
            int c = static_cast<int>(values[i] & 0x7F);
            out_fprintf(stream, c > 31 ? "%c" : "<%02X>", c);
        }
        return 1 - static_cast<sim_status>(n);
    }
    bool on_cpu = dev == device_list[0];
    if (on_cpu && ((switches & (swmask('P') | swmask('R'))) || vax_symbolic_in_cm(address, switches))) {
        st = cm_print_instruction(stream, values, address, switches, depth);
        if (st <= 0)
            return st;
    }
    if (on_cpu && (switches & swmask('M'))) {
        st = vax_print_instruction(stream, address, values, depth);
        if (st <= 0)
            return st;
    }
    sim_value number = 0;
    for (uint32_t i = 0; i < n && i < depth; ++i)
        number |= (values[i] & 0xFF) << (8 * i);
    print_value(stream, radix, number, 8 * n, PV_ZERO_FILL);
    return 1 - static_cast<sim_status>(n);
}

sim_status vax_parse_symbolic(const char *text, UNIT *unit, sim_addr address, sim_value *values,
                              int32_t switches)
{
    SymbolicRequest req;
    sim_status st = symbolic_request(unit, switches, false, &req);
    if (st != SCPE_OK)
        return st;
    DEVICE *dev = req.dev;
    uint32_t n = req.size, radix = req.radix;
    uint32_t depth = examine_depth;

    // Characters, one byte each.
    const char *chars = nullptr;
    uint32_t limit = depth;
    if (switches & swmask('A')) {
        chars = text;
        limit = std::min(n, depth);
    } else if (*text == '\'') {
        chars = text + 1;
    } else if (switches & swmask('C')) {
        chars = text;
    } else if (*text == '"') {
        chars = text + 1;
    }
    if (chars) {
        if (!*chars)
            return SCPE_ARG;
        uint32_t i = 0;
        for (; i < limit && chars[i]; ++i)
            values[i] = static_cast<sim_value>(static_cast<int64_t>(static_cast<int8_t>(chars[i])));
        return 1 - static_cast<sim_status>(i);
    }

    bool on_cpu = dev == device_list[0];
    if (on_cpu && (switches & (swmask('P') | swmask('R')))) {
        st = cm_parse_instruction(text, address, values, switches, depth);
        if (st <= 0)
            return st;
    }
    if (on_cpu) {
        st = vax_parse_instruction(text, address, values, depth);
        if (st <= 0)
            return st;
    }
    if (n > depth)
        return SCPE_ARG;
    sim_value number = parse_unsigned(text, radix, width_mask[8 * n], &st);
    if (st != SCPE_OK)
        return st;
    for (uint32_t i = 0; i < n; ++i)
        values[i] = (number >> (8 * i)) & 0xFF;
    return 1 - static_cast<sim_status>(n);
}
