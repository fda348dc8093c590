// jessot's NCR 53C94 (RZ) driven through its registers as a guest driver
// drives it: selection, transfers by DMA through the board's DMA routines
// and through the FIFO, the status and message phases, interrupts and their
// delays, the FIFO and count registers, resets and errors, with small
// plain disk images.
//
// Guest memory holds an identity DMA map at physical 0 (the map base after
// reset), so a DMA address is the physical address unless a test changes
// an entry.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devices/ncr53c94.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "tests/unit/command_runner.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

namespace fs = std::filesystem;

// Chip registers (register r at 0x200C0080 + 4r).
constexpr int TX_L = 0, TX_H = 1, FIFO = 2, CMD = 3, STAT = 4, DST = 4, INT = 5, SEQ = 6,
              FFLG = 7, CFG1 = 8, CFG2 = 11, CFG3 = 12;
// Commands.
constexpr int NOP = 0x00, FLUSH = 0x01, SW_RESET = 0x02, SCSI_RESET = 0x03, TRANSFER = 0x10,
              ICCS = 0x11, MSG_ACCEPTED = 0x12, PAD = 0x18, SET_ATN = 0x1A, SELECT = 0x41,
              SELECT_ATN = 0x42, SELECT_ATN_STOP = 0x43, DMA = 0x80;
constexpr int OWN_ID = 6;
constexpr uint32_t BUFFER = 0x100000;   // guest buffers, above the map

const std::vector<uint8_t> INQUIRY = {0x12, 0, 0, 0, 36, 0};
const std::vector<uint8_t> TEST_UNIT_READY = {0, 0, 0, 0, 0, 0};

uint8_t image_byte(uint32_t block, uint32_t i)
{
    return static_cast<uint8_t>(block * 7 + i);
}

void run_instructions(int n)
{
    for (int i = 0; i < n; ++i)
        if (--sim_interval <= 0)
            event_run_due();
}

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint8_t memory_byte(uint32_t pa)
{
    return static_cast<uint8_t>(cpu_memory[pa >> 2] >> ((pa & 3) * 8));
}

void set_memory_byte(uint32_t pa, uint8_t byte)
{
    uint32_t &lw = cpu_memory[pa >> 2];
    uint32_t shift = (pa & 3) * 8;
    lw = (lw & ~(0xFFu << shift)) | uint32_t{byte} << shift;
}

