// The instruction loop: events, traps and interrupts, trace, breakpoints,
// the instruction prefetch, specifier decoding through the descriptor table
// and the dispatch.  The integer, move, branch and loop instructions run
// here; the others call their routines.
//
// A fault anywhere leaves through cpu_abort: a longjmp back to the abort
// point in vax_execute_loop, which undoes the instruction's register side
// effects, turns the code into an exception or a stop and re-enters the
// instruction loop.  The routine that runs instructions keeps its state in
// locals and globals only; nothing in its frame or in any routine it calls
// has a destructor, so the jump is sound.

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/scp.h"
#include "framework/sim_break.h"
#include "framework/sim_event.h"
#include "host/sim_timer.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_float.h"
#include "vax/vax_history.h"
#include "vax/vax_instructions.h"
#include "vax/vax_mmu.h"
#include "vax/vax_opcodes.h"
#include "vax/vax_string.h"

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

// ---------------------------------------------------------------------------
// The abort point

static jmp_buf abort_env;
static int32_t abort_code;
bool cpu_abort_point_active = false;

// Condition codes as they stood at the start of the current instruction
// (the abort path's view of the loop's word), and the loop's word itself
// between calls of run_instructions.
static int32_t loop_cc;

[[noreturn]] void cpu_abort(int32_t code)
{
    if (!cpu_abort_point_active) {
        // A CPU routine faulted outside a run: a programming error, since
        // every console-side path probes instead of faulting.
        fprintf(stderr, "Internal error: CPU abort %d outside the instruction loop\n", code);
        abort();
    }
    abort_code = code;
    longjmp(abort_env, 1);
}

// Stops the run from inside an instruction with the given condition codes.
[[noreturn]] static void stop_with(int32_t code, int32_t cc)
{
    loop_cc = cc;
    cpu_abort(code);
}

// ---------------------------------------------------------------------------
// Instruction prefetch
//
// The loop fetches an instruction's bytes with a local copy of PC, written
// back once the instruction is decoded (a fault in between restarts the
// instruction from cpu_instr_pc anyway).  Bytes come from the page the
// prefetch holds; reaching another page translates it first, with the
// current mode's read access, so user code cannot execute a page only the
// kernel may read.

namespace {

// Makes the page holding va the prefetch's page; false when the page is
// I/O space without plain storage (its bytes then come one longword at a
// time through the board).
bool istream_load_page(uint32_t va, int32_t acc, uint32_t *pa_out)
{
    uint32_t pa = vax_translate(va, acc & 0xF);
    *pa_out = pa;
    uint32_t page_pa = pa & ~0x1FFu;
    const uint8_t *page = nullptr;
    if (page_pa + 512 <= cpu_memory_size)
        page = reinterpret_cast<const uint8_t *>(cpu_memory) + page_pa;
    else if (page_pa >= cpu_memory_size)
        page = board_istream_page(page_pa);
    if (!page) {
        cpu_flush_prefetch();
        return false;
    }
    istream_page = page;
    istream_page_va = va & ~0x1FFu;
    return true;
}

// Bytes that cross into another page, or come from I/O space: one at a
// time.  Updates the prefetch's page; the caller advances its PC.
__attribute__((noinline)) uint32_t istream_fetch_slow(uint32_t pc, int32_t len, int32_t acc)
{
    uint32_t v = 0;
    for (int32_t i = 0; i < len; ++i, ++pc) {
        uint32_t byte;
        if ((pc & ~0x1FFu) == istream_page_va) {
            byte = istream_page[pc & 0x1FF];
        } else {
            uint32_t pa;
            if (istream_load_page(pc, acc, &pa))
                byte = istream_page[pc & 0x1FF];
            else if (pa < cpu_memory_size)
                byte = (cpu_memory[pa >> 2] >> ((pa & 3) * 8)) & 0xFF;
            else {
                if ((pa & ~3u) != istream_io_pa) {
                    istream_io_longword = static_cast<uint32_t>(board_istream_read(pa & ~3u));
                    istream_io_pa = pa & ~3u;
                }
                byte = (istream_io_longword >> ((pa & 3) * 8)) & 0xFF;
            }
        }
        v |= byte << (8 * i);
    }
    return v;
}

// The loop's view of the prefetch while it decodes one instruction, in
// locals (they live in registers: nothing takes their address): its PC, the
// PC at which the page held ends (limit - pc is the number of bytes left in
// it, 0 when no page is held; unsigned, so the last page of the address
// space works too), and bias + pc as the host address of the byte at pc.
struct IFetch {
    uint32_t pc;
    uint32_t limit;
    uintptr_t bias;
};

// The view at pc from the prefetch's page.
inline IFetch ifetch_at(uint32_t pc)
{
    if ((pc & ~0x1FFu) == istream_page_va)
        return IFetch{pc, istream_page_va + 512,
                      reinterpret_cast<uintptr_t>(istream_page) - istream_page_va};
    return IFetch{pc, pc, 0};
}

// The view at pc and the byte there: a page that holds pc holds that byte,
// so no second test.
inline __attribute__((always_inline)) int32_t ifetch_first_byte(IFetch &f, uint32_t pc,
                                                                int32_t acc)
{
    if (LIKELY((pc & ~0x1FFu) == istream_page_va)) {
        f = IFetch{pc + 1, istream_page_va + 512,
                   reinterpret_cast<uintptr_t>(istream_page) - istream_page_va};
        return *reinterpret_cast<const uint8_t *>(f.bias + pc);
    }
    uint32_t v = istream_fetch_slow(pc, 1, acc);
    f = ifetch_at(pc + 1);
    return static_cast<int32_t>(v);
}

inline __attribute__((always_inline)) int32_t istream_fetch(IFetch &f, int32_t len, int32_t acc)
{
    if (LIKELY(f.limit - f.pc >= static_cast<uint32_t>(len))) {
        uint32_t v = 0;
        memcpy(&v, reinterpret_cast<const uint8_t *>(f.bias + f.pc), static_cast<size_t>(len));
        f.pc += static_cast<uint32_t>(len);
        return static_cast<int32_t>(v);
    }
    uint32_t v = istream_fetch_slow(f.pc, len, acc);
    f = ifetch_at(f.pc + static_cast<uint32_t>(len));
    return static_cast<int32_t>(v);
}

// A fetch of 1, 2 or 4 bytes whose length is only known at run time.
inline __attribute__((always_inline)) int32_t istream_fetch_sized(IFetch &f, int32_t len,
                                                                  int32_t acc)
{
    if (len == 1)
        return istream_fetch(f, 1, acc);
    if (len == 2)
        return istream_fetch(f, 2, acc);
    return istream_fetch(f, 4, acc);
}

}  // namespace

int32_t vax_fetch_istream(int32_t length, int32_t acc)
{
    IFetch f = ifetch_at(static_cast<uint32_t>(PC));
    int32_t v = istream_fetch_sized(f, length, acc);
    PC = static_cast<int32_t>(f.pc);
    return v;
}

// ---------------------------------------------------------------------------
// Results

void vax_write_operand(int32_t slot0, int32_t slot1, int32_t value, int32_t len, int32_t acc)
{
    if (slot0 >= 0) {
        int32_t &reg = R[slot0];
        if (len == 1)
            reg = (reg & ~0xFF) | (value & 0xFF);
        else if (len == 2)
            reg = (reg & ~0xFFFF) | (value & 0xFFFF);
        else
            reg = value;
        return;
    }
    vax_write_virtual(static_cast<uint32_t>(slot1), value, len, write_mask_of(acc));
}

// A quadword to memory: probed at its last byte and at its first, so that a
// fault leaves memory unchanged and names the lowest failing address.
static void write_quad_memory(uint32_t va, int32_t low, int32_t high, int32_t wacc)
{
    if (MAPEN) {
        int32_t status;
        if (vax_test_translation(va + 7, wacc, &status) < 0 &&
            vax_test_translation(va, wacc, &status) >= 0)
            vax_write_l(va + 4, high, wacc);   // faults before anything is written
    }
    vax_write_l(va, low, wacc);
    vax_write_l(va + 4, high, wacc);
}

void vax_write_operand_quad(int32_t slot0, int32_t slot1, int32_t low, int32_t high, int32_t acc)
{
    if (slot0 >= 0) {
        if (slot0 >= nSP)
            reserved_addressing_fault();
        R[slot0] = low;
        R[slot0 + 1] = high;
        return;
    }
    write_quad_memory(static_cast<uint32_t>(slot1), low, high, write_mask_of(acc));
}

// ---------------------------------------------------------------------------
// Integer helpers, by operand size N (1, 2 or 4 bytes)

namespace {

template <int N>
constexpr uint32_t MASK = N == 1 ? 0xFFu : N == 2 ? 0xFFFFu : 0xFFFFFFFFu;
template <int N>
constexpr uint32_t SIGN = N == 1 ? 0x80u : N == 2 ? 0x8000u : 0x80000000u;

template <int N>
inline int32_t sext(uint32_t v)
{
    if constexpr (N == 1)
        return static_cast<int8_t>(v);
    else if constexpr (N == 2)
        return static_cast<int16_t>(v);
    else
        return static_cast<int32_t>(v);
}

template <int N>
inline int32_t nz(uint32_t r)
{
    r &= MASK<N>;
    // N is the sign bit moved to bit 3; Z is r == 0 in bit 2.
    return static_cast<int32_t>((r >> (8 * N - 4)) & CC_N) + (r == 0 ? CC_Z : 0);
}

inline int32_t nz_quad(int32_t low, int32_t high)
{
    return high < 0 ? CC_N : ((low | high) ? 0 : CC_Z);
}

template <int N>
inline uint32_t add_cc(uint32_t a, uint32_t b, int32_t &cc)
{
    if constexpr (N == 4) {
        // The host's carry and overflow, fewer instructions than the masks.
        uint32_t r;
        int32_t signed_r;
        bool carry = __builtin_add_overflow(a, b, &r);
        bool overflow = __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b),
                                               &signed_r);
        cc = nz<4>(r) | (overflow ? CC_V : 0) | (carry ? CC_C : 0);
        return r;
    }
    a &= MASK<N>;
    b &= MASK<N>;
    uint32_t r = (a + b) & MASK<N>;
    cc = nz<N>(r) | ((~(a ^ b) & (b ^ r) & SIGN<N>) ? CC_V : 0) | (r < b ? CC_C : 0);
    return r;
}

// b - a
template <int N>
inline uint32_t sub_cc(uint32_t a, uint32_t b, int32_t &cc)
{
    if constexpr (N == 4) {
        uint32_t r;
        int32_t signed_r;
        bool borrow = __builtin_sub_overflow(b, a, &r);
        bool overflow = __builtin_sub_overflow(static_cast<int32_t>(b), static_cast<int32_t>(a),
                                               &signed_r);
        cc = nz<4>(r) | (overflow ? CC_V : 0) | (borrow ? CC_C : 0);
        return r;
    }
    a &= MASK<N>;
    b &= MASK<N>;
    uint32_t r = (b - a) & MASK<N>;
    cc = nz<N>(r) | (((a ^ b) & (b ^ r) & SIGN<N>) ? CC_V : 0) | (b < a ? CC_C : 0);
    return r;
}

template <int N>
inline int32_t cmp_cc(uint32_t a, uint32_t b)
{
    int32_t sa = sext<N>(a), sb = sext<N>(b);
    uint32_t ua = a & MASK<N>, ub = b & MASK<N>;
    return (sa < sb ? CC_N : 0) | (sa == sb ? CC_Z : 0) | (ua < ub ? CC_C : 0);
}

template <int N>
inline uint32_t mul_cc(uint32_t a, uint32_t b, int32_t &cc)
{
    int64_t p = static_cast<int64_t>(sext<N>(a)) * sext<N>(b);
    uint32_t r = static_cast<uint32_t>(p) & MASK<N>;
    cc = nz<N>(r) | (p != sext<N>(r) ? CC_V : 0);
    return r;
}

inline void overflow_trap(int32_t cc)
{
    if ((cc & CC_V) && (PSL & PSL_IV))
        cpu_request_trap(TRAP_INTEGER_OVERFLOW);
}

// b / a, with the trap requests: a zero divisor traps whatever PSL<IV>
// (and its code is not replaced by the overflow code), the most negative
// dividend by -1 only with IV.
template <int N>
inline uint32_t div_cc(uint32_t a, uint32_t b, int32_t &cc)
{
    int32_t divisor = sext<N>(a), dividend = sext<N>(b);
    if (divisor == 0) {
        cc = nz<N>(b) | CC_V;
        cpu_request_trap(TRAP_INTEGER_DIVIDE);
        return b & MASK<N>;
    }
    if (divisor == -1 && (b & MASK<N>) == SIGN<N>) {
        cc = nz<N>(b) | CC_V;
        overflow_trap(cc);
        return b & MASK<N>;
    }
    uint32_t r = static_cast<uint32_t>(dividend / divisor) & MASK<N>;
    cc = nz<N>(r);
    return r;
}

// Truncating conversion to size N: V when the value does not fit.
template <int N>
inline int32_t narrow_cc(int32_t value, uint32_t &r)
{
    r = static_cast<uint32_t>(value) & MASK<N>;
    return nz<N>(r) | (sext<N>(r) != value ? CC_V : 0);
}


