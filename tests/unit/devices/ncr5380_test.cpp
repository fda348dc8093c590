// corlen's NCR 5380 controllers RZ and RZB driven through their registers:
// whole commands by programmed I/O and DMA through the data buffer,
// interrupts and their delays, the DMA registers, selection, the bus
// status registers, the drive types and the help.

#include "tests/unit/devices/ncr5380_fixture.h"

#include "framework/sim_output.h"
#include "media/sim_disk.h"

namespace {

using namespace ncr5380_test;

// Byte 4 is the allocation length. 36 bytes take in the vendor, product and revision fields, and
// the target goes on to the status phase after them.
const std::vector<int> INQUIRY = {0x12, 0, 0, 0, 36, 0};

// Runs a command that has to succeed and returns what it printed. A failure is not fatal, so the
// caller's comparison still runs and shows the text.
std::string show(const char *command)
{
    CommandResult r = run_command(command);
    EXPECT_EQ(bare_status(r.status), SCPE_OK) << command;
    return r.output;
}

// ---------------------------------------------------------------------------
// Whole commands

TEST_F(Ncr5380Test, InquiryByProgrammedIo)
{
    // Selected without ATN, the target skips the message phase and asks for the command at once.
    select(0);
    EXPECT_EQ(phase(), SCSI_CMD);
    pio_out(INQUIRY);
    ASSERT_EQ(phase(), SCSI_DATI);
    std::string reply;
    for (int i = 0; i < 36; ++i)
        reply += static_cast<char>(pio_in());
    // Bytes 8 to 15 are the vendor, 16 to 31 the product and 32 to 35 the revision, each padded
    // with blanks to its width.
    EXPECT_EQ(reply.substr(8), "DEC     RZ23     (C) DEC0A18");
    EXPECT_EQ(reply[0], 0);
    // The additional length counts the bytes after byte 4: 36 - 5 = 31.
    EXPECT_EQ(reply[4], 31);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, 0) << "programmed I/O raises no interrupt";
}

