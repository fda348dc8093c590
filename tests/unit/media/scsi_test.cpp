// The SCSI bus and target library: arbitration, selection, messages, the
// phases of a command and the byte transfers, then the disk command set
// against the drive table's rows and plain disk images, with the exact
// status and sense data of the error cases.
//
// The bus is driven directly, as a controller drives it, with a device of
// eight target units of the test's own (unit 6 the initiator).

#include <array>

#include "media/sim_scsi.h"
#include "tests/unit/media/disk_fixture.h"

namespace {

// Drives the SCSI library from the initiator's side and checks what each step leaves in the bus
// structure. A command goes through arbitration, selection, the CDB, an optional data phase, the
// status byte and the message byte, and the target sets the phase after each transfer. The
// fixture's run helper walks that path by following the phase, while tests of single steps call
// select, write and read themselves. Sense data stay in the bus structure until a REQUEST SENSE
// fetches them. The units are shared by the tests, so SetUp rebuilds them and the bus each time.
constexpr int32_t INITIATOR = 6;
// 0x20000 is 131072, or 256 blocks of 512 bytes, so the largest READ(6) or WRITE(6) fits exactly.
constexpr uint32_t BUFFER_SIZE = 0x20000;
constexpr uint32_t TARGET_FLAGS =
    UNITF_FIX_CAPACITY | UNITF_ATTACHABLE | UNITF_CAN_DISABLE | UNITF_CAN_BE_RO;

UNIT sz_units[8];
// These names appear in the trace behind the device name, as in "SZ SBUS: ...", and
// TracesGoToTheOwningDevicesDebugFlags searches for them.
DEBTAB sz_debug[] = {
    {"SCMD", SCSI_DEBUG_CMD, ""}, {"SMSG", SCSI_DEBUG_MSG, ""}, {"SBUS", SCSI_DEBUG_BUS, ""},
    {"SDSK", SCSI_DEBUG_DISK, ""}, {nullptr, 0, nullptr},
};
DEVICE sz_dev = {
    .name = "SZ", .units = sz_units, .unit_count = 8, .addr_radix = 10, .addr_width = 31,
    .addr_step = 1, .data_radix = 16, .data_width = 8,
    .flags = DEVF_DEBUG | DEVF_TYPE_DISK | DEVF_SECTORS, .debug_table = sz_debug,
};

// What a whole command gave the initiator.
struct Reply {
    std::vector<uint8_t> data;
    // -1 lies outside the range of a byte and shows that the phase was never reached.
    int status = -1;    // the status byte
    int message = -1;   // the message-in byte
};

// Gives each test a bus with eight units of drive row 0, unit 6 disabled, and a directory for its
// images. The bus starts free and no unit has an image, so a test of an empty drive needs no
// preparation.
class ScsiTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The test's name and a random number keep runs in parallel from sharing a directory.
        dir_ = fs::path(testing::TempDir()) /
               ("scsi_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        event_queue_startup();
        cmd_switches = 0;
        quiet_mode = false;
        buffer_.assign(BUFFER_SIZE, 0);
        bus_ = SCSI_BUS{};
        bus_.device = &sz_dev;
        bus_.buffer = buffer_.data();
        bus_.buffer_size = BUFFER_SIZE;
        // 0 is a valid bus id, so a free bus is marked with -1 and the two fields cannot be left
        // zeroed.
        bus_.initiator = bus_.target = -1;
        for (int i = 0; i < 8; ++i) {
            sz_units[i] = UNIT{};
            // The flags have to be set before set_row, which merges the row number into them. The
            // other way round this assignment would wipe the row.
            sz_units[i].flags = i == INITIATOR ? UNITF_DISABLED : TARGET_FLAGS;
            sz_units[i].device = &sz_dev;
            set_row(i, 0);
            bus_.targets[i] = &sz_units[i];
        }
    }
    void TearDown() override
    {
        // Images are detached before their directory is removed, and units without an image are
        // passed over.
        for (UNIT &u : sz_units)
            if (u.flags & UNITF_ATTACHED)
                scsi_unit_detach(&u);
        // The drive table outlives a test, so the user row's capacity is put back for the next
        // one.
        scsi_drive_table[SCSI_USER_ROW].capacity = 236328;
        fs::remove_all(dir_);
    }

    static void set_row(int id, uint32_t row)
    {
        UNIT &u = sz_units[id];
        // The old row is masked out before the new one goes in, and the other flags, such as
        // UNITF_DISABLED, survive. The pointer and the capacity below must change along with the
        // bits, or the unit would mix two drives.
        u.flags = (u.flags & ~SCSI_UNIT_TYPE_MASK) | (row << SCSI_UNIT_TYPE_SHIFT);
        u.dev_ptr = &scsi_drive_table[row];
        u.capacity = scsi_drive_table[row].capacity;
    }

    // A plain image of blocks sectors, sector i filled with byte i + 1.
    std::string image(const std::string &name, uint32_t blocks)
    {
        // The fill byte wraps at 256: sector 5 holds 6, sector 255 holds 0 and sector 256 holds 1.
        std::vector<uint8_t> data = pattern(blocks, 512, 1);
        write_file(dir_ / name, std::string(data.begin(), data.end()));
        return (dir_ / name).string();
    }
    sim_status attach(int id, const std::string &path)
    {
        return scsi_unit_attach(&sz_units[id], path.c_str());
    }

