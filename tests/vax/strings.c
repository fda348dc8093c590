/* Character-string instructions and the emulated-instruction trap, checked
 * on the guest: each case runs one instruction (strings_asm.s) and compares
 * memory, R0..R5 and the condition codes with the architecture's results.
 * Prints a line per failed check and returns the number of failures. */

#include <stddef.h>
#include <stdint.h>

#include "fmt.h"

/* Each str_ routine fills regs with seven longwords: R0..R5 as the instruction left them, then the
   PSL in regs[6]. */
int str_movc3(int len, const void *src, void *dst, int32_t *regs);
int str_movc5(int srclen, const void *src, int fill, int dstlen, void *dst, int32_t *regs);
int str_cmpc3(int len, const void *s1, const void *s2, int32_t *regs);
int str_cmpc5(int len1, const void *s1, int fill, int len2, const void *s2, int32_t *regs);
int str_locc(int ch, int len, const void *addr, int32_t *regs);
int str_skpc(int ch, int len, const void *addr, int32_t *regs);
int str_scanc(int len, const void *addr, const void *table, int mask, int32_t *regs);
int str_spanc(int len, const void *addr, const void *table, int mask, int32_t *regs);
void scb_init(void);
void mmu_on(void);
void mmu_off(void);
void page_invalidate(const void *address);
void emul_test(void);

/* Labels in the assembly code, declared as arrays so that the bare name is the address. The
   distance between these two is the length of the MOVC3 instruction in bytes. */
extern char str_movc3_instruction[], str_movc3_end[];
extern char emul_movp[], emul_movp_next[], emul_cvtpl_reg[], emul_cvtpl_mem[];
extern int32_t fault_count, fault_va, fault_psl, fault_regs[6];
extern int32_t emul_psl, emul_sp, emul_sp_after, emul_count, emul_frames[3][12];
extern int32_t emul_fpd_frame[2], emul_handler_psl, cvt_dst;
extern unsigned char packed_src[];

/* The condition codes are PSL bits 0 to 3. FPD, first part done, is bit 27 and marks an
   instruction that was interrupted after it had begun. */
enum { CC_C = 1, CC_V = 2, CC_Z = 4, CC_N = 8, PSL_FPD = 0x08000000 };

static int failures;
/* Name of the running case, printed by check() and check_bytes(). Set it before the first check of
   a case, or a failure is reported under the previous name. */
static const char *current;

static void check(const char *what, uint32_t got, uint32_t want)
{
    if (got != want) {
        fmt_printf("FAIL %s: %s = %x, expected %x\n", current, what, got, want);
        ++failures;
    }
}

/* The registers after an instruction: the first count of R0..R5 (those the
 * instruction defines) and cc, the PSL's low four bits. */
static void check_some_regs(const int32_t *regs, int count, const uint32_t *want, uint32_t cc)
{
    static const char *const names[6] = {"R0", "R1", "R2", "R3", "R4", "R5"};
    for (int i = 0; i < count; ++i)
        check(names[i], regs[i], want[i]);
    check("cc", regs[6] & 0xF, cc);
    /* A completed instruction must leave FPD clear, otherwise the next string instruction could be
       taken as a resumed one. */
    check("FPD", regs[6] & PSL_FPD, 0);
}

/* MOVC: all six registers. */
static void check_regs(const int32_t *regs, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3,
                       uint32_t r4, uint32_t r5, uint32_t cc)
{
    const uint32_t want[6] = {r0, r1, r2, r3, r4, r5};
    check_some_regs(regs, 6, want, cc);
}

/* CMPC, SCANC, SPANC: R0..R3; LOCC, SKPC: R0, R1. */
static void check_regs4(const int32_t *regs, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3,
                        uint32_t cc)
{
    const uint32_t want[4] = {r0, r1, r2, r3};
    check_some_regs(regs, 4, want, cc);
}

