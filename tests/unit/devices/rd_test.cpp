// The RD controller driven through its two ports in corlen's machine: the
// register file and its pointer, the command set, completions and the
// interrupt, and transfers between plain disk images and the board's data
// buffer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boards/common/board_common.h"
#include "boards/common/sysd.h"
#include "devices/rd.h"
#include "framework/scp.h"
#include "framework/sim_event.h"
#include "vax/board.h"

namespace {

// Writing the command port issues a command and reading it gives the status. The data port reaches
// whichever register the pointer selects, and each access moves the pointer on until it rests at
// 10.
constexpr uint32_t DATA_PORT = RD_BASE;
constexpr uint32_t COMMAND_PORT = RD_BASE + 4;

// Command bytes.
constexpr int RESET = 0x00, DESELECT = 0x01, RESTORE = 0x02, STEP_IN = 0x04, STEP_OUT = 0x06,
              POLL = 0x10, DRVSEL = 0x20, SETREG = 0x40, READ = 0x5C, WRITE = 0xA0;

constexpr uint32_t SECTOR = 512;

UNIT *unit(int n)
{
    return &rd_dev.units[n];
}

// Some commands, such as DRVSEL and STEP_IN, finish inside this write. Others, such as READ and
// RESTORE, merely schedule the selected unit and need complete() before their result can be
// checked.
void command(int byte)
{
    rd_wr(COMMAND_PORT, byte, 1);
}

// Reading has a side effect: it takes the interrupt bit 0x80 away, so a second call can return a
// different value. Tests also call it and drop the result to get rid of an old bit.
int status()
{
    return rd_rd(COMMAND_PORT);
}

// Moves the register pointer on, so the order and number of calls decide which register is read
// next.
int read_register()
{
    return rd_rd(DATA_PORT);
}

// Loads registers from first on through the data port.
void load(int first, std::initializer_list<int> values)
{
    // The register number sits in the low bits of the command: first = 10 sends 0x4A. An empty
    // list, as in load(4, {}), just sets the pointer for a following read.
    command(SETREG | first);
    for (int v : values)
        rd_wr(DATA_PORT, v, 1);
}

// Looks the value up in the device's register table and not through the ports, so checking it
// moves no pointer and clears no interrupt bit. The index picks the drive for registers kept per
// unit, such as CCYL and DSTAT. An unknown name fails the test and yields -1 instead of
// dereferencing null.
int register_value(const char *name, uint32_t index = 0)
{
    REGTAB *reg = lookup_register(name, nullptr, &rd_dev);
    EXPECT_NE(reg, nullptr) << name;
    return reg ? static_cast<int>(register_get(reg, &rd_dev, index)) : -1;
}

// The default cylinder is 1 because on a hard disk that is where the image's data starts: the
// defaults address lba 0. A tcon of 0 means completion raises no interrupt, so the status lacks
// 0x80.
struct TRANSFER {
    uint32_t dma = 0;
    int sector = 0, head = 0, cylinder = 1, count = 1, mode = 0, tcon = 0;
};

// Registers 0-9: DMA, DSECT, head and high cylinder, low cylinder, SCNT,
// RCNT, MODE, TCON.
void load_transfer(const TRANSFER &t)
{
    // The cylinder is split over registers 4 and 5. For head 5 and cylinder 0x389, (0x389 >> 4) &
    // 0x70 is 0x30, so register 4 gets 0x35 and register 5 gets 0x89.
    load(0, {static_cast<int>(t.dma & 0xFF), static_cast<int>((t.dma >> 8) & 0xFF),
             static_cast<int>((t.dma >> 16) & 0xFF), t.sector,
             (t.head & 0xF) | ((t.cylinder >> 4) & 0x70), t.cylinder & 0xFF, t.count, 0, t.mode,
             t.tcon});
}

// The scheduled command's time has come; what it wrote is then in the
// image file.
void complete(UNIT *u)
{
    // A failed ASSERT here leaves just this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(event_is_scheduled(u));
    // The event is taken off the queue before the service is called by hand, or the same command
    // would still be pending afterwards.
    event_cancel(u);
    ASSERT_EQ(u->action(u), SCPE_OK);
    // image_sector() opens the file through a stream of its own and would miss data still held in
    // the unit's buffers.
    if (u->io_flush)
        u->io_flush(u);
}

// Loads a transfer, issues it to the unit and completes it.
void run_transfer(int unit_number, int byte, const TRANSFER &t)
{
    // The drive is not selected here: the caller must have issued DRVSEL for this same unit, or
    // complete() finds nothing scheduled on it.
    load_transfer(t);
    command(byte);
    complete(unit(unit_number));
}

// Takes a byte address and wraps it as the buffer does: with 128 KB, address 0x20000 is longword 0
// again.
uint32_t dbuf_at(uint32_t address)
{
    return dbuf[(address >> 2) & dbuf_index_mask()];
}

// Plain disk images in a directory of the test's own.
class RdTest : public ::testing::Test {
protected:
    // The device, the buffer and the interrupt state are globals that outlive a test, so each one
    // is put back to a known value here. The device must be enabled before the port writes below,
    // which a disabled controller ignores.
    void SetUp() override
    {
        simulator_thread = pthread_self();
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/rd_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (int i = 0; i < 3; ++i) {
            UNIT *u = unit(i);
            // Guards against a drive that an earlier test left attached.
            ASSERT_EQ(u->flags & UNITF_ATTACHED, 0u);
            u->dev_word1 = u->dev_word2 = u->dev_word3 = u->dev_word4 = 0;   // CHEAD .. CMD
        }
        rd_dev.flags &= ~DEVF_DISABLED;
        set_type(0, "RD54");
        set_type(1, "RD54");
        ASSERT_EQ(rd_dev.reset(&rd_dev), SCPE_OK);
        // Selects the 128 KB buffer; with 0 it wraps at 16 KB.
        dbuf_size_flag = 1;
        memset(dbuf, 0, sizeof dbuf);
        int_req = 0;
        int_mask = 0;
        // Priority level 31 in the VAX status longword. Together with the empty mask it keeps
        // requests from being delivered unless a test lowers it.
        PSL = 0x041F0000;
        // Eleven values, so that register 10 is cleared along with 0 to 9.
        load(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        REGTAB *cstat = lookup_register("CSTAT", nullptr, &rd_dev);
        register_put(0, cstat, &rd_dev, 0);
        command(RESET);
        command(DRVSEL | 0);   // no drive attached yet: CSTAT selects unit 0
    }
    // Images are detached while their files still exist, then unlinked. The directory goes last
    // because rmdir refuses one that is not empty.
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i) {
            UNIT *u = unit(i);
            if (u->flags & UNITF_ATTACHED) {
                EXPECT_EQ(rd_dev.detach(u), SCPE_OK);
            }
            // A lock left on the unit would carry over into the next test.
            u->flags &= ~(UNITF_READ_ONLY | RD_UNIT_WLK);
        }
        for (const std::string &f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }

