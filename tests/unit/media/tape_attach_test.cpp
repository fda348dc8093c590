// Tape image library: ATTACH and DETACH with their switches and errors, the
// format setting, the TPC record map, the attach-time scan, the debug flags
// and traces, the ATTACH help, the worker thread and the self-test.

#include "tests/unit/media/tape_fixture.h"

#include <atomic>

namespace {

// ---------------------------------------------------------------------------
// ATTACH errors and switches

TEST_F(TapeTest, AttachErrorsSayWhatIsWrong)
{
    // The file has to exist, so that the TAR cases below can only fail on their record size and
    // not on a missing image.
    write_file(file("archive"), std::string(100, 'x'));
    // The framework refuses an ATTACH without a file name before the
    // library sees it; called directly the library says what is missing.
    cmd_switches = swmask('F');
    // No command line is parsed for this direct call, so the switch is put into the global
    // cmd_switches by hand. It is cleared again afterwards so that it does not stay set for the
    // rest of the test.
    testing::internal::CaptureStdout();
    EXPECT_EQ(bare_status(sim_tape_attach(mt(0), "", TAPE_DEBUG_TRACE)), SCPE_2FARG);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Missing Format specifier and filename to attach\n");
    cmd_switches = 0;
    const struct {
        std::string line;
        sim_status status;
        std::string message;
    } cases[] = {
        {"-f MT0 XYZ " + file("x"), SCPE_ARG, "Invalid Tape Format: XYZ\n"},
        {"-f -b MT0 TAR", SCPE_2FARG, "Missing Record Size and filename to attach\n"},
        {"-f -b MT0 TAR 0 " + file("archive"), SCPE_ARG, "Invalid Tape Record Size: 0\n"},
        {"-f -b MT0 TAR 65537 " + file("archive"), SCPE_ARG, "Invalid Tape Record Size: 65537\n"},
        {"-f -b MT0 TAR 12X " + file("archive"), SCPE_ARG, "Invalid Tape Record Size: 12X\n"},
        {"-e MT0 " + file("missing"), SCPE_OPENERR, "Can't open tape image: File open error\n"},
    };
    // Each case compares the whole output, not a part of it, and then checks that the failed
    // ATTACH left the unit as it was: not attached, in TAVI format and writable. The sizes probe
    // the limits of the check: 0 is too small, 65537 is one more than 65536, and 12X has a valid
    // number in front of a stray letter.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        CommandResult r = run_command(("ATTACH " + c.line).c_str());
        EXPECT_EQ(bare_status(r.status), c.status);
        EXPECT_EQ(r.output, c.message);
        EXPECT_FALSE(mt(0)->flags & UNITF_ATTACHED);
        EXPECT_EQ(tape_unit_format(mt(0)), TAPE_FMT_TAVI);   // a failed -F leaves the format
        EXPECT_FALSE(mt(0)->flags & UNITF_READ_ONLY);
    }
    // The format name is rejected before the image is created, so the XYZ case must leave no empty
    // file behind.
    EXPECT_FALSE(fs::exists(file("x")));
}

// A format given with -F belongs to that one attach, and DETACH puts the earlier format back. A
// format from SET FORMAT belongs to the unit and outlives both ATTACH and DETACH.
TEST_F(TapeTest, FormatChosenAtAttachLastsUntilDetach)
{
    ASSERT_EQ(attach_status("-q -f MT0 aws", "tape"), SCPE_OK);   // any case
    EXPECT_STREQ(sim_tape_format_name(mt(0)), "AWS");
    // The format cannot change under an open image; the call is refused while the unit is
    // attached, although E11 is a valid name.
    EXPECT_EQ(sim_tape_set_format(mt(0), "E11"), SCPE_ALATT);
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    EXPECT_STREQ(sim_tape_format_name(mt(0)), "TAVI");
    // A format set beforehand stays.
    ASSERT_EQ(command_status("SET MT0 FORMAT=E11"), SCPE_OK);
    ASSERT_EQ(attach_status("-q MT0", "tape2"), SCPE_OK);
    EXPECT_EQ(tape_unit_format(mt(0)), TAPE_FMT_E11);
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    EXPECT_EQ(tape_unit_format(mt(0)), TAPE_FMT_E11);
    EXPECT_EQ(run_command("SHOW MT0 FORMAT").output, "E11 format\n");
}

