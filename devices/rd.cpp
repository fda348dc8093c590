// RD: the HDC9224 universal disk controller with two hard disks and a
// floppy, addressed by cylinder, head and sector.
//
// The guest loads the chip's registers through the data port, whose register
// pointer moves on by one after every access (and stays at the last
// register), then writes a command byte.  Selection, STEP and RESET complete
// at once; the other commands complete CWAIT instructions later in the
// unit's service.  A completion stores its code in STAT and, when TCON
// enables it, raises the interrupt.
//
// Hard disks hide their cylinder 0: it reads as a block that describes the
// drive and ignores writes, and the image's first sector is cylinder 1,
// head 0, sector 0.  Floppy sectors count from 1.
//
// Transfers go through the 16 KB sector buffer in runs of at most 32
// sectors, so a longer sector count moves every sector it names; the DMA
// address ends where it would after one transfer of the whole count.

#include "devices/rd.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "devices/system_devices.h"
#include "framework/scp.h"
#include "framework/scp_help.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "media/sim_disk.h"
#include "vax/board.h"

// ---------------------------------------------------------------------------
// Drive table

void rd_build_cylinder0_block(const RD_DRIVE &d, int32_t head, uint16_t block[256])
{
    // Clearing first makes each word missing from the table read zero. For a head outside 0-2 the
    // early return leaves the whole block zero, checksum word included.
    std::fill(block, block + 256, 0);
    if (head < 0 || head > 2)
        return;
    // The helper keeps the low 16 bits, so a 32-bit value takes two entries, low word first.
    // RD54's 311256 blocks are 0x4BFD8: word 9 becomes 0xBFD8 and word 10 becomes 0x0004.
    auto w = [](uint32_t v) { return static_cast<uint16_t>(v); };
    const struct {
        int index;
        uint16_t value;
    } words[] = {
        {4, 0x3600}, {5, w(d.c4)}, {7, w(d.c5)},
        {9, w(d.lbns)}, {10, w(static_cast<uint32_t>(d.lbns) >> 16)},
        {11, w(d.c9)}, {13, w(d.sectors)}, {14, w(d.c3)}, {15, w(d.cylinders)},
        {16, w(d.c10)}, {17, w(d.c11)}, {19, 1}, {20, w(d.c7)}, {21, w(d.c8)},
        {22, w(d.media_id)}, {23, w(d.media_id >> 16)},
        {24, 1}, {25, 7}, {26, w(d.c12)}, {27, 0x10}, {28, 0x10}, {29, 5}, {30, 0x28},
        {31, 13}, {48, 12345},
    };
    for (const auto &word : words)
        block[word.index] = word.value;
    // The checksum is the sum of words 0-254 modulo 65536. It has to follow the table copy, and
    // word 255 stays out of its own sum.
    uint16_t sum = 0;
    for (int i = 0; i < 255; ++i)
        sum = static_cast<uint16_t>(sum + block[i]);
    block[255] = sum;
}

// ---------------------------------------------------------------------------
// State

constexpr uint32_t RD_DEBUG_REG = 0x1;
constexpr uint32_t RD_DEBUG_CMD = 0x2;
constexpr uint32_t RD_DEBUG_RD = 0x4;
constexpr uint32_t RD_DEBUG_WR = 0x8;
constexpr uint32_t RD_DEBUG_REQ = 0x10;
constexpr uint32_t RD_DEBUG_DISK = 0x20;
constexpr uint32_t RD_DEBUG_DATA = 0x40;

// The register file.  The pointer stops at register 10.
constexpr int32_t RD_LAST_REGISTER = 10;
static int32_t rd_rptr = 0;
static int32_t rd_stat = RD_STAT_DONE;
int32_t rd_dma = 0;
// DSECT, DHEAD and DCYL hold the position the guest asks for. The position a drive is at lives in
// its unit, and transfer_start copies cylinder and head across when a transfer runs.
static int32_t rd_dsect = 0;
static int32_t rd_dhead = 0;
static int32_t rd_dcyl = 0;
static int32_t rd_scnt = 0;
static int32_t rd_rcnt = 0;
static int32_t rd_mode = 0;
// The low two bits are the selected drive number and bit 3 marks a floppy error. RESET does not
// touch this word, so the selection survives it.
static int32_t rd_cstat = 0;
static int32_t rd_tcon = 0;
static int32_t rd_reg10 = 0;
static int32_t rd_cwait = 20;
static int32_t rd_dwait = 20;   // kept for the register table; transfers take CWAIT

constexpr int32_t CSTAT_UNIT = 0x03;
constexpr int32_t CSTAT_ERROR = 0x08;
constexpr int32_t TCON_INTERRUPT = 0x20;
// With this MODE bit set, floppy transfers end in an error; hard disk transfers do not look at it.
constexpr int32_t MODE_FLOPPY_ERROR = 0x01;
constexpr int32_t DMA_MASK = 0xFFFFFF;

uint16_t *rd_sector_buffer = nullptr;

