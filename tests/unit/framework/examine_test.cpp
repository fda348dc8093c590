// EXAMINE, IEXAMINE, DEPOSIT, IDEPOSIT and EVALUATE as typed at the prompt,
// over the stand-in machine's registers and memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <unistd.h>

#include "tests/unit/test_machine.h"

namespace {

// Returns the whole stream from its start. The flush pushes out text still in the buffer, and
// reading up to the end leaves the position there, so later writes to a log or unit file add to
// what is present.
std::string contents(FILE *f)
{
    fflush(f);
    rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

std::string spaces(size_t n)
{
    return std::string(n, ' ');
}

// Runs whole command lines against the test devices and checks status, console text and the
// devices' variables. The registers and memory are plain globals, so SetUp resets them and each
// test may also set or read them directly.
class Examine : public testing::Test {
protected:
    struct Result {
        sim_status status;
        std::string out;
    };

    void SetUp() override
    {
        examine_depth = 8;
        // Room for eight values per address. Symbolic input such as 'xyz yields several values at
        // once, and -w needs two bytes for one word.
        examine_buffer = static_cast<sim_value *>(calloc(examine_depth, sizeof(sim_value)));
        default_device = &test_cpu_dev;
        show_messages = true;
        memset(test_exm_bytes, 0, sizeof test_exm_bytes);
        memset(test_exm_r, 0, sizeof test_exm_r);
        test_exm_ro = test_exm_hid = test_exm_csr = test_exm_chr = test_exm_count = 0;
        // Starts at 1 and not 0, because this register refuses zero.
        test_exm_nz = 1;
        test_cpu_pc = 0;
        test_cpu_r0 = 0;
        test_cpu_wide = 0;
        for (UNIT &u : fd_units())
            u = UNIT{};
    }

    void TearDown() override
    {
        for (UNIT &u : fd_units()) {
            // Goes by the pointers and not by the attached flag, so a unit whose flag a test has
            // cleared still has its file closed and its buffer freed.
            if (u.file)
                fclose(u.file);
            free(u.file_buffer);
            u = UNIT{};
        }
        // A test that points the log at stdout must set it back to null first, or this would close
        // the console stream.
        if (log_stream)
            fclose(log_stream);
        log_stream = nullptr;
        free(examine_buffer);
        examine_buffer = nullptr;
        examine_depth = 1;
        default_device = nullptr;
    }

    static std::span<UNIT> fd_units() { return {test_fd_dev.units, test_fd_dev.unit_count}; }

    // Runs a command line with the given text as standard input.
    Result run(const std::string &line, const std::string &input = "")
    {
        // fmemopen takes a writable buffer, so the input is copied; the copy has to live until the
        // stream is closed below.
        std::string text = input;
        FILE *saved = stdin;
        // Empty input comes from /dev/null, since fmemopen may refuse a buffer of size zero.
        // Either way a command that asks for more gets end of input instead of waiting at a
        // terminal.
        stdin = text.empty() ? fopen("/dev/null", "r")
                             : fmemopen(text.data(), text.size(), "r");
        testing::internal::CaptureStdout();
        sim_status st = run_command_line(line.c_str(), nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        fclose(stdin);
        stdin = saved;
        return {st, out};
    }

    // FD0: a file of 16-bit words; FD1: a memory image of capacity words.
    UNIT *attach_file(uint32_t flags, uint64_t capacity, const std::string &data)
    {
        UNIT *u = &test_fd_dev.units[0];
        // The file has no name and disappears when TearDown closes it.
        u->file = tmpfile();
        fwrite(data.data(), 1, data.size(), u->file);
        u->flags = UNITF_ATTACHABLE | UNITF_ATTACHED | flags;
        u->capacity = capacity;
        return u;
    }
    UNIT *attach_buffer(uint64_t capacity)
    {
        UNIT *u = &test_fd_dev.units[1];
        // Two bytes for each 16-bit word, zeroed, so words not yet deposited read as 0.
        u->file_buffer = calloc(capacity, 2);
        u->flags = UNITF_ATTACHABLE | UNITF_ATTACHED | UNITF_BUFFERED;
        u->capacity = capacity;
        return u;
    }
};

TEST_F(Examine, RegisterInItsRadixAndTheRadixSwitches)
{
    test_cpu_pc = 0x1234;
    struct {
        const char *command;
        const char *out;
    } cases[] = {
        {"examine pc", "PC:\t00001234\n"},
        {"e -o pc", "PC:\t00000011064\n"},
        {"e -d pc", "PC:\t0000004660\n"},
        {"e -10 pc", "PC:\t0000004660\n"},
        {"e -2 fit8", "FIT8:\t00000000\n"},
        {"e -h tty pc", "PC:\t00000000\n"},
        {"e pc,r0", "PC:\t00001234\nR0:\t00000000\n"},
        {"e pc-wide", "PC:\t00001234\nR0:\t00000000\nWIDE:\t0000000000000000\n"},
        {"e pc:r0", "PC:\t00001234\nR0:\t00000000\n"},
        // A register of another device when none was named.
        {"e r[2]", "R[2]:\t00000000\n"},
    };
    // Leading zeros fill the register's full width in the radix used: 32 bits take 8 hex, 11 octal
    // or 10 decimal digits. The order of the cases matters, as the check after the loop needs the
    // last one to show a zero.
    for (const auto &c : cases) {
        Result r = run(c.command);
        EXPECT_EQ(r.status, SCPE_OK) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
    EXPECT_EQ(last_value, 0u);   // the last value printed
    run("e pc");
    EXPECT_EQ(last_value, 0x1234u);
}

TEST_F(Examine, FormatsFieldsAndSymbolicRegisters)
{
    test_exm_count = 1234567;
    // The parts add up to 1AC5 and are listed from the highest field down: 3 from bit 11, 5 from
    // bit 7, bit 6, then 2 from bit 1, which prints as WRITE, and bit 0.
    test_exm_csr = 1 | (2 << 1) | (1 << 6) | (5 << 7) | (3 << 11);
    test_exm_chr = 'x';
    // Nine characters padded to 32 columns.
    EXPECT_EQ(run("e exm count").out, "COUNT:\t" + spaces(23) + "1,234,567\n");
    EXPECT_EQ(run("e exm csr").out, "CSR:\t1AC5\tTOP=0x3 CNT=5 ERR1 FN=WRITE GO1 \n");
    EXPECT_EQ(run("e exm chr").out, "CHR:\t78\n");
    // Showing a character needs -a, while the deposit below accepts 'q without any switch.
    EXPECT_EQ(run("e -a exm chr").out, "CHR:\t'x\n");
    EXPECT_EQ(run("d exm chr 'q").status, SCPE_OK);
    EXPECT_EQ(test_exm_chr, static_cast<uint32_t>('q'));
    EXPECT_EQ(run("d exm chr 7F").status, SCPE_OK);
    EXPECT_EQ(test_exm_chr, 0x7Fu);
}

struct ArrayCase {
    uint32_t values[16];
    const char *command;
    const char *out;
};

TEST_F(Examine, EqualElementsAreShownAsSameAsAbove)
{
    // A value that repeats once is printed in full, as with R[1] and R[2] in the second case. From
    // two repeats on, they fold into one line, as with R[4]-R[5] after R[3].
    const ArrayCase cases[] = {
        {{0}, "e exm r[0-15]", "R[0]:\t00000000\nR[1]-R[15]: same as above\n"},
        {{1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5}, "e exm r[0-15]",
         "R[0]:\t00000001\n"
         "R[1]:\t00000002\n"
         "R[2]:\t00000002\n"
         "R[3]:\t00000003\n"
         "R[4]-R[5]: same as above\n"
         "R[6]:\t00000004\n"
         "R[7]-R[13]: same as above\n"
         "R[14]:\t00000005\n"
         "R[15]:\t00000005\n"},
        {{1, 2, 2, 2}, "e exm r[0-3]",
         "R[0]:\t00000001\nR[1]:\t00000002\nR[2]-R[3]: same as above\n"},
        {{0, 0, 0, 0, 7}, "e exm r[1-4]", "R[1]:\t00000000\nR[2]-R[3]: same as above\nR[4]:\t00000007\n"},
        {{9}, "e exm r[0]", "R[0]:\t00000009\n"},
        // A search shows only matching elements; a skipped one ends a run.
        {{5, 1, 5, 5, 5, 2, 5}, "e exm =5 r[0-6]",
         "R[0]:\t00000005\nR[2]-R[4]: same as above\nR[6]:\t00000005\n"},
        {{0x13, 0x25, 0x33, 0x45}, "e exm &F=3 r[0-3]", "R[0]:\t00000013\nR[2]:\t00000033\n"},
    };
    for (const auto &c : cases) {
        // Copies all 16 elements; those a case doesn't list are zero, so nothing is left from the
        // case before.
        memcpy(test_exm_r, c.values, sizeof test_exm_r);
        Result r = run(c.command);
        EXPECT_EQ(r.status, SCPE_OK) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
}

// EXAMINE EXM STATE with every R at 3 and the other registers as reset.
const std::string mem_state = "R[0]:\t00000003\n"
                              "R[1]-R[15]: same as above\n"
                              "RO:\t0000\n"
                              "NZ:\t01\n"
                              "CSR:\t0000\tTOP=0x0 CNT=0 ERR0 FN=NOP GO0 \n"
                              "CHR:\t00\n"
                              "COUNT:\t" + spaces(31) + "0\n";

TEST_F(Examine, StateListsAllButHiddenRegistersAlsoIntoTheLog)
{
    for (uint32_t &r : test_exm_r)
        r = 3;
    test_exm_hid = 0x55;
    log_stream = tmpfile();
    Result r = run("e exm state");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.out, mem_state);
    EXPECT_EQ(contents(log_stream), mem_state);
    // A log on the console itself gets no second copy.
    fclose(log_stream);
    // Checks that a listing is not printed twice when log and console are the same stream.
    log_stream = stdout;
    r = run("e exm r[0]");
    // Must be undone before TearDown, which closes any log stream it finds.
    log_stream = nullptr;
    EXPECT_EQ(r.out, "R[0]:\t00000003\n");
    // The hidden-row mark lasts only for STATE.
    EXPECT_EQ(run("e exm state,hid").out, mem_state + "HID:\t0055\n");
    EXPECT_EQ(run("e fd0 state").status, SCPE_NXREG);
}

TEST_F(Examine, DepositStateChangesEveryRowAndLogsTheListing)
{
    log_stream = tmpfile();
    Result r = run("d exm state 3");
    // The read-only row ends the deposit; the listing still reaches the log.
    EXPECT_EQ(r.status, SCPE_RO);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test_exm_r[15], 3u);
    EXPECT_EQ(test_exm_ro, 0u);
    // The R elements come before RO and have already taken the 3. NZ and the rows after it keep
    // their reset values, which shows that the deposit stopped at RO.
    EXPECT_EQ(contents(log_stream), mem_state);
}

struct ErrorCase {
    const char *command;
    sim_status status;
};

TEST_F(Examine, BadInputGetsItsStatusAndChangesNothing)
{
    // The value 42 is neither the reset value nor one that a case deposits, so any stray write is
    // seen. It sits in R[10] because r[10-16] starts at a good element: the whole range must be
    // checked before the first store.
    test_cpu_pc = 0x42;
    test_exm_r[10] = 0x42;
    test_exm_nz = 0x42;
    test_cpu_wide = 0x42;
    const ErrorCase cases[] = {
        {"examine", SCPE_2FARG},
        {"deposit pc", SCPE_2FARG},
        {"examine -1x pc", SCPE_INVSW},
        {"deposit exm ro 5", SCPE_RO},
        {"deposit exm nz 0", SCPE_ARG},
        {"deposit exm nz 100", SCPE_ARG},      // wider than the register
        {"deposit pc 100000000", SCPE_ARG},
        {"deposit wide 10000000000000000", SCPE_ARG},   // too large for 64 bits
        {"deposit pc 1 2", SCPE_ARG},
        {"deposit pc xyz", SCPE_ARG},
        {"deposit exm r[16] 1", SCPE_SUB},
        {"deposit exm r[10-16] 1", SCPE_SUB},
        {"deposit exm r[3 1", SCPE_ARG},
        {"deposit exm r[] 1", SCPE_ARG},
        {"deposit pc[1] 5", SCPE_ARG},         // no elements to index
        {"deposit pc;r0 5", SCPE_ARG},
        {"deposit pc-nope 5", SCPE_NXREG},
        {"deposit wide-pc 5", SCPE_ARG},       // rows in reverse order
        {"deposit exm pc 5", SCPE_ARG},        // no PC in EXM, and no address
        {"deposit rz9 0 5", SCPE_NXUN},
        {"examine exm all", SCPE_ARG},
        {"deposit exm all 5", SCPE_ARG},       // no capacity, no ALL
        {"deposit exm 10000 5", SCPE_ARG},     // above the address width
        {"deposit exm 100 5", SCPE_NXM},
        {"deposit exm 5-3 5", SCPE_ARG},
        {"deposit exm 5 100", SCPE_ARG},
        {"deposit exm x,5 5", SCPE_ARG},   // the first item fails
        {"deposit @x pc 5", SCPE_ARG},         // no @file for DEPOSIT
    };
    for (const auto &c : cases) {
        Result r = run(c.command);
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, "") << c.command;
        // Checked after each case and not once at the end, so a failure names the command that
        // caused it.
        EXPECT_EQ(test_cpu_pc, 0x42u) << c.command;
        EXPECT_EQ(test_exm_r[10], 0x42u) << c.command;
        EXPECT_EQ(test_exm_nz, 0x42u) << c.command;
        EXPECT_EQ(test_cpu_wide, 0x42u) << c.command;
        EXPECT_EQ(test_exm_bytes[5], 0u) << c.command;
    }
    EXPECT_EQ(access("x", F_OK), -1);   // no file was made
}

TEST_F(Examine, DepositsRegistersAndElements)
{
    EXPECT_EQ(run("d wide FFFFFFFFFFFFFFFF").status, SCPE_OK);
    EXPECT_EQ(test_cpu_wide, UINT64_MAX);
    EXPECT_EQ(run("d -d pc 100").status, SCPE_OK);
    EXPECT_EQ(test_cpu_pc, 100u);
    EXPECT_EQ(run("d exm r[2-4] 7").status, SCPE_OK);
    // The elements on either side of the range are checked too, to show that both ends are
    // inclusive and nothing beyond them changes.
    EXPECT_EQ(test_exm_r[1], 0u);
    EXPECT_EQ(test_exm_r[2], 7u);
    EXPECT_EQ(test_exm_r[4], 7u);
    EXPECT_EQ(test_exm_r[5], 0u);
    EXPECT_EQ(run("d pc,r0 abc").status, SCPE_OK);
    EXPECT_EQ(test_cpu_pc, 0xABCu);
    EXPECT_EQ(test_cpu_r0, 0xABCu);
    EXPECT_EQ(run("d field 5").status, SCPE_OK);   // bits 11:8 of R0 only
    // R0 held ABC from the deposit before; only its top digit is replaced, which gives 5BC.
    EXPECT_EQ(test_cpu_r0, 0x5BCu);
}

TEST_F(Examine, AmbiguousRegisterNames)
{
    // With the CPU as default its own PC would win. From a device without one, the search over the
    // other devices finds two and must not choose.
    default_device = &test_exm_dev;   // which has no PC of its own
    Result r = run("e pc");
    EXPECT_EQ(r.status, SCPE_AMBREG | SCPE_REPORTED);
    EXPECT_EQ(r.out, "Ambiguous register.  PC appears in devices CPU and TTY\n");
}

TEST_F(Examine, MemoryThroughTheDeviceRoutines)
{
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    memcpy(test_exm_bytes, bytes, sizeof bytes);
    EXPECT_EQ(run("e exm 0-3").out, "0:\t11\n1:\t22\n2:\t33\n3:\t44\n");
    // The number after the slash is a count, so this lists 2 addresses from 2, while a dash gives
    // the last address.
    EXPECT_EQ(run("e exm 2/2").out, "2:\t33\n3:\t44\n");
    EXPECT_EQ(run("e exm 1,3").out, "1:\t22\n3:\t44\n");
    EXPECT_EQ(run("e exm .").out, "3:\t44\n");   // where the last range ended
    // 44 hex is 68, shown in three digits because a byte can reach 255.
    EXPECT_EQ(run("e -d exm 3").out, "3:\t068\n");
    EXPECT_EQ(run("e -a exm 1").out, "1:\t'\"\n");
    EXPECT_EQ(run("d exm 10-12 5A").status, SCPE_OK);
    EXPECT_EQ(test_exm_bytes[0x12], 0x5A);
    EXPECT_EQ(test_exm_bytes[0x13], 0);
    EXPECT_EQ(run("e exm FF").status, SCPE_OK);   // values past the end are left 0
    EXPECT_EQ(run("e exm 100").status, SCPE_NXM);
    // "$" is the last value fetched or shown.
    test_exm_r[3] = 0x12;
    run("e exm r[3]");
    // Examining R[3] left 12 as the last value, and address 12 was filled with 5A above.
    EXPECT_EQ(run("e exm $").out, "12:\t5A\n");
}

TEST_F(Examine, MemorySearchShowsOnlyMatchingAddresses)
{
    test_exm_bytes[0x20] = 0x15;
    test_exm_bytes[0x40] = 0x25;
    test_exm_bytes[0xF0] = 0x55;
    test_exm_bytes[0xF1] = 0x56;
    // The mask is applied before the comparison: 15, 25 and 55 all leave 5, while 56 leaves 6 and
    // is passed over.
    EXPECT_EQ(run("e exm &0F=5 0-FF").out, "20:\t15\n40:\t25\nF0:\t55\n");
    // DEPOSIT with a search changes only the matching addresses.
    EXPECT_EQ(run("d exm =25 0-FF 26").status, SCPE_OK);
    EXPECT_EQ(test_exm_bytes[0x40], 0x26);
    EXPECT_EQ(test_exm_bytes[0x41], 0);
}

TEST_F(Examine, MultiByteSearchComparesFromTheTopByte)
{
    // Words little-endian: "AC" at 30 is 4341, above 4241; "BA" at 40 is
    // 4142, below it although its low byte is higher.
    memcpy(&test_exm_bytes[0x30], "AC", 2);
    memcpy(&test_exm_bytes[0x40], "BA", 2);
    EXPECT_EQ(run("e -w exm >4241 20-4F").out, "30:\t4341\n");
    EXPECT_EQ(run("e -w exm <4241 40").out, "40:\t4142\n");
    EXPECT_EQ(run("e -w exm =4142 20-4F").out, "40:\t4142\n");
    // 2F and 40 are an odd distance apart and both are found, so the search is not confined to
    // steps of two bytes from its start. The word at 2F is the zero there followed by the A at 30,
    // which reads 4100; the one at 30 reads 4341 and fails the mask.
    EXPECT_EQ(run("e -w exm &FF00=4100 2F-41").out, "2F:\t4100\n40:\t4142\n");
}

TEST_F(Examine, SymbolicDepositsStoreEveryValueAndMoveOn)
{
    EXPECT_EQ(run("d exm 10 'xyz").status, SCPE_OK);
    // The length is given so that the zero byte is part of the comparison; it shows that nothing
    // was stored past the z.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&test_exm_bytes[0x10]), 4),
              std::string("xyz\0", 4));
    // Each deposit stores two values and then moves on by two, so the four addresses take the pair
    // twice, and 24 stays 0.
    EXPECT_EQ(run("d exm 20-23 'ab").status, SCPE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&test_exm_bytes[0x20]), 5),
              std::string("abab\0", 5));
}