TEST_F(Ncr5380Test, IdentifyWithAttentionThenACommand)
{
    select(3, true);
    EXPECT_EQ(phase(), SCSI_MSGO);
    EXPECT_TRUE(rd(BSR) & BSR_ATN);
    wr(ICR, 0);   // ATN drops before the last message byte
    // pio_out() keeps ATN as it finds it in ICR. With ATN already low the target takes this
    // IDENTIFY as the last message byte and moves on to the command phase.
    pio_out(0x80);
    EXPECT_EQ(phase(), SCSI_CMD);
    EXPECT_FALSE(rd(BSR) & BSR_ATN);
    pio_out({0x00, 0, 0, 0, 0, 0});   // TEST UNIT READY of an empty drive
    EXPECT_EQ(finish(), 2);
    // CHECK CONDITION leaves the reason in the target's sense data, which a second connection
    // fetches with REQUEST SENSE.
    select(3);
    pio_out({0x03, 0, 0, 0, 18, 0});
    std::vector<int> sense;
    // The loop follows the phase and not a count, so the size check below proves how many bytes
    // the target really sent.
    while (phase() == SCSI_DATI)
        sense.push_back(pio_in());
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[2], 2) << "NOT READY";
    EXPECT_EQ(sense[12], 0x3A) << "medium not present";
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr5380Test, ReadByDmaIntoTheDataBuffer)
{
    attach(0, 64);
    select(0);
    pio_out({0x08, 0, 0, 5, 3, 0});   // READ(6) lba 5, 3 blocks
    ASSERT_EQ(phase(), SCSI_DATI);
    // The length goes into the 17-bit count register negated: 1536 bytes become 0x20000 - 0x600 =
    // 0x1FA00, and the count reaches 0 when all have moved.
    start_dma(true, 0x1000, 3 * 512);
    run_instructions(NCR5380_DELAY - 1);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, 0) << "the DMA runs 50 instructions after its start";
    EXPECT_EQ(regs().dma_count, 0x20000u - 3 * 512);
    run_instructions(1);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, NCR5380_INT_RZ);
    EXPECT_EQ(regs().dma_count, 0u);
    int bsr = rd(BSR);
    EXPECT_TRUE(bsr & BSR_END_OF_DMA);
    EXPECT_TRUE(bsr & BSR_IRQ);
    // Phase match compares TCR, still set to data in by start_dma(), with the phase the target now
    // shows.
    EXPECT_FALSE(bsr & BSR_PHASE_MATCH) << "the target went on to the status phase";
    EXPECT_EQ(rd(DMA_ADDRESS), 0x1000) << "the address does not move";
    for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t i = 0; i < 512; i += 4) {
            uint32_t lw = static_cast<uint32_t>(dbuf_rd(0x202D0000 + 0x1000 + b * 512 + i));
            // The guest reads the buffer as little-endian longwords, so the lowest byte comes
            // first. The top byte is widened to unsigned before its shift, since a value of 0x80
            // or more would not fit a signed int.
            uint32_t want = image_byte(5 + b, i) | image_byte(5 + b, i + 1) << 8 |
                            image_byte(5 + b, i + 2) << 16 | uint32_t{image_byte(5 + b, i + 3)} << 24;
            ASSERT_EQ(lw, want) << "block " << b << " byte " << i;
        }
    EXPECT_EQ(rd(RESET_INT), 0);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, 0);
    // DMA mode has to end before finish() takes the status and message bytes by programmed I/O.
    wr(MODE, 0);
    EXPECT_FALSE(rd(BSR) & BSR_END_OF_DMA) << "leaving DMA mode clears END OF DMA";
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr5380Test, WriteByDmaFromTheDataBuffer)
{
    std::string path = attach(1, 64);
    // Each longword carries its own offset under a top byte of 0xA5, so a misplaced or swapped
    // byte shows up in the file: offset 4 is stored as 04 00 00 A5.
    for (uint32_t i = 0; i < 1024; i += 4)
        dbuf_wr(0x202D0000 + 0x800 + i, static_cast<int32_t>(0xA5000000u | i), 4);
    select(1);
    // WRITE(10) has its block address in bytes 2 to 5 and its block count in bytes 7 and 8.
    pio_out({0x2A, 0, 0, 0, 0, 9, 0, 0, 2, 0});   // WRITE(10) lba 9, 2 blocks
    ASSERT_EQ(phase(), SCSI_DATO);
    start_dma(false, 0x800, 1024);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(regs().dma_count, 0u);
    EXPECT_TRUE(rd(BSR) & BSR_END_OF_DMA);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, NCR5380_INT_RZ);
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
    // The unit is detached first, so that the file is read after the simulator has finished with
    // it.
    ASSERT_EQ(command_status("DETACH RZ1"), SCPE_OK);
    std::vector<uint8_t> file = read_file(path);
    EXPECT_EQ(file[9 * 512 + 0], 0x00);
    EXPECT_EQ(file[9 * 512 + 3], 0xA5);
    EXPECT_EQ(file[9 * 512 + 4], 0x04);
    // This is byte 1020 of the transfer, written as an offset into its second block (1020 - 512 =
    // 508). The last longword is 0xA50003FC, whose low byte is 0xFC.
    EXPECT_EQ(file[10 * 512 + 1020 - 512], 0xFC);
    EXPECT_EQ(file[11 * 512], image_byte(11, 0)) << "the block after is untouched";
}