// Arithmetic shift of a longword by a signed count.
inline uint32_t ashl_cc(int32_t count, int32_t src, int32_t &cc)
{
    int32_t r;
    int32_t v = 0;
    if (count == 0) {
        r = src;
    } else if (count > 0) {
        if (count > 31) {
            r = 0;
            v = src != 0;
        } else {
            r = static_cast<int32_t>(static_cast<uint32_t>(src) << count);
            v = (r >> count) != src;
        }
    } else {
        r = count < -31 ? (src < 0 ? -1 : 0) : src >> -count;
    }
    cc = nz<4>(static_cast<uint32_t>(r)) | (v ? CC_V : 0);
    return static_cast<uint32_t>(r);
}

// ACBx: branch when (addend >= 0 and index <= limit) or (addend < 0 and
// index >= limit).
template <int N>
inline bool acb_continues(uint32_t limit, uint32_t addend, uint32_t index)
{
    int32_t l = sext<N>(limit), i = sext<N>(index);
    return sext<N>(addend) >= 0 ? i <= l : i >= l;
}

// Floating ACB: branch on the comparison of the new index with the limit.
inline bool acbf_continues(int32_t compare, int32_t addend_first)
{
    if (compare & CC_Z)
        return true;
    return (addend_first & 0x8000) ? !(compare & CC_N) : (compare & CC_N) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operand specifier decoding
//
// The descriptor table's specifier codes, decoded: per code the operand
// size, the access and how a short literal expands.  The table is a
// constant, so the loop decodes the operands of the common opcodes with the
// opcode known at compile time, where the kind and size tests fold away, and
// those of the others with the same routines from a row looked up at run
// time.  Register and short-literal specifiers are decoded in line; the
// memory modes go out of line, one routine per specifier code.

// The address of the last modify or write specifier decoded when it is in
// memory (the location of the result, which is always an instruction's last
// operand but for a branch displacement; the loop keeps the register of one
// in register mode in a local), the branch displacement, and the register
// after a register bit-field base: the decoder sets each before the
// instruction that uses it runs.
static uint32_t last_va;
static int32_t brdisp;
static int32_t field_next;

namespace {

enum SpecifierKind : uint8_t {
    KIND_READ, KIND_MODIFY, KIND_ADDRESS, KIND_WRITE, KIND_BRANCH_BYTE, KIND_BRANCH_WORD,
};
enum LiteralForm : uint8_t { LITERAL_INTEGER, LITERAL_F, LITERAL_D, LITERAL_G };

struct DecodeStep {
    uint8_t size;      // operand size in bytes (the bit-field base counts 1)
    uint8_t kind;      // SpecifierKind
    uint8_t literal;   // LiteralForm
    uint8_t field;     // the bit-field base (code 0x308)
};

constexpr DecodeStep decode_step_of(uint16_t code)
{
    constexpr uint8_t type_size[16] = {1, 2, 4, 8, 16, 0, 0, 0, 1, 0, 4, 8, 16, 0, 1, 2};
    DecodeStep d{};
    d.size = type_size[code & SPEC_TYPE];
    d.field = code == VB;
    d.literal = code == RF ? LITERAL_F : code == RD ? LITERAL_D : code == RG ? LITERAL_G
                                                                           : LITERAL_INTEGER;
    if (code == BB)
        d.kind = KIND_BRANCH_BYTE;
    else if (code == BW)
        d.kind = KIND_BRANCH_WORD;
    else if (code == RG)   // G_floating reads are coded with access 1
        d.kind = KIND_READ;
    else
        d.kind = static_cast<uint8_t>((code & SPEC_ACCESS) >> 8);
    return d;
}

struct DecodeRow {
    DecodeStep step[6];
};

constexpr std::array<DecodeRow, OPCODE_COUNT> make_decode_rows()
{
    std::array<DecodeRow, OPCODE_COUNT> rows{};
    for (int opc = 0; opc < OPCODE_COUNT; ++opc)
        for (int i = 0; i < 6; ++i)
            rows[opc].step[i] = decode_step_of(opcode_descriptor_table[opc][i + 1]);
    return rows;
}
constexpr std::array<DecodeRow, OPCODE_COUNT> decode_rows = make_decode_rows();

// A branch displacement is always an opcode's last operand, so the decoder
// needs no test for the end of the list after one.
constexpr bool branch_displacements_come_last()
{
    for (const auto &row : opcode_descriptor_table) {
        int n = row[0] & DR_SPECIFIERS;
        for (int i = 0; i + 1 < n; ++i)
            if (row[i + 1] == BB || row[i + 1] == BW)
                return false;
    }
    return true;
}
static_assert(branch_displacements_come_last());

inline void log_register_change(int32_t rn, int size, bool undo_subtracts)
{
    int log2 = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : 4;
    reg_change_log[reg_change_count++] =
        rn | (log2 << 4) | (undo_subtracts ? REG_CHANGE_SUBTRACT : 0);
}

// The operand of a memory specifier whose effective address is va: fills
// its slots and returns the next slot.
inline __attribute__((always_inline)) int32_t *memory_operand_at_address(const DecodeStep s,
                                                                         int32_t spec, uint32_t va,
                                                                         int32_t *slot,
                                                                         int32_t acc, int32_t wacc)
{
    int kind = s.kind;
    int size = s.size;
    switch (kind) {
    case KIND_READ:
    case KIND_MODIFY: {
        int32_t a = kind == KIND_READ ? acc : wacc;
        if (size == 1)
            *slot++ = vax_read_b(va, a);
        else if (size == 2)
            *slot++ = vax_read_w(va, a);
        else
            for (int k = 0; k < size; k += 4)
                *slot++ = vax_read_l(va + static_cast<uint32_t>(k), a);
        if (kind == KIND_MODIFY)
            last_va = va;
        break;
    }
    case KIND_ADDRESS:
        *slot++ = static_cast<int32_t>(va);
        break;
    default:
        *slot++ = -1;
        *slot++ = static_cast<int32_t>(va);
        last_va = va;
        break;
    }
    return slot;
}

// One specifier in a memory mode (index, or 6 to 15): fills its slots and
// returns the next slot.
inline __attribute__((always_inline)) int32_t *memory_operand(const DecodeStep s, int32_t spec,
                                                              IFetch &fetch, int32_t *slot,
                                                              int32_t acc, int32_t wacc)
{
    int kind = s.kind;
    int size = s.size;
    int32_t rn = spec & 0xF;
    int mode = spec >> 4;
    uint32_t va;

    int32_t index = 0;
    if (mode == 4) {   // index prefix, then the base specifier
        if (rn == nPC)
            reserved_addressing_fault();
        index = R[rn] * size;
        spec = istream_fetch(fetch, 1, acc);
        rn = spec & 0xF;
        mode = spec >> 4;
        if (mode <= 5 || (rn == nPC && mode <= 8))
            reserved_addressing_fault();
    } else if (mode == 8 && rn == nPC && kind <= KIND_MODIFY) {
        // Immediate data read straight from the stream.
        if (kind == KIND_MODIFY)
            last_va = fetch.pc;
        if (size <= 4) {
            *slot++ = istream_fetch_sized(fetch, size, acc);
        } else {
            for (int k = 0; k < size / 4; ++k)
                *slot++ = istream_fetch(fetch, 4, acc);
        }
        return slot;
    }

    switch (mode) {
    case 6:   // (Rn)
        if (rn == nPC)
            reserved_addressing_fault();
        va = static_cast<uint32_t>(R[rn]);
        break;
    case 7:   // -(Rn)
        R[rn] -= size;
        log_register_change(rn, size, false);
        if (rn == nPC)
            reserved_addressing_fault();
        va = static_cast<uint32_t>(R[rn]);
        break;
    case 8:   // (Rn)+, or the address of immediate data
        if (rn == nPC) {
            va = fetch.pc;
            for (int left = size; left > 0; left -= 4)
                istream_fetch_sized(fetch, left < 4 ? left : 4, acc);
            break;
        }
        va = static_cast<uint32_t>(R[rn]);
        R[rn] += size;
        log_register_change(rn, size, true);
        break;
    case 9:   // @(Rn)+, or an absolute address
        if (rn == nPC) {
            va = static_cast<uint32_t>(istream_fetch(fetch, 4, acc));
            break;
        }
        va = static_cast<uint32_t>(vax_read_l(static_cast<uint32_t>(R[rn]), acc));
        R[rn] += 4;
        log_register_change(rn, 4, true);
        break;
    case 0xA:
    case 0xB: {
        int32_t d = static_cast<int8_t>(istream_fetch(fetch, 1, acc));
        va = static_cast<uint32_t>(rn == nPC ? static_cast<int32_t>(fetch.pc) + d : R[rn] + d);
        break;
    }
    case 0xC:
    case 0xD: {
        int32_t d = static_cast<int16_t>(istream_fetch(fetch, 2, acc));
        va = static_cast<uint32_t>(rn == nPC ? static_cast<int32_t>(fetch.pc) + d : R[rn] + d);
        break;
    }
    default: {
        int32_t d = istream_fetch(fetch, 4, acc);
        va = static_cast<uint32_t>(rn == nPC ? static_cast<int32_t>(fetch.pc) + d : R[rn] + d);
        break;
    }
    }
    if (mode >= 0xA && (mode & 1))   // displacement deferred
        va = static_cast<uint32_t>(vax_read_l(va, acc));
    va += static_cast<uint32_t>(index);

    return memory_operand_at_address(s, spec, va, slot, acc, wacc);
}

// The memory modes out of line: per specifier code of the descriptor
// table, and for a step known only at run time.  The modes compiled code
// uses most, displacements, (Rn) and (Rn)+, come first; the others go on.
template <uint16_t CODE>
__attribute__((noinline)) int32_t *memory_operand_other(int32_t spec, IFetch &fetch,
                                                        int32_t *slot, int32_t acc, int32_t wacc)
{
    return memory_operand(decode_step_of(CODE), spec, fetch, slot, acc, wacc);
}

// An index on a displacement, (Rn) or absolute base, as compiled code
// addresses arrays (and scales a register: MOVAQ @#0[Rx]); other bases go
// on.
template <uint16_t CODE>
inline __attribute__((always_inline)) int32_t *memory_operand_indexed(int32_t spec, IFetch &fetch,
                                                          int32_t *slot, int32_t acc, int32_t wacc)
{
    constexpr DecodeStep s = decode_step_of(CODE);
    int32_t rn = spec & 0xF;
    IFetch at_index = fetch;
    int32_t base = istream_fetch(fetch, 1, acc);
    int32_t base_rn = base & 0xF;
    int base_mode = base >> 4;
    uint32_t va;
    if (base_mode >= 0xA && !(base_mode & 1)) {
        int32_t d = base_mode == 0xA   ? static_cast<int8_t>(istream_fetch(fetch, 1, acc))
                    : base_mode == 0xC ? static_cast<int16_t>(istream_fetch(fetch, 2, acc))
                                       : istream_fetch(fetch, 4, acc);
        va = static_cast<uint32_t>(base_rn == nPC ? static_cast<int32_t>(fetch.pc) + d
                                                  : R[base_rn] + d);
    } else if (base_mode == 6 && base_rn != nPC) {
        va = static_cast<uint32_t>(R[base_rn]);
    } else if (base == 0x9F) {   // absolute
        va = static_cast<uint32_t>(istream_fetch(fetch, 4, acc));
    } else {
        fetch = at_index;
        return memory_operand_other<CODE>(spec, fetch, slot, acc, wacc);
    }
    va += static_cast<uint32_t>(R[rn] * s.size);
    return memory_operand_at_address(s, base, va, slot, acc, wacc);
}

template <uint16_t CODE>
inline __attribute__((always_inline)) int32_t *memory_operand_common(int32_t spec, IFetch &fetch,
                                                                     int32_t *slot, int32_t acc,
                                                                     int32_t wacc)
{
    constexpr DecodeStep s = decode_step_of(CODE);
    int32_t rn = spec & 0xF;
    int mode = spec >> 4;
    uint32_t va;
    if (mode == 4 && rn != nPC)
        return memory_operand_indexed<CODE>(spec, fetch, slot, acc, wacc);
    if (mode >= 0xA && !(mode & 1)) {
        int32_t d = mode == 0xA   ? static_cast<int8_t>(istream_fetch(fetch, 1, acc))
                    : mode == 0xC ? static_cast<int16_t>(istream_fetch(fetch, 2, acc))
                                  : istream_fetch(fetch, 4, acc);
        va = static_cast<uint32_t>(rn == nPC ? static_cast<int32_t>(fetch.pc) + d : R[rn] + d);
    } else if (mode == 6 && rn != nPC) {
        va = static_cast<uint32_t>(R[rn]);
    } else if (mode == 8 && rn != nPC) {
        va = static_cast<uint32_t>(R[rn]);
        R[rn] += s.size;
        log_register_change(rn, s.size, true);
    } else {
        return memory_operand_other<CODE>(spec, fetch, slot, acc, wacc);
    }
    return memory_operand_at_address(s, spec, va, slot, acc, wacc);
}

// The slots a specifier's operand fills.
constexpr int slots_of(const DecodeStep s)
{
    if (s.kind >= KIND_BRANCH_BYTE)
        return 0;
    if (s.kind == KIND_WRITE)
        return 2;
    if (s.kind == KIND_ADDRESS || s.size <= 4)
        return 1;
    return s.size / 4;
}

// The memory modes of a specifier code out of line.  An operand of one slot
// (or a write operand, whose first slot is -1) comes back as the value, so
// that the loop's slots for it stay at known places; larger ones are filled.
template <uint16_t CODE>
__attribute__((noinline)) int32_t memory_value_slow(int32_t spec, IFetch &fetch, int32_t acc,
                                                    int32_t wacc)
{
    int32_t slot[2];
    memory_operand_common<CODE>(spec, fetch, slot, acc, wacc);
    return decode_step_of(CODE).kind == KIND_WRITE ? slot[1] : slot[0];
}

// Byte and word displacements, (Rn) and (Rn)+, the modes compiled code uses most,
// with the displacement in the prefetch's page: a routine small enough to
// need few host registers; the others go on to memory_value_slow.
template <uint16_t CODE>
__attribute__((noinline)) int32_t memory_value_of(int32_t spec, IFetch &fetch, int32_t acc,
                                                  int32_t wacc)
{
    constexpr DecodeStep s = decode_step_of(CODE);
    int32_t rn = spec & 0xF;
    int mode = spec >> 4;
    uint32_t va;
    if (mode == 0xA && fetch.limit - fetch.pc >= 1) {
        int32_t d = *reinterpret_cast<const int8_t *>(fetch.bias + fetch.pc);
        fetch.pc += 1;
        va = static_cast<uint32_t>((rn == nPC ? static_cast<int32_t>(fetch.pc) : R[rn]) + d);
    } else if (mode == 0xC && fetch.limit - fetch.pc >= 2) {
        int16_t d;
        memcpy(&d, reinterpret_cast<const uint8_t *>(fetch.bias + fetch.pc), 2);
        fetch.pc += 2;
        va = static_cast<uint32_t>((rn == nPC ? static_cast<int32_t>(fetch.pc) : R[rn]) + d);
    } else if (mode == 6 && rn != nPC) {
        va = static_cast<uint32_t>(R[rn]);
    } else if (mode == 8 && rn != nPC) {
        va = static_cast<uint32_t>(R[rn]);
        R[rn] += s.size;
        log_register_change(rn, s.size, true);
    } else if (mode == 4 && rn != nPC && fetch.limit - fetch.pc >= 5) {
        // An index on an absolute, byte or longword displacement base, as
        // compiled code addresses arrays, when the base specifier is in the
        // page.
        const uint8_t *at = reinterpret_cast<const uint8_t *>(fetch.bias + fetch.pc);
        int32_t base = at[0];
        if (base == 0x9F) {
            memcpy(&va, at + 1, 4);
            fetch.pc += 5;
        } else if ((base >> 4) == 0xA || (base >> 4) == 0xE) {
            int32_t d;
            if ((base >> 4) == 0xA) {
                d = static_cast<int8_t>(at[1]);
                fetch.pc += 2;
            } else {
                memcpy(&d, at + 1, 4);
                fetch.pc += 5;
            }
            va = static_cast<uint32_t>(
                ((base & 0xF) == nPC ? static_cast<int32_t>(fetch.pc) : R[base & 0xF]) + d);
        } else {
            return memory_value_slow<CODE>(spec, fetch, acc, wacc);
        }
        va += static_cast<uint32_t>(R[rn] * s.size);
        spec = base;
    } else {
        return memory_value_slow<CODE>(spec, fetch, acc, wacc);
    }
    int32_t slot[2];
    memory_operand_at_address(s, spec, va, slot, acc, wacc);
    return s.kind == KIND_WRITE ? slot[1] : slot[0];
}

template <uint16_t CODE>
__attribute__((noinline)) int32_t *memory_operand_of(int32_t spec, IFetch &fetch, int32_t *slot,
                                                     int32_t acc, int32_t wacc)
{
    return memory_operand_common<CODE>(spec, fetch, slot, acc, wacc);
}

__attribute__((noinline)) int32_t *memory_operand_at(DecodeStep s, int32_t spec, IFetch &fetch,
                                                     int32_t *slot, int32_t acc, int32_t wacc)
{
    return memory_operand(s, spec, fetch, slot, acc, wacc);
}

// One specifier: fills its slots (or reads the branch displacement) and
// returns the next slot.  memory_path(spec, fetch, slot) decodes the memory
// modes; it gets a copy of the prefetch view, so that the view itself stays
// in registers.  A modify or write specifier sets result_reg to its
// register in register mode, else to -1 (the location is then last_va).
template <typename MemoryPath>
inline __attribute__((always_inline)) int32_t *decode_specifier(const DecodeStep s, IFetch &fetch,
                                                                int32_t *slot, int32_t acc,
                                                                int32_t &result_reg,
                                                                MemoryPath memory_path)
{
    int kind = s.kind;
    int size = s.size;
    if (kind >= KIND_BRANCH_BYTE) {
        brdisp = kind == KIND_BRANCH_BYTE ? static_cast<int8_t>(istream_fetch(fetch, 1, acc))
                                          : static_cast<int16_t>(istream_fetch(fetch, 2, acc));
        return slot;
    }
    int32_t spec = istream_fetch(fetch, 1, acc);
    int32_t rn = spec & 0xF;

    // Register mode, R0 to R14 (one unsigned compare; PC is reserved below).
    if (LIKELY(static_cast<uint32_t>(spec - 0x50) < 15)) {
        if (kind == KIND_ADDRESS)
            reserved_addressing_fault();
        if (kind == KIND_MODIFY || kind == KIND_WRITE)
            result_reg = rn;
        if (kind == KIND_WRITE) {
            *slot++ = rn;
            *slot++ = R[rn];
            if (s.field)
                field_next = R[(rn + 1) & 0xF];
        } else if (size == 4) {
            *slot++ = R[rn];
        } else if (size == 1) {
            *slot++ = R[rn] & 0xFF;
        } else if (size == 2) {
            *slot++ = R[rn] & 0xFFFF;
        } else if (size == 8) {
            if (rn >= nSP)
                reserved_addressing_fault();
            *slot++ = R[rn];
            *slot++ = R[rn + 1];
        } else {
            if (rn >= nAP)
                reserved_addressing_fault();
            for (int k = 0; k < 4; ++k)
                *slot++ = R[rn + k];
        }
        return slot;
    }
    if (spec < 0x40) {   // short literal
        if (kind != KIND_READ)
            reserved_addressing_fault();
        switch (s.literal) {
        case LITERAL_F: *slot++ = (spec | 0x400) << 4; break;
        case LITERAL_D:
            *slot++ = (spec | 0x400) << 4;
            *slot++ = 0;
            break;
        case LITERAL_G:
            *slot++ = (spec | 0x2000) << 1;
            *slot++ = 0;
            break;
        default:
            *slot++ = spec;
            for (int extra = size / 4; extra > 1; --extra)
                *slot++ = 0;
            break;
        }
        return slot;
    }
    if (spec == 0x5F)   // register mode with PC
        reserved_addressing_fault();
    if (spec == 0x8F && kind <= KIND_MODIFY && size <= 4) {
        // Immediate data, compiled code's constants: in line too.
        if (kind == KIND_MODIFY) {
            last_va = fetch.pc;
            result_reg = -1;
        }
        *slot++ = istream_fetch_sized(fetch, size, acc);
        return slot;
    }
    if (kind == KIND_MODIFY || kind == KIND_WRITE)
        result_reg = -1;
    IFetch copy = fetch;
    slot = memory_path(spec, copy, slot);
    fetch = copy;
    return slot;
}

// The operands of an opcode known at compile time.
template <int OPC>
inline __attribute__((always_inline)) void decode_operands(IFetch &fetch, int32_t *slot,
                                                           int32_t acc, int32_t wacc,
                                                           int32_t &result_reg)
{
    constexpr int count = opcode_descriptor_table[OPC][0] & DR_SPECIFIERS;
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        ((slot = decode_specifier(
              decode_step_of(opcode_descriptor_table[OPC][I + 1]), fetch, slot, acc, result_reg,
              [acc, wacc](int32_t spec, IFetch &copy, int32_t *next) __attribute__((always_inline)) {
                  constexpr uint16_t code = opcode_descriptor_table[OPC][I + 1];
                  constexpr DecodeStep s = decode_step_of(code);
                  if constexpr (s.kind == KIND_WRITE) {
                      next[0] = -1;
                      next[1] = memory_value_of<code>(spec, copy, acc, wacc);
                      return next + 2;
                  } else if constexpr (slots_of(s) == 1) {
                      next[0] = memory_value_of<code>(spec, copy, acc, wacc);
                      return next + 1;
                  } else {
                      int32_t filled[4];
                      memory_operand_of<code>(spec, copy, filled, acc, wacc);
                      for (int k = 0; k < slots_of(s); ++k)
                          next[k] = filled[k];
                      return next + slots_of(s);
                  }
              })),
         ...);
    }(std::make_index_sequence<count>{});
}

// The slots the operands of an opcode fill.
constexpr int operand_slots_of(int opc)
{
    int n = 0;
    for (int i = 0; i < (opcode_descriptor_table[opc][0] & DR_SPECIFIERS); ++i)
        n += slots_of(decode_step_of(opcode_descriptor_table[opc][i + 1]));
    return n;
}

template <int N>
inline __attribute__((always_inline)) void copy_slots(int32_t *to, const int32_t *from)
{
    [&]<std::size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
        ((to[K] = from[K]), ...);
    }(std::make_index_sequence<N>{});
}

