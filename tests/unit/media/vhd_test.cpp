// VHD containers: creation and layout, checks of damaged files, sector
// transfers and block allocation, differencing chains and their parent
// locators, merging, drive types, and the disk library's VHD switches.

#include <sys/stat.h>
#include <utime.h>

#include "tests/unit/media/disk_fixture.h"

namespace {

using Vhd = DiskTest;

// If fewer than n bytes remain, the result is shorter, and an offset beyond the end throws
// std::out_of_range. A file that is too short therefore fails a comparison and never reads stray
// memory.
std::string bytes_at(const std::string &s, size_t offset, size_t n)
{
    return s.substr(offset, n);
}

// VHD stores its numbers big-endian. Nothing checks the offset here, so the four bytes must lie
// inside s; the tests check the file size first or read from fixed places near the start.
uint32_t be32_at(const std::string &s, size_t offset)
{
    return vhd_be32(reinterpret_cast<const uint8_t *>(s.data() + offset));
}

// Changes one byte of a file in place.
void poke(const fs::path &path, uint64_t offset, uint8_t value)
{
    // The whole file is read, changed and written back, so its size stays the same while its
    // modification time does not. The offset must lie inside the file. Checksums are left as they
    // were, which is how the damage tests get a mismatch.
    std::string s = read_file(path);
    s[offset] = static_cast<char>(value);
    write_file(path, s);
}

// Rewrites a footer field and its checksum, at the end (and at 0 when
// dynamic), so that the file stays consistent.
void patch_footer(const fs::path &path, size_t field, uint8_t value, bool dynamic)
{
    std::string s = read_file(path);
    // This pointer leads into the string's own buffer, so s must not be resized before the file is
    // written. The file must have at least 512 bytes.
    auto *footer = reinterpret_cast<uint8_t *>(s.data() + s.size() - 512);
    footer[field] = value;
    // The sum must be taken after the field has changed. The last argument is the place of the
    // checksum itself, whose four bytes are left out of the sum.
    vhd_put_be32(footer + VHD_FOOTER_CHECKSUM, vhd_checksum(footer, 512, VHD_FOOTER_CHECKSUM));
    // A dynamic container is refused when its two footers differ, so without this copy the tests
    // would see that error instead of the one for the patched field.
    if (dynamic)
        memcpy(s.data(), footer, 512);
    write_file(path, s);
}

// The file must exist, as a failed stat would leave info unset. Whole seconds are enough, because
// the parent's time stamp in a VHD header is kept in seconds too.
int64_t mtime_of(const fs::path &path)
{
    struct stat info;
    stat(path.c_str(), &info);
    return info.st_mtime;
}

void set_mtime(const fs::path &path, int64_t seconds)
{
    struct utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime(path.c_str(), &times);
}

// Returns null and sets errno when the container cannot be made. Otherwise the caller owns the
// handle and passes it to vhd_close.
VHD_HANDLE *create(const fs::path &path, uint64_t sectors, bool fixed = false)
{
    return vhd_create(path.c_str(), sectors, 0, fixed);
}

// The sector count comes from the size of the data, so that should be a multiple of 512; a
// remainder would not be written.
sim_status write_at(VHD_HANDLE *v, uint64_t lba, const std::vector<uint8_t> &data)
{
    uint32_t done = 0;
    return vhd_write_sectors(v, data.data(), static_cast<uint32_t>(data.size() / 512), &done, 512,
                             lba);
}

std::vector<uint8_t> read_at(VHD_HANDLE *v, uint64_t lba, uint32_t count)
{
    // The buffer starts as 0xEE, so a sector that the library fails to fill cannot pass for one
    // that reads as zeros.
    std::vector<uint8_t> data(size_t{count} * 512, 0xEE);
    uint32_t done = 0;
    EXPECT_EQ(vhd_read_sectors(v, data.data(), count, &done, 512, lba), SCPE_OK);
    EXPECT_EQ(done, count);
    return data;
}

TEST_F(Vhd, DynamicLayout)
{
    // A block has 4096 sectors, so 10000 sectors need 3 blocks. Their table entries take 12 bytes,
    // which are rounded up to one sector.
    VHD_HANDLE *v = create(dir_ / "d.vhd", 10000);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vhd_current_size(v), 10000u * 512);
    EXPECT_EQ(vhd_disk_type(v), VHD_TYPE_DYNAMIC);
    vhd_close(v);
    std::string s = read_file(dir_ / "d.vhd");
    // Footer copy at 0, header at 512, the table (3 entries, one sector) at
    // 1536, the footer after it.
    ASSERT_EQ(s.size(), 1536u + 512 + 512);
    EXPECT_EQ(bytes_at(s, 0, 512), bytes_at(s, 2048, 512));
    EXPECT_EQ(bytes_at(s, 0, 8), "conectix");
    EXPECT_EQ(bytes_at(s, 28, 4), "tavi");
    EXPECT_EQ(bytes_at(s, 36, 4), "Wi2k");
    EXPECT_EQ(be32_at(s, 8), 2u);
    EXPECT_EQ(be32_at(s, 12), 0x00010000u);
    EXPECT_EQ(be32_at(s, 32), 0x00040000u);
    EXPECT_EQ(be32_at(s, 60), VHD_TYPE_DYNAMIC);
    auto *footer = reinterpret_cast<const uint8_t *>(s.data());
    EXPECT_EQ(vhd_be32(footer + 64), vhd_checksum(footer, 512, 64));
    // In a dynamic container this field leads to the header at 512; FixedLayout expects all ones
    // in the same place.
    EXPECT_EQ(vhd_be64_to_host(footer + 16), 512u);
    // The stamp counts seconds from VHD_EPOCH. The clock is read again after the creation, so a
    // few seconds of difference are allowed.
    EXPECT_NEAR(static_cast<double>(be32_at(s, 24)),
                static_cast<double>(time(nullptr) - VHD_EPOCH), 5.0);
    auto *header = reinterpret_cast<const uint8_t *>(s.data() + 512);
    EXPECT_EQ(bytes_at(s, 512, 8), "cxsparse");
    EXPECT_EQ(vhd_be64_to_host(header + 16), 1536u);
    EXPECT_EQ(vhd_be32(header + 28), 3u);
    EXPECT_EQ(vhd_be32(header + 32), 0x200000u);
    // The header is 1024 bytes long and has a checksum of its own at offset 36, which is again
    // left out of the sum.
    EXPECT_EQ(vhd_be32(header + 36), vhd_checksum(header, 1024, 36));
    // An entry of all ones means that the block is not in the file yet. The 500 bytes behind the
    // three entries are filled the same way.
    EXPECT_EQ(bytes_at(s, 1536, 512), std::string(512, '\xFF'));
}