// A write DMA two bytes longer than the data ends in the status phase one
// byte short, without END OF DMA: the drivers count that byte themselves.
TEST_F(Ncr5380Test, WriteDmaTwoBytesLongerStopsOneShort)
{
    attach(1, 64);
    select(1);
    pio_out({0x0A, 0, 0, 9, 1, 0});   // WRITE(6) lba 9, 1 block
    // The count starts at 0x20000 - 514 and stops at 0x1FFFF, so 513 bytes are counted although
    // the target took 512.
    start_dma(false, 0, 514);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(regs().dma_count, 0x20000u - 1);
    EXPECT_FALSE(rd(BSR) & BSR_END_OF_DMA);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, NCR5380_INT_RZ) << "the phase mismatch interrupts";
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr5380Test, CountZeroMovesTheWholeBuffer)
{
    // The image has to be larger than the 256 blocks read, or the transfer would run past its end.
    attach(2, 300);
    select(2);
    // A length byte of 0 means 256 blocks in READ(6), which is 131072 bytes, exactly the size of
    // the buffer.
    pio_out({0x08, 0, 0, 0, 0, 0});   // READ(6) of 256 blocks: 128 KB
    // 128 KB is 0x20000, which needs an eighteenth bit, so the 17-bit count shows 0 for it. The
    // count is 0 both before and after the transfer; END OF DMA and the buffer's last byte prove
    // that it ran.
    start_dma(true, 0, 0);
    EXPECT_EQ(rd(DMA_COUNT), 0);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(regs().dma_count, 0u);
    EXPECT_TRUE(rd(BSR) & BSR_END_OF_DMA);
    EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x202D0000 + 0x1FFFC)) >> 24, image_byte(255, 511));
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Ncr5380Test, DmaThatStopsEarlyLeavesTheRestInTheCount)
{
    attach(0, 8);
    select(0);
    pio_out({0x08, 0, 0, 0, 1, 0});   // one block, but the DMA asks for two
    start_dma(true, 0, 1024);
    run_instructions(NCR5380_DELAY);
    // The count went from 0x1FC00 to 0x1FE00. A driver finds the 512 bytes left over by negating
    // it again within 17 bits.
    EXPECT_EQ((0x20000u - regs().dma_count) & 0x1FFFF, 512u);
    EXPECT_FALSE(rd(BSR) & BSR_END_OF_DMA);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, NCR5380_INT_RZ) << "phase mismatch in DMA mode";
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
}

// With nobody selected there is no data to move: the start must neither change the count nor raise
// an interrupt, even well past NCR5380_DELAY.
TEST_F(Ncr5380Test, DmaStartWithoutATargetDoesNothing)
{
    wr(DMA_COUNT, 0x1FE00, 4);
    wr(START_RECEIVE, 0);
    run_instructions(200);
    EXPECT_EQ(regs().dma_count, 0x1FE00u);
    EXPECT_EQ(int_req, 0);
}

// ---------------------------------------------------------------------------
// Registers

TEST_F(Ncr5380Test, DmaAddressByteAndLongwordWrites)
{
    // Byte writes go to the high part first and the low part second, so a driver has to write them
    // in pairs; an odd number of writes would swap the halves of the next address.
    wr(DMA_ADDRESS, 0x12, 1);
    wr(DMA_ADDRESS, 0x34, 1);
    EXPECT_EQ(rd(DMA_ADDRESS), 0x1234);
    wr(DMA_ADDRESS, 0xFF, 1);   // the high part keeps six bits
    wr(DMA_ADDRESS, 0x01, 1);
    EXPECT_EQ(rd(DMA_ADDRESS), 0x3F01);
    // The address is 17 bits wide: bit 17 of 0x2FFFF is dropped and bit 16 was already 0.
    wr(DMA_ADDRESS, 0x2FFFF, 4);
    EXPECT_EQ(rd(DMA_ADDRESS), 0x0FFFF);
    // A word write is not cut to 16 bits; bit 16 of the value still arrives.
    wr(DMA_ADDRESS, 0x1ABCD, 2);
    EXPECT_EQ(rd(DMA_ADDRESS), 0x1ABCD);
    wr(DMA_COUNT, 0x3FFFF, 4);
    EXPECT_EQ(rd(DMA_COUNT), 0x1FFFF);
    wr(DMA_DIRECTION, 1, 4);
    EXPECT_EQ(rd(DMA_DIRECTION), 1);
    EXPECT_EQ(rd(9), 0) << "other registers of the window read 0";
}

// The initiator's ID is 6 on this board, so bit 6 is passed over: 0x41 selects 0 and 0xC0 selects
// 7, while 0x40 alone selects nobody.
TEST_F(Ncr5380Test, SelectionTakesTheLowestIdButTheInitiatorsOwn)
{
    struct Case {
        int odr, target;
    } cases[] = {{0x41, 0}, {0x40, -1}, {0x48, 3}, {0xC0, 7}, {0x60, 5}};
    for (const Case &c : cases) {
        wr(MODE, MODE_ARBITRATE);
        wr(CURRENT_DATA, c.odr);
        wr(ICR, ICR_DATA_BUS | ICR_SEL);
        EXPECT_EQ(bus().target, c.target) << std::hex << c.odr;
        // The ICR write leaves ICR_BSY out, so BSY in the bus status is the answer of a selected
        // target.
        EXPECT_EQ((rd(CSBR) & CSBR_BSY) != 0, c.target >= 0);
        wr(ICR, ICR_RST);   // free the bus for the next case
        wr(ICR, 0);
    }
}

