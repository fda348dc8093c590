// Host services of the disk library: raw containers on regular files and
// (when this host allows) block devices, the device-namespace names,
// unique identifiers, absolute paths and worker threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

#include "host/sim_disk_host.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a directory of its own, kept apart from other runs by a random number in the
// name. It starts with one file, disk.img, holding 8192 bytes of 'a', which is 16 sectors of 512
// bytes. TearDown deletes the whole tree, so tests may leave files and links behind.
class DiskHost : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) / ("disk_host_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the full 8192 bytes are there before a test opens the file.
        std::ofstream(dir_ / "disk.img", std::ios::binary) << std::string(8192, 'a');
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(DiskHost, DeviceNamespaceNames)
{
    struct Case {
        const char *in, *out;
    };
    // After the compiler has handled the escapes, the first name reads \\.\sdb and the second
    // \.\sdb. Names with no device prefix must come back unchanged, even "./disk.img", where the
    // dot comes before the slash.
    const Case cases[] = {
        {"\\\\.\\sdb", "/dev/sdb"},   // the full prefix
        {"\\.\\sdb", "/dev/sdb"},     // one backslash lost to escapes
        {"/./sdb", "/dev/sdb"},
        {"//./sr0", "/dev/sr0"},
        {"/dev/sdc", "/dev/sdc"},
        {"disk.img", "disk.img"},
        {"./disk.img", "./disk.img"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(raw_device_host_path(c.in), c.out) << c.in;
}

TEST_F(DiskHost, RegularFileStandsIn)
{
    RAW_DEVICE *d = raw_device_open(path("disk.img").c_str(), "rb+");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(raw_device_is_host_disk(d));
    EXPECT_EQ(raw_device_size(d), 8192);
    // Both flags start at 9 so that the zeros checked below prove that the call wrote them.
    uint32_t sector = 0, removable = 9, cdrom = 9;
    EXPECT_EQ(raw_device_info(d, &sector, &removable, &cdrom), 0);
    EXPECT_EQ(sector, 512u);
    EXPECT_EQ(removable, 0u);
    EXPECT_EQ(cdrom, 0u);
    std::string data(1024, 'z');
    // Bytes 4096 to 5119 lie inside the 8192-byte file, so this write does not depend on the file
    // growing.
    EXPECT_EQ(raw_device_write_at(d, data.data(), data.size(), 4096), 1024);
    char back[1024];
    EXPECT_EQ(raw_device_read_at(d, back, sizeof back, 4096), 1024);
    EXPECT_EQ(std::string(back, sizeof back), data);
    // At the end of the file a read comes back short.
    EXPECT_EQ(raw_device_read_at(d, back, sizeof back, 8192 - 100), 100);
    EXPECT_EQ(raw_device_flush(d), 0);
    EXPECT_EQ(raw_device_close(d), 0);
    // A read-only open refuses writes.
    d = raw_device_open(path("disk.img").c_str(), "rb");
    ASSERT_NE(d, nullptr);
    // A successful call need not reset errno, so it is cleared before a call that must fail; the
    // value seen afterwards then belongs to that call.
    errno = 0;
    EXPECT_EQ(raw_device_write_at(d, data.data(), 512, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(raw_device_close(d), 0);
    errno = 0;
    EXPECT_EQ(raw_device_close(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(DiskHost, OpenRefusals)
{
    errno = 0;
    EXPECT_EQ(raw_device_open(path("missing.img").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);   // never created
    EXPECT_FALSE(fs::exists(dir_ / "missing.img"));
    errno = 0;
    // A directory and a character device both exist, so the answer is ENODEV rather than ENOENT:
    // neither is a regular file or a block device.
    EXPECT_EQ(raw_device_open(dir_.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENODEV);
    errno = 0;
    EXPECT_EQ(raw_device_open("/dev/null", "rb"), nullptr);
    EXPECT_EQ(errno, ENODEV);
}

// Opening a CD-ROM drive for update fails with EACCES.
TEST_F(DiskHost, CdromIsNeverOpenedForWriting)
{
    // From here on the ordinary image is treated as a CD-ROM, so the test needs no real drive.
    raw_device_set_cdrom_stand_in(path("disk.img").c_str());
    errno = 0;
    EXPECT_EQ(raw_device_open(path("disk.img").c_str(), "rb+"), nullptr);
    EXPECT_EQ(errno, EACCES);
    RAW_DEVICE *d = raw_device_open(path("disk.img").c_str(), "rb");
    // The setting is global and is changed back before the assertion, which would leave the test
    // on failure. The handle opened above still reports a CD-ROM afterwards.
    raw_device_set_cdrom_stand_in("");
    ASSERT_NE(d, nullptr);
    uint32_t cdrom = 0;
    raw_device_info(d, nullptr, nullptr, &cdrom);
    EXPECT_EQ(cdrom, 1u);
    raw_device_close(d);
}

// A real block device, opened read-only, when the host lets the test.
TEST_F(DiskHost, BlockDevice)
{
    RAW_DEVICE *d = nullptr;
    // The second spelling is tried when the first fails; if neither opens, d stays null and the
    // test is skipped.
    for (const char *name : {"/dev/loop0", "\\\\.\\loop0"})
        if ((d = raw_device_open(name, "rb")) != nullptr)
            break;
    if (!d)
        GTEST_SKIP() << "no block device may be opened here";
    EXPECT_TRUE(raw_device_is_host_disk(d));
    uint32_t sector = 0;
    raw_device_info(d, &sector, nullptr, nullptr);
    EXPECT_GE(sector, 512u);
    EXPECT_EQ(sector % 512, 0u);
    // A loop device with no file attached has size 0, so zero passes and only a negative result
    // fails.
    EXPECT_GE(raw_device_size(d), 0);
    raw_device_close(d);
    // The single-backslash form names the same device.
    d = raw_device_open("\\.\\loop0", "rb");
    ASSERT_NE(d, nullptr);
    raw_device_close(d);
}

TEST_F(DiskHost, UniqueIds)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        uint8_t id[16];
        ASSERT_TRUE(host_unique_id(id));
        // In a version 4 UUID the high half of byte 6 is 4 and the top two bits of byte 8 are 10,
        // so byte 8 lies between 0x80 and 0xBF.
        EXPECT_EQ(id[6] >> 4, 4);            // random ids
        EXPECT_EQ(id[8] & 0xC0, 0x80);
        // The length is given because the id is binary and may contain zero bytes, which would cut
        // a plain C string short.
        seen.insert(std::string(reinterpret_cast<char *>(id), 16));
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST_F(DiskHost, AbsolutePaths)
{
    fs::create_directories(dir_ / "sub");
    fs::create_symlink(dir_ / "sub", dir_ / "link");
    // The temporary directory may itself lie behind a symbolic link, so the expected paths are
    // built from its resolved name.
    std::string real = fs::canonical(dir_).string();
    EXPECT_EQ(host_absolute_path(path("link/../disk.img").c_str()), real + "/disk.img");
    // The last name does not exist yet: the part that exists is resolved, link to sub, and the new
    // name is appended.
    EXPECT_EQ(host_absolute_path(path("link/new.vhd").c_str()), real + "/sub/new.vhd");
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(host_absolute_path("no-such-dir/x.vhd"), cwd + "/no-such-dir/x.vhd");
    EXPECT_EQ(host_error_to_errno(ENOSPC), ENOSPC);
    // Zero is no error code, so it is turned into EINVAL and a caller passing on a failure does
    // not report success by accident.
    EXPECT_EQ(host_error_to_errno(0), EINVAL);
}

TEST_F(DiskHost, WorkerThreads)
{
    std::atomic<int> ran{0};
    // A lambda without captures converts to a plain function pointer, so the counter has to travel
    // through the argument. It lives on this test's stack and must outlast the thread, which the
    // join below ensures.
    HOST_THREAD *t = host_thread_start(
        [](void *arg) {
            host_thread_raise_priority();
            ++*static_cast<std::atomic<int> *>(arg);
        },
        &ran);
    ASSERT_NE(t, nullptr);
    host_thread_join(t);
    EXPECT_EQ(ran, 1);
    host_thread_join(nullptr);
}

}   // namespace
