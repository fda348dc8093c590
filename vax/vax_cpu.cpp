// The CPU device: architectural state, registers, modifiers, reset, memory
// allocation, EXAMINE/DEPOSIT of memory and the CPU services the framework
// and the boards call.

#include "vax/vax_cpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/scp.h"
#include "framework/sim_break.h"
#include "framework/sim_output.h"
#include "host/sim_console.h"
#include "host/sim_timer.h"
#include "vax/board.h"
#include "vax/vax_history.h"
#include "vax/vax_mmu.h"
#include "vax/vax_opcodes.h"
#include "vax/vax_symbolic.h"

// ---------------------------------------------------------------------------
// State

int32_t R[16];
int32_t PSL;
int32_t stack_bank[5];
int32_t SCBB, PCBB, P0BR, P0LR, P1BR, P1LR, SBR, SLR;
int32_t SISR, ASTLVL, MAPEN, PME;
int32_t TRPIRQ;
int32_t HLTPIN, CRDERR, MEMERR;
int32_t PCQ[PCQ_SIZE];
int32_t PCQP;
int32_t BADABO;
int32_t MODEL = 0;
int32_t IDLE_MASK = 1;
int32_t IDLE_INDX = 1;

// Owned by this file: the first cpu_device_reset allocates it with calloc and cpu_set_size
// replaces it. A pointer into the array does not survive a change of memory size. It is addressed
// by longword, so a byte address is shifted right by 2 to index it.
uint32_t *cpu_memory = nullptr;
// Counted in bytes. It is zero until the first reset has allocated the array, so the bounds tests
// in cpu_ex and cpu_dep pass every address on to the board until then and never touch a null
// cpu_memory.
uint32_t cpu_memory_size = 0;
int32_t cpu_instr_pc;
// The starting value 1 is not page aligned, so it cannot equal the address of the start of a page.
uint32_t istream_page_va = 1;
const uint8_t *istream_page = nullptr;
uint32_t istream_io_pa = 1;
uint32_t istream_io_longword;
int32_t reg_change_log[REG_CHANGE_MAX];
int32_t reg_change_count;
int32_t cpu_string_cost;
int32_t cpu_abort_param;
int32_t cpu_abort_va;
int32_t cpu_in_exception;

// 16 << 20 is 16777216 bytes, the 16MB that cpu_help names as the initial size. Change the two
// together.
constexpr uint64_t INITIAL_MEMORY_SIZE = 16u << 20;

// The capacity decides how much memory the first reset allocates. Afterwards cpu_set_size keeps it
// equal to cpu_memory_size.
UNIT cpu_unit = {
    .flags = UNITF_FIX_CAPACITY | UNITF_BINARY_K,
    .capacity = INITIAL_MEMORY_SIZE,
};

// ---------------------------------------------------------------------------
// Registers

static const char *const mode_names[] = {"K", "E", "S", "U"};