TEST_F(Ncr5380Test, SelectingADisabledTargetTimesOut)
{
    ASSERT_EQ(command_status("SET RZ4 DISABLED"), SCPE_OK);
    wr(MODE, MODE_ARBITRATE);
    // Bits 4 and 6 name the disabled target and the initiator itself, so nobody is left to answer.
    wr(CURRENT_DATA, 0x50);
    wr(ICR, ICR_DATA_BUS | ICR_SEL);
    EXPECT_EQ(bus().target, -1);
    EXPECT_EQ(bus().initiator, -1) << "the bus is released";
    EXPECT_FALSE(rd(CSBR) & CSBR_BSY);
}

TEST_F(Ncr5380Test, ArbitrationLostWhileTheBusIsHeld)
{
    wr(MODE, MODE_ARBITRATE);
    EXPECT_EQ(rd(ICR) & (ICR_AIP | ICR_LA), ICR_AIP);
    // The first arbitration still holds the bus, so a second one loses, even though the same chip
    // asks for it. AIP goes low as LA comes up.
    wr(MODE, MODE_ARBITRATE);
    EXPECT_EQ(rd(ICR) & (ICR_AIP | ICR_LA), ICR_LA);
}

TEST_F(Ncr5380Test, SelectEnableMatchRaisesADelayedInterrupt)
{
    // The select enable register and the output data both hold bit 7. Asserting SEL with that byte
    // on the bus is then seen as a selection of the chip itself, not of a target.
    wr(SER, 0x80, 1);
    wr(CURRENT_DATA, 0x80);
    wr(ICR, ICR_DATA_BUS | ICR_SEL);
    EXPECT_EQ(rd(ICR), 0) << "the write ends without changing ICR";
    EXPECT_EQ(int_req, 0);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(int_req, NCR5380_INT_RZ);
    EXPECT_TRUE(rd(BSR) & BSR_IRQ);
}

TEST_F(Ncr5380Test, ReadingTheResetRegisterClearsTheInterruptAtOnce)
{
    // A pulse on RST is the quickest way to an interrupt here, as it needs no target.
    wr(ICR, ICR_RST);
    wr(ICR, 0);
    run_instructions(NCR5380_DELAY);
    ASSERT_EQ(int_req & NCR5380_INT_RZ, NCR5380_INT_RZ);
    TRPIRQ = 0;
    EXPECT_EQ(rd(RESET_INT), 0);
    EXPECT_EQ(int_req & NCR5380_INT_RZ, 0);
    EXPECT_FALSE(rd(BSR) & BSR_IRQ);
}

TEST_F(Ncr5380Test, BusResetAndParityErrorInterruptFiftyInstructionsLater)
{
    // RST: the chip reads 0x80 in its bus status while it is asserted.
    select(0);
    // Bus reset also drops the connection made by select(), so the target is gone before the
    // interrupt arrives.
    wr(ICR, ICR_RST);
    EXPECT_EQ(rd(CSBR), CSBR_RST);
    EXPECT_EQ(bus().target, -1);
    EXPECT_EQ(rd(ICR), ICR_RST);
    EXPECT_EQ(int_req, 0) << "not during the register write";
    run_instructions(NCR5380_DELAY - 1);
    EXPECT_EQ(int_req, 0);
    run_instructions(1);
    EXPECT_EQ(int_req, NCR5380_INT_RZ);
    // The first interrupt is cleared before RST falls, so that the second check can only see a new
    // one.
    rd(RESET_INT);
    wr(ICR, 0);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(int_req, NCR5380_INT_RZ) << "RST falling interrupts too";
    rd(RESET_INT);

    // Data read with no target while parity is checked.
    wr(MODE, MODE_PARITY_CHECK | MODE_PARITY_INTERRUPT);
    // Nobody drives the bus, so the byte reads 0 with a parity bit of 0. Odd parity would need a
    // 1, which makes this a parity error.
    EXPECT_EQ(rd(CURRENT_DATA), 0);
    EXPECT_EQ(int_req, 0);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(int_req, NCR5380_INT_RZ);
    EXPECT_TRUE(rd(BSR) & BSR_PARITY_ERROR);
    // Reading this register clears the parity flag along with the interrupt, so the next case
    // starts from a clean state.
    rd(RESET_INT);
    EXPECT_FALSE(rd(BSR) & BSR_PARITY_ERROR);
    // Without the parity interrupt the error is only flagged.
    wr(MODE, MODE_PARITY_CHECK);
    rd(CURRENT_DATA);
    EXPECT_TRUE(rd(BSR) & BSR_PARITY_ERROR);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(int_req, 0);
}