class Ncr53c94Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        dir_ = fs::path(testing::TempDir()) /
               ("ncr53c94_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        event_queue_startup();
        cmd_switches = 0;
        quiet_mode = true;
        ASSERT_EQ(cpu_dev.reset(&cpu_dev), SCPE_OK);
        ASSERT_NE(cpu_memory, nullptr);
        identity_map();
        ASSERT_EQ(ncr94_dev.reset(&ncr94_dev), SCPE_OK);
        snapshot_ = std::make_unique<MachineSnapshot>();
        int_req = 0;
        int_mask = 0;
        wr(CFG1, OWN_ID);
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < NCR94_TARGETS; ++i)
            if (ncr94_dev.units[i].flags & UNITF_ATTACHED)
                ncr94_dev.detach(&ncr94_dev.units[i]);
        snapshot_->restore();
        quiet_mode = false;
        fs::remove_all(dir_);
    }

    // Zeroed memory with an identity map at physical 0: entry p maps DMA
    // page p to physical page p, the page past the 16 MB of DMA space
    // included.
    static void identity_map()
    {
        memset(cpu_memory, 0, cpu_memory_size);
        for (uint32_t page = 0; page <= 0x8000 && page * 4 < cpu_memory_size; ++page)
            cpu_memory[page] = 0x80000000u | page;
    }
    static int rd(int r) { return rz_rd(0x200C0080u + 4u * static_cast<uint32_t>(r)); }
    static void wr(int r, int value) { rz_wr(0x200C0080u + 4u * static_cast<uint32_t>(r), value, 1); }
    static const SCSI_BUS &bus() { return ncr94_view().bus; }
    static int phase() { return rd(STAT) & 7; }
    static void fifo(const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
            wr(FIFO, b);
    }
    static void drain_fifo()
    {
        while (rd(FFLG) & 0x1F)
            rd(FIFO);
    }
    static void count(uint32_t n)
    {
        wr(TX_L, static_cast<int>(n & 0xFF));
        wr(TX_H, static_cast<int>((n >> 8) & 0xFF));
    }
    static void dma_address(uint32_t a) { rz_wr(0x200C0000, static_cast<int32_t>(a), 4); }
    static uint32_t transfer_count() { return static_cast<uint32_t>(rd(TX_L) | rd(TX_H) << 8); }

    // Waits delay instructions for the interrupt and takes it: the causes
    // read from INT (status bit 0x80 must be set then, not one instruction
    // earlier).
    static int interrupt_after(int delay = NCR94_DELAY)
    {
        run_instructions(delay - 1);
        EXPECT_EQ(rd(STAT) & NCR94_STAT_INT, 0) << "no interrupt before " << delay;
        EXPECT_EQ(int_req & NCR94_INT, 0);
        run_instructions(1);
        EXPECT_NE(rd(STAT) & NCR94_STAT_INT, 0) << "interrupt after " << delay;
        EXPECT_EQ(int_req & NCR94_INT, NCR94_INT);
        int_req &= ~NCR94_INT;   // the board acknowledges it
        return rd(INT);
    }
    // One command and the causes of its interrupt.
    static int command(int c, int delay = NCR94_DELAY)
    {
        wr(CMD, c);
        return interrupt_after(delay);
    }

    // An image of blocks blocks on target id.
    std::string attach(int id, uint32_t blocks, const std::string &name = "d.img")
    {
        std::vector<uint8_t> bytes(size_t{blocks} * 512);
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t i = 0; i < 512; ++i)
                bytes[size_t{b} * 512 + i] = image_byte(b, i);
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::string line = "ATTACH RZ" + std::to_string(id) + " " + (dir_ / name).string();
        EXPECT_EQ(command_status(line.c_str()), SCPE_OK) << line;
        return (dir_ / name).string();
    }

    // Select with ATN: identify and CDB from the FIFO, step 4.
    static void select(int id, const std::vector<uint8_t> &cdb)
    {
        wr(DST, id);
        fifo({0x80});
        fifo(cdb);
        EXPECT_EQ(command(SELECT_ATN), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE);
        EXPECT_EQ(rd(SEQ), 4);
    }
    // A DMA transfer of n bytes at address a in the current phase.
    static int dma_transfer(uint32_t a, uint32_t n)
    {
        dma_address(a);
        count(n);
        return command(DMA | TRANSFER);
    }
    // Status and message through initiator command complete, then message
    // accepted: the bus is free after.
    static int finish()
    {
        EXPECT_EQ(phase(), SCSI_STS);
        EXPECT_EQ(command(ICCS), NCR94_INT_FUNCTION_COMPLETE);
        EXPECT_EQ(rd(FFLG) & 0x1F, 2);
        int status = rd(FIFO);
        EXPECT_EQ(rd(FIFO), 0) << "COMMAND COMPLETE";
        EXPECT_EQ(command(MSG_ACCEPTED), NCR94_INT_DISCONNECT);
        EXPECT_EQ(bus().initiator, -1);
        EXPECT_EQ(bus().target, -1);
        return status;
    }
    // REQUEST SENSE by DMA: the sense key and additional sense code.
    static std::pair<int, int> sense(int id)
    {
        select(id, {0x03, 0, 0, 0, 18, 0});
        EXPECT_EQ(phase(), SCSI_DATI);
        dma_transfer(BUFFER + 0x8000, 18);
        EXPECT_EQ(finish(), 0);
        return {memory_byte(BUFFER + 0x8000 + 2) & 0x0F, memory_byte(BUFFER + 0x8000 + 12)};
    }

    fs::path dir_;

private:
    std::unique_ptr<MachineSnapshot> snapshot_;
};

// ---------------------------------------------------------------------------
// Whole commands