    // Arbitration and selection; with atn the target starts in MSGO.
    void select(int id, bool atn = false)
    {
        ASSERT_EQ(scsi_arbitrate(&bus_, INITIATOR), 1);
        // Attention has to be raised before the selection, because the target chooses between MSGO
        // and CMD as it is selected.
        if (atn)
            scsi_set_atn(&bus_);
        ASSERT_EQ(scsi_select(&bus_, id), 1);
    }
    // Writes bytes in the current phase and returns how many were taken.
    uint32_t write(std::vector<uint8_t> bytes)
    {
        // A result of 0 can mean that the target waits for a longer CDB or message, so callers
        // compare the count.
        return scsi_bus_write(&bus_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> read(uint32_t count)
    {
        std::vector<uint8_t> bytes(count);
        // The vector shrinks to what the bus delivered, so its size shows how much the target had.
        bytes.resize(scsi_bus_read(&bus_, bytes.data(), count));
        return bytes;
    }
    // One whole command on target id: selection, the CDB, the data out, the
    // data in, the status and the message; the bus is then released.
    Reply run(int id, std::vector<uint8_t> cdb, std::vector<uint8_t> data_out = {})
    {
        // The steps follow bus_.phase and not the opcode, so the same code serves commands with
        // data, without data and refused ones. Selection is without attention, so no IDENTIFY is
        // sent and the LUN stays what the bus already holds.
        Reply reply;
        select(id);
        EXPECT_EQ(write(cdb), cdb.size());
        if (bus_.phase == SCSI_DATO) {
            EXPECT_EQ(write(data_out), data_out.size());
        }
        // Asking for the whole buffer drains the data in one call, and the target then turns to
        // the status phase.
        if (bus_.phase == SCSI_DATI)
            reply.data = read(BUFFER_SIZE);
        if (bus_.phase == SCSI_STS) {
            std::vector<uint8_t> b = read(1);
            reply.status = b.empty() ? -1 : b[0];
        }
        if (bus_.phase == SCSI_MSGI) {
            std::vector<uint8_t> b = read(1);
            reply.message = b.empty() ? -1 : b[0];
            // The release depends on the message phase. After a command that never gets there the
            // bus stays held, and the next arbitration fails.
            scsi_release(&bus_);
        }
        return reply;
    }
    // REQUEST SENSE's 18 bytes.
    std::vector<uint8_t> sense(int id)
    {
        return run(id, {0x03, 0, 0, 0, 18, 0}).data;
    }

    fs::path dir_;
    std::vector<uint8_t> buffer_;
    SCSI_BUS bus_;
};

std::vector<uint8_t> sense_bytes(uint8_t key, uint32_t info, uint8_t code, uint8_t qualifier)
{
    // 0xF0 is the current-error code 0x70 with the valid bit. The 0x0A counts the bytes after byte
    // 7: 8 + 10 = 18. The key byte also carries the tape flags: 0x80 filemark, 0x40 end of medium,
    // 0x20 incorrect length. So 0x48 is end of medium with key 8.
    return {0xF0, 0, key, static_cast<uint8_t>(info >> 24), static_cast<uint8_t>(info >> 16),
            static_cast<uint8_t>(info >> 8), static_cast<uint8_t>(info), 0x0A, 0, 0, 0, 0,
            code, qualifier, 0, 0, 0, 0};
}

std::string text(const std::vector<uint8_t> &b, size_t from, size_t n)
{
    return std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// ---------------------------------------------------------------------------
// Bus

TEST_F(ScsiTest, ArbitrationWhileTheBusIsHeldFailsAndKeepsTheOwner)
{
    EXPECT_EQ(scsi_arbitrate(&bus_, 6), 1);
    EXPECT_EQ(bus_.initiator, 6);
    // Id 7 would win a contest with 6, but there is none once the bus is held.
    EXPECT_EQ(scsi_arbitrate(&bus_, 7), 0);
    EXPECT_EQ(bus_.initiator, 6);
    scsi_release(&bus_);
    EXPECT_EQ(bus_.initiator, -1);
    EXPECT_EQ(scsi_arbitrate(&bus_, 7), 1);
}

TEST_F(ScsiTest, SelectionNeedsArbitrationAndOneTargetAtATime)
{
    EXPECT_EQ(scsi_select(&bus_, 0), 0) << "no initiator holds the bus";
    EXPECT_EQ(bus_.target, -1);
    select(0);
    EXPECT_EQ(bus_.phase, SCSI_CMD);
    EXPECT_EQ(bus_.req, 1);
    // A refused second selection must not disturb the first: target 0 stays connected.
    EXPECT_EQ(scsi_select(&bus_, 1), 0);
    EXPECT_EQ(bus_.target, 0);
}

TEST_F(ScsiTest, SelectingADisabledTargetReleasesTheBus)
{
    ASSERT_EQ(scsi_arbitrate(&bus_, INITIATOR), 1);
    sz_units[3].flags |= UNITF_DISABLED;
    EXPECT_EQ(scsi_select(&bus_, 3), 0);
    EXPECT_EQ(bus_.initiator, -1);
    EXPECT_EQ(bus_.target, -1);
    // The failed selection gave the bus up, so it has to be won again before the next attempt.
    ASSERT_EQ(scsi_arbitrate(&bus_, INITIATOR), 1);
    EXPECT_EQ(scsi_select(&bus_, INITIATOR), 0) << "the initiator's own unit is disabled";
}

TEST_F(ScsiTest, AttentionSelectsIntoMessageOutAndIdentifySetsTheLun)
{
    select(2, true);
    EXPECT_EQ(bus_.phase, SCSI_MSGO);
    // 0xC3 is IDENTIFY (0x80) with the disconnect bit (0x40) and the LUN in the low three bits:
    // 0xC3 & 7 = 3.
    EXPECT_EQ(write({0xC3}), 1u);
    EXPECT_EQ(bus_.lun, 3);
    EXPECT_EQ(bus_.phase, SCSI_CMD);
    EXPECT_EQ(bus_.req, 1);
    // ATN raised while connected turns the phase to message out.
    scsi_set_atn(&bus_);
    EXPECT_EQ(bus_.phase, SCSI_MSGO);
    scsi_clear_atn(&bus_);
    EXPECT_EQ(bus_.atn, 0);
}

TEST_F(ScsiTest, ExtendedMessageIsTakenOnlyWhenComplete)
{
    select(0, true);
    // Offered as a controller gathers it: a growing prefix.
    std::vector<uint8_t> message = {0x01, 0x03, 0x01, 0x19, 0x08};
    // The message is an extended one: 0x01, a length of 3, then three bytes, 5 in all. Prefixes of
    // 1 to 4 bytes are refused whole, with 0 taken, so the controller offers the message again
    // from its start.
    for (size_t n = 1; n < message.size(); ++n) {
        EXPECT_EQ(scsi_bus_write(&bus_, message.data(), static_cast<uint32_t>(n)), 0u) << n;
        EXPECT_EQ(bus_.phase, SCSI_MSGO);
        EXPECT_EQ(bus_.req, 1) << "the target asks for more";
    }
    EXPECT_EQ(write(message), 5u);
    EXPECT_EQ(bus_.phase, SCSI_CMD);
}

TEST_F(ScsiTest, AbortAndBusDeviceResetReleaseTheBus)
{
    // ABORT (0x06) and BUS DEVICE RESET (0x0C) end the connection without status or message. The
    // bus must be free afterwards, or the select of the second pass would fail.
    for (uint8_t message : {0x06, 0x0C}) {
        select(1, true);
        EXPECT_EQ(write({message}), 1u);
        EXPECT_EQ(bus_.initiator, -1) << int{message};
        EXPECT_EQ(bus_.target, -1);
        EXPECT_EQ(bus_.phase, SCSI_CMD);
    }
}

TEST_F(ScsiTest, UnknownMessageIsReportedAndSwallowed)
{
    select(1, true);
    testing::internal::CaptureStdout();
    // Both bytes count as taken although the console names just the first, so the second is not
    // left over to be read as a CDB.
    EXPECT_EQ(write({0x55, 0x66}), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SCSI: Unknown Message 55\n");
    EXPECT_EQ(bus_.phase, SCSI_CMD);
}

TEST_F(ScsiTest, ReadingPastTheDataGivesStatusThenCommandComplete)
{
    select(0);
    ASSERT_EQ(write({0x12, 0, 0, 0, 36, 0}), 6u);   // INQUIRY
    EXPECT_EQ(bus_.phase, SCSI_DATI);
    // 100 bytes are asked for and 36 come, the allocation length in the CDB. The phase moves on as
    // the last of them is delivered.
    EXPECT_EQ(read(100).size(), 36u);
    EXPECT_EQ(bus_.phase, SCSI_STS);
    EXPECT_EQ(bus_.req, 1);
    // Status and message are one byte each, however many are asked for. After the message the
    // target has nothing more: req drops to 0 and further reads come back empty without a phase
    // change.
    EXPECT_EQ(read(5), std::vector<uint8_t>{0});
    EXPECT_EQ(bus_.phase, SCSI_MSGI);
    EXPECT_EQ(read(5), std::vector<uint8_t>{0}) << "COMMAND COMPLETE";
    EXPECT_EQ(bus_.req, 0);
    EXPECT_TRUE(read(1).empty());
    EXPECT_EQ(bus_.req, 0);
    EXPECT_EQ(bus_.phase, SCSI_MSGI);
}

TEST_F(ScsiTest, PhaseNames)
{
    // The index is the state of the three phase lines: I/O counts 1, C/D 2 and MSG 4. CMD is 2,
    // MSGO is 4 + 2 = 6 and MSGI is 7, while 4 and 5 are reserved and have empty names.
    const char *expected[8] = {"DATO", "DATI", "CMD", "STS", "", "", "MSGO", "MSGI"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(scsi_phase_names[i], expected[i]);
}

TEST_F(ScsiTest, BusResetFreesTheBusAndClearsTheSense)
{
    run(0, {0x00, 0, 0, 0, 0, 0});   // TEST UNIT READY of an empty drive
    // The sense must be set beforehand, or the zeros after the reset would prove nothing.
    ASSERT_EQ(bus_.sense_key, SCSI_KEY_NOT_READY);
    // The reset then meets a connected target with attention raised, so it has something to clear
    // in these fields as well.
    select(0, true);
    scsi_bus_reset(&bus_);
    EXPECT_EQ(bus_.initiator, -1);
    EXPECT_EQ(bus_.target, -1);
    EXPECT_EQ(bus_.atn, 0);
    EXPECT_EQ(bus_.req, 0);
    EXPECT_EQ(bus_.phase, SCSI_DATO);
    EXPECT_EQ(bus_.sense_key, 0);
    EXPECT_EQ(bus_.sense_code, 0);
}

// ---------------------------------------------------------------------------
// CDB decoding

TEST_F(ScsiTest, TenByteCdbOfferedInPiecesIsTakenWhole)
{
    ASSERT_EQ(attach(0, image("d.img", 64)), SCPE_OK);
    select(0);
    std::vector<uint8_t> cdb = {0x28, 0, 0, 0, 0, 5, 0, 0, 2, 0};   // READ(10) lba 5, 2 blocks
    // The top three bits of the opcode give the CDB length: 0x28 >> 5 is group 1, ten bytes. Six
    // bytes are therefore left with the initiator and the phase stays CMD.
    EXPECT_EQ(scsi_bus_write(&bus_, cdb.data(), 6), 0u);
    EXPECT_EQ(bus_.phase, SCSI_CMD);
    EXPECT_EQ(write(cdb), 10u);
    EXPECT_EQ(bus_.phase, SCSI_DATI);
    std::vector<uint8_t> data = read(BUFFER_SIZE);
    ASSERT_EQ(data.size(), 1024u);
    // Sector 5 is filled with 6 and sector 6 with 7, so the first and the last byte show both the
    // start and the length.
    EXPECT_EQ(data[0], 6);
    EXPECT_EQ(data[1023], 7);
}

TEST_F(ScsiTest, VendorGroupsAreDispatchedAtOnceGroupThreeWaitsForTwelve)
{
    // 0xA8 >> 5 is group 5, for which no length is known, so a single byte is enough to start the
    // command and none is counted as taken. 0x60 >> 5 is group 3, where 11 bytes still wait for
    // the twelfth.
    select(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(write({0xA8}), 0u) << "groups 4 to 7 count no CDB bytes";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SCSI: unknown disk command A8\n");
    EXPECT_EQ(bus_.phase, SCSI_STS);
    EXPECT_EQ(read(1), std::vector<uint8_t>{2});
    EXPECT_EQ(bus_.sense_key, SCSI_KEY_ILLEGAL_REQUEST);
    EXPECT_EQ(bus_.sense_code, SCSI_ASC_INVALID_COMMAND);
    // Fetches the message byte, which ends the command before the bus is released.
    read(1);
    scsi_release(&bus_);

    select(0);
    std::vector<uint8_t> cdb(12, 0);
    cdb[0] = 0x60;
    EXPECT_EQ(scsi_bus_write(&bus_, cdb.data(), 11), 0u);
    EXPECT_EQ(bus_.phase, SCSI_CMD);
    testing::internal::CaptureStdout();
    EXPECT_EQ(write(cdb), 12u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SCSI: unknown disk command 60\n");
}

TEST_F(ScsiTest, CdromAndWriteOnceTargetsAnswerNoCommand)
{
    // For these rows the CDB is taken but no status phase follows: the phase stays CMD with req at
    // 0. The bus is released by hand here, since the run helper would leave it held.
    for (uint32_t row : {9u, 12u}) {
        set_row(1, row);
        select(1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(write({0x00, 0, 0, 0, 0, 0}), 6u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "SCSI: commands unimplemented for device type " +
                      std::to_string(scsi_drive_table[row].device_type) + "\n");
        EXPECT_EQ(bus_.phase, SCSI_CMD);
        EXPECT_EQ(bus_.req, 0);
        scsi_release(&bus_);
    }
}

TEST_F(ScsiTest, BytesOfferedWithoutATargetGoNowhere)
{
    // Nothing was arbitrated or selected, so the phase is still the zero that SetUp left, which is
    // DATO.
    EXPECT_EQ(write({0x00, 0, 0, 0, 0, 0}), 0u);
    EXPECT_EQ(bus_.req, 0);
    EXPECT_EQ(bus_.phase, SCSI_DATO);
}

// ---------------------------------------------------------------------------
// INQUIRY against the drive table

TEST_F(ScsiTest, InquiryDescribesEveryDiskAndTapeRow)
{
    for (uint32_t row = 0; row < SCSI_DRIVE_TYPES; ++row) {
        const SCSI_DEV &d = scsi_drive_table[row];
        // CD-ROM and write-once rows answer no command, INQUIRY included, so there would be no
        // data to compare.
        if (d.device_type == SCSI_TYPE_CDROM || d.device_type == SCSI_TYPE_WORM)
            continue;
        set_row(2, row);
        Reply r = run(2, {0x12, 0, 0, 0, 255, 0});
        ASSERT_EQ(r.data.size(), 36u) << d.name;
        EXPECT_EQ(r.data[0], d.device_type) << d.name << ": the tape qualifiers shift out";
        EXPECT_EQ(r.data[1], d.removable ? 0x80 : 0) << d.name;
        EXPECT_EQ(r.data[2], d.version) << d.name;
        EXPECT_EQ(r.data[3], d.version) << d.name;
        // The additional length counts the bytes after byte 4: 36 - 5 = 31.
        EXPECT_EQ(r.data[4], 31) << d.name;
        // Padding with eight blanks and then cutting to eight covers both short and overlong
        // vendor names. The product field works the same way with sixteen.
        EXPECT_EQ(text(r.data, 8, 8), (std::string(d.vendor) + "        ").substr(0, 8));
        EXPECT_EQ(text(r.data, 16, 16), (std::string(d.product) + "                ").substr(0, 16));
        EXPECT_EQ(text(r.data, 32, 4), d.revision);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.message, 0);
    }
}

TEST_F(ScsiTest, InquiryRowsAsTheTableGivesThem)
{
    struct Case {
        uint32_t row;
        const char *vendor_product_revision;
    } cases[] = {
        {0, "DEC     RZ23     (C) DEC0A18"},
        {8, "DEC     RZ55            0900"},
        {15, "DEC     TZK50           1.1A"},   // the TZ30 reports TZK50
        {16, "TAVI    RZUSER          0001"},
    };
    // 28 bytes from offset 8 take in the vendor (8), the product (16) and the revision (4) in one
    // comparison, so the blanks between them are checked as well.
    for (const Case &c : cases) {
        set_row(0, c.row);
        Reply r = run(0, {0x12, 0, 0, 0, 36, 0});
        ASSERT_EQ(r.data.size(), 36u);
        EXPECT_EQ(text(r.data, 8, 28), c.vendor_product_revision);
    }
}

TEST_F(ScsiTest, InquiryAllocationLengthCutsTheData)
{
    Reply r = run(0, {0x12, 0, 0, 0, 5, 0});
    // The cut does not alter the content: byte 4 still says 31, the additional length of the uncut
    // answer.
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0, 0, 1, 1, 31}));
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScsiTest, InquiryOfAnAbsentLunOrDisabledTarget)
{
    select(4, true);
    write({0x81});   // IDENTIFY LUN 1
    scsi_clear_atn(&bus_);
    // The LUN also stands in the top three bits of CDB byte 1: 0x20 >> 5 = 1, the same as in the
    // IDENTIFY. The 0x7F in the answer is qualifier 3 with device type 0x1F, the code for no
    // device at this LUN.
    write({0x12, 0x20, 0, 0, 36, 0});
    std::vector<uint8_t> data = read(36);
    ASSERT_EQ(data.size(), 36u);
    EXPECT_EQ(data[0], 0x7F);
    EXPECT_EQ(std::count(data.begin() + 1, data.end(), 0), 35);
    read(1);
    read(1);
    scsi_release(&bus_);

    // The LUN of the last IDENTIFY stays in the bus structure. The next selection is without
    // attention and would not replace it, so it is set back by hand.
    bus_.lun = 0;
    select(4);
    // The unit is disabled after its selection because a disabled one cannot be selected at all.
    sz_units[4].flags |= UNITF_DISABLED;
    write({0x12, 0, 0, 0, 36, 0});
    data = read(36);
    ASSERT_EQ(data.size(), 36u);
    EXPECT_EQ(data[0], 0x7F);
}

// ---------------------------------------------------------------------------
// Status and sense

TEST_F(ScsiTest, TestUnitReadyAndReadCapacityOfAnEmptyDriveAreNotReady)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> cdb;
    } cases[] = {
        {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}},
        {"READ CAPACITY", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Sense key 2 with code 0x3A says that no medium is present. The second request must return
    // zeros, which also gives the next case a clean start.
    for (const Case &c : cases) {
        Reply r = run(0, c.cdb);
        EXPECT_TRUE(r.data.empty()) << c.name;
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.message, 0) << c.name;
        EXPECT_EQ(sense(0), sense_bytes(2, 0, 0x3A, 0)) << c.name;
        EXPECT_EQ(sense(0), sense_bytes(0, 0, 0, 0)) << c.name << ": REQUEST SENSE clears it";
    }
}

TEST_F(ScsiTest, TestUnitReadyAndReadCapacityOfAnAttachedDrive)
{
    ASSERT_EQ(attach(0, image("d.img", 16)), SCPE_OK);
    Reply r = run(0, {0x00, 0, 0, 0, 0, 0});
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, 0);
    r = run(0, {0x25, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    // A small plain file keeps the drive's capacity.
    uint32_t last = scsi_drive_table[0].capacity - 1;
    EXPECT_EQ(r.data, (std::vector<uint8_t>{static_cast<uint8_t>(last >> 24),
                                            static_cast<uint8_t>(last >> 16),
                                            static_cast<uint8_t>(last >> 8),
                                            static_cast<uint8_t>(last), 0, 0, 2, 0}));
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScsiTest, RequestSenseAllocationLengthCutsTheData)
{
    run(0, {0x00, 0, 0, 0, 0, 0});
    // Four bytes end right after the information field begins, so the key in byte 2 is still
    // delivered.
    Reply r = run(0, {0x03, 0, 0, 0, 4, 0});
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0xF0, 0, 2, 0}));
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScsiTest, CommandsThatOnlyAnswerGoodStatus)
{
    std::vector<std::vector<uint8_t>> cdbs = {
        {0x16, 0, 0, 0, 0, 0},   // RESERVE UNIT
        {0x17, 0, 0, 0, 0, 0},   // RELEASE UNIT
        {0x1E, 0, 0, 0, 1, 0},   // PREVENT/ALLOW MEDIUM REMOVAL
        {0x1B, 0, 0, 0, 1, 0},   // START STOP UNIT
        {0x1D, 0x04, 0, 0, 0, 0},   // SEND DIAGNOSTIC, self-test
    };
    // No image is attached, so these commands succeed without a medium, where TEST UNIT READY does
    // not.
    for (const auto &cdb : cdbs) {
        Reply r = run(0, cdb);
        EXPECT_TRUE(r.data.empty()) << int{cdb[0]};
        EXPECT_EQ(r.status, 0) << int{cdb[0]};
        EXPECT_EQ(r.message, 0) << int{cdb[0]};
    }
}