static void check_regs2(const int32_t *regs, uint32_t r0, uint32_t r1, uint32_t cc)
{
    const uint32_t want[2] = {r0, r1};
    check_some_regs(regs, 2, want, cc);
}

static void check_bytes(const unsigned char *got, const unsigned char *want, int n)
{
    /* Stops at the first wrong byte, so a bad move adds one line and one failure per call, not one
       for each byte. */
    for (int i = 0; i < n; ++i) {
        if (got[i] != want[i]) {
            fmt_printf("FAIL %s: byte %d = %x, expected %x\n", current, i, got[i], want[i]);
            ++failures;
            return;
        }
    }
}

/* Byte by byte through volatile pointers, so the compiler cannot turn the
 * reference itself into a string instruction. */
static void ref_move(unsigned char *dst, const unsigned char *src, int n, unsigned char *tmp)
{
    /* All of src is read before dst is written, which makes overlap harmless. tmp must hold n
       bytes and lie apart from both. */
    volatile unsigned char *t = tmp;
    for (int i = 0; i < n; ++i)
        t[i] = src[i];
    volatile unsigned char *d = dst;
    for (int i = 0; i < n; ++i)
        d[i] = t[i];
}

static void pattern(unsigned char *p, int n, int seed)
{
    volatile unsigned char *v = p;
    /* Neighbouring bytes differ by 7, so a move that is off by one shows. The sequence repeats
       only after 256 bytes. */
    for (int i = 0; i < n; ++i)
        v[i] = (unsigned char)(seed + i * 7);
}

/* Turns an address into the 32-bit value a register would hold, for comparison with regs. */
#define U(p) ((uint32_t)(uintptr_t)(p))

static unsigned char buf[4096], want[4096], tmp[4096], src[256], dst[256];
static int32_t regs[7];

static void movc_cases(void)
{
    current = "MOVC3 apart";
    pattern(src, 100, 1);
    str_movc3(100, src, dst, regs);
    check_bytes(dst, src, 100);
    /* After MOVC3, R1 and R3 point one past the source and the destination, the other four
       registers are 0 and only Z is set. */
    check_regs(regs, 0, U(src + 100), 0, U(dst + 100), 0, 0, CC_Z);

    /* Overlaps both ways give what a copy through a buffer gives. */
    static const struct { int from, to, len; } overlaps[] = {
        {0, 37, 200}, {37, 0, 200}, {1, 3, 1000}, {3, 1, 1000}, {0, 1, 9}, {5, 4, 13},
    };
    for (size_t i = 0; i < sizeof overlaps / sizeof overlaps[0]; ++i) {
        current = "MOVC3 overlap";
        pattern(buf, 2048, (int)i);
        pattern(want, 2048, (int)i);
        ref_move(want + overlaps[i].to, want + overlaps[i].from, overlaps[i].len, tmp);
        str_movc3(overlaps[i].len, buf + overlaps[i].from, buf + overlaps[i].to, regs);
        /* Compares all 2048 bytes, not just the moved range, so writes before or after the
           destination are caught too. */
        check_bytes(buf, want, 2048);
        check_regs(regs, 0, U(buf + overlaps[i].from + overlaps[i].len), 0,
                   U(buf + overlaps[i].to + overlaps[i].len), 0, 0, CC_Z);
    }

    current = "MOVC3 zero length";
    pattern(dst, 16, 9);
    pattern(want, 16, 9);
    str_movc3(0, src, dst, regs);
    check_bytes(dst, want, 16);
    /* With nothing to move, R1 and R3 keep the starting addresses. */
    check_regs(regs, 0, U(src), 0, U(dst), 0, 0, CC_Z);

    current = "MOVC5 fill";
    pattern(src, 10, 3);
    str_movc5(10, src, 0xAB, 30, dst, regs);
    check_bytes(dst, src, 10);
    for (int i = 0; i < 20; ++i)
        want[i] = 0xAB;
    check_bytes(dst + 10, want, 20);
    /* MOVC5 sets the condition codes from the two lengths, not from the data: 10 is below 30 both
       signed (N) and unsigned (C). */
    check_regs(regs, 0, U(src + 10), 0, U(dst + 30), 0, 0, CC_N | CC_C);

    current = "MOVC5 long source";
    pattern(dst, 40, 0);
    pattern(want, 40, 0);
    pattern(src, 30, 5);
    ref_move(want, src, 10, tmp);
    str_movc5(30, src, 0xAB, 10, dst, regs);
    check_bytes(dst, want, 40);
    /* R0 is the number of source bytes left unmoved: 30 - 10 = 20. R1 stops after the tenth byte,
       and the longer source clears all four codes. */
    check_regs(regs, 20, U(src + 10), 0, U(dst + 10), 0, 0, 0);

    current = "MOVC5 equal lengths";
    str_movc5(12, src, 0, 12, dst, regs);
    check_regs(regs, 0, U(src + 12), 0, U(dst + 12), 0, 0, CC_Z);

    current = "MOVC5 only fill";
    /* An odd start address and an odd length, 17. R3 ends at dst + 1 + 17 = dst + 18, while R1
       never leaves src. */
    str_movc5(0, src, 0x5C, 17, dst + 1, regs);
    for (int i = 0; i < 17; ++i)
        want[i] = 0x5C;
    check_bytes(dst + 1, want, 17);
    check_regs(regs, 0, U(src), 0, U(dst + 18), 0, 0, CC_N | CC_C);

    current = "MOVC5 empty destination";
    pattern(dst, 8, 2);
    pattern(want, 8, 2);
    str_movc5(5, src, 0x5C, 0, dst, regs);
    check_bytes(dst, want, 8);
    check_regs(regs, 5, U(src), 0, U(dst), 0, 0, 0);

    /* 0x8000 is negative as a signed word: N without C. */
    current = "MOVC5 signed lengths";
    /* Only 16 source bytes are moved, so the 256-byte src is enough in spite of the length.
       Unsigned, 0x8000 is above 16, so C stays clear. */
    str_movc5(0x8000, src, 0, 16, dst, regs);
    check_regs(regs, 0x8000 - 16, U(src + 16), 0, U(dst + 16), 0, 0, CC_N);
}