TEST_F(Vhd, FixedLayout)
{
    VHD_HANDLE *v = create(dir_ / "f.vhd", 100, true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vhd_disk_type(v), VHD_TYPE_FIXED);
    std::vector<uint8_t> data = pattern(2, 512, 9);
    // Sectors 98 and 99 are the last two of 100, so the write ends exactly at the limit and must
    // not touch the footer behind it.
    EXPECT_EQ(write_at(v, 98, data), SCPE_OK);
    EXPECT_TRUE(same_bytes(read_at(v, 98, 2), data));
    EXPECT_TRUE(same_bytes(read_at(v, 0, 1), std::vector<uint8_t>(512, 0)));
    vhd_close(v);
    std::string s = read_file(dir_ / "f.vhd");
    // A fixed container is plain data with one footer at the end: 51200 + 512 bytes, with no
    // header, table or footer copy.
    ASSERT_EQ(s.size(), 100u * 512 + 512);
    EXPECT_EQ(bytes_at(s, 100 * 512, 8), "conectix");
    EXPECT_EQ(vhd_be64_to_host(reinterpret_cast<const uint8_t *>(s.data() + 100 * 512 + 16)),
              ~uint64_t{0});
    // Sector n lies at byte n * 512 of the file, so sector 98 starts at 50176.
    EXPECT_EQ(bytes_at(s, 98 * 512, 1024), std::string(data.begin(), data.end()));
}

TEST_F(Vhd, CreateRefusals)
{
    write_file(dir_ / "exists.vhd", "keep me");
    // errno is cleared before the call, so a value left by an earlier one cannot satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(create(dir_ / "exists.vhd", 100), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(dir_ / "exists.vhd"), "keep me");
    errno = 0;
    EXPECT_EQ(create(dir_ / "huge.vhd", VHD_MAX_SECTORS + 1), nullptr);
    EXPECT_EQ(errno, EFBIG);
    // The size is refused before a file is made, so nothing is left behind; the limit itself is
    // accepted below.
    EXPECT_FALSE(fs::exists(dir_ / "huge.vhd"));
    EXPECT_NE(create(dir_ / "max.vhd", VHD_MAX_SECTORS, true), nullptr);
}

TEST_F(Vhd, UniqueIdsDiffer)
{
    VHD_HANDLE *a = create(dir_ / "a.vhd", 100);
    VHD_HANDLE *b = create(dir_ / "b.vhd", 100);
    ASSERT_TRUE(a && b);
    // Both containers were made with the same size and probably within the same second, so the
    // size and the time alone would not tell them apart.
    EXPECT_NE(memcmp(a->footer + VHD_FOOTER_UNIQUE_ID, b->footer + VHD_FOOTER_UNIQUE_ID, 16), 0);
    vhd_close(a);
    vhd_close(b);
    // The fallback: the time, then bytes of the Park-Miller generator, which
    // it seeds from the time.
    uint8_t id[16];
    vhd_make_uuid(id);
    uint32_t stamp;
    // The stamp is copied as it lies in memory because the fallback stores it in the byte order of
    // the host, unlike the container's numbers.
    memcpy(&stamp, id, 4);
    EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(time(nullptr)), 5.0);
    // This repeats the seeding with the stamp taken from the id itself, so it does not matter if
    // the clock has moved on. The formula gives 1 to 0x7FFFFFFE and never 0, a seed at which a
    // Park-Miller generator would stay forever.
    random_seed = static_cast<int32_t>(stamp % 0x7FFFFFFE) + 1;
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(id[i], random_park_miller() & 0xFF);
}

TEST_F(Vhd, Geometry)
{
    struct Case {
        uint64_t sectors;
        uint32_t cylinders, heads, per_track;
    };
    // With 17 sectors per track, 2048 sectors give 120 tracks, or 30 cylinders of 4 heads. 100000
    // sectors give 5882 tracks; these need 6 heads to stay within 1024 cylinders, and 5882 / 6 is
    // 980. Divisions round down, so the geometry may cover slightly less than the disk. The last
    // case is 1000 sectors larger than the largest geometry and gets that geometry.
    const Case cases[] = {
        {2048, 30, 4, 17},                       // at least 4 heads
        {100000, 980, 6, 17},                    // 17 sectors per track fit
        {1024 * 1024, 1040, 16, 63},             // neither 17 nor 31 sectors fit
        {65535ull * 16 * 63, 16191, 16, 255},
        {65535ull * 16 * 255 + 1000, 65535, 16, 255},   // the largest geometry
    };
    for (const Case &c : cases) {
        // The three values are packed into one number: cylinders in the upper 16 bits, then 8 bits
        // each for heads and sectors per track. 980, 6 and 17 give 0x03D40611.
        uint32_t g = vhd_geometry(c.sectors);
        EXPECT_EQ(g >> 16, c.cylinders) << c.sectors;
        EXPECT_EQ((g >> 8) & 0xFF, c.heads) << c.sectors;
        EXPECT_EQ(g & 0xFF, c.per_track) << c.sectors;
    }
}

// A dynamic container written only with zero sectors stays at its initial
// size and reads zeros.
TEST_F(Vhd, ZeroWritesAllocateNothing)
{
    VHD_HANDLE *v = create(dir_ / "z.vhd", 20000);
    ASSERT_NE(v, nullptr);
    uintmax_t before = fs::file_size(dir_ / "z.vhd");
    EXPECT_EQ(write_at(v, 0, std::vector<uint8_t>(64 * 512, 0)), SCPE_OK);
    // Sectors 8191 and 8192 are the last of block 1 and the first of block 2, so the zero check is
    // also tried on a transfer that is split between two blocks.
    EXPECT_EQ(write_at(v, 8191, std::vector<uint8_t>(2 * 512, 0)), SCPE_OK);
    // Bytes still in the stream's buffer would not show in the file size, so they are written out
    // first.
    fflush(v->stream);
    EXPECT_EQ(fs::file_size(dir_ / "z.vhd"), before);
    EXPECT_TRUE(same_bytes(read_at(v, 8190, 4), std::vector<uint8_t>(4 * 512, 0)));
    vhd_close(v);
}