TEST_F(ScsiTest, RefusedCommandsAndTheirSense)
{
    struct Case {
        std::vector<uint8_t> cdb;
        uint8_t key, code;
        const char *console;
    } cases[] = {
        {{0x1D, 0, 0, 0, 0, 0}, 5, 0x24, ""},                             // diagnostic, no self-test
        {{0x1A, 0, 0x08, 0, 255, 0}, 5, 0x24, ""},                        // MODE SENSE page 8
        {{0x5A, 0, 0x48, 0, 0, 0, 0, 0, 255, 0}, 5, 0x24, ""},            // MODE SENSE(10) page 8
        {{0x04, 0, 0, 0, 0, 0}, 5, 0x20, "SCSI: unknown disk command 04\n"},   // FORMAT UNIT
        {{0x10, 0, 0, 0, 1, 0}, 5, 0x20, "SCSI: unknown disk command 10\n"},   // a tape command
    };
    // The code in the sense tells the two refusals apart: 0x24 for a known command with a field it
    // does not accept, 0x20 for an unknown opcode, which also prints a console line. In the MODE
    // SENSE(10) row the page is the low six bits: 0x48 & 0x3F = 8.
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        Reply r = run(0, c.cdb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_TRUE(r.data.empty()) << int{c.cdb[0]};
        EXPECT_EQ(r.status, 2) << int{c.cdb[0]};
        EXPECT_EQ(sense(0), sense_bytes(c.key, 0, c.code, 0)) << int{c.cdb[0]};
    }
}

