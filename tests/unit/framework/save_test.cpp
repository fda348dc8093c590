// SAVE, RESTORE and GET over the stand-in machine: a round trip of
// registers, unit state, schedules, attached files and memory; files of the
// older layouts; damaged and truncated files; the attachment checks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/scp_save.h"
#include "framework/scp_setshow.h"
#include "framework/sim_event.h"
#include "tests/unit/command_runner.h"
#include "tests/unit/test_machine.h"

extern const char *const build_git_commit_id;

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// command opens the file. Existing contents are replaced.
void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A state file built by hand, little-endian whatever the host.
struct StateFile {
    std::string bytes;
    // Text fields end in a newline and carry no length. An empty line is therefore a value of its
    // own: no logical name, no file name, or the end of the register or device list.
    StateFile &line(const std::string &text)
    {
        bytes += text;
        bytes += '\n';
        return *this;
    }
    // The lowest byte goes first: le(0x0102, 2) appends 02, then 01. Like the other builders it
    // returns the object, so a record can be written as one chain.
    StateFile &le(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(v >> (8 * i));
        return *this;
    }
    StateFile &u32(uint32_t v) { return le(v, 4); }
    StateFile &u64(uint64_t v) { return le(v, 8); }
    // The bit pattern of the double is copied unchanged. V3.0 files hold the clock in this form,
    // the later layouts as text.
    StateFile &f64(double v)
    {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        return le(bits, 8);
    }
};

// EXM's memory for these tests: 3000 bytes behind its examine and deposit
// routines, and a memory-size routine that accepts up to 3000.
uint8_t memory[3000];
// An access without SWMASK_RESTORE gets SCPE_NXM, so the round trips also prove that SAVE passes
// that switch when it examines memory.
sim_status memory_examine(sim_value *value, sim_addr addr, UNIT *, int32_t switches)
{
    if (addr >= sizeof memory || !(switches & SWMASK_RESTORE))
        return SCPE_NXM;
    *value = memory[addr];
    return SCPE_OK;
}
// The same switch is needed on the way back. The value is cut to one byte.
sim_status memory_deposit(sim_value value, sim_addr addr, UNIT *, int32_t switches)
{
    if (addr >= sizeof memory || !(switches & SWMASK_RESTORE))
        return SCPE_NXM;
    memory[addr] = static_cast<uint8_t>(value);
    return SCPE_OK;
}
sim_status memory_size(UNIT *unit, int32_t value, const char *, void *)
{
    // The sign is tested before the cast, because a negative number would turn into a huge size_t.
    if (value <= 0 || static_cast<size_t>(value) > sizeof memory)
        return SCPE_ARG;
    // The new size has to be stored here: RESTORE judges success by the unit's capacity and not
    // just by the status, as MemorySizeFollowsTheFile checks.
    unit->capacity = static_cast<uint64_t>(value);
    return SCPE_OK;
}

// 64-bit memory words, to check the two-word form of wide elements.
uint64_t wide_memory[4];
// Addresses count bytes and a word takes eight of them, so address 24 is wide_memory[3] and 32 is
// the first one refused.
sim_status wide_examine(sim_value *value, sim_addr addr, UNIT *, int32_t)
{
    if (addr / 8 >= 4)
        return SCPE_NXM;
    *value = wide_memory[addr / 8];
    return SCPE_OK;
}
sim_status wide_deposit(sim_value value, sim_addr addr, UNIT *, int32_t)
{
    if (addr / 8 >= 4)
        return SCPE_NXM;
    wide_memory[addr / 8] = value;
    return SCPE_OK;
}

// Stands where the next unit number would be and ends a device's unit records. The register
// records follow it.
constexpr uint32_t END_OF_UNITS = 0xFFFFFFFFu;

// n must be 0 to 8, the units that RZ has; there is no check.
UNIT *rz(int n)
{
    return &test_rz_dev.units[n];
}
UNIT *exm()
{
    return test_exm_dev.units;
}