TEST_F(Ncr5380Test, MonitorBusyWithoutAConnectionIsABusyError)
{
    // BSY is already low when monitoring starts, which counts as a loss of busy at once; no
    // earlier connection is needed.
    wr(MODE, MODE_MONITOR_BUSY);
    EXPECT_EQ(int_req, 0);
    run_instructions(NCR5380_DELAY);
    EXPECT_EQ(int_req, NCR5380_INT_RZ);
    EXPECT_TRUE(rd(BSR) & BSR_BUSY_ERROR);
}

TEST_F(Ncr5380Test, DmaModeNeedsAConnection)
{
    wr(MODE, MODE_DMA);
    // The write is not refused as a whole: the DMA bit just stays 0 while BSY is low.
    EXPECT_EQ(rd(MODE), 0);
    // Any BSY on the bus will do, even the chip's own, so no target has to be selected.
    wr(ICR, ICR_BSY);
    wr(MODE, MODE_DMA);
    EXPECT_EQ(rd(MODE), MODE_DMA);
}

TEST_F(Ncr5380Test, PhaseMismatchInDmaModeInterruptsAtOnce)
{
    select(0);
    // TCR is matched to the target's phase before DMA mode goes on; otherwise entering the mode
    // would itself find a mismatch.
    wr(TCR, SCSI_CMD);
    EXPECT_TRUE(rd(BSR) & BSR_PHASE_MATCH);
    wr(MODE, MODE_DMA);
    EXPECT_EQ(int_req, 0);
    // Here the expected phase changes and not the target's, and the check runs inside the register
    // write. The interrupt is therefore seen without running an instruction.
    wr(TCR, SCSI_DATI);
    EXPECT_EQ(int_req, NCR5380_INT_RZ) << "no delay";
    EXPECT_FALSE(rd(BSR) & BSR_PHASE_MATCH);
}

TEST_F(Ncr5380Test, BusStatusShowsPhaseSignalsAndParity)
{
    EXPECT_EQ(rd(CSBR), 0);
    // Bit 0 of the bus status is the data parity, which makes the number of ones odd: 0x01 already
    // has one and gets 0, while 0x03 has two and gets 1.
    wr(CURRENT_DATA, 0x01);   // one bit set: odd, parity bit 0
    wr(ICR, ICR_DATA_BUS | ICR_ATN);
    EXPECT_EQ(rd(CSBR), 0);
    wr(CURRENT_DATA, 0x03);   // even: parity bit 1
    EXPECT_EQ(rd(CSBR), 1);
    EXPECT_EQ(rd(CURRENT_DATA), 3) << "the data bus shows the output data";
    wr(ICR, 0);
    select(2, true);
    // Message out: MSG and C/D, BSY, REQ.
    EXPECT_EQ(rd(CSBR) & 0xFE, (SCSI_MSGO << 2) | CSBR_BSY | CSBR_REQ);
    wr(ICR, ICR_ATN | ICR_ACK);
    EXPECT_FALSE(rd(CSBR) & CSBR_REQ) << "REQ reads low while ACK is asserted";
    EXPECT_TRUE(rd(BSR) & BSR_ACK);
    wr(MODE, MODE_TARGET);
    // In target mode the four TCR bits appear two places higher: 0x0F << 2 = 0x3C, which is REQ
    // and the three phase lines. The mask 0xFE leaves out the parity bit.
    wr(TCR, 0x0F);
    EXPECT_EQ(rd(CSBR) & 0xFE, 0x3C) << "target mode shows TCR";
}

TEST_F(Ncr5380Test, InputDataLatchesTheBusByte)
{
    EXPECT_EQ(rd(INPUT_DATA), 0) << "no target";
    select(0);
    pio_out(INQUIRY);
    // Each pio_in() acknowledges its byte and so moves the target on. After bytes 0 and 1, byte 2
    // waits on the bus and INPUT_DATA shows it without an acknowledge.
    pio_in();
    pio_in();
    EXPECT_EQ(rd(INPUT_DATA), 1) << "INQUIRY byte 2, the version";
}