TEST_F(TapeTest, SetFormatTakesExactNames)
{
    // The direct call is stricter than ATTACH -F, which takes "aws" in lower case: here only the
    // exact name matches, and an empty or null name is an argument error rather than a default.
    EXPECT_EQ(sim_tape_set_format(mt(1), "tavi"), SCPE_ARG);
    EXPECT_EQ(sim_tape_set_format(mt(1), ""), SCPE_ARG);
    EXPECT_EQ(sim_tape_set_format(mt(1), nullptr), SCPE_ARG);
    EXPECT_EQ(sim_tape_set_format(mt(1), "P7B"), SCPE_OK);
    EXPECT_EQ(tape_unit_format(mt(1)), TAPE_FMT_P7B);
    EXPECT_FALSE(mt(1)->flags & UNITF_READ_ONLY);
    EXPECT_EQ(sim_tape_set_format(mt(1), "TPC"), SCPE_OK);
    EXPECT_TRUE(mt(1)->flags & UNITF_READ_ONLY);   // TPC images are read-only
    // The format number is kept inside the unit flags from bit 18 upwards, and TPC is number 2
    // there, so the masked flags are 0x80000. Code that changes the flags must leave these bits
    // alone.
    EXPECT_EQ(mt(1)->flags & TAPE_UNIT_FORMAT_MASK, 2u << 18);
    // Away from TPC the unit can write again, and make a new tape.
    EXPECT_EQ(sim_tape_set_format(mt(1), "AWS"), SCPE_OK);
    EXPECT_FALSE(mt(1)->flags & UNITF_READ_ONLY);
    // The attach and the write prove that the unit is really usable again, beyond the flag being
    // clear.
    ASSERT_EQ(attach_status("-q MT1", "new"), SCPE_OK);
    EXPECT_EQ(write_record(mt(1), 5), TAPE_OK);
}

TEST_F(TapeTest, ReadOnlyFormatsAttachReadOnly)
{
    write_file(file("archive"), std::string(10000, 'a'));
    // The file itself is made writable, so the read-only flag checked below can only come from the
    // TAR format.
    fs::permissions(file("archive"), fs::perms::owner_all);
    ASSERT_EQ(attach_status("-q -f -b MT0 TAR 4096", "archive"), SCPE_OK);
    EXPECT_TRUE(mt(0)->flags & UNITF_READ_ONLY);
    EXPECT_EQ(mt(0)->record_size, 4096u);
    EXPECT_EQ(mt(0)->high_water, 10000u);
    // 10000 bytes in blocks of 4096 give two full records and a short one of 10000 - 8192 = 1808.
    // The file holds no tape marks of its own; the mark and the end of medium are supplied after
    // the last byte.
    EXPECT_EQ(read_all(mt(0)), (std::vector<Obj>{rec(4096), rec(4096), rec(1808), TM, EOM}));
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    EXPECT_EQ(mt(0)->record_size, 0u);
    EXPECT_EQ(mt(0)->high_water, 0u);
    // Without -B the record size is 10240.
    ASSERT_EQ(attach_status("-q -f MT0 TAR", "archive"), SCPE_OK);
    EXPECT_EQ(mt(0)->record_size, TAPE_DEFAULT_RECORD_SIZE);
    // The whole file is smaller than one default record of 10240 bytes, so it comes back as a
    // single short record.
    EXPECT_EQ(read(mt(0)), rec(10000));
}

TEST_F(TapeTest, DetachReleasesEverything)
{
    // For a TPC image file_buffer holds the record map and high_water its number of entries: the
    // record, two tape marks and the end position make 4.
    attach_image(mt(0), "TPC", tpc_record("abc") + le16(0) + le16(0));
    EXPECT_NE(mt(0)->file_buffer, nullptr);
    EXPECT_EQ(mt(0)->high_water, 4u);   // three objects and the end
    // Reading the record moves the position off 0, so that the check after the detach shows it was
    // reset.
    read(mt(0));
    ASSERT_EQ(sim_tape_detach(mt(0)), SCPE_OK);
    EXPECT_EQ(mt(0)->file_buffer, nullptr);
    EXPECT_EQ(mt(0)->high_water, 0u);
    EXPECT_EQ(mt(0)->lib_context, nullptr);
    EXPECT_EQ(mt(0)->io_flush, nullptr);
    EXPECT_EQ(mt(0)->position, 0u);
    EXPECT_EQ(mt(0)->file, nullptr);
    // A second detach is reported as an error and does not touch what the first one released.
    EXPECT_EQ(sim_tape_detach(mt(0)), SCPE_UNATT);
    EXPECT_EQ(sim_tape_detach(nullptr), SCPE_IERR);
}