// Gives each test its own directory, a known save name and EXM as byte memory, and undoes this
// afterwards. Tests drive SAVE and RESTORE through the command interpreter with run() and save(),
// so switches and printed messages are covered too.
class SaveRestore : public testing::Test {
protected:
    void SetUp() override
    {
        // Saving checks that it runs on the simulator's thread and ends the program otherwise, so
        // the thread running the test is named as that thread.
        simulator_thread = pthread_self();
        event_queue_startup();
        // The test name and a random number keep repeated or parallel runs out of each other's
        // directory.
        dir_ = fs::path(testing::TempDir()) /
               ("save_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        saved_name_ = save_name;
        // SAVE writes this name as the second line of the file, and RESTORE refuses a file with
        // another one. header() has to use the same text.
        save_name = "TESTVAX";
        quiet_mode = false;
        cmd_switches = 0;
        // EXM becomes a memory device of 3000 bytes.
        memset(memory, 0, sizeof memory);
        test_exm_dev.examine = memory_examine;
        test_exm_dev.deposit = memory_deposit;
        test_exm_dev.mem_size = memory_size;
        test_exm_dev.flags |= DEVF_DYN_MEMORY;
        // Assigned, not or-ed, so EXM starts each test without leftover flags such as an
        // attachment.
        exm()->flags = UNITF_FIX_CAPACITY;
        exm()->capacity = sizeof memory;
    }
    void TearDown() override
    {
        // Units are detached and taken off the event queue before the snapshot is put back.
        // Restoring the flags and links first could lose track of an open file or a queued unit.
        cmd_switches = SWMASK_DETACH_QUIET;
        for (DEVICE **d = device_list; *d; ++d)
            for (uint32_t i = 0; i < (*d)->unit_count; ++i) {
                UNIT *unit = &(*d)->units[i];
                if (unit->flags & UNITF_ATTACHED)
                    unit_detach_file(unit);
                // A unit counts as queued when its next link is set.
                if (unit->next)
                    event_cancel(unit);
            }
        cmd_switches = 0;
        snapshot_.restore();
        save_name = saved_name_;
        fs::remove_all(dir_);
    }

    std::string path(const char *name) const { return (dir_ / name).string(); }
    // The command may bring its own switches, as in "RESTORE -F"; the file's full path is appended
    // after them.
    CommandResult run(const char *command, const char *name)
    {
        return run_command((std::string(command) + " " + path(name)).c_str());
    }
    sim_status save(const char *name = "state.sav") { return bare_status(run("SAVE", name).status); }
    // Just the first two lines, which the tested layouts share. Tests add the lines that belong to
    // the version they build.
    std::string header(const char *version = "V4.0") const
    {
        return std::string(version) + "\nTESTVAX\n";
    }
    // SAVE's commit line holds eight characters of the id. The format cuts longer ids, so a file
    // built with this line restores without the commit warning.
    static std::string commit_line()
    {
        char text[64];
        snprintf(text, sizeof text, "git commit id: %8.8s", build_git_commit_id);
        return text;
    }

    fs::path dir_;

private:
    // Constructed with the fixture, before SetUp changes EXM, so that restoring it in TearDown
    // also undoes those changes.
    MachineSnapshot snapshot_;
    const char *saved_name_ = nullptr;
};

// The state every round trip sets up and then checks.
struct MachineState {
    uint32_t pc, r0, fd_word;
    uint64_t wide;
    uint16_t array[4];
    uint32_t circular[4];
    uint8_t fit;
    uint32_t pair_b[3];
    uint32_t exm_r5;
    uint8_t memory_sample[3];
    uint32_t rz_flags_private;
    int32_t rz_words[4];
    int32_t rz_wait, rz_buf;
    uint64_t rz_position;

