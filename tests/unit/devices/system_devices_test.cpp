// The system devices' logic, driven through their register routines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "media/sim_ether.h"
#include "vax/board.h"

namespace {

// The tests play the simulator thread, which owns the event queue.
const bool on_simulator = [] {
    // Runs as the initialiser of a namespace constant, so the id is stored during static
    // initialisation, on the same thread that later runs the tests.
    simulator_thread = pthread_self();
    return true;
}();

// Power-up state of the devices under test.
class SystemDevices : public ::testing::Test {
protected:
    // A failed ASSERT only leaves this function, but gtest then skips the test body, so no test
    // runs on a device whose reset failed.
    void SetUp() override
    {
        // The P switch makes each reset a power-up. A plain reset leaves the watch chip as it is,
        // so register values from an earlier test would survive into the next one.
        cmd_switches = swmask('P');
        for (DEVICE *dev : {&rom_dev, &nvr_dev, &wtc_dev, &nar_dev, &or_dev})
            if (dev->reset)
                ASSERT_EQ(dev->reset(dev), SCPE_OK) << dev->name;
        // Cleared again so that a reset made inside a test is a plain one; the watch chip test
        // relies on this.
        cmd_switches = 0;
        // Tests compare whole longwords after writing single bytes, so the lanes they do not write
        // must start at zero.
        std::memset(nvr_buffer, 0, NVR_BYTES);
        or_detach_all();
    }
};

// ---------------------------------------------------------------------------
// Watch chip

struct DateCase {
    const char *what;
    int year, month, day;        // host date (year since 1900)
    // True selects the 1982 calendar, false the host's own date.
    bool vms;
    // Expected contents of registers 8, 7 and 9, in that order.
    int want_month, want_day, want_year;
};

// In VMS mode the chip keeps the number of the day in the year and looks it up in 1982, a common
// year. 1 March 2024 is day 61, and day 61 of 1982 is 2 March. 31 December 2024 is day 366, one
// more than 1982 has, so it comes out as day 1 of month 13. Standard mode passes month and day
// through and gives year 124 as 24.
TEST(WatchChipDate, VmsModeKeepsTheDayOfTheYearInA1982Calendar)
{
    const DateCase cases[] = {
        {"leap year, 1 March moves a day on", 124, 3, 1, true, 3, 2, 82},
        {"leap day becomes 1 March", 124, 2, 29, true, 3, 1, 82},
        {"February before the leap day is kept", 124, 2, 28, true, 2, 28, 82},
        {"January is kept", 124, 1, 31, true, 1, 31, 82},
        {"30 April becomes 1 May", 124, 4, 30, true, 5, 1, 82},
        {"31 December becomes month 13", 124, 12, 31, true, 13, 1, 82},
        {"common year is kept", 123, 3, 1, true, 3, 1, 82},
        {"standard mode reports the host date", 124, 12, 31, false, 12, 31, 24},
        {"standard mode leap day", 124, 2, 29, false, 2, 29, 24},
    };
    for (const DateCase &c : cases) {
        // The first four values are distinct so that a mix-up shows: they must land in registers
        // 0, 2, 4 and 6. The odd registers between them are the alarms.
        WTC_TIME time = {5, 6, 7, 3, c.day, c.month, c.year};
        uint8_t r[10];
        wtc_time_registers(time, c.vms, r);
        EXPECT_EQ(r[8], c.want_month) << c.what;
        EXPECT_EQ(r[7], c.want_day) << c.what;
        EXPECT_EQ(r[9], c.want_year) << c.what;
        EXPECT_EQ(r[0], 5) << c.what;
        EXPECT_EQ(r[2], 6) << c.what;
        EXPECT_EQ(r[4], 7) << c.what;
        EXPECT_EQ(r[6], 3) << c.what;
        // The OR is 0 only if all three alarm registers are 0.
        EXPECT_EQ(r[1] | r[3] | r[5], 0) << c.what << ": alarms read 0";
    }
}

// The order of the reads matters. Register 13 returns its old value and then turns valid, so the
// first read gives 0x00 and the second 0x80. Registers 10 and 11 are read before that as 0 and
// afterwards as 0x20 and 0x06.
TEST_F(SystemDevices, WatchChipReportsValidAfterTheFirstReadOfRegister13)
{
    EXPECT_EQ(wtc_rd(10), 0);
    EXPECT_EQ(wtc_rd(11), 0);
    EXPECT_EQ(wtc_rd(13), 0x00);
    EXPECT_EQ(wtc_rd(13), 0x80);
    EXPECT_EQ(wtc_rd(10), 0x20);
    EXPECT_EQ(wtc_rd(11), 0x06);
    // A reset that is not a power-up keeps the chip as it is.
    ASSERT_EQ(wtc_dev.reset(&wtc_dev), SCPE_OK);
    EXPECT_EQ(wtc_rd(13), 0x80);
}

TEST_F(SystemDevices, WatchChipWritesKeepTheBitsTheyCannotChange)
{
    // Update-in-progress (CSRA bit 7) belongs to the chip: a write neither
    // sets nor clears it.
    wtc_wr(10, 0xFF);
    // Bit 7 was clear before the write, so it is still clear: 0xFF reads back as 0x7F.
    EXPECT_EQ(wtc_rd(10), 0x7F);
    // A write to register 10 cannot set bit 7, so the test sets it through the simulator's
    // register table instead.
    REGTAB *csra = lookup_register("CSRA", nullptr, &wtc_dev);
    ASSERT_NE(csra, nullptr);
    register_put(0x80, csra, &wtc_dev, 0);
    wtc_wr(10, 0x00);
    EXPECT_EQ(wtc_rd(10), 0x80);
    wtc_wr(10, 0x2A);
    // 0x2A goes into the low seven bits and the standing bit 7 is kept: 0x2A | 0x80 = 0xAA.
    EXPECT_EQ(wtc_rd(10), 0xAA);

    wtc_wr(11, 0xFF);
    // Bits 3 to 6 of register 11 are dropped: 0xFF & 0x87 = 0x87.
    EXPECT_EQ(wtc_rd(11), 0x87);
    wtc_wr(13, 0xFF);
    EXPECT_EQ(wtc_rd(13), 0x80);
    wtc_wr(13, 0x00);
    EXPECT_EQ(wtc_rd(13), 0x00);
    // CSRC and the time cannot be written.
    wtc_wr(12, 0x55);
    EXPECT_EQ(wtc_rd(12), 0);
}

TEST_F(SystemDevices, WatchChipModeComesFromSetWtcTime)
{
    // The test takes TIME to be the first row of the modifier table; the check below stops it if
    // the rows are reordered.
    MODTAB *time = wtc_dev.modifiers;
    ASSERT_STREQ(time->set_keyword, "TIME={VMS|STD}");
    char shown[64];
    // Prints the mode into memory. The fclose must come before the string is built, because it
    // flushes the text and its closing zero byte into the buffer.
    auto show = [&] {
        FILE *f = fmemopen(shown, sizeof shown, "w");
        time->display(f, wtc_dev.units, 0, nullptr);
        fclose(f);
        return std::string(shown);
    };
    EXPECT_EQ(show(), "time=vms");
    ASSERT_EQ(time->validate(wtc_dev.units, 0, "STD", nullptr), SCPE_OK);
    EXPECT_EQ(show(), "time=std");
    ASSERT_EQ(time->validate(wtc_dev.units, 0, nullptr, nullptr), SCPE_OK);
    EXPECT_EQ(show(), "time=std") << "no value changes nothing";
    ASSERT_EQ(time->validate(wtc_dev.units, 0, "OTHER", nullptr), SCPE_OK);
    EXPECT_EQ(show(), "time=vms") << "anything but STD is VMS";
}

// ---------------------------------------------------------------------------
// NVR window

TEST_F(SystemDevices, NvrWindowCarriesTheDataOnBits9To2)
{
    // Offset 0x40 is longword 16. The window shifts data down by two on a write and up by two on a
    // read, so 0x154 is stored as 0x55 and reads back as 0x154.
    nvr_wr(NVR_BASE + 0x40, 0x154, 4);
    EXPECT_EQ(nvr_buffer[16], 0x55u);
    EXPECT_EQ(nvr_rd(NVR_BASE + 0x40), 0x154);

    // A byte write at lane 1 stores the byte shifted down in lane 1; a read
    // returns the whole longword shifted up.
    nvr_wr(NVR_BASE + 0x41, 0xF0, 1);
    // 0xF0 >> 2 = 0x3C goes into bits 8 to 15, and the 0x55 already in lane 0 is kept.
    EXPECT_EQ(nvr_buffer[16], 0x3C55u);
    EXPECT_EQ(nvr_rd(NVR_BASE + 0x40), 0x3C55 << 2);

    // The first 14 longwords are the watch chip.
    nvr_wr(NVR_BASE + 4 * 11, 0x87 << 2, 4);
    EXPECT_EQ(wtc_rd(11), 0x87);
    EXPECT_EQ(nvr_rd(NVR_BASE + 4 * 11), 0x87 << 2);
    // The write went to chip register 11, so the memory longword behind the same address must stay
    // untouched.
    EXPECT_EQ(nvr_buffer[11], 0u);
}

TEST_F(SystemDevices, NvrExamineAndDepositTakeLongwordAddresses)
{
    sim_value v = 0;
    // Deposit takes the value first and the offset second. 0x3FC is the last longword; 0x3FE is
    // not on a longword boundary and 0x400 is past the end, and the two get different error codes.
    EXPECT_EQ(nvr_dev.deposit(0x1234, 0x3FC, nvr_dev.units, 0), SCPE_OK);
    EXPECT_EQ(nvr_dev.examine(&v, 0x3FC, nvr_dev.units, 0), SCPE_OK);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(nvr_dev.examine(&v, 0x3FE, nvr_dev.units, 0), SCPE_ARG);
    EXPECT_EQ(nvr_dev.examine(&v, 0x400, nvr_dev.units, 0), SCPE_NXM);
    EXPECT_EQ(nvr_dev.deposit(1, 2, nvr_dev.units, 0), SCPE_ARG);
}

TEST_F(SystemDevices, NvrLoadStoresFileBytesAsTheyAre)
{
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_EQ(nvr_load_byte(i, static_cast<uint8_t>(0xA0 + i)), SCPE_OK);
    // The lowest file byte becomes the lowest byte of the longword, with none of the window's
    // shift by two.
    EXPECT_EQ(nvr_buffer[0], 0xA3A2A1A0u);
    EXPECT_EQ(nvr_buffer[1], 0xA7A6A5A4u);
    EXPECT_EQ(nvr_load_byte(NVR_BYTES - 1, 0x11), SCPE_OK);
    EXPECT_EQ(nvr_load_byte(NVR_BYTES, 0x11), SCPE_NXM);
}

TEST_F(SystemDevices, NvrFileKeepsTheContentsAndTheWatchChipFollowsIt)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/nvr_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::remove(path);   // attach creates it

