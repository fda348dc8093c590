// Character-string instructions (MOVC3, MOVC5, CMPC3, CMPC5, LOCC, SKPC,
// SCANC, SPANC) and the emulated-instruction trap for the decimal and the
// other string instructions.
//
// A string instruction keeps its whole progress in R0..R5 with PSL<FPD>
// set, advancing the registers one unit (byte or longword) at a time, so a
// fault in the middle leaves a state from which the instruction resumes
// where it stopped.  While it runs:
//   R0<31:24>  the instruction's length (to find the next PC on a restart)
//   R0<23:16>  the fill byte, the character or the mask
//   R0<15:0>   the count (MOVC: the bytes to move, unchanged while moving)
// MOVC also keeps: R1 source, R2 bytes still to move, R3 destination, R4
// fill bytes still to write (negative: source longer than destination),
// R5<1:0> the phase and R5<5:2> the condition codes to return.

#include "vax/vax_string.h"

#include "vax/vax_cpu.h"
#include "vax/vax_idle.h"
#include "vax/vax_mmu.h"
#include "vax/vax_opcodes.h"

namespace {

constexpr int32_t COUNT_MASK = 0xFFFF;
constexpr int STRING_V_LENGTH = 24;
constexpr int STRING_V_CHAR = 16;

// MOVC phases in R5<1:0>.
constexpr int32_t MOVC_FORWARD = 0;
constexpr int32_t MOVC_BACKWARD = 1;
constexpr int32_t MOVC_FILL = 3;
constexpr int32_t MOVC_PHASE = 3;

// Start of a string instruction: R0 with the instruction's length, the
// character and the count; then First Part Done.
void string_start(int32_t character, int32_t count)
{
    R[0] = ((PC - cpu_instr_pc) << STRING_V_LENGTH) | ((character & 0xFF) << STRING_V_CHAR) |
           (count & COUNT_MASK);
    PSL |= PSL_FPD;
}

// Resumption with First Part Done: PC after the operand specifiers.
void string_restart()
{
    cpu_set_pc(cpu_instr_pc + ((R[0] >> STRING_V_LENGTH) & 0xFF));
}

int32_t string_character()
{
    return (R[0] >> STRING_V_CHAR) & 0xFF;
}

void string_end()
{
    PSL &= ~PSL_FPD;
    R[0] &= COUNT_MASK;
}

// Condition codes of comparing a with b: N signed less, Z equal, C
// unsigned less.
int32_t compare_cc(int32_t a_signed, int32_t b_signed, uint32_t a_unsigned, uint32_t b_unsigned)
{
    return (a_signed < b_signed ? CC_N : 0) | (a_signed == b_signed ? CC_Z : 0) |
           (a_unsigned < b_unsigned ? CC_C : 0);
}

// A byte unit while the destination is unaligned or fewer than four bytes
// remain, else a longword.
int32_t unit_size(int32_t destination, int32_t remaining)
{
    return ((destination & 3) || remaining < 4) ? 1 : 4;
}

}  // namespace

