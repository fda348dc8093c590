// The disk image library over plain and raw containers: attach and its
// messages, transfers and sector sizes, read-only units, capacity rules,
// formats, sector-address checks, traces and the worker thread.

#include <unistd.h>

#include "host/sim_disk_host.h"
#include "tests/unit/media/disk_fixture.h"

namespace {

using Plain = DiskTest;

TEST_F(Plain, MissingFileIsCreatedZeroFilledAndFormatIsChosenAtAttach)
{
    CommandResult r = attach("DK0", "new.img");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: creating new file\n");
    EXPECT_TRUE(dk(0)->flags & UNITF_ATTACHED);
    EXPECT_EQ(fs::file_size(dir_ / "new.img"), 2048u * 512);
    EXPECT_EQ(show_format(dk(0)), "TAVI format");
    EXPECT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "AUTO format");
    EXPECT_EQ(dk(0)->lib_context, nullptr);
    EXPECT_EQ(dk(0)->file_name, nullptr);
    // The file stays and attaches again without a message.
    r = attach("DK0", "new.img");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "");
}

TEST_F(Plain, MustExistRefusesMissingFile)
{
    EXPECT_EQ(attach_status("-E DK0", "none.img"), SCPE_OPENERR);
    EXPECT_FALSE(fs::exists(dir_ / "none.img"));
    EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
    EXPECT_EQ(dk(0)->lib_context, nullptr);
}

TEST_F(Plain, WrittenSectorsReadBack)
{
    ASSERT_EQ(attach_status("DK0", "d.img"), SCPE_OK);
    std::vector<uint8_t> data = pattern(5, 512, 0x41);
    uint32_t done = 0;
    EXPECT_EQ(sim_disk_wrsect(dk(0), 100, data.data(), &done, 5), SCPE_OK);
    EXPECT_EQ(done, 5u);
    std::vector<uint8_t> back(5 * 512);
    EXPECT_EQ(sim_disk_rdsect(dk(0), 100, back.data(), &done, 5), SCPE_OK);
    EXPECT_EQ(done, 5u);
    EXPECT_TRUE(same_bytes(back, data));
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    std::string bytes = read_file(dir_ / "d.img");
    EXPECT_TRUE(same_bytes(bytes.substr(100 * 512, 5 * 512), std::string(data.begin(), data.end())));
}

// A one-sector read past the end is a zero sector; longer reads go to the
// container, where a plain file reads zeros.
TEST_F(Plain, ReadsAtTheEndOfTheDisk)
{
    ASSERT_EQ(attach_status("DK0", "d.img"), SCPE_OK);
    std::vector<uint8_t> buffer(2 * 512, 0xEE);
    uint32_t done = 99;
    EXPECT_EQ(sim_disk_rdsect(dk(0), 2048, buffer.data(), &done, 1), SCPE_OK);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 512),
              std::vector<uint8_t>(512, 0));
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(sim_disk_rdsect(dk(0), 2048, buffer.data(), &done, 2), SCPE_OK);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(same_bytes(buffer, std::vector<uint8_t>(1024, 0)));
}

TEST_F(Plain, ShortImageReadsAsDataThenZeros)
{
    std::string bytes(768, 'x');   // one and a half sectors
    write_file(dir_ / "short.img", bytes);
    ASSERT_EQ(attach_status("DK0", "short.img"), SCPE_OK);
    EXPECT_EQ(dk(0)->capacity, 2048u);   // writable and smaller: the drive's size stays
    std::vector<uint8_t> buffer(4 * 512, 0xEE);
    uint32_t done = 0;
    EXPECT_EQ(sim_disk_rdsect(dk(0), 0, buffer.data(), &done, 4), SCPE_OK);
    EXPECT_EQ(done, 2u);   // the partly read sector counts as whole
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 768), bytes);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 768, buffer.end()),
              std::vector<uint8_t>(4 * 512 - 768, 0));
}