// ---------------------------------------------------------------------------
// MODE SENSE and MODE SELECT

TEST_F(ScsiTest, ModeSenseOfAllPages)
{
    Reply r = run(0, {0x1A, 0, 0x3F, 0, 255, 0});
    // A header of 4, a block descriptor of 8 and the five pages make 96 bytes. Byte 0 does not
    // count itself, so it holds 95.
    ASSERT_EQ(r.data.size(), 4u + 8 + 12 + 16 + 24 + 24 + 8);
    EXPECT_EQ(r.data[0], 95);
    EXPECT_EQ(r.data[2], 0);
    EXPECT_EQ(r.data[3], 8);
    // The descriptor has room for a 24-bit block number, so the top byte of the value is left out,
    // followed by the block size of 512.
    uint32_t last = scsi_drive_table[0].capacity - 1;
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 4, r.data.begin() + 12),
              (std::vector<uint8_t>{0, static_cast<uint8_t>(last >> 16),
                                    static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last),
                                    0, 0, 2, 0}));
    // The pages in order: 1, 2, 3, 4, 0x0A.
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 12, r.data.begin() + 24),
              (std::vector<uint8_t>{1, 0x0A, 0x26, 0x08, 0x78, 0, 0, 0, 8, 0, 0, 0}));
    // The page offsets add up from the sizes above: page 1 at 12, page 2 at 12 + 12 = 24, page 3
    // at 40, page 4 at 64 and page 0x0A at 88.
    EXPECT_EQ(r.data[24], 2);
    EXPECT_EQ(r.data[25], 0x0E);
    EXPECT_EQ(r.data[40], 3);
    EXPECT_EQ(r.data[51], 0x21);
    EXPECT_EQ(r.data[64], 4);
    EXPECT_EQ(r.data[84], 0x1C);
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 88, r.data.end()),
              (std::vector<uint8_t>{0x0A, 6, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScsiTest, ModeSenseOfOnePageAndTheAllocationLength)
{
    struct Case {
        std::vector<uint8_t> cdb;
        size_t length;     // bytes returned
        size_t total;      // what the header counts
        bool ten;
    } cases[] = {
        {{0x1A, 0, 0x03, 0, 255, 0}, 4 + 8 + 24, 36, false},
        {{0x1A, 0, 0x0A, 0, 255, 0}, 4 + 8 + 8, 20, false},
        {{0x1A, 0, 0x05, 0, 255, 0}, 4 + 8, 12, false},   // no such page: header and block
        {{0x1A, 0, 0x3F, 0, 10, 0}, 10, 96, false},
        {{0x5A, 0, 0x3F, 0, 0, 0, 0, 0x01, 0x00, 0}, 8 + 8 + 84, 100, true},
        {{0x5A, 0, 0x01, 0, 0, 0, 0, 0, 20, 0}, 20, 28, true},
    };
    // The allocation length cuts the bytes but not the count in the header. All pages with a
    // length of 10 give 10 bytes whose header still says 95. An unknown page is no error when its
    // number is 5: header and descriptor come back alone, 4 + 8 = 12.
    for (const Case &c : cases) {
        Reply r = run(0, c.cdb);
        ASSERT_EQ(r.data.size(), c.length) << int{c.cdb[2]};
        if (c.ten) {
            EXPECT_EQ(r.data[0] << 8 | r.data[1], c.total - 1);
            EXPECT_EQ(r.data[7], 8);
        } else {
            EXPECT_EQ(r.data[0], c.total - 1);
            EXPECT_EQ(r.data[3], 8);
        }
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(ScsiTest, ModeSelectTakesItsParameterListThenGoodStatus)
{
    struct Case {
        std::vector<uint8_t> cdb;
        size_t list;
    } cases[] = {
        {{0x15, 0x10, 0, 0, 4, 0}, 4},
        {{0x55, 0x10, 0, 0, 0, 0, 0, 0x01, 0x02, 0}, 0x102},
    };
    // The list length is byte 4 of the six-byte CDB and bytes 7 and 8 of the ten-byte one: 01 02
    // is 0x102, or 258 bytes.
    for (const Case &c : cases) {
        select(0);
        EXPECT_EQ(write(c.cdb), c.cdb.size());
        EXPECT_EQ(bus_.phase, SCSI_DATO);
        EXPECT_EQ(bus_.buffer_length, c.list);
        std::vector<uint8_t> list(c.list, 0x5A);
        // Unlike a CDB or an extended message, parameter data are taken in pieces, and the target
        // keeps its place between writes.
        EXPECT_EQ(scsi_bus_write(&bus_, list.data(), 1), 1u);
        EXPECT_EQ(bus_.phase, SCSI_DATO) << "one byte is not the whole list";
        EXPECT_EQ(bus_.req, 1);
        // For the list of 4 bytes, 14 are offered and 3 are taken, because one has already gone.
        EXPECT_EQ(scsi_bus_write(&bus_, list.data(), static_cast<uint32_t>(c.list + 10)),
                  c.list - 1) << "the bytes past the list stay with the initiator";
        EXPECT_EQ(bus_.phase, SCSI_STS);
        EXPECT_EQ(read(1), std::vector<uint8_t>{0});
        read(1);
        scsi_release(&bus_);
    }
}

TEST_F(ScsiTest, ModeSelectOfAnEmptyListCompletesAtOnce)
{
    // With no bytes to come the target must skip the data phase. If it entered DATO, the helper
    // would write nothing, the status phase would not follow and the status would stay -1.
    Reply r = run(0, {0x15, 0x10, 0, 0, 0, 0});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, 0);
}

// ---------------------------------------------------------------------------
// Disk reads and writes

TEST_F(ScsiTest, ReadsReturnTheImageBlocks)
{
    ASSERT_EQ(attach(0, image("d.img", 300)), SCPE_OK);
    struct Case {
        const char *name;
        std::vector<uint8_t> cdb;
        uint32_t lba, blocks;
    } cases[] = {
        {"READ(6)", {0x08, 0, 0, 3, 2, 0}, 3, 2},
        {"READ(6) high LBA bits", {0x08, 0xE0, 0, 7, 1, 0}, 7, 1},   // bits 7-5 are the LUN
        {"READ(6) 0 is 256 blocks", {0x08, 0, 0, 10, 0, 0}, 10, 256},
        {"READ(10)", {0x28, 0, 0, 0, 1, 0x02, 0, 0, 3, 0}, 0x102, 3},
    };
    // In READ(6) the address has 21 bits, so 0xE0 in byte 1 adds nothing to it. A count of 0 means
    // 256 blocks, here sectors 10 to 265.
    for (const Case &c : cases) {
        Reply r = run(0, c.cdb);
        ASSERT_EQ(r.data.size(), c.blocks * 512u) << c.name;
        for (uint32_t b = 0; b < c.blocks; ++b) {
            uint32_t lba = c.lba + b;
            // The fill byte wraps: sector 258 (0x102) holds 259 - 256 = 3. The first and last byte
            // of a block are compared, which would show a transfer shifted by a byte.
            uint8_t want = lba < 300 ? static_cast<uint8_t>(lba + 1) : 0;
            ASSERT_EQ(r.data[b * 512], want) << c.name << " block " << b;
            ASSERT_EQ(r.data[b * 512 + 511], want) << c.name << " block " << b;
        }
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.message, 0) << c.name;
    }
}

TEST_F(ScsiTest, ReadTenOfNoBlocksEndsWithGoodStatus)
{
    ASSERT_EQ(attach(0, image("d.img", 8)), SCPE_OK);
    select(0);
    // In READ(10) a count of 0 means no blocks, not 256 as in READ(6), so the target goes straight
    // to the status.
    write({0x28, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(bus_.phase, SCSI_STS);
    EXPECT_EQ(read(10), std::vector<uint8_t>{0});
}

TEST_F(ScsiTest, ReadsOfAnEmptyDriveAreZeros)
{
    // Reads do not check for a medium: an empty drive gives zeros and good status, though TEST
    // UNIT READY calls it not ready.
    Reply r = run(0, {0x08, 0, 0, 0, 4, 0});
    EXPECT_EQ(r.data, std::vector<uint8_t>(4 * 512, 0));
    EXPECT_EQ(r.status, 0);
    r = run(0, {0x3E, 0, 0, 0, 0, 0, 0, 0x02, 0x10, 0});   // READ LONG of 528 bytes
    EXPECT_EQ(r.data, std::vector<uint8_t>(528, 0));
}

TEST_F(ScsiTest, ReadLongReturnsItsByteCount)
{
    ASSERT_EQ(attach(0, image("d.img", 8)), SCPE_OK);
    // READ LONG counts bytes and not blocks: 0x0210 is 528, one sector and 16 bytes of the next.
    // Sector 2 holds 3 and sector 3 holds 4.
    Reply r = run(0, {0x3E, 0, 0, 0, 0, 2, 0, 0x02, 0x10, 0});
    ASSERT_EQ(r.data.size(), 528u);
    EXPECT_EQ(r.data[0], 3);
    EXPECT_EQ(r.data[511], 3);
    EXPECT_EQ(r.data[512], 4) << "the sector after it fills the rest";
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScsiTest, WritesReachTheImage)
{
    std::string path = image("d.img", 32);
    ASSERT_EQ(attach(0, path), SCPE_OK);
    std::vector<uint8_t> data = pattern(2, 512, 0xA0);
    Reply r = run(0, {0x0A, 0, 0, 4, 2, 0}, data);   // WRITE(6) lba 4, 2 blocks
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, 0);
    std::vector<uint8_t> more = pattern(3, 512, 0xB0);
    r = run(0, {0x2A, 0, 0, 0, 0, 20, 0, 0, 3, 0}, more);   // WRITE(10) lba 20, 3 blocks
    EXPECT_EQ(r.status, 0);
    // Between the CDB and the end of the data phase the command is kept in saved_command. It has
    // to be cleared afterwards, so that a later write is not taken for its data.
    EXPECT_EQ(std::count(bus_.saved_command, bus_.saved_command + 12, 0), 12)
        << "the saved CDB is cleared";
    // Detaching first makes sure the file on disk holds what was written.
    ASSERT_EQ(scsi_unit_detach(&sz_units[0]), SCPE_OK);
    std::string file = read_file(path);
    EXPECT_TRUE(same_bytes(file.substr(4 * 512, 1024), std::string(data.begin(), data.end())));
    EXPECT_TRUE(same_bytes(file.substr(20 * 512, 1536), std::string(more.begin(), more.end())));
    // Sectors 3 and 6 lie on either side of the two written at 4 and 5, and must keep their old
    // bytes.
    EXPECT_EQ(file[3 * 512], 4);
    EXPECT_EQ(file[6 * 512], 7);
}

TEST_F(ScsiTest, WriteTenOfNoBlocksAndWritesToAnEmptyDrive)
{
    select(0);
    // A count of 0 in WRITE(10) means no blocks, so there is no data phase to complete.
    write({0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(bus_.phase, SCSI_STS) << "no data phase";
    read(1);
    read(1);
    scsi_release(&bus_);
    // The empty drive still takes the 512 bytes and reports success, as reads from it do.
    Reply r = run(0, {0x0A, 0, 0, 0, 1, 0}, std::vector<uint8_t>(512, 0x77));
    EXPECT_EQ(r.status, 0) << "the data are dropped";
}

TEST_F(ScsiTest, WriteSixOfZeroBlocksAsksForTwoHundredFiftySixBlocks)
{
    select(0);
    write({0x0A, 0, 0, 0, 0, 0});
    // The target waits for 131072 bytes, which just fits the buffer. The test ends with the bus
    // held, and the next SetUp starts a new one.
    EXPECT_EQ(bus_.phase, SCSI_DATO);
    EXPECT_EQ(bus_.buffer_length, 256u * 512);
}

TEST_F(ScsiTest, TransfersLargerThanTheControllersBufferAreRefused)
{
    ASSERT_EQ(attach(0, image("d.img", 8)), SCPE_OK);
    // 0x4000 is 16384 bytes, or 32 blocks. Only the size told to the bus shrinks, while the memory
    // behind it keeps its full length.
    bus_.buffer_size = 0x4000;   // a 16 KB controller
    struct Case {
        std::vector<uint8_t> cdb;
    } cases[] = {
        {{0x08, 0, 0, 0, 33, 0}},                     // READ(6) of 33 blocks
        {{0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}},    // READ(10) of 256
        {{0x0A, 0, 0, 0, 0, 0}},                      // WRITE(6) of 256
        {{0x3E, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0}},    // READ LONG of 32 KB
    };
    // 33 blocks are 16896 bytes, one block too many. The refusal comes before a data phase, for
    // the write as well, so the helper transfers nothing and finds the status at once.
    for (const Case &c : cases) {
        Reply r = run(0, c.cdb);
        EXPECT_TRUE(r.data.empty()) << int{c.cdb[0]};
        EXPECT_EQ(r.status, 2) << int{c.cdb[0]};
        EXPECT_EQ(sense(0), sense_bytes(5, 0, 0x24, 0)) << int{c.cdb[0]};
    }
    Reply r = run(0, {0x08, 0, 0, 0, 32, 0});
    EXPECT_EQ(r.data.size(), 0x4000u) << "a transfer that fits exactly";
    // The image has sectors 0 to 7, so block 8 is the first one past its end.
    EXPECT_EQ(r.data[8 * 512], 0) << "past the image's end the blocks read as zeros";
}

// ---------------------------------------------------------------------------
// Tape commands

// A TAVI tape image: records of the given lengths (byte i of a record of
// length n holds n + i), 0 for a tape mark.
std::string tavi_tape(const std::vector<uint32_t> &objects)
{
    std::string bytes;
    // Lengths are stored as four bytes, the lowest first: 100 becomes 64 00 00 00.
    auto word = [&bytes](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes += static_cast<char>(v >> (8 * k));
    };
    // A record is its length, the data and the length again, so that it can be read from either
    // end. A tape mark is a single zero word. The list {8, 0, 0} gives 4 + 8 + 4 + 4 + 4 = 24
    // bytes.
    for (uint32_t n : objects) {
        word(n);
        if (n == 0)
            continue;
        for (uint32_t i = 0; i < n; ++i)
            bytes += static_cast<char>(n + i);
        // Data of odd length get a filler byte to keep the following words at even offsets. The
        // length words do not count it.
        if (n & 1)
            bytes += '\0';
        word(n);
    }
    return bytes;
}

// Adds a tape drive as unit 5 to the bus, with helpers that build images and the READ(6) and SPACE
// commands. The record helper gives the bytes tavi_tape writes for the same length, so tests
// compare by length alone.
class ScsiTapeTest : public ScsiTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it puts row 0 into all eight units and would undo the tape
        // row.
        ScsiTest::SetUp();
        set_row(TAPE, 14);   // TZK50
    }
    std::string tape(const std::vector<uint32_t> &objects, const std::string &name = "t.tap")
    {
        write_file(dir_ / name, tavi_tape(objects));
        return (dir_ / name).string();
    }
    sim_status attach_tape(const std::vector<uint32_t> &objects)
    {
        return attach(TAPE, tape(objects));
    }
    // READ(6): variable or fixed, SILI, transfer length.
    Reply read6(bool fixed, bool sili, uint32_t n)
    {
        // Bit 0 selects fixed blocks and bit 1 suppresses the incorrect-length report. The 24-bit
        // count is in blocks of 512 bytes in fixed mode and in bytes otherwise.
        uint8_t flags = static_cast<uint8_t>((fixed ? 1 : 0) | (sili ? 2 : 0));
        return run(TAPE, {0x08, flags, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                          static_cast<uint8_t>(n), 0});
    }
    Reply space(uint8_t code, uint32_t count)
    {
        // Code 0 spaces over records, 1 over tape marks and 3 to the end of data. The count is cut
        // to 24 bits, so 0xFFFFFF arrives as -1.
        return run(TAPE, {0x11, code, static_cast<uint8_t>(count >> 16),
                          static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0});
    }
    std::vector<uint8_t> record(uint32_t n) const
    {
        std::vector<uint8_t> r(n);
        // The values wrap at 256: record(100) starts with 100, record(512) with 0. record(0) is
        // empty, which stands for a read that met a tape mark.
        for (uint32_t i = 0; i < n; ++i)
            r[i] = static_cast<uint8_t>(n + i);
        return r;
    }
    static constexpr int TAPE = 5;
};

TEST_F(ScsiTapeTest, VariableReadOfAShortRecordDeliversItThenCheckCondition)
{
    ASSERT_EQ(attach_tape({100, 512}), SCPE_OK);
    Reply r = read6(false, false, 200);
    EXPECT_EQ(r.data, record(100));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.message, 0);
    // The information field is the requested length less the record's: 200 - 100 = 100. The data
    // were delivered all the same, so a check condition here does not mean a lost record.
    EXPECT_EQ(sense(TAPE), sense_bytes(0x20, 100, 0, 0)) << "incorrect length, 100 missing";
    // With SILI the short record is good.
    ASSERT_EQ(command_status("RESET"), SCPE_OK);
    EXPECT_EQ(run(TAPE, {0x01, 0, 0, 0, 0, 0}).status, 0);   // REWIND
    r = read6(false, true, 200);
    EXPECT_EQ(r.data, record(100));
    EXPECT_EQ(r.status, 0);
    r = read6(false, false, 512);
    EXPECT_EQ(r.data, record(512)) << "exactly the record";
    EXPECT_EQ(r.status, 0);
}

TEST_F(ScsiTapeTest, VariableReadOfALongRecordIsRefusedAndLeavesIt)
{
    ASSERT_EQ(attach_tape({512}), SCPE_OK);
    // The second pass has to find the same record as the first, which shows that a refused read
    // does not move the tape. Suppressing the length report makes no difference for a record too
    // long for the request.
    for (bool sili : {false, true}) {
        Reply r = read6(false, sili, 200);
        EXPECT_TRUE(r.data.empty()) << sili;
        EXPECT_EQ(r.status, 2) << sili;
        EXPECT_EQ(sense(TAPE), sense_bytes(0x20, 0, 0, 0)) << sili;
    }
    EXPECT_EQ(read6(false, false, 512).data, record(512)) << "the record is still there";
}

TEST_F(ScsiTapeTest, ReadAtATapeMarkReturnsNoDataAndTheFilemarkSense)
{
    ASSERT_EQ(attach_tape({0, 40}), SCPE_OK);
    Reply r = read6(false, false, 100);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.message, 0);
    EXPECT_EQ(sense(TAPE), sense_bytes(0x80, 0, 0, 1));
    EXPECT_EQ(sense(TAPE), sense_bytes(0, 0, 0, 0)) << "REQUEST SENSE cleared it";
    // The read that met the mark left the tape behind it, so this one finds the 40-byte record. A
    // record shorter than the block comes at its own length, without padding.
    r = read6(true, false, 1);   // fixed, one block of 512: the 40-byte record
    EXPECT_EQ(r.data, record(40));
    EXPECT_EQ(r.status, 0);
    r = read6(false, false, 100);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, 2);
    // 0x48 is the end-of-medium flag 0x40 with key 8, blank check: nothing is recorded past the
    // last object.
    EXPECT_EQ(sense(TAPE), sense_bytes(0x48, 0, 0, 0)) << "end of medium";
}