static void compare_cases(void)
{
    static unsigned char s1[16] = "abcdeXghij", s2[16] = "abcde\x90ghij";
    /* Replaces the 'X', so that the strings differ at index 5 only: 0x10 in s1, 0x90 in s2. */
    s1[5] = 0x10;
    current = "CMPC3 equal";
    str_cmpc3(5, s1, s2, regs);
    check_regs4(regs, 0, U(s1 + 5), 0, U(s2 + 5), CC_Z);

    /* 0x10 against 0x90: above as signed bytes, below as unsigned. */
    current = "CMPC3 differ";
    str_cmpc3(10, s1, s2, regs);
    /* Five of ten bytes match, so R0 and R2 are both 5, a count that includes the differing byte,
       and R1 and R3 point at that byte. */
    check_regs4(regs, 5, U(s1 + 5), 5, U(s2 + 5), CC_C);
    current = "CMPC3 differ reversed";
    str_cmpc3(10, s2, s1, regs);
    check_regs4(regs, 5, U(s2 + 5), 5, U(s1 + 5), CC_N);

    current = "CMPC5 empty first string";
    static const unsigned char xs[4] = {'x', 'x', 'x', 'a'};
    str_cmpc5(0, s1, 'x', 4, xs, regs);
    /* The fill 'x' stands in for the empty string and matches three bytes. The fourth, 'a', leaves
       R2 at 1; 'x' is above 'a' either way, so neither N nor C is set. */
    check_regs4(regs, 0, U(s1), 1, U(xs + 3), 0);

    current = "CMPC5 fill makes equal";
    static const unsigned char longer[5] = {'a', 'b', 'c', 'x', 'x'}, abc[3] = {'a', 'b', 'c'};
    str_cmpc5(5, longer, 'x', 3, abc, regs);
    /* The last two bytes of the longer string equal the fill, so both counts run down to 0 and Z
       is set. */
    check_regs4(regs, 0, U(longer + 5), 0, U(abc + 3), CC_Z);

    current = "CMPC5 both empty";
    str_cmpc5(0, s1, 0, 0, s2, regs);
    check_regs4(regs, 0, U(s1), 0, U(s2), CC_Z);
}