TEST_F(Examine, AttachedFileWords)
{
    UNIT *u = attach_file(UNITF_FIX_CAPACITY, 8, "");
    EXPECT_EQ(run("d fd0 all 1234").status, SCPE_OK);   // fills the whole unit
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "\x34\x12";
    // Each word is stored low byte first, and the length also shows that exactly eight were
    // written.
    EXPECT_EQ(contents(u->file), expected);
    EXPECT_EQ(run("e fd0 0-1").out, "0:\t1234\n1:\t1234\n");
    EXPECT_EQ(run("e fd0 all").status, SCPE_ARG);
    EXPECT_EQ(run("e fd0 8").status, SCPE_NXM);
    EXPECT_EQ(run("d fd0 8 1").status, SCPE_NXM);
    EXPECT_EQ(run("d fd0 2 10000").status, SCPE_ARG);
    // Neither the address past the end nor the value wider than 16 bits may have reached the file.
    EXPECT_EQ(contents(u->file), expected);
    // From here each refusal is set up alone and undone before the next, so every status has one
    // cause.
    u->flags |= UNITF_READ_ONLY;
    EXPECT_EQ(run("d fd0 0 1").status, SCPE_RO);
    u->flags &= ~UNITF_READ_ONLY;
    u->dyn_flags = UNITD_NO_FILE_IO;
    EXPECT_EQ(run("e fd0 0").status, SCPE_NOFNC);
    u->dyn_flags = 0;
    u->flags &= ~UNITF_ATTACHED;
    EXPECT_EQ(run("e fd0 0").status, SCPE_UNATT);
}