// Copies the slots the current opcode opc, one of FIRST and REST, filled.
template <int FIRST, int... REST>
inline __attribute__((always_inline)) void copy_slots_of(int opc, int32_t *to, const int32_t *from)
{
    if constexpr (sizeof...(REST) == 0)
        copy_slots<operand_slots_of(FIRST)>(to, from);
    else if (opc == FIRST)
        copy_slots<operand_slots_of(FIRST)>(to, from);
    else
        copy_slots_of<REST...>(opc, to, from);
}

// The operands of an opcode looked up at run time.
inline __attribute__((always_inline)) void decode_operands_at(int opc, IFetch &fetch,
                                                              int32_t *slot, int32_t acc,
                                                              int32_t wacc, int32_t &result_reg)
{
    int count = opcode_descriptor_table[opc][0] & DR_SPECIFIERS;
    const DecodeStep *step = decode_rows[opc].step;
    for (int i = 0; i < count; ++i, ++step) {
        DecodeStep s = *step;
        slot = decode_specifier(s, fetch, slot, acc, result_reg,
                                [s, acc, wacc](int32_t spec, IFetch &copy, int32_t *next) {
                                    return memory_operand_at(s, spec, copy, next, acc, wacc);
                                });
    }
}

// The operands of the current opcode opc, one of FIRST and REST, decoded
// with the opcode known at compile time.  No such opcode can resume with
// First Part Done: the loop decodes them without testing for it.
template <int FIRST, int... REST>
inline __attribute__((always_inline)) void decode_one_of(int opc, IFetch &fetch, int32_t *slot,
                                                         int32_t acc, int32_t wacc,
                                                         int32_t &result_reg)
{
    static_assert(!(opcode_descriptor_table[FIRST][0] & DR_FPD));
    if constexpr (sizeof...(REST) == 0)
        decode_operands<FIRST>(fetch, slot, acc, wacc, result_reg);
    else if (opc == FIRST)
        decode_operands<FIRST>(fetch, slot, acc, wacc, result_reg);
    else
        decode_one_of<REST...>(opc, fetch, slot, acc, wacc, result_reg);
}

}  // namespace


// Return-depth stepping (STEP with switch R): calls seen minus returns.
static bool return_depth_stepping;
static int32_t call_depth;

// ---------------------------------------------------------------------------
// The instruction loop proper.  Runs from the loop top until a stop; a fault
// leaves by cpu_abort instead.  Returns with loop_cc holding the codes.

