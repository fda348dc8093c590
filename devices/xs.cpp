// XS: the LANCE (Am7990) Ethernet controller.
//
// The guest selects a register through RAP and reads or writes it through
// RDP.  CSR1 and CSR2 give the initialisation block's address; setting INIT
// reads the block (mode, station address, logical address filter and the
// two rings), and IDON follows a little later from the unit.  Setting STRT
// turns transmitter and receiver on and lets the unit poll at clock rate:
// each poll moves the frames that wait into the receive ring, takes what
// the library received, and sends every transmit descriptor the guest owns
// over.  CSR0's interrupt causes raise the controller's int_req bit while
// INEA is set.

#include "devices/xs.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "framework/scp.h"
#include "framework/scp_help.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "host/sim_timer.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace {

// The receive filter as the initialisation set it up.  The address list
// holds the station address and the broadcast address.
struct XS_SETUP {
    // Taken from PROM in the block's mode word.
    int32_t promiscuous;
    // 1 as soon as one bit of the logical address filter is set. The library is then asked for all
    // multicast frames, since no hash is worked out here.
    int32_t all_multicast;
    // Kept as read from the block. Only whether it is all zero matters to xs_init.
    uint8_t logical_filter[8];
    int32_t address_count;
    ETH_MAC addresses[11];
};
// The fields take 4 + 4 + 8 + 4 + 11 * 6 = 86 bytes, and the alignment of int32_t rounds that up
// to 88. A changed field shifts what the SETUP register shows.
static_assert(sizeof(XS_SETUP) == 88, "the SETUP register is 88 bytes");

// Declared ahead because the initialiser of xs takes the addresses of both callbacks.
void xs_read_callback(int status);
void xs_write_callback(int status);

// The two routines must stay the first members: xs is initialised by position and leaves the rest
// zero.
struct XS_STATE {
    eth_completion_routine read_routine;
    eth_completion_routine write_routine;
    ETH_MAC station_address;     // SA0-SA5, from the initialisation block
    ETH_DEV *etherface;          // null while detached
    ETH_PACKET read_buffer;      // the frame being taken from the library
    ETH_PACKET write_buffer;     // the frame being gathered; status: the last write's
    // Its item array is allocated by the first reset and kept by later ones.
    ETH_QUEUE receive_queue;
    XS_SETUP setup;
    // csr0 does not hold ERR; read_rdp works it out on each read. csr3 is only stored and read
    // back.
    uint16_t csr0, csr1, csr2, csr3;
    uint16_t rptr;               // register address port
    uint16_t mode;
    uint32_t inbb;               // initialisation block address
    // For the transmit ring: base address, descriptor length in 16-bit words, number of
    // descriptors and index of the next one. The receive ring's four follow in the same order.
    uint32_t tdrb, telen, trlen, txnext;
    uint32_t rdrb, relen, rrlen, rxnext;
    uint16_t rxhdr[4], txhdr[4];   // the current receive and transmit descriptors
};

XS_STATE xs = {xs_read_callback, xs_write_callback};

constexpr uint16_t CSR0_CLEARED_BY_ONES = 0x7F00;   // BABL CERR MISS MERR RINT TINT IDON
constexpr uint16_t CSR0_ERRORS = 0x7800;            // BABL CERR MISS MERR
// CERR counts as an error in CSR0 but is not a cause, so it does not raise INTR.
constexpr uint16_t CSR0_CAUSES = XS_CSR0_BABL | XS_CSR0_MISS | XS_CSR0_MERR | XS_CSR0_RINT |
                                 XS_CSR0_TINT | XS_CSR0_IDON;

constexpr int32_t INIT_BLOCK_BYTES = 24;
constexpr int32_t DESCRIPTOR_BYTES = 8;
constexpr int32_t INIT_DELAY = 50;   // instructions from INIT to IDON

// The item status bit of a queued frame whose CRC is already in wire order.
constexpr int32_t CRC_IN_WIRE_ORDER = 1;

const ETH_MAC BROADCAST = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool debugging(uint32_t mask)
{
    return dbg_wanted(mask, &xs_dev);
}

void set_int()
{
    int_req |= xs_board.int_bit;
}

void clear_int()
{
    int_req &= ~xs_board.int_bit;
}

// INTR follows the causes; the request rises with INTR while INEA is set.
void xs_update_interrupt()
{
    // The request rises only when INTR goes from clear to set. A guest that sets INEA while INTR
    // is already up gets its request from the end of write_csr0 instead.
    if (xs.csr0 & CSR0_CAUSES) {
        if (!(xs.csr0 & XS_CSR0_INTR)) {
            xs.csr0 |= XS_CSR0_INTR;
            if (xs.csr0 & XS_CSR0_INEA)
                set_int();
        }
    } else {
        xs.csr0 &= ~XS_CSR0_INTR;
        clear_int();
    }
}

