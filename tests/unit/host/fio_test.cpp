// The file helpers: byte order of element arrays, file sizes, error texts,
// directory scans and the host file operations behind the host commands.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "host/sim_fio.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own and puts the global byte-order flag back
// afterwards.
class FileHelpers : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) / ("fio_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // Tests clear this flag to play a big-endian host. It is restored here because a failing
        // ASSERT leaves the test body early, and later tests would then run with swapped bytes.
        host_little_endian = true;
        fs::remove_all(dir_);
    }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    // Creates the file or replaces its contents. The stream closes at the end of the statement, so
    // a scan that follows sees the final size.
    void touch(const char *name, const std::string &text = "")
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    fs::path dir_;
};

struct Entry {
    std::string directory, name;
    uint64_t size;
    bool is_directory;
};

// Callback for dir_scan; context is the caller's vector of Entry. The size arrives in two halves,
// and the high one is widened to 64 bits before the shift because shifting a 32-bit value by 32 is
// undefined. Names are copied into strings, so entries stay valid after the scan.
void collect(const char *directory, const char *name, uint32_t low, uint32_t high,
             const FILE_STATUS *status, void *context)
{
    static_cast<std::vector<Entry> *>(context)->push_back(
        {directory, name, (uint64_t{high} << 32) | low, status->is_directory});
}

// Keeps the order in which the callback ran, so comparing the result also checks the sorting.
std::vector<std::string> names_of(const std::vector<Entry> &entries)
{
    std::vector<std::string> names;
    for (const Entry &e : entries)
        names.push_back(e.name);
    return names;
}

TEST_F(FileHelpers, DirScanMatchesWildcardsInNameOrder)
{
    touch("b.txt", "12345");
    touch("a.txt");
    touch("a.dat");
    touch(".hidden");
    touch("a[1].txt");
    fs::create_directory(path("sub"));
    // Names sort by character code: "a.txt" precedes "a[1].txt" because '.' is 0x2E and '[' is
    // 0x5B. A star also takes in the dot file and the directory, while a question mark stands for
    // exactly one character, which leaves "a[1].txt" out of "?.txt".
    struct Case {
        const char *pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*", {".hidden", "a.dat", "a.txt", "a[1].txt", "b.txt", "sub"}},
        {"*.txt", {"a.txt", "a[1].txt", "b.txt"}},
        {"?.txt", {"a.txt", "b.txt"}},
        {"a*", {"a.dat", "a.txt", "a[1].txt"}},
        {"a[1].txt", {"a[1].txt"}},   // brackets are plain characters
        {"*xt", {"a.txt", "a[1].txt", "b.txt"}},
        {"sub", {"sub"}},
    };
    for (const Case &c : cases) {
        std::vector<Entry> found;
        std::string pattern = (dir_ / c.pattern).string();
        EXPECT_EQ(dir_scan(pattern.c_str(), collect, &found), SCPE_OK) << c.pattern;
        EXPECT_EQ(names_of(found), c.names) << c.pattern;
    }
    std::vector<Entry> found;
    dir_scan((dir_ / "*").string().c_str(), collect, &found);
    for (const Entry &e : found) {
        EXPECT_EQ(e.directory, dir_.string() + "/");
        EXPECT_EQ(e.is_directory, e.name == "sub");
        if (e.name == "b.txt") {
            EXPECT_EQ(e.size, 5u);
        }
    }
}

TEST_F(FileHelpers, DirScanWithoutAMatchCallsNothing)
{
    std::vector<Entry> found;
    // Four ways to find nothing give the same status. They share one vector, so a single stray
    // callback from any of them fails the check after the loop.
    for (std::string pattern : {path("none*"), path("missing/*"), std::string(""),
                                path(std::string(600, 'x').c_str())})
        EXPECT_EQ(dir_scan(pattern.c_str(), collect, &found), SCPE_ARG) << pattern;
    EXPECT_TRUE(found.empty());
}