// ---------------------------------------------------------------------------
// The second controller

TEST_F(Ncr5380Test, DisabledRzbReadsZeroAndIgnoresWrites)
{
    EXPECT_TRUE(rzb_dev.flags & DEVF_DISABLED);
    // These accesses take the board's I/O path, as the guest's do; the fixture's rd() and wr()
    // call the chip directly.
    EXPECT_EQ(board_io_read(0x200C0180, 4), 0);
    board_io_write(0x200C0184, ICR_BSY, 4);
    EXPECT_EQ(ncr5380_registers(1).icr, 0);
    ASSERT_EQ(command_status("SET RZB ENABLED"), SCPE_OK);
    board_io_write(0x200C0184, ICR_BSY, 4);
    EXPECT_EQ(board_io_read(0x200C0184, 4), ICR_BSY);
    // 0x200C0084 and 0x200C0184 are ICR of the two chips and differ in bit 8 alone, so a write to
    // one must not show in the other.
    EXPECT_EQ(ncr5380_registers(0).icr, 0) << "address bit 8 chooses the bus";
}

TEST_F(Ncr5380Test, RzbIsABusOfItsOwn)
{
    ASSERT_EQ(command_status("SET RZB ENABLED"), SCPE_OK);
    // From here the fixture's register base, unit names and interrupt bit are those of RZB.
    bus_ = 1;
    attach(0, 8, "b.img");
    select(0);
    pio_out({0x08, 0, 0, 2, 1, 0});
    start_dma(true, 0x4000, 512);
    run_instructions(NCR5380_DELAY);
    // The whole request word is compared, so a bit of RZ raised by mistake would fail here too.
    EXPECT_EQ(int_req, NCR5380_INT_RZB);
    EXPECT_EQ(static_cast<uint32_t>(dbuf_rd(0x202D4000)) & 0xFF, image_byte(2, 0));
    EXPECT_EQ(ncr5380_registers(0).bus->initiator, -1) << "RZ's bus is untouched";
    wr(MODE, 0);
    EXPECT_EQ(finish(), 0);
    // Both devices have a register called INT; each must show its own controller's request and not
    // the other's.
    REGTAB *reg = lookup_register("INT", nullptr, &rzb_dev);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(register_get(reg, &rzb_dev, 0), 1u);
    EXPECT_EQ(register_get(lookup_register("INT", nullptr, &rz_dev), &rz_dev, 0), 0u);
}

// ---------------------------------------------------------------------------
// Units, drive types and help