TEST_F(Ncr53c94Test, InquiryThroughTheFifo)
{
    select(0, INQUIRY);
    ASSERT_EQ(phase(), SCSI_DATI);
    std::string reply;
    for (int i = 0; i < 36; ++i) {
        ASSERT_EQ(command(TRANSFER), NCR94_INT_BUS_SERVICE) << i;
        ASSERT_EQ(rd(FFLG) & 0x1F, 1);
        reply += static_cast<char>(rd(FIFO));
    }
    EXPECT_EQ(reply.substr(8), "DEC     RZ23     (C) DEC0A18");
    EXPECT_EQ(transfer_count(), 0u) << "programmed I/O leaves the count alone";
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr53c94Test, ReadByDmaIntoGuestMemory)
{
    attach(0, 64);
    select(0, {0x08, 0, 0, 5, 3, 0});   // READ(6) lba 5, 3 blocks
    ASSERT_EQ(phase(), SCSI_DATI);
    EXPECT_EQ(dma_transfer(BUFFER, 3 * 512), NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(transfer_count(), 0u);
    EXPECT_NE(rd(STAT) & NCR94_STAT_TERMINAL_COUNT, 0);
    EXPECT_EQ(static_cast<uint32_t>(rz_rd(0x200C0000)), BUFFER) << "the address does not move";
    for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t i = 0; i < 512; ++i)
            ASSERT_EQ(memory_byte(BUFFER + b * 512 + i), image_byte(5 + b, i)) << b << " " << i;
    EXPECT_EQ(memory_byte(BUFFER + 3 * 512), 0) << "nothing past the transfer";
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr53c94Test, WriteByDmaFromGuestMemory)
{
    std::string path = attach(1, 64);
    for (uint32_t i = 0; i < 1024; ++i)
        set_memory_byte(BUFFER + 0x800 + i, static_cast<uint8_t>(0xA5 ^ i));
    select(1, {0x2A, 0, 0, 0, 0, 9, 0, 0, 2, 0});   // WRITE(10) lba 9, 2 blocks
    ASSERT_EQ(phase(), SCSI_DATO);
    EXPECT_EQ(dma_transfer(BUFFER + 0x800, 1024), NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(transfer_count(), 0u);
    EXPECT_EQ(finish(), 0);
    ASSERT_EQ(command_status("DETACH RZ1"), SCPE_OK);
    std::vector<uint8_t> file = read_file(path);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(file[9 * 512 + i], static_cast<uint8_t>(0xA5 ^ i)) << i;
    EXPECT_EQ(file[8 * 512 + 511], image_byte(8, 511));
    EXPECT_EQ(file[11 * 512], image_byte(11, 0));
}

// A driver that sends the CDB one byte per transfer-information command:
// every byte reaches the target and the command runs after the last.
TEST_F(Ncr53c94Test, CommandBytesOneAtATime)
{
    attach(0, 8);
    wr(DST, 0);
    EXPECT_EQ(command(SELECT), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE);
    ASSERT_EQ(phase(), SCSI_CMD);
    const std::vector<uint8_t> read_block_2 = {0x08, 0, 0, 2, 1, 0};
    for (size_t i = 0; i < read_block_2.size(); ++i) {
        EXPECT_EQ(phase(), SCSI_CMD) << i;
        fifo({read_block_2[i]});
        EXPECT_EQ(command(TRANSFER), NCR94_INT_BUS_SERVICE) << i;
    }
    ASSERT_EQ(phase(), SCSI_DATI);
    dma_transfer(BUFFER, 512);
    EXPECT_EQ(memory_byte(BUFFER + 17), image_byte(2, 17));
    EXPECT_EQ(finish(), 0);
}

// The identify message and the first CDB bytes go with the selection, the
// rest by DMA: the target runs the whole CDB.
TEST_F(Ncr53c94Test, CommandSplitBetweenSelectionAndDma)
{
    attach(0, 8);
    wr(DST, 0);
    fifo({0x80, 0x08, 0});
    EXPECT_EQ(command(SELECT_ATN), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE);
    ASSERT_EQ(phase(), SCSI_CMD);
    for (uint32_t i = 0; i < 4; ++i)
        set_memory_byte(BUFFER + i, std::vector<uint8_t>{0, 6, 1, 0}[i]);   // lba 6, 1 block
    EXPECT_EQ(dma_transfer(BUFFER, 4), NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(transfer_count(), 0u);
    ASSERT_EQ(phase(), SCSI_DATI);
    dma_transfer(BUFFER, 512);
    EXPECT_EQ(memory_byte(BUFFER + 3), image_byte(6, 3));
    EXPECT_EQ(finish(), 0);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(Ncr53c94Test, SelectWithAtnSendsIdentifyAndCommand)
{
    select(3, TEST_UNIT_READY);
    EXPECT_EQ(bus().lun, 0);
    EXPECT_EQ(phase(), SCSI_STS) << "an empty drive answers at once";
    fifo({1, 2});
    EXPECT_EQ(rd(FFLG), 0x82);
    drain_fifo();
    EXPECT_EQ(finish(), SCSI_STATUS_CHECK);
    EXPECT_EQ(sense(3), std::make_pair(SCSI_KEY_NOT_READY, SCSI_ASC_NO_MEDIUM));
}

TEST_F(Ncr53c94Test, SelectWithAtnAndStopWaitsInMessageOut)
{
    attach(2, 8);
    wr(DST, 2);
    fifo({0xC0, 0x01, 0x03, 0x01, 0x32, 0x0F});   // identify, then a sync request
    EXPECT_EQ(command(SELECT_ATN_STOP), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(rd(SEQ), 1);
    EXPECT_EQ(phase(), SCSI_MSGO);
    EXPECT_EQ(rd(FFLG) & 0x1F, 5) << "only the identify byte went out";
    EXPECT_TRUE(bus().atn);
    EXPECT_EQ(command(TRANSFER), NCR94_INT_BUS_SERVICE);
    EXPECT_FALSE(bus().atn) << "the last message byte goes without ATN";
    EXPECT_EQ(phase(), SCSI_CMD);
    fifo(TEST_UNIT_READY);
    EXPECT_EQ(command(TRANSFER), NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(finish(), SCSI_STATUS_GOOD);
}

// An absent target: every select command ends with step 0 and a disconnect
// 100 instructions later, and the bus is free again.
TEST_F(Ncr53c94Test, SelectionOfAnAbsentTarget)
{
    ASSERT_EQ(command_status("SET RZ4 DISABLED"), SCPE_OK);
    struct Case {
        int command, id;
    };
    for (Case c : {Case{SELECT, 4}, Case{SELECT_ATN, 4}, Case{SELECT_ATN_STOP, 4},
                   Case{SELECT_ATN, OWN_ID}}) {
        wr(DST, c.id);
        fifo({0x80, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(command(c.command, NCR94_FAIL_DELAY), NCR94_INT_DISCONNECT) << c.command;
        EXPECT_EQ(rd(SEQ), 0);
        EXPECT_EQ(bus().initiator, -1);
        EXPECT_EQ(bus().target, -1);
        drain_fifo();
    }
}

// Select with ATN3 does not arbitrate: on a free bus the selection fails
// and the disconnect follows the normal delay.
TEST_F(Ncr53c94Test, SelectWithAtn3WithoutArbitration)
{
    attach(0, 8);
    wr(DST, 0);
    EXPECT_EQ(command(0x46), NCR94_INT_DISCONNECT);
    EXPECT_EQ(bus().target, -1);
    EXPECT_EQ(bus().initiator, -1);
}

// A controller whose ID is not the bus's initiator loses arbitration while
// the bus is held.
TEST_F(Ncr53c94Test, LostArbitration)
{
    select(0, {0x08, 0, 0, 0, 1, 0});
    wr(CFG1, 5);
    wr(DST, 1);
    EXPECT_EQ(command(SELECT_ATN, NCR94_FAIL_DELAY), NCR94_INT_DISCONNECT);
    EXPECT_EQ(rd(SEQ), 0);
    EXPECT_EQ(bus().target, 0) << "the other connection stays";
}

// ---------------------------------------------------------------------------
// Transfers and message phases

// Status by programmed I/O, then the message byte by DMA with a count
// larger than what the target has: the transfer stops after the message.
TEST_F(Ncr53c94Test, MessageInByDmaWithALargerCount)
{
    select(0, TEST_UNIT_READY);
    ASSERT_EQ(phase(), SCSI_STS);
    EXPECT_EQ(command(TRANSFER), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE)
        << "the status byte is in; message in follows";
    EXPECT_EQ(rd(FIFO), SCSI_STATUS_CHECK);
    ASSERT_EQ(phase(), SCSI_MSGI);
    set_memory_byte(BUFFER, 0xEE);
    EXPECT_EQ(dma_transfer(BUFFER, 16), NCR94_INT_FUNCTION_COMPLETE);
    EXPECT_EQ(transfer_count(), 15u);
    EXPECT_EQ(rd(STAT) & NCR94_STAT_TERMINAL_COUNT, 0);
    EXPECT_EQ(memory_byte(BUFFER), 0) << "COMMAND COMPLETE";
    EXPECT_EQ(command(MSG_ACCEPTED), NCR94_INT_DISCONNECT);
    EXPECT_EQ(bus().initiator, -1);
}

// Pad: data in thrown away, data out as zeros.
TEST_F(Ncr53c94Test, TransferPadInBothDirections)
{
    std::string path = attach(0, 8);
    select(0, {0x08, 0, 0, 1, 2, 0});
    count(1024);
    EXPECT_EQ(command(DMA | PAD), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(transfer_count(), 0u);
    EXPECT_NE(rd(STAT) & NCR94_STAT_TERMINAL_COUNT, 0);
    EXPECT_EQ(finish(), 0);
    select(0, {0x0A, 0, 0, 3, 1, 0});   // WRITE(6) lba 3
    ASSERT_EQ(phase(), SCSI_DATO);
    count(512);
    EXPECT_EQ(command(DMA | PAD), NCR94_INT_FUNCTION_COMPLETE | NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(finish(), 0);
    ASSERT_EQ(command_status("DETACH RZ0"), SCPE_OK);
    std::vector<uint8_t> file = read_file(path);
    for (uint32_t i = 0; i < 512; ++i)
        ASSERT_EQ(file[3 * 512 + i], 0) << i;
    EXPECT_EQ(file[4 * 512 + 1], image_byte(4, 1));
}

// A target that leaves the bus during a transfer ends it with a
// disconnect; so does a DST that is not on the bus.
TEST_F(Ncr53c94Test, TargetLeavesTheBus)
{
    wr(DST, 0);
    fifo({0x80});
    command(SELECT_ATN_STOP);
    fifo({0x06});   // ABORT
    EXPECT_EQ(command(TRANSFER), NCR94_INT_DISCONNECT);
    EXPECT_EQ(bus().target, -1);

    select(1, INQUIRY);
    wr(DST, 2);
    EXPECT_EQ(command(TRANSFER), NCR94_INT_DISCONNECT);
}

// ---------------------------------------------------------------------------
// Errors with images attached

TEST_F(Ncr53c94Test, CommandErrorsEndInCheckConditionWithSense)
{
    attach(0, 64);
    struct Case {
        const char *what;
        std::vector<uint8_t> cdb;
        int key, code;
    };
    const Case cases[] = {
        {"more than the bus buffer", {0x08, 0, 0, 0, 0, 0}, SCSI_KEY_ILLEGAL_REQUEST,
         SCSI_ASC_INVALID_FIELD},
        {"unknown opcode", {0x1F, 0, 0, 0, 0, 0}, SCSI_KEY_ILLEGAL_REQUEST,
         SCSI_ASC_INVALID_COMMAND},
    };
    for (const Case &c : cases) {
        select(0, c.cdb);
        EXPECT_EQ(finish(), SCSI_STATUS_CHECK) << c.what;
        EXPECT_EQ(sense(0), std::make_pair(c.key, c.code)) << c.what;
    }
}

// DMA whose second page lies past the end of memory: the controller counts
// what the bus delivered, the first page lands, nothing else is touched.
TEST_F(Ncr53c94Test, DmaPastTheEndOfMemory)
{
    ASSERT_EQ(command_status("SET CPU 16M"), SCPE_OK);
    ASSERT_EQ(cpu_memory_size, 0x1000000u);
    identity_map();
    attach(0, 8);
    uint32_t a = cpu_memory_size - 512;
    select(0, {0x08, 0, 0, 1, 2, 0});
    EXPECT_EQ(dma_transfer(a, 1024), NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(transfer_count(), 0u);
    EXPECT_EQ(memory_byte(a + 511), image_byte(1, 511));
    EXPECT_EQ(finish(), 0);
}

// A map entry without its valid bit in the middle of a read: the board's
// DMA stops there, the controller still counts all the bus delivered, and
// the pages from the invalid one on keep what they held.
TEST_F(Ncr53c94Test, DmaStopsAtAnInvalidMapEntry)
{
    attach(0, 8);
    uint32_t page = BUFFER >> 9;
    cpu_memory[page + 1] &= 0x7FFFFFFFu;
    for (uint32_t i = 0; i < 3 * 512; ++i)
        set_memory_byte(BUFFER + i, 0xEE);
    select(0, {0x08, 0, 0, 1, 3, 0});
    EXPECT_EQ(dma_transfer(BUFFER, 3 * 512), NCR94_INT_BUS_SERVICE);
    EXPECT_EQ(transfer_count(), 0u);
    EXPECT_NE(rd(STAT) & NCR94_STAT_TERMINAL_COUNT, 0);
    EXPECT_EQ(memory_byte(BUFFER + 511), image_byte(1, 511));
    EXPECT_EQ(memory_byte(BUFFER + 512), 0xEE);
    EXPECT_EQ(memory_byte(BUFFER + 1024), 0xEE) << "the transfer ended at the invalid entry";
    EXPECT_EQ(finish(), 0);
}

// ---------------------------------------------------------------------------
// Registers, FIFO and counts

TEST_F(Ncr53c94Test, CountRegisters)
{
    count(0);
    wr(CMD, DMA | NOP);
    EXPECT_EQ(ncr94_view().transfer_count, 0x10000u) << "a start count of 0 is 64 KB";
    EXPECT_EQ(transfer_count(), 0u);
    count(0x1234);
    wr(CMD, NOP);
    EXPECT_EQ(ncr94_view().transfer_count, 0x10000u) << "without DMA the count stays";
    EXPECT_EQ(rd(CMD), DMA | NOP) << "command 0 leaves the register";
    wr(CMD, DMA | NOP);
    EXPECT_EQ(rd(TX_L), 0x34);
    EXPECT_EQ(rd(TX_H), 0x12);
    EXPECT_EQ(rd(CMD), DMA | NOP);
    run_instructions(NCR94_DELAY * 2);
    EXPECT_EQ(rd(STAT) & NCR94_STAT_INT, 0) << "NOP raises no interrupt";
}

TEST_F(Ncr53c94Test, RegisterWindow)
{
    rz_wr(0x200C0000, 0x12345678, 4);
    rz_wr(0x200C0001, 0xAB, 1);
    EXPECT_EQ(static_cast<uint32_t>(rz_rd(0x200C0000)), 0x1234AB78u);
    rz_wr(0x200C000C, static_cast<int32_t>(0xCAFEF00D), 4);
    EXPECT_EQ(static_cast<uint32_t>(rz_rd(0x200C000C)), 0xCAFEF00Du);
    EXPECT_EQ(ncr94_view().cfg1, OWN_ID) << "neither is a chip register";
    wr(CFG2, 0x5A);
    wr(CFG3, 0x07);
    EXPECT_EQ(rd(CFG2), 0x5A);
    EXPECT_EQ(rd(CFG3), 0x07);
    EXPECT_EQ(rz_rd(0x200C0000 + 4 * CFG1), OWN_ID) << "the chip registers repeat below 0x80";
    for (int r : {9, 10, 13, 14, 15})
        EXPECT_EQ(rd(r), 0) << r;
    for (int r : {5, 6, 7, 9, 10, 13, 14, 15})
        wr(r, 0xFF);   // write-only registers without effect
    EXPECT_EQ(rd(SEQ), 0);
    EXPECT_EQ(rd(FFLG), 0);
    EXPECT_EQ(ncr94_view().dst, 0);
    wr(DST, 0xFD);
    EXPECT_EQ(ncr94_view().dst, 5);
}

TEST_F(Ncr53c94Test, FifoOverflowAndEmptyReads)
{
    for (int i = 0; i < 17; ++i)
        wr(FIFO, 0x40 + i);
    EXPECT_EQ(rd(FFLG), 16);
    EXPECT_NE(rd(STAT) & NCR94_STAT_GROSS_ERROR, 0);
    EXPECT_EQ(rd(FIFO), 0x50) << "the seventeenth byte replaced the oldest";
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(rd(FIFO), 0x40 + i);
    EXPECT_EQ(rd(FFLG), 0);
    EXPECT_EQ(rd(FIFO), 0x50) << "an empty FIFO shows the byte at the put index";
    EXPECT_EQ(rd(FFLG), 0);
    fifo({1, 2, 3});
    wr(CMD, FLUSH);
    EXPECT_EQ(rd(FFLG), 0);
    run_instructions(NCR94_DELAY * 2);
    EXPECT_EQ(rd(STAT) & NCR94_STAT_INT, 0) << "flush schedules nothing";
    EXPECT_EQ(ncr94_view().interrupt, NCR94_INT_FUNCTION_COMPLETE);
}

// Commands of a mode the controller is not in: the illegal-command
// interrupt, and nothing else.
TEST_F(Ncr53c94Test, IllegalCommands)
{
    struct Case {
        int command;
        bool connected;
    };
    for (Case c : {Case{TRANSFER, false}, Case{ICCS, false}, Case{MSG_ACCEPTED, false},
                   Case{DMA | PAD, false}, Case{SET_ATN, false}, Case{0x22, false},
                   Case{SELECT, true}, Case{SELECT_ATN, true}, Case{0x20, true}}) {
        if (c.connected)
            select(0, INQUIRY);
        wr(CMD, DMA | NOP);
        int before_phase = phase();
        fifo({0x55});
        EXPECT_EQ(command(c.command), NCR94_INT_ILLEGAL_COMMAND) << std::hex << c.command;
        EXPECT_EQ(rd(CMD), DMA | NOP) << std::hex << c.command;
        EXPECT_EQ(phase(), before_phase);
        EXPECT_EQ(rd(FFLG) & 0x1F, 1) << "the FIFO is untouched";
        drain_fifo();
        if (c.connected)
            wr(CMD, SW_RESET);
        wr(CFG1, OWN_ID);
    }
}

// ---------------------------------------------------------------------------
// Interrupts and status

TEST_F(Ncr53c94Test, InterruptReadAcknowledges)
{
    select(0, INQUIRY);
    dma_transfer(BUFFER, 36);
    // dma_transfer read INT once; the causes are gone, terminal count stays.
    EXPECT_EQ(rd(INT), 0);
    EXPECT_EQ(rd(STAT) & ~7, NCR94_STAT_TERMINAL_COUNT);
    // INT read before the service fires does not clear the causes.
    wr(CMD, ICCS);
    EXPECT_EQ(rd(INT), NCR94_INT_FUNCTION_COMPLETE);
    EXPECT_EQ(rd(INT), NCR94_INT_FUNCTION_COMPLETE);
    run_instructions(NCR94_DELAY);
    int_req = 0;
    rd(INT);
    // The request bit is the board's to clear.
    wr(CMD, MSG_ACCEPTED);
    run_instructions(NCR94_DELAY);
    EXPECT_EQ(rd(INT), NCR94_INT_DISCONNECT);
    EXPECT_EQ(int_req & NCR94_INT, NCR94_INT);
}

// A second command before the interrupt adds its causes; the service
// keeps its time and fires once.
TEST_F(Ncr53c94Test, CausesAccumulateUntilTheServiceFires)
{
    wr(CMD, SCSI_RESET);
    run_instructions(30);
    wr(CMD, TRANSFER);   // illegal: no connection
    EXPECT_EQ(interrupt_after(NCR94_DELAY - 30), NCR94_INT_SCSI_RESET | NCR94_INT_ILLEGAL_COMMAND);
    run_instructions(NCR94_DELAY * 2);
    EXPECT_EQ(int_req & NCR94_INT, 0) << "fired once";
}

TEST_F(Ncr53c94Test, ScsiResetInterruptFollowsCfg1)
{
    for (int cfg1 : {OWN_ID, OWN_ID | 0x40}) {
        select(0, INQUIRY);
        wr(CFG1, cfg1);
        wr(CMD, SCSI_RESET);
        EXPECT_EQ(bus().target, -1);
        EXPECT_EQ(bus().initiator, -1);
        run_instructions(NCR94_DELAY);
        EXPECT_EQ((rd(STAT) & NCR94_STAT_INT) != 0, cfg1 == OWN_ID) << cfg1;
        EXPECT_EQ(rd(INT), cfg1 == OWN_ID ? NCR94_INT_SCSI_RESET : 0) << cfg1;
        int_req = 0;
    }
}

// ---------------------------------------------------------------------------
// Reset

// The chip reset, by command and by a device reset: everything but the
// own ID, the start count and the DMA address goes; a pending interrupt
// never fires.
TEST_F(Ncr53c94Test, ChipResetClearsTheChip)
{
    for (bool by_device : {false, true}) {
        attach(0, 8, by_device ? "b.img" : "a.img");
        select(0, INQUIRY);
        dma_address(BUFFER);
        count(0x200);
        wr(CMD, DMA | TRANSFER);
        fifo({1, 2, 3});
        wr(CFG1, 0x40 | OWN_ID);
        wr(CFG2, 0x11);
        wr(CFG3, 0x22);
        wr(DST, 3);
        int_req |= NCR94_INT;
        if (by_device)
            ASSERT_EQ(command_status("RESET RZ"), SCPE_OK);
        else
            wr(CMD, SW_RESET);
        EXPECT_EQ(rd(CFG1), OWN_ID);
        EXPECT_EQ(rd(CFG2), 0);
        EXPECT_EQ(rd(CFG3), 0);
        EXPECT_EQ(rd(FFLG), 0);
        EXPECT_EQ(rd(STAT), 0);
        EXPECT_EQ(transfer_count(), 0u);
        EXPECT_EQ(ncr94_view().dst, 0);
        EXPECT_EQ(int_req & NCR94_INT, 0);
        EXPECT_EQ(bus().initiator, -1);
        EXPECT_EQ(bus().target, -1);
        EXPECT_EQ(ncr94_view().start_count, 0x200u);
        EXPECT_EQ(ncr94_view().dma_address, BUFFER);
        run_instructions(NCR94_DELAY * 3);
        EXPECT_EQ(rd(STAT) & NCR94_STAT_INT, 0) << by_device;
        EXPECT_EQ(rd(INT), 0);
        EXPECT_TRUE(ncr94_dev.units[0].flags & UNITF_ATTACHED) << "images stay attached";
        EXPECT_EQ(ncr94_dev.units[6].flags, UNITF_DISABLED);
        ASSERT_EQ(command_status("DETACH RZ0"), SCPE_OK);
    }
}

// Register and command traces name the register and give the fault PC;
// the DMA address and the register at 0x0C are not traced.
TEST_F(Ncr53c94Test, RegisterAndCommandTraces)
{
    std::string path = (dir_ / "trace.log").string();
    ASSERT_EQ(command_status(("SET DEBUG " + path).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("SET RZ DEBUG=REG;CMD"), SCPE_OK);
    cpu_instr_pc = 0x20041234;
    wr(DST, 5);
    wr(CMD, SELECT_ATN);
    rd(SEQ);
    wr(CMD, DMA | 0x0F);
    dma_address(0x1000);
    rz_rd(0x200C000C);
    ASSERT_EQ(command_status("SET RZ NODEBUG"), SCPE_OK);
    ASSERT_EQ(command_status("SET NODEBUG"), SCPE_OK);
    std::vector<uint8_t> bytes = read_file(path);
    std::string log(bytes.begin(), bytes.end());
    for (const char *line :
         {"RZ REG: rz_wr(PA=0x200C0090 [DST ], access=1, data=0x5) at 20041234",
          "RZ REG: rz_wr(PA=0x200C008C [CMD ], access=1, data=0x42) at 20041234",
          "RZ CMD: select with atn", "RZ REG: rz_rd(PA=0x200C0098 [SEQ ], data=0x4) at 20041234",
          "RZ CMD: unknown command 8F"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("PA=0x200C0000"), std::string::npos) << log;
    EXPECT_EQ(log.find("PA=0x200C000C"), std::string::npos) << log;
}

TEST_F(Ncr53c94Test, DisabledControllerDoesNotAnswer)
{
    wr(CFG2, 0x33);
    ASSERT_EQ(command_status("SET RZ DISABLED"), SCPE_OK);
    EXPECT_EQ(rd(CFG2), 0);
    wr(CMD, SCSI_RESET);
    run_instructions(NCR94_DELAY * 2);
    EXPECT_EQ(int_req & NCR94_INT, 0) << "a command to a disabled controller does nothing";
    ASSERT_EQ(command_status("SET RZ ENABLED"), SCPE_OK);
    EXPECT_EQ(rd(STAT) & NCR94_STAT_INT, 0);
}

}   // namespace