// ---------------------------------------------------------------------------
// The TPC record map

TEST_F(TapeTest, TpcWithoutDoubleTapeMarkIsNoTape)
{
    // A TPC image counts as a tape only if data ends in two tape marks in a row. The first image
    // has a single mark between its records, the second has three marks and no data, and the third
    // is empty.
    const std::string images[] = {
        tpc_record("abc") + le16(0) + tpc_record("de"),
        le16(0) + le16(0) + le16(0),   // tape marks only
        "",
    };
    for (const std::string &bytes : images) {
        write_file(file("image"), bytes);
        // The map is built after the file is opened and the format is set, so a failure here has
        // to undo all of it: the attachment, the context and the format.
        EXPECT_EQ(attach_status("-q -f MT0 TPC", "image"), SCPE_FMT);
        EXPECT_FALSE(mt(0)->flags & UNITF_ATTACHED);
        EXPECT_EQ(mt(0)->lib_context, nullptr);
        EXPECT_EQ(tape_unit_format(mt(0)), TAPE_FMT_TAVI);
    }
    // Just two tape marks: an empty tape.
    attach_image(mt(0), "TPC", le16(0) + le16(0));
    EXPECT_EQ(read_all(mt(0)), (std::vector<Obj>{TM, TM, EOM}));
}

TEST_F(TapeTest, TpcMapCutsACutOffTapeAtTheDoubleMark)
{
    // The record takes 4 bytes, a two-byte count and two of data, so the marks lie at 4 and 6 and
    // the tape ends at 8. The count of 100 at 8 has only 5 bytes behind it and must not enter the
    // map.
    std::string bytes = tpc_record("ab") + le16(0) + le16(0) + le16(100) + "short";
    attach_image(mt(0), "TPC", bytes);
    auto *map = static_cast<uint64_t *>(mt(0)->file_buffer);
    // This has to be an ASSERT, because the lines below index the map up to entry 3.
    ASSERT_EQ(mt(0)->high_water, 4u);
    EXPECT_EQ(map[0], 0u);
    EXPECT_EQ(map[1], 4u);
    EXPECT_EQ(map[2], 6u);
    EXPECT_EQ(map[3], 8u);   // the logical end, after the double mark
    // The search returns the last object that starts strictly before the position, or -1 if there
    // is none. Position 4 is the start of object 1, so it gives 0, while 5 gives 1. The count of 3
    // leaves out the end entry, so 1000 gives 2 and not 3.
    EXPECT_EQ(tpc_map_search(map, 3, 0), -1);
    EXPECT_EQ(tpc_map_search(map, 3, 4), 0);
    EXPECT_EQ(tpc_map_search(map, 3, 5), 1);
    EXPECT_EQ(tpc_map_search(map, 3, 1000), 2);
    // Reverse reads find the objects by the map.
    for (int i = 0; i < 3; ++i)
        read(mt(0));
    // Starting from position 8, each reverse read looks up the object before the position: 6, then
    // 4, then 0. After that the unit is at the beginning of the tape.
    EXPECT_EQ(read_all(mt(0), false), (std::vector<Obj>{TM, TM, rec(2), BOT}));
}

// ---------------------------------------------------------------------------
// The attach-time scan

TEST_F(TapeTest, ScanSummaryWithV)
{
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    write_record(mt(0), 80);
    write_record(mt(0), 80);
    sim_tape_wrtmk(mt(0));
    write_record(mt(0), 512);
    sim_tape_wrtmk(mt(0));
    sim_tape_wrtmk(mt(0));
    sim_tape_wreom(mt(0));
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    // The tape is attached afresh so that the scan runs over the finished image. Its 672 bytes are
    // 80 + 80 + 512, counting record data only and not the length words or marks.
    CommandResult r = attach("-v MT0", "tape");
    EXPECT_EQ(bare_status(r.status), SCPE_OK);
    EXPECT_EQ(r.output, "Tape Image '" + file("tape") + "' scanned as TAVI format.\n"
                        "contains 672 bytes of tape data (3 records, 3 tapemarks)\n"
                        "Comprising 2 different sized records (in record size order):\n"
                        "       2 80 byte records\n"
                        "       1 512 byte records\n");
    // The scan reads through the whole tape, so it has to rewind before the unit is handed over.
    EXPECT_EQ(mt(0)->position, 0u);
    // Without -V a clean tape says nothing.
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    EXPECT_EQ(attach("MT0", "tape").output, "");
}