TEST_F(Ncr5380Test, DriveTypes)
{
    EXPECT_EQ(show("SHOW RZ1 TYPE"), "RZ23\n");
    ASSERT_EQ(command_status("SET RZ1 RZ26L"), SCPE_OK);
    EXPECT_EQ(show("SHOW RZ1 TYPE"), "RZ26L\n");
    EXPECT_EQ(rz_dev.units[1].capacity, 2050859u);
    // CDROM is another name for a row of the table, so SHOW gives the row's own name, RRD40.
    ASSERT_EQ(command_status("SET RZ1 CDROM"), SCPE_OK);
    EXPECT_EQ(show("SHOW RZ1 TYPE"), "RRD40\n");
    ASSERT_EQ(command_status("SET RZ1 TZ30"), SCPE_OK);
    EXPECT_EQ(show("SHOW RZ1 TYPE"), "TZ30\n");
    // The cases build on each other: a refused command must leave the capacity of the case before
    // it. Without -L the value counts units of 1954 blocks, so 100 gives 195400, and 5 gives 9770,
    // which is too small. With -L the value is the block count itself.
    struct Case {
        const char *command;
        sim_status status;
        uint64_t capacity;   // of RZ2 afterwards
    } cases[] = {
        {"SET RZ2 RZ24=5", SCPE_ARG, 204863},        // only RZUSER takes a value
        {"SET RZ2 RZUSER=100", SCPE_OK, 195400},     // in units of 1954 blocks
        {"SET -L RZ2 RZUSER=20000", SCPE_OK, 20000}, // in blocks
        {"SET -L RZ2 RZUSER=9999", SCPE_ARG, 20000},
        {"SET RZ2 RZUSER=5", SCPE_ARG, 20000},
        {"SET RZ2 RZUSER=ten", SCPE_ARG, 20000},
        {"SET RZ2 RZUSER", SCPE_OK, 20000},          // the row's size as it is
        {"SET -L RZ2 RZUSER=2147483648", SCPE_ARG, 20000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(command_status(c.command), c.status) << c.command;
        EXPECT_EQ(rz_dev.units[2].capacity, c.capacity) << c.command;
    }
    EXPECT_EQ(show("SHOW RZ2 TYPE"), "RZU\n");
    EXPECT_EQ(scsi_drive_table[SCSI_USER_ROW].capacity, 20000u) << "the row is shared";
    // The drive table is global and outlives the test, so the user row gets its size back for the
    // tests that follow.
    scsi_drive_table[SCSI_USER_ROW].capacity = 236328;
}

TEST_F(Ncr5380Test, TypeOfAnAttachedUnitCannotChange)
{
    attach(0, 8);
    // The row decides the geometry and identity of the attached disk, so both the type and the
    // format stay fixed until the unit is detached.
    EXPECT_EQ(command_status("SET RZ0 RZ24"), SCPE_ALATT);
    EXPECT_EQ(show("SHOW RZ0 TYPE"), "RZ23\n");
    EXPECT_EQ(command_status("SET RZ0 FORMAT=VHD"), SCPE_ALATT);
}

TEST_F(Ncr5380Test, TheInitiatorsUnitIsReserved)
{
    // The flags are compared as a whole: the reserved unit has the disabled bit and nothing else,
    // so it offers no attach or enable either.
    EXPECT_EQ(rz_dev.units[6].flags, UNITF_DISABLED);
    EXPECT_EQ(command_status("SET RZ6 ENABLED"), SCPE_NOFNC);
    EXPECT_EQ(command_status("ATTACH RZ6 x.img"), SCPE_UDIS);
    EXPECT_EQ(command_status("ATTACH RZ8 x.img"), SCPE_UDIS) << "the interrupt unit";
}

TEST_F(Ncr5380Test, ShowOfTheUnits)
{
    attach(0, 8);
    ASSERT_EQ(command_status("SET RZ1 LOCKED"), SCPE_OK);
    ASSERT_EQ(command_status("SET RZ3 RZ55,NOAUTOSIZE"), SCPE_OK);
    std::string text = show("SHOW RZ");
    std::string path = (dir_ / "d.img").string();
    // The list leaves out RZ6, the initiator's unit, and the interrupt unit. The attached RZ0
    // names the format found for its image, while the others still show AUTO.
    EXPECT_EQ(text, "RZ\t7 units\n"
                    "  RZ0\t104MB, attached to " + path + ", write enabled\n"
                    "\tRZ23, autosize, TAVI format\n"
                    "  RZ1\t104MB, not attached, write locked\n"
                    "\tRZ23, autosize, AUTO format\n"
                    "  RZ2\t104MB, not attached, write enabled\n"
                    "\tRZ23, autosize, AUTO format\n"
                    "  RZ3\t331MB, not attached, write enabled\n"
                    "\tRZ55, noautosize, AUTO format\n"
                    "  RZ4\t104MB, not attached, write enabled\n"
                    "\tRZ23, autosize, AUTO format\n"
                    "  RZ5\t104MB, not attached, write enabled\n"
                    "\tRZ23, autosize, AUTO format\n"
                    "  RZ7\t104MB, not attached, write enabled\n"
                    "\tRZ23, autosize, AUTO format\n");
    EXPECT_EQ(show("SHOW RZ1 WRITE"), "write locked\n");
}

// RESTORE puts a unit's type bits back without a reset: the row follows
// them when the unit is next selected or attached.
TEST_F(Ncr5380Test, TypeBitsSetWithoutTheModifierChooseTheRow)
{
    UNIT *u = &rz_dev.units[1];
    // Writing the bits directly goes round the SET command, so nothing has updated the unit's row
    // yet; select() below has to do it.
    u->flags = (u->flags & ~SCSI_UNIT_TYPE_MASK) | (2u << SCSI_UNIT_TYPE_SHIFT);   // RZ24
    select(1);
    pio_out(INQUIRY);
    std::string reply;
    for (int i = 0; i < 36; ++i)
        reply += static_cast<char>(pio_in());
    EXPECT_EQ(reply.substr(16, 16), "RZ24     (C) DEC");
    EXPECT_EQ(finish(), 0);
    u->flags = (u->flags & ~SCSI_UNIT_TYPE_MASK) | (8u << SCSI_UNIT_TYPE_SHIFT);   // RZ55
    // The second change is picked up by the attach alone, with no selection in between.
    attach(1, 8);
    // A unit without a context gives an empty name, so the comparison fails and the row is not
    // looked up.
    EXPECT_STREQ(static_cast<DISK_CTX *>(u->lib_context) ? scsi_unit_row(u)->name : "", "RZ55");
}

TEST_F(Ncr5380Test, ResetOfAnotherDeviceIsRefused)
{
    // The reset routine accepts its own controllers alone and gives an internal error for a device
    // it does not know.
    EXPECT_EQ(rz_dev.reset(&clk_dev), SCPE_IERR);
}

TEST_F(Ncr5380Test, ResetClearsTheChipAndTheBus)
{
    // Leaves a connected target, ATN, a count and a select enable mask behind, so that the checks
    // below have something to find cleared.
    select(0, true);
    wr(DMA_COUNT, 0x100, 4);
    wr(SER, 0x40);
    ASSERT_EQ(command_status("RESET RZ"), SCPE_OK);
    NCR5380_REGS r = regs();
    // The registers are joined by OR, so the result is 0 just when each of them is 0.
    EXPECT_EQ(r.icr | r.mode | r.tcr | r.bsr | r.ser, 0);
    EXPECT_EQ(r.dma_count, 0u);
    EXPECT_EQ(r.bus->target, -1);
    EXPECT_EQ(r.bus->initiator, -1);
    EXPECT_EQ(r.bus->atn, 0);
}

TEST_F(Ncr5380Test, HelpNamesTheControllerAndTheReservedUnit)
{
    std::string text = show("HELP RZB");
    // The text is searched for separate pieces, since the help on attaching disks and tapes comes
    // between them.
    for (const char *line :
         {"NCR 5380 SCSI Controller (RZB)\n\n",
          "The RZB controller simulates the NCR 5380 SCSI controller connected\n"
          "to a bus with up to 7 target devices.\n"
          "Initially the RZB controller is disabled.\n"
          "SCSI target device RZB6 is reserved for the initiator and cannot\n"
          "be enabled\n"
          "Each target on the SCSI bus can be set to one of several types:\n",
          "set RZBn RZUSER{=val}", "Set RZUSER=size Disk Type", "Set DEC TZK50 Tape Type",
          "Configured options can be displayed with:\n", "show RZBn TYPE",
          "\nDisk drives on the SCSI bus can be attached to simulated storage in the\n"
          "following ways:\n\n",
          "RZB Disk Attach Help",
          "\nTape drives on the SCSI bus can be attached to simulated storage in the\n"
          "following ways:\n\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n----\n" << text;
    EXPECT_EQ(show("HELP RZ").find("disabled"), std::string::npos)
        << "corlen's RZ starts enabled and may be disabled";
}

TEST_F(Ncr5380Test, RegisterTracesGiveTheFaultPc)
{
    std::string path = (dir_ / "trace.log").string();
    ASSERT_EQ(command_status(("SET DEBUG " + path).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("SET RZ DEBUG=REG;INT"), SCPE_OK);
    // No guest instruction runs in this test, so the PC the trace should print is set by hand.
    cpu_instr_pc = 0x20041234;
    wr(TCR, 3);
    rd(TCR);
    rd(RESET_INT);
    // Debugging is switched off before the file is read, so that the log is complete.
    ASSERT_EQ(command_status("SET RZ NODEBUG"), SCPE_OK);
    ASSERT_EQ(command_status("SET NODEBUG"), SCPE_OK);
    std::vector<uint8_t> bytes = read_file(path);
    std::string log(bytes.begin(), bytes.end());
    for (const char *line : {"RZ REG: reg 3 write, value = 3, PC = 20041234",
                             "RZ REG: reg 3 read, value = 3, PC = 20041234",
                             "RZ INT: Immediate: Clear int"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}   // namespace
