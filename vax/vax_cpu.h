// The VAX processor: architectural state, the operand interface of the
// instruction routines and the abort path.
//
// The state is plain globals that the instruction loop, the memory routines,
// the instruction routines, the boards and the framework's register commands
// all read and write.  While the loop runs, the condition codes live in the
// loop's own word and PSL<3:0> reads zero; they are merged back at every
// stop.
//
// Instruction routines (integer, floating point, strings, privileged) get the
// loop's operand array and the access mask of the current mode, and return
// the new condition codes.  A fault never returns: it leaves through
// cpu_abort, a non-local jump back into the loop.  Routines that can fault
// must therefore not own objects with destructors.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"

// ---------------------------------------------------------------------------
// General registers: R0..R14 and PC in one array; register 15 is the PC.
extern int32_t R[16];
constexpr int nAP = 12;
constexpr int nFP = 13;
constexpr int nSP = 14;
constexpr int nPC = 15;
inline int32_t &AP = R[nAP];
inline int32_t &FP = R[nFP];
inline int32_t &SP = R[nSP];
inline int32_t &PC = R[nPC];

// ---------------------------------------------------------------------------
// Processor status longword
extern int32_t PSL;

constexpr int32_t CC_C = 0x1;
constexpr int32_t CC_V = 0x2;
constexpr int32_t CC_Z = 0x4;
constexpr int32_t CC_N = 0x8;
constexpr int32_t CC_MASK = 0xF;

constexpr int32_t PSL_T = 0x10;             // trace enable
constexpr int32_t PSL_IV = 0x20;            // integer overflow trap enable
constexpr int32_t PSL_FU = 0x40;            // floating underflow fault enable
constexpr int32_t PSL_DV = 0x80;            // decimal overflow trap enable
constexpr int PSL_V_IPL = 16;
constexpr int32_t PSL_IPL = 0x1F0000;
constexpr int PSL_V_PRVMOD = 22;
constexpr int32_t PSL_PRVMOD = 0xC00000;
constexpr int PSL_V_CURMOD = 24;
constexpr int32_t PSL_CURMOD = 0x3000000;
constexpr int32_t PSL_IS = 0x4000000;       // on the interrupt stack
constexpr int32_t PSL_FPD = 0x8000000;      // first part done
constexpr int32_t PSL_TP = 0x40000000;      // trace pending
constexpr int32_t PSL_CM = static_cast<int32_t>(0x80000000u);   // compatibility mode
// Bits that are always zero in a valid PSL: 31 (CM, not executed), 29:28,
// 21 and 15:8.
constexpr int32_t PSL_MBZ = static_cast<int32_t>(0xB020FF00u);

constexpr int MODE_KERNEL = 0;
constexpr int MODE_EXECUTIVE = 1;
constexpr int MODE_SUPERVISOR = 2;
constexpr int MODE_USER = 3;

inline int psl_current_mode(int32_t psl)
{
    return (psl >> PSL_V_CURMOD) & 3;
}
inline int psl_previous_mode(int32_t psl)
{
    return (psl >> PSL_V_PRVMOD) & 3;
}
inline int psl_ipl(int32_t psl)
{
    return (psl >> PSL_V_IPL) & 0x1F;
}

// Access masks: a read check uses 1 << mode, a write check that shifted left
// by four.  A mask with any of bits 7:4 is a write.
inline int32_t read_mask(int mode)
{
    return 1 << mode;
}
inline int32_t write_mask_of(int32_t read_access)
{
    return read_access << 4;
}
constexpr int32_t ACCESS_KERNEL_WRITE = 0x10;

// ---------------------------------------------------------------------------
// Stack pointers of the contexts other than the current one, indexed by
// PSL<IS> * 4 + PSL<CURMOD>; index 4 is the interrupt stack.
extern int32_t stack_bank[5];
constexpr int STACK_KSP = 0;
constexpr int STACK_ESP = 1;
constexpr int STACK_SSP = 2;
constexpr int STACK_USP = 3;
constexpr int STACK_IS = 4;