TEST_F(Examine, FileEndWithoutFixedCapacity)
{
    // With neither a fixed capacity nor a number to check against, the end of the file sets the
    // limit: four bytes are two words, and address 2 is the first beyond them.
    attach_file(0, 0, std::string("\x01\x00\x02\x00", 4));
    EXPECT_EQ(run("e fd0 1").out, "1:\t0002\n");   // values past the end are left 0
    Result r = run("e fd0 2");
    EXPECT_EQ(r.status, SCPE_EOF);
    EXPECT_EQ(r.out, "");
}

TEST_F(Examine, MemoryImageOfABufferedUnit)
{
    UNIT *u = attach_buffer(8);
    EXPECT_EQ(run("d fd1 3 beef").status, SCPE_OK);
    EXPECT_EQ(static_cast<uint16_t *>(u->file_buffer)[3], 0xBEEF);
    // One more than the highest element written, so depositing at 3 gives 4.
    EXPECT_EQ(u->high_water, 4u);
    EXPECT_EQ(run("d fd1 1 1").status, SCPE_OK);
    EXPECT_EQ(u->high_water, 4u);   // raised only to cover the element
    EXPECT_EQ(run("e fd1 3").out, "3:\tBEEF\n");
    // Nothing past the image is read or written.
    EXPECT_EQ(run("e fd1 8").status, SCPE_NXM);
    EXPECT_EQ(run("d fd1 8 1").status, SCPE_NXM);
}

