// Shared fixture of the NCR 5380 tests: the chip's registers driven as a
// guest driver drives them (arbitration, selection, programmed I/O and
// DMA), plain disk images in a directory of the test's own, and simulated
// time moved on instruction by instruction.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "boards/common/board_common.h"
#include "devices/ncr5380.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "tests/unit/command_runner.h"
#include "vax/board.h"

namespace ncr5380_test {

namespace fs = std::filesystem;

// Chip registers (register number r is at base + 4r).
constexpr int CURRENT_DATA = 0, ICR = 1, MODE = 2, TCR = 3, CSBR = 4, SER = 4, BSR = 5,
              START_SEND = 5, INPUT_DATA = 6, RESET_INT = 7, START_RECEIVE = 7,
              DMA_ADDRESS = 8, DMA_COUNT = 16, DMA_DIRECTION = 17;
constexpr int ICR_DATA_BUS = 0x01, ICR_ATN = 0x02, ICR_SEL = 0x04, ICR_BSY = 0x08,
              ICR_ACK = 0x10, ICR_LA = 0x20, ICR_AIP = 0x40, ICR_RST = 0x80;
constexpr int MODE_ARBITRATE = 0x01, MODE_DMA = 0x02, MODE_MONITOR_BUSY = 0x04,
              MODE_PARITY_INTERRUPT = 0x10, MODE_PARITY_CHECK = 0x20, MODE_TARGET = 0x40;
constexpr int CSBR_RST = 0x80, CSBR_BSY = 0x40, CSBR_REQ = 0x20, CSBR_SEL = 0x02;
constexpr int BSR_ACK = 0x01, BSR_ATN = 0x02, BSR_BUSY_ERROR = 0x04, BSR_PHASE_MATCH = 0x08,
              BSR_IRQ = 0x10, BSR_PARITY_ERROR = 0x20, BSR_END_OF_DMA = 0x80;

// Instructions pass: the due events run as in the instruction loop.
inline void run_instructions(int n)
{
    for (int i = 0; i < n; ++i)
        if (--sim_interval <= 0)
            event_run_due();
}

inline void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Byte i of block b of the test images.
inline uint8_t image_byte(uint32_t block, uint32_t i)
{
    return static_cast<uint8_t>(block * 7 + i);
}

class Ncr5380Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        simulator_thread = pthread_self();
        dir_ = fs::path(testing::TempDir()) /
               ("ncr5380_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        event_queue_startup();
        cmd_switches = 0;
        quiet_mode = true;
        ASSERT_EQ(rz_dev.reset(&rz_dev), SCPE_OK);
        ASSERT_EQ(rzb_dev.reset(&rzb_dev), SCPE_OK);
        // Taken after the first reset, which sets the board's configuration.
        snapshot_ = std::make_unique<MachineSnapshot>();
        int_req = 0;
        int_mask = 0;
        memset(dbuf, 0, sizeof dbuf);
    }
    void TearDown() override
    {
        for (DEVICE *dev : {&rz_dev, &rzb_dev})
            for (uint32_t i = 0; i < NCR5380_TARGETS; ++i)
                if (dev->units[i].flags & UNITF_ATTACHED)
                    dev->detach(&dev->units[i]);
        snapshot_->restore();
        quiet_mode = false;
        fs::remove_all(dir_);
    }

    uint32_t base() const { return bus_ ? 0x200C0180u : 0x200C0080u; }
    int rd(int r) { return ncr5380_rd(base() + 4u * static_cast<uint32_t>(r)); }
    void wr(int r, int value, int length = 1)
    {
        ncr5380_wr(base() + 4u * static_cast<uint32_t>(r), value, length);
    }
    NCR5380_REGS regs() const { return ncr5380_registers(bus_); }
    const SCSI_BUS &bus() const { return *regs().bus; }
    int phase() { return (rd(CSBR) >> 2) & 7; }
    bool requesting() { return (rd(CSBR) & CSBR_REQ) != 0; }

    // An image of blocks blocks attached to target id of this bus.
    std::string attach(int id, uint32_t blocks, const std::string &name = "d.img")
    {
        std::vector<uint8_t> bytes(size_t{blocks} * 512);
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t i = 0; i < 512; ++i)
                bytes[size_t{b} * 512 + i] = image_byte(b, i);
        write_file(dir_ / name, bytes);
        std::string line = std::string("ATTACH ") + (bus_ ? "RZB" : "RZ") + std::to_string(id) +
                           " " + (dir_ / name).string();
        EXPECT_EQ(command_status(line.c_str()), SCPE_OK) << line;
        return (dir_ / name).string();
    }

    // Arbitration and selection of target id as a driver does them.
    void select(int id, bool atn = false)
    {
        wr(MODE, MODE_ARBITRATE);
        ASSERT_TRUE(rd(ICR) & ICR_AIP) << "arbitration won";
        ASSERT_FALSE(rd(ICR) & ICR_LA);
        wr(CURRENT_DATA, (1 << id) | (1 << ncr5380_board.initiator_id));
        wr(ICR, ICR_DATA_BUS | ICR_SEL | ICR_BSY | (atn ? ICR_ATN : 0));
        wr(MODE, 0);
        ASSERT_TRUE(rd(CSBR) & CSBR_BSY) << "target " << id << " answers";
        wr(ICR, atn ? ICR_ATN : 0);
    }
    // One byte of programmed I/O out, in whatever phase the target asks for.
    void pio_out(int byte)
    {
        ASSERT_TRUE(requesting());
        int icr = rd(ICR) & ICR_ATN;
        wr(TCR, phase());
        wr(CURRENT_DATA, byte);
        wr(ICR, icr | ICR_DATA_BUS | ICR_ACK);
        wr(ICR, icr);
    }
    void pio_out(const std::vector<int> &bytes)
    {
        for (int b : bytes)
            pio_out(b);
    }
    int pio_in()
    {
        EXPECT_TRUE(requesting());
        wr(TCR, phase());
        int value = rd(CURRENT_DATA);
        wr(ICR, ICR_ACK);
        wr(ICR, 0);
        return value;
    }
    // Status and COMMAND COMPLETE by programmed I/O; the bus is free after.
    int finish()
    {
        EXPECT_EQ(phase(), SCSI_STS);
        int status = pio_in();
        EXPECT_EQ(phase(), SCSI_MSGI);
        EXPECT_EQ(pio_in(), 0);
        EXPECT_EQ(bus().initiator, -1) << "the message-in byte releases the bus";
        return status;
    }
    // Starts a DMA of length bytes at the buffer address in the target's
    // current phase (count 0 when length is 0).
    void start_dma(bool receive, uint32_t address, uint32_t length)
    {
        wr(TCR, phase());
        wr(MODE, MODE_DMA);
        ASSERT_TRUE(rd(MODE) & MODE_DMA);
        wr(DMA_ADDRESS, static_cast<int>(address), 4);
        wr(DMA_COUNT, static_cast<int>((0u - length) & ncr5380_board.register_mask), 4);
        wr(DMA_DIRECTION, receive ? 1 : 0, 4);
        wr(receive ? START_RECEIVE : START_SEND, 0);
    }
    int interrupt_bit() const { return bus_ ? NCR5380_INT_RZB : NCR5380_INT_RZ; }

    int bus_ = 0;   // 0 RZ, 1 RZB
    fs::path dir_;

private:
    std::unique_ptr<MachineSnapshot> snapshot_;
};

}   // namespace ncr5380_test