    static MachineState take()
    {
        MachineState s{};
        s.pc = test_cpu_pc;
        s.r0 = test_cpu_r0;
        s.wide = test_cpu_wide;
        memcpy(s.array, test_cpu_array, sizeof s.array);
        memcpy(s.circular, test_cpu_circular, sizeof s.circular);
        s.fit = test_cpu_fit;
        for (int i = 0; i < 3; ++i)
            s.pair_b[i] = test_cpu_pairs[i].b;
        s.exm_r5 = test_exm_r[5];
        // With blocks of 1024 elements, offsets 0, 1500 and 2999 fall into the first, the second
        // and the last, shorter block.
        s.memory_sample[0] = memory[0];
        s.memory_sample[1] = memory[1500];
        s.memory_sample[2] = memory[2999];
        // Only the upper half of the flags is compared.
        s.rz_flags_private = rz(5)->flags & 0xFFFF0000u;
        s.rz_words[0] = rz(4)->dev_word1;
        s.rz_words[1] = rz(4)->dev_word2;
        s.rz_words[2] = rz(4)->dev_word3;
        s.rz_words[3] = rz(4)->dev_word4;
        s.rz_wait = rz(4)->wait;
        s.rz_buf = rz(4)->buf;
        s.rz_position = rz(8)->position;
        s.fd_word = static_cast<uint32_t>(test_fd_dev.units[1].dev_word1);
        return s;
    }
    bool operator==(const MachineState &) const = default;
};

// Fills the sampled state with values derived from the seed, so that machines set with different
// small seeds compare unequal.
void set_machine(uint32_t seed)
{
    test_cpu_pc = 0x1000 + seed;
    test_cpu_r0 = 0xDEAD0000 + seed;
    test_cpu_wide = 0x1122334455667788ull + seed;
    for (int i = 0; i < 4; ++i) {
        // Masked to the 12 bits ARR can hold; seed 1 gives 0x001, 0x101, 0x201 and 0x301.
        test_cpu_array[i] = static_cast<uint16_t>((0x100 * i + seed) & 0xFFF);
        test_cpu_circular[i] = 0xC0 + seed + i;
        // There are three pairs for four rounds: i = 3 wraps to pair 0 and leaves 0xB3 + seed
        // there.
        test_cpu_pairs[i % 3].b = 0xB0 + seed + i;
    }
    test_cpu_fit = static_cast<uint8_t>(0x5A + seed);
    test_exm_r[5] = 0x55 + seed;
    for (size_t i = 0; i < sizeof memory; ++i)
        memory[i] = static_cast<uint8_t>(i * 7 + seed);
    // The low 16 flag bits are kept and the upper half is replaced: seed 1 stores 0x21 there,
    // giving 0x210000.
    rz(5)->flags = (rz(5)->flags & 0xFFFFu) | ((0x20 + seed) << 16);
    rz(4)->dev_word1 = static_cast<int32_t>(seed);
    // A negative value and the largest positive one show that signed words survive being stored as
    // 32 unsigned bits.
    rz(4)->dev_word2 = -static_cast<int32_t>(seed);
    rz(4)->dev_word3 = 0x7FFFFFFF;
    rz(4)->dev_word4 = static_cast<int32_t>(seed * 3);
    rz(4)->wait = static_cast<int32_t>(seed + 11);
    rz(4)->buf = static_cast<int32_t>(seed + 12);
    rz(8)->position = 4096 + seed;
    test_fd_dev.units[1].dev_word1 = static_cast<int32_t>(seed + 40);
}

TEST_F(SaveRestore, RoundTripOfRegistersUnitsMemoryAndSchedules)
{
    set_machine(1);
    MachineState saved = MachineState::take();
    write_file(dir_ / "disk2.img", std::string(1024, 'x'));
    write_file(dir_ / "disk3.img", std::string(512, 'y'));
    ASSERT_EQ(command_status(("ATTACH RZ2 " + path("disk2.img")).c_str()), SCPE_OK);
    // Attached read-only, which RESTORE has to repeat: RZ3 is detached before the restore, so the
    // mode can come only from the file.
    ASSERT_EQ(command_status(("ATTACH -R RZ3 " + path("disk3.img")).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("ASSIGN RZ DISK"), SCPE_OK);
    test_rz_dev.flags |= 1u << 20;
    // sim_interval counts down, so subtracting from it moves the clock forward by the same amount.
    sim_interval -= 12345;   // the machine ran 12345 instructions
    ASSERT_EQ(sim_clock_now(), 12345.0);
    event_schedule(rz(4), 500);
    ASSERT_EQ(save(), SCPE_OK);

    // Change everything, then restore.
    set_machine(2);
    // The attachments are changed in two ways: RZ3 has to be attached again, and RZ2 has to be
    // moved from other.img back to disk2.img.
    ASSERT_EQ(command_status("DETACH RZ3"), SCPE_OK);
    write_file(dir_ / "other.img", std::string(512, 'z'));
    ASSERT_EQ(command_status(("ATTACH RZ2 " + path("other.img")).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("DEASSIGN RZ"), SCPE_OK);
    test_rz_dev.flags &= ~(1u << 20);
    event_cancel(rz(4));
    // A unit that was idle when the file was saved is now queued, so RESTORE must also cancel
    // events, not just add them.
    event_schedule(rz(6), 9);
    sim_interval -= 1000;
    // Guards the test itself: if nothing had changed, the comparison after RESTORE would prove
    // nothing.
    ASSERT_NE(MachineState::take(), saved);

    CommandResult r = run("RESTORE", "state.sav");
    ASSERT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    // The message says DISK, not RZ, so the logical name is already back when the files are
    // attached.
    EXPECT_EQ(r.output, "DISK: unit is read only\n");   // RZ3 again read-only
    EXPECT_EQ(MachineState::take(), saved);
    EXPECT_EQ(sim_clock_now(), 12345.0);
    // A unit scheduled for 500 reads as 501, which leaves 0 to mean not scheduled.
    EXPECT_EQ(event_time_left(rz(4)), 501);
    EXPECT_EQ(event_time_left(rz(6)), 0);   // not scheduled in the file
    ASSERT_NE(test_rz_dev.logical_name, nullptr);
    EXPECT_STREQ(test_rz_dev.logical_name, "DISK");
    EXPECT_TRUE(test_rz_dev.flags & (1u << 20));
    ASSERT_TRUE(rz(2)->flags & UNITF_ATTACHED);
    EXPECT_EQ(std::string(rz(2)->file_name), path("disk2.img"));
    EXPECT_FALSE(rz(2)->flags & UNITF_READ_ONLY);
    ASSERT_TRUE(rz(3)->flags & UNITF_ATTACHED);
    EXPECT_EQ(std::string(rz(3)->file_name), path("disk3.img"));
    EXPECT_TRUE(rz(3)->flags & UNITF_READ_ONLY);

    // GET is RESTORE.
    set_machine(3);
    // The first restore left its attachments and schedule in place, so this also restores over a
    // machine that already matches the file.
    ASSERT_EQ(bare_status(run("GET", "state.sav").status), SCPE_OK);
    EXPECT_EQ(MachineState::take(), saved);
}

TEST_F(SaveRestore, ZeroBlocksAreOneNegativeCount)
{
    for (size_t i = 0; i < sizeof memory; ++i)
        memory[i] = 1;
    ASSERT_EQ(save("full.sav"), SCPE_OK);
    memset(memory + 1024, 0, 1024);   // exactly the second block
    ASSERT_EQ(save("hole.sav"), SCPE_OK);
    // 3000 bytes make blocks of 1024, 1024 and 952 elements. A block of zeros is stored as its
    // count alone, so the file shrinks by exactly the 1024 data bytes.
    EXPECT_EQ(fs::file_size(dir_ / "full.sav") - fs::file_size(dir_ / "hole.sav"), 1024u);
    memset(memory + 1024, 0, 1023);   // one value short of a zero block
    // The last value of the block is nonzero, so the whole block has to be stored and the size is
    // that of the full file.
    memory[2047] = 1;
    ASSERT_EQ(save("near.sav"), SCPE_OK);
    EXPECT_EQ(fs::file_size(dir_ / "near.sav"), fs::file_size(dir_ / "full.sav"));

    ASSERT_EQ(save("hole.sav"), SCPE_OK);
    std::vector<uint8_t> expected(memory, memory + sizeof memory);
    // 0xEE does not occur in the expected bytes, so an element that RESTORE skipped would show,
    // and zeros have to be deposited as well.
    memset(memory, 0xEE, sizeof memory);
    ASSERT_EQ(bare_status(run("RESTORE", "hole.sav").status), SCPE_OK);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory));
}

TEST_F(SaveRestore, WideMemoryElementsAreTwoWords)
{
    // A width of 64 bits and an address step of 8 make the capacity of 32 four elements, at
    // addresses 0, 8, 16 and 24.
    test_exm_dev.data_width = 64;
    test_exm_dev.addr_step = 8;
    test_exm_dev.examine = wide_examine;
    test_exm_dev.deposit = wide_deposit;
    exm()->capacity = 32;
    wide_memory[0] = 0x0102030405060708ull;
    wide_memory[3] = 0xF0E0D0C0B0A09080ull;
    ASSERT_EQ(save(), SCPE_OK);
    std::string bytes = read_file(dir_ / "state.sav");
    // Low word first, each little-endian.
    EXPECT_NE(bytes.find(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)), std::string::npos);
    // Cleared so that the values checked below can only come from the file.
    wide_memory[0] = wide_memory[3] = 0;
    ASSERT_EQ(bare_status(run("RESTORE", "state.sav").status), SCPE_OK);
    EXPECT_EQ(wide_memory[0], 0x0102030405060708ull);
    EXPECT_EQ(wide_memory[3], 0xF0E0D0C0B0A09080ull);
}