TEST_F(TapeTest, ScanReportsDamageAndLeftoverData)
{
    // The length of 500 is larger than the 20 bytes left, which stops the scan at that length
    // word. The word counts as unexamined too: 4 + 20 = 24 bytes.
    std::string bytes = tavi_record(pattern(10)) + le32(0) + le32(500) + pattern(20);
    write_file(file("image"), bytes);
    CommandResult r = attach("MT0", "image");
    EXPECT_EQ(bare_status(r.status), SCPE_OK);   // the scan does not fail the attach
    EXPECT_EQ(r.output, "Tape Image '" + file("image") + "' scanned as TAVI format.\n"
                        "After processing 10 bytes of tape data (1 records, 1 tapemarks)\n"
                        "Comprising 1 different sized records (in record size order):\n"
                        "       1 10 byte records\n"
                        "Read Tape Record Returned Unexpected Status: invalid record length\n"
                        "24 bytes of unexamined data remain in the tape image file\n");
    EXPECT_EQ(mt(0)->position, 0u);
}

TEST_F(TapeTest, ScanWarnsOfManyRecordSizesAndFewMarks)
{
    // Three sizes against one tape mark bring the warning. Each record is sound in itself, so this
    // is a guess from the overall picture and no read error is reported.
    write_file(file("image"), tavi_record(pattern(1)) + tavi_record(pattern(2)) +
                                  tavi_record(pattern(3)) + le32(0));
    CommandResult r = attach("MT0", "image");
    EXPECT_EQ(r.output,
              "An unreasonable number of record sizes(3) vs tape marks (1) have been found\n"
              "The tape format (TAVI) might not be correct for the '" + file("image") +
                  "' tape image\n");
}

TEST_F(TapeTest, ScanWithSChecksReverseReads)
{
    // A clean tape passes silently.
    write_file(file("good"), tavi_record(pattern(5)) + le32(0) + tavi_record(pattern(6)) + le32(0));
    EXPECT_EQ(attach("-s MT0", "good").output, "");
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    // A gap in front of the first record: reading it back in reverse ends
    // after the gap, not where the forward read began.
    write_file(file("gap"), le32(0xFFFFFFFE) + tavi_record(pattern(5)) + le32(0));
    // The gap takes the first 4 bytes. The forward read starts at 0 and passes over it, but the
    // reverse read stops at 4, where the record starts, which gives the pair 0 and 4.
    std::string out = attach("-s MT0", "gap").output;
    EXPECT_NE(out.find("Unexpected tape file position between forward and reverse record read: "
                       "(0, 4\n"),
              std::string::npos)
        << out;
    // The record is already counted when the positions are compared. The tape mark behind it is
    // not, which shows that the scan stops at the mismatch.
    EXPECT_NE(out.find("After processing 5 bytes of tape data (1 records, 0 tapemarks)\n"),
              std::string::npos);
}

