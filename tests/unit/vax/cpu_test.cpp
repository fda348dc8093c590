// The CPU on the corlen machine, driven from the host: the instruction
// loop's stops, traps before interrupts, board interrupts with ROM vectors,
// the console halt, EXAMINE/DEPOSIT windows, the memory size, translation
// probes from the command prompt, the TLB device and the board's I/O
// dispatch.  Small pieces of VAX code are written out as bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boards/common/board_common.h"
#include "framework/scp.h"
#include "framework/sim_break.h"
#include "framework/sim_event.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"
#include "vax/vax_mmu.h"
#include "vax_harness.h"

namespace {

constexpr uint32_t CODE = 0x1000;
constexpr uint32_t SCB = 0x4000;
constexpr int32_t PSL_KERNEL_IS_31 = 0x041F0000;

class Cpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness_reset();
        SCBB = SCB;
        // An interrupt stack and a kernel stack of their own.
        SP = 0x8000;
        stack_bank[STACK_KSP] = 0x9000;
    }

    // Points SCB vector offset at handler.
    static void vector(uint32_t offset, uint32_t handler)
    {
        harness_write_long(SCB + offset, handler);
    }

    static uint32_t stack(int index)
    {
        return harness_read_long(static_cast<uint32_t>(SP) + 4 * static_cast<uint32_t>(index));
    }

    static std::string shown(sim_status (*show)(FILE *, UNIT *, int32_t, const void *),
                             const char *value)
    {
        char *text = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&text, &size);
        show(f, &cpu_unit, 0, value);
        fclose(f);
        std::string s(text, size);
        free(text);
        return s;
    }
};

TEST_F(Cpu, UnreasonablePslRunsNothing)
{
    const int32_t bad[] = {
        0x04000000,                      // interrupt stack at IPL 0
        0x03010000,                      // user mode at IPL 1
        0x03000000 | PSL_IS,             // user mode on the interrupt stack
        static_cast<int32_t>(0x80000000), // compatibility mode
        0x00000100,                      // bits 15:8
    };
    for (int32_t psl : bad) {
        harness_load(CODE, {0x01, 0x00});   // NOP, HALT
        PSL = psl;
        GuestRun run = harness_run(CODE, 1000);
        EXPECT_EQ(bare_status(run.stop), SCPE_STOP) << std::hex << psl;
        EXPECT_TRUE(run.stop & SCPE_REPORTED);
        EXPECT_EQ(run.pc, CODE) << "nothing ran";
    }
}

TEST_F(Cpu, BranchToSelfAtIpl31IsAnInfiniteLoop)
{
    harness_load(CODE, {0x11, 0xFE});   // BRB .
    GuestRun run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_INFINITE_LOOP);
    EXPECT_EQ(run.pc, CODE);
    // Below IPL 31 the loop just goes on (the host may idle).
    harness_load(CODE, {0xDA, 0x00, 0x12, 0x11, 0xFE});   // MTPR #0, #IPL; BRB .
    run = harness_run(CODE, 1000);
    EXPECT_TRUE(run.limit_reached);
}

TEST_F(Cpu, ConditionCodesReachThePslAtEveryStop)
{
    // MNEGL #1, R0 sets N and C; then HALT.
    harness_load(CODE, {0xCE, 0x01, 0x50, 0x00});
    GuestRun run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_HALT);
    EXPECT_EQ(run.pc, CODE + 4) << "PC after the HALT";
    EXPECT_EQ(PSL & CC_MASK, CC_N | CC_C);
    // A breakpoint stop shows them too, with PC at the breakpoint.
    brk_init();
    ASSERT_EQ(brk_set(BRK_TYP_E, 0, CODE + 3, nullptr), SCPE_OK);
    PSL = PSL_KERNEL_IS_31;
    run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_BREAKPOINT);
    EXPECT_EQ(run.pc, CODE + 3);
    EXPECT_EQ(PSL & CC_MASK, CC_N | CC_C);
    brk_clear_all(~0u);
}

TEST_F(Cpu, HaltToTheConsoleWithConhalt)
{
    cpu_unit.flags |= CPU_UNIT_CONHALT;
    harness_load(CODE, {0xD4, 0x50, 0x00});   // CLRL R0 (Z); HALT
    harness_load(ROM_BASE, {0x11, 0xFE});     // the console: BRB .
    GuestRun run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_INFINITE_LOOP);
    EXPECT_EQ(run.pc, ROM_BASE);
    EXPECT_EQ(static_cast<uint32_t>(CONPC), CODE + 3);
    EXPECT_EQ(static_cast<uint32_t>(CONPSL), 0x041F0600u | CC_Z) << std::hex << CONPSL;
    EXPECT_EQ(PSL & ~CC_MASK, PSL_KERNEL_IS_31);
}