int32_t vax_op_movc(int32_t *op, int32_t movc5, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    if (PSL & PSL_FPD) {
        string_restart();
        R[2] &= COUNT_MASK;
        if (R[4] > 0)
            R[4] &= COUNT_MASK;
    } else {
        int32_t cc, fill;
        if (movc5) {
            int32_t srclen = op[0] & COUNT_MASK, dstlen = op[3] & COUNT_MASK;
            R[1] = op[1];
            R[2] = srclen < dstlen ? srclen : dstlen;
            R[3] = op[4];
            R[4] = dstlen - srclen;
            fill = op[2];
            cc = compare_cc(static_cast<int16_t>(srclen), static_cast<int16_t>(dstlen),
                            static_cast<uint32_t>(srclen), static_cast<uint32_t>(dstlen));
        } else {
            R[1] = op[1];
            R[2] = op[0] & COUNT_MASK;
            R[3] = op[2];
            R[4] = 0;
            fill = 0;
            cc = CC_Z;
        }
        int32_t phase = MOVC_FORWARD;
        if (R[2] == 0) {
            phase = MOVC_FILL;
        } else if (static_cast<uint32_t>(R[1]) < static_cast<uint32_t>(R[3])) {
            // The destination lies above the source: copy from the end so
            // an overlap reads every byte before it is overwritten.
            phase = MOVC_BACKWARD;
            R[1] += R[2];
            R[3] += R[2];
        }
        R[5] = phase | (cc << 2);
        string_start(fill, R[2]);
    }

    int32_t phase = R[5] & MOVC_PHASE;
    if (phase == MOVC_FORWARD) {
        while (R[2] > 0) {
            int32_t unit = unit_size(R[3], R[2]);
            int32_t v = vax_read_virtual(static_cast<uint32_t>(R[1]), unit, acc);
            vax_write_virtual(static_cast<uint32_t>(R[3]), v, unit, wacc);
            R[1] += unit;
            R[3] += unit;
            R[2] -= unit;
            cpu_string_cost += 1;
        }
    } else if (phase == MOVC_BACKWARD) {
        while (R[2] > 0) {
            int32_t unit = unit_size(R[3], R[2]);
            // The registers step only after the unit is written, so a fault
            // leaves them pointing at the unit still to move.
            uint32_t source = static_cast<uint32_t>(R[1] - unit);
            uint32_t destination = static_cast<uint32_t>(R[3] - unit);
            int32_t v = vax_read_virtual(source, unit, acc);
            vax_write_virtual(destination, v, unit, wacc);
            R[1] = static_cast<int32_t>(source);
            R[3] = static_cast<int32_t>(destination);
            R[2] -= unit;
            cpu_string_cost += 1;
        }
        R[1] += R[0] & COUNT_MASK;   // both end past the strings
        R[3] += R[0] & COUNT_MASK;
    }
    if (R[4] > 0) {
        R[5] = (R[5] & ~MOVC_PHASE) | MOVC_FILL;
        int32_t fill = string_character();
        int32_t fill4 = fill * 0x01010101;
        while (R[4] > 0) {
            int32_t unit = unit_size(R[3], R[4]);
            vax_write_virtual(static_cast<uint32_t>(R[3]), unit == 4 ? fill4 : fill, unit, wacc);
            R[3] += unit;
            R[4] -= unit;
            cpu_string_cost += 1;
        }
    }
    int32_t cc = (R[5] >> 2) & CC_MASK;
    R[0] = -R[4];   // the source bytes not moved, or 0
    R[2] = R[4] = R[5] = 0;
    PSL &= ~PSL_FPD;
    return cc;
}

int32_t vax_op_cmpc(int32_t *op, int32_t cmpc5, int32_t acc)
{
    if (PSL & PSL_FPD) {
        string_restart();
        R[2] &= COUNT_MASK;
    } else {
        R[1] = op[1];
        if (cmpc5) {
            R[2] = op[3] & COUNT_MASK;
            R[3] = op[4];
            string_start(op[2], op[0]);
        } else {
            R[2] = op[0] & COUNT_MASK;
            R[3] = op[2];
            string_start(0, op[0]);
        }
    }
    int32_t fill = string_character();
    int32_t b1 = 0, b2 = 0;
    while ((R[0] & COUNT_MASK) || (R[2] & COUNT_MASK)) {
        b1 = (R[0] & COUNT_MASK) ? vax_read_virtual(static_cast<uint32_t>(R[1]), 1, acc) : fill;
        b2 = (R[2] & COUNT_MASK) ? vax_read_virtual(static_cast<uint32_t>(R[3]), 1, acc) : fill;
        if (b1 != b2)
            break;
        if (R[0] & COUNT_MASK) {
            R[0] -= 1;
            R[1] += 1;
        }
        if (R[2] & COUNT_MASK) {
            R[2] -= 1;
            R[3] += 1;
        }
        cpu_string_cost += 1;
    }
    string_end();
    return compare_cc(static_cast<int8_t>(b1), static_cast<int8_t>(b2), static_cast<uint32_t>(b1),
                      static_cast<uint32_t>(b2));
}