    // Does what setting the type by keyword involves: the row's validator must accept the unit
    // first, then the row's bits replace those under its mask. The table ends at a row with mask
    // 0. An attached unit is refused with SCPE_ALATT, so call this before attach().
    static void set_type(int n, const char *type)
    {
        for (MODTAB *m = rd_dev.modifiers; m->mask; ++m)
            if (m->set_keyword && strcmp(m->set_keyword, type) == 0) {
                ASSERT_EQ(m->validate(unit(n), static_cast<int32_t>(m->match), nullptr, nullptr),
                          SCPE_OK);
                unit(n)->flags = (unit(n)->flags & ~m->mask) | m->match;
                return;
            }
        FAIL() << type;
    }

    // An image of n sectors whose sector k holds k in every longword.
    std::string make_image(const char *name, uint32_t sectors)
    {
        std::string path = dir_ + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::vector<uint32_t> data(SECTOR / 4);
        for (uint32_t k = 0; k < sectors; ++k) {
            // The contents name the sector, so a longword found in the data buffer tells directly
            // which lba it was read from.
            std::fill(data.begin(), data.end(), k);
            fwrite(data.data(), 1, SECTOR, f);
        }
        fclose(f);
        // TearDown unlinks what is listed here; a file left out would keep the directory from
        // being removed.
        files_.push_back(path);
        return path;
    }

    void attach(int n, const std::string &path)
    {
        // Attaches with no command switches in force, whatever an earlier command left there.
        cmd_switches = 0;
        ASSERT_EQ(rd_dev.attach(unit(n), path.c_str()), SCPE_OK);
    }

    // The longwords of sector lba in the image file.
    static std::vector<uint32_t> image_sector(const std::string &path, uint32_t lba)
    {
        // The filler makes a file that could not be opened or positioned stand out from a sector
        // of zeros.
        std::vector<uint32_t> data(SECTOR / 4, 0xDEADBEEF);
        FILE *f = fopen(path.c_str(), "rb");
        if (f && fseek(f, static_cast<long>(lba * SECTOR), SEEK_SET) == 0) {
            EXPECT_EQ(fread(data.data(), 1, SECTOR, f), SECTOR);
        }
        if (f)
            fclose(f);
        return data;
    }