TEST_F(Cpu, ArithmeticTrapIsTakenBeforeAnInterruptAtTheSameBoundary)
{
    // A device request arrives at the boundary after INCB overflows with IV
    // set: the trap frame goes first, then the interrupt interrupts the
    // trap handler before its first instruction.
    rom_image[(0x20 + 4 * 7) / 4] = 0x100;   // the vector of int_req bit 7
    vector(0x34, 0x2000);                    // arithmetic trap handler: HALT
    vector(0x100, 0x2100);                   // device handler: HALT
    harness_load(0x2000, {0x00});
    harness_load(0x2100, {0x00});
    harness_load(CODE, {0xDA, 0x13, 0x12,     // MTPR #19, #IPL
                        0xB8, 0x20,           // BISPSW #IV
                        0x96, 0x50,           // INCB R0 (0x7F: overflow)
                        0x01});               // NOP
    R[0] = 0x7F;
    static UNIT device = {};
    device.action = [](UNIT *) -> sim_status {
        int_req |= 0x80;
        int_mask = 0x80;
        return SCPE_OK;
    };
    ASSERT_EQ(event_schedule(&device, 3), SCPE_OK);
    GuestRun run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_HALT);
    EXPECT_EQ(run.pc, 0x2101u) << "the device handler halted";
    EXPECT_EQ(stack(0), 0x2000u) << "interrupted at the trap handler's start";
    EXPECT_EQ(psl_ipl(static_cast<int32_t>(stack(1))), 19);
    EXPECT_EQ(stack(2), 1u) << "integer overflow code";
    EXPECT_EQ(stack(3), CODE + 7) << "trap PC: after the INCB";
    EXPECT_EQ(R[0] & 0xFF, 0x80) << "the INCB completed";
    EXPECT_EQ(int_req & 0x80, 0) << "the acknowledge cleared the request";
    EXPECT_EQ(psl_ipl(PSL), 20);
}

TEST_F(Cpu, BoardInterruptLevelsAndVectors)
{
    PSL = 0;   // kernel, IPL 0, kernel stack
    struct Case {
        const char *what;
        int32_t hltpin, crderr, clock, req, mask, sisr, ipl;
        int32_t level;
    };
    const Case cases[] = {
        {"halt request at any IPL", 1, 0, 0, 0, 0, 0, 31, 31},
        {"CRDERR above the clock", 0, 1, 1, 0x80, 0x80, 0, 0, 26},
        {"clock above devices", 0, 0, 1, 0x80, 0x80, 0, 0, 22},
        {"devices at 20", 0, 0, 0, 0x02, 0xFF, 0x8000, 0, 20},
        {"masked requests do not count", 0, 0, 0, 0x02, 0xFD, 0, 0, 0},
        {"devices wait at IPL 20", 0, 0, 0, 0x80, 0x80, 0, 20, 0},
        {"the highest software level", 0, 0, 0, 0, 0, 0x0110, 3, 8},
        {"software levels wait at their IPL", 0, 0, 0, 0, 0, 0x0010, 4, 0},
    };
    for (const Case &c : cases) {
        HLTPIN = c.hltpin;
        CRDERR = c.crderr;
        clk_int = c.clock;
        int_req = c.req;
        int_mask = c.mask;
        SISR = c.sisr;
        PSL = c.ipl << PSL_V_IPL;
        EXPECT_EQ(board_eval_int(), c.level) << c.what;
    }
    HLTPIN = CRDERR = clk_int = SISR = 0;
    // Two requests pending: the highest bit is acknowledged first and only
    // its bit is cleared; the ROM image supplies the vectors.
    rom_image[(0x20 + 4 * 7) / 4] = 0xABCDE2F8;
    rom_image[(0x20 + 4 * 1) / 4] = 0x1F4;
    int_req = 0x82;
    int_mask = 0xFF;
    EXPECT_EQ(board_get_vector(20), 0x2F8);
    EXPECT_EQ(int_req, 0x02);
    EXPECT_EQ(board_get_vector(20), 0x1F4);
    EXPECT_EQ(int_req, 0);
    EXPECT_EQ(board_get_vector(20), 0) << "nothing pending any more";
    EXPECT_EQ(board_get_vector(22), SCB_CLOCK);
    CRDERR = 1;
    EXPECT_EQ(board_get_vector(26), SCB_CRD);
    EXPECT_EQ(CRDERR, 0);
}