uint32_t buffer_address(const uint16_t *descriptor)
{
    // Word 1 holds flags in its high byte and address bits 23:16 in its low byte. Words 0x4000 and
    // 0x8312 give 0x124000.
    return (uint32_t{descriptor[1] & 0xFFu} << 16) | descriptor[0];
}

// Word 2 holds the buffer length as a 12-bit negative number.
uint32_t buffer_size(const uint16_t *descriptor)
{
    // A word 2 of 0xFA00 gives 0x10000 - 0xFA00 = 0x600, a buffer of 1536 bytes.
    return (0x10000u - descriptor[2]) & 0xFFF;
}

uint32_t next_index(uint32_t index, uint32_t ring_length)
{
    // Testing with >= also brings an index back to 0 when the ring length is 0, as it is before
    // the first initialisation.
    return index + 1 >= ring_length ? 0 : index + 1;
}

// Gives a descriptor back to the guest (OWN cleared) and writes it to its
// ring; a failed write sets MERR and gives false.
bool hand_back(uint32_t address, uint16_t *descriptor, uint32_t segment, const char *ring,
               const char *word3)
{
    // The caller must have put its flags and word 3 into the descriptor already, because all four
    // words go out in one write. It moves its ring index on only when this succeeds, so a
    // descriptor that failed is met again in the next pass.
    descriptor[1] &= ~XS_DESC_OWN;
    dbg_device(XS_DEBUG_TRACE, &xs_dev,
               "Updating %s descriptor=0x%X, slen=0x%04X, segb=0x%04X, flags=0x%04X, "
               "%s=0x%04X\n",
               ring, address, descriptor[2], segment, descriptor[1] & 0xFF00, word3,
               descriptor[3]);
    if (board_dma_write_words(address, DESCRIPTOR_BYTES, descriptor)) {
        xs.csr0 |= XS_CSR0_MERR;
        return false;
    }
    return true;
}

// Appends a frame to the receive queue with its CRC after it, as the
// library hands received frames over.
void queue_frame(ETH_PACKET &packet)
{
    // The result is the length with the CRC included, while packet.len stays the length without
    // it. Only internal loopback comes this way.
    int32_t crc_len = eth_append_crc(packet.msg, packet.len, nullptr);
    eth_queue_insert(&xs.receive_queue, ETH_ITEM_RECEIVED, packet.msg, 0, packet.len, crc_len,
                     nullptr);
}

// Runs once for each frame eth_packet_read delivers into read_buffer, and only queues it;
// xs_service moves the queue to the ring afterwards.
void xs_read_callback(int)
{
    ETH_PACKET &packet = xs.read_buffer;
    if (xs.etherface)
        eth_trace_packet(xs.etherface, packet.msg, packet.len, "xs-recvd",
                         debugging(XS_DEBUG_DATA), XS_DEBUG_PACKET);
    eth_queue_insert(&xs.receive_queue, ETH_ITEM_RECEIVED, packet.msg, 0, packet.len,
                     packet.crc_len, nullptr);
}

void xs_write_callback(int status)
{
    // The frame being written is write_buffer itself, so xs_transmit finds the status there when
    // it fills in the last descriptor.
    xs.write_buffer.status = status;
}

// ---------------------------------------------------------------------------
// Receive

// The head frame made ready for the ring: at least 60 bytes with a CRC, and
// the CRC, which the library stores most significant byte first, in the
// order of the wire.  Done once, before any of the frame is transferred,
// so a buffer boundary inside the CRC cannot split it.
ETH_PACKET &prepare_head_frame()
{
    // The queue must not be empty: the head item is used without a check.
    ETH_ITEM &item = xs.receive_queue.item[xs.receive_queue.head];
    ETH_PACKET &packet = item.packet;
    // A frame spread over several buffers comes here once per buffer. A second swap would put the
    // CRC back into the library's order halfway through the transfer.
    if (packet.status & CRC_IN_WIRE_ORDER)
        return packet;
    uint8_t *data = packet.oversize ? packet.oversize : packet.msg;
    // A 42-byte frame is filled with zeros to 60. Any CRC it came with covered the shorter frame
    // and is now overwritten, so crc_len goes to 0 and the next step computes a new one, giving 64
    // bytes in all.
    if (packet.len < ETH_MIN_PACKET && !packet.oversize) {
        memset(data + packet.len, 0, static_cast<size_t>(ETH_MIN_PACKET - packet.len));
        packet.len = ETH_MIN_PACKET;
        packet.crc_len = 0;
    }
    if (packet.crc_len < packet.len + ETH_CRC_SIZE && !packet.oversize)
        packet.crc_len = eth_append_crc(data, packet.len, nullptr);
    // Reverses the last four bytes: 12 34 56 78 becomes 78 56 34 12.
    if (packet.crc_len >= ETH_CRC_SIZE) {
        uint8_t *crc = data + packet.crc_len - ETH_CRC_SIZE;
        std::swap(crc[0], crc[3]);
        std::swap(crc[1], crc[2]);
    }
    packet.status |= CRC_IN_WIRE_ORDER;
    return packet;
}

