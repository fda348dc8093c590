// The LANCE tests' fixture: guest memory helpers, descriptors, frames and
// a guest driver's steps (initialisation block, INIT, STRT, rings), for
// the machine the test executable links (corlen's or a KA4x one).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/xs.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "tests/unit/media/ether_fixture.h"
#include "vax/board.h"
#include "vax/vax_cpu.h"

namespace xs_fixture {

constexpr uint32_t RDP = XS_BASE;
constexpr uint32_t RAP = XS_BASE + 4;

// Guest memory: the initialisation block, the rings and the buffers.
constexpr uint32_t INIT_BLOCK = 0x1000;
constexpr uint32_t RX_RING = 0x2000;   // 8 descriptors
constexpr uint32_t TX_RING = 0x3000;   // 4 descriptors
constexpr uint32_t RX_BUFFERS = 0x10000;   // 2 KB apart
constexpr uint32_t TX_BUFFERS = 0x20000;
constexpr uint32_t BUFFER_STRIDE = 0x800;
constexpr int RX_COUNT = 8, TX_COUNT = 4;

constexpr uint16_t OWN = XS_DESC_OWN, STP = XS_DESC_STP, ENP = XS_DESC_ENP;

const uint8_t STATION[6] = {0x08, 0x00, 0x2B, 0xAA, 0xBB, 0xCC};
const uint8_t PEER[6] = {0x08, 0x00, 0x2B, 0x11, 0x22, 0x33};
const uint8_t OTHER[6] = {0x08, 0x00, 0x2B, 0x44, 0x55, 0x66};
const uint8_t BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline uint8_t byte_at(uint32_t pa)
{
    return static_cast<uint8_t>(cpu_memory[pa >> 2] >> ((pa & 3) * 8));
}

inline void set_byte(uint32_t pa, uint8_t value)
{
    uint32_t &lw = cpu_memory[pa >> 2];
    uint32_t shift = (pa & 3) * 8;
    lw = (lw & ~(0xFFu << shift)) | (uint32_t{value} << shift);
}

inline uint16_t word_at(uint32_t pa)
{
    return static_cast<uint16_t>(byte_at(pa) | (byte_at(pa + 1) << 8));
}

inline void set_word(uint32_t pa, uint16_t value)
{
    set_byte(pa, static_cast<uint8_t>(value));
    set_byte(pa + 1, static_cast<uint8_t>(value >> 8));
}

inline Bytes memory(uint32_t pa, size_t length)
{
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = byte_at(pa + static_cast<uint32_t>(i));
    return out;
}

inline void set_memory(uint32_t pa, const Bytes &data)
{
    for (size_t i = 0; i < data.size(); ++i)
        set_byte(pa + static_cast<uint32_t>(i), data[i]);
}

inline void write_csr(int number, uint16_t value)
{
    xs_wr(RAP, number, 2);
    xs_wr(RDP, value, 2);
}

inline uint16_t read_csr(int number)
{
    xs_wr(RAP, number, 2);
    return static_cast<uint16_t>(xs_rd(RDP));
}

inline int64_t reg(const char *name, uint32_t index = 0)
{
    REGTAB *r = lookup_register(name, nullptr, &xs_dev);
    EXPECT_NE(r, nullptr) << name;
    return r ? static_cast<int64_t>(register_get(r, &xs_dev, index)) : -1;
}

struct Descriptor {
    uint16_t word[4];
};

inline Descriptor descriptor(uint32_t ring, int index)
{
    uint32_t pa = ring + static_cast<uint32_t>(index) * 8;
    return {{word_at(pa), word_at(pa + 2), word_at(pa + 4), word_at(pa + 6)}};
}

inline void set_descriptor(uint32_t ring, int index, uint32_t buffer, uint16_t flags, int length,
                    uint16_t word3 = 0)
{
    uint32_t pa = ring + static_cast<uint32_t>(index) * 8;
    set_word(pa, static_cast<uint16_t>(buffer));
    set_word(pa + 2, static_cast<uint16_t>(flags | ((buffer >> 16) & 0xFF)));
    set_word(pa + 4, static_cast<uint16_t>(0xF000 | ((-length) & 0xFFF)));
    set_word(pa + 6, word3);
}

// A frame of the given length to dst from src; the payload counts up from
// seed.
inline Bytes frame(const uint8_t *dst, const uint8_t *src, size_t length, uint8_t seed = 0)
{
    Bytes payload(length - 14);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(seed + i);
    return ethernet_frame(dst, src, 0x6006, payload);
}

// The four CRC bytes as the wire carries them: least significant first.
inline Bytes wire_crc(const Bytes &data)
{
    uint32_t crc = eth_crc32(data.data(), data.size());
    return {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
            static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
}

class XsTest : public ::testing::Test {
protected:
    // The board's request bit.
    const int32_t XS_INT = xs_board.int_bit;

    static void SetUpTestSuite()
    {
        simulator_thread = pthread_self();
        register_xe();
        disable_capture_library();
    }
    void SetUp() override
    {
        event_queue_startup();
        cmd_switches = 0;
        quiet_mode = true;
        ASSERT_EQ(cpu_dev.reset(&cpu_dev), SCPE_OK);
        ASSERT_NE(cpu_memory, nullptr);
        memset(cpu_memory, 0, cpu_memory_size);
        xs_dev.flags &= ~DEVF_DISABLED;
        ASSERT_EQ(xs_dev.reset(&xs_dev), SCPE_OK);
        int_req = 0;
        int_mask = 0;
    }
    void TearDown() override
    {
        peer.close();
        if (xs_unit.flags & UNITF_ATTACHED) {
            EXPECT_EQ(xs_dev.detach(&xs_unit), SCPE_OK);
        }
        EXPECT_EQ(xs_ethernet_device(), nullptr);
        event_cancel(&xs_unit);
    }

    // The initialisation block: mode, station address, logical address
    // filter, the receive ring of 8 and the transmit ring of 4 descriptors.
    static void write_init_block(uint16_t mode, const uint8_t *filter = nullptr)
    {
        set_word(INIT_BLOCK, mode);
        for (int i = 0; i < 6; ++i)
            set_byte(INIT_BLOCK + 2 + i, STATION[i]);
        for (int i = 0; i < 8; ++i)
            set_byte(INIT_BLOCK + 8 + i, filter ? filter[i] : 0);
        set_word(INIT_BLOCK + 16, static_cast<uint16_t>(RX_RING));
        set_word(INIT_BLOCK + 18, static_cast<uint16_t>((3 << 13) | (RX_RING >> 16)));
        set_word(INIT_BLOCK + 20, static_cast<uint16_t>(TX_RING));
        set_word(INIT_BLOCK + 22, static_cast<uint16_t>((2 << 13) | (TX_RING >> 16)));
    }

    // The unit's time has come.
    static void run_unit()
    {
        ASSERT_TRUE(event_is_scheduled(&xs_unit));
        event_cancel(&xs_unit);
        ASSERT_EQ(xs_unit.action(&xs_unit), SCPE_OK);
    }

    // INIT, IDON from the unit, then STRT with interrupts enabled; IDON is
    // acknowledged on the way.
    static void start(uint16_t mode, const uint8_t *filter = nullptr)
    {
        write_init_block(mode, filter);
        write_csr(1, static_cast<uint16_t>(INIT_BLOCK));
        write_csr(2, static_cast<uint16_t>(INIT_BLOCK >> 16));
        write_csr(0, XS_CSR0_INIT | XS_CSR0_INEA);
        run_unit();
        ASSERT_TRUE(read_csr(0) & XS_CSR0_IDON);
        write_csr(0, XS_CSR0_IDON | XS_CSR0_STRT | XS_CSR0_INEA);
        ASSERT_TRUE(event_is_scheduled(&xs_unit)) << "the poll runs once started";
    }

    // Every receive descriptor owned by the controller with a buffer of
    // size bytes.
    static void offer_receive_buffers(int size, int count = RX_COUNT)
    {
        for (int i = 0; i < count; ++i)
            set_descriptor(RX_RING, i, RX_BUFFERS + static_cast<uint32_t>(i) * BUFFER_STRIDE,
                           OWN, size);
    }

    // Hands transmit descriptor index the piece of a frame (flags STP/ENP).
    static void queue_transmit(int index, const Bytes &piece, uint16_t flags)
    {
        uint32_t buffer = TX_BUFFERS + static_cast<uint32_t>(index) * BUFFER_STRIDE;
        set_memory(buffer, piece);
        set_descriptor(TX_RING, index, buffer, static_cast<uint16_t>(OWN | flags),
                       static_cast<int>(piece.size()));
    }

    // The frame that receive descriptors first.. hold (with the CRC).
    static Bytes received(int first, int count)
    {
        Bytes out;
        for (int i = first; i < first + count; ++i) {
            Descriptor d = descriptor(RX_RING, i);
            int size = (0x10000 - d.word[2]) & 0xFFF;
            int take = size;
            if (d.word[1] & ENP)
                take = d.word[3] - static_cast<int>(out.size());
            Bytes piece = memory(RX_BUFFERS + static_cast<uint32_t>(i) * BUFFER_STRIDE,
                                 static_cast<size_t>(take));
            out.insert(out.end(), piece.begin(), piece.end());
        }
        return out;
    }

    Station peer{PEER};
};

}   // namespace xs_fixture