// Processor registers the CPU keeps itself.
extern int32_t SCBB;      // system control block base (physical)
extern int32_t PCBB;      // process control block base (physical)
extern int32_t P0BR, P0LR, P1BR, P1LR, SBR, SLR;
extern int32_t SISR;      // software interrupt summary, bit n requests level n
extern int32_t ASTLVL;
extern int32_t MAPEN;     // memory management enable
extern int32_t PME;       // performance monitor enable (kept, no effect)

// Pending traps and interrupts: bits 4:0 the highest pending interrupt level
// as the board computes it (31: console halt request), bits 7:5 a pending
// arithmetic trap code.  Whoever changes an interrupt source recomputes it
// as TRPIRQ = (TRPIRQ & TRPIRQ_TRAP) | board_eval_int().
extern int32_t TRPIRQ;
constexpr int32_t TRPIRQ_TRAP = 0xE0;
constexpr int TRPIRQ_V_TRAP = 5;
constexpr int32_t TRPIRQ_LEVEL = 0x1F;

// Arithmetic trap codes (TRPIRQ<7:5>) and arithmetic fault codes
// (cpu_abort_param with ABORT_ARITHMETIC).
constexpr int32_t TRAP_INTEGER_OVERFLOW = 1;
constexpr int32_t TRAP_INTEGER_DIVIDE = 2;
constexpr int32_t TRAP_SUBSCRIPT_RANGE = 7;
constexpr int32_t FAULT_FLOAT_OVERFLOW = 8;
constexpr int32_t FAULT_FLOAT_DIVIDE = 9;
constexpr int32_t FAULT_FLOAT_UNDERFLOW = 10;

// Requests an arithmetic trap, taken before the next instruction.
inline void cpu_request_trap(int32_t code)
{
    TRPIRQ = (TRPIRQ & ~TRPIRQ_TRAP) | (code << TRPIRQ_V_TRAP);
}

extern int32_t HLTPIN;    // console halt request
extern int32_t CRDERR;    // corrected read data error request (level 26)
extern int32_t MEMERR;    // memory error flag

// PCs from which control last left by a jump, taken branch, call, return,
// exception or interrupt, newest first at PCQ[PCQP].
constexpr int PCQ_SIZE = 64;
extern int32_t PCQ[PCQ_SIZE];
extern int32_t PCQP;
inline void pcq_push(int32_t pc)
{
    PCQP = (PCQP - 1) & (PCQ_SIZE - 1);
    PCQ[PCQP] = pc;
}

extern int32_t BADABO;    // last abort code the loop did not recognise
extern int32_t MODEL;     // 0 server / MicroVAX, 1 workstation
extern int32_t IDLE_MASK, IDLE_INDX;   // idle detection settings

// ---------------------------------------------------------------------------
// Memory and the instruction being executed

// Main memory, cpu_memory_size bytes as longwords.  The size is the CPU
// unit's capacity; cpu_memory_size caches it for the memory routines.
extern uint32_t *cpu_memory;
extern uint32_t cpu_memory_size;

extern int32_t cpu_instr_pc;            // first byte of the current instruction

// Instruction prefetch: the page that holds the instruction stream, as
// host bytes (memory, or a board window such as the boot ROM), with the
// virtual page it was translated for (istream_page_va: low 9 bits zero; 1
// when none is held).  Instruction bytes are fetched from it while PC stays
// in that page; the next page is translated with the current mode's read
// access when the stream reaches it.  Every routine that changes the
// translation or the access mode (exceptions, REI, CHMx, LDPCTX, TB
// invalidation, MAPEN, the console halt, a new memory size) invalidates it,
// and the loop does so on entry, which covers deposits between runs.
// In I/O space without plain storage (the boot ROM while its accesses take
// their calibrated delay) the stream is read a longword at a time through
// the board: istream_io_pa is the aligned physical address of the longword
// held in istream_io_longword (1: none).
extern uint32_t istream_page_va;
extern const uint8_t *istream_page;
extern uint32_t istream_io_pa;
extern uint32_t istream_io_longword;
inline void cpu_flush_prefetch()
{
    istream_page_va = 1;
    istream_io_pa = 1;
}
// Sets PC outside the instruction stream, invalidating the prefetch.
inline void cpu_set_pc(int32_t new_pc)
{
    PC = new_pc;
    cpu_flush_prefetch();
}