    static off_t file_size(const std::string &path)
    {
        struct stat s {};
        return stat(path.c_str(), &s) == 0 ? s.st_size : -1;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

// ---------------------------------------------------------------------------
// The register file

TEST_F(RdTest, RegisterPointerAdvancesAndStopsAtRegister10)
{
    // One value for each of registers 0 to 10. The first three are the DMA address, low byte
    // first; 0x35 carries head 5 in its low bits and 3, the top of the cylinder, in bits 6:4.
    load(0, {0x12, 0x34, 0x56, 0x07, 0x35, 0x89, 0x05, 0x08, 0x02, 0x00, 0x5A});
    EXPECT_EQ(register_value("DMA"), 0x563412);
    EXPECT_EQ(register_value("DSECT"), 0x07);
    EXPECT_EQ(register_value("DHEAD"), 0x5);
    EXPECT_EQ(register_value("DCYL"), 0x389) << "bits 10:8 come from bits 6:4 of register 4";
    EXPECT_EQ(register_value("SCNT"), 5);
    EXPECT_EQ(register_value("RCNT"), 8);
    EXPECT_EQ(register_value("MODE"), 2);
    EXPECT_EQ(register_value("REG10"), 0x5A);
    EXPECT_EQ(register_value("RPTR"), 10);
    rd_wr(DATA_PORT, 0x6B, 1);
    EXPECT_EQ(register_value("REG10"), 0x6B) << "further writes stay at register 10";

    // Registers 0 to 3 read back what was loaded. Registers 4 and 5 do not: they show where the
    // selected drive stands, which is still head 0, cylinder 0.
    command(SETREG | 0);
    const int want[] = {0x12, 0x34, 0x56, 0x07};
    for (int w : want)
        EXPECT_EQ(read_register(), w);
    // The selected drive's head and cylinder, then 6 and 7 read 0.
    EXPECT_EQ(read_register(), 0);
    EXPECT_EQ(read_register(), 0);
    EXPECT_EQ(read_register(), 0);
    EXPECT_EQ(read_register(), 0);
}

TEST_F(RdTest, SetregTo9ReadsDriveStatusThenRegister10ForEver)
{
    std::string image = make_image("d0", 64);
    attach(0, image);
    command(DRVSEL | 0);
    // Register 10 is filled first because the reads that follow run from 9 onto it and stay there.
    load(10, {0x77});
    command(SETREG | 9);
    EXPECT_EQ(read_register(), 0xB2) << "present, not unit 2, cylinder 0";
    EXPECT_EQ(read_register(), 0x77);
    EXPECT_EQ(read_register(), 0x77);
    EXPECT_EQ(read_register(), 0x77);
    EXPECT_EQ(register_value("RPTR"), 10);
}

TEST_F(RdTest, StatusReadReturnsTheInterruptBitOnlyOnce)
{
    // With TCON bit 5 set, a completion sets 0x80 in the status and raises RD_INT. The status read
    // takes back the first and leaves the second.
    load(9, {0x20});   // TCON: interrupt at completion
    command(DESELECT);
    EXPECT_EQ(int_req & RD_INT, RD_INT);
    EXPECT_EQ(status(), 0xA0);
    EXPECT_EQ(status(), 0x20);
    EXPECT_EQ(int_req & RD_INT, RD_INT) << "the board clears the request when it takes it";
}

TEST_F(RdTest, CompletionRaisesLevel20WhenUnmasked)
{
    // Priority 0 and an open mask let the request through, unlike the set-up's values.
    PSL = 0;
    int_mask = RD_INT;
    load(9, {0x20});
    command(DESELECT);
    EXPECT_EQ(TRPIRQ & TRPIRQ_LEVEL, 20) << "the register write re-evaluates at once";
    load(9, {0x00});
    // Cleared by hand, since neither a status read nor a new TCON value withdraws an earlier
    // request.
    int_req = 0;
    command(DESELECT);
    EXPECT_EQ(int_req, 0) << "without TCON bit 5 no request";
    EXPECT_EQ(status(), 0x20);
}

TEST_F(RdTest, DisabledControllerReadsZeroAndIgnoresWrites)
{
    EXPECT_EQ(status(), 0x38) << "the set-up selected a drive that is not there";
    int dma = register_value("DMA");
    rd_dev.flags |= DEVF_DISABLED;
    EXPECT_EQ(status(), 0);
    // Neither the pointer nor the DMA register may change. A DESELECT that got through would have
    // turned the status into 0x20.
    load(0, {0x11});
    command(DESELECT);
    rd_dev.flags &= ~DEVF_DISABLED;
    EXPECT_EQ(register_value("DMA"), dma);
    EXPECT_EQ(status(), 0x38);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(RdTest, DriveSelectionCompletes)
{
    std::string image = make_image("d2", 30);
    attach(2, image);
    // With the completion interrupt on, each selection sets 0x80 anew: 0x38 for a missing drive
    // becomes 0xB8, and 0x20 becomes 0xA0.
    load(9, {0x20});
    struct {
        int drive, stat, dstat;
    } cases[] = {
        {0, 0xB8, 0x00},   // not attached
        {1, 0xB8, 0x00},
        {2, 0xA0, 0x32},   // the floppy: present, cylinder 0, no 0x80
        {3, 0xB8, -1},     // no fourth drive
    };
    for (const auto &c : cases) {
        command(DRVSEL | c.drive);
        EXPECT_EQ(status(), c.stat) << c.drive;
        // CSTAT keeps the requested number even when the selection fails.
        EXPECT_EQ(register_value("CSTAT") & 3, c.drive);
        // DSTAT is checked for the three real units; -1 marks the number that has none.
        if (c.dstat >= 0) {
            EXPECT_EQ(register_value("DSTAT", static_cast<uint32_t>(c.drive)), c.dstat) << c.drive;
        }
    }
    // The fourth drive number: the drive registers read 0 and commands that
    // need a drive complete as "not present".
    command(SETREG | 9);
    EXPECT_EQ(read_register(), 0);
    command(READ);
    EXPECT_EQ(status(), 0xB8);
    command(STEP_IN);
    EXPECT_EQ(status(), 0xB8);
}

TEST_F(RdTest, DriveStatusShowsWriteLockAndReadOnly)
{
    std::string image = make_image("d0", 8);
    attach(0, image);
    // The lock adds 0x04 to the drive status: 0xB2 becomes 0xB6.
    unit(0)->flags |= RD_UNIT_WLK;   // LOCKED
    command(DRVSEL | 0);
    EXPECT_EQ(register_value("DSTAT"), 0xB6);
    unit(0)->flags &= ~RD_UNIT_WLK;
    command(DRVSEL | 0);
    EXPECT_EQ(register_value("DSTAT"), 0xB2);
    // A disabled unit looks the same as an unattached one: status 0x38 and an empty drive status.
    unit(0)->flags |= UNITF_DISABLED;
    command(DRVSEL | 0);
    EXPECT_EQ(status(), 0x38);
    EXPECT_EQ(register_value("DSTAT"), 0);
    unit(0)->flags &= ~UNITF_DISABLED;
}

TEST_F(RdTest, StepWrapsAtBothEndsOfTheDrive)
{
    std::string image = make_image("d0", 8);
    attach(0, image);   // an RD54: 1225 cylinders
    command(DRVSEL | 0);
    command(STEP_OUT);
    EXPECT_EQ(status(), 0x20);
    EXPECT_EQ(register_value("CCYL"), 1224) << "outward from cylinder 0";
    // Bit 0x10 of the drive status stands for cylinder 0: it goes away at 1224 and returns with
    // the wrap to 0.
    EXPECT_EQ(register_value("DSTAT"), 0xA2);
    command(STEP_IN);
    EXPECT_EQ(register_value("CCYL"), 0) << "inward from the last cylinder";
    EXPECT_EQ(register_value("DSTAT"), 0xB2);
    command(STEP_IN);
    // The low bit of the command byte makes no difference: 0x05 steps inward like 0x04, so the two
    // steps reach cylinder 2.
    command(STEP_IN | 1);
    EXPECT_EQ(register_value("CCYL"), 2);
    // The cylinder register reads its bits 10:8 in bits 6:4 of register 4.
    for (int i = 0; i < 0x123 - 2; ++i)
        command(STEP_IN);
    // Sets the pointer without writing. The steps above end at cylinder 0x123, which reads as 0x10
    // (its bits 10:8 moved to 6:4, head 0) and then 0x23.
    load(4, {});
    EXPECT_EQ(read_register(), 0x10);
    EXPECT_EQ(read_register(), 0x23);
    command(RESTORE);
    EXPECT_EQ(register_value("CCYL"), 0x123) << "RESTORE runs in the unit service";
    complete(unit(0));
    EXPECT_EQ(register_value("CCYL"), 0);
    EXPECT_EQ(register_value("DSTAT"), 0xB2);
    // CMD holds a code of its own and not the command byte: RESTORE is byte 0x02 and leaves 5,
    // RESET is byte 0x00 and leaves 1.
    EXPECT_EQ(register_value("CMD"), 5);
}

TEST_F(RdTest, ResetCommandClearsTheAddressAndNoInterrupt)
{
    load(0, {0, 0, 0, 5, 0x13, 0x40, 0, 0, 0, 0x20});
    command(STEP_IN);
    // STEP_IN ran with interrupts enabled, so its request has to go before the test can show that
    // RESET raises none.
    int_req = 0;
    command(RESET);
    for (const char *name : {"RPTR", "TCON", "DSECT", "DHEAD", "DCYL", "CCYL"})
        EXPECT_EQ(register_value(name), 0) << name;
    EXPECT_EQ(register_value("STAT"), 0x20);
    EXPECT_EQ(int_req, 0);
    EXPECT_EQ(register_value("CMD"), 1);
}

TEST_F(RdTest, CommandsThatWaitCompleteInTheUnitService)
{
    std::string image = make_image("d0", 8);
    attach(0, image);
    command(DRVSEL | 0);
    load(9, {0x20});
    // Drops any interrupt bit still waiting, so that a 0x80 seen in the loop belongs to the
    // command just issued.
    status();
    for (int byte : {RESTORE, POLL, 0x50, 0x5A, 0x60}) {
        command(byte);
        EXPECT_EQ(status() & 0x80, 0) << byte;
        // The time left reads one more than the configured wait.
        EXPECT_EQ(event_time_left(unit(0)), register_value("CWAIT") + 1) << byte;
        complete(unit(0));
        EXPECT_EQ(status(), 0xA0) << byte;
    }
    // 0x08-0x0F are no command: nothing happens.
    command(0x0C);
    // The status is 0x20 because the last read in the loop already took the 0x80; an ignored
    // command must not set it again.
    EXPECT_FALSE(event_is_scheduled(unit(0)));
    EXPECT_EQ(status(), 0x20);
    EXPECT_EQ(register_value("CMD"), 0);
}

TEST_F(RdTest, ControllerResetCancelsAndClearsTheRequest)
{
    std::string image = make_image("d0", 8);
    attach(0, image);
    command(DRVSEL | 0);
    command(READ);
    ASSERT_TRUE(event_is_scheduled(unit(0)));
    // Sets requests of other devices too. The reset may withdraw its own bit and no other, hence
    // 0xFE.
    int_req = 0xFF;
    load(0, {1, 2});
    // This is the device's reset routine, not the RESET command byte: it also cancels the pending
    // event.
    ASSERT_EQ(rd_dev.reset(&rd_dev), SCPE_OK);
    EXPECT_FALSE(event_is_scheduled(unit(0)));
    EXPECT_EQ(int_req, 0xFE);
    EXPECT_EQ(register_value("RPTR"), 0);
    EXPECT_EQ(register_value("STAT"), 0x20);
    EXPECT_EQ(register_value("DMA"), 0x0201) << "the other registers are kept";
}

// ---------------------------------------------------------------------------
// Transfers

struct ADDRESS_CASE {
    const char *type;
    int unit, cylinder, head, sector;
    uint32_t lba;
};

TEST_F(RdTest, CylinderHeadAndSectorGiveTheImageSector)
{
    // On hard disks the cylinder counts from 1 and the sector from 0: RD53 cylinder 2, head 1,
    // sector 3 is (1 * 8 + 1) * 17 + 3 = 156. On the floppy it is the reverse: cylinder 1, head 1,
    // sector 15 is (1 * 2 + 1) * 15 + 14 = 59. All stay below the image's 200 sectors.
    const ADDRESS_CASE cases[] = {
        {"RD53", 0, 1, 0, 0, 0},                       // data starts at cylinder 1
        {"RD53", 0, 2, 1, 3, (1 * 8 + 1) * 17 + 3},
        {"RD31", 1, 1, 3, 16, 3 * 17 + 16},
        {"RX33", 2, 0, 0, 1, 0},                       // floppy sectors count from 1
        {"RX33", 2, 1, 1, 15, (1 * 2 + 1) * 15 + 14},
    };
    int image_number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " lba " + std::to_string(c.lba));
        if (c.unit != 2)
            set_type(c.unit, c.type);
        std::string image = make_image(("img" + std::to_string(image_number++)).c_str(), 200);
        attach(c.unit, image);
        command(DRVSEL | c.unit);
        TRANSFER t;
        t.dma = 0x400;
        t.sector = c.sector;
        t.head = c.head;
        t.cylinder = c.cylinder;
        run_transfer(c.unit, READ, t);
        EXPECT_EQ(status(), 0x20);
        EXPECT_EQ(dbuf_at(0x400), c.lba);
        // The last longword of the sector, to show that all 512 bytes arrived.
        EXPECT_EQ(dbuf_at(0x400 + 508), c.lba);
        EXPECT_EQ(register_value("DMA"), 0x600);
        EXPECT_EQ(register_value("SCNT"), 0);
        EXPECT_EQ(register_value("DSECT"), c.sector) << "DSECT += SCNT - 1";
        // No step was issued: the transfer itself moves the drive to the cylinder and head it
        // addresses.
        EXPECT_EQ(register_value("CCYL", static_cast<uint32_t>(c.unit)), c.cylinder);
        EXPECT_EQ(register_value("CHEAD", static_cast<uint32_t>(c.unit)), c.head);
        // The next case may change this unit's type, which is refused while it is attached.
        EXPECT_EQ(rd_dev.detach(unit(c.unit)), SCPE_OK);
    }
}

TEST_F(RdTest, CylinderZeroReadsTheDriveDescriptionAndIgnoresWrites)
{
    std::string image = make_image("d0", 64);
    attach(0, image);   // RD54
    command(DRVSEL | 0);
    TRANSFER t;
    t.dma = 0x1000;
    t.cylinder = 0;
    run_transfer(0, READ, t);
    uint16_t words[256];
    for (int i = 0; i < 128; ++i) {
        uint32_t lw = dbuf_at(0x1000 + 4 * static_cast<uint32_t>(i));
        // The description is made of 16-bit words, and each longword of the buffer holds two, the
        // lower one first.
        words[2 * i] = static_cast<uint16_t>(lw);
        words[2 * i + 1] = static_cast<uint16_t>(lw >> 16);
    }
    EXPECT_EQ(words[15], 1225);
    EXPECT_EQ(words[13], 17);
    EXPECT_EQ(words[14], 15);
    // Values of 32 bits take two words, low word first.
    EXPECT_EQ(words[9] | (words[10] << 16), 311256);
    EXPECT_EQ(static_cast<uint32_t>(words[22] | (words[23] << 16)), 0x25644036u);
    EXPECT_EQ(words[48], 12345);
    // The last word is the sum of the 255 before it, kept to 16 bits.
    uint16_t sum = 0;
    for (int i = 0; i < 255; ++i)
        sum = static_cast<uint16_t>(sum + words[i]);
    EXPECT_EQ(words[255], sum);

    // Heads above 2 read zeros.
    memset(dbuf, 0xEE, sizeof dbuf);
    t.head = 3;
    run_transfer(0, READ, t);
    for (uint32_t a = 0x1000; a < 0x1200; a += 4)
        ASSERT_EQ(dbuf_at(a), 0u) << a;

    // A write to cylinder 0 leaves the image as it was.
    t.head = 0;
    // Two sectors, because the first holds the zeros just read and looks like image sector 0. The
    // second still holds 0xEE bytes and would show up in image sector 1. The DMA address advances
    // by both although nothing is stored.
    t.count = 2;
    run_transfer(0, WRITE, t);
    EXPECT_EQ(status(), 0x20);
    EXPECT_EQ(register_value("DMA"), 0x1400);
    EXPECT_EQ(image_sector(image, 0), std::vector<uint32_t>(128, 0));
    EXPECT_EQ(image_sector(image, 1), std::vector<uint32_t>(128, 1));
    EXPECT_EQ(file_size(image), 64 * 512);
}

// Needs no fixture, as the block is built straight from a row of the drive table. Words 4 and 31
// are the same for each hard disk, while 15 and 26 come from the row.
TEST(RdCylinder0Block, EveryHardDiskDescribesItself)
{
    uint16_t block[256];
    for (const RD_DRIVE &d : rd_drives) {
        if (d.floppy)
            continue;
        rd_build_cylinder0_block(d, 2, block);
        EXPECT_EQ(block[4], 0x3600) << d.name;
        EXPECT_EQ(block[15], d.cylinders) << d.name;
        EXPECT_EQ(block[26], d.c12) << d.name;
        EXPECT_EQ(block[31], 13) << d.name;
        uint16_t sum = 0;
        for (int i = 0; i < 255; ++i)
            sum = static_cast<uint16_t>(sum + block[i]);
        EXPECT_EQ(block[255], sum) << d.name;
    }
}

TEST_F(RdTest, WriteStoresTheDataBufferInTheImage)
{
    std::string image = make_image("d1", 40);
    set_type(1, "RD31");
    attach(1, image);
    command(DRVSEL | 1);
    // Each longword carries its own index, so misplaced or repeated data would be noticed, also
    // across the sector boundary at 128.
    for (uint32_t i = 0; i < 256; ++i)
        dbuf[(0x2000 >> 2) + i] = 0xA5000000u | i;
    TRANSFER t;
    t.dma = 0x2000;
    t.cylinder = 1;
    t.head = 1;
    t.sector = 2;   // lba 17 + 2
    t.count = 2;
    t.tcon = 0x20;
    load_transfer(t);
    command(WRITE);
    EXPECT_EQ(image_sector(image, 19)[0], 19u) << "nothing is written before the service";
    complete(unit(1));
    EXPECT_EQ(status(), 0xA0);
    std::vector<uint32_t> s19 = image_sector(image, 19), s20 = image_sector(image, 20);
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(s19[i], 0xA5000000u | i) << i;
        ASSERT_EQ(s20[i], 0xA5000000u | (128 + i)) << i;
    }
    // The sector after the last one written must keep its own number.
    EXPECT_EQ(image_sector(image, 21)[0], 21u);
    EXPECT_EQ(register_value("DMA"), 0x2400);
    // DSECT ends at the last sector moved, 2 + 2 - 1, not at the one after it.
    EXPECT_EQ(register_value("DSECT"), 3);
    EXPECT_EQ(register_value("SCNT"), 0);
}

TEST_F(RdTest, WriteLockedDriveKeepsItsData)
{
    std::string image = make_image("d0", 8);
    attach(0, image);
    unit(0)->flags |= RD_UNIT_WLK;   // LOCKED
    command(DRVSEL | 0);
    TRANSFER t;
    t.dma = 0;
    run_transfer(0, WRITE, t);
    // The lock is not reported in the status: the write completes with the same 0x20 as a
    // successful one.
    EXPECT_EQ(status(), 0x20);
    EXPECT_EQ(image_sector(image, 0), std::vector<uint32_t>(128, 0));
    dbuf[0] = 0x12345678;
    unit(0)->flags &= ~RD_UNIT_WLK;
    run_transfer(0, WRITE, t);
    EXPECT_EQ(image_sector(image, 0)[0], 0x12345678u);
}

TEST_F(RdTest, TransfersLongerThanTheSectorBufferMoveEverySector)
{
    std::string image = make_image("d0", 120);
    set_type(0, "RD53");
    attach(0, image);
    command(DRVSEL | 0);
    TRANSFER t;
    // 0x1FC00 leaves room for 0x400 bytes, or two sectors, before the end at 0x20000; the other 38
    // continue from address 0.
    t.dma = 0x1FC00;   // near the end of the 128 KB buffer: the copy wraps
    t.count = 40;
    run_transfer(0, READ, t);
    for (uint32_t k = 0; k < 40; ++k)
        ASSERT_EQ(dbuf_at(0x1FC00 + k * SECTOR + 4), k) << k;
    EXPECT_EQ(dbuf[0], 2u) << "sector 2 wrapped to the buffer's start";
    // The DMA register itself does not wrap: it ends at 0x24C00. DSECT likewise runs on past the
    // 17 sectors of a track.
    EXPECT_EQ(register_value("DMA"), 0x1FC00 + 40 * 512);
    EXPECT_EQ(register_value("DSECT"), 39);

    // And back: 40 sectors written at lba 50 from the same place.
    t.sector = 50 % 17;
    t.head = 50 / 17;
    run_transfer(0, WRITE, t);
    for (uint32_t k = 0; k < 40; ++k)
        ASSERT_EQ(image_sector(image, 50 + k)[7], k) << k;
    EXPECT_EQ(image_sector(image, 90)[0], 90u);
}

TEST_F(RdTest, FloppyModeBit0EndsTransfersWithAnError)
{
    std::string image = make_image("d2", 30);
    attach(2, image);
    command(DRVSEL | 2);
    TRANSFER t;
    t.dma = 0x800;
    t.cylinder = 0;
    t.sector = 1;
    t.mode = 1;
    t.tcon = 0x20;
    load_transfer(t);
    status();
    command(READ);
    complete(unit(2));
    // 0xA8 is the usual 0xA0 with the error bit 0x08. The failed read leaves SCNT and the DMA
    // address as they were, so the write below needs no reloading.
    EXPECT_EQ(status(), 0xA8);
    EXPECT_EQ(register_value("CSTAT") & 8, 8);
    EXPECT_EQ(register_value("SCNT"), 1);
    EXPECT_EQ(register_value("DMA"), 0x800);
    dbuf[0x800 >> 2] = 0xCAFE;
    command(WRITE);
    complete(unit(2));
    EXPECT_EQ(status(), 0xA8);
    EXPECT_EQ(image_sector(image, 0)[0], 0u);
    EXPECT_EQ(register_value("DMA"), 0xA00) << "the data left the buffer before the check";
    // A hard disk ignores the bit.
    std::string hd = make_image("d0", 30);
    attach(0, hd);
    command(DRVSEL | 0);
    // The mode bit is still set in t; just the address changes, to lba 3 of the hard disk.
    t.cylinder = 1;
    t.sector = 3;
    run_transfer(0, READ, t);
    EXPECT_EQ(status(), 0xA0);
    EXPECT_EQ(dbuf_at(0x800), 3u);
}

TEST_F(RdTest, FloppySectorZeroNeverReachesTheImage)
{
    std::string image = make_image("d2", 30);
    attach(2, image);
    command(DRVSEL | 2);
    TRANSFER t;
    t.cylinder = 0;
    t.sector = 0;   // lba -1
    t.count = 2;
    // Fills both sectors of the transfer, which address lba -1 and lba 0. The first must be
    // dropped and the second stored.
    memset(dbuf, 0x77, 1024);
    run_transfer(2, WRITE, t);
    EXPECT_EQ(file_size(image), 30 * 512) << "no write far beyond the image";
    EXPECT_EQ(image_sector(image, 0)[0], 0x77777777u) << "the second sector is lba 0";
    memset(dbuf, 0xEE, 1024);
    run_transfer(2, READ, t);
    // The sector before the image reads as zeros, and the transfer still goes on to lba 0 in the
    // next 512 bytes.
    EXPECT_EQ(dbuf_at(0), 0u);
    EXPECT_EQ(dbuf_at(512), 0x77777777u);
}

TEST_F(RdTest, ReadOfAnAbsentDriveGivesZerosNotOldData)
{
    memset(dbuf, 0xEE, 1024);
    std::string image = make_image("d0", 8);
    attach(0, image);
    command(DRVSEL | 0);
    TRANSFER t;
    t.sector = 5;
    run_transfer(0, READ, t);
    EXPECT_EQ(dbuf_at(0), 5u);
    // The selection made earlier stays in force, so the next READ is still scheduled instead of
    // ending at once as "not present". It must then replace the 5s with zeros.
    ASSERT_EQ(rd_dev.detach(unit(0)), SCPE_OK);
    run_transfer(0, READ, t);
    EXPECT_EQ(status(), 0x20) << "library errors are not reported";
    EXPECT_EQ(dbuf_at(0), 0u);
}

TEST_F(RdTest, DataBufferWordsFollowTheAddressAndTheSizeFlag)
{
    std::string image = make_image("d0", 8);
    attach(0, image);
    command(DRVSEL | 0);
    // With the size flag 0 the buffer is 16 KB: 0x4000 is its start.
    dbuf_size_flag = 0;
    TRANSFER t;
    t.dma = 0x4000;
    t.sector = 6;
    run_transfer(0, READ, t);
    EXPECT_EQ(dbuf[0], 6u);
    dbuf_size_flag = 1;

    // An address with bit 1 set: word by word into the halves, bit 0 is
    // ignored.
    uint16_t words[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    dbuf[0x100] = dbuf[0x101] = dbuf[0x102] = 0;
    // 0x403 counts as 0x402, the upper half of longword 0x100. The four words therefore fill that
    // half, both halves of 0x101 and the lower half of 0x102. The count is in bytes and the mask
    // covers 128 KB of longwords.
    dbuf_write_words_masked(0x403, 8, words, 0x7FFF);
    EXPECT_EQ(dbuf[0x100], 0x11110000u);
    EXPECT_EQ(dbuf[0x101], 0x33332222u);
    EXPECT_EQ(dbuf[0x102], 0x00004444u);
    uint16_t back[4] = {};
    dbuf_read_words_masked(0x402, 8, back, 0x7FFF);
    EXPECT_EQ(memcmp(back, words, sizeof words), 0);
    dbuf_write_words_masked(0x400, 1, words, 0x7FFF);
    EXPECT_EQ(dbuf[0x100], 0x11110000u) << "nothing moves for a count below 2";
}

// ---------------------------------------------------------------------------
// Drive types

TEST_F(RdTest, DriveTypesFollowTheUnit)
{
    // The rows build on each other: a refused type must leave the capacity as it was, so unit 0
    // keeps the RD31 size from the first row when RX33 is turned down.
    struct {
        int unit;
        const char *type;
        sim_status st;
        uint64_t capacity;
    } cases[] = {
        {0, "RD31", SCPE_OK, 41584ull * 512},
        {1, "RD53", SCPE_OK, 138712ull * 512},
        {0, "RX33", SCPE_ARG, 41584ull * 512},
        {2, "RD54", SCPE_ARG, 2400ull * 512},
        {2, "RX33", SCPE_OK, 2400ull * 512},
    };
    for (const auto &c : cases) {
        MODTAB *row = nullptr;
        for (MODTAB *m = rd_dev.modifiers; m->mask; ++m)
            if (m->set_keyword && strcmp(m->set_keyword, c.type) == 0)
                row = m;
        ASSERT_NE(row, nullptr);
        // The validator is called alone, without changing the type flags, which shows that it sets
        // the capacity itself.
        EXPECT_EQ(row->validate(unit(c.unit), static_cast<int32_t>(row->match), nullptr, nullptr),
                  c.st)
            << c.unit << c.type;
        EXPECT_EQ(unit(c.unit)->capacity, c.capacity) << c.unit << c.type;
    }
    std::string image = make_image("d0", 8);
    attach(0, image);
    set_type(1, "RD54");
    MODTAB *rd54 = nullptr;
    for (MODTAB *m = rd_dev.modifiers; m->mask; ++m)
        if (m->set_keyword && strcmp(m->set_keyword, "RD54") == 0)
            rd54 = m;
    // An attached unit refuses a new type, even one that fits it.
    EXPECT_EQ(rd54->validate(unit(0), static_cast<int32_t>(rd54->match), nullptr, nullptr),
              SCPE_ALATT);
}

TEST_F(RdTest, ConfigurationRegisterShowsEachAttachedDrive)
{
    std::string d0 = make_image("d0", 8), d2 = make_image("d2", 8);
    // The steps add up, since earlier drives stay attached. Each drive clears its own bit among
    // 0x700: unit 0 clears 0x100, then unit 2 clears 0x400, leaving 0x200 for unit 1.
    struct {
        int attach_unit;
        int32_t absent;
    } steps[] = {{-1, 0x700}, {0, 0x600}, {2, 0x200}};
    for (const auto &s : steps) {
        if (s.attach_unit >= 0)
            attach(s.attach_unit, s.attach_unit ? d2 : d0);
        // The reset is repeated after each change, before the register is read again.
        ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
        EXPECT_EQ(cfgtst_rd(0x20020000) & 0x4700, 0x4000 | s.absent) << s.attach_unit;
    }
    rd_dev.flags |= DEVF_DISABLED;
    ASSERT_EQ(sysd_reset(&sysd_dev), SCPE_OK);
    EXPECT_EQ(cfgtst_rd(0x20020000) & 0x4700, 0x200) << "a disabled RD clears 0x4000";
    rd_dev.flags &= ~DEVF_DISABLED;
}

}   // namespace