    EXPECT_EQ(wtc_rd(13), 0x00);   // power-up: battery low (the read validates)
    // The read above has made the chip valid. Clearing it again means that the 0x80 below can come
    // only from the attach.
    wtc_wr(13, 0);
    ASSERT_EQ(nvr_dev.attach(&nvr_unit, path), SCPE_OK);
    EXPECT_EQ(wtc_rd(13), 0x80) << "an attached file makes the chip valid";
    // Longword 20 lies above the chip's 14 registers, so this write reaches the memory that the
    // file keeps.
    nvr_wr(NVR_BASE + 4 * 20, 0x42 << 2, 4);
    ASSERT_EQ(nvr_dev.detach(&nvr_unit), SCPE_OK);
    EXPECT_FALSE(nvr_unit.flags & (UNITF_ATTACHED | UNITF_BUFFERED));
    EXPECT_EQ(wtc_rd(13), 0x00) << "detach clears VALID";

    FILE *f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    // Twice the expected size, so that a file that is too long shows up in the count instead of
    // being cut off.
    std::vector<uint8_t> bytes(2 * NVR_BYTES);
    size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    EXPECT_EQ(n, NVR_BYTES);
    // The file holds the memory's form of the data, 0x42, not the shifted form that was written to
    // the window.
    EXPECT_EQ(bytes[4 * 20], 0x42);

