// Memory management: the translation buffer and its fill from the page
// tables, the translation probe, physical access and the out-of-line paths
// of virtual access; the TLB device.

#include "vax/vax_mmu.h"

#include "framework/scp.h"
#include "vax/board.h"

// The first index is bit 31 of the virtual address: 0 for the process regions, 1 for system space.
TB_ENTRY tb_halves[2][TB_SIZE];
int32_t cpu_last_va;

// Indexed by a PTE's protection field in pte_to_entry. The bits line up with the access masks, so
// a single AND decides a reference; tb_fill takes bits 7:4 of such a mask as write access.
const int32_t protection_access_table[16] = {
    0x00, 0x00, 0x11, 0x01, 0xFF, 0x33, 0x13, 0x03,
    0x77, 0x37, 0x17, 0x07, 0x7F, 0x3F, 0x1F, 0x0F,
};

// The page-table registers biased so that one index formula serves all
// three regions: pti = (va >> 7) & ~3 is the page number times four plus
// 0x800000 for P1 and 0x1000000 for S addresses.
static uint32_t p0_base, p0_length, p1_base, p1_length, s_base, s_length;

// tb_fill uses only these copies, so this must run again after a change to any of the six
// registers, or fills go on with the old tables.
void tb_load_map_registers()
{
    p0_base = static_cast<uint32_t>(P0BR) & ~3u;
    p0_length = static_cast<uint32_t>(P0LR) * 4;
    // Subtracting the region's bias here saves doing it on each fill. For va 0x40000200, pti is
    // 0x800004, and p1_base + pti comes to P1BR + 4.
    p1_base = (static_cast<uint32_t>(P1BR) - 0x800000u) & ~3u;
    p1_length = static_cast<uint32_t>(P1LR) * 4 + 0x800000u;
    s_base = (static_cast<uint32_t>(SBR) - 0x1000000u) & ~3u;
    s_length = static_cast<uint32_t>(SLR) * 4 + 0x1000000u;
}

// A real tag comes from va >> 9 and has at most 23 bits, so the tag -1 matches no address.
static void tb_empty_half(TB_ENTRY *half)
{
    for (int i = 0; i < TB_SIZE; ++i)
        half[i] = TB_ENTRY{-1, -1};
}

// Emptying TB entries also drops the page the instruction prefetch holds,
// whose translation may be among them.
void tb_invalidate_process()
{
    tb_empty_half(tb_process);
    cpu_flush_prefetch();
}

void tb_invalidate_all()
{
    tb_empty_half(tb_process);
    tb_empty_half(tb_system);
    cpu_flush_prefetch();
}

// Each page has just one possible slot, chosen by the low bits of its page number, so pages that
// share it displace each other. Address 0x80000200 goes to entry 1 of the system half.
static TB_ENTRY &tb_slot(uint32_t va)
{
    return tb_halves[va >> 31][(va >> 9) & (TB_SIZE - 1)];
}

static int32_t tb_tag(uint32_t va)
{
    return static_cast<int32_t>((va >> 9) & TB_TAG_MASK);
}

void tb_invalidate_entry(uint32_t va)
{
    // The slot is emptied without comparing tags, so another page that happens to be there is
    // dropped too; it is simply filled again when needed.
    tb_slot(va) = TB_ENTRY{-1, -1};
    cpu_flush_prefetch();
}