TEST_F(Cpu, ExamineAndDepositWindows)
{
    sim_value v = 0;
    // Memory, byte by byte.
    ASSERT_EQ(cpu_dep(0xAB, 0x1003, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(harness_read_long(0x1000), 0xAB000000u);
    ASSERT_EQ(cpu_ex(&v, 0x1003, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(v, 0xABu);
    EXPECT_EQ(cpu_ex(nullptr, 0x1003, &cpu_unit, 0), SCPE_ARG);
    // The ROM window changes the image; outside the windows nothing.
    EXPECT_EQ(cpu_dep(0x5A, 0x20040010, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(rom_image[4] & 0xFF, 0x5Au);
    EXPECT_EQ(cpu_dep(0x01, 0x20050000, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(cpu_ex(&v, 0x20040010, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(v, 0x5Au);
    EXPECT_EQ(cpu_dep(0x01, 0x20090000, &cpu_unit, 0), SCPE_NXM);
    EXPECT_EQ(cpu_ex(&v, 0x20090000, &cpu_unit, 0), SCPE_NXM);
    // Addresses are taken modulo 2^30.
    EXPECT_EQ(cpu_ex(&v, 0xC0001003, &cpu_unit, 0), SCPE_OK);
    EXPECT_EQ(v, 0xABu);
}

TEST_F(Cpu, VirtualExamineAndShowVirtual)
{
    sim_value v = 0;
    harness_write_long(0x120, 0x77000000);   // byte 0x123
    // Memory management off: bits 31:30 are dropped.
    EXPECT_EQ(cpu_ex(&v, 0xC0000123, &cpu_unit, swmask('V')), SCPE_OK);
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(shown(cpu_show_translation, "80000000"), "Virtual 80000000 = physical 0\n");
    EXPECT_EQ(shown(cpu_show_translation, "xyz"), "Invalid argument\n");
    EXPECT_EQ(shown(cpu_show_translation, nullptr), "Invalid argument\n");

    // With a system page table of one invalid kernel-writable page,
    // translation fails.
    SBR = 0x3000;
    SLR = 1;
    harness_write_long(0x3000, 2u << 27);
    MAPEN = 1;
    tb_invalidate_all();
    EXPECT_EQ(cpu_ex(&v, 0x80000010, &cpu_unit, swmask('V')), SCPE_NXM);
    EXPECT_EQ(shown(cpu_show_translation, "80000010"), "Virtual 80000010: Translation not valid\n");
    EXPECT_EQ(shown(cpu_show_translation, "80000210"), "Virtual 80000210: Length violation\n");

    // A process page table in P0 space: the probe fails cleanly.
    P0BR = 0x1000;
    P0LR = 100;
    EXPECT_EQ(shown(cpu_show_translation, "200"), "Virtual 200: Internal error\n");
    EXPECT_EQ(cpu_ex(&v, 0x200, &cpu_unit, swmask('V')), SCPE_NXM);
    MAPEN = 0;
}

TEST_F(Cpu, ProcessPageTableInP0SpaceStopsARun)
{
    P0BR = 0x1000;   // not a system address
    P0LR = 100;
    SBR = 0x3000;
    SLR = 1;
    harness_load(CODE, {0xD0, 0x9F, 0x00, 0x02, 0x00, 0x00, 0x50});   // MOVL @#200, R0
    // Memory management on from the first instruction: fetch at 0x1000 is
    // itself a P0 reference.
    MAPEN = 1;
    GuestRun run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_PROCESS_PTE_IN_P0_P1);
    MAPEN = 0;
}

TEST_F(Cpu, MemorySizeChanges)
{
    uint64_t old_size = cpu_unit.capacity;
    ASSERT_EQ(old_size, 16u << 20);
    harness_write_long(0x100, 0xCAFE);
    EXPECT_EQ(cpu_set_size(&cpu_unit, 0x4000000, nullptr, nullptr), SCPE_ARG) << "above 32 MB";
    EXPECT_EQ(cpu_set_size(&cpu_unit, 0, nullptr, nullptr), SCPE_ARG);
    // Upper half zero: no question.
    ASSERT_EQ(cpu_set_size(&cpu_unit, 8 << 20, nullptr, nullptr), SCPE_OK);
    EXPECT_EQ(cpu_unit.capacity, 8u << 20);
    EXPECT_EQ(harness_read_long(0x100), 0xCAFEu) << "memory kept";
    ASSERT_EQ(cpu_set_size(&cpu_unit, 16 << 20, nullptr, nullptr), SCPE_OK);
    // Something above the new size: answered "no" with switch N.
    harness_write_long(0xF00000, 1);
    uint32_t saved = cmd_switches;
    cmd_switches = swmask('N');
    EXPECT_EQ(cpu_set_size(&cpu_unit, 8 << 20, nullptr, nullptr), SCPE_OK);
    EXPECT_EQ(cpu_unit.capacity, 16u << 20) << "unchanged";
    cmd_switches = swmask('Y');
    EXPECT_EQ(cpu_set_size(&cpu_unit, 8 << 20, nullptr, nullptr), SCPE_OK);
    EXPECT_EQ(cpu_unit.capacity, 8u << 20);
    cmd_switches = saved;
    ASSERT_EQ(cpu_set_size(&cpu_unit, static_cast<int32_t>(old_size), nullptr, nullptr),
              SCPE_OK);
    EXPECT_STREQ(cpu_description(&cpu_dev), "VAX CPU with 4MB-32MB of memory");
}

TEST_F(Cpu, TlbDeviceShowsTheEntries)
{
    SBR = 0x3000;
    SLR = 2;
    harness_write_long(0x3004, 0x80000000 | (2u << 27) | 0x15);   // S page 1 -> PFN 0x15, KW
    MAPEN = 1;
    tb_load_map_registers();
    int32_t status;
    EXPECT_EQ(vax_test_translation(0x80000204, 0x10, &status), 0x2A04);
    EXPECT_EQ(status, PROBE_OK);
    EXPECT_NE(harness_read_long(0x3004) & PTE_MODIFY, 0u) << "a write probe sets the modify bit";
    sim_value v;
    UNIT *system = &tlb_dev.units[1];
    ASSERT_EQ(tlb_dev.examine(&v, 2 * 1, system, 0), SCPE_OK);
    EXPECT_EQ(v, 1u) << "tag: bits 30:9";
    ASSERT_EQ(tlb_dev.examine(&v, 2 * 1 + 1, system, 0), SCPE_OK);
    EXPECT_EQ(v, 0x2A00u | 0x100 | 0x11) << "PFN, modify known, KW access";
    EXPECT_EQ(tlb_dev.examine(&v, 8192, system, 0), SCPE_NXM);
    ASSERT_EQ(tlb_dev.reset(&tlb_dev), SCPE_OK);
    ASSERT_EQ(tlb_dev.examine(&v, 2, system, 0), SCPE_OK);
    EXPECT_EQ(v, 0xFFFFFFFFu) << "emptied";
    MAPEN = 0;
}

TEST_F(Cpu, NextHookListsReturnAddressesAfterACall)
{
    // CALLS #0, @#2000 is 1 + 1 + 1 + 4 = 7 bytes.
    harness_load(CODE, {0xFB, 0x00, 0x9F, 0x00, 0x20, 0x00, 0x00});
    cpu_set_pc(CODE);
    sim_addr *addresses = nullptr;
    ASSERT_EQ(vm_is_subroutine_call, vax_is_subroutine_call);
    ASSERT_EQ(vax_is_subroutine_call(&addresses), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(addresses[i], CODE + 7 + static_cast<sim_addr>(i));
    EXPECT_EQ(addresses[9], 0u);
    harness_load(CODE, {0xD0, 0x50, 0x51});   // MOVL R0, R1: not a call
    EXPECT_EQ(vax_is_subroutine_call(&addresses), 0);
}

// The board's I/O dispatch over a table of its own, with register routines
// that count their calls.
struct FakeRegisters {
    int reads = 0;
    std::vector<std::string> writes;
};
FakeRegisters fake;

int32_t fake_word_rd(uint32_t pa)
{
    ++fake.reads;
    return static_cast<int32_t>(0x1000 + (pa & 0xF));
}

void fake_wr(uint32_t pa, int32_t value, int32_t length)
{
    char text[64];
    snprintf(text, sizeof text, "%X=%X/%d", pa, value, length);
    fake.writes.push_back(text);
}

int32_t fake_long_rd(uint32_t)
{
    ++fake.reads;
    return 0x44332211;
}

IO_REGION fake_table[] = {
    {0x3C000000, 0x3C010000, fake_word_rd, fake_wr, 2},
    {0x20000000, 0x20000010, fake_long_rd, fake_wr, 4},
    {0x20000010, 0x20000020, nullptr, fake_wr, 4},
    {0, 0, nullptr, nullptr, 0},
};

TEST(BoardIo, WidthTwoRowsJoinTwoWordReads)
{
    fake = {};
    EXPECT_EQ(io_table_read(fake_table, 0x3C000004, 4), 0x10061004);
    EXPECT_EQ(fake.reads, 2);
    EXPECT_EQ(io_table_read(fake_table, 0x3C000006, 2), 0x10060000) << "upper half";
    EXPECT_EQ(io_table_read(fake_table, 0x3C000004, 2), 0x1004);
}

TEST(BoardIo, PartialWritesOfLongwordRegistersReadFirst)
{
    fake = {};
    io_table_write_partial(fake_table, 0x20000001, 0xAA, 1);
    EXPECT_EQ(fake.reads, 1);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], "20000000=4433AA11/4");
    // No read routine in the row: the partial write is dropped.
    fake = {};
    io_table_write_partial(fake_table, 0x20000011, 0xAA, 1);
    EXPECT_TRUE(fake.writes.empty());
    // A longword to a word row becomes two word writes.
    io_table_write(fake_table, 0x3C000000, 0x12345678, 4);
    ASSERT_EQ(fake.writes.size(), 2u);
    EXPECT_EQ(fake.writes[0], "3C000000=5678/2");
    EXPECT_EQ(fake.writes[1], "3C000002=1234/2");
    // Odd partial word write into a word row: two bytes.
    fake = {};
    io_table_write_partial(fake_table, 0x3C000001, 0xBBAA, 2);
    ASSERT_EQ(fake.writes.size(), 2u);
    EXPECT_EQ(fake.writes[0], "3C000001=AA/1");
    EXPECT_EQ(fake.writes[1], "3C000002=BB/1");
}

TEST(BoardIo, NoRowReadsAllOnes)
{
    fake = {};
    EXPECT_EQ(io_table_read(fake_table, 0x20000010, 4), -1) << "write-only row";
    EXPECT_EQ(io_table_read(fake_table, 0x21000000, 4), -1);
    io_table_write(fake_table, 0x21000000, 1, 4);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(Cpu, DiskDataBufferWindows)
{
    dbuf_size_flag = 1;
    board_io_write(0x202D0000, 0x11223344, 4);
    EXPECT_EQ(board_io_read(0x200D0000, 4), 0x11223344) << "both windows start at the buffer";
    board_io_write(0x202D0005, 0xAA, 1);
    EXPECT_EQ(board_io_read(0x202D0004, 4) & 0xFF00, 0xAA00);
    EXPECT_EQ(board_io_read(0x200D8000, 4), -1) << "the first window is 32 KB";
    EXPECT_EQ(board_io_read(0x200C00E0, 4), 1) << "the size flag";
    board_io_write(0x200C00E0, 0, 4);
    board_io_write(0x202D4000, 0x55, 4);
    EXPECT_EQ(board_io_read(0x202D0000, 4), 0x55) << "16 KB: the buffer repeats";
    dbuf_size_flag = 1;
    EXPECT_EQ(board_io_read(0x20084000, 4), 0) << "the unnamed register";
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    dbuf_write_bytes(0x1FFFE, 6, bytes);   // wraps within the 128 KB
    uint8_t back[6] = {};
    dbuf_read_bytes(0x1FFFE, 6, back);
    EXPECT_EQ(memcmp(bytes, back, 6), 0);
    EXPECT_EQ(dbuf[0] & 0xFFFF, 0x0403u);
}

TEST_F(Cpu, ProcessorRegistersOfTheBoard)
{
    harness_load(CODE, {0xDB, 0x3E, 0x50,   // MFPR #SID, R0
                        0xDA, 0x8F, 0x00, 0x00, 0x00, 0x00, 0x25,   // MTPR #0, #CADR
                        0xDB, 0x25, 0x51,   // MFPR #CADR, R1
                        0xDB, 0x30, 0x52,   // MFPR #48, R2: no meaning, reads 0
                        0x00});
    GuestRun run = harness_run(CODE, 1000);
    EXPECT_EQ(run.stop, STOP_HALT);
    EXPECT_EQ(static_cast<uint32_t>(R[0]), 0x0A000005u);
    EXPECT_EQ(R[1], 0x0C) << "CADR keeps bits 3:2 set";
    EXPECT_EQ(R[2], 0);
}

}  // namespace