    // Wiped so that the 0x42 found after the second attach must have come from the file.
    nvr_buffer[20] = 0;
    ASSERT_EQ(nvr_dev.attach(&nvr_unit, path), SCPE_OK);
    EXPECT_EQ(nvr_buffer[20], 0x42u);
    ASSERT_EQ(nvr_dev.detach(&nvr_unit), SCPE_OK);
    std::remove(path);
}

TEST_F(SystemDevices, FailedNvrAttachLeavesEverythingAsItWas)
{
    // Starts with VALID clear, so that an attach that set it before failing to open the file would
    // be noticed.
    wtc_wr(13, 0);
    EXPECT_EQ(nvr_dev.attach(&nvr_unit, "/nonexistent/dir/nvr.bin"), SCPE_OPENERR);
    EXPECT_FALSE(nvr_unit.flags & (UNITF_ATTACHED | UNITF_BUFFERABLE | UNITF_BUFFERED));
    EXPECT_EQ(wtc_rd(13) & 0x80, 0);
}

// ---------------------------------------------------------------------------
// ROM

TEST_F(SystemDevices, RomWindowAndDeposits)
{
    // Offset 0x11 is lane 1 of longword 4, so the byte appears in bits 8 to 15. The read routine
    // takes full addresses, while examine and deposit below take offsets from the start of the
    // ROM.
    rom_write_byte(ROM_BASE + 0x11, 0xAB);
    EXPECT_EQ(rom_image[4], 0xAB00u);
    rom_unit.flags &= ~ROM_UNIT_DELAY;
    EXPECT_EQ(rom_rd(ROM_BASE + 0x10), 0xAB00);
    rom_unit.flags |= ROM_UNIT_DELAY;
    EXPECT_EQ(rom_rd(ROM_BASE + 0x10), 0xAB00) << "the delay does not change the value";

    sim_value v;
    EXPECT_EQ(rom_dev.examine(&v, 0x10, &rom_unit, 0), SCPE_OK);
    EXPECT_EQ(v, 0xAB00u);
    // 0x3FFFC is the last longword of the window; 0x40000 is the first offset past it.
    EXPECT_EQ(rom_dev.deposit(0x12345678, 0x3FFFC, &rom_unit, 0), SCPE_OK);
    EXPECT_EQ(rom_rd(ROM_BASE + 0x3FFFC), 0x12345678);
    EXPECT_EQ(rom_dev.examine(&v, 0x11, &rom_unit, 0), SCPE_ARG);
    EXPECT_EQ(rom_dev.examine(&v, 0x40000, &rom_unit, 0), SCPE_NXM);
}