// Tells only whether the page is cached, not whether an access to it is allowed.
int32_t tb_check_entry(uint32_t va)
{
    return tb_slot(va).tag == tb_tag(va) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Physical access

static uint32_t part_mask(int32_t n)
{
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined. For n
    // = 3 the mask is 0xFFFFFF.
    return n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
}

int32_t vax_read_physical_long(uint32_t pa)
{
    // Addresses below cpu_memory_size are memory and the rest belong to the board. The memory
    // index drops the two low address bits.
    if (pa < cpu_memory_size)
        return static_cast<int32_t>(cpu_memory[pa >> 2]);
    return board_io_read(pa, 4);
}

int32_t vax_read_physical_byte(uint32_t pa)
{
    uint32_t shift = (pa & 3) * 8;
    if (pa < cpu_memory_size)
        return static_cast<int32_t>((cpu_memory[pa >> 2] >> shift) & 0xFF);
    // Board data is shifted just like memory data, so a byte is expected in its own place within
    // the longword: for an address ending in 3, in bits 31:24.
    return static_cast<int32_t>((static_cast<uint32_t>(board_io_read(pa, 1)) >> shift) & 0xFF);
}

int32_t vax_read_physical_word(uint32_t pa)
{
    // Only bit 1 of the address counts, so the word must be aligned; vax_read_slow sends odd
    // addresses through vax_read_physical_part.
    uint32_t shift = (pa & 2) * 8;
    if (pa < cpu_memory_size)
        return static_cast<int32_t>((cpu_memory[pa >> 2] >> shift) & 0xFFFF);
    return static_cast<int32_t>((static_cast<uint32_t>(board_io_read(pa, 2)) >> shift) & 0xFFFF);
}

// The n bytes must lie within one longword; callers split an access that runs past it.
int32_t vax_read_physical_part(uint32_t pa, int32_t n)
{
    uint32_t shift = (pa & 3) * 8;
    uint32_t lw = pa < cpu_memory_size ? cpu_memory[pa >> 2]
                                       : static_cast<uint32_t>(board_io_read_partial(pa, n));
    return static_cast<int32_t>((lw >> shift) & part_mask(n));
}

// Replaces n bytes and keeps their neighbours: at byte offset 1 with n = 2 the shift is 8 and the
// mask 0xFFFF00.
static void merge_memory(uint32_t pa, int32_t value, int32_t n)
{
    uint32_t shift = (pa & 3) * 8;
    uint32_t mask = part_mask(n) << shift;
    uint32_t &lw = cpu_memory[pa >> 2];
    lw = (lw & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
}

void vax_write_physical_long(uint32_t pa, int32_t value)
{
    if (pa < cpu_memory_size)
        cpu_memory[pa >> 2] = static_cast<uint32_t>(value);
    else
        board_io_write(pa, value, 4);
}

void vax_write_physical_byte(uint32_t pa, int32_t value)
{
    if (pa < cpu_memory_size)
        merge_memory(pa, value, 1);
    else
        board_io_write(pa, value, 1);
}

void vax_write_physical_word(uint32_t pa, int32_t value)
{
    if (pa < cpu_memory_size)
        merge_memory(pa, value, 2);
    else
        board_io_write(pa, value, 2);
}

void vax_write_physical_part(uint32_t pa, int32_t value, int32_t n)
{
    if (pa < cpu_memory_size)
        merge_memory(pa, value, n);
    else
        board_io_write_partial(pa, value, n);
}

// ---------------------------------------------------------------------------
// TB fill

// A failed fill: in probe mode the status and an empty entry; otherwise the
// fault.
static TB_ENTRY fill_fails(int32_t *status, int32_t probe_code, int32_t abort_code,
                           int32_t param, uint32_t va)
{
    // A status pointer marks a probe, which gets a code back. Without one, the fault's parameter
    // and address are stored first, because cpu_abort does not come back here.
    if (status) {
        *status = probe_code;
        return TB_ENTRY{0, 0};
    }
    cpu_abort_param = param;
    cpu_abort_va = static_cast<int32_t>(va);
    cpu_abort(abort_code);
}

// Packs the page address and the access bits into one word: frame 0x123 becomes 0x24600, leaving
// the low nine bits free for the rights.
static int32_t pte_to_entry(uint32_t pte)
{
    return static_cast<int32_t>((pte & PTE_PFN) << 9) |
           protection_access_table[(pte >> PTE_V_PROT) & 0xF];
}

// Finds the PTE's physical address, then checks protection and validity and caches the result. A
// system PTE is reached directly, while a process PTE is itself in virtual memory and may need a
// second lookup.
TB_ENTRY tb_fill(uint32_t va, int32_t acc, int32_t *status)
{
    int32_t w = (acc & 0xF0) ? MM_PARAM_WRITE : 0;
    // The page number times four, the offset of a longword PTE in its table, with the region's
    // bias still included.
    uint32_t pti = (va >> 7) & ~3u;
    uint32_t pte_address;

    if (va & 0x80000000u) {
        if (pti >= s_length)
            return fill_fails(status, PROBE_LENGTH_VIOLATION, ABORT_ACCESS_VIOLATION,
                              w | MM_PARAM_LENGTH, va);
        pte_address = (pti + s_base) & 0x3FFFFFFF;
    } else {
        uint32_t base;
        if (va & 0x40000000u) {
            // The test is reversed for P1, which grows downward: the pages below the length are
            // the ones that do not exist.
            if (pti < p1_length)
                return fill_fails(status, PROBE_LENGTH_VIOLATION, ABORT_ACCESS_VIOLATION,
                                  w | MM_PARAM_LENGTH, va);
            base = p1_base;
        } else {
            if (pti >= p0_length)
                return fill_fails(status, PROBE_LENGTH_VIOLATION, ABORT_ACCESS_VIOLATION,
                                  w | MM_PARAM_LENGTH, va);
            base = p0_base;
        }
        // The process PTE lives at a system virtual address.
        uint32_t a = base + pti;
        if (!(a & 0x80000000u)) {
            // A probe from the command prompt has no abort point to go to:
            // it fails cleanly instead of stopping a run that is not there.
            if (status && !cpu_abort_point_active) {
                *status = PROBE_INTERNAL_ERROR;
                return TB_ENTRY{0, 0};
            }
            cpu_abort(STOP_PROCESS_PTE_IN_P0_P1);
        }
        // The page holding the process PTE is looked up in the system half, and on a miss filled
        // from the system page table. Only its length and validity are checked here, not its
        // protection.
        TB_ENTRY &system_entry = tb_slot(a);
        if (system_entry.tag != tb_tag(a)) {
            uint32_t spti = (a >> 7) & ~3u;
            if (spti >= s_length)
                return fill_fails(status, PROBE_PTE_LENGTH_VIOLATION, ABORT_ACCESS_VIOLATION,
                                  w | MM_PARAM_PTE | MM_PARAM_LENGTH, va);
            uint32_t spte =
                static_cast<uint32_t>(vax_read_physical_long((spti + s_base) & 0x3FFFFFFF));
            if (!(spte & PTE_VALID))
                return fill_fails(status, PROBE_PTE_TRANSLATION_NOT_VALID,
                                  ABORT_TRANSLATION_NOT_VALID, w | MM_PARAM_PTE, va);
            system_entry = TB_ENTRY{tb_tag(a), pte_to_entry(spte)};
        }
        pte_address = (static_cast<uint32_t>(system_entry.pte) & TB_PFN_MASK) | (a & 0x1FF);
    }

    uint32_t pte = static_cast<uint32_t>(vax_read_physical_long(pte_address));
    TB_ENTRY entry{tb_tag(va), pte_to_entry(pte)};
    // Protection is checked before validity.
    if (!(entry.pte & acc))
        return fill_fails(status, PROBE_ACCESS_VIOLATION, ABORT_ACCESS_VIOLATION, w, va);
    if (!(pte & PTE_VALID))
        return fill_fails(status, PROBE_TRANSLATION_NOT_VALID, ABORT_TRANSLATION_NOT_VALID, w,
                          va);
    // A write sets the modify bit in the PTE in memory, and stores it only if it was still clear.
    if (w) {
        if (!(pte & PTE_MODIFY))
            vax_write_physical_long(pte_address, static_cast<int32_t>(pte | PTE_MODIFY));
        entry.pte |= TB_MODIFIED;
    }
    // The slot is replaced only after every check has passed, so a failed reference leaves its old
    // entry in place.
    tb_slot(va) = entry;
    return entry;
}

int32_t vax_test_translation(uint32_t va, int32_t acc, int32_t *status)
{
    *status = PROBE_OK;
    // With mapping off, the physical address is simply the low 30 bits of the virtual one.
    if (!MAPEN)
        return static_cast<int32_t>(va & 0x3FFFFFFF);
    const TB_ENTRY &e = tb_slot(va);
    int32_t pte = e.pte;
    // A cached page that lacks the right asked for also goes to tb_fill, which works out the exact
    // status.
    if (e.tag != tb_tag(va) || !(pte & acc)) {
        pte = tb_fill(va, acc, status).pte;
        if (*status != PROBE_OK)
            return -1;
    }
    return static_cast<int32_t>((static_cast<uint32_t>(pte) & TB_PFN_MASK) | (va & 0x1FF));
}

// Wanted only for the fault that the translation raises; the address is dropped.
void vax_probe_access(uint32_t va, int32_t acc)
{
    (void)vax_translate(va, acc);
}

// ---------------------------------------------------------------------------
// Virtual access: the out-of-line cases

// Physical address of the second longword of an unaligned access.
static uint32_t second_address(uint32_t va, uint32_t pa, int32_t len, int32_t acc)
{
    // Only an access that crosses a 512-byte page needs a second translation: four bytes at page
    // offset 0x1FE reach 514. The address va + len is then in the next page, and the masked offset
    // comes to 0.
    if (MAPEN && (va & 0x1FF) + static_cast<uint32_t>(len) > 512)
        return (tb_lookup(va + static_cast<uint32_t>(len), acc) & TB_PFN_MASK) |
               ((va + 4) & 0x1FC);
    return (pa + 4) & 0x3FFFFFFC;
}

int32_t vax_read_slow(uint32_t va, uint32_t pa, int32_t len, int32_t acc)
{
    // Lengths are 1, 2 or 4, so len - 1 masks the bits that must be zero in an aligned address. A
    // single byte always passes.
    if (!(pa & static_cast<uint32_t>(len - 1))) {
        if (len == 1)
            return vax_read_physical_byte(pa);
        if (len == 2)
            return vax_read_physical_word(pa);
        return vax_read_physical_long(pa);
    }
    uint32_t pa2 = second_address(va, pa, len, acc);
    int32_t k = static_cast<int32_t>(pa & 3);
    // The first longword supplies the low 4 - k bytes and the second the high k. For k = 3 that is
    // one byte, then three shifted left by 8. k is not 0 here, so the shift stays below 32.
    if (len == 4)
        return static_cast<int32_t>(
            static_cast<uint32_t>(vax_read_physical_part(pa, 4 - k)) |
            (static_cast<uint32_t>(vax_read_physical_part(pa2, k)) << (32 - 8 * k)));
    // A word at byte offset 1 still fits in one longword. The only other unaligned case is offset
    // 3, with one byte on each side.
    if (k == 1)
        return vax_read_physical_part(pa, 2);
    return vax_read_physical_part(pa, 1) | (vax_read_physical_part(pa2, 1) << 8);
}

void vax_write_slow(uint32_t va, uint32_t pa, int32_t value, int32_t len, int32_t acc)
{
    if (!(pa & static_cast<uint32_t>(len - 1))) {
        if (len == 1)
            vax_write_physical_byte(pa, value);
        else if (len == 2)
            vax_write_physical_word(pa, value);
        else
            vax_write_physical_long(pa, value);
        return;
    }
    // Both translations happen before any byte is written.
    uint32_t pa2 = second_address(va, pa, len, acc);
    int32_t k = static_cast<int32_t>(pa & 3);
    auto v = static_cast<uint32_t>(value);
    // The mirror of the read: the low 4 - k bytes go to the end of the first longword and the
    // remaining k to the start of the second.
    if (len == 4) {
        vax_write_physical_part(pa, static_cast<int32_t>(v & part_mask(4 - k)), 4 - k);
        vax_write_physical_part(pa2, static_cast<int32_t>((v >> (32 - 8 * k)) & part_mask(k)), k);
    } else if (k == 1) {
        vax_write_physical_part(pa, static_cast<int32_t>(v & 0xFFFF), 2);
    } else {
        vax_write_physical_byte(pa, static_cast<int32_t>(v & 0xFF));
        vax_write_physical_byte(pa2, static_cast<int32_t>((v >> 8) & 0xFF));
    }
}

// ---------------------------------------------------------------------------
// The TLB device: unit 0 shows the process half, unit 1 the system half;
// address n is entry n >> 1, its tag (even n) or its pte word (odd n).

static UNIT tlb_units[2] = {
    {.flags = UNITF_FIX_CAPACITY, .capacity = TB_SIZE * 2},
    {.flags = UNITF_FIX_CAPACITY, .capacity = TB_SIZE * 2},
};

static int32_t *tlb_word(sim_addr addr, UNIT *unit)
{
    if (addr >= TB_SIZE * 2 || !unit)
        return nullptr;
    // A unit other than the second one selects the process half. Address 5 is the pte word of
    // entry 2.
    TB_ENTRY &e = tb_halves[unit == &tlb_units[1] ? 1 : 0][addr >> 1];
    return (addr & 1) ? &e.pte : &e.tag;
}

static sim_status tlb_examine(sim_value *value, sim_addr addr, UNIT *unit, int32_t)
{
    int32_t *word = tlb_word(addr, unit);
    if (!word)
        return SCPE_NXM;
    if (value)
        *value = static_cast<uint32_t>(*word);
    return SCPE_OK;
}

static sim_status tlb_deposit(sim_value value, sim_addr addr, UNIT *unit, int32_t)
{
    int32_t *word = tlb_word(addr, unit);
    if (!word)
        return SCPE_NXM;
    *word = static_cast<int32_t>(value);
    // The prefetch may hold a page translated through the entry just changed, so it is dropped, as
    // when entries are emptied.
    cpu_flush_prefetch();
    return SCPE_OK;
}

static sim_status tlb_reset(DEVICE *)
{
    // Device reset empties both halves, so no translation from before it survives.
    tb_invalidate_all();
    return SCPE_OK;
}

static const char *tlb_description(DEVICE *)
{
    return "translation buffer";
}

DEVICE tlb_dev = {
    .name = "TLB",
    .units = tlb_units,
    .unit_count = 2,
    .addr_radix = 16,
    .addr_width = 24,
    .addr_step = 1,
    .data_radix = 16,
    .data_width = 32,
    .examine = tlb_examine,
    .deposit = tlb_deposit,
    .reset = tlb_reset,
    .description = tlb_description,
};