__attribute__((aligned(64))) static sim_status run_instructions()
{
    int32_t cc = loop_cc;
    int32_t acc = read_mask(psl_current_mode(PSL));
    int32_t wacc = write_mask_of(acc);
    int32_t op[OPERAND_SLOTS];
    int32_t fop[OPERAND_SLOTS];
    int32_t result_low = 0, result_high = 0;
    // The register of the current instruction's result, -1 when it goes to
    // memory at last_va (set by the decoder).
    int32_t result_reg = -1;
    uint32_t next_pc = 0;   // the PC after the current common instruction
    bool history_pending = false;
    // History recording on, as of the last loop top that was not in its
    // common case: the common case needs history_length zero, and any
    // other case sets this afresh.
    bool history_on = history_length != 0;

#define FINISH(status)        \
    do {                      \
        loop_cc = cc;         \
        return (status);      \
    } while (0)
#define RECOMPUTE_ACCESS() (acc = read_mask(psl_current_mode(PSL)), wacc = write_mask_of(acc))
#define REEVALUATE_INTERRUPTS() (TRPIRQ = (TRPIRQ & TRPIRQ_TRAP) | board_eval_int())
// The common opcodes, whose cases in the loop are marked TARGET(opcode):
// the loop jumps straight to them through a table of their addresses (one
// indexed jump, where the switch adds a range test and an offset).  Any
// other opcode, and a case missing here, goes through the switch.
#define VAX_COMMON_OPCODES(X) \
    X(MOVB) X(MOVW) X(MOVL) X(MOVQ) X(MOVZBW) X(MOVZBL) X(MOVZWL) X(MOVAB) X(MOVAW) X(MOVAL) \
    X(MOVAQ) X(PUSHAB) X(PUSHAW) X(PUSHAL) X(PUSHAQ) X(PUSHL) X(CLRB) X(CLRW) X(CLRL) X(CLRQ) \
    X(MCOMB) X(MCOMW) X(MCOML) X(MNEGB) X(MNEGW) X(MNEGL) X(MOVPSL) X(CVTBW) X(CVTBL) X(CVTWL) \
    X(CVTWB) X(CVTLB) X(CVTLW) X(TSTB) X(TSTW) X(TSTL) X(CMPB) X(CMPW) X(CMPL) X(BITB) X(BITW) \
    X(BITL) X(INCB) X(INCW) X(INCL) X(DECB) X(DECW) X(DECL) X(ADDB2) X(ADDB3) X(ADDW2) \
    X(ADDW3) X(ADDL2) X(ADDL3) X(SUBB2) X(SUBB3) X(SUBW2) X(SUBW3) X(SUBL2) X(SUBL3) X(MULB2) \
    X(MULB3) X(MULW2) X(MULW3) X(MULL2) X(MULL3) X(DIVB2) X(DIVB3) X(DIVW2) X(DIVW3) X(DIVL2) \
    X(DIVL3) X(ADWC) X(SBWC) X(ADAWI) X(EMUL) X(EDIV) X(BISB2) X(BISB3) X(BISW2) X(BISW3) \
    X(BISL2) X(BISL3) X(BICB2) X(BICB3) X(BICW2) X(BICW3) X(BICL2) X(BICL3) X(XORB2) X(XORB3) \
    X(XORW2) X(XORW3) X(XORL2) X(XORL3) X(ASHL) X(ROTL) X(ASHQ) X(INDEX) X(BRB) X(BRW) X(BNEQ) \
    X(BEQL) X(BGTR) X(BLEQ) X(BGEQ) X(BLSS) X(BGTRU) X(BLEQU) X(BVC) X(BVS) X(BGEQU) X(BLSSU) \
    X(BLBS) X(BLBC) X(BSBB) X(BSBW) X(JSB) X(JMP) X(RSB) X(SOBGEQ) X(SOBGTR) X(AOBLSS) \
    X(AOBLEQ) X(ACBB) X(ACBW) X(ACBL) X(CASEB) X(CASEW) X(CASEL) X(CALLS) X(CALLG) X(RET) \
    X(PUSHR) X(POPR) X(BBS) X(BBC) X(BBSS) X(BBSSI) X(BBCS) X(BBSC) X(BBCC) X(BBCCI) X(EXTV) \
    X(EXTZV) X(CMPV) X(CMPZV) X(FFS) X(FFC) X(INSV)
#define TARGET(opcode) target_##opcode:
// Steps 10 to 12 for an opcode among the arguments.
#define DECODE(...)                                                \
    do {                                                           \
        decode_one_of<__VA_ARGS__>(opc, fetch, op, acc, wacc, result_reg);     \
        next_pc = fetch.pc;                                        \
        PC = static_cast<int32_t>(next_pc);                        \
        if (UNLIKELY(history_on)) {                                \
            history_record(opc, PSL | cc, op);                     \
            history_pending = true;                                \
        }                                                          \
    } while (0)
// The same into fop, the operands of the opcodes whose execution reads
// them only as values: nothing takes fop's address, so its slots live in
// registers.  The history gets a copy.
#define FAST_DECODE(...)                                           \
    do {                                                           \
        decode_one_of<__VA_ARGS__>(opc, fetch, fop, acc, wacc, result_reg);    \
        next_pc = fetch.pc;                                        \
        PC = static_cast<int32_t>(next_pc);                        \
        if (UNLIKELY(history_on)) {                                \
            copy_slots_of<__VA_ARGS__>(opc, op, fop);              \
            history_record(opc, PSL | cc, op);                     \
            history_pending = true;                                \
        }                                                          \
    } while (0)

    // Result write-back to the last specifier's location.
    auto put_b = [&](uint32_t v) __attribute__((always_inline)) {
        result_low = static_cast<int32_t>(v);
        if (result_reg >= 0)
            R[result_reg] = (R[result_reg] & ~0xFF) | static_cast<int32_t>(v & 0xFF);
        else
            vax_write_b(last_va, static_cast<int32_t>(v), wacc);
    };
    auto put_w = [&](uint32_t v) __attribute__((always_inline)) {
        result_low = static_cast<int32_t>(v);
        if (result_reg >= 0)
            R[result_reg] = (R[result_reg] & ~0xFFFF) | static_cast<int32_t>(v & 0xFFFF);
        else
            vax_write_w(last_va, static_cast<int32_t>(v), wacc);
    };
    auto put_l = [&](uint32_t v) __attribute__((always_inline)) {
        result_low = static_cast<int32_t>(v);
        if (result_reg >= 0)
            R[result_reg] = static_cast<int32_t>(v);
        else
            vax_write_l(last_va, static_cast<int32_t>(v), wacc);
    };
    auto put_q = [&](int32_t low, int32_t high) __attribute__((always_inline)) {
        result_low = low;
        result_high = high;
        if (result_reg >= 0) {
            if (result_reg >= nSP)
                reserved_addressing_fault();
            R[result_reg] = low;
            R[result_reg + 1] = high;
        } else {
            write_quad_memory(last_va, low, high, wacc);
        }
    };
    auto push_l = [&](int32_t v) __attribute__((always_inline)) {
        vax_write_l(static_cast<uint32_t>(SP - 4), v, wacc);
        SP -= 4;
        result_low = v;
    };
    // Branches and jumps within one mode keep the prefetch's page: it
    // is still the page's translation for this mode.
    auto jump_to = [&](int32_t target) __attribute__((always_inline)) {
        pcq_push(cpu_instr_pc);
        PC = target;
        next_pc = static_cast<uint32_t>(target);
        if (UNLIKELY(PC == cpu_instr_pc)) {
            if (psl_ipl(PSL) == 31)
                stop_with(STOP_INFINITE_LOOP, cc);
            cpu_branch_to_self();
        }
    };
    auto branch_if = [&](bool taken) __attribute__((always_inline)) {
        if (taken)
            jump_to(static_cast<int32_t>(next_pc) + brdisp);
    };
    auto idle_check = [&](IdleEvent event, int32_t detail) __attribute__((always_inline)) {
        if (UNLIKELY(idle_enabled))
            vax_idle_check(event, detail);
    };
    auto stepping_return = [&]() __attribute__((always_inline)) -> bool {
        if (!return_depth_stepping)
            return false;
        if (call_depth <= 0)
            return true;
        --call_depth;
        return false;
    };

    // Filled on the first call: label addresses exist only in here.
    static const void *common_targets[256];
    if (!common_targets[0]) {
        for (auto &target : common_targets)
            target = &&target_other;
#define VAX_SET_TARGET(name) common_targets[OP_##name] = &&target_OP_##name;
        VAX_COMMON_OPCODES(VAX_SET_TARGET)
#undef VAX_SET_TARGET
    }

    for (;;) {
        IFetch fetch;
        int32_t opc;
        uint8_t opcode_byte;
        // PC, in a local: the common opcodes below leave their new PC in
        // next_pc as well and go straight back to next_instruction, which
        // spares the next instruction a reload of PC just stored.
        uint32_t pc = static_cast<uint32_t>(PC);
    next_instruction:
        // The loop top in its common case: no history entry to complete, no
        // hand-off check or event due, no trap, interrupt, trace,
        // compatibility mode or FPD, no breakpoint and no string charge.
        // Steps 1 to 8 below then only count down, so one test of all of
        // them does.
        int32_t countdown = asynch_check_countdown.load(std::memory_order_relaxed);
        int32_t interval = sim_interval;
        uint32_t counts_left = (static_cast<uint32_t>(countdown) - 1) |
                               (static_cast<uint32_t>(interval) - 1);
        // (A history entry is only pending while history_length is set.)
        uint32_t pending = history_length | static_cast<uint32_t>(TRPIRQ) |
                           static_cast<uint32_t>(PSL & (PSL_TP | PSL_T | PSL_CM | PSL_FPD)) |
                           brk_summary | static_cast<uint32_t>(cpu_string_cost) |
                           (counts_left >> 31);
        if (LIKELY(pending == 0)) {
            asynch_check_countdown.store(countdown - 1, std::memory_order_relaxed);
            cpu_instr_pc = static_cast<int32_t>(pc);
            reg_change_count = 0;
            loop_cc = cc;
            sim_interval = interval - 1;
        } else {
            bool resuming = false;
            // 1. History: the previous entry's results.
            if (UNLIKELY(history_length) && history_pending) {
                history_complete(result_low, result_high, acc);
                history_pending = false;
            }
            // 2. Activations handed over by other threads.
            asynch_check_tick();
            // 3. The instruction starts here.
            cpu_instr_pc = PC;
            reg_change_count = 0;
            loop_cc = cc;

            // 4. Due events.
            if (UNLIKELY(sim_interval <= 0)) {
                sim_status st = event_run_due();
                if (st != SCPE_OK)
                    FINISH(st);
                REEVALUATE_INTERRUPTS();
            }

            // 5. Traps before interrupts.
            if (UNLIKELY(TRPIRQ)) {
                if (TRPIRQ & TRPIRQ_TRAP) {
                    int32_t trap = (TRPIRQ & TRPIRQ_TRAP) >> TRPIRQ_V_TRAP;
                    cc = vax_take_exception(SCB_ARITHMETIC, cc, 0, EXCEPTION_NORMAL);
                    cpu_in_exception = 1;
                    vax_write_l(static_cast<uint32_t>(SP - 4), trap, ACCESS_KERNEL_WRITE);
                    cpu_in_exception = 0;
                    SP -= 4;
                } else {
                    int32_t level = TRPIRQ & TRPIRQ_LEVEL;
                    int32_t vector = 0;
                    if (level == 31) {
                        HLTPIN = 0;
                        TRPIRQ = 0;
                        cc = board_console_halt(0x200, cc);
                        RECOMPUTE_ACCESS();
                        continue;
                    }
                    if (level >= 20) {
                        vector = board_get_vector(level);
                    } else if (level >= 16) {
                        FINISH(STOP_UNDEFINED_IPL);
                    } else {
                        SISR &= ~(1 << level);
                        vector = SCB_SOFTWARE_BASE + 4 * level;
                    }
                    if (vector)
                        cc = vax_take_exception(vector, cc, level, EXCEPTION_INTERRUPT);
                }
                RECOMPUTE_ACCESS();
                REEVALUATE_INTERRUPTS();
                continue;
            }

            // 6. Trace, and compatibility mode (not executed).  FPD is tested
            // here too, so that one test of the PSL serves the common case.
            if (UNLIKELY(PSL & (PSL_TP | PSL_T | PSL_CM | PSL_FPD))) {
                resuming = (PSL & PSL_FPD) != 0;
                if (PSL & PSL_TP) {
                    PSL &= ~PSL_TP;
                    cc = vax_take_exception(SCB_TRACE, cc, 0, EXCEPTION_NORMAL);
                    RECOMPUTE_ACCESS();
                    continue;
                }
                if (PSL & PSL_T)
                    PSL |= PSL_TP;
                if (PSL & PSL_CM)
                    reserved_instruction_fault();
            }

            // 7. Execution breakpoints.
            if (UNLIKELY(brk_summary) && brk_exec_test(static_cast<uint32_t>(PC)))
                FINISH(STOP_BREAKPOINT);

            // 8. Time: one per instruction and 1/32 of a string's bytes.
            --sim_interval;
            if (UNLIKELY(cpu_string_cost)) {
                sim_interval -= cpu_string_cost >> 5;
                cpu_string_cost = 0;
            }

            history_on = history_length != 0;

            // 9, 10. Resuming with FPD set: the opcode, then no operand
            // specifiers.  No opcode that can resume is among the common
            // ones below.
            if (UNLIKELY(resuming)) {
                fetch = ifetch_at(static_cast<uint32_t>(PC));
                opc = istream_fetch(fetch, 1, acc);
                if (opc == OPCODE_ESCAPE_FD)
                    opc = 0x100 | istream_fetch(fetch, 1, acc);
                if (!(opcode_descriptor_table[opc][0] & DR_FPD))
                    reserved_instruction_fault();
                goto execute_other;
            }
            pc = static_cast<uint32_t>(PC);
        }

        // 9. The opcode.
        opcode_byte = static_cast<uint8_t>(ifetch_first_byte(fetch, pc, acc));
        opc = opcode_byte;

        // 10 to 13 for the common opcodes: each case decodes its operands
        // with the opcode known at compile time (DECODE), records the
        // history and runs the instruction.
        goto *common_targets[opcode_byte];
    target_other:
        switch (opcode_byte) {
        // Moves ------------------------------------------------------------
        case OP_MOVB: TARGET(OP_MOVB) FAST_DECODE(OP_MOVB); put_b(fop[0]); cc = (cc & CC_C) | nz<1>(fop[0]); break;
        case OP_MOVW: TARGET(OP_MOVW) FAST_DECODE(OP_MOVW); put_w(fop[0]); cc = (cc & CC_C) | nz<2>(fop[0]); break;
        case OP_MOVL: TARGET(OP_MOVL) FAST_DECODE(OP_MOVL); put_l(fop[0]); cc = (cc & CC_C) | nz<4>(fop[0]); break;
        case OP_MOVQ: TARGET(OP_MOVQ) FAST_DECODE(OP_MOVQ); put_q(fop[0], fop[1]); cc = (cc & CC_C) | nz_quad(fop[0], fop[1]); break;
        case OP_MOVZBW: TARGET(OP_MOVZBW) FAST_DECODE(OP_MOVZBW); put_w(fop[0]); cc = (cc & CC_C) | nz<2>(fop[0]); break;
        case OP_MOVZBL: case OP_MOVZWL: FAST_DECODE(OP_MOVZBL, OP_MOVZWL); goto body_MOVZBL;
        TARGET(OP_MOVZBL) FAST_DECODE(OP_MOVZBL); goto body_MOVZBL;
        TARGET(OP_MOVZWL) FAST_DECODE(OP_MOVZWL);
        body_MOVZBL: put_l(fop[0]); cc = (cc & CC_C) | nz<4>(fop[0]); break;
        // Each opcode of a group decodes at its own target, without a
        // chain of compares of the opcode, and joins the group's body.
        case OP_MOVAB: case OP_MOVAW: case OP_MOVAL: case OP_MOVAQ:
            FAST_DECODE(OP_MOVAB, OP_MOVAW, OP_MOVAL, OP_MOVAQ);
            goto mova_body;
        TARGET(OP_MOVAB) FAST_DECODE(OP_MOVAB); goto mova_body;
        TARGET(OP_MOVAW) FAST_DECODE(OP_MOVAW); goto mova_body;
        TARGET(OP_MOVAL) FAST_DECODE(OP_MOVAL); goto mova_body;
        TARGET(OP_MOVAQ) FAST_DECODE(OP_MOVAQ);
        mova_body:
            put_l(fop[0]);
            cc = (cc & CC_C) | nz<4>(fop[0]);
            break;
        case OP_PUSHAB: case OP_PUSHAW: case OP_PUSHAL: case OP_PUSHAQ: case OP_PUSHL:
            FAST_DECODE(OP_PUSHAB, OP_PUSHAW, OP_PUSHAL, OP_PUSHAQ, OP_PUSHL);
            goto push_body;
        TARGET(OP_PUSHAB) FAST_DECODE(OP_PUSHAB); goto push_body;
        TARGET(OP_PUSHAW) FAST_DECODE(OP_PUSHAW); goto push_body;
        TARGET(OP_PUSHAL) FAST_DECODE(OP_PUSHAL); goto push_body;
        TARGET(OP_PUSHAQ) FAST_DECODE(OP_PUSHAQ); goto push_body;
        TARGET(OP_PUSHL) FAST_DECODE(OP_PUSHL);
        push_body:
            push_l(fop[0]);
            cc = (cc & CC_C) | nz<4>(fop[0]);
            break;
        case OP_CLRB: TARGET(OP_CLRB) FAST_DECODE(OP_CLRB); put_b(0); cc = (cc & CC_C) | CC_Z; break;
        case OP_CLRW: TARGET(OP_CLRW) FAST_DECODE(OP_CLRW); put_w(0); cc = (cc & CC_C) | CC_Z; break;
        case OP_CLRL: TARGET(OP_CLRL) FAST_DECODE(OP_CLRL); put_l(0); cc = (cc & CC_C) | CC_Z; break;
        case OP_CLRQ: TARGET(OP_CLRQ) FAST_DECODE(OP_CLRQ); put_q(0, 0); cc = (cc & CC_C) | CC_Z; break;
        case OP_MCOMB: TARGET(OP_MCOMB) FAST_DECODE(OP_MCOMB); put_b(~fop[0]); cc = (cc & CC_C) | nz<1>(~fop[0]); break;
        case OP_MCOMW: TARGET(OP_MCOMW) FAST_DECODE(OP_MCOMW); put_w(~fop[0]); cc = (cc & CC_C) | nz<2>(~fop[0]); break;
        case OP_MCOML: TARGET(OP_MCOML) FAST_DECODE(OP_MCOML); put_l(~fop[0]); cc = (cc & CC_C) | nz<4>(~fop[0]); break;
        case OP_MNEGB: TARGET(OP_MNEGB) FAST_DECODE(OP_MNEGB); { uint32_t r = sub_cc<1>(fop[0], 0, cc); put_b(r); overflow_trap(cc); break; }
        case OP_MNEGW: TARGET(OP_MNEGW) FAST_DECODE(OP_MNEGW); { uint32_t r = sub_cc<2>(fop[0], 0, cc); put_w(r); overflow_trap(cc); break; }
        case OP_MNEGL: TARGET(OP_MNEGL) FAST_DECODE(OP_MNEGL); { uint32_t r = sub_cc<4>(fop[0], 0, cc); put_l(r); overflow_trap(cc); break; }
        case OP_MOVPSL: TARGET(OP_MOVPSL) FAST_DECODE(OP_MOVPSL);
            // The condition codes are left as they are, as the architecture
            // defines.
            put_l(static_cast<uint32_t>(PSL | cc));
            break;

        // Conversions among B, W, L ---------------------------------------
        case OP_CVTBW: TARGET(OP_CVTBW) FAST_DECODE(OP_CVTBW); { uint32_t r = static_cast<uint32_t>(sext<1>(fop[0])); put_w(r); cc = nz<2>(r); break; }
        case OP_CVTBL: TARGET(OP_CVTBL) FAST_DECODE(OP_CVTBL); { uint32_t r = static_cast<uint32_t>(sext<1>(fop[0])); put_l(r); cc = nz<4>(r); break; }
        case OP_CVTWL: TARGET(OP_CVTWL) FAST_DECODE(OP_CVTWL); { uint32_t r = static_cast<uint32_t>(sext<2>(fop[0])); put_l(r); cc = nz<4>(r); break; }
        case OP_CVTWB: TARGET(OP_CVTWB) FAST_DECODE(OP_CVTWB); { uint32_t r; cc = narrow_cc<1>(sext<2>(fop[0]), r); put_b(r); overflow_trap(cc); break; }
        case OP_CVTLB: TARGET(OP_CVTLB) FAST_DECODE(OP_CVTLB); { uint32_t r; cc = narrow_cc<1>(fop[0], r); put_b(r); overflow_trap(cc); break; }
        case OP_CVTLW: TARGET(OP_CVTLW) FAST_DECODE(OP_CVTLW); { uint32_t r; cc = narrow_cc<2>(fop[0], r); put_w(r); overflow_trap(cc); break; }

        // Tests and compares ----------------------------------------------
        case OP_TSTB: TARGET(OP_TSTB) FAST_DECODE(OP_TSTB); cc = nz<1>(fop[0]); break;
        case OP_TSTW: TARGET(OP_TSTW) FAST_DECODE(OP_TSTW); cc = nz<2>(fop[0]); break;
        case OP_TSTL: TARGET(OP_TSTL) FAST_DECODE(OP_TSTL);
            cc = nz<4>(fop[0]);
            if (fop[0] == 0)
                idle_check(IDLE_TSTL_ZERO, 0);
            break;
        case OP_CMPB: TARGET(OP_CMPB) FAST_DECODE(OP_CMPB); cc = cmp_cc<1>(fop[0], fop[1]); break;
        case OP_CMPW: TARGET(OP_CMPW) FAST_DECODE(OP_CMPW); cc = cmp_cc<2>(fop[0], fop[1]); break;
        case OP_CMPL: TARGET(OP_CMPL) FAST_DECODE(OP_CMPL); cc = cmp_cc<4>(fop[0], fop[1]); break;
        case OP_BITB: TARGET(OP_BITB) FAST_DECODE(OP_BITB); cc = (cc & CC_C) | nz<1>(fop[0] & fop[1]); break;
        case OP_BITW: TARGET(OP_BITW) FAST_DECODE(OP_BITW); cc = (cc & CC_C) | nz<2>(fop[0] & fop[1]); break;
        case OP_BITL: TARGET(OP_BITL) FAST_DECODE(OP_BITL);
            cc = (cc & CC_C) | nz<4>(fop[0] & fop[1]);
            if ((fop[0] & fop[1]) == 0)
                idle_check(IDLE_BITL_ZERO, 0);
            break;

        // Arithmetic ------------------------------------------------------
        case OP_INCB: TARGET(OP_INCB) FAST_DECODE(OP_INCB); { uint32_t r = add_cc<1>(1, fop[0], cc); put_b(r); overflow_trap(cc); break; }
        case OP_INCW: TARGET(OP_INCW) FAST_DECODE(OP_INCW); { uint32_t r = add_cc<2>(1, fop[0], cc); put_w(r); overflow_trap(cc); break; }
        case OP_INCL: TARGET(OP_INCL) FAST_DECODE(OP_INCL); { uint32_t r = add_cc<4>(1, fop[0], cc); put_l(r); overflow_trap(cc); break; }
        case OP_DECB: TARGET(OP_DECB) FAST_DECODE(OP_DECB); { uint32_t r = sub_cc<1>(1, fop[0], cc); put_b(r); overflow_trap(cc); break; }
        case OP_DECW: TARGET(OP_DECW) FAST_DECODE(OP_DECW); { uint32_t r = sub_cc<2>(1, fop[0], cc); put_w(r); overflow_trap(cc); break; }
        case OP_DECL: TARGET(OP_DECL) FAST_DECODE(OP_DECL); { uint32_t r = sub_cc<4>(1, fop[0], cc); put_l(r); overflow_trap(cc); break; }
        case OP_ADDB2: case OP_ADDB3: TARGET(OP_ADDB2) TARGET(OP_ADDB3) FAST_DECODE(OP_ADDB2, OP_ADDB3); { uint32_t r = add_cc<1>(fop[0], fop[1], cc); put_b(r); overflow_trap(cc); break; }
        case OP_ADDW2: case OP_ADDW3: TARGET(OP_ADDW2) TARGET(OP_ADDW3) FAST_DECODE(OP_ADDW2, OP_ADDW3); { uint32_t r = add_cc<2>(fop[0], fop[1], cc); put_w(r); overflow_trap(cc); break; }
        case OP_ADDL2: case OP_ADDL3: FAST_DECODE(OP_ADDL2, OP_ADDL3); goto addl_body;
        TARGET(OP_ADDL2) FAST_DECODE(OP_ADDL2); goto addl_body;
        TARGET(OP_ADDL3) FAST_DECODE(OP_ADDL3);
        addl_body: { uint32_t r = add_cc<4>(fop[0], fop[1], cc); put_l(r); overflow_trap(cc); break; }
        case OP_SUBB2: case OP_SUBB3: TARGET(OP_SUBB2) TARGET(OP_SUBB3) FAST_DECODE(OP_SUBB2, OP_SUBB3); { uint32_t r = sub_cc<1>(fop[0], fop[1], cc); put_b(r); overflow_trap(cc); break; }
        case OP_SUBW2: case OP_SUBW3: TARGET(OP_SUBW2) TARGET(OP_SUBW3) FAST_DECODE(OP_SUBW2, OP_SUBW3); { uint32_t r = sub_cc<2>(fop[0], fop[1], cc); put_w(r); overflow_trap(cc); break; }
        case OP_SUBL2: case OP_SUBL3: FAST_DECODE(OP_SUBL2, OP_SUBL3); goto subl_body;
        TARGET(OP_SUBL2) FAST_DECODE(OP_SUBL2); goto subl_body;
        TARGET(OP_SUBL3) FAST_DECODE(OP_SUBL3);
        subl_body: { uint32_t r = sub_cc<4>(fop[0], fop[1], cc); put_l(r); overflow_trap(cc); break; }
        case OP_MULB2: case OP_MULB3: TARGET(OP_MULB2) TARGET(OP_MULB3) FAST_DECODE(OP_MULB2, OP_MULB3); { uint32_t r = mul_cc<1>(fop[0], fop[1], cc); put_b(r); overflow_trap(cc); break; }
        case OP_MULW2: case OP_MULW3: TARGET(OP_MULW2) TARGET(OP_MULW3) FAST_DECODE(OP_MULW2, OP_MULW3); { uint32_t r = mul_cc<2>(fop[0], fop[1], cc); put_w(r); overflow_trap(cc); break; }
        case OP_MULL2: case OP_MULL3: FAST_DECODE(OP_MULL2, OP_MULL3); goto body_MULL2;
        TARGET(OP_MULL2) FAST_DECODE(OP_MULL2); goto body_MULL2;
        TARGET(OP_MULL3) FAST_DECODE(OP_MULL3);
        body_MULL2: { uint32_t r = mul_cc<4>(fop[0], fop[1], cc); put_l(r); overflow_trap(cc); break; }
        case OP_DIVB2: case OP_DIVB3: TARGET(OP_DIVB2) TARGET(OP_DIVB3) FAST_DECODE(OP_DIVB2, OP_DIVB3); { uint32_t r = div_cc<1>(fop[0], fop[1], cc); put_b(r); break; }
        case OP_DIVW2: case OP_DIVW3: TARGET(OP_DIVW2) TARGET(OP_DIVW3) FAST_DECODE(OP_DIVW2, OP_DIVW3); { uint32_t r = div_cc<2>(fop[0], fop[1], cc); put_w(r); break; }
        case OP_DIVL2: case OP_DIVL3: TARGET(OP_DIVL2) TARGET(OP_DIVL3) FAST_DECODE(OP_DIVL2, OP_DIVL3); { uint32_t r = div_cc<4>(fop[0], fop[1], cc); put_l(r); break; }
        case OP_ADWC: TARGET(OP_ADWC) FAST_DECODE(OP_ADWC); {
            auto a = static_cast<uint32_t>(fop[0]), b = static_cast<uint32_t>(fop[1]);
            uint64_t sum = uint64_t{a} + b + (cc & CC_C);
            auto r = static_cast<uint32_t>(sum);
            put_l(r);
            cc = nz<4>(r) | ((~(a ^ b) & (b ^ r) & 0x80000000u) ? CC_V : 0) |
                 ((sum >> 32) ? CC_C : 0);
            overflow_trap(cc);
            break;
        }
        case OP_SBWC: TARGET(OP_SBWC) FAST_DECODE(OP_SBWC); {
            auto a = static_cast<uint32_t>(fop[0]), b = static_cast<uint32_t>(fop[1]);
            uint32_t borrow = cc & CC_C;
            uint32_t r = b - a - borrow;
            put_l(r);
            cc = nz<4>(r) | (((a ^ b) & (b ^ r) & 0x80000000u) ? CC_V : 0) |
                 ((uint64_t{b} < uint64_t{a} + borrow) ? CC_C : 0);
            overflow_trap(cc);
            break;
        }
        case OP_ADAWI: TARGET(OP_ADAWI) FAST_DECODE(OP_ADAWI); {
            // The sum operand arrives as a write operand; a memory sum must
            // be word aligned and is read with the write mask.
            uint32_t old;
            if (fop[1] >= 0) {
                old = static_cast<uint32_t>(R[fop[1]]) & 0xFFFF;
            } else {
                if (fop[2] & 1)
                    reserved_operand_fault();
                old = static_cast<uint32_t>(vax_read_w(static_cast<uint32_t>(fop[2]), wacc));
            }
            uint32_t r = add_cc<2>(fop[0], old, cc);
            put_w(r);
            overflow_trap(cc);
            break;
        }
        case OP_EMUL: TARGET(OP_EMUL) FAST_DECODE(OP_EMUL); {
            int64_t p = int64_t{fop[0]} * fop[1] + fop[2];
            auto low = static_cast<int32_t>(p), high = static_cast<int32_t>(p >> 32);
            put_q(low, high);
            cc = nz_quad(low, high);
            break;
        }
        case OP_EDIV: TARGET(OP_EDIV) DECODE(OP_EDIV); {
            int32_t remainder, overflow;
            int32_t quotient = vax_op_ediv(op, &remainder, &overflow);
            vax_write_operand(op[3], op[4], quotient, 4, acc);
            put_l(static_cast<uint32_t>(remainder));
            cc = nz<4>(static_cast<uint32_t>(quotient)) | overflow;
            if (op[0] == 0)
                cpu_request_trap(TRAP_INTEGER_DIVIDE);
            else
                overflow_trap(cc);
            break;
        }

        // Logical ---------------------------------------------------------
        case OP_BISB2: case OP_BISB3: TARGET(OP_BISB2) TARGET(OP_BISB3) FAST_DECODE(OP_BISB2, OP_BISB3); put_b(fop[0] | fop[1]); cc = (cc & CC_C) | nz<1>(fop[0] | fop[1]); break;
        case OP_BISW2: case OP_BISW3: TARGET(OP_BISW2) TARGET(OP_BISW3) FAST_DECODE(OP_BISW2, OP_BISW3); put_w(fop[0] | fop[1]); cc = (cc & CC_C) | nz<2>(fop[0] | fop[1]); break;
        case OP_BISL2: case OP_BISL3: FAST_DECODE(OP_BISL2, OP_BISL3); goto body_BISL2;
        TARGET(OP_BISL2) FAST_DECODE(OP_BISL2); goto body_BISL2;
        TARGET(OP_BISL3) FAST_DECODE(OP_BISL3);
        body_BISL2: put_l(fop[0] | fop[1]); cc = (cc & CC_C) | nz<4>(fop[0] | fop[1]); break;
        case OP_BICB2: case OP_BICB3: TARGET(OP_BICB2) TARGET(OP_BICB3) FAST_DECODE(OP_BICB2, OP_BICB3); put_b(fop[1] & ~fop[0]); cc = (cc & CC_C) | nz<1>(fop[1] & ~fop[0]); break;
        case OP_BICW2: case OP_BICW3: TARGET(OP_BICW2) TARGET(OP_BICW3) FAST_DECODE(OP_BICW2, OP_BICW3); put_w(fop[1] & ~fop[0]); cc = (cc & CC_C) | nz<2>(fop[1] & ~fop[0]); break;
        case OP_BICL2: case OP_BICL3: FAST_DECODE(OP_BICL2, OP_BICL3); goto body_BICL2;
        TARGET(OP_BICL2) FAST_DECODE(OP_BICL2); goto body_BICL2;
        TARGET(OP_BICL3) FAST_DECODE(OP_BICL3);
        body_BICL2: put_l(fop[1] & ~fop[0]); cc = (cc & CC_C) | nz<4>(fop[1] & ~fop[0]); break;
        case OP_XORB2: case OP_XORB3: TARGET(OP_XORB2) TARGET(OP_XORB3) FAST_DECODE(OP_XORB2, OP_XORB3); put_b(fop[0] ^ fop[1]); cc = (cc & CC_C) | nz<1>(fop[0] ^ fop[1]); break;
        case OP_XORW2: case OP_XORW3: TARGET(OP_XORW2) TARGET(OP_XORW3) FAST_DECODE(OP_XORW2, OP_XORW3); put_w(fop[0] ^ fop[1]); cc = (cc & CC_C) | nz<2>(fop[0] ^ fop[1]); break;
        case OP_XORL2: case OP_XORL3: FAST_DECODE(OP_XORL2, OP_XORL3); goto body_XORL2;
        TARGET(OP_XORL2) FAST_DECODE(OP_XORL2); goto body_XORL2;
        TARGET(OP_XORL3) FAST_DECODE(OP_XORL3);
        body_XORL2: put_l(fop[0] ^ fop[1]); cc = (cc & CC_C) | nz<4>(fop[0] ^ fop[1]); break;

        // Shifts and rotates ----------------------------------------------
        case OP_ASHL: TARGET(OP_ASHL) FAST_DECODE(OP_ASHL); {
            // C is cleared for every count, as the architecture defines.
            uint32_t r = ashl_cc(static_cast<int8_t>(fop[0]), fop[1], cc);
            put_l(r);
            overflow_trap(cc);
            break;
        }
        case OP_ROTL: TARGET(OP_ROTL) FAST_DECODE(OP_ROTL); {
            uint32_t count = static_cast<uint32_t>(fop[0]) & 31;
            auto v = static_cast<uint32_t>(fop[1]);
            uint32_t r = count ? (v << count) | (v >> (32 - count)) : v;
            put_l(r);
            cc = (cc & CC_C) | nz<4>(r);
            break;
        }
        case OP_ASHQ: TARGET(OP_ASHQ) DECODE(OP_ASHQ); {
            int32_t high, overflow;
            int32_t low = vax_op_ashq(op, &high, &overflow);
            put_q(low, high);
            cc = nz_quad(low, high) | overflow;
            overflow_trap(cc);
            break;
        }

        // Index -------------------------------------------------------------
        case OP_INDEX: TARGET(OP_INDEX) FAST_DECODE(OP_INDEX); {
            int32_t subscript = fop[0];
            if (subscript < fop[1] || subscript > fop[2])
                cpu_request_trap(TRAP_SUBSCRIPT_RANGE);
            auto r = static_cast<uint32_t>((fop[4] + subscript) * fop[3]);
            put_l(r);
            cc = nz<4>(r);
            break;
        }

        // Branches and jumps ----------------------------------------------
        case OP_BRB: case OP_BRW: FAST_DECODE(OP_BRB, OP_BRW); goto body_BRB;
        TARGET(OP_BRB) FAST_DECODE(OP_BRB); goto body_BRB;
        TARGET(OP_BRW) FAST_DECODE(OP_BRW);
        body_BRB: jump_to(static_cast<int32_t>(next_pc) + brdisp); break;
        case OP_BNEQ: TARGET(OP_BNEQ) FAST_DECODE(OP_BNEQ); branch_if(!(cc & CC_Z)); break;
        case OP_BEQL: TARGET(OP_BEQL) FAST_DECODE(OP_BEQL);
            if (cc & CC_Z) {
                jump_to(static_cast<int32_t>(next_pc) + brdisp);
                idle_check(IDLE_BEQL_TAKEN, brdisp & 0xFF);
            }
            break;
        case OP_BGTR: TARGET(OP_BGTR) FAST_DECODE(OP_BGTR); branch_if(!(cc & (CC_N | CC_Z))); break;
        case OP_BLEQ: TARGET(OP_BLEQ) FAST_DECODE(OP_BLEQ); branch_if(cc & (CC_N | CC_Z)); break;
        case OP_BGEQ: TARGET(OP_BGEQ) FAST_DECODE(OP_BGEQ); branch_if(!(cc & CC_N)); break;
        case OP_BLSS: TARGET(OP_BLSS) FAST_DECODE(OP_BLSS); branch_if(cc & CC_N); break;
        case OP_BGTRU: TARGET(OP_BGTRU) FAST_DECODE(OP_BGTRU); branch_if(!(cc & (CC_C | CC_Z))); break;
        case OP_BLEQU: TARGET(OP_BLEQU) FAST_DECODE(OP_BLEQU); branch_if(cc & (CC_C | CC_Z)); break;
        case OP_BVC: TARGET(OP_BVC) FAST_DECODE(OP_BVC); branch_if(!(cc & CC_V)); break;
        case OP_BVS: TARGET(OP_BVS) FAST_DECODE(OP_BVS); branch_if(cc & CC_V); break;
        case OP_BGEQU: TARGET(OP_BGEQU) FAST_DECODE(OP_BGEQU); branch_if(!(cc & CC_C)); break;
        case OP_BLSSU: TARGET(OP_BLSSU) FAST_DECODE(OP_BLSSU); branch_if(cc & CC_C); break;
        case OP_BLBS: TARGET(OP_BLBS) FAST_DECODE(OP_BLBS); branch_if(fop[0] & 1); break;
        case OP_BLBC: TARGET(OP_BLBC) FAST_DECODE(OP_BLBC); branch_if(!(fop[0] & 1)); break;
        case OP_BSBB: case OP_BSBW: FAST_DECODE(OP_BSBB, OP_BSBW); goto body_BSBB;
        TARGET(OP_BSBB) FAST_DECODE(OP_BSBB); goto body_BSBB;
        TARGET(OP_BSBW) FAST_DECODE(OP_BSBW);
        body_BSBB:
            push_l(static_cast<int32_t>(next_pc));
            if (return_depth_stepping)
                ++call_depth;
            jump_to(static_cast<int32_t>(next_pc) + brdisp);
            break;
        case OP_JSB: TARGET(OP_JSB) FAST_DECODE(OP_JSB);
            push_l(static_cast<int32_t>(next_pc));
            if (return_depth_stepping)
                ++call_depth;
            jump_to(fop[0]);
            break;
        case OP_JMP: TARGET(OP_JMP) FAST_DECODE(OP_JMP); jump_to(fop[0]); break;
        case OP_RSB: TARGET(OP_RSB) FAST_DECODE(OP_RSB); {
            int32_t target = vax_read_l(static_cast<uint32_t>(SP), acc);
            SP += 4;
            pcq_push(cpu_instr_pc);
            PC = target;
            next_pc = static_cast<uint32_t>(target);
            if (stepping_return())
                FINISH(SCPE_STEP);
            break;
        }

        // Loops -----------------------------------------------------------
        case OP_SOBGEQ: case OP_SOBGTR: FAST_DECODE(OP_SOBGEQ, OP_SOBGTR); goto body_SOBGEQ;
        TARGET(OP_SOBGEQ) FAST_DECODE(OP_SOBGEQ); goto body_SOBGEQ;
        TARGET(OP_SOBGTR) FAST_DECODE(OP_SOBGTR);
        body_SOBGEQ: {
            int32_t c;
            uint32_t r = sub_cc<4>(1, fop[0], c);
            put_l(r);
            cc = (cc & CC_C) | (c & ~CC_C);
            overflow_trap(cc);
            branch_if(opc == OP_SOBGEQ ? static_cast<int32_t>(r) >= 0 : static_cast<int32_t>(r) > 0);
            break;
        }
        case OP_AOBLSS: case OP_AOBLEQ: FAST_DECODE(OP_AOBLSS, OP_AOBLEQ); goto body_AOBLSS;
        TARGET(OP_AOBLSS) FAST_DECODE(OP_AOBLSS); goto body_AOBLSS;
        TARGET(OP_AOBLEQ) FAST_DECODE(OP_AOBLEQ);
        body_AOBLSS: {
            int32_t c;
            uint32_t r = add_cc<4>(1, fop[1], c);
            put_l(r);
            cc = (cc & CC_C) | (c & ~CC_C);
            overflow_trap(cc);
            branch_if(opc == OP_AOBLSS ? static_cast<int32_t>(r) < fop[0]
                                       : static_cast<int32_t>(r) <= fop[0]);
            break;
        }
        case OP_ACBB: TARGET(OP_ACBB) FAST_DECODE(OP_ACBB); {
            int32_t c;
            uint32_t r = add_cc<1>(fop[1], fop[2], c);
            put_b(r);
            cc = (cc & CC_C) | (c & ~CC_C);
            overflow_trap(cc);
            branch_if(acb_continues<1>(fop[0], fop[1], r));
            break;
        }
        case OP_ACBW: TARGET(OP_ACBW) FAST_DECODE(OP_ACBW); {
            int32_t c;
            uint32_t r = add_cc<2>(fop[1], fop[2], c);
            put_w(r);
            cc = (cc & CC_C) | (c & ~CC_C);
            overflow_trap(cc);
            branch_if(acb_continues<2>(fop[0], fop[1], r));
            break;
        }
        case OP_ACBL: TARGET(OP_ACBL) FAST_DECODE(OP_ACBL); {
            int32_t c;
            uint32_t r = add_cc<4>(fop[1], fop[2], c);
            put_l(r);
            cc = (cc & CC_C) | (c & ~CC_C);
            overflow_trap(cc);
            branch_if(acb_continues<4>(fop[0], fop[1], r));
            break;
        }
        case OP_CASEB:
        case OP_CASEW:
        case OP_CASEL: TARGET(OP_CASEB) TARGET(OP_CASEW) TARGET(OP_CASEL) FAST_DECODE(OP_CASEB, OP_CASEW, OP_CASEL); {
            uint32_t t;
            if (opc == OP_CASEB) {
                t = static_cast<uint32_t>(fop[0] - fop[1]) & 0xFF;
                cc = cmp_cc<1>(t, fop[2]);
            } else if (opc == OP_CASEW) {
                t = static_cast<uint32_t>(fop[0] - fop[1]) & 0xFFFF;
                cc = cmp_cc<2>(t, fop[2]);
            } else {
                t = static_cast<uint32_t>(fop[0] - fop[1]);
                cc = cmp_cc<4>(t, fop[2]);
            }
            int32_t target;
            if (t <= static_cast<uint32_t>(fop[2])) {
                int32_t d = static_cast<int16_t>(
                    vax_read_w(static_cast<uint32_t>(PC) + 2 * t, acc));
                target = PC + d;
            } else {
                target = PC + 2 * fop[2] + 2;
            }
            jump_to(target);
            break;
        }

        // Procedure calls -------------------------------------------------
        case OP_CALLS: case OP_CALLG: DECODE(OP_CALLS, OP_CALLG); goto body_CALLS;
        TARGET(OP_CALLS) DECODE(OP_CALLS); goto body_CALLS;
        TARGET(OP_CALLG) DECODE(OP_CALLG);
        body_CALLS:
            if (return_depth_stepping)
                ++call_depth;
            cc = op_call(op, opc == OP_CALLS, acc);
            next_pc = static_cast<uint32_t>(PC);
            break;
        case OP_RET: TARGET(OP_RET) FAST_DECODE(OP_RET);
            cc = op_return(acc);
            next_pc = static_cast<uint32_t>(PC);
            if (stepping_return())
                FINISH(SCPE_STEP);
            break;
        case OP_PUSHR: TARGET(OP_PUSHR) FAST_DECODE(OP_PUSHR); op_push_registers(fop[0] & 0x7FFF, acc); break;
        case OP_POPR: TARGET(OP_POPR) FAST_DECODE(OP_POPR); op_pop_registers(fop[0] & 0x7FFF, acc); break;

        // Bit branches and fields (the BBx group leaves the codes) ---------
        case OP_BBS: TARGET(OP_BBS) DECODE(OP_BBS);
            if (op_bit_test(op, acc)) {
                jump_to(static_cast<int32_t>(next_pc) + brdisp);
                idle_check(IDLE_BBS_TAKEN, 0);
            }
            break;
        case OP_BBC: TARGET(OP_BBC) DECODE(OP_BBC); branch_if(!op_bit_test(op, acc)); break;
        case OP_BBSS: case OP_BBSSI: TARGET(OP_BBSS) TARGET(OP_BBSSI) DECODE(OP_BBSS, OP_BBSSI); branch_if(op_bit_test_change(op, 1, acc)); break;
        case OP_BBCS: TARGET(OP_BBCS) DECODE(OP_BBCS); branch_if(!op_bit_test_change(op, 1, acc)); break;
        case OP_BBSC: TARGET(OP_BBSC) DECODE(OP_BBSC); branch_if(op_bit_test_change(op, 0, acc)); break;
        case OP_BBCC: case OP_BBCCI: TARGET(OP_BBCC) TARGET(OP_BBCCI) DECODE(OP_BBCC, OP_BBCCI); branch_if(!op_bit_test_change(op, 0, acc)); break;
        case OP_EXTV:
        case OP_EXTZV: TARGET(OP_EXTV) TARGET(OP_EXTZV) DECODE(OP_EXTV, OP_EXTZV); {
            uint32_t r = op_field_extract(op, field_next, acc);
            int32_t size = op[1] & 0xFF;
            if (opc == OP_EXTV && size > 0 && size < 32 && (r & (1u << (size - 1))))
                r |= ~0u << size;
            put_l(r);
            cc = (cc & CC_C) | nz<4>(r);
            break;
        }
        case OP_CMPV:
        case OP_CMPZV: TARGET(OP_CMPV) TARGET(OP_CMPZV) DECODE(OP_CMPV, OP_CMPZV); {
            uint32_t r = op_field_extract(op, field_next, acc);
            int32_t size = op[1] & 0xFF;
            if (opc == OP_CMPV && size > 0 && size < 32 && (r & (1u << (size - 1))))
                r |= ~0u << size;
            cc = cmp_cc<4>(r, op[4]);
            break;
        }
        case OP_FFS:
        case OP_FFC: TARGET(OP_FFS) TARGET(OP_FFC) DECODE(OP_FFS, OP_FFC); {
            uint32_t field = op_field_extract(op, field_next, acc);
            int32_t size = op[1] & 0xFF;
            if (opc == OP_FFC)
                field ^= size >= 32 ? ~0u : (1u << size) - 1;
            int32_t found = op_find_first_set(field, size);
            put_l(static_cast<uint32_t>(op[0] + found));
            cc = found == size ? CC_Z : 0;
            if (opc == OP_FFS && found == size)
                idle_check(IDLE_FFS_NOT_FOUND, 0);
            break;
        }
        case OP_INSV: TARGET(OP_INSV) DECODE(OP_INSV); op_field_insert(op, field_next, acc); break;

        default:
            goto decode_other;
        }
        pc = next_pc;
        goto next_instruction;

        // 10, 11. The operands of the other opcodes, from their row of the
        // descriptor table.
    decode_other:
        if (opc == OPCODE_ESCAPE_FD)
            opc = 0x100 | istream_fetch(fetch, 1, acc);
        decode_operands_at(opc, fetch, op, acc, wacc, result_reg);
    execute_other:
        next_pc = fetch.pc;
        PC = static_cast<int32_t>(next_pc);
        // 12. History: record the decoded instruction.
        if (UNLIKELY(history_on)) {
            history_record(opc, PSL | cc, op);
            history_pending = true;
        }

        // 13. Dispatch.
        switch (opc) {
        // PSW -------------------------------------------------------------
        case OP_BISPSW:
            if (op[0] & 0xFF00)
                reserved_operand_fault();
            PSL |= op[0] & 0xF0;
            cc |= op[0] & CC_MASK;
            break;
        case OP_BICPSW:
            if (op[0] & 0xFF00)
                reserved_operand_fault();
            PSL &= ~(op[0] & 0xF0);
            cc &= ~(op[0] & CC_MASK);
            break;

        // Queues ----------------------------------------------------------
        case OP_INSQUE: cc = op_insque(op, acc); break;
        case OP_REMQUE: cc = op_remque(op, acc); break;
        case OP_INSQHI: cc = op_insqhi(op, acc); break;
        case OP_INSQTI: cc = op_insqti(op, acc); break;
        case OP_REMQHI: cc = op_remqhi(op, acc); break;
        case OP_REMQTI: cc = op_remqti(op, acc); break;

        // Character strings and emulated instructions ---------------------
        case OP_MOVC3: cc = vax_op_movc(op, 0, acc); break;
        case OP_MOVC5: cc = vax_op_movc(op, 4, acc); break;
        case OP_CMPC3: cc = vax_op_cmpc(op, 0, acc); break;
        case OP_CMPC5: cc = vax_op_cmpc(op, 4, acc); break;
        case OP_LOCC: cc = vax_op_locc(op, 0, acc); break;
        case OP_SKPC: cc = vax_op_locc(op, 1, acc); break;
        case OP_SCANC: cc = vax_op_scanc(op, 0, acc); break;
        case OP_SPANC: cc = vax_op_scanc(op, 1, acc); break;
        case OP_CVTPS: case OP_CVTSP: case OP_CRC: case OP_ADDP4: case OP_ADDP6:
        case OP_SUBP4: case OP_SUBP6: case OP_CVTPT: case OP_MULP: case OP_CVTTP:
        case OP_DIVP: case OP_MOVTC: case OP_MOVTUC: case OP_MOVP: case OP_CMPP3:
        case OP_CVTPL: case OP_CMPP4: case OP_EDITPC: case OP_MATCHC: case OP_ASHP:
        case OP_CVTLP:
            cc = vax_emulation_trap(op, cc, opc, acc);
            break;

        // Privileged and mode changes -------------------------------------
        case OP_NOP: break;
        case OP_HALT:
            if (psl_current_mode(PSL) != MODE_KERNEL)
                reserved_instruction_fault();
            // Devices finish the work in flight before the halt is seen.
            while (event_queue_head != EVENT_LIST_END && event_queue_head &&
                   !(event_queue_head->flags & UNITF_IDLE_CAPABLE)) {
                sim_interval = 0;
                sim_status st = event_run_due();
                if (st != SCPE_OK)
                    FINISH(st);
                REEVALUATE_INTERRUPTS();
            }
            if (!(cpu_unit.flags & CPU_UNIT_CONHALT))
                FINISH(STOP_HALT);
            cc = board_console_halt(0x600, cc);
            RECOMPUTE_ACCESS();
            break;
        case OP_BPT:
        case OP_XFC:
            PSL &= ~PSL_TP;
            cpu_set_pc(cpu_instr_pc);
            cc = vax_take_exception(opc == OP_BPT ? SCB_BREAKPOINT : SCB_XFC, cc, 0,
                                    EXCEPTION_NORMAL);
            RECOMPUTE_ACCESS();
            break;
        case OP_CHMK: case OP_CHME: case OP_CHMS: case OP_CHMU:
            if (return_depth_stepping)
                ++call_depth;
            cc = op_change_mode(op, cc, opc);
            RECOMPUTE_ACCESS();
            REEVALUATE_INTERRUPTS();
            break;
        case OP_REI:
            cc = op_rei(acc);
            RECOMPUTE_ACCESS();
            REEVALUATE_INTERRUPTS();
            break;
        case OP_LDPCTX: op_ldpctx(acc); break;
        case OP_SVPCTX: op_svpctx(acc); break;
        case OP_PROBER: cc = (cc & CC_C) | op_probe(op, false); break;
        case OP_PROBEW: cc = (cc & CC_C) | op_probe(op, true); break;
        case OP_MTPR:
            cc = (cc & CC_C) | op_mtpr(op);
            REEVALUATE_INTERRUPTS();
            if (op[1] == 18)
                idle_check(IDLE_MTPR_IPL, op[0]);
            break;
        case OP_MFPR: {
            uint32_t r = static_cast<uint32_t>(op_mfpr(op));
            put_l(r);
            cc = (cc & CC_C) | nz<4>(r);
            break;
        }

        // F_floating -------------------------------------------------------
        case OP_ADDF2: case OP_ADDF3: case OP_SUBF2: case OP_SUBF3: {
            int32_t r = vax_op_addf(op, nullptr, opc == OP_SUBF2 || opc == OP_SUBF3);
            put_l(r);
            cc = fp_cc_nz(r);
            break;
        }
        case OP_MULF2: case OP_MULF3: { int32_t r = vax_op_mulf(op, nullptr); put_l(r); cc = fp_cc_nz(r); break; }
        case OP_DIVF2: case OP_DIVF3: { int32_t r = vax_op_divf(op, nullptr); put_l(r); cc = fp_cc_nz(r); break; }
        case OP_MOVF: { int32_t r = vax_op_movf_check(op[0]); put_l(r); cc = (cc & CC_C) | fp_cc_nz(r); break; }
        case OP_MNEGF: { int32_t r = vax_op_mnegf(op[0]); put_l(r); cc = fp_cc_nz(r); break; }
        case OP_TSTF: cc = fp_cc_nz(vax_op_movf_check(op[0])); break;
        case OP_CMPF: cc = vax_op_cmp_fd(op[0], 0, op[1], 0); break;
        case OP_CVTFD: { int32_t r = vax_op_movf_check(op[0]); put_q(r, 0); cc = fp_cc_nz(r); break; }
        case OP_CVTDF: { int32_t r = vax_op_cvtdf(op); put_l(r); cc = fp_cc_nz(r); break; }
        case OP_CVTGF: { int32_t r = vax_op_cvtgf(op); put_l(r); cc = fp_cc_nz(r); break; }
        case OP_CVTFG: { int32_t rh; int32_t r = vax_op_cvtfg(op, &rh); put_q(r, rh); cc = fp_cc_nz(r); break; }
        case OP_ACBF: {
            int32_t sum_operands[2] = {op[1], op[2]};
            int32_t r = vax_op_addf(sum_operands, nullptr, false);
            put_l(r);
            int32_t compare = vax_op_cmp_fd(r, 0, op[0], 0);
            cc = (cc & CC_C) | fp_cc_nz(r);
            branch_if(acbf_continues(compare, op[1]));
            break;
        }
        case OP_EMODF: {
            int32_t integer, overflow;
            int32_t r = vax_op_emodf(op, nullptr, &integer, &overflow);
            vax_write_operand(op[3], op[4], integer, 4, acc);
            put_l(r);
            cc = fp_cc_nz(r) | overflow;
            overflow_trap(cc);
            break;
        }
        case OP_POLYF: vax_op_polyf(op, acc); cc = fp_cc_nz(R[0]); break;

        // D_floating -------------------------------------------------------
        case OP_ADDD2: case OP_ADDD3: case OP_SUBD2: case OP_SUBD3: {
            int32_t rh;
            int32_t r = vax_op_addd(op, &rh, opc == OP_SUBD2 || opc == OP_SUBD3);
            put_q(r, rh);
            cc = fp_cc_nz(r);
            break;
        }
        case OP_MULD2: case OP_MULD3: { int32_t rh; int32_t r = vax_op_muld(op, &rh); put_q(r, rh); cc = fp_cc_nz(r); break; }
        case OP_DIVD2: case OP_DIVD3: { int32_t rh; int32_t r = vax_op_divd(op, &rh); put_q(r, rh); cc = fp_cc_nz(r); break; }
        case OP_MOVD: { int32_t r = vax_op_movf_check(op[0]); put_q(r, r ? op[1] : 0); cc = (cc & CC_C) | fp_cc_nz(r); break; }
        case OP_MNEGD: { int32_t r = vax_op_mnegf(op[0]); put_q(r, r ? op[1] : 0); cc = fp_cc_nz(r); break; }
        case OP_TSTD: cc = fp_cc_nz(vax_op_movf_check(op[0])); break;
        case OP_CMPD: cc = vax_op_cmp_fd(op[0], op[1], op[2], op[3]); break;
        case OP_ACBD: {
            int32_t sum_operands[4] = {op[2], op[3], op[4], op[5]};
            int32_t rh;
            int32_t r = vax_op_addd(sum_operands, &rh, false);
            put_q(r, rh);
            int32_t compare = vax_op_cmp_fd(r, rh, op[0], op[1]);
            cc = (cc & CC_C) | fp_cc_nz(r);
            branch_if(acbf_continues(compare, op[2]));
            break;
        }
        case OP_EMODD: {
            int32_t rh, integer, overflow;
            int32_t r = vax_op_emodd(op, &rh, &integer, &overflow);
            vax_write_operand(op[5], op[6], integer, 4, acc);
            put_q(r, rh);
            cc = fp_cc_nz(r) | overflow;
            overflow_trap(cc);
            break;
        }
        case OP_POLYD: vax_op_polyd(op, acc); cc = fp_cc_nz(R[0]); break;

        // G_floating -------------------------------------------------------
        case OP_ADDG2: case OP_ADDG3: case OP_SUBG2: case OP_SUBG3: {
            int32_t rh;
            int32_t r = vax_op_addg(op, &rh, opc == OP_SUBG2 || opc == OP_SUBG3);
            put_q(r, rh);
            cc = fp_cc_nz(r);
            break;
        }
        case OP_MULG2: case OP_MULG3: { int32_t rh; int32_t r = vax_op_mulg(op, &rh); put_q(r, rh); cc = fp_cc_nz(r); break; }
        case OP_DIVG2: case OP_DIVG3: { int32_t rh; int32_t r = vax_op_divg(op, &rh); put_q(r, rh); cc = fp_cc_nz(r); break; }
        case OP_MOVG: { int32_t r = vax_op_movg_check(op[0]); put_q(r, r ? op[1] : 0); cc = (cc & CC_C) | fp_cc_nz(r); break; }
        case OP_MNEGG: { int32_t r = vax_op_mnegg(op[0]); put_q(r, r ? op[1] : 0); cc = fp_cc_nz(r); break; }
        case OP_TSTG: cc = fp_cc_nz(vax_op_movg_check(op[0])); break;
        case OP_CMPG: cc = vax_op_cmp_g(op[0], op[1], op[2], op[3]); break;
        case OP_ACBG: {
            int32_t sum_operands[4] = {op[2], op[3], op[4], op[5]};
            int32_t rh;
            int32_t r = vax_op_addg(sum_operands, &rh, false);
            put_q(r, rh);
            int32_t compare = vax_op_cmp_g(r, rh, op[0], op[1]);
            cc = (cc & CC_C) | fp_cc_nz(r);
            branch_if(acbf_continues(compare, op[2]));
            break;
        }
        case OP_EMODG: {
            int32_t rh, integer, overflow;
            int32_t r = vax_op_emodg(op, &rh, &integer, &overflow);
            vax_write_operand(op[5], op[6], integer, 4, acc);
            put_q(r, rh);
            cc = fp_cc_nz(r) | overflow;
            overflow_trap(cc);
            break;
        }
        case OP_POLYG: vax_op_polyg(op, acc); cc = fp_cc_nz(R[0]); break;

        // Conversions between floating and integer -------------------------
        case OP_CVTFB: case OP_CVTDB: case OP_CVTGB: {
            int32_t overflow;
            auto r = static_cast<uint32_t>(vax_op_cvt_float_int(op, &overflow, opc));
            put_b(r);
            cc = nz<1>(r) | overflow;
            overflow_trap(cc);
            break;
        }
        case OP_CVTFW: case OP_CVTDW: case OP_CVTGW: {
            int32_t overflow;
            auto r = static_cast<uint32_t>(vax_op_cvt_float_int(op, &overflow, opc));
            put_w(r);
            cc = nz<2>(r) | overflow;
            overflow_trap(cc);
            break;
        }
        case OP_CVTFL: case OP_CVTRFL: case OP_CVTDL: case OP_CVTRDL: case OP_CVTGL:
        case OP_CVTRGL: {
            int32_t overflow;
            auto r = static_cast<uint32_t>(vax_op_cvt_float_int(op, &overflow, opc));
            put_l(r);
            cc = nz<4>(r) | overflow;
            overflow_trap(cc);
            break;
        }
        case OP_CVTBF: case OP_CVTWF: case OP_CVTLF: {
            int32_t value = opc == OP_CVTBF ? sext<1>(op[0]) : opc == OP_CVTWF ? sext<2>(op[0]) : op[0];
            int32_t r = vax_op_cvt_int_float(value, nullptr, opc);
            put_l(r);
            cc = fp_cc_nz(r);
            break;
        }
        case OP_CVTBD: case OP_CVTWD: case OP_CVTLD: case OP_CVTBG: case OP_CVTWG:
        case OP_CVTLG: {
            int32_t low2 = opc & 3;
            int32_t value = low2 == 0 ? sext<1>(op[0]) : low2 == 1 ? sext<2>(op[0]) : op[0];
            int32_t rh;
            int32_t r = vax_op_cvt_int_float(value, &rh, opc);
            put_q(r, rh);
            cc = fp_cc_nz(r);
            break;
        }

        // H_floating, octaword and unnamed opcodes ------------------------
        default:
            reserved_instruction_fault();
        }
    }
#undef FINISH
#undef RECOMPUTE_ACCESS
#undef REEVALUATE_INTERRUPTS
#undef DECODE
#undef TARGET
#undef VAX_COMMON_OPCODES
}