TEST_F(SaveRestore, MemorySizeFollowsTheFile)
{
    exm()->capacity = 128;
    memory[127] = 9;
    ASSERT_EQ(save(), SCPE_OK);
    // The file says 128 while the machine has 256, so RESTORE has to call the memory-size routine
    // before it deposits memory.
    exm()->capacity = 256;
    memory[127] = 0;
    CommandResult r = run("RESTORE", "state.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_OK);
    EXPECT_EQ(r.output, "Memory size changed: EXM0 = 128B\n");
    EXPECT_EQ(exm()->capacity, 128u);
    EXPECT_EQ(memory[127], 9);

    // Without the memory-size flag, or when the routine refuses, nothing moves.
    exm()->capacity = 256;
    // Without this flag RESTORE must not resize, and it reports the mismatch instead of loading
    // memory of the wrong size.
    test_exm_dev.flags &= ~DEVF_DYN_MEMORY;
    r = run("RESTORE", "state.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_INCOMP);
    EXPECT_EQ(r.output, "Can't change memory size: EXM0\n");
    EXPECT_EQ(exm()->capacity, 256u);
    test_exm_dev.flags |= DEVF_DYN_MEMORY;
    exm()->capacity = 3000;
    ASSERT_EQ(save(), SCPE_OK);
    // A routine that returns SCPE_OK without touching the capacity. RESTORE has to compare the
    // capacity afterwards: it is still 100, but the file needs 3000.
    test_exm_dev.mem_size = [](UNIT *, int32_t, const char *, void *) { return SCPE_OK; };
    exm()->capacity = 100;   // "accepted" but the size stays: refused too
    EXPECT_EQ(bare_status(run("RESTORE", "state.sav").status), SCPE_INCOMP);
}

TEST_F(SaveRestore, MemoryOfAFileUnitIsRefused)
{
    std::string text = header() + "64b data\n64b addresses\nx\n0\n";
    StateFile f{text};
    // A device record starts with its name, logical name and flags; the unit record follows,
    // beginning with the unit number.
    f.u32(0).line(commit_line()).line("RZ").line("").u32(0);
    // The last field is the memory size. 16 claims memory contents for RZ0, which is a file unit,
    // so the restore stops with a message before any block is read.
    f.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0)
        .u32(0).u64(100).line("0").u64(0).line("").u64(16);
    write_file(dir_ / "bad.sav", f.bytes);
    CommandResult r = run("RESTORE", "bad.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_INCOMP);
    EXPECT_EQ(r.output, "Can't restore memory: RZ0\n");
}

TEST_F(SaveRestore, BufferedUnitIsWrittenToItsFileFirst)
{
    write_file(dir_ / "mem.img", std::string(32, '\0'));
    ASSERT_EQ(command_status(("ATTACH MEM " + path("mem.img")).c_str()), SCPE_OK);
    // The pointer into the unit's buffer is used again after SAVE, so this also relies on SAVE
    // leaving the buffer allocated.
    auto words = static_cast<uint16_t *>(test_mem_dev.units[0].file_buffer);
    // Words go to the file low byte first: 0x4241 becomes 41 42, "AB". Word 15 lands at byte
    // offset 30.
    words[0] = 0x4241;
    words[15] = 0x5A59;
    ASSERT_EQ(save(), SCPE_OK);
    // Read before DETACH, so the data must have been written by SAVE itself.
    std::string image = read_file(dir_ / "mem.img");
    ASSERT_EQ(image.size(), 32u);
    EXPECT_EQ(image.substr(0, 2), "AB");
    EXPECT_EQ(image.substr(30, 2), "YZ");
    // Still attached, and the file still takes writes.
    EXPECT_TRUE(test_mem_dev.units[0].flags & UNITF_ATTACHED);
    words[1] = 0x4443;
    ASSERT_EQ(command_status("DETACH MEM"), SCPE_OK);
    EXPECT_EQ(read_file(dir_ / "mem.img").substr(0, 4), "ABCD");
}

TEST_F(SaveRestore, CommandErrors)
{
    EXPECT_EQ(command_status("SAVE"), SCPE_2FARG);
    EXPECT_EQ(command_status("SAVE -!"), SCPE_INVSW);
    // Trailing blanks don't count as an argument.
    EXPECT_EQ(command_status("RESTORE   "), SCPE_2FARG);
    EXPECT_EQ(command_status("GET -! x"), SCPE_INVSW);
    EXPECT_EQ(bare_status(run("SAVE", "no/such/dir/x.sav").status), SCPE_OPENERR);
    EXPECT_EQ(bare_status(run("RESTORE", "missing.sav").status), SCPE_OPENERR);
    // This Linux device opens normally but fails each write for lack of space, so SAVE has to
    // notice errors while writing or closing. Hosts without it skip the check.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(command_status("SAVE /dev/full"), SCPE_IOERR);
    }
}

TEST_F(SaveRestore, HeaderErrorsChangeNothing)
{
    // The file gets 0x77 and the live register 0x99 below, so a restore that went past the header
    // would change PC.
    test_cpu_pc = 0x77;
    write_file(dir_ / "disk.img", std::string(512, 'x'));
    ASSERT_EQ(command_status(("ATTACH RZ1 " + path("disk.img")).c_str()), SCPE_OK);
    ASSERT_EQ(save(), SCPE_OK);
    std::string good = read_file(dir_ / "state.sav");
    test_cpu_pc = 0x99;

    struct Case {
        std::string from, to;
        sim_status status;
        const char *message;
    };
    const Case cases[] = {
        {"V4.0\n", "V9.9\n", SCPE_INCOMP, "Invalid file version: V9.9\n"},
        {"TESTVAX\n", "OTHERVAX\n", SCPE_INCOMP, "Wrong system type: OTHERVAX\n"},
        {"64b data\n", "32b data\n", SCPE_INCOMP,
         "Incompatible integer size, save file = 32b data\n"},
        {"64b addresses\n", "32b addresses\n", SCPE_INCOMP,
         "Incompatible address size, save file = 32b addresses\n"},
    };
    for (const Case &c : cases) {
        std::string bad = good;
        // The first match is the header line itself, as the header opens the file. The replacement
        // may have another length, since the header is read line by line.
        bad.replace(bad.find(c.from), c.from.size(), c.to);
        write_file(dir_ / "bad.sav", bad);
        CommandResult r = run("RESTORE", "bad.sav");
        EXPECT_EQ(bare_status(r.status), c.status) << c.to;
        EXPECT_EQ(r.output, c.message);
        EXPECT_EQ(test_cpu_pc, 0x99u);
        // Header errors are found before RESTORE detaches anything, so the user keeps the running
        // setup.
        EXPECT_TRUE(rz(1)->flags & UNITF_ATTACHED) << c.to;
    }
}

TEST_F(SaveRestore, EveryTruncationIsAnIoErrorAndNeverReattaches)
{
    write_file(dir_ / "disk.img", std::string(512, 'x'));
    ASSERT_EQ(command_status(("ATTACH RZ1 " + path("disk.img")).c_str()), SCPE_OK);
    set_machine(5);
    // The loop runs one RESTORE for each byte of the file, so its size decides how long the test
    // takes.
    exm()->capacity = 100;   // keeps the file small
    ASSERT_EQ(save(), SCPE_OK);
    std::string good = read_file(dir_ / "state.sav");
    write_file(dir_ / "other.img", std::string(512, 'o'));
    std::string other = "ATTACH RZ1 " + path("other.img");
    // Runs up to one byte less than the whole file. Length 0 is included, so an empty file is an
    // I/O error too.
    for (size_t length = 0; length < good.size(); ++length) {
        write_file(dir_ / "cut.sav", good.substr(0, length));
        // Repeated each round because the RESTORE before may have detached RZ1.
        ASSERT_EQ(command_status(other.c_str()), SCPE_OK);
        CommandResult r = run("RESTORE", "cut.sav");
        ASSERT_EQ(bare_status(r.status), SCPE_IOERR) << "cut at " << length << ": " << r.output;
        // Detached once past the header, but never attached to the saved file.
        if (rz(1)->flags & UNITF_ATTACHED) {
            // disk.img is the name in the saved file. Files are attached again only after
            // everything has been read, so a cut file must not get that far.
            ASSERT_EQ(std::string(rz(1)->file_name), path("other.img")) << "cut at " << length;
        }
    }
}

TEST_F(SaveRestore, TruncationLeavesLaterDevicesUntouched)
{
    set_machine(5);
    ASSERT_EQ(save(), SCPE_OK);
    std::string good = read_file(dir_ / "state.sav");
    set_machine(6);
    // Cut inside EXM's memory: CPU (first) is restored, FD (after EXM) is not.
    size_t exm_record = good.find("\nEXM\n");
    ASSERT_NE(exm_record, std::string::npos);
    write_file(dir_ / "cut.sav", good.substr(0, exm_record + 200));
    EXPECT_EQ(bare_status(run("RESTORE", "cut.sav").status), SCPE_IOERR);
    // State is applied as it is read and is not rolled back: PC has seed 5's value from the file,
    // while FD still has 6 + 40 = 46.
    EXPECT_EQ(test_cpu_pc, 0x1005u);
    EXPECT_EQ(test_fd_dev.units[1].dev_word1, 46);
}

TEST_F(SaveRestore, DamagedFilesEndCleanly)
{
    set_machine(7);
    exm()->capacity = 64;
    ASSERT_EQ(save(), SCPE_OK);
    std::string good = read_file(dir_ / "state.sav");
    // Every byte changed in turn: RESTORE finishes with some status, and
    // a memory block that no writer makes is refused.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Exclusive-or with a nonzero value changes the byte whatever it was, so no round tests
        // the intact file.
        bad[i] = static_cast<char>(bad[i] ^ 0x5A);
        write_file(dir_ / "bad.sav", bad);
        // The result is ignored on purpose, since some changed bytes still make a valid file. What
        // counts is that the command returns.
        run("RESTORE", "bad.sav");
        cmd_switches = SWMASK_DETACH_QUIET;
        // A changed flag word or time can leave units disabled or queued. That is undone here so
        // that one round doesn't affect the next.
        for (DEVICE **d = device_list; *d; ++d)
            for (uint32_t u = 0; u < (*d)->unit_count; ++u) {
                (*d)->units[u].flags &= ~UNITF_DISABLED;
                if ((*d)->units[u].next)
                    event_cancel(&(*d)->units[u]);
            }
        for (DEVICE **d = device_list; *d; ++d) {
            // A round may have restored a logical name, which is heap memory. Freeing a null
            // pointer does nothing, so devices without a name need no test.
            free((*d)->logical_name);
            (*d)->logical_name = nullptr;
        }
        // A changed size field may have altered the capacity, and the next round has to start from
        // the saved size.
        exm()->capacity = 64;
    }
    // EXM's record holds 64 twice: its capacity, then its memory size.
    std::string zero_block = good;
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end.
    std::string sixty_four("\x40\0\0\0\0\0\0\0", 8);
    // The inner search finds the capacity; starting 8 bytes later, the outer one finds the memory
    // size.
    size_t memory_size_field =
        zero_block.find(sixty_four, zero_block.find(sixty_four, good.find("\nEXM\n")) + 8);
    ASSERT_NE(memory_size_field, std::string::npos);
    // The four bytes after the memory size are the first block's count. A count of 0 would cover
    // no elements, so reading could not advance, and the file is refused.
    zero_block.replace(memory_size_field + 8, 4, std::string(4, '\0'));
    write_file(dir_ / "zero.sav", zero_block);
    EXPECT_EQ(bare_status(run("RESTORE", "zero.sav").status), SCPE_IOERR);
}