TEST_F(Plain, SectorSizesAndByteCapacity)
{
    // DC: 2048-byte sectors, capacity counted in bytes.
    CommandResult r = attach("DC", "cd.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(fs::file_size(dir_ / "cd.img"), 4u * 1024 * 1024);
    EXPECT_EQ(dc()->capacity, 4u * 1024 * 1024);
    std::vector<uint8_t> data = pattern(3, 2048, 1);
    uint32_t done = 0;
    EXPECT_EQ(sim_disk_wrsect(dc(), 7, data.data(), &done, 3), SCPE_OK);
    EXPECT_EQ(done, 3u);
    // The end of the disk is at 2048 sectors of 2048 bytes.
    std::vector<uint8_t> sector(2048, 0xEE);
    EXPECT_EQ(sim_disk_rdsect(dc(), 2048, sector.data(), &done, 1), SCPE_OK);
    EXPECT_TRUE(same_bytes(sector, std::vector<uint8_t>(2048, 0)));
    ASSERT_EQ(command_status("DETACH DC"), SCPE_OK);
    EXPECT_TRUE(same_bytes(read_file(dir_ / "cd.img").substr(7 * 2048, 3 * 2048),
                           std::string(data.begin(), data.end())));
}

TEST_F(Plain, AutosizeFollowsTheContainer)
{
    write_file(dir_ / "big.img", std::string(3000 * 512, '\0'));
    ASSERT_EQ(attach_status("DK0", "big.img"), SCPE_OK);
    EXPECT_EQ(dk(0)->capacity, 3000u);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    // Read-only and smaller: the container's size.
    write_file(dir_ / "small.img", std::string(100 * 512, '\0'));
    ASSERT_EQ(attach_status("-R DK1", "small.img"), SCPE_OK);
    EXPECT_EQ(dk(1)->capacity, 100u);
}

TEST_F(Plain, NoAutosizeRules)
{
    ASSERT_EQ(command_status("SET DK0 NOAUTOSIZE"), SCPE_OK);
    write_file(dir_ / "small.img", std::string(100 * 512, '\0'));
    // Writable and smaller: attaches, the drive's size stays.
    ASSERT_EQ(attach_status("DK0", "small.img"), SCPE_OK);
    EXPECT_EQ(dk(0)->capacity, 2048u);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    // Larger: the drive's size stays too.
    write_file(dir_ / "big.img", std::string(3000 * 512, '\0'));
    ASSERT_EQ(attach_status("DK0", "big.img"), SCPE_OK);
    EXPECT_EQ(dk(0)->capacity, 2048u);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    // Read-only and smaller: refused.
    CommandResult r = attach("-R DK0", "small.img");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_EQ(r.output, "DK0: unit is read only\n"
                        "DK0: non expandable disk container '" + file("small.img") +
                            "' is smaller than simulated device (51KB < 1048KB)\n"
                            "File open error\n");
    EXPECT_FALSE(dk(0)->flags & (UNITF_ATTACHED | UNITF_READ_ONLY));
    EXPECT_EQ(dk(0)->lib_context, nullptr);
}

TEST_F(Plain, ReadOnlyAttach)
{
    write_file(dir_ / "ro.img", std::string(2048 * 512, '\0'));
    CommandResult r = attach("-R DK0", "ro.img");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: unit is read only\n");
    EXPECT_TRUE(dk(0)->flags & UNITF_READ_ONLY);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_FALSE(dk(0)->flags & UNITF_READ_ONLY);
    // A unit that may not be read-only refuses.
    dk(1)->flags &= ~UNITF_CAN_BE_RO;
    EXPECT_EQ(attach_status("-R DK1", "ro.img"), SCPE_NORO);
    EXPECT_EQ(dk(1)->lib_context, nullptr);
    // A read-only open of a missing file fails.
    EXPECT_EQ(attach_status("-R DK0", "none.img"), SCPE_OPENERR);
}

// A file the process may read but not write attaches read-only; under
// privileges that override file permissions the test skips itself and ctest
// runs it once more as an unprivileged user.
TEST_F(Plain, UnwritableFileAttachesReadOnly)
{
    write_file(dir_ / "locked.img", std::string(2048 * 512, '\0'));
    fs::permissions(dir_ / "locked.img", fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
    if (access(file("locked.img").c_str(), W_OK) == 0)
        GTEST_SKIP() << "this process may write read-only files";
    CommandResult r = attach("DK0", "locked.img");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: unit is read only\n");
    EXPECT_TRUE(dk(0)->flags & UNITF_READ_ONLY);
    dk(1)->flags &= ~UNITF_CAN_BE_RO;
    EXPECT_EQ(attach_status("DK1", "locked.img"), SCPE_NORO);
}

TEST_F(Plain, FormatOverride)
{
    struct Case {
        const char *command;
        sim_status status;
        const char *output;
    };
    const Case cases[] = {
        {"ATTACH -F DK0 AUTO x.img", SCPE_ARG, "Invalid Override Disk Format: AUTO\n"},
        {"ATTACH -F DK0 BOGUS x.img", SCPE_ARG, "Invalid Override Disk Format: BOGUS\n"},
        {"ATTACH -F DK0 VHD", SCPE_2FARG, "Too few arguments\n"},
    };
    for (const Case &c : cases) {
        CommandResult r = run_command(c.command);
        EXPECT_EQ(bare_status(r.status), c.status) << c.command;
        EXPECT_EQ(r.output, c.output) << c.command;
        EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
    }
    // RAW needs 64-bit file offsets.
    large_file_support = false;
    CommandResult r = attach("-F DK0 RAW", "x.img");
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "Invalid Override Disk Format: RAW\n");
    EXPECT_EQ(command_status("SET DK0 FORMAT=RAW"), SCPE_NOFNC);
    large_file_support = true;
    // A chosen format sticks while attached and is dropped at detach.
    ASSERT_EQ(attach_status("-F DK0 TAVI", "x.img"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "TAVI format");
    EXPECT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "AUTO format");
}

TEST_F(Plain, SetFormat)
{
    EXPECT_EQ(command_status("SET DK0 FORMAT=VHD"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "VHD format");
    CommandResult r = run_command("SET DK0 FORMAT=BOGUS");
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "Unknown disk format: BOGUS\n");
    EXPECT_EQ(command_status("SET DK0 FORMAT=TAVI"), SCPE_OK);
    ASSERT_EQ(attach_status("DK0", "x.img"), SCPE_OK);
    EXPECT_EQ(command_status("SET DK0 FORMAT=VHD"), SCPE_ALATT);
    // A format set before the attach stays after it.
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "TAVI format");
    EXPECT_EQ(sim_disk_set_format(nullptr, 0, "TAVI", nullptr), SCPE_IERR);
    EXPECT_EQ(sim_disk_set_format(dk(0), 0, nullptr, nullptr), SCPE_ARG);
}