// ---------------------------------------------------------------------------
// The abort path

// Undoes the register changes of the aborted instruction's specifiers.
static void undo_register_changes()
{
    for (int i = 0; i < reg_change_count; ++i) {
        int32_t entry = reg_change_log[i];
        int32_t amount = 1 << ((entry >> 4) & 7);
        int32_t &reg = R[entry & 0xF];
        if (entry & REG_CHANGE_SUBTRACT)
            reg -= amount;
        else
            reg += amount;
    }
}

// Turns an abort code into an exception (returns SCPE_OK: the loop goes on)
// or a stop status.
static sim_status handle_abort(int32_t code)
{
    if (code > 0)
        return code;
    if (!(PSL & PSL_FPD))
        undo_register_changes();
    PSL &= ~PSL_TP;
    PC = cpu_instr_pc;
    reg_change_count = 0;
    cpu_flush_prefetch();
    int32_t cc = loop_cc;
    switch (code) {
    case ABORT_RESERVED_INSTRUCTION:
    case ABORT_RESERVED_OPERAND:
    case ABORT_RESERVED_ADDRESSING:
        if (cpu_in_exception)
            return STOP_NESTED_EXCEPTION;
        cc = vax_take_exception(-code, cc, 0, EXCEPTION_NORMAL);
        break;
    case ABORT_ARITHMETIC:
        if (cpu_in_exception)
            return STOP_NESTED_EXCEPTION;
        cc = vax_take_exception(SCB_ARITHMETIC, cc, 0, EXCEPTION_NORMAL);
        cpu_in_exception = 1;
        vax_write_l(static_cast<uint32_t>(SP - 4), cpu_abort_param, ACCESS_KERNEL_WRITE);
        cpu_in_exception = 0;
        SP -= 4;
        break;
    case ABORT_ACCESS_VIOLATION:
    case ABORT_TRANSLATION_NOT_VALID:
        if (cpu_in_exception) {
            if (PSL & PSL_IS)
                return STOP_NESTED_EXCEPTION;
            // Kernel stack not valid: forced onto the interrupt stack.
            cc = vax_take_exception(SCB_KERNEL_STACK_NOT_VALID, cc, 0, EXCEPTION_SEVERE);
            break;
        }
        cc = vax_take_exception(-code, cc, 0, EXCEPTION_NORMAL);
        cpu_in_exception = 1;
        vax_write_l(static_cast<uint32_t>(SP - 8), cpu_abort_param, ACCESS_KERNEL_WRITE);
        vax_write_l(static_cast<uint32_t>(SP - 4), cpu_abort_va, ACCESS_KERNEL_WRITE);
        cpu_in_exception = 0;
        SP -= 8;
        break;
    default:
        BADABO = code;
        return STOP_UNKNOWN_ABORT;
    }
    loop_cc = cc;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Entry

sim_status vax_execute_loop()
{
    int32_t psl = PSL;
    bool unreasonable = (psl & PSL_MBZ) ||
                        (psl_current_mode(psl) != MODE_KERNEL && (psl & (PSL_IS | PSL_IPL))) ||
                        ((psl & PSL_IS) && !(psl & PSL_IPL));
    if (unreasonable)
        return msg_status(SCPE_STOP, "Unreasonable PSL value: %08X\r\n", static_cast<uint32_t>(psl));

    cpu_in_exception = 0;
    loop_cc = PSL & CC_MASK;
    PSL &= ~CC_MASK;
    tb_load_map_registers();
    TRPIRQ = (TRPIRQ & TRPIRQ_TRAP) | board_eval_int();
    cpu_flush_prefetch();
    return_depth_stepping = (cmd_switches & swmask('R')) != 0;

    sim_status status;
    cpu_abort_point_active = true;
    for (;;) {
        if (setjmp(abort_env) == 0) {
            status = run_instructions();
            break;
        }
        status = handle_abort(abort_code);
        if (status != SCPE_OK)
            break;
    }
    cpu_abort_point_active = false;

    PSL |= loop_cc;
    cpu_sync_pcq_register();
    if (history_length)
        history_flush();
    return status;
}