TEST_F(Vhd, DataWritesAllocateBlocks)
{
    VHD_HANDLE *v = create(dir_ / "d.vhd", 20000);
    ASSERT_NE(v, nullptr);
    // Spanning blocks 0 and 1 (4096 sectors per block); zeros before the
    // data in block 0 do not matter.
    std::vector<uint8_t> data = pattern(6, 512, 1);
    memset(data.data(), 0, 512);
    // Sectors 4093 to 4095 belong to block 0 and 4096 to 4098 to block 1, so one call has to
    // allocate both blocks.
    EXPECT_EQ(write_at(v, 4093, data), SCPE_OK);
    EXPECT_TRUE(same_bytes(read_at(v, 4093, 6), data));
    // These sectors lie in a block that now exists but were never written, and they must read as
    // zeros.
    EXPECT_TRUE(same_bytes(read_at(v, 0, 2), std::vector<uint8_t>(1024, 0)));
    vhd_close(v);
    // Reopened: the table and footers were written.
    v = vhd_open(file("d.vhd").c_str(), "rb");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(same_bytes(read_at(v, 4093, 6), data));
    // The table is held in memory in the file's big-endian order, so entries go through vhd_be32
    // before they are compared. Blocks 0 and 1 have a place in the file now, and block 2 is still
    // free.
    EXPECT_NE(vhd_be32(reinterpret_cast<uint8_t *>(&v->bat[0])), 0xFFFFFFFFu);
    EXPECT_NE(vhd_be32(reinterpret_cast<uint8_t *>(&v->bat[1])), 0xFFFFFFFFu);
    EXPECT_EQ(vhd_be32(reinterpret_cast<uint8_t *>(&v->bat[2])), 0xFFFFFFFFu);
    vhd_close(v);
    std::string s = read_file(dir_ / "d.vhd");
    // The footer moved to the new end of the file as blocks were added, and it must still match
    // the copy at 0.
    EXPECT_EQ(bytes_at(s, 0, 512), bytes_at(s, s.size() - 512, 512));
    // Block 0 where the footer was (2048): its data 4096 bytes later, the
    // bitmap (all sectors present) just before them.
    uint32_t entry0 = be32_at(s, 1536), entry1 = be32_at(s, 1540);
    // An entry counts sectors and points to the bitmap, not the data. The bitmap is at 2048 + 4096
    // - 512 = 5632, so the entry is 11 and the data start one sector later, at 6144.
    EXPECT_EQ(entry0, (2048u + 4096 - 512) / 512);
    EXPECT_EQ(bytes_at(s, uint64_t{entry0} * 512, 512), std::string(512, '\xFF'));
    // Block 1 after it, its data on the next 4096-byte boundary.
    uint64_t data1 = uint64_t{entry1} * 512 + 512;
    EXPECT_EQ(data1 % 4096, 0u);
    // Block 0 ends at 6144 + 2097152 = 2103296, which is not a multiple of 4096. The data of block
    // 1 must start beyond it, because its bitmap needs a sector in between.
    EXPECT_GT(data1, 2048u + 4096 + 0x200000);
    EXPECT_EQ(s.size(), data1 + 0x200000 + 512);
}