TEST_F(ScsiTapeTest, FixedReadOfARecordLongerThanTheBlocksIsACheckWithoutData)
{
    ASSERT_EQ(attach_tape({1024}), SCPE_OK);
    Reply r = read6(true, false, 1);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, 2);
    // The 1024 bytes do not fit one block of 512. The status reports it but the sense stays zero,
    // and the record can still be read with a count of 2.
    EXPECT_EQ(sense(TAPE), sense_bytes(0, 0, 0, 0));
    EXPECT_EQ(read6(true, false, 2).data, record(1024));
}

TEST_F(ScsiTapeTest, ReadArgumentsAndAnEmptyDrive)
{
    Reply r = read6(true, true, 1);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sense(TAPE), sense_bytes(5, 0, 0x24, 0)) << "fixed with SILI";
    // A length of 0 is a good command that moves nothing, even without a tape.
    r = read6(false, false, 0);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.status, 0);
    r = read6(true, false, 2);
    EXPECT_EQ(r.data, std::vector<uint8_t>(1024, 0)) << "no tape reads zeros";
    EXPECT_EQ(r.status, 0);
    r = read6(false, false, 3);
    EXPECT_EQ(r.data, std::vector<uint8_t>(3 * 512, 0));
}

TEST_F(ScsiTapeTest, MotionOfAnEmptyDrive)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> cdb;
        int status;
        std::vector<uint8_t> sense;
    } cases[] = {
        {"REWIND", {0x01, 0, 0, 0, 0, 0}, 0, sense_bytes(0, 0, 0, 0)},
        {"SPACE", {0x11, 0, 0, 0, 1, 0}, 2, sense_bytes(0x48, 0, 0, 0)},
        {"WRITE FILEMARKS", {0x10, 0, 0, 0, 1, 0}, 2, sense_bytes(0x48, 0, 0, 0)},
        {"ERASE", {0x19, 1, 0, 0, 0, 0}, 2, sense_bytes(0x48, 0, 0, 0)},
        {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, 2, sense_bytes(2, 0, 0x3A, 0)},
    };
    // Of the five, REWIND alone succeeds without a tape. The three that space, mark or erase
    // answer as at the end of the medium, and not with the not-ready sense of TEST UNIT READY.
    for (const Case &c : cases) {
        Reply r = run(TAPE, c.cdb);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(sense(TAPE), c.sense) << c.name;
    }
}

