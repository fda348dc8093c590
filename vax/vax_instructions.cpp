// Bit-field, branch-on-bit, procedure call and return, register push and
// pop, and queue instructions.

#include "vax/vax_instructions.h"

#include "host/sim_timer.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"

namespace {

// The 64-bit shift lets size 32 give 0xFFFFFFFF, where a 32-bit shift by 32 would be undefined.
// Size 5 gives 0x1F. Both field routines have returned on size 0 and refused sizes over 32 before
// they come here.
uint64_t field_mask(int32_t size)
{
    return (uint64_t{1} << size) - 1;
}

// The byte holding bit position pos of a memory bit string at base
// (negative positions address bytes below the base).
uint32_t bit_byte_address(int32_t base, int32_t pos)
{
    // The arithmetic shift rounds down, so position -1 selects the byte at base - 1, and pos & 7
    // then picks its bit 7. Position 10 selects byte base + 1, bit 2.
    return static_cast<uint32_t>(base + (pos >> 3));
}

// Registers in a mask of up to 16 bits (a table: the host may lack a
// population count instruction, and the library call costs more).
inline __attribute__((always_inline)) int32_t register_count(int32_t mask)
{
    // One lookup for each four bits of the mask: 0x0FFC adds 2 + 4 + 4 + 0 and gives 10.
    static constexpr uint8_t in_nibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    auto m = static_cast<uint32_t>(mask);
    return in_nibble[m & 0xF] + in_nibble[(m >> 4) & 0xF] + in_nibble[(m >> 8) & 0xF] +
           in_nibble[(m >> 12) & 0xF];
}

}  // namespace

// ---------------------------------------------------------------------------
// Branch on bit

int32_t op_bit_test(const int32_t *op, int32_t acc)
{
    int32_t pos = op[0];
    // A nonnegative op[1] is the number of the register that holds the bit string; a negative one
    // means memory, with the base address in op[2].
    if (op[1] >= 0) {
        // The unsigned comparison refuses negative positions as well as those above 31, so the
        // shift below stays in range.
        if (static_cast<uint32_t>(pos) > 31)
            reserved_operand_fault();
        return (R[op[1]] >> pos) & 1;
    }
    int32_t byte = vax_read_b(bit_byte_address(op[2], pos), acc);
    return (byte >> (pos & 7)) & 1;
}