int32_t vax_op_locc(int32_t *op, int32_t skpc, int32_t acc)
{
    if (PSL & PSL_FPD) {
        string_restart();
    } else {
        R[1] = op[2];
        string_start(op[0], op[1]);
    }
    int32_t character = string_character();
    while (R[0] & COUNT_MASK) {
        int32_t b = vax_read_virtual(static_cast<uint32_t>(R[1]), 1, acc);
        if (skpc ? b != character : b == character)
            break;
        R[0] -= 1;
        R[1] += 1;
        cpu_string_cost += 1;
    }
    string_end();
    return R[0] ? 0 : CC_Z;
}

int32_t vax_op_scanc(int32_t *op, int32_t spanc, int32_t acc)
{
    if (PSL & PSL_FPD) {
        string_restart();
    } else {
        R[1] = op[1];
        R[3] = op[2];
        string_start(op[3], op[0]);
    }
    int32_t mask = string_character();
    while (R[0] & COUNT_MASK) {
        int32_t b = vax_read_virtual(static_cast<uint32_t>(R[1]), 1, acc);
        int32_t t = vax_read_virtual(static_cast<uint32_t>(R[3] + b), 1, acc);
        if (spanc ? (t & mask) == 0 : (t & mask) != 0)
            break;
        R[0] -= 1;
        R[1] += 1;
        cpu_string_cost += 1;
    }
    R[2] = 0;
    string_end();
    return R[0] ? 0 : CC_Z;
}

int32_t vax_emulation_trap(int32_t *op, int32_t cc, int32_t opcode, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t offset;
    // The stack is probed at its top first, and SP moves only after the
    // whole frame is written, so a fault leaves the instruction to restart.
    if (PSL & PSL_FPD) {
        vax_read_virtual(static_cast<uint32_t>(SP - 1), 1, wacc);
        vax_write_virtual(static_cast<uint32_t>(SP - 8), cpu_instr_pc, 4, wacc);
        vax_write_virtual(static_cast<uint32_t>(SP - 4), PSL | cc, 4, wacc);
        SP -= 8;
        offset = SCB_EMULATE_FPD;
    } else {
        if (opcode == OP_CVTPL)   // the destination as an address or ~register
            op[2] = op[2] < 0 ? op[3] : ~op[2];
        vax_read_virtual(static_cast<uint32_t>(SP - 1), 1, wacc);
        vax_write_virtual(static_cast<uint32_t>(SP - 48), opcode, 4, wacc);
        vax_write_virtual(static_cast<uint32_t>(SP - 44), cpu_instr_pc, 4, wacc);
        for (int i = 0; i < 6; ++i)
            vax_write_virtual(static_cast<uint32_t>(SP - 40 + 4 * i), op[i], 4, wacc);
        vax_write_virtual(static_cast<uint32_t>(SP - 8), PC, 4, wacc);
        vax_write_virtual(static_cast<uint32_t>(SP - 4), PSL | cc, 4, wacc);
        SP -= 48;
        offset = SCB_EMULATE;
    }
    int32_t vector = vax_read_physical_long(static_cast<uint32_t>(SCBB + offset) & 0x3FFFFFFC);
    pcq_push(cpu_instr_pc);
    PSL &= ~(PSL_TP | PSL_FPD | PSL_DV | PSL_FU | PSL_IV | PSL_T);
    cpu_set_pc(vector & ~3);
    if (PC == cpu_instr_pc) {   // the vector points at the instruction itself
        if (psl_ipl(PSL) == 31)
            cpu_abort(STOP_INFINITE_LOOP);
        vax_idle();
    }
    return cc;
}