// Register increments and decrements made by the specifiers of the current
// instruction, undone when the instruction aborts without First Part Done:
// register number in bits 3:0, log2 of the amount in bits 6:4, bit 11 set
// when the undo must subtract.
constexpr int REG_CHANGE_MAX = 6;
constexpr int32_t REG_CHANGE_SUBTRACT = 0x800;
extern int32_t reg_change_log[REG_CHANGE_MAX];
extern int32_t reg_change_count;

// Bytes (or longwords) a string instruction handled; the loop charges 1/32.
extern int32_t cpu_string_cost;

// ---------------------------------------------------------------------------
// Aborts

constexpr int32_t ABORT_RESERVED_INSTRUCTION = -16;
constexpr int32_t ABORT_RESERVED_OPERAND = -24;
constexpr int32_t ABORT_RESERVED_ADDRESSING = -28;
constexpr int32_t ABORT_ACCESS_VIOLATION = -32;
constexpr int32_t ABORT_TRANSLATION_NOT_VALID = -36;
constexpr int32_t ABORT_ARITHMETIC = -52;

// Stop codes of the simulated machine (texts in machine_stop_messages).
constexpr int32_t STOP_HALT = 1;
constexpr int32_t STOP_BREAKPOINT = 2;
constexpr int32_t STOP_CHM_ON_INTERRUPT_STACK = 3;
constexpr int32_t STOP_INVALID_SCB_VECTOR = 4;
constexpr int32_t STOP_NESTED_EXCEPTION = 5;
constexpr int32_t STOP_PROCESS_PTE_IN_P0_P1 = 6;
constexpr int32_t STOP_UNDEFINED_IPL = 7;
constexpr int32_t STOP_INFINITE_LOOP = 9;
constexpr int32_t STOP_UNKNOWN_ABORT = 14;

// Fault parameter (ACCESS_VIOLATION, TRANSLATION_NOT_VALID) or arithmetic
// fault code (ARITHMETIC), and the faulting virtual address.
extern int32_t cpu_abort_param;
extern int32_t cpu_abort_va;
// Set while the loop or vax_take_exception pushes an exception frame.
extern int32_t cpu_in_exception;

// Leaves the current instruction: a negative code is an exception, a
// positive one a stop status returned by the loop.  Only valid while the
// instruction loop runs (see cpu_abort_point_active).
[[noreturn]] void cpu_abort(int32_t code);
// True while vax_execute_loop runs and cpu_abort has somewhere to go.
extern bool cpu_abort_point_active;

// Raises a reserved operand or reserved addressing fault.
[[noreturn]] inline void reserved_operand_fault()
{
    cpu_abort(ABORT_RESERVED_OPERAND);
}
[[noreturn]] inline void reserved_addressing_fault()
{
    cpu_abort(ABORT_RESERVED_ADDRESSING);
}
[[noreturn]] inline void reserved_instruction_fault()
{
    cpu_abort(ABORT_RESERVED_INSTRUCTION);
}

// ---------------------------------------------------------------------------
// The instruction loop and its services

// Runs instructions until a stop; returns the stop status.
sim_status vax_execute_loop();

// The next 1, 2 or 4 instruction-stream bytes at PC, little-endian,
// zero-extended; advances PC.  acc is the current mode's access mask.
int32_t vax_fetch_istream(int32_t length, int32_t acc);

// Operand array of the instruction routines.  Slots per operand:
//   read b/w/l/f:  1 slot, the value zero-extended (register: low bits)
//   read q/d/g:    2 slots, low then high longword (register: Rn, Rn+1)
//   modify:        as read; the location is the last specifier's
//   address:       1 slot, the effective address
//   write, vb:     2 slots: -1 and the address, or n and Rn's value
constexpr int OPERAND_SLOTS = 16;

// Writes a result into a write operand given by its two slots (register
// number or -1, address or register value).  len is 1, 2, 4 or 8.
void vax_write_operand(int32_t slot0, int32_t slot1, int32_t value, int32_t len, int32_t acc);
void vax_write_operand_quad(int32_t slot0, int32_t slot1, int32_t low, int32_t high,
                            int32_t acc);