TEST_F(TapeTest, AttachWithDShowsTheStructureThenStopsDebugging)
{
    // The image is 10 bytes: a record of 6 (a two-byte count, three bytes of data and one of
    // padding) and two marks of 2 bytes each. The positions in the expected lines follow from
    // this.
    write_file(file("image"), tpc_record("abc") + le16(0) + le16(0));
    uint32_t mask_before = mt(0)->debug_mask;
    CommandResult r = attach("-q -d -f MT0 TPC", "image");
    EXPECT_EQ(bare_status(r.status), SCPE_OK);
    // Carriage returns are dropped so that the expected lines, which end in a bare newline, match.
    std::erase(r.output, '\r');
    for (const char *line : {"tpc_map: tape_size: 10\n", "tpc_map: 3 byte count at pos: 0\n",
                             "tpc_map: tape mark at pos: 6\n", "tpc_map: OK objc: 3\n",
                             "rd_lntf: st: 0, lnt: 3, pos: 6\n", "MT0 Record Read len: 00000003\n",
                             "rd_lntf: st: 1, lnt: 0, pos: 8\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << " in:\n" << r.output;
    // Debugging is switched on for the attach only; both the stream and the unit's mask must be
    // back to what they were, or later commands would go on tracing.
    EXPECT_EQ(debug_stream, nullptr);
    EXPECT_EQ(mt(0)->debug_mask, mask_before);
}

// ---------------------------------------------------------------------------
// Debug flags and traces

TEST_F(TapeTest, PowerUpResetGivesTapeDevicesTheLibraryFlags)
{
    // The power-up reset is what gives the device its debug table, so the loop below may only run
    // after it. The table ends with an entry whose name is null.
    ASSERT_EQ(command_status("RESET -P"), SCPE_OK);
    std::vector<std::string> names;
    for (const DEBTAB *d = tape_mt_dev.debug_table; d->name; ++d)
        names.push_back(d->name);
    EXPECT_EQ(names, (std::vector<std::string>{"MTIO", "TRACE", "DATA", "POS", "STR"}));
    EXPECT_EQ(command_status("SET MT DEBUG=TRACE;STR"), SCPE_OK);
    EXPECT_EQ(tape_mt_dev.debug_mask, TAPE_DEBUG_TRACE | TAPE_DEBUG_STR);
}

TEST_F(TapeTest, TracesNameTheRoutineAndItsArguments)
{
    ASSERT_EQ(command_status("RESET -P"), SCPE_OK);
    ASSERT_EQ(attach_status("-q MT1", "tape"), SCPE_OK);
    std::string log = file("debug.log");
    ASSERT_EQ(command_status(("SET DEBUG " + log).c_str()), SCPE_OK);
    ASSERT_EQ(command_status("SET MT DEBUG=TRACE;STR;DATA"), SCPE_OK);
    // The three data bytes are padded to four and framed by two length words, so the record takes
    // 4 + 4 + 4 = 12 bytes. The mark is then written at 12 and ends at 16.
    write_record(mt(1), 3);
    sim_tape_wrtmk(mt(1));
    sim_tape_rewind(mt(1));
    uint32_t n;
    // Two objects are asked for, but the second is the tape mark, so the spacing ends at 16 with
    // status 1. The reverse read then meets the same mark and goes back to 12.
    sim_tape_sprecsf(mt(1), 2, &n);
    uint8_t buffer[16];
    sim_tape_rdrecr(mt(1), buffer, &n, 16);
    sim_tape_wrgap(mt(1), 5);
    // Debugging is turned off before the log is read back, so that the file is complete.
    ASSERT_EQ(command_status("SET NODEBUG"), SCPE_OK);
    std::string text = read_file(log);
    std::erase(text, '\r');
    char expected[200];
    // The buffer address differs from run to run, so this line is built here. For the write, the
    // buffer belongs to the helper, so that trace is matched in two pieces around its address.
    snprintf(expected, sizeof expected, "sim_tape_rdrecr(unit=1, buf=%p, max=16)\n",
             static_cast<void *>(buffer));
    for (const std::string &line :
         {std::string("MT TRACE: sim_tape_wrrecf(unit=1, buf="), std::string(", bc=3)\n"),
          std::string("MT STR: MT1 Record Write len: 00000003\n"),
          std::string("MT STR: 0000 29 34 3F"), std::string("MT TRACE: sim_tape_wrtmk(unit=1)\n"),
          std::string("MT STR: wr_lnt: lnt: 0, pos: 12\n"),
          std::string("MT TRACE: sim_tape_rewind(unit=1)\n"),
          std::string("MT TRACE: sim_tape_sprecsf(unit=1, count=2)\n"),
          std::string("MT TRACE: sim_tape_sprecf(unit=1)\n"),
          std::string("MT STR: rd_lntf: st: 1, lnt: 0, pos: 16\n"), std::string(expected),
          std::string("MT STR: rd_lntr: st: 1, lnt: 0, pos: 12\n"),
          std::string("MT TRACE: sim_tape_wrgap(unit=1, gaplen=5)\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
}

TEST_F(TapeTest, HelpShowsTheAttachSwitches)
{
    CommandResult r = run_command("HELP MT ATTACH");
    EXPECT_NE(r.output.find("MT Tape Attach Help\n\n"
                            "  sim> ATTACH {switches} MT0 tapefile\n\n"
                            "  sim> ATTACH {switches} MT1 tapefile\n\n"
                            "Attach command switches\n"
                            "    -R          Attach Read Only.\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("                tape image scan.\n"
                            "    -D          Causes the internal tape structure information to be "
                            "displayed\n"
                            "                while the tape image is scanned.\n"),
              std::string::npos);
    // Asked for a later unit, the help names that unit only.
    std::string text;
    // The capture pointer refers to a local string and must be set back to null before the string
    // goes out of scope.
    output_capture = &text;
    sim_tape_attach_help(stdout, &tape_mt_dev, mt(1), 0, "");
    output_capture = nullptr;
    EXPECT_TRUE(text.starts_with("MT Tape Attach Help\n\n  sim> ATTACH {switches} MT1 tapefile\n\n"
                                 "Attach command switches\n"))
        << text;
}

// ---------------------------------------------------------------------------
// The worker thread

std::atomic<int> completions;
tape_status completed_status;

// Stores the status before it raises the atomic count, so whoever sees the new count also sees the
// status that belongs to it.
void completion(UNIT *, tape_status st)
{
    completed_status = st;
    ++completions;
}

TEST_F(TapeTest, WorkerRunsWhileAsynchronousIoIsOn)
{
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    TAPE_CTX *ctx = tape_context(mt(0));
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->worker.asynch_active);
    EXPECT_NE(ctx->worker.thread, nullptr);
    EXPECT_EQ(mt(0)->io_flush, tape_io_flush);
    EXPECT_EQ(mt(0)->async_is_active, tape_is_active);

    // The switch acts on units that are already attached: the thread is stopped and later started
    // again while the context stays the same, so ctx remains valid throughout.
    ASSERT_EQ(command_status("SET NOASYNCH"), SCPE_OK);
    EXPECT_FALSE(ctx->worker.asynch_active);
    EXPECT_EQ(ctx->worker.thread, nullptr);
    // Without a worker the request is refused with false and the callback is not queued; a caller
    // has to check the result.
    EXPECT_FALSE(tape_post_request(mt(0), TAPE_OP_REWIND, completion));
    ASSERT_EQ(command_status("SET ASYNCH"), SCPE_OK);
    EXPECT_TRUE(ctx->worker.asynch_active);
    EXPECT_NE(ctx->worker.thread, nullptr);

    // A request handed to the worker completes through the hand-off.
    write_record(mt(0), 33);
    sim_tape_rewind(mt(0));
    uint8_t buffer[64];
    uint32_t length = 0;
    completions = 0;
    // A request carries only the operation and the callback. Buffer, count and maximum length go
    // through the context, so they must be set before posting and stay alive until the worker is
    // done.
    ctx->buffer = buffer;
    ctx->record_count = &length;
    ctx->max_length = sizeof buffer;
    ASSERT_TRUE(tape_post_request(mt(0), TAPE_OP_READ_FORWARD, completion));
    tape_cancel(mt(0));   // waits for the request to finish
    EXPECT_FALSE(tape_is_active(mt(0)));
    EXPECT_EQ(length, 33u);
    // The worker has finished and the data is there, but the callback does not run on its thread.
    // It waits until migrate_asynch_events is called, and only then does the count go to 1.
    EXPECT_EQ(completions, 0);
    migrate_asynch_events();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(completed_status, TAPE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 33), pattern(33));
    event_cancel(mt(0));
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
}

TEST_F(TapeTest, NoWorkerWithoutAsynchronousIo)
{
    // The setting is changed before the attach, since that is when the worker would be started.
    asynch_enabled = false;
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    EXPECT_FALSE(tape_context(mt(0))->worker.asynch_active);
    EXPECT_EQ(tape_context(mt(0))->worker.thread, nullptr);
    // Direct calls do not depend on the worker, so the unit can still write.
    EXPECT_EQ(write_record(mt(0), 4), TAPE_OK);
}

// ---------------------------------------------------------------------------
// The self-test

TEST_F(TapeTest, SelfTestPasses)
{
    // A format other than TAVI is set first, so that the check at the end shows the self-test puts
    // the unit's own format back.
    ASSERT_EQ(command_status("SET MT0 FORMAT=AWS"), SCPE_OK);
    testing::internal::CaptureStdout();
    sim_status st = sim_tape_test(&tape_mt_dev);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, SCPE_OK) << out;
    // A passing self-test is silent; its output is captured so that a failure can show what it
    // printed.
    EXPECT_EQ(out, "");
    EXPECT_FALSE(mt(0)->flags & UNITF_ATTACHED);
    EXPECT_EQ(tape_unit_format(mt(0)), TAPE_FMT_AWS);
    // With MT0 in use it tests on MT1; the framework's -T run finds MT.
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    EXPECT_EQ(library_self_tests(), SCPE_OK);
    // The attached MT0 is left alone, and MT1, which was borrowed for the test, is detached again.
    EXPECT_TRUE(mt(0)->flags & UNITF_ATTACHED);
    EXPECT_FALSE(mt(1)->flags & UNITF_ATTACHED);
}

}   // namespace