// Command numbers, kept in the selected unit's CMD.
enum : int32_t {
    // The order matters: is_transfer tests the range RDPHY to WRPHY, and the request trace calls
    // anything up to RDLOG a read. A new transfer command has to be placed to fit both tests.
    RD_CMD_NONE = 0,
    RD_CMD_RESET = 1,
    RD_CMD_SETREG = 2,
    RD_CMD_DESELECT = 3,
    RD_CMD_DRVSEL = 4,
    RD_CMD_RESTORE = 5,
    RD_CMD_STEP = 6,
    RD_CMD_POLL = 7,
    RD_CMD_RDID = 8,
    RD_CMD_FORMAT = 9,
    RD_CMD_RDTRK = 10,
    RD_CMD_RDPHY = 11,
    RD_CMD_RDLOG = 12,
    RD_CMD_WRLOG = 13,
    RD_CMD_WRPHY = 14,
};

// Per-unit state in the unit's device words.
static int32_t &unit_head(UNIT *u) { return u->dev_word1; }
static int32_t &unit_cylinder(UNIT *u) { return u->dev_word2; }
static int32_t &unit_status(UNIT *u) { return u->dev_word3; }
static int32_t &unit_command(UNIT *u) { return u->dev_word4; }

static sim_status rd_svc(UNIT *unit);

constexpr uint32_t RD_UNIT_FLAGS =
    UNITF_FIX_CAPACITY | UNITF_ATTACHABLE | UNITF_CAN_DISABLE | UNITF_CAN_BE_RO;
// The cast comes before the multiplication, so the product is formed in 64 bits. An RX33 gives
// 2400 * 512 = 1228800 bytes.
constexpr uint64_t bytes_of(RD_TYPE type)
{
    return static_cast<uint64_t>(rd_drives[type].lbns) * RD_SECTOR_BYTES;
}

// Position in this array is the drive number. The unit at RD_FLOPPY_UNIT is recognised as the
// floppy by its address, so the order must agree with that constant.
static UNIT rd_units[3] = {
    {.action = rd_svc, .flags = RD_UNIT_FLAGS | (RD_RD54 << RD_UNIT_TYPE_SHIFT),
     .capacity = bytes_of(RD_RD54)},
    {.action = rd_svc, .flags = RD_UNIT_FLAGS | (RD_RD54 << RD_UNIT_TYPE_SHIFT),
     .capacity = bytes_of(RD_RD54)},
    {.action = rd_svc, .flags = RD_UNIT_FLAGS | (RD_RX33 << RD_UNIT_TYPE_SHIFT),
     .capacity = bytes_of(RD_RX33)},
};
constexpr uint32_t RD_FLOPPY_UNIT = 2;

// The type field is four bits wide and can hold values past the end of rd_drives. Such a value
// falls back to the unit's initial type, so the table index stays in range.
static const RD_DRIVE &drive_of(UNIT *unit)
{
    uint32_t type = (unit->flags & RD_UNIT_TYPE_MASK) >> RD_UNIT_TYPE_SHIFT;
    if (type >= RD_TYPE_COUNT)
        type = unit == &rd_units[RD_FLOPPY_UNIT] ? RD_RX33 : RD_RD54;
    return rd_drives[type];
}

// The unit CSTAT selects; none for the fourth drive number, which has no
// drive behind it.
static UNIT *selected_unit()
{
    // The mask gives 0-3 while the device has three units, so drive number 3 yields null. Callers
    // must test for that before using the unit.
    uint32_t n = static_cast<uint32_t>(rd_cstat & CSTAT_UNIT);
    return n < rd_dev.unit_count ? &rd_units[n] : nullptr;
}

static bool drive_present(const UNIT *unit)
{
    return (unit->flags & UNITF_ATTACHED) && !(unit->flags & UNITF_DISABLED);
}

// Computes the drive status from the flags and current cylinder and stores it; register 9 returns
// the stored value, so it is a snapshot. A writable hard disk at cylinder 0 gives 0x22 + 0x80 +
// 0x10 = 0xB2, a write-locked floppy at another cylinder gives 0x26, and an absent drive gives 0.
static void update_drive_status(UNIT *unit)
{
    int32_t status = 0;
    if (drive_present(unit)) {
        status = (unit->flags & (RD_UNIT_WLK | UNITF_READ_ONLY)) ? 0x26 : 0x22;
        if (unit != &rd_units[RD_FLOPPY_UNIT])
            status |= 0x80;
        if (unit_cylinder(unit) == 0)
            status |= 0x10;
    }
    unit_status(unit) = status;
}

// Ends a command.  Only the register routines re-evaluate the interrupt
// level; the CPU loop does it after a unit service.
static void rd_done(int32_t code)
{
    // The code replaces the whole of STAT, so nothing of the previous completion remains. DONE
    // with the interrupt enabled reads as 0x20 + 0x80 = 0xA0.
    rd_stat = code;
    if (rd_tcon & TCON_INTERRUPT) {
        rd_stat |= RD_STAT_INTERRUPT;
        int_req |= RD_INT;
    }
}

// ---------------------------------------------------------------------------
// Registers