TEST_F(Plain, FailedAttachKeepsTheFormatItHad)
{
    // Detection picks VHD for a file with a VHD footer; when the attach then
    // fails, the unit is AUTO again.
    VHD_HANDLE *v = vhd_create(file("d.vhd").c_str(), 2048, 0, false);
    ASSERT_NE(v, nullptr);
    vhd_close(v);
    dk(0)->flags &= ~UNITF_CAN_BE_RO;
    EXPECT_EQ(attach_status("-R DK0", "d.vhd"), SCPE_NORO);
    EXPECT_EQ(show_format(dk(0)), "AUTO format");
}

TEST_F(Plain, LongNamesAreRefused)
{
    std::string name(700, 'n');
    std::string line = "ATTACH DK0 " + name;
    EXPECT_EQ(command_status(line.c_str()), SCPE_ARG);
    EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
}

TEST_F(Plain, DetachStatuses)
{
    EXPECT_EQ(sim_disk_detach(nullptr), SCPE_IERR);
    EXPECT_EQ(sim_disk_detach(dk(0)), SCPE_UNATT);
    dk(0)->flags |= UNITF_DISABLED;
    EXPECT_EQ(attach_status("DK0", "x.img"), SCPE_UDIS);
    dk(0)->flags &= ~UNITF_DISABLED;
    dk(0)->flags &= ~UNITF_ATTACHABLE;
    EXPECT_EQ(sim_disk_attach(dk(0), "x.img", 512, 1, 0, 0, nullptr, 0), SCPE_NOATT);
}