// The fields run upward from bit 0, and the entries without a name skip unused bits. The widths
// add up to 32: for example IPL follows 8 flags and a gap of 8 and so covers bits 16 to 20.
// Changing one width shifts all the fields after it.
static BITFIELD psl_fields[] = {
    {"C", -1, 1, nullptr, nullptr},
    {"V", -1, 1, nullptr, nullptr},
    {"Z", -1, 1, nullptr, nullptr},
    {"N", -1, 1, nullptr, nullptr},
    {"T", -1, 1, nullptr, nullptr},
    {"IV", -1, 1, nullptr, nullptr},
    {"FU", -1, 1, nullptr, nullptr},
    {"DV", -1, 1, nullptr, nullptr},
    {"", -1, 8, nullptr, nullptr},
    {"IPL", -1, 5, nullptr, "%d"},
    {"", -1, 1, nullptr, nullptr},
    {"PRVMOD", -1, 2, mode_names, nullptr},
    {"CURMOD", -1, 2, mode_names, nullptr},
    {"IS", -1, 1, nullptr, nullptr},
    {"FPD", -1, 1, nullptr, nullptr},
    {"", -1, 2, nullptr, nullptr},
    {"TP", -1, 1, nullptr, nullptr},
    {"CM", -1, 1, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

constexpr uint32_t HIDDEN_RO = REGF_HIDDEN | REGF_READ_ONLY;

// PC has to stay first, because cpu_startup takes element 0 as the machine's PC register. The PCQ
// entry is found by its name, so it may move but not be renamed. AP, FP and SP share storage with
// R12 to R14, and CC is the low four bits of PSL, so a change through one name shows under the
// other.
static REGTAB cpu_registers[] = {
    reg_hex("PC", &R[15], 32, "program counter"),
    reg_hex("R0", &R[0], 32, "General Purpose Register 0"),
    reg_hex("R1", &R[1], 32, "General Purpose Register 1"),
    reg_hex("R2", &R[2], 32, "General Purpose Register 2"),
    reg_hex("R3", &R[3], 32, "General Purpose Register 3"),
    reg_hex("R4", &R[4], 32, "General Purpose Register 4"),
    reg_hex("R5", &R[5], 32, "General Purpose Register 5"),
    reg_hex("R6", &R[6], 32, "General Purpose Register 6"),
    reg_hex("R7", &R[7], 32, "General Purpose Register 7"),
    reg_hex("R8", &R[8], 32, "General Purpose Register 8"),
    reg_hex("R9", &R[9], 32, "General Purpose Register 9"),
    reg_hex("R10", &R[10], 32, "General Purpose Register 10"),
    reg_hex("R11", &R[11], 32, "General Purpose Register 11"),
    reg_hex("R12", &R[12], 32, "General Purpose Register 12"),
    reg_hex("R13", &R[13], 32, "General Purpose Register 13"),
    reg_hex("R14", &R[14], 32, "General Purpose Register 14"),
    reg_hex("AP", &R[12], 32, "Alias for R12"),
    reg_hex("FP", &R[13], 32, "Alias for R13"),
    reg_hex("SP", &R[14], 32, "Alias for R14"),
    {"PSL", &PSL, 16, 32, 0, 1, "processor status longword", psl_fields, 0, 0, 0},
    reg_hex("CC", &PSL, 4, "condition codes, PSL<3:0>"),
    reg_hex("KSP", &stack_bank[STACK_KSP], 32, "kernel stack pointer"),
    reg_hex("ESP", &stack_bank[STACK_ESP], 32, "executive stack pointer"),
    reg_hex("SSP", &stack_bank[STACK_SSP], 32, "supervisor stack pointer"),
    reg_hex("USP", &stack_bank[STACK_USP], 32, "user stack pointer"),
    reg_hex("IS", &stack_bank[STACK_IS], 32, "interrupt stack pointer"),
    reg_hex("SCBB", &SCBB, 32, "system control block base"),
    reg_hex("PCBB", &PCBB, 32, "process control block base"),
    reg_hex("P0BR", &P0BR, 32, "P0 base register"),
    reg_hex("P0LR", &P0LR, 22, "P0 length register"),
    reg_hex("P1BR", &P1BR, 32, "P1 base register"),
    reg_hex("P1LR", &P1LR, 22, "P1 length register"),
    reg_hex("SBR", &SBR, 32, "system base register"),
    reg_hex("SLR", &SLR, 22, "system length register"),
    reg_hex("SISR", &SISR, 16, "software interrupt summary register"),
    reg_hex("ASTLVL", &ASTLVL, 4, "AST level register"),
    reg_scalar("MAPEN", &MAPEN, 2, 1, "memory management enable"),
    reg_scalar("PME", &PME, 2, 1, "performance monitor enable"),
    reg_hex("TRPIRQ", &TRPIRQ, 8, "trap/interrupt pending"),
    reg_scalar("CRDERR", &CRDERR, 2, 1, "correctible read data error flag"),
    reg_scalar("MEMERR", &MEMERR, 2, 1, "memory error flag"),
    reg_scalar("HLTPIN", &HLTPIN, 2, 1, nullptr),
    reg_hex("IDLE_MASK", &IDLE_MASK, 16, nullptr, REGF_HIDDEN),
    // Five bits: the idle table's last row is 17.
    reg_scalar("IDLE_INDX", &IDLE_INDX, 10, 5, nullptr, HIDDEN_RO),
    // The timer library's flag: read through its first byte whatever its type.
    reg_scalar("IDLE_ENAB", &idle_enabled, 10, 4, nullptr, HIDDEN_RO | REGF_FIT),
    {"PCQ", PCQ, 16, 32, 0, PCQ_SIZE, "PC prior to last PC change or interrupt;", nullptr, 0,
     0, REGF_READ_ONLY | REGF_CIRCULAR},
    reg_hex("PCQP", &PCQP, 6, nullptr, HIDDEN_RO),
    reg_hex("BADABO", &BADABO, 32, nullptr, HIDDEN_RO),
    reg_hex("WRU", &console_wru_char, 8, "interrupt character"),
    reg_hex("MODEL", &MODEL, 32, nullptr, HIDDEN_RO),
    reg_end(),
};

// Points at the PCQ row of cpu_registers once the first reset has looked it up, so that
// cpu_sync_pcq_register need not search again.
static REGTAB *pcq_register = nullptr;

DEBTAB cpu_debug_table[] = {
    {"INTEXC", CPU_DBG_INTEXC, "interrupt and exception activities"},
    {"REI", CPU_DBG_REI, "REI activities"},
    {"CONTEXT", CPU_DBG_CONTEXT, "context switching activities"},
    {"RSVDFAULT", CPU_DBG_RSVDFAULT, "reserved fault activities"},
    {"FLTFAULT", CPU_DBG_FLTFAULT, "floating fault activities"},
    {"CMODFAULT", CPU_DBG_CMODFAULT, "cmode fault activities"},
    {"MCHKFAULT", CPU_DBG_MCHKFAULT, "machine check fault activities"},
    {nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// Modifiers.  The memory-size rows come from the board, so the table is
// assembled once at start-up: the fixed rows before and after them.

constexpr int MAX_SIZE_ROWS = 16;
constexpr uint32_t MOD_DEVICE = MODF_EXTENDED | MODF_DEVICE;

// SET CPU NOIDLE: the timer library's idle-off routine.
static sim_status cpu_clear_idle(UNIT *, int32_t, const char *, void *)
{
    return sim_timer_clr_idle();
}

// The two HALT rows share one mask bit and differ in the match value: bit clear selects the stop
// in the simulator, bit set the boot ROM console.
static const MODTAB cpu_modifiers_before_sizes[] = {
    {CPU_UNIT_CONHALT, 0, "HALT to TAVI", "TAVIHALT", nullptr, nullptr, nullptr,
     "Set HALT to trap to simulator"},
    {CPU_UNIT_CONHALT, CPU_UNIT_CONHALT, "HALT to console", "CONHALT", nullptr, nullptr,
     nullptr, "Set HALT to trap to console ROM"},
    {MOD_DEVICE, 0, "IDLE",
     "IDLE={VMS|ULTRIX|ULTRIX-1.X|ULTRIXOLD|NETBSD|NETBSDOLD|OPENBSD|OPENBSDOLD|QUASIJARUS|"
     "32V|ELN}{:n}",
     cpu_set_idle_os, cpu_show_idle_os, nullptr, "Display idle detection mode"},
    {MOD_DEVICE, 0, nullptr, "NOIDLE", cpu_clear_idle, nullptr, nullptr,
     "Disables idle detection"},
};

static const MODTAB cpu_modifiers_after_sizes[] = {
    {MOD_DEVICE | MODF_KEEP_CASE | MODF_NOT_SHOWN | MODF_SHOW_VALUE, 0, "HISTORY", "HISTORY",
     history_set, history_show, nullptr, "Displays instruction history"},
    {MOD_DEVICE | MODF_NOT_SHOWN | MODF_SHOW_VALUE, 0, "VIRTUAL", nullptr, nullptr,
     cpu_show_translation, nullptr, "show translation for address arg in KESU mode"},
    {MOD_DEVICE, 0, "MODEL", "MODEL={MICROVAX|VAXSTATION}", cpu_set_model, cpu_show_model,
     nullptr, "Set/Show the simulator CPU Model"},
};

// Both counts come from the arrays themselves, so a row added to either one enlarges cpu_modifiers
// without further edits.
constexpr size_t FIXED_ROWS_BEFORE = std::size(cpu_modifiers_before_sizes);
constexpr size_t FIXED_ROWS_AFTER = std::size(cpu_modifiers_after_sizes);

// The extra element is for the all-zero row that ends the table. With fewer than MAX_SIZE_ROWS
// sizes, the rows left over after that terminator stay unused.
static MODTAB cpu_modifiers[FIXED_ROWS_BEFORE + MAX_SIZE_ROWS + FIXED_ROWS_AFTER + 1];
// The modifier rows keep pointers to these strings, not copies, so the text needs static storage.
static char size_keywords[MAX_SIZE_ROWS][16];

// Copies the leading rows, makes one row for each memory size of the board, copies the trailing
// rows and closes the table. It returns a value only so that a static initialiser can call it.
static bool build_cpu_modifiers()
{
    size_t n = 0;
    for (const MODTAB &row : cpu_modifiers_before_sizes)
        cpu_modifiers[n++] = row;
    // A zero entry ends the board's list. The index is tested first, so a list that fills all 16
    // places needs no zero and is not read past its end.
    for (int i = 0; i < MAX_SIZE_ROWS && board_memory_sizes_mb[i]; ++i) {
        uint32_t mb = board_memory_sizes_mb[i];
        snprintf(size_keywords[i], sizeof size_keywords[i], "%uM", mb);
        // The match value is the size in bytes: 64 gives the keyword "64M" and 64 << 20 =
        // 67108864. cpu_description shifts it back by 20 to get megabytes.
        cpu_modifiers[n++] = MODTAB{CPU_UNIT_MSIZE, mb << 20, nullptr, size_keywords[i],
                                    cpu_set_size, nullptr, nullptr, nullptr};
    }
    for (const MODTAB &row : cpu_modifiers_after_sizes)
        cpu_modifiers[n++] = row;
    // The zero mask of this row is what stops the loops in cpu_description and cpu_help.
    cpu_modifiers[n] = MODTAB{};
    return true;
}
// Initialising this constant runs the builder before main, so the table is complete when the
// framework first reads it through cpu_dev. The board's size list must hold its values by then.
[[maybe_unused]] static const bool cpu_modifiers_built = build_cpu_modifiers();

// Memory is shown in bytes: addresses step by 1 and the data width is 8, so each call of cpu_ex or
// cpu_dep handles one byte. The mem_size entry and the size modifiers lead to the same
// cpu_set_size.
DEVICE cpu_dev = {
    .name = "CPU",
    .units = &cpu_unit,
    .registers = cpu_registers,
    .modifiers = cpu_modifiers,
    .unit_count = 1,
    .addr_radix = 16,
    .addr_width = 32,
    .addr_step = 1,
    .data_radix = 16,
    .data_width = 8,
    .examine = cpu_ex,
    .deposit = cpu_dep,
    .reset = cpu_device_reset,
    .boot = board_boot,
    .flags = DEVF_DYN_MEMORY | DEVF_DEBUG,
    .debug_table = cpu_debug_table,
    .mem_size = cpu_set_size,
    .help = cpu_help,
    .description = cpu_description,
};

// ---------------------------------------------------------------------------
// Start-up and reset

void cpu_startup()
{
    // EXAMINE of an instruction and the stop report fetch the longest
    // instruction into the examine buffer.
    examine_depth = std::max(examine_depth, VAX_SYMBOLIC_DEPTH);
    // Relies on PC being the first row of cpu_registers.
    machine_pc_register = &cpu_registers[0];
}

// Each reset sets the processor state below; only a reset that finds no memory array goes on to
// the one-time set-up. Memory contents and the general registers are therefore left alone by later
// resets.
sim_status cpu_device_reset(DEVICE *)
{
    HLTPIN = 0;
    MEMERR = 0;
    CRDERR = 0;
    // Interrupt stack, IPL 31 and all other fields zero, which means kernel mode with interrupts
    // blocked. In the VAX layout the value is 041F0000 hex.
    PSL = PSL_IS | (31 << PSL_V_IPL);
    SISR = 0;
    MAPEN = 0;
    // Access modes run from 0 to 3, so 4 is the VAX value for no AST pending.
    ASTLVL = 4;
    // Mapping was just switched off, so instruction bytes fetched under the earlier mapping must
    // not be used any more.
    cpu_flush_prefetch();
    if (cpu_memory)
        return SCPE_OK;

    // First reset: framework settings and the memory array.
    brk_types_mask = BRK_TYP_E;
    brk_default_type = BRK_TYP_E;
    vm_is_subroutine_call = vax_is_subroutine_call;
    pcq_register = nullptr;
    for (REGTAB *r = cpu_registers; r->name; ++r)
        if (strcmp(r->name, "PCQ") == 0)
            pcq_register = r;
    if (!pcq_register)
        return SCPE_IERR;
    // Start the circular display at entry 0; cpu_sync_pcq_register moves it to the current queue
    // position later.
    pcq_register->circular_index = 0;
    uint64_t bytes = cpu_unit.capacity;
    // calloc gives zeroed memory, with bytes / 4 longwords: 16MB makes 4194304 of them. On failure
    // cpu_memory stays null, so the next reset tries this set-up again.
    cpu_memory = static_cast<uint32_t *>(calloc(bytes / 4, sizeof(uint32_t)));
    if (!cpu_memory)
        return SCPE_MEM;
    // Set only after the allocation has succeeded, since a nonzero size lets cpu_ex and cpu_dep
    // index the array.
    cpu_memory_size = static_cast<uint32_t>(bytes);
    return SCPE_OK;
}

// The loop shows the newest PC history entry first.
void cpu_sync_pcq_register()
{
    // The pointer is null until the first reset has found the PCQ row.
    if (pcq_register)
        pcq_register->circular_index = static_cast<uint32_t>(PCQP);
}

// ---------------------------------------------------------------------------
// EXAMINE and DEPOSIT of memory (bytes)

int32_t cpu_switch_access_mask(int32_t switches)
{
    // Both callers work out this mask before they enter vax_test_translation, so the map registers
    // are loaded ahead of the translation too.
    tb_load_map_registers();
    // The first letter found wins, in the order K, E, S, U: with both K and U given, the kernel
    // mask is returned.
    if (switches & swmask('K'))
        return read_mask(MODE_KERNEL);
    if (switches & swmask('E'))
        return read_mask(MODE_EXECUTIVE);
    if (switches & swmask('S'))
        return read_mask(MODE_SUPERVISOR);
    if (switches & swmask('U'))
        return read_mask(MODE_USER);
    // Without a mode letter the access is judged by the current mode in PSL.
    return read_mask(psl_current_mode(PSL));
}

// The physical address an EXAMINE or DEPOSIT address names: virtual with
// switch V (0xFFFFFFFF when the translation fails), else modulo 2^30.
static uint32_t console_physical_address(sim_addr addr, int32_t switches)
{
    if (switches & swmask('V')) {
        // The reason for a failed translation is dropped here; callers see only the address
        // 0xFFFFFFFF. cpu_show_translation is the command that reports the reason.
        int32_t status;
        int32_t acc = cpu_switch_access_mask(switches);
        return static_cast<uint32_t>(
            vax_test_translation(static_cast<uint32_t>(addr), acc, &status));
    }
    // Keeps the low 30 bits, so 80001000 hex names physical address 00001000.
    return static_cast<uint32_t>(addr) & 0x3FFFFFFF;
}

sim_status cpu_ex(sim_value *value, sim_addr addr, UNIT *, int32_t switches)
{
    if (!value)
        return SCPE_ARG;
    uint32_t pa = console_physical_address(addr, switches);
    // Memory sizes stay below 2^31, so the 0xFFFFFFFF of a failed translation never passes this
    // test and goes to the board's I/O routine. For an address in memory, the low two bits pick
    // the byte, lowest address in the lowest bits: address 6 is longword 1 shifted right by 16.
    if (pa < cpu_memory_size) {
        *value = (cpu_memory[pa >> 2] >> ((pa & 3) * 8)) & 0xFF;
        return SCPE_OK;
    }
    return board_examine_io(pa, value);
}

sim_status cpu_dep(sim_value value, sim_addr addr, UNIT *, int32_t switches)
{
    uint32_t pa = console_physical_address(addr, switches);
    if (pa < cpu_memory_size) {
        uint32_t shift = (pa & 3) * 8;
        uint32_t &lw = cpu_memory[pa >> 2];
        // Only the addressed byte changes. Address 5 gives longword 1 and a shift of 8, so the
        // mask clears bits 8 to 15 and the other three bytes are kept. Higher bits of the value
        // are discarded.
        lw = (lw & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFF) << shift);
        return SCPE_OK;
    }
    return board_deposit_io(pa, value);
}

// ---------------------------------------------------------------------------
// Memory size

sim_status cpu_set_size(UNIT *, int32_t value, const char *, void *)
{
    uint64_t new_size = static_cast<uint32_t>(value);
    uint64_t old_size = cpu_unit.capacity;
    // The signed test rejects zero and also sizes of 2^31 bytes or more, which arrive as negative
    // numbers.
    if (value < 1 || new_size > board_max_memory_size)
        return SCPE_ARG;
    if (new_size < old_size && cpu_memory) {
        // ORs together all longwords that would be cut off, so the question is asked only if some
        // of them are nonzero. Going from 32MB to 16MB scans indexes 4194304 to 8388607.
        uint32_t any = 0;
        for (uint64_t i = new_size / 4; i < old_size / 4; ++i)
            any |= cpu_memory[i];
        // A refusal counts as success: nothing has been changed yet, and the old size and contents
        // stay in force.
        if (any && !confirm_yes_no("Really truncate memory [N]?"))
            return SCPE_OK;
    }
    // The new array is obtained before the old one is freed, so a failed allocation leaves the
    // machine as it was. The additional longword covers the remainder when the size is not a
    // multiple of 4: 10 bytes need 3 longwords, while 10 / 4 gives 2.
    auto fresh = static_cast<uint32_t *>(calloc(new_size / 4 + 1, sizeof(uint32_t)));
    if (!fresh)
        return SCPE_MEM;
    // Copies the part common to both sizes, rounded down to whole longwords. When memory grows,
    // the added part keeps the zeros from calloc.
    if (cpu_memory)
        memcpy(fresh, cpu_memory, std::min(old_size, new_size) & ~3ull);
    free(cpu_memory);
    cpu_memory = fresh;
    // The old array is gone, so prefetch state that may refer to it has to be dropped before
    // instructions run again.
    cpu_flush_prefetch();
    cpu_unit.capacity = new_size;
    cpu_memory_size = static_cast<uint32_t>(new_size);
    // Runs last, so that device reset routines already see the new array and size.
    return reset_devices_from(0);
}

// ---------------------------------------------------------------------------
// Descriptions and help

const char *cpu_description(DEVICE *dev)
{
    // The returned text lives in this one buffer and is overwritten by the next call.
    static char text[64];
    uint32_t smallest = 0, largest = 0;
    for (MODTAB *m = dev->modifiers; m && m->mask; ++m) {
        // The size rows are recognised by their set routine, not by position, so rows may be added
        // around them freely.
        if (m->validate != cpu_set_size)
            continue;
        uint32_t mb = m->match >> 20;
        // Zero means that no size has been seen yet; the table builder never makes a row for size
        // zero. Sizes of 16, 32 and 64 end as "16MB-64MB".
        if (!smallest || mb < smallest)
            smallest = mb;
        largest = std::max(largest, mb);
    }
    snprintf(text, sizeof text, "VAX CPU with %dMB-%dMB of memory", static_cast<int>(smallest),
             static_cast<int>(largest));
    return text;
}

static const char *cpu_model_text()
{
    // Any nonzero MODEL selects the second text, so the index stays within 0 and 1.
    return board_model.model_text[MODEL ? 1 : 0];
}

sim_status cpu_show_model(FILE *st, UNIT *, int32_t, const void *)
{
    out_fprintf(st, "model=%s", cpu_model_text());
    return SCPE_OK;
}

sim_status cpu_help(FILE *st, DEVICE *dev, UNIT *, int32_t, const char *)
{
    out_fprintf(st, "The %s CPU help\n\n", cpu_model_text());
    out_fprintf(st, "The CPU's memory size is set with one of:\n\n");
    // The keyword is printed twice, the second time with a B added: "16M" reads as "set memory
    // size = 16MB".
    for (MODTAB *m = dev->modifiers; m && m->mask; ++m)
        if (m->validate == cpu_set_size)
            out_fprintf(st, "   sim> SET CPU %4s                    set memory size = %sB\n",
                        m->set_keyword, m->set_keyword);
    out_fprintf(st, "Initial memory size is 16MB.\n\n");
    out_fprintf(st,
                "The simulator is booted with the BOOT command:\n\n"
                "   sim> BOOT\n\n"
                "The action of a HALT instruction executed in kernel mode is chosen with:\n\n"
                "   sim> SET CPU TAVIHALT                kernel HALT returns to simulator\n"
                "   sim> SET CPU CONHALT                 kernel HALT returns to boot ROM console\n\n"
                "The translation of a virtual address is shown with:\n\n"
                "   sim> SHOW {-kesu} CPU VIRTUAL=n      translation in the current or given mode\n\n"
                "LOAD switches:\n\n"
                "   -o     origin argument follows the file name\n"
                "   -r     load the boot ROM\n"
                "   -n     load the non-volatile RAM\n\n"
                "EXAMINE and DEPOSIT switches:\n\n"
                "   -b     examine/deposit bytes\n"
                "   -w     examine/deposit words\n"
                "   -l     examine/deposit longwords\n"
                "   -d     data radix is 10\n"
                "   -o     data radix is 8\n"
                "   -h     data radix is 16\n"
                "   -m     examine (only) VAX instructions\n"
                "   -p     examine/deposit PDP-11 (compatibility mode) instructions\n"
                "   -r     examine (only) RADIX50 encoded data\n"
                "   -v     interpret address as virtual, current mode\n"
                "   -k     interpret address as virtual, kernel mode\n"
                "   -e     interpret address as virtual, executive mode\n"
                "   -s     interpret address as virtual, supervisor mode\n"
                "   -u     interpret address as virtual, user mode\n\n"
                "Idle detection:\n\n"
                "   sim> SET CPU IDLE{=os}{:n}           enable idle detection\n"
                "   sim> SET CPU NOIDLE                  disable idle detection\n\n"
                "Idle detection is disabled by default.  The default operating system is\n"
                "VMS; n is the number of seconds the simulator runs before idling starts.\n\n"
                "Instruction history:\n\n"
                "   sim> SET CPU HISTORY                 clear history buffer\n"
                "   sim> SET CPU HISTORY=0               disable history\n"
                "   sim> SET {-T} CPU HISTORY=n{:file}   enable history, length = n\n"
                "   sim> SHOW CPU HISTORY                print CPU history\n"
                "   sim> SHOW CPU HISTORY=n              print first n entries of CPU history\n\n"
                "The -T switch records the simulated time of each instruction.  With a file\n"
                "the history is also written there; n is then the flush frequency.\n"
                "The maximum length for the history is %d entries.\n",
                250000);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// SHOW CPU VIRTUAL

static const char *const probe_status_text[] = {
    "Access control violation",
    "Length violation",
    "Process PTE access control violation",
    "Process PTE length violation",
    "Translation not valid",
    "Internal error",
    "Process PTE translation not valid",
};

sim_status cpu_show_translation(FILE *st, UNIT *, int32_t, const void *desc)
{
    auto text = static_cast<const char *>(desc);
    // Starting from an error makes a missing or empty argument take the same path as a number that
    // does not parse.
    sim_status status = SCPE_ARG;
    uint32_t va = 0;
    if (text && *text)
        va = static_cast<uint32_t>(parse_unsigned(text, 16, 0xFFFFFFFFu, &status));
    if (status != SCPE_OK) {
        out_fprintf(st, "Invalid argument\n");
        // The message has already told the user what is wrong, so the command itself reports
        // success.
        return SCPE_OK;
    }
    int32_t probe;
    // The mode letters come from the switches of the SHOW command; without one the current mode is
    // probed.
    int32_t pa = vax_test_translation(va, cpu_switch_access_mask(static_cast<int32_t>(cmd_switches)),
                                      &probe);
    // The physical address means something only for PROBE_OK. Otherwise the status indexes the
    // seven texts above, and the range test keeps an unexpected value from reading outside them.
    if (probe == PROBE_OK)
        out_fprintf(st, "Virtual %-X = physical %-X\n", va, static_cast<uint32_t>(pa));
    else
        out_fprintf(st, "Virtual %-X: %s\n", va,
                    probe >= 0 && probe < 7 ? probe_status_text[probe] : "Internal error");
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// The NEXT hook

int vax_is_subroutine_call(sim_addr **return_addresses)
{
    static bool note_printed = false;
    // Static because the caller receives a pointer to it. Each successful call overwrites the list
    // of the one before.
    static sim_addr addresses[10];
    if (!note_printed) {
        note_printed = true;
        con_printf(
            "The NEXT command in this VAX architecture simulator currently will\n"
            "enable stepping across subroutine calls which are initiated by the\n"
            "BSBB, BSBW, JSB, CALLG, CALLS, CHMK, CHME, CHMS, and CHMU instructions.\n"
            "This stepping works by dynamically establishing breakpoints at the\n"
            "memory address immediately following the instruction which initiated\n"
            "the subroutine call.  These dynamic breakpoints are automatically\n"
            "removed once the simulator returns to the sim> prompt for any reason.\n"
            "If the called routine returns somewhere other than one of these\n"
            "locations due to a trap, stack unwind or any other reason, instruction\n"
            "execution will continue until some other reason causes execution to stop.\n");
    }
    sim_value bytes[VAX_SYMBOLIC_DEPTH] = {};
    // PC is a virtual address, so V is forced on top of whatever switches the command had.
    int32_t switches = static_cast<int32_t>(cmd_switches | swmask('V'));
    uint32_t pc = static_cast<uint32_t>(PC);
    // If even the opcode byte cannot be read, the instruction is reported as not being a call.
    if (cpu_ex(&bytes[0], pc, &cpu_unit, switches) != SCPE_OK)
        return 0;
    switch (bytes[0]) {
    case OP_BSBB: case OP_JSB: case OP_BSBW:
    case OP_CHMK: case OP_CHME: case OP_CHMS: case OP_CHMU:
    case OP_CALLG: case OP_CALLS:
        break;
    default:
        return 0;
    }
    // Stopping at the first unreadable byte is no error: a short instruction may end just before a
    // page that is not accessible. The bytes not fetched stay zero.
    for (uint32_t i = 1; i < VAX_SYMBOLIC_DEPTH; ++i)
        if (cpu_ex(&bytes[i], pc + i, &cpu_unit, switches) != SCPE_OK)
            break;
    if (!null_stream)
        return 0;
    // The instruction is decoded only to learn its length; the printed text goes to the null
    // stream. A positive result means that it could not be decoded, while zero or a negative one
    // encodes the length.
    sim_status r = vax_print_symbolic(null_stream, bytes, pc, &cpu_unit, swmask('M'));
    if (r > 0)
        return 0;
    // The result is one less than the length, negated: -1 stands for 2 bytes and -6 for 7.
    sim_addr length = static_cast<sim_addr>(1 - r);
    // Lists nine consecutive addresses from the byte after the call. With pc at 1000 hex and a
    // length of 7 they are 1007 to 100F.
    for (int i = 0; i < 9; ++i)
        addresses[i] = pc + length + static_cast<sim_addr>(i);
    // Zero closes the list, which is why the array has ten elements for nine addresses.
    addresses[9] = 0;
    *return_addresses = addresses;
    return 1;
}

// ---------------------------------------------------------------------------
// The boot ROM image

sim_status cpu_load_boot_rom()
{
    // No firmware is built in: the image comes from the ROM file.
    con_printf("Loading boot code from %s%s\n", "", board_model.rom_file);
    char argument[CMD_NAME_SIZE];
    snprintf(argument, sizeof argument, "-R %s", board_model.rom_file);
    // The load command gets its own -R switch in the argument, so the caller's switches are saved
    // and put back whether or not the load succeeds.
    uint32_t saved_switches = cmd_switches;
    sim_status status = load_command(0, argument);
    cmd_switches = saved_switches;
    return status;
}