TEST_F(FileHelpers, DirScanOfARelativePatternReportsAnAbsoluteDirectory)
{
    touch("r.txt");
    // The current directory belongs to the whole process. It is put back before the ASSERT that
    // could leave the test, and before TearDown deletes the directory.
    fs::path saved = fs::current_path();
    fs::current_path(dir_);
    std::vector<Entry> found;
    EXPECT_EQ(dir_scan("./r.*", collect, &found), SCPE_OK);
    EXPECT_EQ(dir_scan("r.txt", collect, &found), SCPE_OK);
    fs::current_path(saved);
    ASSERT_EQ(found.size(), 2u);
    // The "." component is dropped; the directory still names the same place.
    EXPECT_EQ(found[0].directory, fs::canonical(dir_).string() + "/");
    EXPECT_EQ(found[1].directory, found[0].directory);
}

TEST_F(FileHelpers, FileSizeKeepsThePosition)
{
    touch("f", std::string(1000, 'x'));
    FILE *f = file_open(path("f").c_str(), "rb");
    ASSERT_TRUE(f);
    // Position 123 is neither the start nor the end, so a size routine that seeks to measure and
    // fails to return is caught.
    fseek(f, 123, SEEK_SET);
    EXPECT_EQ(file_size(f), 1000u);
    EXPECT_EQ(ftell(f), 123);
    fclose(f);
    EXPECT_EQ(file_size(nullptr), 0u);
}

TEST_F(FileHelpers, SwappedWritesOnBothByteOrders)
{
    std::vector<uint16_t> words(100000);
    // The cast keeps the low 16 bits, so the values wrap around. Word 1 is 7 + 0x1200 = 0x1207,
    // whose two bytes differ, so a missing swap shows.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i * 7 + 0x1200);
    // Little-endian host: one plain write.
    FILE *f = file_open(path("le").c_str(), "wb");
    EXPECT_EQ(file_write_swapped(words.data(), 2, words.size(), f), words.size());
    fclose(f);
    // Big-endian host: the elements go out byte-reversed, in chunks, and
    // the caller's array is left alone.
    host_little_endian = false;
    f = file_open(path("be").c_str(), "wb");
    EXPECT_EQ(file_write_swapped(words.data(), 2, words.size(), f), words.size());
    fclose(f);
    EXPECT_EQ(words[1], 0x1207);
    std::ifstream le(path("le"), std::ios::binary), be(path("be"), std::ios::binary);
    std::string a((std::istreambuf_iterator<char>(le)), {}), b((std::istreambuf_iterator<char>(be)), {});
    ASSERT_EQ(a.size(), 200000u);
    ASSERT_EQ(b.size(), 200000u);
    // Each pair of bytes in one file must be the reverse of the pair in the other: on a
    // little-endian machine word 1 is stored as 07 12 in "le" and 12 07 in "be".
    for (size_t i = 0; i < a.size(); i += 2)
        ASSERT_TRUE(a[i] == b[i + 1] && a[i + 1] == b[i]) << i;
    // Reading back on the big-endian host turns them around again.
    std::vector<uint16_t> back(words.size());
    f = file_open(path("be").c_str(), "rb");
    EXPECT_EQ(file_read_swapped(back.data(), 2, back.size(), f), back.size());
    fclose(f);
    EXPECT_EQ(back, words);
    // With an element size or a count of zero there is nothing to write, and the null stream must
    // not matter.
    EXPECT_EQ(file_write_swapped(words.data(), 0, 5, nullptr), 0u);
    EXPECT_EQ(file_write_swapped(words.data(), 2, 0, nullptr), 0u);
}