// A read ending one sector beyond the size fails with ERANGE and moves
// nothing.
TEST_F(Vhd, TransfersBeyondTheEnd)
{
    for (bool fixed : {false, true}) {
        fs::path path = dir_ / (fixed ? "f.vhd" : "d.vhd");
        VHD_HANDLE *v = create(path, 100, fixed);
        ASSERT_NE(v, nullptr);
        std::vector<uint8_t> buffer(2 * 512, 0xEE);
        // A start value other than 0 shows that the failing call really stores the count.
        uint32_t done = 7;
        errno = 0;
        // Sector 99 exists and sector 100 does not. The request is refused as a whole, so sector
        // 99 is not delivered either, and the buffer keeps its 0xEE bytes.
        EXPECT_EQ(vhd_read_sectors(v, buffer.data(), 2, &done, 512, 99), SCPE_IOERR);
        EXPECT_EQ(errno, ERANGE);
        EXPECT_EQ(done, 0u);
        EXPECT_TRUE(same_bytes(buffer, std::vector<uint8_t>(1024, 0xEE)));
        errno = 0;
        EXPECT_EQ(vhd_write_sectors(v, buffer.data(), 2, &done, 512, 99), SCPE_IOERR);
        EXPECT_EQ(errno, ERANGE);
        vhd_close(v);
    }
    errno = 0;
    uint8_t sector[512];
    // A null handle gives an error instead of a crash.
    EXPECT_EQ(vhd_read_sectors(nullptr, sector, 1, nullptr, 512, 0), SCPE_IOERR);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Vhd, DamagedFilesAreRefused)
{
    struct Case {
        const char *what;
        // The table below uses lambdas without captures, which convert to this plain function
        // pointer.
        void (*damage)(const fs::path &);
        int error;
    };
    // The cases use two tools. With poke a checksum or a copy no longer fits; patch_footer repairs
    // both, so the changed field itself must be what is refused. Numbers are big-endian, so + 3
    // reaches their lowest byte. The cookie case changes one letter to upper case. A saved state
    // has an error of its own, EAGAIN.
    const Case cases[] = {
        {"footer checksum off by one",
         [](const fs::path &p) {
             uint64_t at = fs::file_size(p) - 512 + VHD_FOOTER_CHECKSUM + 3;
             poke(p, at, static_cast<uint8_t>(read_file(p)[at] + 1));
         },
         EINVAL},
        {"copy at 0 differs in its last byte", [](const fs::path &p) { poke(p, 511, 1); }, EINVAL},
        {"cookie", [](const fs::path &p) { patch_footer(p, 0, 'C', true); }, EINVAL},
        {"disk type", [](const fs::path &p) { patch_footer(p, VHD_FOOTER_DISK_TYPE + 3, 5, true); },
         EINVAL},
        {"header checksum", [](const fs::path &p) { poke(p, 512 + 100, 1); }, EINVAL},
        {"saved state", [](const fs::path &p) { patch_footer(p, VHD_FOOTER_SAVED_STATE, 1, true); },
         EAGAIN},
        {"too short", [](const fs::path &p) { write_file(p, "conectix"); }, EINVAL},
    };
    for (const Case &c : cases) {
        fs::path path = dir_ / "damaged.vhd";
        fs::remove(path);
        // Each round starts from a new container, so the damage of one case does not carry over to
        // the next.
        vhd_close(create(path, 1000));
        c.damage(path);
        // The damage functions read and write files and may change errno themselves, so it is
        // cleared after them.
        errno = 0;
        EXPECT_EQ(vhd_open(path.c_str(), "rb"), nullptr) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    errno = 0;
    EXPECT_EQ(vhd_open(file("missing.vhd").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// A damaged VHD given as one is not attached and stays as it was.
TEST_F(Vhd, DamagedContainerIsNotAttached)
{
    vhd_close(create(dir_ / "bad.vhd", 2048));
    poke(dir_ / "bad.vhd", 100, 0x55);   // the footer copy at 0 no longer matches
    std::string before = read_file(dir_ / "bad.vhd");
    // The format is named outright here, so the library has no reason to fall back to another one;
    // the attach must fail.
    EXPECT_EQ(attach_status("-F DK0 VHD", "bad.vhd"), SCPE_OPENERR);
    EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
    EXPECT_EQ(read_file(dir_ / "bad.vhd"), before);
}

TEST_F(Vhd, DriveTypeName)
{
    for (bool fixed : {false, true}) {
        fs::path path = dir_ / (fixed ? "f.vhd" : "d.vhd");
        VHD_HANDLE *v = create(path, 1000, fixed);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(vhd_set_drive_type(v, "RZ26"), SCPE_OK);
        EXPECT_STREQ(vhd_drive_type(v), "RZ26");
        vhd_close(v);
        v = vhd_open(path.c_str(), "rb+");
        ASSERT_NE(v, nullptr) << fixed;   // checksums and both copies agree
        EXPECT_STREQ(vhd_drive_type(v), "RZ26");
        // The name has 19 characters and the field takes 16, so Q, R and S are dropped.
        EXPECT_EQ(vhd_set_drive_type(v, "ABCDEFGHIJKLMNOPQRS"), SCPE_OK);
        EXPECT_STREQ(vhd_drive_type(v), "ABCDEFGHIJKLMNOP");   // 16 characters, no NUL
        vhd_close(v);
        EXPECT_NE(vhd_open(path.c_str(), "rb"), nullptr);
    }
}

TEST_F(Vhd, PathForms)
{
    struct Norm {
        const char *in, *out;
    };
    // Slashes become backslashes and the drive letter becomes upper case. In the second case "."
    // and the empty part vanish, and ".." removes the "d" before it. Brackets after a device name
    // are directories with dots between them, while in a path that starts with a slash they are
    // ordinary characters and stay.
    const Norm norms[] = {
        {"/home/u/disks/p.vhd", "\\home\\u\\disks\\p.vhd"},
        {"/home/./u//d/../p.vhd", "\\home\\u\\p.vhd"},
        {"c:\\dir\\x.vhd", "C:\\dir\\x.vhd"},
        {"dka0:[dir.sub]x.vhd", "dka0:\\dir\\sub\\x.vhd"},
        {"/a[1.2]/x.vhd", "\\a[1.2]\\x.vhd"},
    };
    char out[512];
    for (const Norm &n : norms) {
        ASSERT_TRUE(vhd_normalize_path(n.in, out, sizeof out)) << n.in;
        EXPECT_STREQ(out, n.out) << n.in;
    }
    EXPECT_FALSE(vhd_normalize_path(std::string(511, 'a').c_str(), out, sizeof out));
    struct Rel {
        const char *container, *parent, *out;
    };
    const Rel rels[] = {
        {"\\d\\child.vhd", "\\d\\parent.vhd", ".\\parent.vhd"},
        {"\\d\\sub\\child.vhd", "\\d\\parent.vhd", "..\\parent.vhd"},
        {"\\d\\a\\b\\child.vhd", "\\d\\c\\parent.vhd", "..\\..\\c\\parent.vhd"},
        {"C:\\x\\child.vhd", "D:\\x\\parent.vhd", ""},
    };
    for (const Rel &r : rels) {
        vhd_relative_path(r.container, r.parent, out, sizeof out);
        EXPECT_STREQ(out, r.out) << r.container;
    }
}

// ---------------------------------------------------------------------------
// Differencing containers

class Differencing : public DiskTest {
protected:
    // A dynamic parent of 3 blocks holding a pattern in blocks 0 and 1.
    void make_parent(const fs::path &path)
    {
        // 3 * 4096 sectors are 6 MB. Block 2 is never written, so the parent has no data for it,
        // which the merge test relies on.
        VHD_HANDLE *p = create(path, 3 * 4096);
        // A failed ASSERT in a helper ends just the helper; the test that called it goes on.
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(vhd_set_drive_type(p, "DK10"), SCPE_OK);
        ASSERT_EQ(write_at(p, 0, parent_data_), SCPE_OK);
        ASSERT_EQ(write_at(p, 4096, parent_data_), SCPE_OK);
        // The parent is closed before a child is made, because the child records the parent's
        // modification time and a later write would change it.
        vhd_close(p);
    }
    VHD_HANDLE *make_child(const fs::path &child, const fs::path &parent)
    {
        // The child is given no size of its own; it takes the size and the drive type from the
        // parent, as LayoutAndLocators checks.
        return vhd_create_differencing(child.c_str(), parent.c_str());
    }
    std::vector<uint8_t> parent_data_ = pattern(16, 512, 0x10);
};

TEST_F(Differencing, LayoutAndLocators)
{
    make_parent(dir_ / "p.vhd");
    VHD_HANDLE *c = make_child(dir_ / "c.vhd", dir_ / "p.vhd");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vhd_disk_type(c), VHD_TYPE_DIFFERENCING);
    EXPECT_STREQ(vhd_drive_type(c), "DK10");
    EXPECT_EQ(vhd_current_size(c), 3u * 4096 * 512);
    EXPECT_STREQ(c->parent_path, file("p.vhd").c_str());
    vhd_close(c);
    std::string s = read_file(dir_ / "c.vhd");
    std::string p = read_file(dir_ / "p.vhd");
    // The table starts at 4096 and not at 1536 as in a plain dynamic container, because the parent
    // locators lie in between. One table sector and the footer follow, which makes 5120 bytes.
    EXPECT_EQ(s.size(), 4096u + 512 + 512);
    const auto *header = reinterpret_cast<const uint8_t *>(s.data() + 512);
    EXPECT_EQ(vhd_be64_to_host(header + VHD_HEADER_TABLE_OFFSET), 4096u);
    // The child keeps the unique id from the parent's footer. A different container put in the
    // parent's place is recognised by it, even if its modification time fits.
    EXPECT_EQ(bytes_at(s, 512 + VHD_HEADER_PARENT_ID, 16),
              bytes_at(p, p.size() - 512 + VHD_FOOTER_UNIQUE_ID, 16));
    EXPECT_EQ(vhd_be32(header + VHD_HEADER_PARENT_TIME),
              static_cast<uint32_t>(mtime_of(dir_ / "p.vhd") - VHD_EPOCH));
    // Locator 0: the absolute path, 1: the relative one.
    std::string absolute = file("p.vhd");
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    // Each character gets a zero byte behind it, which is UTF-16 little-endian for ASCII text; the
    // paths in this test must be plain ASCII.
    auto utf16le = [](const std::string &text) {
        std::string out;
        for (char ch : text)
            out += std::string{ch, '\0'};
        return out;
    };
    EXPECT_EQ(bytes_at(s, 512 + 576, 4), "W2ku");
    // The length is in bytes and does not count a terminator, so it is twice the number of
    // characters.
    EXPECT_EQ(vhd_be32(header + 576 + 8), 2 * absolute.size());
    EXPECT_EQ(vhd_be64_to_host(header + 576 + 16), 1536u);
    EXPECT_EQ(bytes_at(s, 1536, 2 * absolute.size()), utf16le(absolute));
    EXPECT_EQ(bytes_at(s, 512 + 600, 4), "W2ru");
    // ".\p.vhd" has 7 characters and takes 14 bytes. The next 10 must be zero, which makes the 24
    // bytes compared.
    EXPECT_EQ(bytes_at(s, 2048, 2 * 12), utf16le(".\\p.vhd") + std::string(10, '\0'));
    // The parent's name in UTF-16 big-endian.
    std::string name_start = {'\0', '\\', '\0', absolute[1]};
    EXPECT_EQ(bytes_at(s, 512 + 64, 4), name_start);
    // The child starts without blocks of its own, so whatever is read from it at first comes from
    // the parent.
    EXPECT_EQ(bytes_at(s, 4096, 512), std::string(512, '\xFF'));
}

// The first data write into a block of a differencing container copies the
// parent's whole block; the sectors not written keep the parent's data.
TEST_F(Differencing, FirstWriteCopiesTheParentsBlock)
{
    make_parent(dir_ / "p.vhd");
    std::string parent_before = read_file(dir_ / "p.vhd");
    VHD_HANDLE *c = make_child(dir_ / "c.vhd", dir_ / "p.vhd");
    ASSERT_NE(c, nullptr);
    // Nothing has been written to the child yet, so this read goes through to the parent.
    EXPECT_TRUE(same_bytes(read_at(c, 0, 16), parent_data_));
    std::vector<uint8_t> mine = pattern(2, 512, 0xC0);
    EXPECT_EQ(write_at(c, 4, mine), SCPE_OK);
    std::vector<uint8_t> want = parent_data_;
    // Sectors 4 and 5 are replaced in the expected data too; the other 14 must still show the
    // parent's.
    memcpy(&want[4 * 512], mine.data(), mine.size());
    EXPECT_TRUE(same_bytes(read_at(c, 0, 16), want));
    // Zeros written into a block of the parent replace its data.
    EXPECT_EQ(write_at(c, 4096, std::vector<uint8_t>(512, 0)), SCPE_OK);
    // In a plain dynamic container such a write would be dropped. Here the parent has data in that
    // sector, so the zeros must be stored or the old data would show through. The 15 sectors
    // behind it keep the parent's data.
    std::vector<uint8_t> block1 = read_at(c, 4096, 16);
    EXPECT_EQ(std::vector<uint8_t>(block1.begin(), block1.begin() + 512),
              std::vector<uint8_t>(512, 0));
    EXPECT_EQ(std::vector<uint8_t>(block1.begin() + 512, block1.end()),
              std::vector<uint8_t>(parent_data_.begin() + 512, parent_data_.end()));
    vhd_close(c);
    // The parent must not change by a single byte, since other children may depend on it.
    EXPECT_EQ(read_file(dir_ / "p.vhd"), parent_before);
    // Through a reopen, with the child's block now holding the full copy.
    c = vhd_open(file("c.vhd").c_str(), "rb");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(same_bytes(read_at(c, 0, 16), want));
    vhd_close(c);
}

TEST_F(Differencing, ChainsOfDifferencingContainers)
{
    make_parent(dir_ / "base.vhd");
    VHD_HANDLE *mid = make_child(dir_ / "mid.vhd", dir_ / "base.vhd");
    ASSERT_NE(mid, nullptr);
    // Gives mid a block 1 of its own: its first sector holds 0x77 and the rest is copied from
    // base.
    ASSERT_EQ(write_at(mid, 4096, pattern(1, 512, 0x77)), SCPE_OK);
    vhd_close(mid);
    VHD_HANDLE *top = make_child(dir_ / "top.vhd", dir_ / "mid.vhd");
    ASSERT_NE(top, nullptr);
    // Gives top a block 0 of its own. Sector 0 then comes from the copy of the parent's block,
    // which was read through mid from base.
    ASSERT_EQ(write_at(top, 1, pattern(1, 512, 0x99)), SCPE_OK);
    EXPECT_TRUE(same_bytes(read_at(top, 0, 1), pattern(1, 512, 0x10)));
    EXPECT_TRUE(same_bytes(read_at(top, 1, 1), pattern(1, 512, 0x99)));
    std::vector<uint8_t> want = pattern(2, 512, 0x10);   // block 1: the parent's data ...
    memset(want.data(), 0x77, 512);                       // ... and mid's sector
    // Top has no block 1, so this read goes to mid, which gives its own sector first and then the
    // one copied from base.
    EXPECT_TRUE(same_bytes(read_at(top, 4096, 2), want));
    vhd_close(top);
}

// Moved together, child and parent are found through the relative locator.
TEST_F(Differencing, ParentFoundThroughTheRelativeLocator)
{
    fs::create_directories(dir_ / "a" / "kids");
    make_parent(dir_ / "a" / "p.vhd");
    vhd_close(make_child(dir_ / "a" / "kids" / "c.vhd", dir_ / "a" / "p.vhd"));
    // The absolute path stored in the child is now wrong, while the way from one file to the other
    // is unchanged. Renaming the directory leaves the parent's modification time alone, so the
    // time check still passes.
    fs::rename(dir_ / "a", dir_ / "b");
    VHD_HANDLE *c = vhd_open(file("b/kids/c.vhd").c_str(), "rb");
    ASSERT_NE(c, nullptr);
    // The path is the child's directory with the relative locator added, and the ".." is not
    // resolved.
    EXPECT_EQ(std::string(c->parent_path), file("b/kids/") + "../p.vhd");
    EXPECT_TRUE(same_bytes(read_at(c, 0, 16), parent_data_));
    vhd_close(c);
}

TEST_F(Differencing, ParentProblemsAreReported)
{
    make_parent(dir_ / "p.vhd");
    vhd_close(make_child(dir_ / "c.vhd", dir_ / "p.vhd"));
    // The parent's time as the child has recorded it; the cases below set it back to this or move
    // it away on purpose.
    int64_t recorded = mtime_of(dir_ / "p.vhd");
    struct Case {
        const char *what;
        void (*change)(const fs::path &dir, int64_t recorded);
        int error;
        const char *message;
    };
    // In the messages %c stands for the child's path and %p for the parent's, both filled in by
    // the loop because the test directory is not known here.
    const Case cases[] = {
        {"missing", [](const fs::path &d, int64_t) { fs::rename(d / "p.vhd", d / "gone.vhd"); },
         EBADF, "Missing Parent VHD for Differencing VHD: %c\n"},
        {"modified", [](const fs::path &d, int64_t t) { set_mtime(d / "p.vhd", t + 10); }, EINVAL,
         "Error Parent VHD '%p' has been modified since Differencing VHD: %c was created\n"},
        {"another container",
         [](const fs::path &d, int64_t t) {
             fs::remove(d / "p.vhd");
             vhd_close(create(d / "p.vhd", 3 * 4096));
             // With the recorded time restored the time check passes, so it is the differing
             // unique id that must be noticed.
             set_mtime(d / "p.vhd", t);
         },
         EINVAL, "Error Invalid Parent VHD '%p' for Differencing VHD: %c\n"},
        {"corrupt", [](const fs::path &d, int64_t) { write_file(d / "p.vhd", "not a vhd"); }, EBADF,
         "Parent VHD '%p' corrupt for Differencing VHD: %c\n"},
    };
    std::string saved = read_file(dir_ / "p.vhd");
    for (const Case &c : cases) {
        fs::remove(dir_ / "p.vhd");
        fs::remove(dir_ / "gone.vhd");
        write_file(dir_ / "p.vhd", saved);
        // Writing the file gave it a new time. Without this line the later cases could fail as
        // "modified" before they reach their own problem.
        set_mtime(dir_ / "p.vhd", recorded);
        c.change(dir_, recorded);
        std::string want = c.message;
        for (auto [key, value] : {std::pair<std::string, std::string>{"%c", file("c.vhd")},
                                  {"%p", file("p.vhd")}})
            if (size_t at = want.find(key); at != std::string::npos)
                want.replace(at, 2, value);
        testing::internal::CaptureStdout();
        errno = 0;
        VHD_HANDLE *v = vhd_open(file("c.vhd").c_str(), "rb");
        // errno is saved at once, because the calls that follow may change it.
        int error = errno;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(v, nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(out, want) << c.what;
    }
}

// A parent whose modification time lies exactly one hour before the
// recorded time stamp is still the parent; other differences need -O.
TEST_F(Differencing, ParentTimeRules)
{
    make_parent(dir_ / "p.vhd");
    vhd_close(make_child(dir_ / "c.vhd", dir_ / "p.vhd"));
    int64_t recorded = mtime_of(dir_ / "p.vhd");
    set_mtime(dir_ / "p.vhd", recorded - 3600);
    VHD_HANDLE *c = vhd_open(file("c.vhd").c_str(), "rb");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(same_bytes(read_at(c, 0, 16), parent_data_));
    vhd_close(c);
    // One second off the accepted hour is enough to be refused, so the rule is an exact match and
    // not a range.
    set_mtime(dir_ / "p.vhd", recorded - 3599);
    // The refusal prints a message; it is captured to keep it out of the test's output and is not
    // compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(vhd_open(file("c.vhd").c_str(), "rb"), nullptr);
    testing::internal::GetCapturedStdout();
    // -O accepts the parent as it is; with -U an update open also fixes the
    // child, which then opens without -O.
    cmd_switches = swmask('O');
    c = vhd_open(file("c.vhd").c_str(), "rb");
    ASSERT_NE(c, nullptr);
    vhd_close(c);
    // The repair writes to the child, so it needs the update mode "rb+" along with both switches.
    cmd_switches = swmask('O') | swmask('U');
    c = vhd_open(file("c.vhd").c_str(), "rb+");
    ASSERT_NE(c, nullptr);
    vhd_close(c);
    // The switches are global and must be cleared, or the next open would accept the parent
    // because of -O and prove nothing about the repair.
    cmd_switches = 0;
    c = vhd_open(file("c.vhd").c_str(), "rb");
    ASSERT_NE(c, nullptr);
    vhd_close(c);
}

// Merging a chain's child deletes the child and leaves the parent with the
// merged data.
TEST_F(Differencing, MergeIntoTheParent)
{
    make_parent(dir_ / "p.vhd");
    VHD_HANDLE *c = make_child(dir_ / "c.vhd", dir_ / "p.vhd");
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> mine = pattern(3, 512, 0xA0);
    // Sector 8202 is in block 2, which the parent has never allocated, so the merge has to add a
    // block there. The next write goes to block 0, which both have.
    ASSERT_EQ(write_at(c, 2 * 4096 + 10, mine), SCPE_OK);   // a block the parent lacks
    ASSERT_EQ(write_at(c, 3, mine), SCPE_OK);
    vhd_close(c);
    char *parent_name = nullptr;
    testing::internal::CaptureStdout();
    VHD_HANDLE *p = vhd_merge(file("c.vhd").c_str(), &parent_name);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(parent_name, file("p.vhd").c_str());
    // The progress counts the blocks that the child holds and not the size of the disk. It has two
    // of 2 MB each, so the first is 50% and the second 100%.
    EXPECT_EQ(out, "Merging " + file("c.vhd") + "\ninto " + file("p.vhd") +
                       "\nMerged 2MB.  50% complete.\rMerged 4MB.  100% complete.\r"
                       "Merged 4MB.  100% complete.\n");
    // The merge hands over the name in memory that the caller must free.
    free(parent_name);
    EXPECT_FALSE(fs::exists(dir_ / "c.vhd"));
    std::vector<uint8_t> want = parent_data_;
    memcpy(&want[3 * 512], mine.data(), mine.size());
    EXPECT_TRUE(same_bytes(read_at(p, 0, 16), want));
    EXPECT_TRUE(same_bytes(read_at(p, 2 * 4096 + 10, 3), mine));
    vhd_close(p);
    // A container that is not differencing is not merged.
    errno = 0;
    // The parent is an ordinary dynamic container, so there is nothing it could be merged into.
    EXPECT_EQ(vhd_merge(file("p.vhd").c_str(), &parent_name), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// ---------------------------------------------------------------------------
// Through the disk library

TEST_F(Vhd, AttachCreatesAndDetectsVhd)
{
    CommandResult r = attach("-F DK0 VHD", "new.vhd");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: creating new file\n");
    EXPECT_EQ(show_format(dk(0)), "VHD format");
    // Zero-filled without allocating anything, and named after the drive.
    EXPECT_EQ(fs::file_size(dir_ / "new.vhd"), 1536u + 512 + 512);
    std::vector<uint8_t> data = pattern(4, 512, 0x61);
    // Sectors 2044 to 2047 are the last four of the 2048-sector unit.
    ASSERT_EQ(sim_disk_wrsect(dk(0), 2044, data.data(), nullptr, 4), SCPE_OK);
    EXPECT_EQ(command_status("EXAMINE DK0 0"), SCPE_NOFNC);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    // The detach drops the format set by -F. The next attach names no format, so it has to
    // recognise the container by itself.
    EXPECT_EQ(show_format(dk(0)), "AUTO format");
    ASSERT_EQ(attach_status("DK0", "new.vhd"), SCPE_OK);
    EXPECT_EQ(show_format(dk(0)), "VHD format");
    std::vector<uint8_t> back(4 * 512);
    ASSERT_EQ(sim_disk_rdsect(dk(0), 2044, back.data(), nullptr, 4), SCPE_OK);
    EXPECT_TRUE(same_bytes(back, data));
    // While a VHD is attached, the unit's file pointer is really the container's handle. The cast
    // holds for that format alone.
    VHD_HANDLE *v = reinterpret_cast<VHD_HANDLE *>(dk(0)->file);
    EXPECT_STREQ(vhd_drive_type(v), "DK1");
    // -X makes a fixed container.
    ASSERT_EQ(attach_status("-X -F DK1 VHD", "fixed.vhd"), SCPE_OK);
    // The fixed container has its full size from the start: 2048 sectors of data and the footer.
    EXPECT_EQ(fs::file_size(dir_ / "fixed.vhd"), 2048u * 512 + 512);
}

// A VHD made for another drive type switches the unit to it before sizing.
TEST_F(Vhd, RecordedDriveTypeSwitchesTheUnit)
{
    // DK1 before the type is the unit, and DK4 is the drive type it is set to. The type is
    // recorded in the container when the next attach creates it.
    ASSERT_EQ(command_status("SET DK1 DK4"), SCPE_OK);
    ASSERT_EQ(attach_status("-F DK1 VHD", "dk4.vhd"), SCPE_OK);
    ASSERT_EQ(command_status("DETACH DK1"), SCPE_OK);
    // With autosizing off, the new capacity can come just from the recorded drive type and not
    // from the container's size.
    ASSERT_EQ(command_status("SET DK0 NOAUTOSIZE"), SCPE_OK);
    EXPECT_STREQ(disk_drive_type(dk(0)), "DK1");
    ASSERT_EQ(attach_status("DK0", "dk4.vhd"), SCPE_OK);
    EXPECT_STREQ(disk_drive_type(dk(0)), "DK4");
    EXPECT_EQ(dk(0)->capacity, 8192u);
}

TEST_F(Vhd, NoAutosizeRefusesASmallerVhd)
{
    vhd_close(create(dir_ / "small.vhd", 1000));
    ASSERT_EQ(command_status("SET DK0 NOAUTOSIZE"), SCPE_OK);
    CommandResult r = attach("DK0", "small.vhd");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    // Sizes in this message are in units of 1000 bytes: 1000 sectors are 512000 bytes, shown as
    // 512KB, and the unit's 2048 sectors are 1048576 bytes, shown as 1048KB.
    EXPECT_NE(r.output.find("DK0: non expandable disk container '" + file("small.vhd") +
                            "' is smaller than simulated device (512KB < 1048KB)\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
    // With autosize the unit takes the container's size.
    ASSERT_EQ(command_status("SET DK0 AUTOSIZE"), SCPE_OK);
    ASSERT_EQ(attach_status("DK0", "small.vhd"), SCPE_OK);
    EXPECT_EQ(dk(0)->capacity, 1000u);
}

TEST_F(Vhd, CopyIntoANewVhd)
{
    std::vector<uint8_t> image = pattern(2048, 512, 3);
    write_file(dir_ / "src.img", std::string(image.begin(), image.end()));
    // The new container is named in the command and the source follows as the last file. -V adds
    // the second pass, which compares the copy with the source.
    CommandResult r = attach("-C -V DK0 " + file("copy.vhd"), "src.img");
    ASSERT_EQ(r.status, SCPE_OK) << r.output;
    EXPECT_EQ(r.output, "DK0: creating new virtual disk '" + file("copy.vhd") +
                            "'\n"
                            "DK0: Copied 0MB.  0% complete.\r"
                            "\nDK0: Copied 1MB. Done.\n"
                            "DK0: Verified 0MB.  0% complete.\r"
                            "\nDK0: Verified 1MB. Done.\n");
    EXPECT_EQ(show_format(dk(0)), "VHD format");
    // After the copy the unit is attached to the new container, writable, and no longer to the
    // source.
    EXPECT_STREQ(dk(0)->file_name, file("copy.vhd").c_str());
    EXPECT_FALSE(dk(0)->flags & UNITF_READ_ONLY);
    std::vector<uint8_t> back(2048 * 512);
    ASSERT_EQ(sim_disk_rdsect(dk(0), 0, back.data(), nullptr, 2048), SCPE_OK);
    EXPECT_TRUE(same_bytes(back, image));
    // The source is untouched, and a copy over an existing file is refused
    // with the source left attached read-only.
    EXPECT_EQ(read_file(dir_ / "src.img"), std::string(image.begin(), image.end()));
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    r = attach("-C DK0 " + file("copy.vhd"), "src.img");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_NE(r.output.find("DK0: can't create virtual disk '" + file("copy.vhd") + "'\n"),
              std::string::npos);
    EXPECT_TRUE(dk(0)->flags & UNITF_READ_ONLY);
    EXPECT_STREQ(dk(0)->file_name, file("src.img").c_str());
    // A missing source.
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    r = attach("-C DK0 " + file("other.vhd"), "none.img");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_EQ(r.output, "Can't open source VHD: " + file("none.img") + "\n");
    // The source is opened before the new file is made, so a missing source leaves no empty
    // container behind.
    EXPECT_FALSE(fs::exists(dir_ / "other.vhd"));
    // A copy needs two file names, and one alone is refused.
    EXPECT_EQ(attach_status("-C DK0", "x.vhd"), SCPE_2FARG);
}

TEST_F(Vhd, DifferencingAndMergeSwitches)
{
    ASSERT_EQ(attach_status("-F DK0 VHD", "base.vhd"), SCPE_OK);
    std::vector<uint8_t> base = pattern(8, 512, 0x20);
    ASSERT_EQ(sim_disk_wrsect(dk(0), 0, base.data(), nullptr, 8), SCPE_OK);
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    // The child to be created comes first and the existing parent second; the unit is then
    // attached to the child.
    CommandResult r = attach("-D DK0 " + file("child.vhd"), "base.vhd");
    ASSERT_EQ(r.status, SCPE_OK) << r.output;
    EXPECT_STREQ(dk(0)->file_name, file("child.vhd").c_str());
    std::vector<uint8_t> mine = pattern(2, 512, 0x90);
    // Sectors 3 and 4 go into the child, and base.vhd gets them later through the merge.
    ASSERT_EQ(sim_disk_wrsect(dk(0), 3, mine.data(), nullptr, 2), SCPE_OK);
    std::vector<uint8_t> want = base;
    memcpy(&want[3 * 512], mine.data(), mine.size());
    std::vector<uint8_t> back(8 * 512);
    ASSERT_EQ(sim_disk_rdsect(dk(0), 0, back.data(), nullptr, 8), SCPE_OK);
    EXPECT_TRUE(same_bytes(back, want));
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    r = attach("-M DK0", "child.vhd");
    ASSERT_EQ(r.status, SCPE_OK) << r.output;
    // The merge deletes the child and leaves the unit attached to the parent, where the next read
    // must find the merged sectors.
    EXPECT_STREQ(dk(0)->file_name, file("base.vhd").c_str());
    EXPECT_FALSE(fs::exists(dir_ / "child.vhd"));
    ASSERT_EQ(sim_disk_rdsect(dk(0), 0, back.data(), nullptr, 8), SCPE_OK);
    EXPECT_TRUE(same_bytes(back, want));
    ASSERT_EQ(command_status("DETACH DK0"), SCPE_OK);
    r = attach("-D DK0 " + file("x.vhd"), "none.vhd");
    EXPECT_EQ(bare_status(r.status), SCPE_ARG);
    EXPECT_EQ(r.output, "Unable to create differencing VHD: " + file("x.vhd") + "\n");
    // The base has no parent, so -M has nothing to do and the attach is refused.
    EXPECT_EQ(attach_status("-M DK0", "base.vhd"), SCPE_ARG);
}

// A differencing VHD whose parent is missing is refused, never attached as
// plain data (which a write would corrupt).
TEST_F(Vhd, OrphanedDifferencingVhdIsRefused)
{
    vhd_close(create(dir_ / "p.vhd", 2048));
    vhd_close(vhd_create_differencing(file("c.vhd").c_str(), file("p.vhd").c_str()));
    fs::remove(dir_ / "p.vhd");
    // The child's bytes are kept to show that the failed attach, which also tries other formats,
    // writes nothing into the file.
    std::string before = read_file(dir_ / "c.vhd");
    CommandResult r = attach("DK0", "c.vhd");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_NE(r.output.find("Missing Parent VHD for Differencing VHD: " + file("c.vhd")),
              std::string::npos);
    EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
    // The failed attach must not leave a format set on the unit, or a later attach would use it.
    EXPECT_EQ(show_format(dk(0)), "AUTO format");
    EXPECT_EQ(read_file(dir_ / "c.vhd"), before);
}

// The 2048-byte sectors of DC go to the VHD layer as 512-byte sectors.
TEST_F(Vhd, LargeDeviceSectors)
{
    ASSERT_EQ(attach_status("-F DC VHD", "cd.vhd"), SCPE_OK);
    std::vector<uint8_t> data = pattern(3, 2048, 0x50);
    uint32_t done = 0;
    // One device sector is four container sectors, so sector 1023 starts at 4092 and the three
    // sectors run to 4103. The transfer thus crosses the block boundary at 4096.
    ASSERT_EQ(sim_disk_wrsect(dc(), 1023, data.data(), &done, 3), SCPE_OK);
    // The count is in the device's own sectors, 3 and not 12.
    EXPECT_EQ(done, 3u);
    std::vector<uint8_t> back(3 * 2048);
    ASSERT_EQ(sim_disk_rdsect(dc(), 1023, back.data(), &done, 3), SCPE_OK);
    EXPECT_EQ(done, 3u);
    EXPECT_TRUE(same_bytes(back, data));
    VHD_HANDLE *v = reinterpret_cast<VHD_HANDLE *>(dc()->file);
    std::vector<uint8_t> small(512);
    // 1023 * 4 + 5 is container sector 4097, the second quarter of the second device sector. That
    // device sector was filled with 0x51, so a wrong conversion of the address would show another
    // byte.
    ASSERT_EQ(vhd_read_sectors(v, small.data(), 1, nullptr, 512, 1023 * 4 + 5), SCPE_OK);
    EXPECT_TRUE(same_bytes(small, std::vector<uint8_t>(512, 0x51)));
}

}   // namespace
