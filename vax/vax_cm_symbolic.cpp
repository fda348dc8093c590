// PDP-11 compatibility-mode instructions and radix-50 words: printed by
// EXAMINE -P and -R, parsed by DEPOSIT -P.  Addresses are 16-bit and
// instructions are one to three little-endian words; numbers are hex.

#include <cctype>
#include <cstring>

#include "framework/scp.h"
#include "framework/sim_output.h"
#include "vax/vax_symbolic.h"

// Converts between 16-bit instruction words, held one byte per value, and their assembler text,
// with one opcode table serving both directions. Printing assembles the first word, finds the
// first table row whose fixed bits match, and lets the row's operand class choose the fields to
// show. Parsing looks the mnemonic up by name, starts from the row's opcode, then ORs in operand
// bits and appends index words. A running word count ties the two together: each operand takes the
// next free word, and PC-relative targets are measured from the address after it. Both directions
// return 1 minus the number of bytes used, or SCPE_ARG.
const char radix50_alphabet[41] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$._0123456789";

namespace {

// Operand classes of the PDP-11 table.
enum : uint8_t {
    // These numbers index the mask list in cm_class_mask and are stored in the opcode rows, so a
    // new class needs its mask at the same position there.
    CM_NONE = 0,       // no operand
    CM_REG = 1,        // register in bits 2:0
    CM_SOP = 2,        // one operand, bits 5:0
    CM_NUM3 = 3,       // 3-bit number
    CM_REG_SOP = 4,    // register (8:6) and operand (5:0)
    CM_BRANCH = 5,     // 8-bit branch displacement
    CM_NUM6 = 6,       // 6-bit number
    CM_SOB = 7,        // register (8:6) and 6-bit backward displacement
    CM_NUM8 = 8,       // 8-bit number
    CM_DOP = 9,        // source (11:6) and destination (5:0)
    CM_CLEAR_CC = 10,  // condition-code clears
    CM_SET_CC = 11,    // condition-code sets
    CM_SOP_REG = 12,   // operand (5:0) and register (8:6)
};

const char *const cm_register_names[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};

// The longest form is a two-operand instruction: the opcode word plus one index or immediate word
// for each operand.
constexpr int CM_MAX_WORDS = 3;

}  // namespace

// Gives the bits of a word that belong to the opcode; the clear bits are operand fields. A class
// outside 0 to 12 gets the full mask, so its row would match one exact word only.
uint16_t cm_class_mask(int op_class)
{
    // Indexed by operand class. CM_DOP, for instance, has 0170000: the word 0012700 masks to
    // 0010000, which is the MOV row, and leaves 2700 as source 27 and destination 00. The two
    // condition-code classes keep all bits because each combination has its own row.
    static const uint16_t masks[13] = {
        0177777, 0177770, 0177700, 0177770, 0177000, 0177400, 0177700,
        0177000, 0177400, 0170000, 0177777, 0177777, 0177000,
    };
    return op_class >= 0 && op_class < 13 ? masks[op_class] : 0177777;
}