static int32_t read_register(int32_t rg)
{
    // Registers 4, 5 and 9 report the selected drive's own state and read 0 when no unit is
    // selected. Writes to 4 and 5 set the desired position instead, so reading them back shows the
    // old position until a transfer runs.
    UNIT *unit = selected_unit();
    switch (rg) {
    case 0: return rd_dma & 0xFF;
    case 1: return (rd_dma >> 8) & 0xFF;
    case 2: return (rd_dma >> 16) & 0xFF;
    case 3: return rd_dsect;
    // Bits 8-10 of the cylinder go to bits 4-6 beside the head. Cylinder 677 (0x2A5) with head 3
    // reads as 0x23 here and 0xA5 from register 5.
    case 4: return unit ? ((unit_cylinder(unit) >> 4) & 0x70) | (unit_head(unit) & 0xF) : 0;
    case 5: return unit ? unit_cylinder(unit) & 0xFF : 0;
    // Registers 8 and 9 differ by direction: reads give chip status and drive status, writes set
    // MODE and TCON.
    case 8: return rd_cstat;
    case 9: return unit ? unit_status(unit) : 0;
    case 10: return rd_reg10;
    default: return 0;
    }
}

// The value must already be limited to 8 bits, as rd_wr does. The cases shift and merge it without
// masking, so a larger value would spill into neighbouring bytes of DMA.
static void write_register(int32_t rg, int32_t value)
{
    switch (rg) {
    case 0: rd_dma = (rd_dma & ~0xFF) | value; break;
    case 1: rd_dma = (rd_dma & ~0xFF00) | (value << 8); break;
    case 2: rd_dma = (rd_dma & ~0xFF0000) | (value << 16); break;
    case 3: rd_dsect = value; break;
    // Carries the head and the top three cylinder bits. Registers 4 and 5 each keep the other's
    // part of DCYL, so they can be written in either order: 0x23 here and 0xA5 in register 5 make
    // cylinder 0x2A5.
    case 4:
        rd_dhead = value & 0xF;
        rd_dcyl = (rd_dcyl & 0xFF) | ((value & 0x70) << 4);
        break;
    case 5: rd_dcyl = (rd_dcyl & 0x700) | value; break;
    case 6: rd_scnt = value; break;
    case 7: rd_rcnt = value; break;
    case 8: rd_mode = value; break;
    case 9: rd_tcon = value; break;
    case 10: rd_reg10 = value; break;
    default: break;
    }
}

// SETREG can place the pointer at 11-15. It then stays there, where reads give 0 and writes are
// dropped, until SETREG, RESET or a device reset moves it.
static void advance_pointer()
{
    if (rd_rptr < RD_LAST_REGISTER)
        ++rd_rptr;
}

int32_t rd_rd(uint32_t pa)
{
    if (rd_dev.flags & DEVF_DISABLED)
        return 0;
    // Address bit 2 picks the port: clear for register data, set for status on reads and commands
    // on writes.
    if (pa & 4) {
        // Reading the status clears the interrupt and bit 2.
        int32_t value = rd_stat;
        // The value was saved before the bits are cleared, so the caller sees them once: a STAT of
        // 0xA0 reads as 0xA0, then as 0x20.
        rd_stat &= ~0x84;
        dbg_device(RD_DEBUG_REG, &rd_dev, "int status read, value = %X\n", value);
        return value;
    }
    int32_t value = read_register(rd_rptr);
    dbg_device(RD_DEBUG_REG, &rd_dev, "reg %d read, value = %X\n", rd_rptr, value);
    advance_pointer();
    return value;
}

static void rd_command(int32_t value);

void rd_wr(uint32_t pa, int32_t value, int32_t)
{
    if (rd_dev.flags & DEVF_DISABLED)
        return;
    // Masking here lets the command decoder and the register cases assume a value of 0-255.
    value &= 0xFF;
    if (pa & 4) {
        rd_command(value);
    } else {
        dbg_device(RD_DEBUG_REG, &rd_dev, "reg %d write, value = %X\n", rd_rptr, value);
        write_register(rd_rptr, value);
        advance_pointer();
    }
    // A command that completes at once may have raised the request in rd_done, so the interrupt
    // level is worked out again before the write returns.
    board_update_interrupts();
}

// ---------------------------------------------------------------------------
// Commands

struct COMMAND_RANGE {
    // Both bounds are inclusive.
    uint8_t low, high;
    int32_t number;
    const char *trace;   // CMD trace line, none for the transfers
};

// The ranges do not overlap, so their order does not affect decoding. Low bits that share a range
// are operands which the command's own code picks out, such as the drive number in DRVSEL. DRVSEL
// and SETREG have no trace text here because they print their own line with the operand.
static const COMMAND_RANGE command_ranges[] = {
    {0x00, 0x00, RD_CMD_RESET, "RESET\n"},
    {0x01, 0x01, RD_CMD_DESELECT, "DESELECT\n"},
    {0x02, 0x03, RD_CMD_RESTORE, "RESTORE\n"},
    {0x04, 0x07, RD_CMD_STEP, "STEP\n"},
    {0x10, 0x1F, RD_CMD_POLL, "POLL\n"},
    {0x20, 0x3F, RD_CMD_DRVSEL, nullptr},
    {0x40, 0x4F, RD_CMD_SETREG, nullptr},
    {0x50, 0x57, RD_CMD_RDID, "RD ID\n"},
    {0x58, 0x59, RD_CMD_RDPHY, nullptr},
    {0x5A, 0x5B, RD_CMD_RDTRK, "RD TRK\n"},
    {0x5C, 0x5F, RD_CMD_RDLOG, nullptr},
    {0x60, 0x7F, RD_CMD_FORMAT, "FORMAT\n"},
    {0x80, 0x9F, RD_CMD_WRPHY, nullptr},
    {0xA0, 0xBF, RD_CMD_WRLOG, nullptr},
    {0xC0, 0xDF, RD_CMD_WRPHY, nullptr},
    {0xE0, 0xFF, RD_CMD_WRLOG, nullptr},
};

