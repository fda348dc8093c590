// Memory access of the VAX processor: virtual reads and writes through the
// translation buffer, the never-faulting translation probe, and physical
// access to memory and, above the memory size, to the board's I/O space.
//
// Access masks: read 1 << mode (K 1, E 2, S 4, U 8); write the read mask
// shifted left by four.  Faults call cpu_abort with ABORT_ACCESS_VIOLATION
// or ABORT_TRANSLATION_NOT_VALID after setting cpu_abort_param (bit 0
// length violation, bit 1 the fault concerns the PTE, bit 2 write) and
// cpu_abort_va.
//
// The hot path is inline: with memory management off a read is a mask and a
// bounds test; with it on, a TB lookup (one index, a tag compare and a test
// of the access bits folded into the entry).  Misses, unaligned accesses
// and I/O space go out of line.
#pragma once

#include <cstdint>

#include "vax/vax_cpu.h"

// ---------------------------------------------------------------------------
// Translation buffer

struct TB_ENTRY {
    int32_t tag;   // (va >> 9) & 0x3FFFFF; -1 empty
    int32_t pte;   // PFN << 9 | bit 8 modify known | bits 7:0 access granted
};

constexpr int TB_SIZE = 4096;
constexpr int32_t TB_TAG_MASK = 0x3FFFFF;
constexpr int32_t TB_MODIFIED = 0x100;
constexpr int32_t TB_PFN_MASK = 0x3FFFFE00;

// The two halves: [0] process space (bit 31 clear), [1] system space.
extern TB_ENTRY tb_halves[2][TB_SIZE];
inline TB_ENTRY *const tb_process = tb_halves[0];
inline TB_ENTRY *const tb_system = tb_halves[1];

// PTE fields and the protection table (PTE bits 30:27 -> TB access bits).
constexpr uint32_t PTE_VALID = 0x80000000u;
constexpr uint32_t PTE_MODIFY = 0x04000000u;
constexpr int PTE_V_PROT = 27;
constexpr uint32_t PTE_PFN = 0x001FFFFFu;
extern const int32_t protection_access_table[16];

// Probe status codes of vax_test_translation.
constexpr int32_t PROBE_ACCESS_VIOLATION = 0;
constexpr int32_t PROBE_LENGTH_VIOLATION = 1;
constexpr int32_t PROBE_PTE_ACCESS_VIOLATION = 2;
constexpr int32_t PROBE_PTE_LENGTH_VIOLATION = 3;
constexpr int32_t PROBE_TRANSLATION_NOT_VALID = 4;
constexpr int32_t PROBE_INTERNAL_ERROR = 5;
constexpr int32_t PROBE_PTE_TRANSLATION_NOT_VALID = 6;
constexpr int32_t PROBE_OK = 7;

// Fault parameter bits.
constexpr int32_t MM_PARAM_LENGTH = 1;
constexpr int32_t MM_PARAM_PTE = 2;
constexpr int32_t MM_PARAM_WRITE = 4;

// Fills the entry for va from the page tables.  With status non-null the
// fill probes: it stores a probe status instead of faulting and returns an
// empty entry on failure.
TB_ENTRY tb_fill(uint32_t va, int32_t acc, int32_t *status);
// Recomputes the biased page-table registers from P0BR ... SLR.
void tb_load_map_registers();
// Empties the entry va selects in its half (TBIS).
void tb_invalidate_entry(uint32_t va);
// 1 when the entry va selects holds va's tag (TBCHK).
int32_t tb_check_entry(uint32_t va);
// Empties one half or both.
void tb_invalidate_process();
void tb_invalidate_all();

extern DEVICE tlb_dev;

// ---------------------------------------------------------------------------
// Translation

// Physical address of va, or -1; never faults (status gets a probe code).
int32_t vax_test_translation(uint32_t va, int32_t acc, int32_t *status);

extern int32_t cpu_last_va;

// Physical address of a virtual access through the TB.  A hit needs the
// tag, an access bit in common with the mask and, for a write mask (any of
// bits 7:4), the entry's modify bit; anything else refills the entry.
inline bool tb_entry_misses(const TB_ENTRY &e, uint32_t va, int32_t acc)
{
    int32_t needs_modify = ((acc & 0xF0) + 0xF0) & TB_MODIFIED;
    return e.tag != static_cast<int32_t>((va >> 9) & TB_TAG_MASK) || !(e.pte & acc) ||
           (~e.pte & needs_modify);
}

inline uint32_t tb_lookup(uint32_t va, int32_t acc)
{
    const TB_ENTRY &e = tb_halves[va >> 31][(va >> 9) & (TB_SIZE - 1)];
    int32_t pte = tb_entry_misses(e, va, acc) ? tb_fill(va, acc, nullptr).pte : e.pte;
    return (static_cast<uint32_t>(pte) & TB_PFN_MASK) | (va & 0x1FF);
}