// Searched in order; the first row that matches a word wins, so BCC comes
// before its alias BHIS and the class-10 NOP before the class-11 one.
const CM_OPCODE cm_opcode_name_table[] = {
    {"HALT", 0000000, CM_NONE},    {"WAIT", 0000001, CM_NONE},
    {"RTI", 0000002, CM_NONE},     {"BPT", 0000003, CM_NONE},
    {"IOT", 0000004, CM_NONE},     {"RESET", 0000005, CM_NONE},
    {"RTT", 0000006, CM_NONE},     {"MFPT", 0000007, CM_NONE},
    {"JMP", 0000100, CM_SOP},      {"RTS", 0000200, CM_REG},
    {"SPL", 0000230, CM_NUM3},
    {"NOP", 0000240, CM_CLEAR_CC}, {"CLC", 0000241, CM_CLEAR_CC},
    {"CLV", 0000242, CM_CLEAR_CC}, {"CLV CLC", 0000243, CM_NONE},
    {"CLZ", 0000244, CM_CLEAR_CC}, {"CLZ CLC", 0000245, CM_NONE},
    {"CLZ CLV", 0000246, CM_NONE}, {"CLZ CLV CLC", 0000247, CM_NONE},
    {"CLN", 0000250, CM_CLEAR_CC}, {"CLN CLC", 0000251, CM_NONE},
    {"CLN CLV", 0000252, CM_NONE}, {"CLN CLV CLC", 0000253, CM_NONE},
    {"CLN CLZ", 0000254, CM_NONE}, {"CLN CLZ CLC", 0000255, CM_NONE},
    {"CLN CLZ CLV", 0000256, CM_NONE}, {"CCC", 0000257, CM_CLEAR_CC},
    {"NOP", 0000260, CM_SET_CC},   {"SEC", 0000261, CM_SET_CC},
    {"SEV", 0000262, CM_SET_CC},   {"SEV SEC", 0000263, CM_NONE},
    {"SEZ", 0000264, CM_SET_CC},   {"SEZ SEC", 0000265, CM_NONE},
    {"SEZ SEV", 0000266, CM_NONE}, {"SEZ SEV SEC", 0000267, CM_NONE},
    {"SEN", 0000270, CM_SET_CC},   {"SEN SEC", 0000271, CM_NONE},
    {"SEN SEV", 0000272, CM_NONE}, {"SEN SEV SEC", 0000273, CM_NONE},
    {"SEN SEZ", 0000274, CM_NONE}, {"SEN SEZ SEC", 0000275, CM_NONE},
    {"SEN SEZ SEV", 0000276, CM_NONE}, {"SCC", 0000277, CM_SET_CC},
    {"SWAB", 0000300, CM_SOP},
    {"BR", 0000400, CM_BRANCH},    {"BNE", 0001000, CM_BRANCH},
    {"BEQ", 0001400, CM_BRANCH},   {"BGE", 0002000, CM_BRANCH},
    {"BLT", 0002400, CM_BRANCH},   {"BGT", 0003000, CM_BRANCH},
    {"BLE", 0003400, CM_BRANCH},
    {"JSR", 0004000, CM_REG_SOP},
    {"CLR", 0005000, CM_SOP},      {"COM", 0005100, CM_SOP},
    {"INC", 0005200, CM_SOP},      {"DEC", 0005300, CM_SOP},
    {"NEG", 0005400, CM_SOP},      {"ADC", 0005500, CM_SOP},
    {"SBC", 0005600, CM_SOP},      {"TST", 0005700, CM_SOP},
    {"ROR", 0006000, CM_SOP},      {"ROL", 0006100, CM_SOP},
    {"ASR", 0006200, CM_SOP},      {"ASL", 0006300, CM_SOP},
    {"MARK", 0006400, CM_NUM6},    {"MFPI", 0006500, CM_SOP},
    {"MTPI", 0006600, CM_SOP},     {"SXT", 0006700, CM_SOP},
    {"CSM", 0007000, CM_SOP},      {"TSTSET", 0007200, CM_SOP},
    {"WRTLCK", 0007300, CM_SOP},
    {"MOV", 0010000, CM_DOP},      {"CMP", 0020000, CM_DOP},
    {"BIT", 0030000, CM_DOP},      {"BIC", 0040000, CM_DOP},
    {"BIS", 0050000, CM_DOP},      {"ADD", 0060000, CM_DOP},
    {"MUL", 0070000, CM_SOP_REG},  {"DIV", 0071000, CM_SOP_REG},
    {"ASH", 0072000, CM_SOP_REG},  {"ASHC", 0073000, CM_SOP_REG},
    {"XOR", 0074000, CM_REG_SOP},
    {"FADD", 0075000, CM_REG},     {"FSUB", 0075010, CM_REG},
    {"FMUL", 0075020, CM_REG},     {"FDIV", 0075030, CM_REG},
    {"L2DR", 0076020, CM_REG},
    {"MOVC", 0076030, CM_NONE},    {"MOVRC", 0076031, CM_NONE},
    {"MOVTC", 0076032, CM_NONE},
    {"LOCC", 0076040, CM_NONE},    {"SKPC", 0076041, CM_NONE},
    {"SCANC", 0076042, CM_NONE},   {"SPANC", 0076043, CM_NONE},
    {"CMPC", 0076044, CM_NONE},    {"MATC", 0076045, CM_NONE},
    {"ADDN", 0076050, CM_NONE},    {"SUBN", 0076051, CM_NONE},
    {"CMPN", 0076052, CM_NONE},    {"CVTNL", 0076053, CM_NONE},
    {"CVTPN", 0076054, CM_NONE},   {"CVTNP", 0076055, CM_NONE},
    {"ASHN", 0076056, CM_NONE},    {"CVTLN", 0076057, CM_NONE},
    {"L3DR", 0076060, CM_REG},
    {"ADDP", 0076070, CM_NONE},    {"SUBP", 0076071, CM_NONE},
    {"CMPP", 0076072, CM_NONE},    {"CVTPL", 0076073, CM_NONE},
    {"MULP", 0076074, CM_NONE},    {"DIVP", 0076075, CM_NONE},
    {"ASHP", 0076076, CM_NONE},    {"CVTLP", 0076077, CM_NONE},
    {"MOVCI", 0076130, CM_NONE},   {"MOVRCI", 0076131, CM_NONE},
    {"MOVTCI", 0076132, CM_NONE},
    {"LOCCI", 0076140, CM_NONE},   {"SKPCI", 0076141, CM_NONE},
    {"SCANCI", 0076142, CM_NONE},  {"SPANCI", 0076143, CM_NONE},
    {"CMPCI", 0076144, CM_NONE},   {"MATCI", 0076145, CM_NONE},
    {"ADDNI", 0076150, CM_NONE},   {"SUBNI", 0076151, CM_NONE},
    {"CMPNI", 0076152, CM_NONE},   {"CVTNLI", 0076153, CM_NONE},
    {"CVTPNI", 0076154, CM_NONE},  {"CVTNPI", 0076155, CM_NONE},
    {"ASHNI", 0076156, CM_NONE},   {"CVTLNI", 0076157, CM_NONE},
    {"ADDPI", 0076170, CM_NONE},   {"SUBPI", 0076171, CM_NONE},
    {"CMPPI", 0076172, CM_NONE},   {"CVTPLI", 0076173, CM_NONE},
    {"MULPI", 0076174, CM_NONE},   {"DIVPI", 0076175, CM_NONE},
    {"ASHPI", 0076176, CM_NONE},   {"CVTLPI", 0076177, CM_NONE},
    {"SOB", 0077000, CM_SOB},
    {"BPL", 0100000, CM_BRANCH},   {"BMI", 0100400, CM_BRANCH},
    {"BHI", 0101000, CM_BRANCH},   {"BLOS", 0101400, CM_BRANCH},
    {"BVC", 0102000, CM_BRANCH},   {"BVS", 0102400, CM_BRANCH},
    {"BCC", 0103000, CM_BRANCH},   {"BHIS", 0103000, CM_BRANCH},
    {"BCS", 0103400, CM_BRANCH},   {"BLO", 0103400, CM_BRANCH},
    {"EMT", 0104000, CM_NUM8},     {"TRAP", 0104400, CM_NUM8},
    {"CLRB", 0105000, CM_SOP},     {"COMB", 0105100, CM_SOP},
    {"INCB", 0105200, CM_SOP},     {"DECB", 0105300, CM_SOP},
    {"NEGB", 0105400, CM_SOP},     {"ADCB", 0105500, CM_SOP},
    {"SBCB", 0105600, CM_SOP},     {"TSTB", 0105700, CM_SOP},
    {"RORB", 0106000, CM_SOP},     {"ROLB", 0106100, CM_SOP},
    {"ASRB", 0106200, CM_SOP},     {"ASLB", 0106300, CM_SOP},
    {"MTPS", 0106400, CM_SOP},     {"MFPD", 0106500, CM_SOP},
    {"MTPD", 0106600, CM_SOP},     {"MFPS", 0106700, CM_SOP},
    {"MOVB", 0110000, CM_DOP},     {"CMPB", 0120000, CM_DOP},
    {"BITB", 0130000, CM_DOP},     {"BICB", 0140000, CM_DOP},
    {"BISB", 0150000, CM_DOP},     {"SUB", 0160000, CM_DOP},
};