static const COMMAND_RANGE *decode_command(int32_t value)
{
    for (const COMMAND_RANGE &range : command_ranges)
        if (value >= range.low && value <= range.high)
            return &range;
    return nullptr;   // 0x08-0x0F: no command
}

static bool is_transfer(int32_t number)
{
    return number >= RD_CMD_RDPHY && number <= RD_CMD_WRPHY;
}

// Moves one cylinder and wraps at both ends. On an RD54, with 1225 cylinders, a step in from 1224
// lands on 0 and a step out from 0 lands on 1224. The status is refreshed last because its
// cylinder 0 bit depends on the result.
static void step(UNIT *unit, bool outward)
{
    int32_t cylinders = drive_of(unit).cylinders;
    int32_t &cyl = unit_cylinder(unit);
    cyl += outward ? -1 : 1;
    if (cyl >= cylinders)
        cyl = 0;
    else if (cyl < 0)
        cyl = cylinders - 1;
    update_drive_status(unit);
}

static void select_drive(int32_t value)
{
    int32_t drive = value & CSTAT_UNIT;
    // The number is stored before the drive is checked, so a failed selection still changes CSTAT
    // and later commands see the new number.
    rd_cstat = (rd_cstat & ~CSTAT_UNIT) | drive;
    UNIT *unit = selected_unit();
    if (unit && drive_present(unit)) {
        dbg_device(RD_DEBUG_CMD, &rd_dev, "DRVSEL, drive = %d\n", drive);
        rd_done(RD_STAT_DONE);
        // A successful selection takes the head from DHEAD and puts the drive at cylinder 0. The
        // status update below must follow, so that it reports that cylinder.
        unit_head(unit) = rd_dhead;
        unit_cylinder(unit) = 0;
    } else {
        dbg_device(RD_DEBUG_CMD, &rd_dev, "DRVSEL, drive = %d (not present)\n", drive);
        rd_done(RD_STAT_NO_DRIVE);
    }
    // An existing unit that is detached or disabled gets its status set to 0 here. Drive number 3
    // has no unit to update.
    if (unit)
        update_drive_status(unit);
}

static void rd_command(int32_t value)
{
    const COMMAND_RANGE *command = decode_command(value);
    int32_t number = command ? command->number : RD_CMD_NONE;
    // The unit is looked up before the command runs, so DRVSEL is recorded in the CMD of the
    // previously selected drive. For scheduled commands CMD is also the message to rd_svc, which
    // acts on the value it finds when the event fires.
    UNIT *unit = selected_unit();
    if (unit)
        unit_command(unit) = number;
    if (command && command->trace)
        dbg_device(RD_DEBUG_CMD, &rd_dev, "%s", command->trace);
    switch (number) {
    case RD_CMD_NONE:
        return;
    // STAT is set directly instead of through rd_done, so RESET raises no interrupt. The DMA
    // address, the sector count and the drive selection keep their values.
    case RD_CMD_RESET:
        rd_rptr = 0;
        rd_tcon = 0;
        rd_dsect = 0;
        rd_dhead = 0;
        rd_dcyl = 0;
        if (unit)
            unit_cylinder(unit) = 0;
        rd_stat = RD_STAT_DONE;
        return;
    case RD_CMD_SETREG:
        rd_rptr = value & 0xF;
        dbg_device(RD_DEBUG_CMD, &rd_dev, "SETREG, reg = %d\n", rd_rptr);
        return;
    case RD_CMD_DESELECT:
        rd_done(RD_STAT_DONE);
        return;
    case RD_CMD_DRVSEL:
        select_drive(value);
        return;
    default:
        break;
    }
    // The rest act on the selected drive; the fourth drive number has none.
    if (!unit) {
        rd_done(RD_STAT_NO_DRIVE);
        return;
    }
    // Bit 1 of the command gives the direction: 0x04 and 0x05 add one to the cylinder, 0x06 and
    // 0x07 take one away.
    if (number == RD_CMD_STEP) {
        step(unit, (value & 2) != 0);
        rd_done(RD_STAT_DONE);
        return;
    }
    // This shows the registers when the command is written. The transfer reads them again in the
    // unit's service, so later register writes can still change what is moved.
    if (is_transfer(number))
        dbg_device(RD_DEBUG_REQ, &rd_dev,
                   "%s request, drive = %d, cyl=%04d, hd=%d, sect=%02d, count=%d, dma=%06X\n",
                   number <= RD_CMD_RDLOG ? "read" : "write", rd_cstat & CSTAT_UNIT, rd_dcyl,
                   rd_dhead, rd_dsect, rd_scnt, rd_dma);
    event_schedule(unit, rd_cwait);
}

