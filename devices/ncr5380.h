// The NCR 5380 SCSI bus controllers RZ (first bus) and RZB (second bus).
//
// One model serves both; address bit 8 of the register window tells them
// apart.  Each board says how its controllers are built (NCR5380_BOARD):
// the KA42, KA43 and KA41 boards have two with 128 KB buffers, 17-bit DMA
// registers and initiator ID 6; the KA410 has RZ alone with 16 KB buffers,
// 16-bit DMA registers and ID 0.
#pragma once

#include <cstdint>

#include "framework/sim_records.h"
#include "media/sim_scsi.h"

struct NCR5380_BOARD {
    int32_t initiator_id;       // the controller's own SCSI ID
    uint32_t buffer_size;       // DMA staging and bus buffers, bytes
    uint32_t register_mask;     // DMA address and count registers
    bool rzb_starts_disabled;   // RZB is disabled at power-up (and may be enabled)
    bool can_disable;           // SET RZ/RZB DISABLED is allowed
};
// Defined by each board that has the controllers.
extern const NCR5380_BOARD ncr5380_board;

extern DEVICE rz_dev, rzb_dev;

// The I/O-table routines of 0x200C0080-0x200C00CF (RZ) and
// 0x200C0180-0x200C01CF (RZB).
int32_t ncr5380_rd(uint32_t pa);
void ncr5380_wr(uint32_t pa, int32_t value, int32_t length);

// Interrupt request bits in int_req.
constexpr int32_t NCR5380_INT_RZ = 0x02;
constexpr int32_t NCR5380_INT_RZB = 0x01;

// Unit 8 of each controller delivers its interrupts; units 0-7 are the
// targets with those SCSI IDs.
constexpr uint32_t NCR5380_TARGETS = 8;
constexpr uint32_t NCR5380_INT_UNIT = 8;
// Instructions from a register write to a delayed interrupt or a DMA.
constexpr int32_t NCR5380_DELAY = 50;

// Debug flags of the controllers (the SCSI library's are in sim_scsi.h).
constexpr uint32_t NCR5380_DEBUG_REG = 0x1;
constexpr uint32_t NCR5380_DEBUG_CMD = 0x2;
constexpr uint32_t NCR5380_DEBUG_INT = 0x4;

// The chip's registers of one controller, for the tests.
struct NCR5380_REGS {
    int32_t mode, icr, tcr, bsr, ser;
    uint32_t dma_count, dma_address;
    int32_t dma_direction;
    const SCSI_BUS *bus;
};
NCR5380_REGS ncr5380_registers(int32_t bus_index);