// ---------------------------------------------------------------------------
// Option ROMs

TEST_F(SystemDevices, OptionRomWidthsAndEmptySlots)
{
    constexpr uint32_t OR_BASE = 0x20100000;
    std::vector<uint8_t> bytes(65536);
    // Since 7 is odd, any 256 bytes in a row are all different, so an index that is off by a
    // little gives a wrong value.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // Byte 0 of the image is its width code: the number of image bytes that each longword of the
    // window supplies. Bytes that are not supplied read as ones.
    bytes[0] = 1;
    OPTION_ROM rom = {1, bytes.data(), bytes.size()};
    or_bind(&rom);
    EXPECT_EQ(or_rd(OR_BASE), -1) << "slot 0 is empty";
    // Slot 1 starts at 0x20140000, whose offset 0x40000 / 4 = 0x10000 wraps
    // to image byte 0 in a 64 KB image: the index counts from the window's
    // start.
    for (uint32_t k : {0u, 1u, 2u, 0x1234u, 0x3FFFu})
        EXPECT_EQ(static_cast<uint32_t>(or_rd(OR_BASE + 0x40000 + 4 * k)),
                  0xFFFFFF00u | bytes[(0x10000 + k) & 0xFFFF])
            << k;

    // The window follows the bound image itself, so changing the code here takes effect without
    // another or_bind. With width 2, offset 0x40008 is longword 0x10002 and starts at image byte
    // 0x20004, which wraps to 4.
    bytes[0] = 2;
    EXPECT_EQ(static_cast<uint32_t>(or_rd(OR_BASE + 0x40000 + 8)),
              0xFFFF0000u | bytes[(0x20000 + 4) & 0xFFFF] |
                  (uint32_t{bytes[(0x20000 + 5) & 0xFFFF]} << 8));
    bytes[0] = 4;
    uint32_t want = 0;
    // Builds the longword from the highest byte down, which leaves image byte 0x10 in the lowest
    // lane.
    for (int k = 3; k >= 0; --k)
        want = (want << 8) | bytes[(0x40010 + k) & 0xFFFF];
    EXPECT_EQ(static_cast<uint32_t>(or_rd(OR_BASE + 0x40010)), want);
    bytes[0] = 3;
    EXPECT_EQ(or_rd(OR_BASE + 0x40010), -1) << "an unknown width code reads all ones";

    or_detach_all();
    EXPECT_EQ(or_rd(OR_BASE + 0x40010), -1);
    EXPECT_FALSE(or_units[1].flags & UNITF_ATTACHED);

    // Slot number -1 stands for no ROM at all: binding it must leave every slot empty.
    OPTION_ROM none = {-1, nullptr, 0};
    or_bind(&none);
    for (const UNIT &slot : or_units)
        EXPECT_FALSE(slot.flags & UNITF_ATTACHED);
}