TEST_F(FileHelpers, SwapRoutines)
{
    uint32_t values[2] = {0x11223344, 0xAABBCCDD};
    EXPECT_EQ(buffer_swap_elements(values, 4, 2), 4u);
    EXPECT_EQ(values[0], 0x11223344u);   // little-endian host: nothing to do
    host_little_endian = false;
    // Bytes are reversed within each 4-byte element while the elements keep their places, so
    // 0x11223344 becomes 0x44332211.
    buffer_swap_elements(values, 4, 2);
    EXPECT_EQ(values[0], 0x44332211u);
    EXPECT_EQ(values[1], 0xDDCCBBAAu);
    uint32_t copy[2];
    // The values are already reversed, so a second swap on the way into the copy restores the
    // original, and the source must stay as it was.
    buffer_copy_swapped(copy, values, 4, 2);
    EXPECT_EQ(copy[0], 0x11223344u);
    EXPECT_EQ(values[0], 0x44332211u);
}

TEST_F(FileHelpers, ErrorTexts)
{
    EXPECT_STREQ(os_error_text(ENOENT), "No such file or directory");
    // 99999 has no system text, so the code is shown in hexadecimal: 99999 is 0x1869F.
    EXPECT_STREQ(os_error_text(99999), "Error Code: 0x1869F");
}

TEST_F(FileHelpers, CopyAndRemove)
{
    touch("src", "data\n");
    std::string error;
    EXPECT_TRUE(host_copy_file(path("src").c_str(), path("dst").c_str(), &error)) << error;
    std::ifstream in(path("dst"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "data\n");
    // A second name of the same file is the same file.
    fs::create_hard_link(path("src"), path("link"));
    EXPECT_FALSE(host_copy_file(path("src").c_str(), path("link").c_str(), &error));
    EXPECT_EQ(error, "Source and destination are the same file");
    // Opening the destination for writing would have truncated the shared contents. The 5 bytes,
    // "data" and a newline, show that the refusal came first.
    EXPECT_EQ(fs::file_size(path("src")), 5u);
    EXPECT_FALSE(host_copy_file(path("none").c_str(), path("x").c_str(), &error));
    EXPECT_EQ(error, "No such file or directory");

    fs::create_directory(path("d"));
    // The directory is empty, so the C library's remove() would delete it on POSIX; this helper
    // must refuse directories.
    EXPECT_NE(host_remove_file(path("d").c_str()), 0);
    EXPECT_TRUE(fs::exists(path("d")));
    EXPECT_EQ(host_remove_file(path("dst").c_str()), 0);
    EXPECT_FALSE(fs::exists(path("dst")));
    EXPECT_TRUE(host_is_directory(path("d").c_str()));
    EXPECT_FALSE(host_is_directory(path("src").c_str()));
}

TEST_F(FileHelpers, TemporaryFileLeavesNothingBehind)
{
    std::string tmpdir = path("tmp");
    fs::create_directory(tmpdir);
    // Points the helper at an empty directory, where any leftover would show. The variable is
    // dropped right after the call, before the ASSERT can leave the test.
    setenv("TMPDIR", tmpdir.c_str(), 1);
    std::string error;
    FILE *f = host_temp_file("tavi", &error);
    unsetenv("TMPDIR");
    ASSERT_TRUE(f) << error;
    // The file is still open here but already has no name in the directory, so nothing needs
    // deleting after the close.
    EXPECT_TRUE(fs::is_empty(tmpdir));
    fputs("text", f);
    // C requires a repositioning call between writing and reading on the same stream.
    rewind(f);
    char buffer[8] = {};
    EXPECT_TRUE(fgets(buffer, sizeof buffer, f));
    EXPECT_STREQ(buffer, "text");
    fclose(f);
}

TEST_F(FileHelpers, ShellExitCodes)
{
    // The result is the exit code itself, not the raw wait status of system(), where an exit code
    // of 3 appears as 768 on Linux.
    EXPECT_EQ(host_run_shell("exit 3"), 3);
    EXPECT_EQ(host_run_shell("true"), 0);
    // $$ is the shell's own process id, so the shell ends by signal 15 and the result follows the
    // shells' convention: 128 + 15 = 143.
    EXPECT_EQ(host_run_shell("kill -TERM $$"), 128 + 15);
}

}   // namespace