// ---------------------------------------------------------------------------
// Transfers

// The sector buffer as bytes in disk order (each word least significant
// byte first).
static uint8_t *buffer_bytes()
{
    return reinterpret_cast<uint8_t *>(rd_sector_buffer);
}

// Converts between host words and disk byte order in place. Swapping twice restores the data, so
// the same routine serves reads after the disk call and writes before it. A little-endian host
// needs no conversion and the body drops out.
static void swap_words_on_big_endian(uint32_t sectors)
{
    if constexpr (std::endian::native == std::endian::big)
        for (uint32_t i = 0; i < sectors * RD_SECTOR_BYTES / 2; ++i)
            rd_sector_buffer[i] = static_cast<uint16_t>(rd_sector_buffer[i] << 8 |
                                                        rd_sector_buffer[i] >> 8);
}

static void trace_data(UNIT *unit, const char *label, int64_t lba, uint32_t sectors)
{
    // Either the device's or the unit's debug mask can turn the data dump on; returning early
    // avoids formatting the label for nothing.
    if (!dbg_wanted(RD_DEBUG_DATA, &rd_dev) && !(unit->debug_mask & RD_DEBUG_DATA))
        return;
    char detail[32];
    snprintf(detail, sizeof detail, "lbn: %08X ", static_cast<uint32_t>(lba));
    dbg_data_trace(&rd_dev, unit, buffer_bytes(), detail, size_t{sectors} * RD_SECTOR_BYTES,
                   label, RD_DEBUG_DATA);
}

// The first sector of the transfer, or false after a floppy error.
static bool transfer_start(UNIT *unit, const RD_DRIVE &drive, bool *cylinder0, int64_t *lba)
{
    // The drive takes the desired position even if the floppy check below then fails the transfer.
    unit_cylinder(unit) = rd_dcyl;
    unit_head(unit) = rd_dhead;
    *cylinder0 = !drive.floppy && rd_dcyl == 0;
    // Floppies subtract 1 from the sector, hard disks subtract 1 from the cylinder. RX33 cylinder
    // 1, head 1, sector 1 is (1 * 2 + 1) * 15 + 0 = 45. RD54 cylinder 2, head 3, sector 4 is (1 *
    // 15 + 3) * 17 + 4 = 310. For a hard disk's cylinder 0 the result is not an image address, and
    // callers must go by the cylinder0 flag instead.
    if (drive.floppy) {
        if (rd_mode & MODE_FLOPPY_ERROR)
            return false;
        *lba = (int64_t{rd_dcyl} * drive.heads + rd_dhead) * drive.sectors + rd_dsect - 1;
    } else {
        *lba = (int64_t{rd_dcyl - 1} * drive.heads + rd_dhead) * drive.sectors + rd_dsect;
    }
    return true;
}

static void floppy_error()
{
    rd_cstat |= CSTAT_ERROR;
    rd_done(RD_STAT_ERROR);
}

// Sectors before LBA 0 (floppy sector 0) do not exist: the library is never
// asked for them, so no wrapped address reaches the image.
static uint32_t sectors_before_start(int64_t lba, uint32_t sectors)
{
    // Floppy cylinder 0, head 0, sector 0 gives LBA -1, so a run of 3 has one sector to skip. The
    // minimum keeps the answer within the run when the whole run lies before the start.
    return lba < 0 ? static_cast<uint32_t>(std::min<int64_t>(-lba, sectors)) : 0;
}

// Fills the sector buffer with a run of sectors.  What the image cannot
// give (a failed read, sectors before the start) reads as zeros: the
// guest never sees an earlier transfer's data, and no error reaches it.
static void read_run(UNIT *unit, bool cylinder0, int64_t lba, uint32_t sectors)
{
    uint8_t *bytes = buffer_bytes();
    // The block depends on the drive type and head but not on the sector, so it is built once and
    // copied over the rest of the run. It is made of host words already, which is why this path
    // returns before the byte swap.
    if (cylinder0) {
        rd_build_cylinder0_block(drive_of(unit), rd_dhead, rd_sector_buffer);
        for (uint32_t s = 1; s < sectors; ++s)
            memcpy(bytes + s * RD_SECTOR_BYTES, bytes, RD_SECTOR_BYTES);
        return;
    }
    // The buffer ends up in three parts: skipped sectors as zeros, sectors read, then zeros again.
    // With 4 sectors, 1 skipped and 2 read, sectors 0 and 3 are zero and sectors 1 and 2 hold
    // data.
    uint32_t skip = sectors_before_start(lba, sectors);
    uint32_t got = 0;
    if (skip < sectors)
        sim_disk_rdsect(unit, static_cast<uint32_t>(lba + skip), bytes + skip * RD_SECTOR_BYTES,
                        &got, sectors - skip);
    // Limits the count to what was requested; otherwise the unsigned length of the last memset
    // could wrap to a huge value.
    got = std::min(got, sectors - skip);
    memset(bytes, 0, skip * RD_SECTOR_BYTES);
    memset(bytes + (skip + got) * RD_SECTOR_BYTES, 0, (sectors - skip - got) * RD_SECTOR_BYTES);
    // The trace comes before the swap so that it shows the bytes in disk order; write_run swaps
    // first for the same reason.
    trace_data(unit, "sim_disk_rdsect", lba, sectors);
    swap_words_on_big_endian(sectors);
}