TEST_F(SaveRestore, RegisterMismatches)
{
    test_cpu_array[2] = 0x222;
    test_cpu_array[3] = 0x333;
    test_cpu_r0 = 5;
    StateFile f{header() + "64b data\n64b addresses\nx\n0\n"};
    f.u32(0).line(commit_line()).line("CPU").line("").u32(0).u32(END_OF_UNITS);
    // A register record is its name, the number of elements and that many 64-bit values. The two
    // values of an unknown register still have to be read, or the next name would be looked for in
    // the wrong place.
    f.line("NOPE").u32(2).u64(1).u64(2);
    f.line("ARR").u32(2).u64(0x10).u64(0x11);   // the register has 4 elements now
    // A value that doesn't fit is refused and the old one kept, unlike register_put, which cuts
    // the value to the width.
    f.line("R0").u32(1).u64(0x100000000ull);   // wider than R0's 32 bits
    f.line("PC").u32(1).u64(0x4321);
    // The first empty line ends CPU's registers, the second ends the list of devices.
    f.line("").line("");
    write_file(dir_ / "regs.sav", f.bytes);
    CommandResult r = run("RESTORE", "regs.sav");
    // Register mismatches are reported but don't fail the command, and the registers after them
    // are still loaded: PC comes last and gets its value.
    EXPECT_EQ(bare_status(r.status), SCPE_OK);
    EXPECT_EQ(r.output, "Invalid register name: CPU NOPE\n"
                        "Register depth mismatch: CPU ARR, file = 2, sim = 4\n"
                        "Invalid register value: CPU R0\n");
    EXPECT_EQ(test_cpu_array[0], 0x10);
    EXPECT_EQ(test_cpu_array[1], 0x11);
    EXPECT_EQ(test_cpu_array[2], 0x222);
    EXPECT_EQ(test_cpu_array[3], 0x333);
    EXPECT_EQ(test_cpu_r0, 5u);
    EXPECT_EQ(test_cpu_pc, 0x4321u);
}