const size_t cm_opcode_count = sizeof cm_opcode_name_table / sizeof cm_opcode_name_table[0];

// ---------------------------------------------------------------------------
// Printing

namespace {

// Joins two byte values, low byte first: bytes C0 and 15 give 0x15C0, octal 012700. Nothing is
// checked here, so the caller must know that both bytes lie within its count.
uint16_t cm_word(const sim_value *values, int index)
{
    return static_cast<uint16_t>((values[2 * index] & 0xFF) | (values[2 * index + 1] & 0xFF) << 8);
}

// Prints the operand of specifier bits spec (mode 5:3, register 2:0);
// *words counts the words used so far and grows by the index word the
// operand takes.  False when that word lies past the values given.
bool cm_print_operand(SYMBOLIC_TEXT &out, int spec, sim_addr address, const sim_value *values,
                      uint32_t count, int *words)
{
    // The six bits split into a mode and a register; 27 octal is mode 2 on register 7, the
    // immediate form.
    int mode = (spec >> 3) & 7;
    int reg = spec & 7;
    const char *name = cm_register_names[reg];
    // Modes 6 and 7 carry an index word. Modes 2 and 3 do so only on the PC, where stepping the
    // register past the next word makes that word the immediate value or absolute address.
    bool extra = mode >= 6 || ((mode == 2 || mode == 3) && reg == 7);
    uint16_t word = 0;
    if (extra) {
        // With one word already used, the operand needs 2 * (1 + 1) = 4 bytes in the values.
        if (static_cast<uint32_t>(2 * (*words + 1)) > count)
            return false;
        // The word is read at the old count and the count then grows, so the target below sees the
        // PC after this word. At address 1000 hex with one word used before, an index word of 10
        // hex gives 10 + 1000 + 4 = 1014.
        word = cm_word(values, *words);
        *words += 1;
    }
    // Target of the PC-relative forms: the index word plus the PC after it.
    unsigned target = (word + address + 2 * *words) & 0xFFFF;
    switch (mode) {
    case 0: out.add("%s", name); break;
    case 1: out.add("(%s)", name); break;
    case 2:
        if (reg == 7)
            out.add("#%X", word);
        else
            out.add("(%s)+", name);
        break;
    case 3:
        if (reg == 7)
            out.add("@#%X", word);
        else
            out.add("@(%s)+", name);
        break;
    case 4: out.add("-(%s)", name); break;
    case 5: out.add("@-(%s)", name); break;
    case 6:
        if (reg == 7)
            out.add("%X", target);
        else
            out.add("%X(%s)", word, name);
        break;
    default:
        if (reg == 7)
            out.add("@%X", target);
        else
            out.add("@%X(%s)", word, name);
        break;
    }
    return true;
}

// A linear search in which each row is tested under the mask of its own class. Null means that no
// row covers the word, and the printer then refuses it.
const CM_OPCODE *cm_find_row(uint16_t word)
{
    for (size_t i = 0; i < cm_opcode_count; ++i) {
        const CM_OPCODE &row = cm_opcode_name_table[i];
        if ((word & cm_class_mask(row.op_class)) == row.opcode)
            return &row;
    }
    return nullptr;
}

// Unpacks three characters as base-40 digits, the first being the most significant: 1683 is 1 *
// 1600 + 2 * 40 + 3 and prints as ABC.
sim_status cm_print_radix50(FILE *stream, const sim_value *values, uint32_t count)
{
    if (count < 2)
        return SCPE_ARG;
    unsigned w = cm_word(values, 0);
    // Three base-40 digits reach 40 * 40 * 40 - 1 = 63999. A larger word would make the first
    // index 40, which is the alphabet's terminating null and not a character.
    if (w > 63999)
        return SCPE_ARG;
    out_fprintf(stream, "%c%c%c", radix50_alphabet[w / 1600], radix50_alphabet[(w / 40) % 40],
                radix50_alphabet[w % 40]);
    // One word is two bytes, so this is the same 1 - 2 result the instruction printer gives for a
    // one-word instruction.
    return -1;
}

}  // namespace