TEST_F(Examine, WordsOfAnAttachedMemoryImageReachTheFileAtDetach)
{
    // MEM: 32 bytes in 16-bit words, two address units each, buffered at
    // attach and written back at detach.
    char dir[] = "/tmp/tavi-examine-XXXXXX";
    // mkdtemp writes the final name into the array, which is why the path is a local array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/mem.img";
    FILE *f = fopen(path.c_str(), "wb");
    fwrite("\x01\x02\x03\x04", 1, 4, f);
    fclose(f);
    ASSERT_EQ(bare_status(run("attach mem " + path).status), SCPE_OK);
    // Addresses count bytes, so a range of four lists two words and the second line is address 2.
    EXPECT_EQ(run("e mem 0-3").out, "0:\t0201\n2:\t0403\n");
    EXPECT_EQ(run("e mem 1F").status, SCPE_OK);
    EXPECT_EQ(run("e mem 20").status, SCPE_ARG);   // past the address width
    EXPECT_EQ(run("d mem all 1234").status, SCPE_OK);
    EXPECT_EQ(run("e mem 1C-1F").out, "1C:\t1234\n1E:\t1234\n");
    // Done here because TearDown cleans up the FD units only. The file is read after this, as the
    // deposits were made in the buffer.
    ASSERT_EQ(bare_status(run("detach mem").status), SCPE_OK);
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string expected;
    // Sixteen words for the 32 bytes, so the file has grown from the 4 bytes it started with to
    // the full image.
    for (int i = 0; i < 16; ++i)
        expected += "\x34\x12";
    EXPECT_EQ(contents(f), expected);
    fclose(f);
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(Examine, InteractiveRegisters)
{
    test_exm_r[1] = 9;
    Result r = run("ideposit exm r[0-2]", "5\n\n");
    EXPECT_EQ(r.status, 1);   // end of input ends the command silently
    // IDEPOSIT prompts with the name alone, while IEXAMINE below also shows the current value. The
    // third prompt appears before the input runs out.
    EXPECT_EQ(r.out, "R[0]:\tR[1]:\tR[2]:\t");
    EXPECT_EQ(test_exm_r[0], 5u);
    EXPECT_EQ(test_exm_r[1], 9u);   // an empty answer leaves it
    r = run("iexamine exm r[1]", "xyz\n");
    EXPECT_EQ(r.status, SCPE_ARG);
    EXPECT_EQ(r.out, "R[1]:\t00000009\t");
    EXPECT_EQ(test_exm_r[1], 9u);
    r = run("ideposit exm ro", "1\n");
    EXPECT_EQ(r.status, SCPE_RO);
    // The answers and the new listing go to the log.
    log_stream = tmpfile();
    r = run("iexamine exm r[0-1]", "6\n7\n");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.out, "R[0]:\t00000005\tR[1]:\t00000009\t");
    // The answers are logged as they are read, and the listing with the new values follows once
    // the command is through; the console shows only the old values.
    EXPECT_EQ(contents(log_stream), "6\n7\nR[0]:\t00000006\nR[1]:\t00000007\n");
}