// The interlocked forms are the same: every instruction runs on the
// simulator thread.
int32_t op_bit_test_change(const int32_t *op, int32_t new_bit, int32_t acc)
{
    int32_t pos = op[0];
    if (op[1] >= 0) {
        if (static_cast<uint32_t>(pos) > 31)
            reserved_operand_fault();
        int32_t &reg = R[op[1]];
        int32_t old = (reg >> pos) & 1;
        reg = new_bit ? (reg | (1 << pos)) : (reg & ~(1 << pos));
        return old;
    }
    // The byte is read with the write mask, so a page that may be read but not written faults
    // here, before anything has changed.
    int32_t wacc = write_mask_of(acc);
    uint32_t va = bit_byte_address(op[2], pos);
    int32_t byte = vax_read_b(va, wacc);
    int32_t bit = 1 << (pos & 7);
    vax_write_b(va, new_bit ? (byte | bit) : (byte & ~bit), wacc);
    // The old bit comes from the copy read before the write.
    return (byte & bit) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Fields

uint32_t op_field_extract(const int32_t *op, int32_t next_reg, int32_t acc)
{
    int32_t pos = op[0];
    // Only the low byte of the size operand counts. Size 0 returns before the position or the base
    // is looked at, so neither can fault then.
    int32_t size = op[1] & 0xFF;
    if (size == 0)
        return 0;
    if (size > 32)
        reserved_operand_fault();
    if (op[2] >= 0) {
        if (static_cast<uint32_t>(pos) > 31)
            reserved_operand_fault();
        uint64_t pair = static_cast<uint32_t>(R[op[2]]);
        // A field may run on into the next register: position 28 with size 8 takes four bits from
        // the base register and four from next_reg.
        if (pos + size > 32) {
            // A field that starts in SP or a higher register may not run on into the one after it.
            if (op[2] >= nSP)
                reserved_addressing_fault();
            pair |= uint64_t{static_cast<uint32_t>(next_reg)} << 32;
        }
        return static_cast<uint32_t>((pair >> pos) & field_mask(size));
    }
    // Reduces the field to a bit offset of 0 to 31 in an aligned longword. With base 0x1001 and
    // position 13, a is 0x1002, aligned is 0x1000 and offset is 16 + 5 = 21. As size is at most
    // 32, two longwords are always enough.
    uint32_t a = static_cast<uint32_t>(op[3] + (pos >> 3));
    int32_t offset = static_cast<int32_t>((a & 3) * 8) + (pos & 7);
    uint32_t aligned = a & ~3u;
    uint64_t pair = static_cast<uint32_t>(vax_read_l(aligned, acc));
    // The second longword is read only when the field reaches it, so a field that ends with its
    // page does not touch the next page. At offset 21, size 11 needs one longword and size 12
    // needs two.
    if (offset + size > 32)
        pair |= uint64_t{static_cast<uint32_t>(vax_read_l(aligned + 4, acc))} << 32;
    return static_cast<uint32_t>((pair >> offset) & field_mask(size));
}

void op_field_insert(const int32_t *op, int32_t next_reg, int32_t acc)
{
    auto src = static_cast<uint32_t>(op[0]);
    int32_t pos = op[1];
    int32_t size = op[2] & 0xFF;
    if (size == 0)
        return;
    if (size > 32)
        reserved_operand_fault();
    // Surplus source bits are cut off here; otherwise the OR below would set bits beyond the
    // field.
    uint64_t value = src & field_mask(size);
    if (op[3] >= 0) {
        int32_t n = op[3];
        if (static_cast<uint32_t>(pos) > 31)
            reserved_operand_fault();
        uint64_t pair = static_cast<uint32_t>(R[n]);
        bool spans = pos + size > 32;
        if (spans) {
            if (n >= nSP)
                reserved_addressing_fault();
            pair |= uint64_t{static_cast<uint32_t>(next_reg)} << 32;
        }
        // Clears the field's place and drops the value in: position 4, size 8 and value 0xAB clear
        // 0xFF0 and set 0xAB0.
        pair = (pair & ~(field_mask(size) << pos)) | (value << pos);
        R[n] = static_cast<int32_t>(pair);
        // Without a span next_reg was not merged into pair, whose upper half is then zero; storing
        // it would wipe the next register.
        if (spans)
            R[n + 1] = static_cast<int32_t>(pair >> 32);
        return;
    }
    int32_t wacc = write_mask_of(acc);
    uint32_t a = static_cast<uint32_t>(op[4] + (pos >> 3));
    int32_t offset = static_cast<int32_t>((a & 3) * 8) + (pos & 7);
    uint32_t aligned = a & ~3u;
    bool spans = offset + size > 32;
    // Both longwords are read with the write mask before either is written, so an access fault on
    // the second one leaves the first unchanged.
    uint64_t pair = static_cast<uint32_t>(vax_read_l(aligned, wacc));
    if (spans)
        pair |= uint64_t{static_cast<uint32_t>(vax_read_l(aligned + 4, wacc))} << 32;
    pair = (pair & ~(field_mask(size) << offset)) | (value << offset);
    if (spans)
        vax_write_l(aligned + 4, static_cast<int32_t>(pair >> 32), wacc);
    vax_write_l(aligned, static_cast<int32_t>(pair), wacc);
}

int32_t op_find_first_set(uint32_t value, int32_t default_index)
{
    // The zero test is required: __builtin_ctz is undefined for 0. A value of 0x28 gives 3.
    return value ? __builtin_ctz(value) : default_index;
}

// ---------------------------------------------------------------------------
// Procedure calls

void cpu_branch_to_self()
{
    // At IPL 31 no ordinary interrupt can get in to end the loop, while at a lower level one may,
    // so there the host can wait for it.
    if (psl_ipl(PSL) == 31)
        cpu_abort(STOP_INFINITE_LOOP);
    sim_idle(0, 1);
}

// Reads the entry mask, builds the call frame below SP by one of two equivalent paths, and only
// then switches AP, FP, PSL and PC to the new procedure. op_return depends on the exact layout
// both paths produce.
int32_t op_call(const int32_t *op, bool calls, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    auto entry = static_cast<uint32_t>(op[1]);
    int32_t mask = vax_read_w(entry, acc);
    // Bits 13:12 of the entry mask must be zero. Bits 11:0 name the registers to save, and bits 14
    // and 15 set the new IV and DV.
    if (mask & 0x3000)
        reserved_operand_fault();
    // With CALLS and mask 0x000C two registers are saved, so the frame takes 2 + 6 = 8 longwords,
    // 32 bytes.
    int32_t saved = register_count(mask & 0xFFF);
    // The lowest byte the frame will use.
    int32_t frame_longwords = saved + (calls ? 6 : 5);
    auto low = static_cast<uint32_t>(SP - 4 * frame_longwords);
    int32_t new_ap;
    uint32_t sp;
    uint32_t *host = vax_host_longwords(low, 4 * static_cast<uint32_t>(frame_longwords), wacc);
    if (host) {
        // An aligned frame in one page of memory: the probe of its lowest
        // byte has passed, no write can fault, so the longwords go straight
        // to memory, highest first as the pushes below.
        // From the lowest longword: handler, mask and PSW, AP, FP, PC, the
        // saved registers in ascending order, the argument count.
        host[0] = 0;
        // Bit 29 tells op_return that this was a CALLS, and bits 27:16 which registers to restore.
        // 0xFFE0 leaves out the T bit and the condition codes. The alignment bits 31:30 stay zero
        // because this path takes aligned stacks only.
        host[1] = static_cast<uint32_t>((calls ? 0x20000000 : 0) | ((mask & 0xFFF) << 16) |
                                        (PSL & 0xFFE0));
        host[2] = static_cast<uint32_t>(AP);
        host[3] = static_cast<uint32_t>(FP);
        host[4] = static_cast<uint32_t>(PC);
        int32_t k = 5;
        // m &= m - 1 drops the lowest set bit, so the registers come in ascending order, as
        // op_return expects them.
        for (auto m = static_cast<uint32_t>(mask & 0xFFF); m; m &= m - 1)
            host[k++] = static_cast<uint32_t>(R[__builtin_ctz(m)]);
        if (calls)
            host[k] = static_cast<uint32_t>(op[0]);
        // For CALLS the argument list starts at the count just stored on top of the old stack; for
        // CALLG it is wherever op[0] points.
        new_ap = calls ? SP - 4 : op[0];
        sp = low;
        // The pushing path ends with its write at the lowest longword, so the same address is
        // recorded here.
        cpu_last_va = static_cast<int32_t>(low);
    } else {
        // A frame has at most 18 longwords and so touches at most two pages. This probe covers the
        // lower page and the first write the upper one, so an access fault comes before any
        // register has changed.
        vax_probe_access(low, wacc);
        if (calls) {
            // The count goes at SP as it stands, before the alignment below, so that it directly
            // adjoins the arguments already on the stack.
            vax_write_l(static_cast<uint32_t>(SP - 4), op[0], wacc);
            SP -= 4;
        }
        new_ap = calls ? SP : op[0];
        // The 0 to 3 bytes lost to alignment are kept in bits 31:30 of the frame's second
        // longword. With SP at 0x1002, spa is 2 and the pushes start from 0x1000; op_return adds
        // the 2 back.
        int32_t spa = SP & 3;
        sp = static_cast<uint32_t>(SP) & ~3u;
        auto push = [&](int32_t v) {
            sp -= 4;
            vax_write_l(sp, v, wacc);
        };
        // Pushing from R11 down leaves the lowest-numbered register at the lowest address, the
        // same order as in the direct path.
        for (int r = 11; r >= 0; --r)
            if (mask & (1 << r))
                push(R[r]);
        push(PC);
        push(FP);
        push(AP);
        push((spa << 30) | (calls ? 0x20000000 : 0) | ((mask & 0xFFF) << 16) | (PSL & 0xFFE0));
        push(0);
    }
    AP = new_ap;
    FP = static_cast<int32_t>(sp);
    SP = static_cast<int32_t>(sp);
    // The old trap enables are already saved in the frame. FU always starts off, while IV and DV
    // follow the entry mask.
    PSL = (PSL & ~(PSL_IV | PSL_DV | PSL_FU)) | ((mask & 0x4000) ? PSL_IV : 0) |
          ((mask & 0x8000) ? PSL_DV : 0);
    pcq_push(cpu_instr_pc);
    // A call stays in the mode: the prefetch's page keeps its translation.
    PC = static_cast<int32_t>(entry + 2);
    // Execution starts after the two-byte mask. If that is the call instruction itself, the call
    // would repeat endlessly, so it is treated as a branch to itself.
    if (PC == cpu_instr_pc)
        cpu_branch_to_self();
    return 0;
}

// Undoes op_call starting from FP alone: the second longword tells which registers were saved, how
// far the stack was aligned and whether an argument list must go. The condition codes are returned
// and not put into PSL here.
int32_t op_return(int32_t acc)
{
    auto t = static_cast<uint32_t>(FP);
    int32_t w = vax_read_l(t + 4, acc);
    // Bits 15:8 of the saved PSW must be zero; a frame with any of them set is refused before a
    // register is touched.
    if (w & 0xFF00)
        reserved_operand_fault();
    int32_t saved = register_count((w >> 16) & 0xFFF);
    bool calls = (w & 0x20000000) != 0;
    // An aligned frame (no stack alignment bits) in one page of memory,
    // the probed byte and a CALLS frame's argument count included: no read
    // can fault, so the longwords come straight from memory.
    uint32_t frame_bytes = 20 + 4 * static_cast<uint32_t>(saved) + (calls ? 4 : 0);
    const uint32_t *host =
        (w & 0xC0000000) ? nullptr : vax_host_longwords(t, frame_bytes, acc);
    if (host) {
        int32_t new_ap = static_cast<int32_t>(host[2]);
        int32_t new_fp = static_cast<int32_t>(host[3]);
        int32_t new_pc = static_cast<int32_t>(host[4]);
        int32_t k = 5;
        // Takes the registers in ascending order, and leaves k at the longword just past them,
        // which is where a CALLS frame has its argument count.
        for (auto m = (static_cast<uint32_t>(w) >> 16) & 0xFFF; m; m &= m - 1)
            R[__builtin_ctz(m)] = static_cast<int32_t>(host[k++]);
        AP = new_ap;
        FP = new_fp;
        SP = static_cast<int32_t>(t + 4 * static_cast<uint32_t>(k));
        // Records what the reading path below would have read last: the longword under the new SP,
        // or the argument count for a CALLS frame.
        cpu_last_va = SP - 4;
        if (calls) {
            cpu_last_va = SP;
            // Only the low byte of the count is used. A count of 3 removes 4 + 12 = 16 bytes.
            SP += 4 + 4 * static_cast<int32_t>(host[k] & 0xFF);
        }
        // Restores only PSW bits 7:4, the trap enables and the T bit; bits 3:0 go back as the
        // return value.
        PSL = (PSL & ~0xF0) | (w & 0xF0);
        pcq_push(cpu_instr_pc);
        PC = new_pc;   // the mode stays: the prefetch's page stays valid
        return w & CC_MASK;
    }
    // The loop below overwrites registers one at a time, so the top of the saved registers is
    // probed first; a fault halfway would leave old and new values mixed.
    vax_probe_access(t + 19 + 4 * static_cast<uint32_t>(saved) + ((w & 0x80000000) ? 12 : 0), acc);
    int32_t new_ap = vax_read_l(t + 8, acc);
    int32_t new_fp = vax_read_l(t + 12, acc);
    int32_t new_pc = vax_read_l(t + 16, acc);
    uint32_t p = t + 20;
    for (int r = 0; r < 12; ++r)
        if (w & (1 << (16 + r))) {
            R[r] = vax_read_l(p, acc);
            p += 4;
        }
    AP = new_ap;
    FP = new_fp;
    // p is now just past the saved registers; bits 31:30 give back the 0 to 3 bytes that op_call
    // dropped to align the stack.
    SP = static_cast<int32_t>(p + ((static_cast<uint32_t>(w) >> 30) & 3));
    if (calls) {
        // A CALLS frame: remove the argument list too.
        int32_t count = vax_read_l(static_cast<uint32_t>(SP), acc) & 0xFF;
        SP += 4 + 4 * count;
    }
    PSL = (PSL & ~0xF0) | (w & 0xF0);
    pcq_push(cpu_instr_pc);
    PC = new_pc;   // the mode stays: the prefetch's page stays valid
    return w & CC_MASK;
}

void op_push_registers(int32_t mask, int32_t acc)
{
    // An empty mask must not probe the stack, as that could fault for an instruction that pushes
    // nothing.
    if (!mask)
        return;
    int32_t wacc = write_mask_of(acc);
    // At most 15 longwords are pushed, so they touch at most two pages: this probe checks the
    // lower one and the first write the upper one. SP itself is stored only at the end, so a fault
    // leaves it as it was.
    vax_probe_access(static_cast<uint32_t>(SP - 4 * register_count(mask)), wacc);
    auto sp = static_cast<uint32_t>(SP);
    // R14 is pushed as it stood before the instruction.
    for (int r = 14; r >= 0; --r)
        if (mask & (1 << r)) {
            // Mask 0x0006 pushes R2 and then R1, so R1 ends at the lowest address and
            // op_pop_registers gets it back first.
            sp -= 4;
            vax_write_l(sp, R[r], wacc);
        }
    SP = static_cast<int32_t>(sp);
}

void op_pop_registers(int32_t mask, int32_t acc)
{
    if (!mask)
        return;
    // Probes the last byte to be popped, so that a fault in a second page comes before the first
    // register is loaded.
    vax_probe_access(static_cast<uint32_t>(SP + 4 * register_count(mask) - 1), acc);
    for (int r = 0; r < 14; ++r)
        if (mask & (1 << r)) {
            R[r] = vax_read_l(static_cast<uint32_t>(SP), acc);
            SP += 4;
        }
    // SP has to come last, since the loop still needs the old one to find the other registers. The
    // popped value replaces SP and is not stepped by 4.
    if (mask & 0x4000)
        SP = vax_read_l(static_cast<uint32_t>(SP), acc);
}

// ---------------------------------------------------------------------------
// Queues

namespace {

// N compares the links as signed numbers and C as unsigned: a = 0xFFFFFFF0 with b = 0x10 sets N
// but not C. V is left to the caller.
int32_t compare_links(int32_t a, int32_t b)
{
    return (a < b ? CC_N : 0) | (a == b ? CC_Z : 0) |
           (static_cast<uint32_t>(a) < static_cast<uint32_t>(b) ? CC_C : 0);
}

uint32_t at(int32_t base, int32_t offset)
{
    return static_cast<uint32_t>(base + offset);
}

// A write probe on the main path of a self-relative queue instruction: on
// failure the interlock is released before the fault is raised.
void probe_or_release(uint32_t va, int32_t header, int32_t link, int32_t wacc)
{
    // The test reports failure without raising it, which leaves time to put back link, the
    // header's value before the interlock was set. The probe after it then meets the same failure
    // and raises the fault.
    int32_t status;
    if (vax_test_translation(va, wacc, &status) < 0) {
        vax_write_l(static_cast<uint32_t>(header), link, wacc);
        vax_probe_access(va, wacc);
    }
}

// For a link found misaligned after the interlock was taken: the header gets its old value back
// first, or the queue would look busy for ever.
[[noreturn]] void release_and_fault(int32_t header, int32_t link, int32_t wacc)
{
    vax_write_l(static_cast<uint32_t>(header), link, wacc);
    reserved_operand_fault();
}

// Header checks of REMQHI and REMQTI; returns the header's forward link.
int32_t remq_header_link(const int32_t *op, int32_t wacc)
{
    int32_t header = op[0];
    // The header must lie on an 8-byte boundary, and the removed entry's address may not be stored
    // over the header itself.
    if ((header & 7) || (op[1] < 0 && op[2] == header))
        reserved_operand_fault();
    int32_t a = vax_read_l(static_cast<uint32_t>(header), wacc);
    // Bits 2:1 of a link must be zero. Bit 0 is the interlock and is left for the caller to test.
    if (a & 6)
        reserved_operand_fault();
    return a;
}

// A register destination, with op[1] nonnegative, needs no check. A memory one is probed before
// the links change, so that its fault finds the queue still whole.
void probe_destination(const int32_t *op, int32_t wacc)
{
    if (op[1] < 0)
        vax_probe_access(static_cast<uint32_t>(op[2]), wacc);
}

}  // namespace

// Links here are absolute addresses, forward at +0 and backward at +4. The predecessor is read
// with the write mask and the other places are probed before the queue changes; the entry's own
// first longword is simply the first write.
int32_t op_insque(const int32_t *op, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t entry = op[0], pred = op[1];
    int32_t succ = vax_read_l(static_cast<uint32_t>(pred), wacc);
    vax_probe_access(at(succ, 4), wacc);
    vax_probe_access(at(entry, 4), wacc);
    vax_write_l(static_cast<uint32_t>(entry), succ, wacc);
    vax_write_l(at(entry, 4), pred, wacc);
    vax_write_l(at(succ, 4), entry, wacc);
    vax_write_l(static_cast<uint32_t>(pred), entry, wacc);
    // The links are equal, setting Z, when the entry is the first in the queue.
    return compare_links(succ, pred);
}

int32_t op_remque(const int32_t *op, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t entry = op[0];
    int32_t flink = vax_read_l(static_cast<uint32_t>(entry), acc);
    int32_t blink = vax_read_l(at(entry, 4), acc);
    // Taken from the links as they were: equal ones set Z, which means that the queue is empty
    // once this entry is gone.
    int32_t cc = compare_links(flink, blink);
    if (entry == blink) {
        cc |= CC_V;   // the queue was empty: nothing is unlinked
    } else {
        vax_probe_access(at(flink, 4), wacc);
        probe_destination(op, wacc);
        vax_write_l(static_cast<uint32_t>(blink), flink, wacc);
        vax_write_l(at(flink, 4), blink, wacc);
    }
    // The entry's address is stored last, and also when nothing was unlinked.
    vax_write_operand(op[1], op[2], entry, 4, acc);
    return cc;
}

static void check_insert_operands(int32_t entry, int32_t header)
{
    // ORing the two addresses tests both for 8-byte alignment at once: 0x1000 with 0x1004 leaves 4
    // and faults.
    if (entry == header || ((entry | header) & 7))
        reserved_operand_fault();
}

// Links are self-relative: each holds its target's address minus that of its own entry. Inserting
// 0x1040 into an empty queue at 0x1000 stores 0x40 in both header links and -0x40 in both entry
// links.
int32_t op_insqhi(const int32_t *op, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t entry = op[0], header = op[1];
    check_insert_operands(entry, header);
    int32_t a = vax_read_l(static_cast<uint32_t>(header), wacc);
    if (a & 6)
        reserved_operand_fault();
    if (a & 1)
        return CC_C;   // interlock busy
    // The entry is probed before the interlock is taken, so a fault here has nothing to release.
    vax_probe_access(static_cast<uint32_t>(entry), wacc);
    vax_write_l(static_cast<uint32_t>(header), a | 1, wacc);
    int32_t t = header + a;
    probe_or_release(static_cast<uint32_t>(t), header, a, wacc);
    vax_write_l(at(t, 4), entry - t, wacc);
    vax_write_l(static_cast<uint32_t>(entry), t - entry, wacc);
    vax_write_l(at(entry, 4), header - entry, wacc);
    // This must be the last write: both addresses are multiples of 8, so the new link has bit 0
    // clear and frees the interlock.
    vax_write_l(static_cast<uint32_t>(header), entry - header, wacc);
    return t == header ? CC_Z : 0;
}

int32_t op_insqti(const int32_t *op, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t entry = op[0], header = op[1];
    check_insert_operands(entry, header);
    int32_t a = vax_read_l(static_cast<uint32_t>(header), wacc);
    if (a & 6)
        reserved_operand_fault();
    if (a & 1)
        return CC_C;
    // In an empty queue head and tail are the same place. The hand-over comes before the interlock
    // is set, as op_insqhi would otherwise report the queue busy.
    if (a == 0)
        return op_insqhi(op, acc);
    vax_probe_access(static_cast<uint32_t>(entry), wacc);
    vax_write_l(static_cast<uint32_t>(header), a | 1, wacc);
    // The backward link is read only under the interlock. For a queue at 0x1000 whose one entry is
    // 0x1040, it is 0x40 and t is 0x1040.
    int32_t t = header + vax_read_l(at(header, 4), wacc);
    if (t & 7)
        release_and_fault(header, a, wacc);
    probe_or_release(static_cast<uint32_t>(t), header, a, wacc);
    vax_write_l(static_cast<uint32_t>(entry), header - entry, wacc);
    vax_write_l(at(entry, 4), t - entry, wacc);
    vax_write_l(static_cast<uint32_t>(t), entry - t, wacc);
    vax_write_l(at(header, 4), entry - header, wacc);
    // Inserting at the tail leaves the header's forward link alone, so writing back the old value
    // only clears the interlock.
    vax_write_l(static_cast<uint32_t>(header), a, wacc);
    return 0;
}

int32_t op_remqhi(const int32_t *op, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t header = op[0];
    int32_t a = remq_header_link(op, wacc);
    if (a & 1)
        return CC_V | CC_C;
    // An empty queue takes no interlock; the destination gets the header's address, and V says
    // that nothing was removed.
    if (a == 0) {
        vax_write_operand(op[1], op[2], header, 4, acc);
        return CC_Z | CC_V;
    }
    probe_destination(op, wacc);
    vax_write_l(static_cast<uint32_t>(header), a | 1, wacc);
    int32_t t = header + a;
    probe_or_release(static_cast<uint32_t>(t), header, a, wacc);
    // With entries 0x1040 and 0x1080 behind a header at 0x1000, t is 0x1040 and its link 0x40
    // leads to n = 0x1080. The header's link then becomes 0x80, and n's backward link -0x80.
    int32_t n = t + vax_read_l(static_cast<uint32_t>(t), wacc);
    if (n & 7)
        release_and_fault(header, a, wacc);
    probe_or_release(at(n, 4), header, a, wacc);
    vax_write_l(at(n, 4), header - n, wacc);
    vax_write_l(static_cast<uint32_t>(header), n - header, wacc);
    vax_write_operand(op[1], op[2], t, 4, acc);
    // If the successor is the header, the entry removed was the last one.
    return n == header ? CC_Z : 0;
}

int32_t op_remqti(const int32_t *op, int32_t acc)
{
    int32_t wacc = write_mask_of(acc);
    int32_t header = op[0];
    int32_t a = remq_header_link(op, wacc);
    if (a & 1)
        return CC_V | CC_C;
    if (a == 0) {
        vax_write_operand(op[1], op[2], header, 4, acc);
        return CC_Z | CC_V;
    }
    probe_destination(op, wacc);
    vax_write_l(static_cast<uint32_t>(header), a | 1, wacc);
    int32_t blink = vax_read_l(at(header, 4), wacc);
    // Both offsets count from the header, so equal ones mean that its first and last entry are the
    // same. The interlock must be cleared before op_remqhi, which tests it again.
    if (blink == a) {
        // One entry: removing the tail is removing the head.
        vax_write_l(static_cast<uint32_t>(header), a, wacc);
        return op_remqhi(op, acc);
    }
    int32_t t = header + blink;
    if (t & 7)
        release_and_fault(header, a, wacc);
    probe_or_release(at(t, 4), header, a, wacc);
    // p is the entry before the tail and becomes the new tail. Its link is checked and its page
    // probed before any link changes.
    int32_t p = t + vax_read_l(at(t, 4), wacc);
    if (p & 7)
        release_and_fault(header, a, wacc);
    probe_or_release(static_cast<uint32_t>(p), header, a, wacc);
    vax_write_l(static_cast<uint32_t>(p), header - p, wacc);
    vax_write_l(at(header, 4), p - header, wacc);
    vax_write_l(static_cast<uint32_t>(header), a, wacc);
    vax_write_operand(op[1], op[2], t, 4, acc);
    // Z can't apply here: the single-entry case went to op_remqhi, so at least one entry remains.
    return 0;
}