static void locate_cases(void)
{
    static const unsigned char text[8] = {'a', 'a', 'a', 'b', 'c', 'd', 'e', 'f'};
    current = "LOCC found";
    str_locc('c', 8, text, regs);
    /* 'c' is at index 4, and R0 = 8 - 4 counts the bytes left including the one found. Z is set
       only when R0 ends at 0. */
    check_regs2(regs, 4, U(text + 4), 0);
    current = "LOCC not found";
    str_locc('z', 8, text, regs);
    check_regs2(regs, 0, U(text + 8), CC_Z);
    current = "LOCC zero length";
    str_locc('a', 0, text, regs);
    check_regs2(regs, 0, U(text), CC_Z);
    current = "SKPC";
    str_skpc('a', 8, text, regs);
    /* Three 'a' bytes are skipped, leaving 8 - 3 = 5 with R1 at the 'b'. */
    check_regs2(regs, 5, U(text + 3), 0);
    current = "SKPC all skipped";
    str_skpc('a', 3, text, regs);
    check_regs2(regs, 0, U(text + 3), CC_Z);

    /* Class bits for each byte value: SCANC stops at the first byte whose entry ANDed with the
       mask is nonzero, SPANC at the first where it is zero. Digits have bit 0x01, 'a' has 0x02 and
       other bytes have none. */
    static unsigned char table[256];
    for (int c = '0'; c <= '9'; ++c)
        table[c] = 0x01;
    table['a'] = 0x02;
    static const unsigned char mixed[6] = {'x', 'y', '3', 'a', '7', '7'};
    current = "SCANC";
    str_scanc(6, mixed, table, 0x01, regs);
    /* 'x' and 'y' have empty entries and '3' matches, so R0 = 6 - 2 = 4. R3 returns the table
       address and R2 is 0. */
    check_regs4(regs, 4, U(mixed + 2), 0, U(table), 0);
    current = "SCANC not found";
    str_scanc(2, mixed, table, 0x03, regs);
    check_regs4(regs, 0, U(mixed + 2), 0, U(table), CC_Z);
    current = "SPANC";
    str_spanc(4, mixed + 2, table, 0x01, regs);
    /* '3' passes the mask but 'a' has only 0x02, so the span ends after one byte with 3 left. */
    check_regs4(regs, 3, U(mixed + 3), 0, U(table), 0);
    current = "SPANC all spanned";
    /* Mask 0x03 accepts both classes, so 'a' no longer ends the span. */
    str_spanc(3, mixed + 3, table, 0x03, regs);
    check_regs4(regs, 0, U(mixed + 6), 0, U(table), CC_Z);
}

/* Page-aligned buffers whose pages can be made not valid. */
static unsigned char pages[6 * 512] __attribute__((aligned(512)));

/* A move that faults part way: the handler sees FPD set and the string
 * state in R0..R5 (R0<31:24> the instruction's length), makes the page
 * valid, and REI resumes the instruction without decoding it again. */