TEST_F(SaveRestore, RecordErrors)
{
    struct Case {
        std::string device;
        uint32_t unit;
        const char *message;
    };
    const Case cases[] = {
        {"NOSUCH", 0, "Invalid device name: NOSUCH\n"},
        {"CPU", 1, "Invalid unit number: CPU1\n"},
    };
    for (const Case &c : cases) {
        StateFile f{header() + "64b data\n64b addresses\nx\n0\n"};
        // The file ends right after the unit number. The bad name or number has to be refused
        // before more is read, otherwise the result would be SCPE_IOERR.
        f.u32(0).line(commit_line()).line(c.device).line("").u32(0).u32(c.unit);
        write_file(dir_ / "bad.sav", f.bytes);
        CommandResult r = run("RESTORE", "bad.sav");
        EXPECT_EQ(bare_status(r.status), SCPE_INCOMP) << c.device;
        EXPECT_EQ(r.output, c.message);
    }
}

TEST_F(SaveRestore, OlderFormats)
{
    test_cpu_dev.units[0].capacity = 55;
    struct Case {
        const char *version;
        bool capacity;   // unit records carry it (V3.5)
    };
    for (const Case c : {Case{"V3.5", true}, Case{"V3.2", false}, Case{"V3.0", false}}) {
        std::string version = c.version;
        // Set again in each round because the V3.5 file changes it to 4096. The layouts without
        // the field must leave 55 alone.
        test_cpu_dev.units[0].capacity = 55;
        StateFile f{header(c.version)};
        if (version == "V3.5")
            f.line("64b data").line("64b addresses").line("Threaded Ethernet");
        if (version == "V3.0")
            f.f64(777.0);
        else
            f.line("777");
        // The relative time, which is checked as sim_clock_rtime() below.
        f.u32(9);
        // CPU: flags with a device bit in V3.0's place (bit 12), one unit.
        f.line("CPU").line("").u32(version == "V3.0" ? 0x1000 : 0x10000);
        // Unit number, time left, four device words and the flags. V3.0 kept private flags four
        // bits lower, so RESTORE has to shift 0x2000 up to 0x20000, and the device's 0x1000 to
        // 0x10000.
        f.u32(0).u32(0).u32(1).u32(2).u32(3).u32(4).u32(version == "V3.0" ? 0x2000 : 0x20000);
        if (c.capacity)
            f.u64(4096);
        // No attached file, no memory, then the end of the units.
        f.line("").u64(0).u32(END_OF_UNITS);
        f.line("PC").u32(1).u64(0xABC).line("");
        f.line("");
        write_file(dir_ / "old.sav", f.bytes);
        test_cpu_pc = 0;
        test_cpu_dev.units[0].dev_word1 = 0;
        CommandResult r = run("RESTORE", "old.sav");
        EXPECT_EQ(bare_status(r.status), SCPE_OK) << c.version;
        EXPECT_EQ(r.output, "warning - attempting to restore a saved simulator image in " +
                                version + " image format.\n"
                                "restore with the -Q switch to suppress warning messages\n");
        EXPECT_EQ(test_cpu_pc, 0xABCu) << c.version;
        EXPECT_EQ(test_cpu_dev.units[0].dev_word1, 1) << c.version;
        EXPECT_EQ(test_cpu_dev.units[0].dev_word4, 4) << c.version;
        EXPECT_TRUE(test_cpu_dev.flags & 0x10000) << c.version;
        EXPECT_TRUE(test_cpu_dev.units[0].flags & 0x20000) << c.version;
        EXPECT_EQ(test_cpu_dev.units[0].capacity, c.capacity ? 4096u : 55u) << c.version;
        EXPECT_EQ(sim_clock_now(), 777.0) << c.version;
        EXPECT_EQ(sim_clock_rtime(), 9u) << c.version;
        // The flags are cleared so that the next version has to set them itself.
        test_cpu_dev.flags &= ~0x10000u;
        test_cpu_dev.units[0].flags &= ~0x20000u;

        // -Q and SET QUIET silence the warning.
        EXPECT_EQ(run("RESTORE -Q", "old.sav").output, "") << c.version;
        quiet_mode = true;
        EXPECT_EQ(run("RESTORE", "old.sav").output, "") << c.version;
        quiet_mode = false;
    }
}

