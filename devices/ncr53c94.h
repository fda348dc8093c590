// RZ of the KA46, KA47 and KA48 boards: the NCR 53C94 SCSI controller.
//
// A command engine on the SCSI library's bus: the guest loads the FIFO, a
// transfer count and a DMA address, writes a command, and gets an interrupt
// with status, cause and sequence step once the step is done.  Its DMA goes
// through the board's DMA routines (on these boards, through the guest's
// scatter/gather map).
#pragma once

#include <cstdint>

#include "framework/sim_records.h"
#include "media/sim_scsi.h"

// The device record (name "RZ").
extern DEVICE ncr94_dev;

// The I/O-table routines of the register window 0x200C0000-0x200C00BF.
int32_t rz_rd(uint32_t pa);
void rz_wr(uint32_t pa, int32_t value, int32_t length);
constexpr uint32_t NCR94_WINDOW_LOW = 0x200C0000;
constexpr uint32_t NCR94_WINDOW_HIGH = 0x200C00C0;   // exclusive

// Interrupt request bit in int_req.
constexpr int32_t NCR94_INT = 0x01;

// Units 0-7 are the targets with those SCSI IDs; unit 8 delivers the
// interrupts.
constexpr uint32_t NCR94_TARGETS = 8;
constexpr uint32_t NCR94_INT_UNIT = 8;
// Instructions from a command to its interrupt; a lost arbitration or a
// failed selection takes longer.
constexpr int32_t NCR94_DELAY = 50;
constexpr int32_t NCR94_FAIL_DELAY = 100;

// Debug flags of the controller (the SCSI library's are in sim_scsi.h).
constexpr uint32_t NCR94_DEBUG_REG = 0x1;
constexpr uint32_t NCR94_DEBUG_CMD = 0x2;
constexpr uint32_t NCR94_DEBUG_INT = 0x4;

// Status register bits (bits 2:0 read as the bus phase).
constexpr uint8_t NCR94_STAT_INT = 0x80;
constexpr uint8_t NCR94_STAT_GROSS_ERROR = 0x40;
constexpr uint8_t NCR94_STAT_TERMINAL_COUNT = 0x10;
// Interrupt causes.
constexpr uint8_t NCR94_INT_FUNCTION_COMPLETE = 0x08;
constexpr uint8_t NCR94_INT_BUS_SERVICE = 0x10;
constexpr uint8_t NCR94_INT_DISCONNECT = 0x20;
constexpr uint8_t NCR94_INT_ILLEGAL_COMMAND = 0x40;
constexpr uint8_t NCR94_INT_SCSI_RESET = 0x80;

// The controller's whole state.
struct ncr94_state {
    uint32_t dma_address;       // map address of transfers; never advanced
    uint32_t register_0c;       // 0x200C000C: plain storage
    uint32_t start_count;       // TX L / TX H as written; 0 stands for 0x10000
    uint32_t transfer_count;    // running count of the current transfer
    uint8_t command;            // the last non-zero command
    uint8_t status;             // NCR94_STAT_* (the phase is added on reads)
    uint8_t interrupt;          // NCR94_INT_* causes
    int32_t sequence_step;      // 0-4
    uint8_t cfg1, cfg2, cfg3;   // cfg1 bits 2:0 own ID, bit 6 no SCSI reset interrupt
    uint8_t dst;                // destination ID of selections
    uint8_t fifo[16];
    uint32_t fifo_put, fifo_get, fifo_count;
    uint8_t *transfer_buffer;   // 64 KB between DMA or FIFO and the bus
    // Command or message bytes the target has not taken yet because the
    // CDB or message is still incomplete; they go out again, with the next
    // bytes of the same phase, on the next transfer.
    uint8_t held[260];
    uint32_t held_length;
    int32_t held_phase;
    SCSI_BUS bus;
};

// The command engine (a write of the command register) and the chip reset
// (command 0x02, a device reset).
void ncr94_command(int32_t command);
void ncr94_bus_reset();

// The controller's state, for the tests.
const ncr94_state &ncr94_view();
