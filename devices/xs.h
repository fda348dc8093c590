// XS: the LANCE (Am7990) Ethernet controller.
//
// The guest reaches the chip through two ports of the board's I/O table,
// the register data port (RDP, 0x200E0000) and the register address port
// (RAP, 0x200E0004).  It hands the chip an initialisation block and two
// rings of descriptors in memory; the controller moves frames between the
// rings and the Ethernet library by the board's DMA hooks.  Received frames
// wait in a queue of the controller's own until the guest offers receive
// buffers.  The controller's unit polls on every tick of the calibrated
// clock once the guest started it.  Everything runs on the simulator
// thread; the library's reader and writer threads only fill and drain its
// own queues.
#pragma once

#include <cstdint>

#include "devices/system_devices.h"
#include "framework/sim_records.h"
#include "media/sim_ether.h"

// What differs between the boards (defined by every board library that has
// the controller).
struct XS_BOARD {
    int32_t int_bit;          // the int_req bit: 0x20, 0x02 on the KA4x boards
    bool starts_disabled;     // XS is disabled at power-up
    bool can_disable;         // SET XS ENABLED/DISABLED is allowed
    OPTION_ROM option_rom;    // the descriptor offered to the OR slots
};
extern const XS_BOARD xs_board;

extern DEVICE xs_dev;
extern UNIT xs_unit;

// The register window: RDP at +0, RAP at +4.
constexpr uint32_t XS_BASE = 0x200E0000;
constexpr uint32_t XS_END = 0x200E0008;
int32_t xs_rd(uint32_t pa);
void xs_wr(uint32_t pa, int32_t value, int32_t length);

// CSR0.
constexpr uint16_t XS_CSR0_INIT = 0x0001;
constexpr uint16_t XS_CSR0_STRT = 0x0002;
constexpr uint16_t XS_CSR0_STOP = 0x0004;
constexpr uint16_t XS_CSR0_TDMD = 0x0008;
constexpr uint16_t XS_CSR0_TXON = 0x0010;
constexpr uint16_t XS_CSR0_RXON = 0x0020;
constexpr uint16_t XS_CSR0_INEA = 0x0040;
constexpr uint16_t XS_CSR0_INTR = 0x0080;
constexpr uint16_t XS_CSR0_IDON = 0x0100;
constexpr uint16_t XS_CSR0_TINT = 0x0200;
constexpr uint16_t XS_CSR0_RINT = 0x0400;
constexpr uint16_t XS_CSR0_MERR = 0x0800;
constexpr uint16_t XS_CSR0_MISS = 0x1000;
constexpr uint16_t XS_CSR0_CERR = 0x2000;
constexpr uint16_t XS_CSR0_BABL = 0x4000;
constexpr uint16_t XS_CSR0_ERR = 0x8000;

// MODE of the initialisation block.
constexpr uint16_t XS_MODE_DRX = 0x0001;    // receiver off
constexpr uint16_t XS_MODE_DTX = 0x0002;    // transmitter off
constexpr uint16_t XS_MODE_LOOP = 0x0004;
constexpr uint16_t XS_MODE_INTL = 0x0040;   // internal loopback
constexpr uint16_t XS_MODE_PROM = 0x8000;

// Descriptor word 1 (both rings): bits 7:0 the buffer address bits 23:16.
constexpr uint16_t XS_DESC_ENP = 0x0100;
constexpr uint16_t XS_DESC_STP = 0x0200;
constexpr uint16_t XS_DESC_OWN = 0x8000;
constexpr uint16_t XS_RX_BUFL = 0x0400;
constexpr uint16_t XS_RX_CRC = 0x0800;
constexpr uint16_t XS_RX_OFLO = 0x1000;
constexpr uint16_t XS_RX_FRAM = 0x2000;
constexpr uint16_t XS_RX_ERRS = 0x4000;
constexpr uint16_t XS_TX_DEF = 0x0400;
constexpr uint16_t XS_TX_ONE = 0x0800;
constexpr uint16_t XS_TX_MORE = 0x1000;
constexpr uint16_t XS_TX_FCS = 0x2000;
constexpr uint16_t XS_TX_ERR = 0x4000;
// Transmit descriptor word 3.
constexpr uint16_t XS_TX_BUFF = 0x8000;
constexpr uint16_t XS_TX_RTRY = 0x0400;
constexpr uint16_t XS_TX_TDR = 0x03FF;

// Debug flags.
constexpr uint32_t XS_DEBUG_TRACE = 0x01;
constexpr uint32_t XS_DEBUG_REG = 0x02;
constexpr uint32_t XS_DEBUG_PACKET = 0x04;
constexpr uint32_t XS_DEBUG_DATA = 0x08;
constexpr uint32_t XS_DEBUG_ETH = 0x10;   // the Ethernet library's traces

// Frames the controller keeps until the guest offers receive buffers.
constexpr int32_t XS_QUEUE_SIZE = 500;

// The controller's receive queue and open Ethernet device (null while
// detached), for the tests.
const ETH_QUEUE &xs_receive_queue();
ETH_DEV *xs_ethernet_device();