// The text is collected first and written only when every operand was decoded, so a failure prints
// nothing.
sim_status cm_print_instruction(FILE *stream, const sim_value *values, sim_addr address,
                                int32_t switches, uint32_t count)
{
    if (switches & swmask('R'))
        return cm_print_radix50(stream, values, count);
    // Instructions sit at even 16-bit addresses, and the first word alone needs two bytes;
    // operands check for their further words themselves.
    if ((address & 1) || address > 0xFFFF || count < 2)
        return SCPE_ARG;
    SYMBOLIC_TEXT out;
    uint16_t word = cm_word(values, 0);
    const CM_OPCODE *row = cm_find_row(word);
    if (!row)
        return SCPE_ARG;
    // Counts the opcode word. Both operands of an instruction advance this one counter, which is
    // how the second finds its index word behind the first one's.
    int words = 1;
    // The fields are cut out before the class is known; only the cases whose class has such a
    // field use them.
    int source = (word >> 6) & 077;
    int dest = word & 077;
    const char *high_reg = cm_register_names[(word >> 6) & 7];
    bool ok = true;
    switch (row->op_class) {
    case CM_NONE:
    case CM_CLEAR_CC:
    case CM_SET_CC:
        out.add("%s", row->name);
        break;
    case CM_REG:
        out.add("%s %s", row->name, cm_register_names[word & 7]);
        break;
    case CM_SOP:
        out.add("%s ", row->name);
        ok = cm_print_operand(out, dest, address, values, count, &words);
        break;
    case CM_NUM3:
        out.add("%s %X", row->name, word & 07);
        break;
    case CM_NUM6:
        out.add("%s %X", row->name, word & 077);
        break;
    case CM_NUM8:
        out.add("%s %X", row->name, word & 0377);
        break;
    case CM_REG_SOP:
        out.add("%s %s,", row->name, high_reg);
        ok = cm_print_operand(out, dest, address, values, count, &words);
        break;
    case CM_BRANCH: {
        // The cast sign-extends the displacement, which counts words from the next instruction.
        // For 0000776 at 1000 hex it is -2, so the target is 1000 + 2 - 4 = FFE; the mask wraps
        // targets within 16 bits.
        int disp = static_cast<int8_t>(word & 0377);
        out.add("%s %X", row->name,
                    static_cast<unsigned>(address + 2 + 2 * disp) & 0xFFFF);
        break;
    }
    // The 6-bit field is unsigned and always counts backward: 3 at address 1000 hex gives 1002 - 6
    // = FFC.
    case CM_SOB:
        out.add("%s %s,%X", row->name, high_reg,
                    static_cast<unsigned>(address + 2 - 2 * (word & 077)) & 0xFFFF);
        break;
    case CM_DOP:
        out.add("%s ", row->name);
        // The source goes first because its index word precedes the destination's in memory;
        // swapping the calls would exchange the two words.
        ok = cm_print_operand(out, source, address, values, count, &words);
        if (ok) {
            out.add(",");
            ok = cm_print_operand(out, dest, address, values, count, &words);
        }
        break;
    // Here the register, although held in the higher bits, is written after the operand, the
    // reverse of CM_REG_SOP.
    case CM_SOP_REG:
        out.add("%s ", row->name);
        ok = cm_print_operand(out, dest, address, values, count, &words);
        if (ok)
            out.add(",%s", high_reg);
        break;
    }
    if (!ok)
        return SCPE_ARG;
    out_fprintf(stream, "%s", out.text);
    // One, two or three words return -1, -3 or -5.
    return -(2 * words) + 1;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// A cursor over the text together with the words built so far. Methods advance the cursor over
// what they accept and return false otherwise; a failed number or operand may leave it partway, so
// the caller must give up or restore it. words[0] is the opcode word, and index words follow in
// operand order.
struct CmParser {
    // Points into the caller's buffer, which must outlive the parser. It must be upper-cased,
    // since names and hex letters are compared only in capitals.
    const char *p;        // upper-cased text, read position
    sim_addr address;
    uint16_t words[CM_MAX_WORDS];
    int word_count;

    void skip_blanks()
    {
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    bool take(char c)
    {
        if (*p != c)
            return false;
        ++p;
        return true;
    }
    // A comma between operands, blanks allowed around it.
    bool take_comma()
    {
        skip_blanks();
        if (!take(','))
            return false;
        skip_blanks();
        return true;
    }
    bool register_name(int *reg)
    {
        // The character after the name must not be a letter or digit, so R10 is not read as R1
        // followed by a stray 0. Without a match the cursor stays put.
        for (int r = 0; r < 8; ++r) {
            size_t len = strlen(cm_register_names[r]);
            if (strncmp(p, cm_register_names[r], len) == 0 && !isalnum(static_cast<uint8_t>(p[len]))) {
                p += len;
                *reg = r;
                return true;
            }
        }
        return false;
    }
    // A hex number up to maximum.
    bool number(unsigned maximum, unsigned *value)
    {
        const char *start = p;
        unsigned v = 0;
        while (isxdigit(static_cast<uint8_t>(*p))) {
            v = v * 16 + (isdigit(static_cast<uint8_t>(*p)) ? *p - '0' : *p - 'A' + 10);
            // Testing after each digit also keeps the value small: it is at most the maximum
            // before the next multiplication, so long digit strings cannot overflow it.
            if (v > maximum)
                return false;
            ++p;
        }
        *value = v;
        // False when there was no digit at all, so an empty number is not taken as 0.
        return p != start;
    }
    // A target address: absolute hex, or "." with an optional signed hex
    // offset from the instruction's address.  The result is the target
    // relative to the instruction's address.
    bool target_offset(int *offset)
    {
        unsigned v = 0;
        if (take('.')) {
            // An explicit offset is kept as written, without the wrapping used for absolute
            // targets; branches check its range later, and operands reduce it to 16 bits.
            if (*p == '+' || *p == '-') {
                bool minus = *p++ == '-';
                if (!number(0xFFFF, &v))
                    return false;
                *offset = minus ? -static_cast<int>(v) : static_cast<int>(v);
            } else {
                *offset = 0;
            }
            return true;
        }
        // For an absolute target the difference is taken modulo 65536 and then made signed. At
        // 1000 hex, target FFE gives FFFE, hence -2; at FFF0, target 2 gives 12 hex, hence a
        // forward 18 across the wrap.
        if (!number(0xFFFF, &v))
            return false;
        // Offsets wrap within the 16-bit space: pick the nearest.
        int off = static_cast<int>((v - address) & 0xFFFF);
        *offset = off >= 0x8000 ? off - 0x10000 : off;
        return true;
    }
    bool add_word(unsigned value)
    {
        // Refuses a fourth word, which would run past the array.
        if (word_count >= CM_MAX_WORDS)
            return false;
        words[word_count++] = static_cast<uint16_t>(value);
        return true;
    }
    // One operand in the printer's syntax; returns its 6 specifier bits.
    bool operand(int *spec)
    {
        int reg;
        unsigned v;
        // In each form that allows it, the @ selects the next higher mode, which adds 010 to the
        // specifier: 020 becomes 030, 040 becomes 050, 060 becomes 070.
        bool deferred = take('@');
        // Immediate and absolute are autoincrement modes on the PC: #5 yields specifier 27 and an
        // extra word 5, and @#5 yields 37.
        if (take('#')) {                                     // #n, @#n
            if (!number(0xFFFF, &v) || !add_word(v))
                return false;
            *spec = (deferred ? 030 : 020) | 7;
            return true;
        }
        if (take('-')) {                                     // -(R), @-(R)
            if (!take('(') || !register_name(&reg) || !take(')'))
                return false;
            *spec = (deferred ? 050 : 040) | reg;
            return true;
        }
        if (take('(')) {                                     // (R), (R)+, @(R)+
            if (!register_name(&reg) || !take(')'))
                return false;
            if (take('+')) {
                *spec = (deferred ? 030 : 020) | reg;
                return true;
            }
            // There is no encoding for @(R) without an index or a plus sign; a zero index has to
            // be written out, as in @0(R1).
            if (deferred)
                return false;
            *spec = 010 | reg;
            return true;
        }
        // With an @ in front a bare register is not accepted, and the text then fails as a number
        // below. Plain deferral is written (R).
        if (!deferred && register_name(&reg)) {              // R
            *spec = reg;
            return true;
        }
        // Whether a number is an index or a target shows only at the parenthesis after it, so the
        // position is kept for a second reading.
        const char *start = p;
        if (number(0xFFFF, &v) && take('(')) {               // n(R), @n(R)
            if (!register_name(&reg) || !take(')') || !add_word(v))
                return false;
            *spec = (deferred ? 070 : 060) | reg;
            return true;
        }
        p = start;                                           // n, @n: PC-relative
        int offset;
        if (!target_offset(&offset))
            return false;
        // The PC after this operand's index word.
        int pc_offset = 2 * (word_count + 1);
        // Stores the distance from the PC after this word, the inverse of the printer's sum. At
        // 1000 hex with only the opcode word present, target 1014 has offset 14 and PC offset 4,
        // so 10 is stored. The PC offset must be computed before add_word raises the count.
        if (!add_word(static_cast<unsigned>(offset - pc_offset) & 0xFFFF))
            return false;
        *spec = (deferred ? 070 : 060) | 7;
        return true;
    }
    bool at_end()
    {
        skip_blanks();
        return *p == '\0';
    }
};

// Needs the whole name and returns the first row that has it, so NOP always means 0000240 of the
// clearing class. Rows whose names contain blanks cannot match a single word; the parser builds
// those combinations itself.
const CM_OPCODE *cm_find_name(const char *name)
{
    for (size_t i = 0; i < cm_opcode_count; ++i)
        if (strcmp(cm_opcode_name_table[i].name, name) == 0)
            return &cm_opcode_name_table[i];
    return nullptr;
}

// Reads one blank-delimited word into buf (at most size - 1 characters).
bool cm_take_word(CmParser &ps, char *buf, size_t size)
{
    ps.skip_blanks();
    size_t n = 0;
    while (*ps.p && *ps.p != ' ' && *ps.p != '\t') {
        // One place is reserved for the terminator. A word that does not fit fails instead of
        // being cut, since a shortened name might match another mnemonic.
        if (n + 1 >= size)
            return false;
        buf[n++] = *ps.p++;
    }
    buf[n] = '\0';
    return n > 0;
}

}  // namespace

// Builds the words in the parser and copies them to the values only after the whole text was
// accepted, so a syntax error leaves the values unchanged.
sim_status cm_parse_instruction(const char *text, sim_addr address, sim_value *values,
                                int32_t switches, uint32_t count)
{
    if (switches & swmask('R'))
        return SCPE_ARG;                // radix-50 is examine only
    // Room for the longest instruction is required up front, even if the text turns out to need
    // one word, so the final copy needs no check.
    if ((address & 1) || address > 0xFFFF || count < 2 * CM_MAX_WORDS)
        return SCPE_ARG;
    char upper[CMD_LINE_SIZE];
    size_t n = 0;
    for (; text[n] && n + 1 < sizeof upper; ++n)
        upper[n] = static_cast<char>(toupper(static_cast<uint8_t>(text[n])));
    // A character left over means the text did not fit the buffer; it is refused, not truncated.
    if (text[n])
        return SCPE_ARG;
    upper[n] = '\0';

    CmParser ps{upper, address, {0, 0, 0}, 0};
    char name[16];
    if (!cm_take_word(ps, name, sizeof name))
        return SCPE_ARG;
    const CM_OPCODE *row = cm_find_name(name);
    if (!row)
        return SCPE_ARG;
    // The opcode must be added before any operand is read, because operands compute PC offsets
    // from the word count. The result can be ignored, as the first word always fits.
    ps.add_word(row->opcode);
    ps.skip_blanks();
    int spec = 0, reg = 0, offset = 0;
    unsigned number = 0;
    // Stays valid while operands append words, since the array is a fixed part of the parser.
    uint16_t &word = ps.words[0];
    switch (row->op_class) {
    case CM_NONE:
        break;
    case CM_REG:
        if (!ps.register_name(&reg))
            return SCPE_ARG;
        word |= reg;
        break;
    case CM_SOP:
        if (!ps.operand(&spec))
            return SCPE_ARG;
        word |= spec;
        break;
    case CM_NUM3:
    case CM_NUM6:
    case CM_NUM8: {
        // The limit is exactly the width of the class's field, so the OR below cannot disturb
        // opcode bits.
        unsigned maximum = row->op_class == CM_NUM3 ? 07 : row->op_class == CM_NUM6 ? 077 : 0377;
        if (!ps.number(maximum, &number))
            return SCPE_ARG;
        word |= number;
        break;
    }
    case CM_REG_SOP:
        if (!ps.register_name(&reg) || !ps.take_comma() || !ps.operand(&spec))
            return SCPE_ARG;
        word |= reg << 6 | spec;
        break;
    case CM_BRANCH:
        // The signed byte covers -128 to 127 words from the next instruction, that is offsets 2 -
        // 256 = -254 to 2 + 254 = 256. An offset of -2 encodes as (-2 - 2) / 2 = -2, stored as 376
        // octal.
        if (!ps.target_offset(&offset) || (offset & 1) || offset < -254 || offset > 256)
            return SCPE_ARG;
        word |= ((offset - 2) / 2) & 0377;
        break;
    case CM_SOB:
        // The field holds 0 to 63 words backward from the next instruction, so offsets run from 2
        // down to 2 - 126 = -124. An offset of -4 is stored as (2 + 4) / 2 = 3.
        if (!ps.register_name(&reg) || !ps.take_comma() || !ps.target_offset(&offset) ||
            (offset & 1) || offset < -124 || offset > 2)
            return SCPE_ARG;
        word |= reg << 6 | ((2 - offset) / 2);
        break;
    case CM_DOP: {
        int source;
        // Parsing the source first puts its index word ahead of the destination's, the order the
        // printer reads them in.
        if (!ps.operand(&source) || !ps.take_comma() || !ps.operand(&spec))
            return SCPE_ARG;
        word |= source << 6 | spec;
        break;
    }
    case CM_CLEAR_CC:
    case CM_SET_CC:
        // Further single condition-code mnemonics of the same kind.
        while (!ps.at_end()) {
            if (!cm_take_word(ps, name, sizeof name))
                return SCPE_ARG;
            const CM_OPCODE *more = cm_find_name(name);
            // Mnemonics of one class share their base bits, so ORing them merges just the flags:
            // CLV CLC is 242 | 241 = 243 octal. A clear mixed with a set is refused, because the
            // OR would turn the whole word into a set.
            if (!more || more->op_class != row->op_class)
                return SCPE_ARG;
            word |= more->opcode;
        }
        break;
    case CM_SOP_REG:
        if (!ps.operand(&spec) || !ps.take_comma() || !ps.register_name(&reg))
            return SCPE_ARG;
        word |= reg << 6 | spec;
        break;
    }
    // Only trailing blanks may remain; RTI 5, for example, is rejected here because its class
    // reads no operand.
    if (!ps.at_end())
        return SCPE_ARG;
    // Splits each word low byte first, the layout cm_word reads back.
    for (int i = 0; i < ps.word_count; ++i) {
        values[2 * i] = ps.words[i] & 0xFF;
        values[2 * i + 1] = ps.words[i] >> 8;
    }
    return -(2 * ps.word_count) + 1;
}