// ---------------------------------------------------------------------------
// Clock

TEST(Clock, IccsKeepsTheEnableAndClearingItDropsTheRequest)
{
    // Everything but the acknowledge bit is written, and only the enable bit reads back.
    clk_write_iccs(0xFFFF & ~CLK_CSR_ACK);
    EXPECT_EQ(clk_read_iccs(), CLK_CSR_IE);
    clk_int = 1;
    clk_write_iccs(CLK_CSR_IE);
    EXPECT_EQ(clk_int, 1) << "the request stays while enabled";
    clk_write_iccs(0);
    EXPECT_EQ(clk_int, 0);
    EXPECT_EQ(clk_read_iccs(), 0);
}

TEST(Clock, TicksRaiseTheRequestOnlyWhenEnabled)
{
    cmd_switches = swmask('P');
    ASSERT_EQ(clk_dev.reset(&clk_dev), SCPE_OK);
    cmd_switches = 0;
    EXPECT_EQ(clk_int, 0);
    ASSERT_NE(clk_unit.action, nullptr);
    // The tick is called directly, without waiting for the event queue. The enable is off here, so
    // no request may appear.
    ASSERT_EQ(clk_unit.action(&clk_unit), SCPE_OK);
    EXPECT_EQ(clk_int, 0);
    clk_write_iccs(CLK_CSR_IE);
    ASSERT_EQ(clk_unit.action(&clk_unit), SCPE_OK);
    EXPECT_EQ(clk_int, 1);
    EXPECT_GE(asynch_inst_latency, 1);
    EXPECT_TRUE(event_is_scheduled(&clk_unit));
    // The tick has put itself back on the queue; left there, it would still be pending when other
    // tests run.
    event_cancel(&clk_unit);
}

// ---------------------------------------------------------------------------
// Network address ROM

TEST(AddressRom, ChecksumAndLayout)
{
    const uint8_t mac[6] = {0x08, 0x00, 0x2B, 0x12, 0x34, 0x56};
    uint32_t s[NAR_SLOTS];
    // The checksum is 16 bits, stored high byte first in slots 6 and 7. Slots 8 to 15 repeat the
    // first eight backwards, 16 to 23 repeat them forwards, and 24 to 31 hold FF 00 55 AA twice.
    nar_rom_contents(mac, s);
    // 0x0800, then 2c + 0x2B12 = 0x3B12, then 2c + 0x3456 = 0xAA7A.
    const uint32_t want[NAR_SLOTS] = {
        0x08, 0x00, 0x2B, 0x12, 0x34, 0x56, 0xAA, 0x7A, 0x7A, 0xAA, 0x56,
        0x34, 0x12, 0x2B, 0x00, 0x08, 0x08, 0x00, 0x2B, 0x12, 0x34, 0x56,
        0xAA, 0x7A, 0xFF, 0x00, 0x55, 0xAA, 0xFF, 0x00, 0x55, 0xAA,
    };
    for (int i = 0; i < NAR_SLOTS; ++i)
        EXPECT_EQ(s[i], want[i]) << "slot " << i;
}

TEST(AddressRom, ChecksumCarriesAroundTheEnd)
{
    // 0xAA00; doubled 0x15400 -> 0x5401, + 0x0400 = 0x5801; doubled
    // 0xB002, + 0xFFFF = 0x1B001 -> 0xB002.
    const uint8_t mac[6] = {0xAA, 0x00, 0x04, 0x00, 0xFF, 0xFF};
    uint32_t s[NAR_SLOTS];
    nar_rom_contents(mac, s);
    EXPECT_EQ(s[6], 0xB0u);
    EXPECT_EQ(s[7], 0x02u);
}