// Physical address of a virtual access (faults on failure).
inline uint32_t vax_translate(uint32_t va, int32_t acc)
{
    return MAPEN ? tb_lookup(va, acc) : (va & 0x3FFFFFFF);
}

// ---------------------------------------------------------------------------
// Physical access (any address: memory below the memory size, the board's
// I/O space above it)

int32_t vax_read_physical_byte(uint32_t pa);
int32_t vax_read_physical_word(uint32_t pa);            // pa even
int32_t vax_read_physical_long(uint32_t pa);            // pa aligned
int32_t vax_read_physical_part(uint32_t pa, int32_t n); // 1..3 bytes in a longword
void vax_write_physical_byte(uint32_t pa, int32_t value);
void vax_write_physical_word(uint32_t pa, int32_t value);
void vax_write_physical_long(uint32_t pa, int32_t value);
void vax_write_physical_part(uint32_t pa, int32_t value, int32_t n);

// ---------------------------------------------------------------------------
// Virtual access

// Out-of-line paths: unaligned accesses, I/O space, page crossings.
int32_t vax_read_slow(uint32_t va, uint32_t pa, int32_t len, int32_t acc);
void vax_write_slow(uint32_t va, uint32_t pa, int32_t value, int32_t len, int32_t acc);

// Reads 1, 2 or 4 bytes at va (value zero-extended).
inline int32_t vax_read_virtual(uint32_t va, int32_t len, int32_t acc)
{
    cpu_last_va = static_cast<int32_t>(va);
    uint32_t pa = vax_translate(va, acc);
    if (pa < cpu_memory_size && !(pa & (len - 1))) {
        uint32_t lw = cpu_memory[pa >> 2];
        if (len == 4)
            return static_cast<int32_t>(lw);
        lw >>= (pa & 3) * 8;
        return static_cast<int32_t>(len == 1 ? (lw & 0xFF) : (lw & 0xFFFF));
    }
    return vax_read_slow(va, pa, len, acc);
}

// Writes the low 1, 2 or 4 bytes of value at va.
inline void vax_write_virtual(uint32_t va, int32_t value, int32_t len, int32_t acc)
{
    cpu_last_va = static_cast<int32_t>(va);
    uint32_t pa = vax_translate(va, acc);
    if (pa < cpu_memory_size && !(pa & (len - 1))) {
        uint32_t &lw = cpu_memory[pa >> 2];
        if (len == 4) {
            lw = static_cast<uint32_t>(value);
            return;
        }
        uint32_t shift = (pa & 3) * 8;
        uint32_t mask = (len == 1 ? 0xFFu : 0xFFFFu) << shift;
        lw = (lw & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
        return;
    }
    vax_write_slow(va, pa, value, len, acc);
}

inline int32_t vax_read_b(uint32_t va, int32_t acc) { return vax_read_virtual(va, 1, acc); }
inline int32_t vax_read_w(uint32_t va, int32_t acc) { return vax_read_virtual(va, 2, acc); }
inline int32_t vax_read_l(uint32_t va, int32_t acc) { return vax_read_virtual(va, 4, acc); }
inline void vax_write_b(uint32_t va, int32_t v, int32_t acc) { vax_write_virtual(va, v, 1, acc); }
inline void vax_write_w(uint32_t va, int32_t v, int32_t acc) { vax_write_virtual(va, v, 2, acc); }
inline void vax_write_l(uint32_t va, int32_t v, int32_t acc) { vax_write_virtual(va, v, 4, acc); }

// Host address of the n bytes at va (va longword aligned, n a multiple of 4
// from 4 to 512), when they lie in one page of plain memory that the mask
// reaches with memory management off or through a TB hit; nullptr
// otherwise, and the caller takes the ordinary accesses, which fill the TB
// or fault.  Never faults.  Lets a routine that moves several longwords of
// one frame check the page once.
inline uint32_t *vax_host_longwords(uint32_t va, uint32_t n, int32_t acc)
{
    if ((va & 3) || (va & 0x1FF) + n > 512)
        return nullptr;
    uint32_t pa;
    if (MAPEN) {
        const TB_ENTRY &e = tb_halves[va >> 31][(va >> 9) & (TB_SIZE - 1)];
        if (tb_entry_misses(e, va, acc))
            return nullptr;
        pa = (static_cast<uint32_t>(e.pte) & TB_PFN_MASK) | (va & 0x1FF);
    } else {
        pa = va & 0x3FFFFFFF;
    }
    if (pa + n > cpu_memory_size)
        return nullptr;
    return cpu_memory + (pa >> 2);
}

// Probes va with the given mask and faults as an access would (translation
// only; nothing is read or written).  Used before multi-part writes so that
// a fault leaves memory unchanged.
void vax_probe_access(uint32_t va, int32_t acc);