TEST_F(SaveRestore, DifferentCommitIsAWarning)
{
    StateFile f{header() + "64b data\n64b addresses\nx\n0\n"};
    // The empty line takes the place of the first device name, so the file has no devices and the
    // warning is the only output.
    f.u32(0).line("git commit id: 0badf00d").line("");
    write_file(dir_ / "commit.sav", f.bytes);
    CommandResult r = run("RESTORE", "commit.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_OK);
    char expected[200];
    snprintf(expected, sizeof expected,
             "warning - different simulator git versions.\nSaved commit id: 0badf00d, Running "
             "commit id: %8.8s\nrestore with the -Q switch to suppress warning messages\n",
             build_git_commit_id);
    EXPECT_EQ(r.output, expected);
}

TEST_F(SaveRestore, NewerAttachedFileNeedsF)
{
    write_file(dir_ / "disk.img", std::string(512, 'x'));
    ASSERT_EQ(command_status(("ATTACH RZ2 " + path("disk.img")).c_str()), SCPE_OK);
    ASSERT_EQ(save(), SCPE_OK);
    // The time is set relative to the state file, not to the present, so the difference in the
    // message is exactly 100 seconds however slowly the test runs.
    fs::last_write_time(dir_ / "disk.img",
                        fs::last_write_time(dir_ / "state.sav") + std::chrono::seconds(100));
    CommandResult r = run("RESTORE", "state.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_INCOMP);
    EXPECT_EQ(r.output, "Error Attaching RZ2 to " + path("disk.img") +
                            " - the restore state is 100 seconds older than the attach file\n"
                            "restore with the -F switch to override this sanity check\n");
    // The refusal comes after RESTORE has detached the old files, so the unit is left without one.
    EXPECT_FALSE(rz(2)->flags & UNITF_ATTACHED);

    r = run("RESTORE -F", "state.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    EXPECT_TRUE(rz(2)->flags & UNITF_ATTACHED);

    // Within 30 seconds the file counts as current.
    fs::last_write_time(dir_ / "disk.img",
                        fs::last_write_time(dir_ / "state.sav") + std::chrono::seconds(30));
    // RESTORE doesn't write the state file, so its time is still a valid base here. The limit
    // itself, 30 seconds, is accepted.
    EXPECT_EQ(bare_status(run("RESTORE", "state.sav").status), SCPE_OK);
}

TEST_F(SaveRestore, KeepAttachmentsReportsDifferences)
{
    write_file(dir_ / "a.img", std::string(512, 'a'));
    write_file(dir_ / "b.img", std::string(512, 'b'));
    ASSERT_EQ(command_status(("ATTACH RZ2 " + path("a.img")).c_str()), SCPE_OK);
    ASSERT_EQ(command_status(("ATTACH RZ3 " + path("a.img")).c_str()), SCPE_OK);
    ASSERT_EQ(save(), SCPE_OK);
    // RZ2 now has a different file and RZ3 has none: the two ways in which kept attachments can
    // differ from the saved ones.
    ASSERT_EQ(command_status(("ATTACH RZ2 " + path("b.img")).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("DETACH RZ3"), SCPE_OK);

    CommandResult r = run("RESTORE -D", "state.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_OK);
    // The warning that RZ2 is being left alone comes first, then one line for each difference, and
    // the hint about -Q once at the end.
    EXPECT_EQ(r.output, "warning - leaving RZ2 attached to '" + path("b.img") + "'\n" +
                            "warning - RZ2 was attached to '" + path("a.img") +
                            "', now attached to '" + path("b.img") + "'\n" +
                            "warning - RZ3 was attached to '" + path("a.img") +
                            "', now unattached\n"
                            "restore with the -Q switch to suppress warning messages\n");
    EXPECT_EQ(std::string(rz(2)->file_name), path("b.img"));
    EXPECT_FALSE(rz(3)->flags & UNITF_ATTACHED);

    EXPECT_EQ(run("RESTORE -D -Q", "state.sav").output, "");
    EXPECT_EQ(std::string(rz(2)->file_name), path("b.img"));
}

TEST_F(SaveRestore, FailedReattachIsReported)
{
    write_file(dir_ / "disk.img", std::string(512, 'x'));
    ASSERT_EQ(command_status(("ATTACH RZ2 " + path("disk.img")).c_str()), SCPE_OK);
    // A second unit that also fails shows that RESTORE goes on after the first error.
    ASSERT_EQ(command_status(("ATTACH RZ4 " + path("disk.img")).c_str()), SCPE_OK);
    ASSERT_EQ(save(), SCPE_OK);
    // RZ2 can no longer be attached (the file is gone and may not be made).
    fs::remove(dir_ / "disk.img");
    // A directory of the same name makes the open fail and also keeps ATTACH from creating a new,
    // empty file.
    fs::create_directory(dir_ / "disk.img");
    CommandResult r = run("RESTORE", "state.sav");
    EXPECT_EQ(bare_status(r.status), SCPE_OPENERR);
    // Searched for rather than compared whole, because ATTACH may print messages of its own in
    // between.
    EXPECT_NE(r.output.find("Error Attaching RZ2 to " + path("disk.img") + "\n"), std::string::npos);
    EXPECT_NE(r.output.find("Error Attaching RZ4 to " + path("disk.img") + "\n"), std::string::npos);
}

TEST_F(SaveRestore, NotSavedDevicesAreLeftOut)
{
    test_tty_dev.flags |= DEVF_NOT_SAVED;
    ASSERT_EQ(save(), SCPE_OK);
    // Cleared only after the save, since the flag is meant to affect just the file written above.
    test_tty_dev.flags &= ~DEVF_NOT_SAVED;
    std::string bytes = read_file(dir_ / "state.sav");
    EXPECT_EQ(bytes.find("\nTTY\n"), std::string::npos);
    // DISK0 is a disabled device. Being disabled does not keep a device out of the file.
    EXPECT_NE(bytes.find("\nDISK0\n"), std::string::npos);
    // Compares everything before the commit line. The four zero bytes are the relative time in
    // binary, built with an explicit length because a literal would end at the first one.
    EXPECT_EQ(bytes.substr(0, bytes.find("git commit id")),
              "V4.0\nTESTVAX\n64b data\n64b addresses\n"
              "Threaded Ethernet Packet transports:PCAP:NAT:UDP\n0\n" +
                  std::string(4, '\0'));
}

TEST_F(SaveRestore, SaveFromAnotherThreadEndsTheProgram)
{
    // In this style the child process runs the test from the start instead of continuing after a
    // fork, which suits a test that makes threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread([] {
                // The death test matches only what the child writes to standard error, so standard
                // output is redirected there.
                dup2(STDERR_FILENO, STDOUT_FILENO);   // con_printf writes standard output
                // This thread is not the one SetUp stored in simulator_thread, so the check fails
                // at the first device, CPU, and ends the program before join() returns.
                save_state_file(tmpfile());
            }).join();
        },
        "Improper thread context for operation on CPU in scp_save\\.cpp line [0-9]+\n");
}

}   // namespace