TEST_F(ScsiTapeTest, SpacingOverRecordsAndFiles)
{
    ASSERT_EQ(attach_tape({10, 20, 0, 30, 0, 40}), SCPE_OK);
    constexpr uint32_t MINUS = 0x1000000;   // 24-bit two's complement counts
    struct Step {
        const char *what;
        uint32_t records_before;   // spaced from the start first
        uint8_t code;
        uint32_t count;
        int status;
        std::vector<uint8_t> sense;
        uint32_t next;   // the record a READ then finds (0: a tape mark)
    } steps[] = {
        {"one record forward", 0, 0, 1, 0, sense_bytes(0, 0, 0, 0), 20},
        {"three records over two and a mark", 0, 0, 3, 2, sense_bytes(0x80, 0, 0, 1), 30},
        {"one file forward", 0, 1, 1, 0, sense_bytes(0, 0, 0, 0), 30},
        {"two files forward", 0, 1, 2, 0, sense_bytes(0, 0, 0, 0), 40},
        {"0xFFFFFF is one record reverse", 2, 0, MINUS - 1, 0, sense_bytes(0, 0, 0, 0), 20},
        {"one file reverse, back over the mark", 3, 1, MINUS - 1, 0, sense_bytes(0, 0, 0, 0), 0},
        {"a file reverse with no mark before", 2, 1, MINUS - 1, 2, sense_bytes(0x40, 0, 0, 0), 10},
        {"a record reverse at the start", 0, 0, MINUS - 1, 2, sense_bytes(0x40, 0, 0, 0), 10},
        {"end of data moves nothing", 1, 3, 5, 0, sense_bytes(0, 0, 0, 0), 20},
    };
    // Spacing over records stops behind a tape mark: three records from the start pass 10 and 20,
    // meet the mark and end with the filemark sense in front of record 30. A reverse that finds no
    // mark runs to the start of the tape, reports 0x40 and leaves record 10 next.
    for (const Step &s : steps) {
        EXPECT_EQ(run(TAPE, {0x01, 0, 0, 0, 0, 0}).status, 0);   // REWIND
        // For three records this ends in a check condition itself. Its result is not looked at,
        // since the step that follows leaves its own status and sense.
        if (s.records_before)
            space(0, s.records_before);
        Reply r = space(s.code, s.count);
        EXPECT_TRUE(r.data.empty()) << s.what;
        EXPECT_EQ(r.status, s.status) << s.what;
        EXPECT_EQ(sense(TAPE), s.sense) << s.what;
        // 100 is longer than any record on this tape, and the suppressed length report keeps the
        // short read free of a check. After the reverse over a mark the read meets that mark again
        // and returns nothing.
        EXPECT_EQ(read6(false, true, 100).data, record(s.next)) << s.what;
    }
}