void xs_process_receive()
{
    dbg_device(XS_DEBUG_TRACE, &xs_dev, "xs_process_receive(), buffers: %d\n", xs.rrlen);
    ETH_QUEUE &queue = xs.receive_queue;
    // While MISS is set nothing is moved and frames stay queued. The guest ends this by writing a
    // one to MISS or by setting STOP.
    if (!(xs.csr0 & XS_CSR0_MISS)) {
        queue.loss = 0;
        // Each turn fills one descriptor. The head frame stays in the queue until all of it has
        // been transferred, so a long frame takes several turns.
        while (queue.count > 0) {
            // relen counts 16-bit words, hence the factor 2: with relen 4, descriptor 3 lies 24
            // bytes after the base.
            uint32_t address = xs.rdrb + xs.rxnext * xs.relen * 2;
            if (board_dma_read_words(address, DESCRIPTOR_BYTES, xs.rxhdr)) {
                xs.csr0 |= XS_CSR0_MERR;
                break;
            }
            // The guest has not released this buffer yet. rxnext stays, so the next pass looks at
            // the same descriptor again.
            if (!(xs.rxhdr[1] & XS_DESC_OWN)) {
                dbg_device(XS_DEBUG_TRACE, &xs_dev,
                           "Stopping input processing - Not Owned receive descriptor=0x%X, "
                           "blen=0x%04X, mlen=0x%04X\n",
                           address, xs.rxhdr[2], xs.rxhdr[3]);
                break;
            }
            uint32_t segment = buffer_address(xs.rxhdr);
            int32_t size = static_cast<int32_t>(buffer_size(xs.rxhdr));
            ETH_PACKET &packet = prepare_head_frame();
            // Only the first buffer of a frame is marked as its start.
            if (packet.used == 0)
                xs.rxhdr[1] |= XS_DESC_STP;
            // crc_len is the full length with CRC, and used is what earlier buffers took. A
            // 1518-byte frame with 1000-byte buffers is written as 1000 bytes and then 518.
            int32_t remaining = packet.crc_len - packet.used;
            int32_t wlen = size < remaining ? size : remaining;
            dbg_device(XS_DEBUG_TRACE, &xs_dev,
                       "Using receive descriptor=0x%X, slen=0x%04X(%d), segb=0x%04X, "
                       "flags=0x%04X, pktlen=0x%X(%d), used=0x%X, wlen=0x%X\n",
                       address, size, size, segment, xs.rxhdr[1] & 0xFF00, packet.crc_len,
                       packet.crc_len, packet.used, wlen);
            const uint8_t *data = packet.oversize ? packet.oversize : packet.msg;
            if (board_dma_write_bytes(segment, wlen, data + packet.used)) {
                xs.csr0 |= XS_CSR0_MERR;
                break;
            }
            packet.used += wlen;
            // Only the last buffer gets ENP and the message length, which includes the CRC; bits
            // 15:12 of word 3 are kept. The length must be read before the item is removed, as
            // packet refers to the queue's own storage.
            if (packet.used >= packet.crc_len) {
                xs.rxhdr[1] |= XS_DESC_ENP;
                xs.rxhdr[3] = static_cast<uint16_t>((xs.rxhdr[3] & 0xF000) | packet.crc_len);
                eth_queue_remove(&queue);
                xs.csr0 |= XS_CSR0_RINT;
            }
            if (!hand_back(address, xs.rxhdr, segment, "receive", "mlen"))
                break;
            xs.rxnext = next_index(xs.rxnext, xs.rrlen);
        }
        // A frame the owned buffers could not hold is lost.
        if (queue.count > 0 && queue.item[queue.head].packet.used > 0) {
            // Part of the frame is already in the guest's buffers and its rest has nowhere to go.
            // A frame with used still 0 is left in the queue for a later pass.
            eth_queue_remove(&queue);
            xs.csr0 |= XS_CSR0_MISS;
        }
    }
    // Done once after the loop, so several frames moved in one pass share one interrupt.
    xs_update_interrupt();
}

// ---------------------------------------------------------------------------
// Transmit