// -I fills a new disk with sector addresses, -K checks them at attach and
// on every later write.
TEST_F(Plain, SectorAddressInitialiseAndCheck)
{
    CommandResult r = attach("-I DK0", "addr.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: creating new file\n"
                        "DK0: Initialized To Sector Address 1MB.  100% complete.\r"
                        "DK0: Initialized To Sector Address 1MB.  100% complete.\n");
    std::string bytes = read_file(dir_ / "addr.img");
    uint32_t word;
    memcpy(&word, bytes.data() + 77 * 512 + 508, 4);
    EXPECT_EQ(word, 77u);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    r = attach("-K DK0", "addr.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: Verified containing Sector Address 1MB.  100% complete.\r"
                        "DK0: Verified containing Sector Address 1MB.  100% complete.\n");
    EXPECT_TRUE(dk(0)->dyn_flags & DISK_UNITD_CHECK_ADDRESSES);
    // A write of other data is reported but done.
    std::vector<uint8_t> zeros(512, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim_disk_wrsect(dk(0), 5, zeros.data(), nullptr, 1), SCPE_OK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nDK0: Write Address Verification Error on lbn 5(0x5) of 2048(0x800).\n");
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_FALSE(dk(0)->dyn_flags & DISK_UNITD_CHECK_ADDRESSES);
    // The check at attach now finds sector 5 and dumps it.
    r = attach("-K DK0", "addr.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_NE(r.output.find("\nDK0: Verification Error on lbn 5(0x5) of 2048(0x800).\n"),
              std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DK0 Found len: 00000200\r\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("0000 00 00 00 00"), std::string::npos) << r.output;
}

// The library's traces name the routine and its arguments, under the flag
// the device chose.
TEST_F(Plain, TraceLines)
{
    fs::path log = dir_ / "debug.txt";
    ASSERT_EQ(command_status(("SET DEBUG " + log.string()).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("SET DK DEBUG=DISKIO"), SCPE_OK);
    ASSERT_EQ(attach_status("DK2", "t.img"), SCPE_OK);
    std::vector<uint8_t> data(512, 1);
    sim_disk_wrsect(dk(2), 0x10, data.data(), nullptr, 1);
    sim_disk_rdsect(dk(2), 0x10, data.data(), nullptr, 1);
    sim_disk_reset(dk(2));
    ASSERT_EQ(command_status("DETACH DK2"), SCPE_OK);
    ASSERT_EQ(command_status("SET NODEBUG"), SCPE_OK);
    ASSERT_EQ(command_status("SET DK NODEBUG"), SCPE_OK);
    std::string text = read_file(log);
    for (const std::string &want :
         {"DISKIO: sim_disk_attach(unit=2,filename='" + file("t.img") + "')",
          std::string("DISKIO: sim_disk_wrsect(unit=2, lba=0x10, sects=1)"),
          std::string("DISKIO: _sim_disk_wrsect(unit=2, lba=0x10, sects=1)"),
          std::string("DISKIO: sim_disk_rdsect(unit=2, lba=0x10, sects=1)"),
          std::string("DISKIO: _sim_disk_rdsect(unit=2, lba=0x10, sects=1)"),
          std::string("DISKIO: sim_disk_reset(unit=2)"),
          std::string("DISKIO: sim_disk_set_async(unit=2)"),
          std::string("DISKIO: sim_disk_clr_async(unit=2)"),
          std::string("_disk_io(unit=2) starting"), std::string("_disk_io(unit=2) exiting"),
          "DISKIO: sim_disk_detach(unit=2,filename='" + file("t.img") + "')"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// The worker thread runs while asynchronous I/O is on; a flush (SET
// NOASYNCH) stops it and starts it only when the switch is on.
TEST_F(Plain, WorkerFollowsTheAsynchronousSwitch)
{
    ASSERT_EQ(attach_status("DK0", "w.img"), SCPE_OK);
    DISK_CTX *ctx = ctx_of(dk(0));
    EXPECT_TRUE(ctx->worker.asynch_active);
    EXPECT_NE(ctx->worker.thread, nullptr);
    EXPECT_NE(dk(0)->io_flush, nullptr);
    ASSERT_EQ(command_status("SET NOASYNCH"), SCPE_OK);
    EXPECT_FALSE(ctx->worker.asynch_active);
    EXPECT_EQ(ctx->worker.thread, nullptr);
    EXPECT_EQ(sim_disk_reset(dk(0)), SCPE_OK);
    EXPECT_EQ(ctx->worker.thread, nullptr);
    ASSERT_EQ(command_status("SET ASYNCH"), SCPE_OK);
    EXPECT_TRUE(ctx->worker.asynch_active);
    EXPECT_NE(ctx->worker.thread, nullptr);
    EXPECT_EQ(sim_disk_clr_async(dk(1)), SCPE_UNATT);
}

UNIT *completed_unit;
sim_status completed_status;
void record_completion(UNIT *unit, sim_status status)
{
    completed_unit = unit;
    completed_status = status;
}

// A request handed to the worker is done off the simulator thread and
// completes through the hand-off on it.
TEST_F(Plain, WorkerRequestCompletesOnTheSimulatorThread)
{
    ASSERT_EQ(attach_status("DK0", "w.img"), SCPE_OK);
    DISK_CTX *ctx = ctx_of(dk(0));
    std::vector<uint8_t> data = pattern(2, 512, 0x30);
    uint32_t done = 0;
    completed_unit = nullptr;
    {
        std::lock_guard<std::mutex> hold(ctx->worker.lock);
        ctx->buffer = data.data();
        ctx->sectors_done = &done;
        ctx->sector_count = 2;
        ctx->lba = 9;
        ctx->worker.completion = record_completion;
        ctx->worker.operation = DISK_OP_WRITE;
        ctx->worker.request.notify_all();
    }
    // The cancel hook waits for the operation to end.
    event_cancel(dk(0));
    EXPECT_EQ(ctx->worker.operation, DISK_OP_NONE);
    EXPECT_EQ(done, 2u);
    for (int i = 0; i < 1000 && !completed_unit; ++i) {
        migrate_asynch_events();
        usleep(1000);
    }
    EXPECT_EQ(completed_unit, dk(0));
    EXPECT_EQ(completed_status, SCPE_OK);
    std::vector<uint8_t> back(2 * 512);
    EXPECT_EQ(sim_disk_rdsect(dk(0), 9, back.data(), nullptr, 2), SCPE_OK);
    EXPECT_TRUE(same_bytes(back, data));
}

TEST_F(Plain, AttachHelp)
{
    std::string text;
    output_capture = &text;
    sim_disk_attach_help(stdout, &disk_dk_dev, disk_dk_dev.units, 0, "");
    output_capture = nullptr;
    EXPECT_EQ(text.rfind("DK Disk Attach Help\n\nDisk container files can be one of 3 different "
                         "types:\n\n", 0), 0u);
    for (const char *want :
         {"  sim> ATTACH {switches} DK0 diskfile\n  sim> ATTACH {switches} DK1 diskfile\n"
          "  sim> ATTACH {switches} DK2 diskfile\n  sim> ATTACH {switches} DK3 diskfile\n"
          "\nDK attach command switches\n    -R          Attach Read Only.\n",
          "version 1.0 of October 11, 2006",
          "    -N          Answer No to prompt to overwrite last track (on disk create)\n"
          "Examples:\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want;
    // The library's help is HELP's default for disk devices.
    EXPECT_EQ(disk_library_attach_help, sim_disk_attach_help);
    text.clear();
    output_capture = &text;
    sim_disk_attach_help(stdout, &disk_dc_dev, disk_dc_dev.units, 0, "");
    output_capture = nullptr;
    EXPECT_NE(text.find("  sim> ATTACH {switches} DC diskfile\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Raw containers, with a regular file standing in for a host disk

using Raw = DiskTest;

TEST_F(Raw, RegularFileStandsInForADisk)
{
    std::vector<uint8_t> image = pattern(2048, 512, 0);
    write_file(dir_ / "raw.img", std::string(image.begin(), image.end()));
    CommandResult r = attach("-F DK0 RAW", "raw.img");
    ASSERT_EQ(r.status, SCPE_OK) << r.output;
    EXPECT_EQ(show_format(dk(0)), "RAW format");
    EXPECT_TRUE(dk(0)->dyn_flags & UNITD_NO_FILE_IO);
    EXPECT_EQ(ctx_of(dk(0))->storage_sector_size, 512u);
    EXPECT_EQ(ctx_of(dk(0))->is_cdrom, 0u);
    std::vector<uint8_t> data = pattern(3, 512, 0x80);
    uint32_t done = 0;
    EXPECT_EQ(sim_disk_wrsect(dk(0), 1000, data.data(), &done, 3), SCPE_OK);
    EXPECT_EQ(done, 3u);
    std::vector<uint8_t> back(3 * 512);
    EXPECT_EQ(sim_disk_rdsect(dk(0), 1000, back.data(), &done, 3), SCPE_OK);
    EXPECT_TRUE(same_bytes(back, data));
    // EXAMINE does not take the raw handle for a host stream.
    EXPECT_EQ(command_status("EXAMINE DK0 0"), SCPE_NOFNC);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_FALSE(dk(0)->dyn_flags & UNITD_NO_FILE_IO);
    EXPECT_TRUE(same_bytes(read_file(dir_ / "raw.img").substr(1000 * 512, 3 * 512),
                           std::string(data.begin(), data.end())));
    // AUTO takes a regular file for a plain image, not for a host disk.
    ASSERT_EQ(attach_status("DK0", "raw.img"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "TAVI format");
}

// A host medium whose sectors are larger than the device's: reads and
// writes are widened to whole storage sectors.
TEST_F(Raw, LargerStorageSectorsAreReadModifiedAndWritten)
{
    std::vector<uint8_t> image = pattern(2048, 512, 0);
    write_file(dir_ / "raw.img", std::string(image.begin(), image.end()));
    ASSERT_EQ(attach_status("-F DK0 RAW", "raw.img"), SCPE_OK);
    ctx_of(dk(0))->storage_sector_size = 4096;   // 8 device sectors per host sector
    struct Case {
        uint32_t lba, count;
    };
    const Case cases[] = {{3, 2}, {8, 8}, {6, 4}, {15, 10}, {0, 1}, {7, 1}};
    uint8_t fill = 0xA0;
    for (const Case &c : cases) {
        std::vector<uint8_t> data = pattern(c.count, 512, fill);
        for (uint32_t i = 0; i < c.count; ++i)
            memcpy(&image[size_t{c.lba + i} * 512], &data[size_t{i} * 512], 512);
        fill = static_cast<uint8_t>(fill + c.count);
        uint32_t done = 0;
        EXPECT_EQ(sim_disk_wrsect(dk(0), c.lba, data.data(), &done, c.count), SCPE_OK);
        EXPECT_EQ(done, c.count) << c.lba;
        std::vector<uint8_t> back(size_t{c.count} * 512);
        EXPECT_EQ(sim_disk_rdsect(dk(0), c.lba, back.data(), &done, c.count), SCPE_OK);
        EXPECT_EQ(done, c.count);
        EXPECT_TRUE(same_bytes(back, data)) << c.lba;
    }
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    EXPECT_TRUE(same_bytes(read_file(dir_ / "raw.img"), std::string(image.begin(), image.end())));
}

// A CD-ROM is never opened for writing: without -R the update open is
// refused with EACCES and a unit that may be read-only attaches read-only.
TEST_F(Raw, CdromAttachesReadOnly)
{
    write_file(dir_ / "cd.iso", std::string(2048 * 2048, '\0'));
    raw_device_set_cdrom_stand_in(file("cd.iso").c_str());
    CommandResult r = attach("-F DC RAW", "cd.iso");
    raw_device_set_cdrom_stand_in("");
    ASSERT_EQ(r.status, SCPE_OK) << r.output;
    EXPECT_EQ(r.output, "DC0: unit is read only\n");
    EXPECT_TRUE(dc()->flags & UNITF_READ_ONLY);
    EXPECT_EQ(ctx_of(dc())->is_cdrom, 1u);
    ASSERT_EQ(command_status("DETACH DC"), SCPE_OK);
    raw_device_set_cdrom_stand_in(file("cd.iso").c_str());
    dc()->flags &= ~UNITF_CAN_BE_RO;
    EXPECT_EQ(attach_status("-F DC RAW", "cd.iso"), SCPE_NORO);
    raw_device_set_cdrom_stand_in("");
}

// A host block device, when this host lets the test open one (guarded:
// loop devices need privileges).
TEST_F(Raw, HostBlockDeviceIsDetected)
{
    const char *candidates[] = {"/dev/loop0", "/dev/loop1"};
    const char *found = nullptr;
    for (const char *path : candidates)
        if (RAW_DEVICE *d = raw_device_open(path, "rb")) {
            bool disk = raw_device_is_host_disk(d);
            raw_device_close(d);
            if (disk) {
                found = path;
                break;
            }
        }
    if (!found)
        GTEST_SKIP() << "no host block device may be opened here";
    std::string line = std::string("ATTACH -R DK0 ") + found;
    CommandResult r = run_command(line.c_str());
    ASSERT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    EXPECT_EQ(show_format(dk(0)), "RAW format");
    EXPECT_GE(ctx_of(dk(0))->storage_sector_size, 512u);
}

}   // namespace