TEST_F(ScsiTapeTest, FilemarksAndEraseWriteTheImage)
{
    std::string path = tape({8}, "w.tap");
    ASSERT_EQ(attach(TAPE, path), SCPE_OK);
    // Reading the record moves the tape behind it, so the marks follow the record and do not
    // overwrite it.
    EXPECT_EQ(read6(false, false, 8).status, 0);
    Reply r = run(TAPE, {0x10, 0, 0, 0, 2, 0});   // WRITE FILEMARKS 2
    EXPECT_EQ(r.status, 0);
    r = run(TAPE, {0x10, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.status, 0) << "no marks to write";
    r = run(TAPE, {0x19, 1, 0, 0, 0, 0});   // ERASE long: end of medium
    EXPECT_EQ(r.status, 0);
    // A short erase writes a gap, which needs a density no unit has here.
    r = run(TAPE, {0x19, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sense(TAPE), sense_bytes(0, 0, 0, 0));
    ASSERT_EQ(scsi_unit_detach(&sz_units[TAPE]), SCPE_OK);
    // The expected file is the record, two zero words for the marks and a word of ones for the end
    // of medium. The failed short erase must have left no trace in it.
    std::string want = tavi_tape({8, 0, 0});
    want += std::string(4, '\xFF');
    EXPECT_TRUE(same_bytes(read_file(path), want));
}

TEST_F(ScsiTapeTest, AWriteProtectedTapeRefusesMarks)
{
    // The switch is read while the tape is attached and is cleared right after, so it does not
    // reach later calls.
    cmd_switches = swmask('R');
    ASSERT_EQ(attach_tape({8}), SCPE_OK);
    cmd_switches = 0;
    Reply r = run(TAPE, {0x10, 0, 0, 0, 1, 0});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sense(TAPE), sense_bytes(7, 0, 0, 0)) << "data protect";
}

TEST_F(ScsiTapeTest, TapesHaveNoWriteSix)
{
    ASSERT_EQ(attach_tape({8}), SCPE_OK);
    testing::internal::CaptureStdout();
    // The refusal comes without a data phase, so the helper has nothing to write and goes on to
    // the status.
    Reply r = run(TAPE, {0x0A, 0, 0, 0, 1, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SCSI: unknown tape command 0A\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sense(TAPE), sense_bytes(5, 0, 0x20, 0));
}

TEST_F(ScsiTapeTest, TapeUnitsAttachThroughTheTapeLibrary)
{
    ASSERT_EQ(attach_tape({8}), SCPE_OK);
    EXPECT_NE(sz_units[TAPE].lib_context, nullptr);
    std::string shown;
    // While output_capture points to a string, the text lands there although stdout is passed. It
    // is set back to null at once, because the string is a local variable.
    output_capture = &shown;
    scsi_show_unit_format(stdout, &sz_units[TAPE], 0, nullptr);
    output_capture = nullptr;
    EXPECT_EQ(shown, "TAVI format");
    // The format of an attached unit is fixed. The same call succeeds below, once the unit is
    // detached.
    EXPECT_EQ(scsi_set_unit_format(&sz_units[TAPE], 0, "E11", nullptr), SCPE_ALATT);
    EXPECT_EQ(scsi_unit_detach(&sz_units[TAPE]), SCPE_OK);
    EXPECT_EQ(scsi_set_unit_format(&sz_units[TAPE], 0, "E11", nullptr), SCPE_OK);
    shown.clear();
    output_capture = &shown;
    scsi_show_unit_format(stdout, &sz_units[TAPE], 0, nullptr);
    output_capture = nullptr;
    EXPECT_EQ(shown, "E11 format");
    // INQUIRY: a removable sequential device (the qualifier shifts out).
    Reply r = run(TAPE, {0x12, 0, 0, 0, 36, 0});
    ASSERT_EQ(r.data.size(), 36u);
    EXPECT_EQ(r.data[0], 1);
    EXPECT_EQ(r.data[1], 0x80);
}

// ---------------------------------------------------------------------------
// Tape status mapping and unit routines

TEST_F(ScsiTest, TapeStatusMapping)
{
    struct Case {
        int32_t tape_status, status, key, code, qualifier;
    } cases[] = {
        {0, 0, 0, 0, 0},      {1, 2, 0x80, 0, 1},   {2, 2, 0x48, 0, 0},  {3, 2, 0, 0, 0},
        {4, 2, 0, 0, 0},      {5, 2, 0x48, 0, 0},   {6, 2, 0x40, 0, 0},  {7, 2, 0x48, 0, 0},
        {8, 2, 0, 0, 0},      {9, 2, 7, 0, 0},      {10, 3, 3, 3, 9},    {11, 3, 3, 3, 9},
        {12, 3, 3, 3, 9},     {-1, 3, 3, 3, 9},
    };
    for (const Case &c : cases) {
        // The fields start with values no mapped row expects in this combination, so a field left
        // alone can be told from one set to 0. Codes 10 to 12 and -1 show 3, 3, 3 and 9 again:
        // they change nothing.
        bus_.status = bus_.sense_key = bus_.sense_code = 3;
        bus_.sense_qualifier = 9;
        scsi_tape_status(&bus_, c.tape_status);
        EXPECT_EQ(bus_.status, c.status) << c.tape_status;
        EXPECT_EQ(bus_.sense_key, c.key) << c.tape_status;
        EXPECT_EQ(bus_.sense_code, c.code) << c.tape_status;
        EXPECT_EQ(bus_.sense_qualifier, c.qualifier) << c.tape_status;
    }
}

TEST_F(ScsiTest, UnitRoutinesNeedADriveRow)
{
    // Without the pointer to its drive row a unit is neither disk nor tape, so the four routines
    // have no library to hand it to.
    sz_units[1].dev_ptr = nullptr;
    EXPECT_EQ(attach(1, image("d.img", 8)), SCPE_NOFNC);
    EXPECT_EQ(scsi_unit_detach(&sz_units[1]), SCPE_NOFNC);
    EXPECT_EQ(scsi_set_unit_format(&sz_units[1], 0, "VHD", nullptr), SCPE_NOFNC);
    EXPECT_EQ(scsi_show_unit_format(stdout, &sz_units[1], 0, nullptr), SCPE_NOFNC);
}

TEST_F(ScsiTest, DisksAttachThroughTheDiskLibraryWithTheRowsBlockSizeAndName)
{
    set_row(0, 2);   // RZ24
    ASSERT_EQ(attach(0, image("d.img", 8)), SCPE_OK);
    // The cast holds for disk rows, where the disk library puts its own context into lib_context.
    auto *ctx = static_cast<DISK_CTX *>(sz_units[0].lib_context);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->sector_size, 512u);
    EXPECT_EQ(ctx->debug_bit, SCSI_DEBUG_DISK);
    EXPECT_EQ(sz_units[0].capacity, scsi_drive_table[2].capacity);
    std::string shown;
    output_capture = &shown;
    scsi_show_unit_format(stdout, &sz_units[0], 0, nullptr);
    output_capture = nullptr;
    EXPECT_EQ(shown, "TAVI format");
    EXPECT_EQ(scsi_set_unit_format(&sz_units[0], 0, "VHD", nullptr), SCPE_ALATT);
    EXPECT_EQ(scsi_unit_detach(&sz_units[0]), SCPE_OK);
    EXPECT_EQ(scsi_set_unit_format(&sz_units[0], 0, "VHD", nullptr), SCPE_OK);
    // A CD-ROM row attaches through the disk library too.
    set_row(1, 9);
    ASSERT_EQ(attach(1, image("cd.img", 8)), SCPE_OK);
    EXPECT_NE(sz_units[1].lib_context, nullptr);
}

TEST_F(ScsiTest, AutosizeFollowsTheUnitsFlag)
{
    // A sparse file of the drive's size and 100 blocks more.
    std::string path = image("big.img", 1);
    // The one-sector file is extended without writing data. The product is formed in 64 bits, so
    // it would not overflow for a larger drive either.
    fs::resize_file(path, (uint64_t{scsi_drive_table[0].capacity} + 100) * 512);
    ASSERT_EQ(attach(0, path), SCPE_OK);
    // An image larger than the drive raises the unit's capacity, whereas a smaller one leaves it
    // as the table gives it.
    EXPECT_EQ(sz_units[0].capacity, scsi_drive_table[0].capacity + 100u);
    ASSERT_EQ(scsi_unit_detach(&sz_units[0]), SCPE_OK);
    sz_units[1].flags |= SCSI_UNIT_NOAUTOSIZE;
    // The same file is attached to a unit with the flag set, so the flag alone accounts for the
    // different capacity.
    ASSERT_EQ(attach(1, path), SCPE_OK);
    EXPECT_EQ(sz_units[1].capacity, scsi_drive_table[0].capacity);
}

TEST_F(ScsiTest, TracesGoToTheOwningDevicesDebugFlags)
{
    std::string path = (dir_ / "trace.log").string();
    ASSERT_EQ(command_status(("SET DEBUG " + path).c_str()), SCPE_OK);
    // The disk flag stays off: the lines searched for below come from the command, bus and message
    // kinds.
    sz_dev.debug_mask = SCSI_DEBUG_CMD | SCSI_DEBUG_BUS | SCSI_DEBUG_MSG;
    select(0, true);
    // With attention raised the target starts in MSGO, so the IDENTIFY (0x80, LUN 0) has to go
    // before the CDB.
    write({0x80});
    write({0x08, 0, 0, 5, 2, 0});
    read(BUFFER_SIZE);
    sz_dev.debug_mask = 0;
    // The log is closed before it is read back, so that no trace line is still waiting to be
    // written.
    ASSERT_EQ(command_status("SET NODEBUG"), SCPE_OK);
    std::string log = read_file(path);
    // Each line is looked for anywhere in the log, so their order is not checked.
    for (const char *line :
         {"SZ SBUS: Initiator 6 won arbitration", "SZ SBUS: Attention signal asserted",
          "SZ SBUS: Select target 0 with attention", "SZ SMSG: Identify, LUN = 0",
          "SZ SBUS: Phase changed to CMD", "SZ SCMD: Read(6) lba 5 blks 2",
          "SZ SBUS: Phase changed to DATI", "SZ SBUS: Phase changed to STS",
          "SZ SBUS: Request signal cleared"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}   // namespace