TEST_F(Examine, InteractiveMemory)
{
    test_exm_bytes[0] = 0x11;
    test_exm_bytes[1] = 0x22;
    Result r = run("iexamine exm 0-1", "7f\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0:\t11\t1:\t22\t");
    EXPECT_EQ(test_exm_bytes[0], 0x7F);
    EXPECT_EQ(test_exm_bytes[1], 0x22);
    r = run("ideposit exm 0-2", "\n'ab\n");
    EXPECT_EQ(r.status, SCPE_OK);
    // The empty answer leaves address 0 alone. 'ab fills 1 and 2 together, so there is no prompt
    // for 2.
    EXPECT_EQ(r.out, "0:\t1:\t");   // two values from one answer
    EXPECT_EQ(test_exm_bytes[0], 0x7F);
    EXPECT_EQ(test_exm_bytes[1], 'a');
    EXPECT_EQ(test_exm_bytes[2], 'b');
    // An answer longer than the line is refused, not cut.
    r = run("ideposit exm 3", std::string(700, '1') + "\n");
    EXPECT_EQ(r.status, SCPE_ARG);
    EXPECT_EQ(test_exm_bytes[3], 0);
}

TEST_F(Examine, OutputFileTakesTheListing)
{
    char dir[] = "/tmp/tavi-examine-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/out.txt";
    test_cpu_pc = 7;
    log_stream = tmpfile();
    Result r = run("examine @" + path + " pc,r0");
    EXPECT_EQ(r.status, SCPE_OK);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents(log_stream), "");   // only console listings are repeated
    run("examine @" + path + " pc");
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Both listings are there, so the second command added to the file instead of starting it
    // again.
    EXPECT_EQ(contents(f), "PC:\t00000007\nR0:\t00000000\nPC:\t00000007\n");
    fclose(f);
    EXPECT_EQ(options_out_file, nullptr);   // closed after the command
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(Examine, Evaluate)
{
    struct {
        const char *command;
        sim_status status;
        const char *out;
    } cases[] = {
        {"evaluate 1f", SCPE_OK, "0:\t1F\n"},
        {"evaluate -d 31", SCPE_OK, "0:\t031\n"},
        {"evaluate 'hi", SCPE_OK, "0:\t68\n1:\t69\n"},
        {"evaluate -a 'hi", SCPE_OK, "0:\t'h\n1:\t'i\n"},
        {"evaluate xyz", SCPE_ARG | SCPE_REPORTED,
         "xyz\nCan't be parsed as an instruction or data\n"},
        {"evaluate 100", SCPE_ARG | SCPE_REPORTED,
         "100\nCan't be parsed as an instruction or data\n"},
        {"evaluate", SCPE_2FARG, ""},
        {"evaluate -1x 5", SCPE_INVSW, ""},
    };
    for (const auto &c : cases) {
        Result r = run(c.command);
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
    log_stream = tmpfile();
    run("evaluate 'ok");
    EXPECT_EQ(contents(log_stream), "0:\t6F\n1:\t6B\n");
    // With no default device, neither command has a unit to take its format or address from.
    default_device = nullptr;
    EXPECT_EQ(run("evaluate 1").status, SCPE_NXUN);
    EXPECT_EQ(run("examine 1").status, SCPE_NXUN);
}

}   // namespace