// Writes a run from the sector buffer.  A write-locked drive keeps its
// data.
static void write_run(UNIT *unit, int64_t lba, uint32_t sectors)
{
    // On a big-endian host the buffer stays in disk order afterwards. That does no harm because
    // write_sectors refills it from the data buffer before the next run.
    swap_words_on_big_endian(sectors);
    trace_data(unit, "sim_disk_wrsect", lba, sectors);
    uint32_t skip = sectors_before_start(lba, sectors);
    if (skip < sectors && !(unit->flags & RD_UNIT_WLK))
        sim_disk_wrsect(unit, static_cast<uint32_t>(lba + skip),
                        buffer_bytes() + skip * RD_SECTOR_BYTES, nullptr, sectors - skip);
}

static void advance_dma(uint32_t sectors)
{
    // The address wraps at 24 bits: 0xFFFE00 plus one sector gives 0.
    rd_dma = (rd_dma + static_cast<int32_t>(sectors * RD_SECTOR_BYTES)) & DMA_MASK;
}

// For a hard disk's cylinder 0 the lba field shows the cylinder number, 0, because the computed
// address is not meaningful there.
static void trace_address(uint32_t mask, bool cylinder0, int64_t lba, const char *suffix)
{
    dbg_device(mask, &rd_dev, "cyl=%04d, hd=%d, sect=%02d, lba=%08X%s\n", rd_dcyl, rd_dhead,
               rd_dsect, cylinder0 ? static_cast<uint32_t>(rd_dcyl) : static_cast<uint32_t>(lba),
               suffix);
}

// False when the command ended with an error.
static bool read_sectors(UNIT *unit)
{
    const RD_DRIVE &drive = drive_of(unit);
    bool cylinder0;
    int64_t lba = 0;
    if (!transfer_start(unit, drive, &cylinder0, &lba)) {
        floppy_error();
        return false;
    }
    trace_address(RD_DEBUG_RD, cylinder0, lba, "");
    auto count = static_cast<uint32_t>(rd_scnt);
    // A count of 40 is moved as runs of 32 and 8, which keeps each run within the sector buffer. A
    // count of 0 makes no pass and the command still completes with DONE.
    for (uint32_t done = 0; done < count;) {
        uint32_t run = std::min(count - done, RD_BUFFER_SECTORS);
        read_run(unit, cylinder0, lba + done, run);
        // The copy takes its address from rd_dma and leaves it unchanged, so the address may move
        // on only after the copy.
        dbuf_write_words(static_cast<int32_t>(run * RD_SECTOR_BYTES));
        advance_dma(run);
        done += run;
    }
    // DSECT is left at the last sector moved: a start of 5 and a count of 40 give 44. It wraps at
    // 8 bits, and the cylinder and head registers do not move even when the run crosses a track.
    rd_dsect = (rd_dsect + rd_scnt - 1) & 0xFF;
    rd_scnt = 0;
    return true;
}

static bool write_sectors(UNIT *unit)
{
    const RD_DRIVE &drive = drive_of(unit);
    bool cylinder0 = false;
    int64_t lba = 0;
    // The data leaves the data buffer before the floppy's mode is checked.
    bool ok = transfer_start(unit, drive, &cylinder0, &lba);
    if (ok)
        trace_address(RD_DEBUG_WR, cylinder0, lba, cylinder0 ? " (ignored)" : "");
    auto count = static_cast<uint32_t>(rd_scnt);
    // The loop also runs for a failed floppy start and for cylinder 0: data is still taken from
    // the data buffer and the DMA address still advances, but write_run is not called.
    for (uint32_t done = 0; done < count;) {
        uint32_t run = std::min(count - done, RD_BUFFER_SECTORS);
        dbuf_read_words(static_cast<int32_t>(run * RD_SECTOR_BYTES));
        advance_dma(run);
        if (ok && !cylinder0)
            write_run(unit, lba + done, run);
        done += run;
    }
    // On this error DSECT and SCNT keep their values while the DMA address has moved. A failed
    // read differs: it returns before its loop, so its DMA address stays put.
    if (!ok) {
        floppy_error();
        return false;
    }
    rd_dsect = (rd_dsect + rd_scnt - 1) & 0xFF;
    rd_scnt = 0;
    return true;
}

