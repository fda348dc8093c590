// File-system probes on small crafted images: ODS-2 and ODS-5, ODS-1 and
// the Ultrix partition label, and how the attach sizes a unit from them.

#include "tests/unit/media/disk_fixture.h"

namespace {

using Probe = DiskTest;

// A disk image of 512-byte blocks with little-endian field writers.
class Image {
public:
    explicit Image(size_t blocks) : bytes_(blocks * 512, 0) {}
    uint8_t *block(size_t n) { return &bytes_[n * 512]; }
    void word(size_t n, size_t offset, uint16_t v)
    {
        block(n)[offset] = static_cast<uint8_t>(v);
        block(n)[offset + 1] = static_cast<uint8_t>(v >> 8);
    }
    void longword(size_t n, size_t offset, uint32_t v)
    {
        word(n, offset, static_cast<uint16_t>(v));
        word(n, offset + 2, static_cast<uint16_t>(v >> 16));
    }
    void text(size_t n, size_t offset, const char *s) { memcpy(block(n) + offset, s, strlen(s)); }
    // The block's checksum of 255 words at 0x1FE (and of 29 at 0x3A).
    void seal(size_t n, bool home = false)
    {
        if (home)
            word(n, 0x3A, ods_word_checksum(block(n), 29));
        word(n, 0x1FE, ods_word_checksum(block(n), 255));
    }
    void save(const fs::path &path) const
    {
        write_file(path, std::string(bytes_.begin(), bytes_.end()));
    }

private:
    std::vector<uint8_t> bytes_;
};

constexpr uint32_t ODS2_BITMAP_LBN = 10;
constexpr uint32_t ODS2_SCB_LBN = 20;

// An ODS-2 (or ODS-5) volume of volume_sectors; the storage control block
// is found through a retrieval pointer of the given form (1, 2 or 3),
// optionally after a placement pointer.
Image ods2_image(uint32_t volume_sectors, uint8_t level = 2, int pointer_form = 1,
                 bool placement = false)
{
    Image img(64);
    img.longword(1, 0x00, 1);
    img.longword(1, 0x04, 2);
    img.longword(1, 0x08, 3);
    img.block(1)[0x0C] = 1;
    img.block(1)[0x0D] = level;
    img.word(1, 0x0E, 1);   // cluster
    img.word(1, 0x10, 2);
    img.word(1, 0x12, 3);
    img.word(1, 0x16, 4);
    img.longword(1, 0x18, ODS2_BITMAP_LBN);
    img.longword(1, 0x1C, 100);   // maximum files
    img.word(1, 0x20, 2);         // bitmap size
    img.word(1, 0x22, 9);         // reserved files
    img.text(1, 0x1D8, "TESTVOLUME  ");
    img.text(1, 0x1F0, "DECFILE11B  ");
    img.seal(1, true);
    size_t header = ODS2_BITMAP_LBN + 2 + 1;
    img.block(header)[1] = 0x28;   // map area at word 0x28
    size_t at = 0x50;
    if (placement) {
        img.word(header, at, 0x0000);
        at += 2;
    }
    switch (pointer_form) {
    case 1:
        img.word(header, at, 0x4000 | ((ODS2_SCB_LBN >> 16) << 8));
        img.word(header, at + 2, ODS2_SCB_LBN & 0xFFFF);
        break;
    case 2:
        img.word(header, at, 0x8000);
        img.word(header, at + 2, ODS2_SCB_LBN & 0xFFFF);
        img.word(header, at + 4, ODS2_SCB_LBN >> 16);
        break;
    default:
        img.word(header, at, 0xC000);
        img.longword(header, at + 4, ODS2_SCB_LBN);
        break;
    }
    img.seal(header);
    img.block(ODS2_SCB_LBN)[0] = 1;
    img.block(ODS2_SCB_LBN)[1] = level;
    img.word(ODS2_SCB_LBN, 2, 1);
    img.longword(ODS2_SCB_LBN, 4, volume_sectors);
    img.seal(ODS2_SCB_LBN);
    return img;
}

Image ods1_image(uint32_t volume_sectors)
{
    Image img(64);
    img.word(1, 0x00, 1);    // bitmap size
    img.word(1, 0x02, 0);    // bitmap LBN, high word first
    img.word(1, 0x04, 10);
    img.word(1, 0x06, 50);   // maximum files
    img.word(1, 0x08, 1);    // storage bitmap cluster
    img.word(1, 0x0C, 0x101);
    img.text(1, 0x0E, "ODSONEVOL   ");
    img.text(1, 0x1F0, "DECFILE11A  ");
    img.seal(1, true);
    size_t header = 10 + 1 + 1;
    uint8_t m = 0x17;
    img.block(header)[1] = m;
    img.block(header)[0x0A + 2 * m] = 0;   // storage control block LBN 0:15
    img.word(header, 0x0C + 2 * m, 15);
    img.seal(header);
    img.block(15)[3] = 1;   // one bitmap block entry, then the size
    img.word(15, 4 + 4, static_cast<uint16_t>(volume_sectors >> 16));
    img.word(15, 4 + 6, static_cast<uint16_t>(volume_sectors));
    return img;
}

void add_ultrix_label(Image &img, const std::vector<std::pair<uint32_t, uint32_t>> &partitions)
{
    img.longword(31, 0x1B8, 0x32957);
    img.longword(31, 0x1BC, 1);
    for (size_t i = 0; i < partitions.size(); ++i) {
        img.longword(31, 0x1C0 + 8 * i, partitions[i].first);
        img.longword(31, 0x1C4 + 8 * i, partitions[i].second);
    }
}

TEST_F(Probe, WordChecksum)
{
    uint8_t block[8] = {1, 0, 0xFF, 0xFF, 2, 0, 9, 9};
    EXPECT_EQ(ods_word_checksum(block, 3), 2u);   // 1 + 0xFFFF + 2, in 16 bits
}

TEST_F(Probe, Ods2VolumeSizesTheUnit)
{
    ods2_image(5000).save(dir_ / "ods2.img");
    CommandResult r = attach("DK0", "ods2.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: '" + file("ods2.img") +
                            "' Contains ODS2 File system\n"
                            "DK0: Volume Name: TESTVOLUME   Format: DECFILE11B   Sectors In "
                            "Volume: 5000\n");
    EXPECT_EQ(dk(0)->capacity, 5000u);   // larger than the 64-block file
    quiet_mode = true;
    EXPECT_EQ(ods2_volume_size(dk(0)), 5000 * 512);
    EXPECT_EQ(dk(0)->capacity, 5000u);   // the probe puts the capacity back
    EXPECT_EQ(ods1_volume_size(dk(0)), -1);
    EXPECT_EQ(ultrix_label_size(dk(0)), -1);
}

TEST_F(Probe, Ods2PointerFormsAndOds5)
{
    struct Case {
        uint8_t level;
        int form;
        bool placement;
    };
    const Case cases[] = {{2, 1, false}, {2, 2, false}, {2, 3, false}, {5, 1, true}, {2, 3, true}};
    for (const Case &c : cases) {
        ods2_image(777, c.level, c.form, c.placement).save(dir_ / "v.img");
        quiet_mode = true;
        ASSERT_EQ(attach_status("DK1", "v.img"), SCPE_OK);
        EXPECT_EQ(disk_probe_filesystem_size(dk(1)), 777 * 512) << c.form;
        ASSERT_EQ(command_status("DETACH DK1"), SCPE_OK);
    }
}

TEST_F(Probe, NoAutosizeRefusesALargerFileSystem)
{
    ods2_image(5000).save(dir_ / "ods2.img");
    ASSERT_EQ(command_status("SET DK0 NOAUTOSIZE"), SCPE_OK);
    CommandResult r = attach("DK0", "ods2.img");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    EXPECT_NE(r.output.find("DK0: The file system on the disk " + file("ods2.img") +
                            " is larger than simulated device (2560KB > 1048KB)\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(dk(0)->flags & UNITF_ATTACHED);
}

// A valid home block with a damaged storage control block is no ODS-2
// volume; the ODS-1 and Ultrix probes then run.
TEST_F(Probe, DamagedStorageControlBlockFallsThrough)
{
    Image img = ods2_image(5000);
    img.block(ODS2_SCB_LBN)[0x1FE] ^= 1;
    add_ultrix_label(img, {{100, 0}, {50, 200}, {10, 240}, {0, 0}});
    img.save(dir_ / "mixed.img");
    CommandResult r = attach("DK0", "mixed.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK0: '" + file("mixed.img") +
                            "' Contains Ultrix partitions\n"
                            "Partition with highest sector: b, Sectors On Disk: 250\n");
    quiet_mode = true;
    EXPECT_EQ(ods2_volume_size(dk(0)), -1);
    EXPECT_EQ(disk_probe_filesystem_size(dk(0)), 250 * 512);
    EXPECT_EQ(dk(0)->capacity, 250u);   // larger than the 64-block file
}

TEST_F(Probe, UltrixLabel)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> partitions;
        int64_t size;
    };
    const Case cases[] = {
        {{}, 0},                                    // all empty: 0 bytes, still a label
        {{{10, 0}, {10, 0}, {5, 5}}, 10 * 512},     // a tie keeps the first
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {4000, 96}}, 4096 * 512},
        {{{0xFFFFFFFF, 2}}, 1 * 512},               // the sum is 32-bit
    };
    for (const Case &c : cases) {
        Image img(64);
        add_ultrix_label(img, c.partitions);
        img.save(dir_ / "u.img");
        quiet_mode = true;
        ASSERT_EQ(attach_status("DK2", "u.img"), SCPE_OK);
        EXPECT_EQ(ultrix_label_size(dk(2)), c.size);
        EXPECT_EQ(disk_probe_filesystem_size(dk(2)), c.size);
        ASSERT_EQ(command_status("DETACH DK2"), SCPE_OK);
    }
    // Only the right magic and validity words make a label.
    Image img(64);
    add_ultrix_label(img, {{10, 0}});
    img.longword(31, 0x1BC, 2);
    img.save(dir_ / "u.img");
    quiet_mode = true;
    ASSERT_EQ(attach_status("DK2", "u.img"), SCPE_OK);
    quiet_mode = false;
    EXPECT_EQ(disk_probe_filesystem_size(dk(2)), -1);
}

TEST_F(Probe, Ods1Volume)
{
    ods1_image(3000).save(dir_ / "ods1.img");
    CommandResult r = attach("DK3", "ods1.img");
    ASSERT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.output, "DK3: '" + file("ods1.img") +
                            "' Contains an ODS1 File system\n"
                            "DK3: Volume Name: ODSONEVOL    Format: DECFILE11A   Sectors In "
                            "Volume: 3000\n");
    EXPECT_EQ(dk(3)->capacity, 3000u);
}

// Devices with sectors larger than a block see the same volume.
TEST_F(Probe, LargeSectorDevice)
{
    ods2_image(5000).save(dir_ / "cd.img");
    quiet_mode = true;
    ASSERT_EQ(attach_status("-R DC", "cd.img"), SCPE_OK);
    EXPECT_EQ(ods2_volume_size(dc()), 5000 * 512);
    EXPECT_EQ(dc()->capacity, 5000u * 512);   // bytes
}

}   // namespace