// Exception and interrupt entry through the SCB; returns the new condition
// codes (0).  kind: 1 interrupt, 0 exception or trap, -1 severe (forced onto
// the interrupt stack at IPL 31).
constexpr int EXCEPTION_INTERRUPT = 1;
constexpr int EXCEPTION_NORMAL = 0;
constexpr int EXCEPTION_SEVERE = -1;
int32_t vax_take_exception(int32_t scb_offset, int32_t cc, int32_t ipl, int kind);

// SCB offsets of the exceptions the CPU raises.
constexpr int32_t SCB_KERNEL_STACK_NOT_VALID = 0x08;
constexpr int32_t SCB_XFC = 0x14;
constexpr int32_t SCB_RESERVED_INSTRUCTION = 0x10;
constexpr int32_t SCB_RESERVED_OPERAND = 0x18;
constexpr int32_t SCB_RESERVED_ADDRESSING = 0x1C;
constexpr int32_t SCB_ACCESS_VIOLATION = 0x20;
constexpr int32_t SCB_TRANSLATION_NOT_VALID = 0x24;
constexpr int32_t SCB_TRACE = 0x28;
constexpr int32_t SCB_BREAKPOINT = 0x2C;
constexpr int32_t SCB_ARITHMETIC = 0x34;
constexpr int32_t SCB_CHMK = 0x40;
constexpr int32_t SCB_CRD = 0x54;
constexpr int32_t SCB_SOFTWARE_BASE = 0x80;
constexpr int32_t SCB_CLOCK = 0xC0;
constexpr int32_t SCB_EMULATE = 0xC8;
constexpr int32_t SCB_EMULATE_FPD = 0xCC;

// ---------------------------------------------------------------------------
// The CPU device and its services for the framework and the boards

extern DEVICE cpu_dev;
extern UNIT cpu_unit;
extern DEBTAB cpu_debug_table[];

// CPU debug flags
constexpr uint32_t CPU_DBG_INTEXC = 0x1;
constexpr uint32_t CPU_DBG_REI = 0x2;
constexpr uint32_t CPU_DBG_CONTEXT = 0x4;
constexpr uint32_t CPU_DBG_RSVDFAULT = 0x8;
constexpr uint32_t CPU_DBG_FLTFAULT = 0x10;
constexpr uint32_t CPU_DBG_CMODFAULT = 0x20;
constexpr uint32_t CPU_DBG_MCHKFAULT = 0x40;

// CPU unit flag: HALT in kernel mode enters the console firmware (CONHALT)
// instead of stopping the simulator (TAVIHALT).
constexpr uint32_t CPU_UNIT_CONHALT = 1u << 16;
// Mask bit of the memory-size modifier rows.
constexpr uint32_t CPU_UNIT_MSIZE = 1u << 17;

sim_status cpu_device_reset(DEVICE *dev);
sim_status cpu_ex(sim_value *value, sim_addr addr, UNIT *unit, int32_t switches);
sim_status cpu_dep(sim_value value, sim_addr addr, UNIT *unit, int32_t switches);
sim_status cpu_set_size(UNIT *unit, int32_t value, const char *text, void *desc);
const char *cpu_description(DEVICE *dev);
sim_status cpu_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag, const char *text);
sim_status cpu_show_model(FILE *st, UNIT *unit, int32_t value, const void *desc);
sim_status cpu_show_translation(FILE *st, UNIT *unit, int32_t value, const void *desc);
// Reloads the biased page-table registers and returns the access mask of
// the command's switches (K E S U, else the current mode).
int32_t cpu_switch_access_mask(int32_t switches);
// The NEXT hook: 1 with nine possible return addresses when the
// instruction at PC is a subroutine call, else 0.
int vax_is_subroutine_call(sim_addr **return_addresses);
// Loads the deliverable's built-in boot ROM image through LOAD -R.
sim_status cpu_load_boot_rom();
// Start-up settings of the CPU for the framework (the examine buffer size);
// every board's start-up hook calls it.
void cpu_startup();

// Points the PCQ register's circular index at the newest entry (the loop
// calls it when it stops).
void cpu_sync_pcq_register();

// Memory size in bytes (the CPU unit's capacity).
inline uint64_t cpu_memory_bytes()
{
    return cpu_unit.capacity;
}