static sim_status rd_svc(UNIT *unit)
{
    bool complete = true;
    switch (unit_command(unit)) {
    case RD_CMD_RESTORE:
        // Returning to cylinder 0 has to come before the status update, which then sets the
        // cylinder 0 bit.
        unit_cylinder(unit) = 0;
        update_drive_status(unit);
        break;
    case RD_CMD_RDPHY:
    case RD_CMD_RDLOG:
        complete = read_sectors(unit);
        break;
    case RD_CMD_WRPHY:
    case RD_CMD_WRLOG:
        complete = write_sectors(unit);
        break;
    default:
        // POLL, RD ID, RD TRK and FORMAT do nothing more.
        break;
    }
    // After a floppy error rd_done has already run with the error code; a second call would
    // replace it with DONE.
    if (complete)
        rd_done(RD_STAT_DONE);
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Device routines

static sim_status rd_reset(DEVICE *dev)
{
    int_req &= ~RD_INT;
    rd_rptr = 0;
    rd_stat = RD_STAT_DONE;
    // Pending events are cancelled so that a command scheduled before the reset cannot complete,
    // and perhaps raise an interrupt, after it.
    for (uint32_t i = 0; i < dev->unit_count; ++i)
        event_cancel(&dev->units[i]);
    // The buffer is allocated once, zeroed, and kept over later resets. Transfers use it without a
    // null check, so a first reset has to succeed before any command is served.
    if (!rd_sector_buffer) {
        rd_sector_buffer = new (std::nothrow) uint16_t[RD_BUFFER_WORDS]();
        if (!rd_sector_buffer)
            return SCPE_MEM;
    }
    return SCPE_OK;
}

static sim_status rd_attach(UNIT *unit, const char *text)
{
    return sim_disk_attach(unit, text, RD_SECTOR_BYTES, 1, 1, RD_DEBUG_DISK, drive_of(unit).name,
                           0);
}

static sim_status rd_detach(UNIT *unit)
{
    // The event goes first, so no scheduled service can run on a unit whose image is gone.
    event_cancel(unit);
    return sim_disk_detach(unit);
}

static sim_status rd_set_type(UNIT *unit, int32_t match, const char *, void *)
{
    // The type fixes the geometry and the capacity, so it may not change under an attached image.
    if (unit->flags & UNITF_ATTACHED)
        return SCPE_ALATT;
    // The match value is the type already shifted into its flag position, as the modifier table
    // gives it, so it is shifted back to index rd_drives.
    uint32_t type = (static_cast<uint32_t>(match) & RD_UNIT_TYPE_MASK) >> RD_UNIT_TYPE_SHIFT;
    bool floppy_unit = unit == &rd_units[RD_FLOPPY_UNIT];
    // The range test must stand first because it guards the table lookup beside it. The second
    // test keeps RX33 on unit 2 and the hard disk types on units 0 and 1.
    if (type >= RD_TYPE_COUNT || rd_drives[type].floppy != floppy_unit)
        return SCPE_ARG;
    // Flags and capacity change together, since drive_of takes the geometry from the flags.
    // Choosing RD31 sets 41584 * 512 = 21291008 bytes.
    unit->flags = (unit->flags & ~RD_UNIT_TYPE_MASK) | (type << RD_UNIT_TYPE_SHIFT);
    unit->capacity = bytes_of(static_cast<RD_TYPE>(type));
    return SCPE_OK;
}

static sim_status rd_show_type(FILE *st, UNIT *unit, int32_t, const void *)
{
    out_fprintf(st, "%s", drive_of(unit).name);
    return SCPE_OK;
}

static sim_status rd_help(FILE *st, DEVICE *dev, UNIT *unit, int32_t flag, const char *text)
{
    out_fprintf(st, "HDC9224 Disk Controller (RD)\n\n");
    out_fprintf(st, "The RD controller simulates the HDC9224 Universal Disk Controller\n");
    out_fprintf(st, "chip with up to two hard drives and one floppy drive.\n");
    out_fprintf(st, (dev->flags & DEVF_CAN_DISABLE) ? "Initially the RD controller is disabled.\n"
                                                    : "The RD controller cannot be disabled.\n");
    out_fprintf(st, "Each unit can be set to one of several drive types:\n");
    help_print_set_commands(st, dev, 1);
    out_fprintf(st, "\nUnit RD0 and RD1 only support hard disk types (RDxx) and unit RD2\n");
    out_fprintf(st, "only supports a floppy disk type (RX33)\n");
    out_fprintf(st, "Configured options can be displayed with:\n\n");
    help_print_show_commands(st, dev, 1);
    help_print_registers(st, dev, 1);
    out_fprintf(st, "\nDisk drives on the RD device can be attached to simulated storage in the\n");
    out_fprintf(st, "following ways:\n\n");
    return sim_disk_attach_help(st, dev, unit, flag, text);
}

static const char *rd_description(DEVICE *)
{
    return "HDC9224 disk controller";
}

// Numbers print as plain decimal numbers.
constexpr uint32_t COUNT = REG_FMT_PLAIN;

// Per-unit registers: one element per unit.
constexpr REGTAB unit_register(const char *name, void *first, uint32_t radix, uint32_t width,
                               const char *description)
{
    // The element count 3 has to match the size of rd_units, and the pointer passed in must be the
    // field of unit 0.
    return reg_array(name, first, radix, width, 3, description,
                     REGF_PER_UNIT | (radix == 10 ? COUNT : 0));
}

static REGTAB rd_registers[] = {
    reg_hex("RPTR", &rd_rptr, 4, "Register pointer"),
    reg_hex("STAT", &rd_stat, 8, "Interrupt Status"),
    reg_hex("DMA", &rd_dma, 24, "DMA Address"),
    reg_hex("DSECT", &rd_dsect, 8, "Desired Sector"),
    reg_hex("DHEAD", &rd_dhead, 4, "Desired Head"),
    reg_hex("DCYL", &rd_dcyl, 11, "Desired Cylinder"),
    reg_hex("SCNT", &rd_scnt, 8, "Sector Count"),
    reg_hex("RCNT", &rd_rcnt, 8, "Retry Count"),
    reg_hex("MODE", &rd_mode, 8, "Operating Mode"),
    reg_hex("CSTAT", &rd_cstat, 8, "Chip Status"),
    reg_hex("TCON", &rd_tcon, 8, "Termination Conditions"),
    reg_hex("REG10", &rd_reg10, 8, "Register 10"),
    reg_scalar("CWAIT", &rd_cwait, 10, 24, "Command wait time", COUNT),
    reg_scalar("DWAIT", &rd_dwait, 10, 24, "Data wait time", COUNT),
    reg_scalar("INT", &int_req, 2, 1, "Interrupt pending flag"),
    unit_register("CHEAD", &rd_units[0].dev_word1, 10, 4, "Current Head"),
    unit_register("CCYL", &rd_units[0].dev_word2, 10, 11, "Current Cylinder"),
    unit_register("DSTAT", &rd_units[0].dev_word3, 16, 8, "Drive Status"),
    unit_register("CMD", &rd_units[0].dev_word4, 10, 8, "Current Command"),
    unit_register("CAPAC", &rd_units[0].capacity, 10, 64, "Capacity"),
    reg_end(),
};

// The type rows hold the value already shifted into the flag field, which is what rd_set_type
// expects to receive. The row of zeros and nulls ends the table.
static MODTAB rd_modifiers[] = {
    {RD_UNIT_WLK, 0, "write enabled", "WRITEENABLED", nullptr, nullptr, nullptr,
     "Write enable disk drive"},
    {RD_UNIT_WLK, RD_UNIT_WLK, "write locked", "LOCKED", nullptr, nullptr, nullptr,
     "Write lock disk drive"},
    {RD_UNIT_TYPE_MASK, RD_RX33 << RD_UNIT_TYPE_SHIFT, nullptr, "RX33", rd_set_type, nullptr,
     nullptr, "Set RX33 Disk Type"},
    {RD_UNIT_TYPE_MASK, RD_RD31 << RD_UNIT_TYPE_SHIFT, nullptr, "RD31", rd_set_type, nullptr,
     nullptr, "Set RD31 Disk Type"},
    {RD_UNIT_TYPE_MASK, RD_RD32 << RD_UNIT_TYPE_SHIFT, nullptr, "RD32", rd_set_type, nullptr,
     nullptr, "Set RD32 Disk Type"},
    {RD_UNIT_TYPE_MASK, RD_RD53 << RD_UNIT_TYPE_SHIFT, nullptr, "RD53", rd_set_type, nullptr,
     nullptr, "Set RD53 Disk Type"},
    {RD_UNIT_TYPE_MASK, RD_RD54 << RD_UNIT_TYPE_SHIFT, nullptr, "RD54", rd_set_type, nullptr,
     nullptr, "Set RD54 Disk Type"},
    {MODF_EXTENDED | MODF_UNIT, 0, "TYPE", nullptr, nullptr, rd_show_type, nullptr,
     "Display device type"},
    {MODF_EXTENDED | MODF_UNIT | MODF_VALUE_REQUIRED, 0, "FORMAT", "FORMAT={TAVI|VHD|RAW}",
     sim_disk_set_format, sim_disk_show_format, nullptr, "Display disk format"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static DEBTAB rd_debug[] = {
    {"REG", RD_DEBUG_REG, "trace read/write registers"},
    {"CMD", RD_DEBUG_CMD, "display commands"},
    {"RD", RD_DEBUG_RD, "display disk reads"},
    {"WR", RD_DEBUG_WR, "display disk writes"},
    {"REQ", RD_DEBUG_REQ, "display transfer requests"},
    {"DISK", RD_DEBUG_DISK, "display sim_disk activities"},
    {"DATA", RD_DEBUG_DATA, "display transfer data"},
    {nullptr, 0, nullptr},
};

// Option ROM slot 0 (128 KB) is RD's; no firmware image is carried, so the
// board's boot leaves the slot as it is.
static OPTION_ROM rd_option_rom = {0, nullptr, 131072};

// The unit count here also sets the limit in selected_unit and in the reset loop, so it must not
// exceed the size of rd_units.
DEVICE rd_dev = {
    .name = "RD", .units = rd_units, .registers = rd_registers, .modifiers = rd_modifiers,
    .unit_count = 3,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = rd_reset, .attach = rd_attach, .detach = rd_detach, .context = &rd_option_rom,
    .flags = DEVF_CAN_DISABLE | DEVF_DEBUG | DEVF_TYPE_DISK, .debug_table = rd_debug,
    .help = rd_help, .description = rd_description,
};
