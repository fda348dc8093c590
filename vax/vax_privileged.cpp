// Exception and interrupt entry through the system control block, and the
// privileged and mode-changing instructions: CHMx, REI, LDPCTX, SVPCTX,
// PROBER, PROBEW, MTPR and MFPR.

#include <algorithm>

#include "framework/sim_output.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_instructions.h"
#include "vax/vax_mmu.h"

namespace {

// Moves the simulated processor between modes, stacks and processes. Exceptions and CHMx push PC
// and PSL and jump through a vector in the system control block; REI validates and pops such a
// pair; LDPCTX and SVPCTX move one between the kernel stack and the process control block. SP
// holds only the active stack pointer, while stack_bank keeps the others, so a switch must save SP
// under the old PSL before loading it under the new one. Writes to the map registers must be
// followed by a translation buffer flush and tb_load_map_registers.
constexpr uint32_t PHYSICAL = 0x3FFFFFFF;

// The interrupt stack flag takes precedence over the mode, since that stack has its own slot in
// stack_bank.
int32_t stack_index(int32_t psl)
{
    return (psl & PSL_IS) ? STACK_IS : psl_current_mode(psl);
}

// Overflow and carry come out clear: -5 gives CC_N, 0 gives CC_Z and 7 gives 0.
int32_t nz_long(int32_t v)
{
    return v < 0 ? CC_N : (v ? 0 : CC_Z);
}

}  // namespace

// ---------------------------------------------------------------------------
// Exceptions and interrupts