TEST(AddressRom, WindowAndExamineShowTheSameSlots)
{
    ASSERT_EQ(nar_dev.reset(&nar_dev), SCPE_OK);
    MODTAB *mac = nar_dev.modifiers;
    ASSERT_EQ(mac->validate(nar_dev.units, 0, "08-00-2B-12-34-56", nullptr), SCPE_OK);
    // Each slot takes a longword, so address offset 4 is slot 1 and 4 * 6 is the high checksum
    // byte.
    EXPECT_EQ(nar_rd(0x20090004), 0x00);
    EXPECT_EQ(nar_rd(0x20090000 + 4 * 6), 0xAA);
    sim_value v;
    EXPECT_EQ(nar_dev.examine(&v, 4 * 31, nar_dev.units, 0), SCPE_OK);
    // Slot 31, at offset 124, is the last one, which makes 128 the first offset out of range.
    EXPECT_EQ(v, 0xAAu);
    EXPECT_EQ(nar_dev.examine(&v, 2, nar_dev.units, 0), SCPE_ARG);
    EXPECT_EQ(nar_dev.examine(&v, 128, nar_dev.units, 0), SCPE_NXM);
    // A bad address keeps the old one and its ROM.
    EXPECT_NE(mac->validate(nar_dev.units, 0, "01:00:2B:00:00:01", nullptr), SCPE_OK);
    EXPECT_EQ(nar_rd(0x20090000 + 4 * 6), 0xAA);
    EXPECT_EQ(mac->validate(nar_dev.units, 0, nullptr, nullptr), SCPE_IERR);
}

// ---------------------------------------------------------------------------
// The MAC address rule

TEST(MacRule, GivenBitsAndGeneratedBits)
{
    ETH_MAC mac = {};
    ASSERT_EQ(eth_parse_mac("08:00:2b:12:34:56", mac), SCPE_OK);
    const uint8_t whole[6] = {0x08, 0x00, 0x2B, 0x12, 0x34, 0x56};
    EXPECT_EQ(memcmp(mac, whole, 6), 0);

    ASSERT_EQ(eth_parse_mac("08:00:2B:00:00:00/24", mac), SCPE_OK);
    EXPECT_EQ(mac[0], 0x08);
    EXPECT_EQ(mac[1], 0x00);
    EXPECT_EQ(mac[2], 0x2B);
    // The bits after the given 24 are generated, so their values are not checked, only that
    // parsing the same text again repeats them.
    ETH_MAC again = {};
    ASSERT_EQ(eth_parse_mac("08:00:2B:00:00:00/24", again), SCPE_OK);
    EXPECT_EQ(memcmp(mac, again, 6), 0) << "the same host gives the same address";

    ASSERT_EQ(eth_parse_mac("08.00.2B.FF.FF.FF/20", mac), SCPE_OK);
    EXPECT_EQ(mac[2] & 0xF0, 0x20) << "20 bits: the high half of byte 2 is given";
}

TEST(MacRule, BadAddressesAreRefusedAndLeaveTheResult)
{
    const char *bad[] = {
        "08:00:2B:12:34",          // five octets
        "08:00:2B:12:34:56:78",    // seven
        "08:00-2B:12:34:56",       // mixed separators
        "08:00:2B:12:34:156",      // octet above 0xFF
        "01:00:2B:12:34:56",       // multicast
        "FF:FF:FF:FF:FF:FF",       // broadcast
        "00:00:00:00:00:00",       // zero
        "08:00:2B:00:00:00/15",    // bits out of range
        "08:00:2B:00:00:00/49",
        "",
    };
    for (const char *text : bad) {
        // A recognisable pattern, so that even a partly written result shows.
        ETH_MAC mac = {1, 2, 3, 4, 5, 6};
        // The parser may add the flag that the error has been reported, so it is masked off before
        // comparing.
        EXPECT_EQ(eth_parse_mac(text, mac) & ~SCPE_REPORTED, SCPE_ARG) << text;
        const uint8_t unchanged[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(memcmp(mac, unchanged, 6), 0) << text;
    }
}

}   // namespace