void xs_transmit()
{
    // The frame is gathered in the shared state, not in a local. If the guest has released only
    // its first buffers, a later pass goes on from frame.len.
    ETH_PACKET &frame = xs.write_buffer;
    bool overflow = false;
    // A pass visits each descriptor of the ring at most once: a ring the
    // controller cannot write back (outside memory) would otherwise stay
    // owned for ever.
    uint32_t visits = xs.trlen ? xs.trlen : 1;
    for (uint32_t visit = 0; visit < visits; ++visit) {
        uint32_t address = xs.tdrb + xs.txnext * xs.telen * 2;
        if (board_dma_read_words(address, DESCRIPTOR_BYTES, xs.txhdr)) {
            xs.csr0 |= XS_CSR0_MERR;
            break;
        }
        // The ring is handled strictly in order: the first descriptor still with the guest ends
        // the pass.
        if (!(xs.txhdr[1] & XS_DESC_OWN))
            break;
        uint32_t segment = buffer_address(xs.txhdr);
        int32_t size = static_cast<int32_t>(buffer_size(xs.txhdr));
        int32_t n = size;
        // Start of a frame: the length and the last write's status must go back to 0, or the new
        // frame would follow the old data and inherit its error.
        if (xs.txhdr[1] & XS_DESC_STP) {
            memset(&frame, 0, sizeof frame);
            overflow = false;
        }
        // Keeps frame.len within ETH_MAX_PACKET, and so the read below inside the message buffer.
        // Data beyond it is dropped, but the remaining descriptors are still handed back.
        if (frame.len + n > ETH_MAX_PACKET) {
            n = ETH_MAX_PACKET - frame.len;
            overflow = true;
        }
        dbg_device(XS_DEBUG_TRACE, &xs_dev,
                   "Using transmit descriptor=0x%X, slen=0x%04X(%d), segb=0x%04X, "
                   "flags=0x%04X, pktlen=0x%X(%d), used=0x%X, wlen=0x%X\n",
                   address, size, size, segment, xs.txhdr[1] & 0xFF00, frame.len, frame.len,
                   frame.len, n);
        // n is 0 for an empty buffer and for one that comes after the frame is full.
        if (n > 0) {
            if (board_dma_read_bytes(segment, n, frame.msg + frame.len)) {
                xs.csr0 |= XS_CSR0_MERR;
                break;
            }
            frame.len += n;
        }
        if (xs.txhdr[1] & XS_DESC_ENP) {
            // Noted before the padding changes frame.len, because the descriptor is marked with
            // BUFF further down even though the padded frame is sent.
            bool short_frame = frame.len < ETH_MIN_PACKET;
            if (short_frame) {
                memset(frame.msg + frame.len, 0, static_cast<size_t>(ETH_MIN_PACKET - frame.len));
                frame.len = ETH_MIN_PACKET;
            }
            // Internal loopback needs both mode bits. The frame then goes into the receive queue
            // instead of to the network and reaches the guest through the receive ring.
            if ((xs.mode & XS_MODE_LOOP) && (xs.mode & XS_MODE_INTL)) {
                dbg_device(XS_DEBUG_TRACE, &xs_dev, "loopback packet\n");
                queue_frame(frame);
            } else if (eth_packet_write(xs.etherface, &frame, xs.write_routine) != SCPE_OK) {
                // The library did not take the frame. An error it reports through the callback
                // shows up in frame.status instead.
                xs.csr0 |= XS_CSR0_BABL;
            } else {
                eth_trace_packet(xs.etherface, frame.msg, frame.len, "xs-write",
                                 debugging(XS_DEBUG_DATA), XS_DEBUG_PACKET);
            }
            // The TDR field is made up from the last buffer's byte count: 100 bytes give 100 * 8 +
            // 100 = 900, and 900 & 0x1FF is 388.
            if (frame.status != 0) {
                xs.txhdr[3] = static_cast<uint16_t>((xs.txhdr[3] & ~XS_TX_TDR) | XS_TX_RTRY |
                                                    ((n * 8 + 100) & 0x1FF));
                xs.txhdr[1] |= XS_TX_ERR;
            }
            if (overflow || short_frame) {
                xs.txhdr[3] |= XS_TX_BUFF;
                xs.txhdr[1] |= XS_TX_ERR;
            }
            // Set once per frame, at its last descriptor, and not for each buffer.
            xs.csr0 |= XS_CSR0_TINT;
        }
        if (!hand_back(address, xs.txhdr, segment, "transmit", "status"))
            break;
        xs.txnext = next_index(xs.txnext, xs.trlen);
    }
    xs_update_interrupt();
}

// ---------------------------------------------------------------------------
// Initialisation