int32_t vax_take_exception(int32_t scb_offset, int32_t cc, int32_t ipl, int kind)
{
    TRPIRQ &= ~TRPIRQ_TRAP;
    // The condition codes travel separately from PSL during execution, so they must be merged in
    // for the saved image.
    int32_t old_psl = PSL | cc;
    int32_t old_sp = SP;
    // The flag covers the vector read and both pushes. A fault there leaves through cpu_abort with
    // the flag still set, which distinguishes it from a fault in ordinary execution.
    cpu_in_exception = 1;
    // The low two bits of the vector are flags, not address: bit 0 asks for the interrupt stack,
    // and a set bit 1 stops the machine.
    int32_t vector = vax_read_physical_long((static_cast<uint32_t>(SCBB + scb_offset)) & 0x3FFFFFFC);
    if (kind == EXCEPTION_SEVERE)
        vector |= 1;
    if (vector & 2)
        cpu_abort(STOP_INVALID_SCB_VECTOR);
    bool interrupt_stack = (old_psl & PSL_IS) || (vector & 1);
    // An entry already on the interrupt stack stays there and keeps pushing at SP, even if the
    // vector's bit 0 is clear. Otherwise the store must precede the load, because an entry from
    // kernel mode may read back the slot just written.
    if (!(old_psl & PSL_IS)) {
        stack_bank[psl_current_mode(old_psl)] = SP;
        SP = stack_bank[(vector & 1) ? STACK_IS : STACK_KSP];
    }
    // An interrupt runs at its own level, an exception taken through the interrupt stack vector
    // blocks everything at 31, and other exceptions keep the current level.
    int32_t new_ipl;
    if (kind == EXCEPTION_INTERRUPT)
        new_ipl = ipl;
    else if ((vector & 1) || kind == EXCEPTION_SEVERE)
        new_ipl = 31;
    else
        new_ipl = psl_ipl(old_psl);
    // The current mode field is left zero, which is kernel; the interrupted mode survives as the
    // previous mode.
    PSL = (psl_current_mode(old_psl) << PSL_V_PRVMOD) | (interrupt_stack ? PSL_IS : 0) |
          (new_ipl << PSL_V_IPL);
    if (dbg_wanted(CPU_DBG_INTEXC, &cpu_dev))
        dbg_device(CPU_DBG_INTEXC, &cpu_dev,
                   "PC=%08x, PSL=%08x, SP=%08x, VEC=%08x, nPSL=%08x, nSP=%08x\n", PC, old_psl,
                   old_sp, scb_offset, PSL, SP);
    // SP drops only after both pushes succeed. With SP 0x1000 the PSL goes to 0xFFC and the PC to
    // 0xFF8, the order op_rei pops them in.
    vax_write_l(static_cast<uint32_t>(SP - 4), old_psl, ACCESS_KERNEL_WRITE);
    vax_write_l(static_cast<uint32_t>(SP - 8), PC, ACCESS_KERNEL_WRITE);
    SP -= 8;
    pcq_push(cpu_instr_pc);
    cpu_set_pc(vector & ~3);
    cpu_in_exception = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// CHMK, CHME, CHMS, CHMU

int32_t op_change_mode(const int32_t *op, int32_t cc, int32_t opcode)
{
    if (PSL & PSL_IS)
        cpu_abort(STOP_CHM_ON_INTERRUPT_STACK);
    int32_t target = opcode & 3;
    // The code operand is a word and is pushed sign-extended: 0xFFFF becomes -1.
    int32_t code = static_cast<int16_t>(op[0]);
    // The vector follows the requested target even when the mode does not change: CHMU from kernel
    // mode uses the CHMU vector but stays in kernel mode.
    int32_t vector = vax_read_physical_long(static_cast<uint32_t>(SCBB + SCB_CHMK + 4 * target) & PHYSICAL);
    int32_t current = psl_current_mode(PSL);
    // Must come before the bank is read below, since with an unchanged mode new_sp is the value
    // saved here.
    stack_bank[current] = SP;
    int32_t mode = std::min(target, current);   // the more privileged wins
    int32_t new_sp = stack_bank[mode];
    int32_t wacc = write_mask_of(read_mask(mode));
    // The frame covers new_sp - 12 to new_sp - 1 and can touch at most two pages, so probing both
    // ends suffices. A fault is thus raised before any of the frame is written.
    for (int32_t offset : {1, 12}) {
        auto va = static_cast<uint32_t>(new_sp - offset);
        int32_t status;
        if (vax_test_translation(va, wacc, &status) < 0) {
            cpu_abort_va = static_cast<int32_t>(va);
            // Probe codes 0 to 3 carry the length and PTE bits directly, and bit 2 marks an
            // invalid translation. Code 6 becomes parameter 2 | 4 = 6 with the not-valid abort.
            cpu_abort_param = (status & 3) | MM_PARAM_WRITE;
            cpu_abort((status & 4) ? ABORT_TRANSLATION_NOT_VALID : ABORT_ACCESS_VIOLATION);
        }
    }
    // PSL still holds the old mode here, so the pushes pass the new mode's write mask explicitly.
    vax_write_l(static_cast<uint32_t>(new_sp - 12), code, wacc);
    vax_write_l(static_cast<uint32_t>(new_sp - 8), PC, wacc);
    vax_write_l(static_cast<uint32_t>(new_sp - 4), PSL | cc, wacc);
    SP = new_sp - 12;
    PSL = (mode << PSL_V_CURMOD) | (current << PSL_V_PRVMOD) | (PSL & PSL_IPL);
    pcq_push(cpu_instr_pc);
    cpu_set_pc(vector & ~3);
    return 0;
}

// ---------------------------------------------------------------------------
// REI

int32_t op_rei(int32_t acc)
{
    // Both longwords are read without moving SP, so a fault on either leaves the frame in place.
    int32_t new_pc = vax_read_l(static_cast<uint32_t>(SP), acc);
    int32_t new_psl = vax_read_l(static_cast<uint32_t>(SP + 4), acc);
    int32_t current = psl_current_mode(PSL);
    int32_t mode = psl_current_mode(new_psl);
    int32_t new_ipl = psl_ipl(new_psl);
    const char *broken = nullptr;
    // Lower mode numbers are more privileged, so a return may keep or reduce privilege but not
    // raise it. Outside kernel mode the new PSL must have the interrupt stack flag and IPL clear.
    // In kernel mode it may keep the interrupt stack only if already on it and with a nonzero IPL,
    // and the IPL may not rise: 5 to 8 is refused.
    if ((new_psl & 0x3020FF00) || mode < current)
        broken = "rule 8 or rule 1";
    else if (mode != 0 && ((new_psl & (PSL_IS | PSL_IPL)) || psl_previous_mode(new_psl) < mode))
        broken = "rule 3,5 or rule 6";
    else if (mode == 0 && (new_psl & PSL_IS) && (!(PSL & PSL_IS) || new_ipl == 0))
        broken = "rule 2 or rule 4";
    else if (mode == 0 && new_ipl > psl_ipl(PSL))
        broken = "rule 7";
    else if (new_psl & PSL_CM)
        broken = "cmode invalid PSL";
    if (broken) {
        if (dbg_wanted(CPU_DBG_RSVDFAULT, &cpu_dev))
            dbg_device(CPU_DBG_RSVDFAULT, &cpu_dev,
                       "PC=%08x, PSL=%08x, SP=%08x, nPC=%08x, nPSL=%08x, nSP=%08x - %s\n", PC,
                       PSL, SP, new_pc, new_psl, SP + 8, broken);
        reserved_operand_fault();
    }
    // The pop belongs to the old stack, so SP is advanced and banked under the old PSL before PSL
    // changes. If the stack stays the same, the load below returns this very value.
    SP += 8;
    stack_bank[stack_index(PSL)] = SP;
    int32_t old_psl = PSL;
    // The condition codes are stripped because they go back to the caller as the return value; a
    // trace-pending bit already set in the old PSL is carried over.
    PSL = (new_psl & ~CC_MASK) | (old_psl & PSL_TP);
    SP = stack_bank[stack_index(PSL)];
    if (dbg_wanted(CPU_DBG_REI, &cpu_dev))
        dbg_device(CPU_DBG_REI, &cpu_dev,
                   "PC=%08x, PSL=%08x, SP=%08x, nPC=%08x, nPSL=%08x, nSP=%08x\n", PC, old_psl,
                   stack_bank[stack_index(old_psl)] - 8, new_pc, new_psl, SP);
    // Requests software interrupt level 2, bit 2 of SISR. An ASTLVL of 3 triggers only on a return
    // to user mode, and 4 on none, as modes end at 3.
    if (mode >= ASTLVL) {
        SISR |= 4;
        if (dbg_wanted(CPU_DBG_REI, &cpu_dev))
            dbg_device(CPU_DBG_REI, &cpu_dev, "AST delivered\n");
    }
    pcq_push(cpu_instr_pc);
    cpu_set_pc(new_pc);
    return new_psl & CC_MASK;
}

// ---------------------------------------------------------------------------
// LDPCTX and SVPCTX: the process control block at PCBB

static uint32_t pcb_address(int32_t offset)
{
    // The result is a physical address, so the block can be accessed whichever process map is
    // loaded.
    return (static_cast<uint32_t>(PCBB) & PHYSICAL) + static_cast<uint32_t>(offset);
}

// Leaves the saved PC and PSL on the new process's kernel stack in the layout op_rei pops, so a
// following REI resumes that process.
void op_ldpctx(int32_t acc)
{
    if (psl_current_mode(PSL) != MODE_KERNEL)
        reserved_instruction_fault();
    for (int i = 0; i < 4; ++i)
        stack_bank[i] = vax_read_physical_long(pcb_address(4 * i));
    for (int r = 0; r < 12; ++r)
        R[r] = vax_read_physical_long(pcb_address(16 + 4 * r));
    AP = vax_read_physical_long(pcb_address(64));
    FP = vax_read_physical_long(pcb_address(68));
    int32_t saved_pc = vax_read_physical_long(pcb_address(72));
    int32_t saved_psl = vax_read_physical_long(pcb_address(76));
    P0BR = vax_read_physical_long(pcb_address(80)) & ~3;
    // One longword holds two registers: 0x04000200 gives P0LR 0x200 and ASTLVL 4.
    int32_t word = vax_read_physical_long(pcb_address(84));
    P0LR = word & 0x3FFFFF;
    ASTLVL = (word >> 24) & 7;
    P1BR = vax_read_physical_long(pcb_address(88)) & ~3;
    word = vax_read_physical_long(pcb_address(92));
    P1LR = word & 0x3FFFFF;
    PME = (word >> 31) & 1;
    // Old process translations must go before the pushes below use the new map. System space
    // entries stay, since the system map is unchanged.
    tb_invalidate_process();
    tb_load_map_registers();
    if (dbg_wanted(CPU_DBG_CONTEXT, &cpu_dev))
        dbg_device(CPU_DBG_CONTEXT, &cpu_dev,
                   ">>LDP: PC=%08x, PSL=%08x, SP=%08x, nPC=%08x, nPSL=%08x, nSP=%08x\n", PC, PSL,
                   SP, saved_pc, saved_psl, stack_bank[STACK_KSP]);
    if (PSL & PSL_IS)
        stack_bank[STACK_IS] = SP;
    PSL &= ~PSL_IS;
    SP = stack_bank[STACK_KSP] - 8;
    int32_t wacc = write_mask_of(acc);
    vax_write_l(static_cast<uint32_t>(SP), saved_pc, wacc);
    vax_write_l(static_cast<uint32_t>(SP + 4), saved_psl, wacc);
}

// Takes the PC and PSL off the current stack and stores them at the block offsets op_ldpctx reads.
// The map registers and ASTLVL are not written, so the block keeps its earlier values for them.
void op_svpctx(int32_t acc)
{
    if (psl_current_mode(PSL) != MODE_KERNEL)
        reserved_instruction_fault();
    int32_t saved_pc = vax_read_l(static_cast<uint32_t>(SP), acc);
    int32_t saved_psl = vax_read_l(static_cast<uint32_t>(SP + 4), acc);
    if (dbg_wanted(CPU_DBG_CONTEXT, &cpu_dev))
        dbg_device(CPU_DBG_CONTEXT, &cpu_dev,
                   ">>SVP: PC=%08x, PSL=%08x, SP=%08x, oPC=%08x, oPSL=%08x\n", PC, PSL, SP,
                   saved_pc, saved_psl);
    if (PSL & PSL_IS) {
        SP += 8;
    } else {
        // The kernel slot must be updated before the bank is copied to the block, and it excludes
        // the two longwords just consumed.
        stack_bank[STACK_KSP] = SP + 8;
        SP = stack_bank[STACK_IS];
        // op_rei refuses a return to the interrupt stack at IPL 0, so the level is raised to at
        // least 1.
        if (psl_ipl(PSL) == 0)
            PSL |= 1 << PSL_V_IPL;
        PSL |= PSL_IS;
    }
    for (int i = 0; i < 4; ++i)
        vax_write_physical_long(pcb_address(4 * i), stack_bank[i]);
    for (int r = 0; r < 12; ++r)
        vax_write_physical_long(pcb_address(16 + 4 * r), R[r]);
    vax_write_physical_long(pcb_address(64), AP);
    vax_write_physical_long(pcb_address(68), FP);
    vax_write_physical_long(pcb_address(72), saved_pc);
    vax_write_physical_long(pcb_address(76), saved_psl);
}

// ---------------------------------------------------------------------------
// PROBER, PROBEW

int32_t op_probe(const int32_t *op, bool write)
{
    // The larger number is the less privileged mode, so a kernel routine probing for a user caller
    // checks with user rights: operand 0 with previous mode 3 gives 3.
    int32_t mode = std::max(op[0] & 3, psl_previous_mode(PSL));
    int32_t mask = read_mask(mode);
    if (write)
        mask = write_mask_of(mask);
    auto base = static_cast<uint32_t>(op[2]);
    // Only the first and last bytes are tested; pages between them are not examined. A length of 1
    // tests the same address twice.
    for (uint32_t va : {base, base + static_cast<uint32_t>(op[1] & 0xFFFF) - 1}) {
        int32_t status;
        vax_test_translation(va, mask, &status);
        // A page that is not valid still passes, because the question is only whether its
        // protection permits the access.
        if (status == PROBE_OK || status == PROBE_TRANSLATION_NOT_VALID)
            continue;
        // Without the page table entry the protection is unknown, so this case faults and gives no
        // answer.
        if (status == PROBE_PTE_TRANSLATION_NOT_VALID) {
            cpu_abort_param = (write ? MM_PARAM_WRITE : 0) | MM_PARAM_PTE;
            cpu_abort_va = static_cast<int32_t>(base);
            cpu_abort(ABORT_TRANSLATION_NOT_VALID);
        }
        return CC_Z;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// MTPR, MFPR

enum ProcessorRegister {
    // Numbers 0 to 3 equal the mode numbers, which lets the register number index stack_bank
    // directly.
    IPR_KSP = 0, IPR_ESP = 1, IPR_SSP = 2, IPR_USP = 3, IPR_ISP = 4,
    IPR_P0BR = 8, IPR_P0LR = 9, IPR_P1BR = 10, IPR_P1LR = 11, IPR_SBR = 12, IPR_SLR = 13,
    IPR_PCBB = 16, IPR_SCBB = 17, IPR_IPL = 18, IPR_ASTLVL = 19, IPR_SIRR = 20, IPR_SISR = 21,
    IPR_MAPEN = 56, IPR_TBIA = 57, IPR_TBIS = 58, IPR_PME = 61, IPR_TBCHK = 63,
};

// The unsigned comparison also rejects negative numbers: -1 becomes 0xFFFFFFFF, above 127.
static void check_processor_register_access(int32_t number)
{
    if (psl_current_mode(PSL) != MODE_KERNEL)
        reserved_instruction_fault();
    if (static_cast<uint32_t>(number) > 127)
        reserved_operand_fault();
}

static void new_process_map(int32_t &reg, int32_t value)
{
    reg = value;
    tb_invalidate_process();
    tb_load_map_registers();
}

// Process page tables are themselves located through system space, so a changed system map makes
// both halves stale.
static void new_system_map(int32_t &reg, int32_t value)
{
    reg = value;
    tb_invalidate_all();
    tb_load_map_registers();
}

int32_t op_mtpr(const int32_t *op)
{
    int32_t value = op[0], number = op[1];
    check_processor_register_access(number);
    int32_t cc = nz_long(value);
    switch (number) {
    // Kernel mode is already assured, so off the interrupt stack the kernel pointer is the live SP
    // and its bank slot is out of date.
    case IPR_KSP: ((PSL & PSL_IS) ? stack_bank[STACK_KSP] : SP) = value; break;
    case IPR_ESP: case IPR_SSP: case IPR_USP: stack_bank[number] = value; break;
    case IPR_ISP: ((PSL & PSL_IS) ? SP : stack_bank[STACK_IS]) = value; break;
    case IPR_P0BR: new_process_map(P0BR, value & ~3); break;
    case IPR_P0LR: new_process_map(P0LR, value & 0x3FFFFF); break;
    case IPR_P1BR: new_process_map(P1BR, value & ~3); break;
    case IPR_P1LR: new_process_map(P1LR, value & 0x3FFFFF); break;
    case IPR_SBR: new_system_map(SBR, value & ~3); break;
    case IPR_SLR: new_system_map(SLR, value & 0x3FFFFF); break;
    case IPR_PCBB: PCBB = value & ~3; break;
    case IPR_SCBB: SCBB = value & ~3; break;
    case IPR_IPL: PSL = (PSL & ~PSL_IPL) | ((value & 0x1F) << PSL_V_IPL); break;
    case IPR_ASTLVL:
        if (static_cast<uint32_t>(value) > 4)
            reserved_operand_fault();
        ASTLVL = value;
        break;
    case IPR_SIRR:
        // Level 0 requests nothing; level 3 sets bit 3 and leaves other pending requests alone.
        if (value & 0xF)
            SISR |= 1 << (value & 0xF);
        break;
    case IPR_SISR: SISR = value & 0xFFFE; break;
    case IPR_MAPEN: MAPEN = value & 1; tb_invalidate_all(); break;
    case IPR_TBIA: tb_invalidate_all(); break;
    case IPR_TBIS: tb_invalidate_entry(static_cast<uint32_t>(value)); break;
    case IPR_PME: PME = value & 1; break;
    // A matching entry is reported through the V flag, on top of the N and Z taken from the
    // operand.
    case IPR_TBCHK:
        if (tb_check_entry(static_cast<uint32_t>(value)))
            cc |= CC_V;
        break;
    default: board_write_ipr(number, value); break;
    }
    return cc;
}

// Mirrors op_mtpr's choice between SP and stack_bank, so a stack pointer reads back correctly on
// either stack.
int32_t op_mfpr(const int32_t *op)
{
    int32_t number = op[0];
    check_processor_register_access(number);
    switch (number) {
    case IPR_KSP: return (PSL & PSL_IS) ? stack_bank[STACK_KSP] : SP;
    case IPR_ESP: case IPR_SSP: case IPR_USP: return stack_bank[number];
    case IPR_ISP: return (PSL & PSL_IS) ? SP : stack_bank[STACK_IS];
    case IPR_P0BR: return P0BR;
    case IPR_P0LR: return P0LR;
    case IPR_P1BR: return P1BR;
    case IPR_P1LR: return P1LR;
    case IPR_SBR: return SBR;
    case IPR_SLR: return SLR;
    case IPR_PCBB: return PCBB;
    case IPR_SCBB: return SCBB;
    case IPR_IPL: return psl_ipl(PSL);
    case IPR_ASTLVL: return ASTLVL;
    case IPR_SISR: return SISR & 0xFFFE;
    case IPR_MAPEN: return MAPEN & 1;
    case IPR_PME: return PME & 1;
    // These registers act only when written, so reading them is a reserved operand fault.
    case IPR_SIRR: case IPR_TBIA: case IPR_TBIS: case IPR_TBCHK: reserved_operand_fault();
    default: return board_read_ipr(number);
    }
}