static void fault_case(const char *name, int from, int to, int len, int invalid_page)
{
    current = name;
    pattern(pages, sizeof pages, 11);
    pattern(want, sizeof pages, 11);
    ref_move(want + to, want + from, len, tmp);
    /* Cleared for each case, because the check below expects exactly one fault from this move
       alone. */
    fault_count = 0;
    mmu_on();
    /* Done after the buffers are filled and just before the move, so that the instruction under
       test is the first to touch the page. */
    page_invalidate(pages + invalid_page * 512);
    str_movc3(len, pages + from, pages + to, regs);
    mmu_off();
    check("faults", fault_count, 1);
    check("PSL<FPD> at the fault", fault_psl & PSL_FPD, PSL_FPD);
    check("R0<31:24> at the fault", (uint32_t)fault_regs[0] >> 24,
          (uint32_t)(str_movc3_end - str_movc3_instruction));
    /* The low word must still be the full length, although part of the string may already have
       been moved. */
    check("R0<15:0> at the fault", fault_regs[0] & 0xFFFF, len);
    /* VAX pages are 512 bytes, so shifting by 9 compares page numbers; the exact byte that faulted
       is left open. */
    check("fault address page", (uint32_t)fault_va >> 9, U(pages + invalid_page * 512) >> 9);
    check_bytes(pages, want, sizeof pages);
    check_regs(regs, 0, U(pages + from + len), 0, U(pages + to + len), 0, 0, CC_Z);
}

static void emulation_cases(void)
{
    emul_count = 0;
    emul_test();
    current = "emulation trap";
    check("traps", emul_count, 3);
    /* An equal stack pointer shows that the trap frames were removed completely. */
    check("SP after", emul_sp_after, emul_sp);
    check("handler PSL<FPD,7:4>", emul_handler_psl & (PSL_FPD | 0xF0), 0);
    const char *const names[3] = {"MOVP frame", "CVTPL register frame", "CVTPL memory frame"};
    const uint32_t opcodes[3] = {0x34, 0x36, 0x36};
    const char *const at[3] = {emul_movp, emul_cvtpl_reg, emul_cvtpl_mem};
    /* CVTPL's destination: ~5 for R5, the address for memory. */
    const uint32_t third[3] = {U(packed_src) + 2, 0xFFFFFFFAu, U(&cvt_dst)};
    /* The arrays above run in trap order: MOVP first, then CVTPL to a register, then CVTPL to
       memory. */
    for (int i = 0; i < 3; ++i) {
        const int32_t *f = emul_frames[i];
        current = names[i];
        check("opcode", f[0], opcodes[i]);
        check("instruction PC", f[1], U(at[i]));
        check("operand 1", f[2], 3);
        check("operand 2", f[3], U(packed_src));
        check("operand 3", f[4], third[i]);
        check("untouched 1", f[8], 0x11111111);
        check("untouched 2", f[9], 0x22222222);
        /* The condition codes are masked out on both sides; the rest of the PSL must match the
           saved one. */
        check("PSL", f[11] & ~0xF, emul_psl & ~0xF);
    }
    current = "MOVP frame";
    check("next PC", emul_frames[0][10], U(emul_movp_next));
    current = "FPD frame";
    /* With FPD set, the saved PC is that of the instruction itself, not the next one, and the
       frame has just two longwords, PC and PSL. */
    check("instruction PC", emul_fpd_frame[0], U(emul_movp));
    check("PSL<FPD>", emul_fpd_frame[1] & PSL_FPD, PSL_FPD);
}

int main(void)
{
    /* The SCB holds the exception vectors, so it must be set up before any case that faults or
       traps. */
    scb_init();
    movc_cases();
    compare_cases();
    locate_cases();
    /* Forward (source above destination): the destination's second page
     * faults after the first part moved; backward (destination above): its
     * low page faults after the top part moved; then a source page. */
    fault_case("MOVC3 forward fault", 2 * 512 + 300, 412, 300, 1);
    /* The destination covers offsets 1948 to 2247. Page 3 ends at 2047, so 200 bytes lie in page 4
       and the lowest 100 in the invalid page. */
    fault_case("MOVC3 backward fault", 512 + 40, 3 * 512 + 412, 300, 3);
    /* The source starts at 2148 and enters page 5 at 2560, after 412 bytes. The destination ends
       at 1723, so only the source can fault. */
    fault_case("MOVC3 source fault", 4 * 512 + 100, 2 * 512 + 100, 600, 5);
    emulation_cases();
    if (!failures)
        fmt_printf("string instructions: all checks passed\n");
    return failures;
}