uint16_t le16(const uint8_t *p)
{
    // Built from single bytes, so the result does not depend on the host's byte order.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A ring word pair of the block: the 24-bit address (bits 2:0 dropped) and
// the length exponent in bits 15:13 of the second word.
void ring(const uint8_t *p, uint32_t &base, uint32_t &length)
{
    // Bytes 00 40 12 A0 give the words 0x4000 and 0xA012: base 0x124000 and, from the exponent 5,
    // 32 descriptors. The exponent's three bits allow rings of 1 to 128.
    uint16_t high = le16(p + 2);
    base = ((uint32_t{high & 0xFFu} << 16) | le16(p)) & 0xFFFFF8;
    length = 1u << (high >> 13);
}

void apply_filter()
{
    // Without an attached interface the filter only stays in xs.setup. Attaching resets the
    // controller, so the guest's next INIT hands the filter over.
    if (xs.etherface)
        eth_set_filter(xs.etherface, xs.setup.address_count, xs.setup.addresses,
                       xs.setup.all_multicast, xs.setup.promiscuous);
}

void xs_init()
{
    dbg_device(XS_DEBUG_TRACE, &xs_dev, "xs_init() at %08X\n", cpu_instr_pc);
    // A poll still scheduled must not run on rings that are about to change, and frames queued
    // under the old setup are dropped with it.
    event_cancel(&xs_unit);
    eth_queue_clear(&xs.receive_queue);
    memset(&xs.setup, 0, sizeof xs.setup);
    // CSR2 gives bits 23:16 and CSR1 the rest, with bit 0 forced to 0: 0x0012 and 0x4001 give
    // 0x124000.
    xs.inbb = (((uint32_t{xs.csr2} << 16) & 0xFFFFFF) | xs.csr1) & ~1u;
    dbg_device(XS_DEBUG_REG, &xs_dev, "xs_inbb = %04X\n", xs.inbb);
    uint8_t block[INIT_BLOCK_BYTES];
    if (board_dma_read_bytes(xs.inbb, INIT_BLOCK_BYTES, block)) {
        // The guest learns of the failure through MERR together with IDON. INIT stays clear, so it
        // can be set again without a STOP, and write_csr0 raises the request when this returns.
        xs.csr0 |= XS_CSR0_MERR | XS_CSR0_IDON | XS_CSR0_INTR;
        xs.csr0 &= ~(XS_CSR0_RXON | XS_CSR0_TXON);
        return;
    }
    // Layout of the block: mode in bytes 0-1, station address in 2-7, logical filter in 8-15,
    // receive ring in 16-19 and transmit ring in 20-23.
    xs.mode = le16(block);
    dbg_device(XS_DEBUG_REG, &xs_dev, "xs_mode = %04X\n", xs.mode);
    memcpy(xs.station_address, block + 2, sizeof xs.station_address);
    ring(block + 16, xs.rdrb, xs.rrlen);
    // Four 16-bit words, the 8 bytes of DESCRIPTOR_BYTES.
    xs.relen = 4;
    xs.rxnext = 0;
    dbg_device(XS_DEBUG_REG, &xs_dev, "xs_rdrb = %08X\n", xs.rdrb);
    dbg_device(XS_DEBUG_REG, &xs_dev, "xs_rrlen = %04X\n", xs.rrlen);
    ring(block + 20, xs.tdrb, xs.trlen);
    xs.telen = 4;
    xs.txnext = 0;
    dbg_device(XS_DEBUG_REG, &xs_dev, "xs_tdrb = %08X\n", xs.tdrb);
    dbg_device(XS_DEBUG_REG, &xs_dev, "xs_trlen = %04X\n", xs.trlen);
    memcpy(xs.setup.logical_filter, block + 8, sizeof xs.setup.logical_filter);
    xs.setup.promiscuous = (xs.mode & XS_MODE_PROM) ? 1 : 0;
    bool any_multicast = false;
    for (uint8_t byte : xs.setup.logical_filter)
        any_multicast |= byte != 0;
    xs.setup.all_multicast = any_multicast ? 1 : 0;
    // IDON is not set yet; xs_service sets it when the event scheduled below comes due.
    xs.csr0 = static_cast<uint16_t>((xs.csr0 | XS_CSR0_INIT) & ~XS_CSR0_STOP);
    // The station address and broadcast: a LANCE always takes broadcast
    // frames, whatever the logical address filter says.
    memcpy(xs.setup.addresses[0], xs.station_address, sizeof(ETH_MAC));
    memcpy(xs.setup.addresses[1], BROADCAST, sizeof(ETH_MAC));
    xs.setup.address_count = 2;
    apply_filter();
    event_schedule(&xs_unit, INIT_DELAY);
}

// ---------------------------------------------------------------------------
// Registers

void write_csr0(uint16_t value)
{
    // INEA takes the written value on each write, while the bits in the mask are cleared by
    // writing ones. Writing 0x0400 alone therefore clears RINT, leaves the other causes and turns
    // INEA off.
    xs.csr0 = static_cast<uint16_t>((xs.csr0 & ~XS_CSR0_INEA) | (value & XS_CSR0_INEA));
    xs.csr0 &= ~(value & CSR0_CLEARED_BY_ONES);
    // STOP wins over INIT, STRT and TDMD in the same write. It also takes the unit off the queue,
    // so polling ends until the next STRT.
    if (value & XS_CSR0_STOP) {
        xs.csr0 |= XS_CSR0_STOP;
        xs.csr0 &= ~(XS_CSR0_INIT | XS_CSR0_STRT | XS_CSR0_RXON | XS_CSR0_TXON | XS_CSR0_IDON |
                     0xF800);
        event_cancel(&xs_unit);
    } else if ((value & XS_CSR0_INIT) && !(xs.csr0 & XS_CSR0_INIT)) {
        // INIT acts only on its change from 0 to 1; after a successful initialisation STOP or a
        // reset must clear it first. A STRT in the same write is not acted on.
        xs_init();
    } else if ((value & XS_CSR0_STRT) && !(xs.csr0 & XS_CSR0_STRT)) {
        xs.csr0 = static_cast<uint16_t>((xs.csr0 | XS_CSR0_STRT) & ~XS_CSR0_STOP);
        // The mode word read by xs_init can keep either half switched off.
        if (!(xs.mode & XS_MODE_DRX))
            xs.csr0 |= XS_CSR0_RXON;
        if (!(xs.mode & XS_MODE_DTX))
            xs.csr0 |= XS_CSR0_TXON;
        sim_clock_coschedule(&xs_unit, tmxr_poll_interval);
    } else if (value & XS_CSR0_TDMD) {
        // Transmit demand: the ring is looked at now instead of at the next poll.
        xs_transmit();
    }
    xs_update_interrupt();
    // xs_update_interrupt acts only on a change of INTR, so a change of INEA is settled here.
    // Turning INEA off drops the request but leaves INTR standing, and turning it on again brings
    // the request back.
    if (!(value & XS_CSR0_INEA))
        clear_int();
    else if (xs.csr0 & XS_CSR0_INTR)
        set_int();
}

constexpr uint32_t PORT_RDP = 0;
constexpr uint32_t PORT_RAP = 1;

uint16_t read_rdp()
{
    switch (xs.rptr) {
    case 0:
        // ERR is the sum of the four error bits and disappears by itself once the guest has
        // cleared them.
        return (xs.csr0 & CSR0_ERRORS) ? xs.csr0 | XS_CSR0_ERR : xs.csr0;
    case 1: return xs.csr1;
    case 2: return xs.csr2;
    case 3: return xs.csr3;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Unit, reset, attach

sim_status xs_service(UNIT *unit)
{
    // INIT without STRT means this is the delayed end of xs_init. The unit is not scheduled again;
    // STRT does that.
    if ((xs.csr0 & XS_CSR0_INIT) && !(xs.csr0 & XS_CSR0_STRT)) {
        xs.csr0 |= XS_CSR0_IDON | XS_CSR0_INTR;
        if (xs.csr0 & XS_CSR0_INEA)
            set_int();
        return SCPE_OK;
    }
    if (!(xs.mode & XS_MODE_DRX)) {
        // Frames left over from earlier passes go first, which frees queue places before the
        // library is emptied into the queue. The second call then moves what has just arrived.
        if (xs.receive_queue.count > 0)
            xs_process_receive();
        if (xs.etherface)
            while (eth_packet_read(xs.etherface, &xs.read_buffer, xs.read_routine))
                continue;
        if (xs.receive_queue.count > 0)
            xs_process_receive();
    }
    if (!(xs.mode & XS_MODE_DTX))
        xs_transmit();
    // The unit keeps itself running; without this both rings would be served only on TDMD or a new
    // STRT.
    return sim_clock_coschedule(unit, tmxr_poll_interval);
}

// How the board builds the controller, applied once.
void configure()
{
    // Resets happen many times. Applying this again would disable a device the user has enabled
    // since.
    static bool configured = false;
    if (configured)
        return;
    configured = true;
    if (xs_board.can_disable)
        xs_dev.flags |= DEVF_CAN_DISABLE;
    if (xs_board.starts_disabled)
        xs_dev.flags |= DEVF_DISABLED;
    // INT must show this board's request bit: an int_bit of 0x20 gives start bit 5. int_bit must
    // not be 0, for which __builtin_ctz has no defined result.
    for (REGTAB *reg = xs_dev.registers; reg->name; ++reg)
        if (strcmp(reg->name, "INT") == 0)
            reg->start_bit = static_cast<uint32_t>(__builtin_ctz(xs_board.int_bit));
}

sim_status xs_reset(DEVICE *)
{
    configure();
    // The filter setup, the station address and the ring values survive a reset. With INIT and
    // STRT clear they are not used until the guest initialises again.
    xs.csr0 = xs.csr1 = xs.csr2 = xs.csr3 = 0;
    xs.rptr = 0;
    xs.mode = 0;
    xs.inbb = 0;
    clear_int();
    // Allocated by the first reset only; later ones just empty the queue.
    if (!xs.receive_queue.item) {
        sim_status st = eth_queue_init(&xs.receive_queue, XS_QUEUE_SIZE);
        if (st != SCPE_OK)
            return st;
    }
    eth_queue_clear(&xs.receive_queue);
    return event_cancel(&xs_unit);
}

sim_status xs_attach(UNIT *unit, const char *name)
{
    char *copy = static_cast<char *>(calloc(CMD_LINE_SIZE, 1));
    auto *device = new (std::nothrow) ETH_DEV{};
    // Either allocation may have failed alone. free and delete both accept null, so one path
    // releases whichever exists.
    if (!copy || !device) {
        free(copy);
        delete device;
        return SCPE_MEM;
    }
    // calloc cleared the buffer and at most CMD_LINE_SIZE - 1 characters are copied, so the name
    // is always terminated.
    strncpy(copy, name, CMD_LINE_SIZE - 1);
    sim_status st = eth_device_open(device, copy, &xs_dev, XS_DEBUG_ETH);
    if (st != SCPE_OK) {
        free(copy);
        delete device;
        return st;
    }
    // From here the state owns the device and the unit owns the name; xs_detach frees both.
    xs.etherface = device;
    unit->file_name = copy;
    unit->flags |= UNITF_ATTACHED;
    device->append_crc = 1;
    // The guest has to initialise the controller again after an attach, which also gives the new
    // interface its filter.
    return xs_reset(&xs_dev);
}

sim_status xs_detach(UNIT *unit)
{
    // Detaching a unit that is not attached succeeds and does nothing.
    if (!(unit->flags & UNITF_ATTACHED))
        return SCPE_OK;
    eth_device_close(xs.etherface);
    delete xs.etherface;
    // Null makes xs_service and apply_filter pass over the library from now on.
    xs.etherface = nullptr;
    free(unit->file_name);
    unit->file_name = nullptr;
    unit->flags &= ~UNITF_ATTACHED;
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Help and tables

sim_status xs_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag, const char *text)
{
    out_fprintf(st, "LANCE Ethernet Controller (XS)\n\n");
    out_fprintf(st, "The simulator implements one LANCE Ethernet controller (XS).\n");
    if (xs_board.can_disable)
        out_fprintf(st, "Initially the XS controller is disabled.\n");
    else
        out_fprintf(st, "The XS controller cannot be disabled.\n");
    out_fprintf(st, "There are no configurable options. The MAC address is controlled through\n");
    out_fprintf(st, "the network address ROM device (NAR).\n\n");
    help_print_set_commands(st, dev, 0);
    out_fprintf(st, "\nConfigured options and controller state can be displayed with:\n\n");
    help_print_show_commands(st, dev, 0);
    out_fprintf(st, "To access the network, the simulated Ethernet controller must be attached to a\n");
    out_fprintf(st, "real Ethernet interface.\n\n");
    return eth_attach_help(st, dev, unit, flag, text);
}

const char *xs_description(DEVICE *)
{
    return "LANCE Ethernet controller";
}

// The entries point straight at the live state and not through xs_rd and xs_wr, so a value set
// here has none of their side effects. The table is not const because configure changes the INT
// entry.
REGTAB xs_registers[] = {
    reg_hex("SA0", &xs.station_address[0], 8, "station address byte 0"),
    reg_hex("SA1", &xs.station_address[1], 8, "station address byte 1"),
    reg_hex("SA2", &xs.station_address[2], 8, "station address byte 2"),
    reg_hex("SA3", &xs.station_address[3], 8, "station address byte 3"),
    reg_hex("SA4", &xs.station_address[4], 8, "station address byte 4"),
    reg_hex("SA5", &xs.station_address[5], 8, "station address byte 5"),
    reg_array("SETUP", &xs.setup, 16, 8, sizeof xs.setup, "filter setup"),
    reg_hex("CSR0", &xs.csr0, 16, "control and status register 0"),
    reg_hex("CSR1", &xs.csr1, 16, "control and status register 1"),
    reg_hex("CSR2", &xs.csr2, 16, "control and status register 2"),
    reg_hex("CSR3", &xs.csr3, 16, "control and status register 3"),
    reg_hex("RPTR", &xs.rptr, 16, "register address port"),
    reg_hex("MODE", &xs.mode, 16, "mode"),
    reg_hex("INBB", &xs.inbb, 32, "initialisation block address"),
    reg_hex("TDRB", &xs.tdrb, 32, "transmit ring base"),
    reg_hex("TELEN", &xs.telen, 32, "transmit descriptor length"),
    reg_hex("TRLEN", &xs.trlen, 32, "transmit ring length"),
    reg_hex("TXNEXT", &xs.txnext, 32, "next transmit descriptor"),
    reg_hex("RDRB", &xs.rdrb, 32, "receive ring base"),
    reg_hex("RELEN", &xs.relen, 32, "receive descriptor length"),
    reg_hex("RRLEN", &xs.rrlen, 32, "receive ring length"),
    reg_hex("RXNEXT", &xs.rxnext, 32, "next receive descriptor"),
    reg_array("RXHDR", xs.rxhdr, 16, 16, 4, "receive descriptor"),
    reg_array("TXHDR", xs.txhdr, 16, 16, 4, "transmit descriptor"),
    // The start bit is the board's request bit (configure()).
    reg_scalar("INT", &int_req, 2, 1, "interrupt pending flag"),
    reg_end(),
};

MODTAB xs_modifiers[] = {
    {MODF_EXTENDED | MODF_DEVICE | MODF_NOT_SHOWN, 0, "ETH", nullptr, nullptr, eth_show_devices,
     nullptr, "Display attachable devices"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEBTAB xs_debug[] = {
    {"TRACE", XS_DEBUG_TRACE, "trace routine calls"},
    {"REG", XS_DEBUG_REG, "read/write registers"},
    {"PACKET", XS_DEBUG_PACKET, "packet headers"},
    {"DATA", XS_DEBUG_DATA, "packet data"},
    {"ETH", XS_DEBUG_ETH, "ethernet device"},
    {nullptr, 0, nullptr},
};

}   // namespace

int32_t xs_rd(uint32_t pa)
{
    // Address bits 3:2 choose the port: offset 0 is RDP and offset 4 is RAP. The other two ports
    // read 0.
    uint32_t port = (pa >> 2) & 3;
    int32_t value = 0;
    if (port == PORT_RAP)
        value = xs.rptr;
    else if (port == PORT_RDP)
        value = read_rdp();
    dbg_device(XS_DEBUG_REG, &xs_dev, "reg %d read, value = %X, PC = %08X\n", xs.rptr, value,
               cpu_instr_pc);
    return value;
}

void xs_wr(uint32_t pa, int32_t value, int32_t)
{
    uint32_t port = (pa >> 2) & 3;
    auto word = static_cast<uint16_t>(value);
    dbg_device(XS_DEBUG_REG, &xs_dev, "reg %d write, value = %X, PC = %08X\n", xs.rptr, word,
               cpu_instr_pc);
    if (port == PORT_RAP) {
        // Stored unchecked. With a number above 3, RDP reads 0 and drops writes.
        xs.rptr = word;
    } else if (port == PORT_RDP) {
        switch (xs.rptr) {
        case 0: write_csr0(word); break;
        // CSR1 and CSR2 take effect only at the next INIT, when xs_init builds the block's address
        // from them.
        case 1: xs.csr1 = word; break;
        case 2: xs.csr2 = word; break;
        case 3: xs.csr3 = word; break;
        default: break;
        }
    }
    // write_csr0 may have changed the request bit in int_req, so the board looks at it again after
    // each write.
    board_update_interrupts();
}

const ETH_QUEUE &xs_receive_queue()
{
    // A view of the live queue, which changes with each pass. Its item array is null until the
    // first reset.
    return xs.receive_queue;
}

ETH_DEV *xs_ethernet_device()
{
    // Null while detached; the pointer is no longer valid after xs_detach.
    return xs.etherface;
}

UNIT xs_unit = {.action = xs_service, .flags = UNITF_ATTACHABLE};

DEVICE xs_dev = {
    .name = "XS", .units = &xs_unit, .registers = xs_registers, .modifiers = xs_modifiers,
    .unit_count = 1, .addr_radix = 16, .addr_width = 8, .addr_step = 1, .data_radix = 16,
    .data_width = 8, .reset = xs_reset, .attach = xs_attach, .detach = xs_detach,
    .context = const_cast<OPTION_ROM *>(&xs_board.option_rom), .flags = DEVF_DEBUG,
    .debug_table = xs_debug, .help = xs_help, .description = xs_description,
};
