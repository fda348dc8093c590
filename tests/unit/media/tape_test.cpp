// Tape image library: records, tape marks and end of medium in every format,
// read forward and backward, spacing and rewind, damaged images and the
// status codes.

#include "tests/unit/media/tape_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Tapes written through the library, per writable format

struct WritableFormat {
    const char *name;
    bool writes_eom;   // P7B has no end-of-medium marker
};

// GoogleTest prints a test's parameter through this operator, so a failing case shows the format's
// name instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const WritableFormat &f)
{
    return os << f.name;
}

// Each TEST_P below runs once per format of the Formats list, on a unit that SetUp has just
// attached to the file "tape" in that format.
class WrittenTape : public TapeTest, public testing::WithParamInterface<WritableFormat> {
protected:
    void SetUp() override
    {
        TapeTest::SetUp();
        CommandResult r = attach(std::string("-q -f MT0 ") + GetParam().name, "tape");
        ASSERT_EQ(bare_status(r.status), SCPE_OK) << r.output;
    }
    // Writes the objects (TM for marks) and returns what reading them
    // forward from the start gives before end of medium.
    std::vector<Obj> write(const std::vector<Obj> &objects)
    {
        // An object's status decides the call: a tape mark goes to sim_tape_wrtmk, and anything
        // else is written as a record of the object's length. The expectation inside the loop does
        // not stop it, so one failed write is reported with its object and the rest still follow.
        for (const Obj &o : objects) {
            tape_status st = o.status == TAPE_TAPE_MARK ? sim_tape_wrtmk(mt(0))
                                                        : write_record(mt(0), o.length);
            EXPECT_EQ(st, TAPE_OK) << o;
        }
        // The list must not be empty, because the P7B branch looks at its last element. For
        // example {rec(100), rec(50)} comes back with rec(1) added in P7B, and unchanged in the
        // other formats.
        std::vector<Obj> readback = objects;
        // A P7B tape keeps the extra copy of the last record's first byte,
        // which reads as a one-byte record (a mark when the last was one).
        if (strcmp(GetParam().name, "P7B") == 0)
            readback.push_back(objects.back().status == TAPE_TAPE_MARK ? TM : rec(1));
        return readback;
    }
    void end_tape()
    {
        // Tests may call this in each format without branching: where there is no marker, the
        // refusal itself is the expected answer.
        EXPECT_EQ(sim_tape_wreom(mt(0)), GetParam().writes_eom ? TAPE_OK : TAPE_INVALID_FORMAT);
    }
};

TEST_P(WrittenTape, ReadsBackForwardAndBackward)
{
    // The lengths mix odd and even values, since TAVI pads odd records and the others do not. The
    // two marks at the end also make the last written object a mark, so P7B reads back a third
    // one.
    std::vector<Obj> tape =
        write({rec(1), rec(2), rec(3), rec(80), TM, rec(513), rec(4096), TM, TM});
    end_tape();
    // Reading stops at end of medium at once, without moving.
    uint64_t end = mt(0)->position;
    // P7B is left out because its extra copy of the last mark still lies ahead of the position, so
    // a read here would return that mark and move.
    if (GetParam().writes_eom) {
        EXPECT_EQ(read(mt(0)), EOM);
        EXPECT_EQ(mt(0)->position, end);
    }
    sim_tape_rewind(mt(0));
    std::vector<Obj> forward = tape;
    forward.push_back(EOM);
    // The expected list ends with the status that stops the reading, so an object too many or too
    // few makes the comparison fail as surely as a wrong length.
    EXPECT_EQ(read_all(mt(0)), forward);
    // From end of medium the tape reads back to its start.
    std::vector<Obj> reverse(tape.rbegin(), tape.rend());
    reverse.push_back(BOT);
    EXPECT_EQ(read_all(mt(0), false), reverse);
    // The lists above compare statuses and lengths, not data bytes. This check stands after both
    // passes, so it covers the forward and the reverse reading.
    EXPECT_FALSE(patterns_differ_);
    EXPECT_EQ(mt(0)->position, 0u);
}

TEST_P(WrittenTape, SpacesRecordsAndFiles)
{
    // The marks are objects 3, 6 and 7, so after[3], after[6] and after[7] are the positions just
    // behind them. The expected positions below are taken from this map, which keeps the test free
    // of byte offsets that differ per format.
    write({rec(10), rec(20), TM, rec(30), rec(40), TM, TM});
    end_tape();
    // after[i]: the position after the first i objects.
    std::vector<uint64_t> after{0};
    sim_tape_rewind(mt(0));
    for (int i = 0; i < 7; ++i) {
        read(mt(0));
        after.push_back(mt(0)->position);
    }

    // Three records forward over two records and a mark: the mark stops it.
    uint32_t skipped = 99, files = 99, records = 99, length = 99;
    sim_tape_rewind(mt(0));
    // The mark is passed but not counted: skipped is 2, yet the position is after[3] and not
    // after[2].
    EXPECT_EQ(sim_tape_sprecsf(mt(0), 3, &skipped), TAPE_TAPE_MARK);
    EXPECT_EQ(skipped, 2u);
    EXPECT_EQ(mt(0)->position, after[3]);

    // One file forward over two records and a mark; the record after it stays.
    sim_tape_rewind(mt(0));
    // The last argument is false, so two marks in a row are not taken as the logical end of the
    // tape; LogicalEndOfTapeWhenAskedFor shows the other setting.
    EXPECT_EQ(sim_tape_spfilebyrecf(mt(0), 1, &files, &records, false), TAPE_OK);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(mt(0)->position, after[3]);
    EXPECT_EQ(sim_tape_sprecf(mt(0), &length), TAPE_OK);
    EXPECT_EQ(length, 30u);
    EXPECT_EQ(mt(0)->position, after[4]);

    // Files forward to the end: the third mark is passed, then end of medium.
    sim_tape_rewind(mt(0));
    // Each mark ends a file, even when no record precedes it. Objects 6 and 7 are adjacent marks,
    // so the third file is empty and the count still reaches 3.
    EXPECT_EQ(sim_tape_spfilef(mt(0), 3, &files), TAPE_OK);
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(mt(0)->position, after[7]);
    // In P7B the copied last mark would be passed as a fourth file, so end of medium is expected
    // just in the formats that write a marker.
    if (GetParam().writes_eom) {
        EXPECT_EQ(sim_tape_spfilef(mt(0), 1, &files), TAPE_END_OF_MEDIUM);
        EXPECT_EQ(files, 0u);
    }

    // Files in reverse, counting the records between the marks.
    sim_tape_rewind(mt(0));
    // Two files forward leave the tape at after[6], directly behind the second mark.
    EXPECT_EQ(sim_tape_spfilef(mt(0), 2, &files), TAPE_OK);
    // Going back from after[6], the first thing met is the mark just passed. It completes the file
    // at once, with no records counted, and the tape stops in front of it at after[5].
    EXPECT_EQ(sim_tape_spfilebyrecr(mt(0), 1, &files, &records), TAPE_OK);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(records, 0u);
    EXPECT_EQ(mt(0)->position, after[5]);
    // The next file back crosses rec(40), rec(30) and then the first mark, which gives 2 records
    // and a position in front of that mark, after[2].
    EXPECT_EQ(sim_tape_spfilebyrecr(mt(0), 1, &files, &records), TAPE_OK);
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(mt(0)->position, after[2]);
    // Back to the start: the first file's records, then beginning of tape.
    EXPECT_EQ(sim_tape_spfiler(mt(0), 1, &files), TAPE_BOT);
    // The two records before the first mark were passed, but no mark was, so the file count is 0.
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(mt(0)->position, 0u);

    // Records in reverse from the start: beginning of tape, nothing skipped.
    EXPECT_EQ(sim_tape_sprecsr(mt(0), 1, &skipped), TAPE_BOT);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(sim_tape_sprecsf(mt(0), 0, &skipped), TAPE_OK);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(sim_tape_spfilef(mt(0), 0, &files), TAPE_OK);
    EXPECT_EQ(mt(0)->position, 0u);
}

TEST_P(WrittenTape, RecordLongerThanTheBufferLeavesThePosition)
{
    write({rec(100), rec(50)});
    sim_tape_rewind(mt(0));
    // The last argument is the buffer size; 99 is one byte less than the record needs, so this
    // tests the exact limit.
    Obj o = read(mt(0), true, 99);
    EXPECT_EQ(o.status, TAPE_INVALID_RECORD);
    EXPECT_EQ(o.length, 100u);   // the record's length is still reported
    EXPECT_EQ(mt(0)->position, 0u);
    // This flag is what makes the next step work. A reverse space from position 0 normally answers
    // TAPE_BOT, as SpacesRecordsAndFiles checks. With the flag set, the step back is counted as
    // done, so the usual sequence of backing up and reading again stays on the same record.
    EXPECT_TRUE(mt(0)->flags & TAPE_UNIT_POS_NOT_UPDATED);
    // One record in reverse then succeeds without moving.
    uint32_t skipped = 0;
    EXPECT_EQ(sim_tape_sprecsr(mt(0), 1, &skipped), TAPE_OK);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(mt(0)->position, 0u);
    // With a large enough buffer the same record is now read whole, which shows that neither the
    // failed read nor the step back lost it.
    EXPECT_EQ(read(mt(0)), rec(100));
    EXPECT_EQ(read(mt(0)), rec(50));
}

TEST_P(WrittenTape, ReadOnlyAndWriteLockedUnitsRefuseWrites)
{
    write({rec(8)});
    end_tape();
    mt(0)->flags |= TAPE_UNIT_WRITE_LOCKED;
    EXPECT_EQ(write_record(mt(0), 8), TAPE_WRITE_PROTECTED);
    EXPECT_EQ(sim_tape_wrtmk(mt(0)), TAPE_WRITE_PROTECTED);
    // P7B answers TAPE_WRITE_PROTECTED here too, although end_tape got TAPE_INVALID_FORMAT from it
    // above. Write protection is therefore checked before the format's own abilities.
    EXPECT_EQ(sim_tape_wreom(mt(0)), TAPE_WRITE_PROTECTED);
    // The lock is removed first so that the refusals further down can come just from the read-only
    // attach.
    mt(0)->flags &= ~TAPE_UNIT_WRITE_LOCKED;
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    ASSERT_EQ(attach_status(std::string("-q -r -f MT0 ") + GetParam().name, "tape"), SCPE_OK);
    // The bytes are taken after the attach, so the comparison at the end covers the refused writes
    // and the read, and not the attach.
    std::string before = read_file(file("tape"));
    EXPECT_EQ(write_record(mt(0), 8), TAPE_WRITE_PROTECTED);
    EXPECT_EQ(sim_tape_wrtmk(mt(0)), TAPE_WRITE_PROTECTED);
    EXPECT_EQ(read(mt(0)), rec(8));
    EXPECT_EQ(read_file(file("tape")), before);
}

TEST_P(WrittenTape, ZeroLengthWriteWritesNothing)
{
    uint8_t byte = 0;
    EXPECT_EQ(sim_tape_wrrecf(mt(0), &byte, 0), TAPE_OK);
    EXPECT_EQ(mt(0)->position, 0u);
    // Attaching has created the file, but a zero-length write adds neither length words nor data,
    // so it is still empty.
    EXPECT_EQ(read_file(file("tape")), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenTape,
                         testing::Values(WritableFormat{"TAVI", true}, WritableFormat{"E11", true},
                                         WritableFormat{"P7B", false},
                                         WritableFormat{"AWS", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The bytes each format writes

TEST_F(TapeTest, OddRecordTakesTwelveBytesInTaviAndElevenInE11)
{
    // Each file holds the record "abc", a mark and the end marker where there is one. TAVI needs 4
    // + 3 + 1 + 4 = 12 bytes for the record because of its pad byte, and E11 needs 4 + 3 + 4 = 11.
    // P7B sets the top bit of the first byte, 0x61 | 0x80 = 0xE1, and repeats the mark at the end.
    // The literal is split after \xE1 because b and c are hex digits and would be taken into the
    // escape.
    const struct {
        const char *format;
        std::string bytes;
    } cases[] = {
        {"TAVI", le32(3) + "abc" + std::string(1, '\0') + le32(3) + le32(0) + le32(0xFFFFFFFF)},
        {"E11", le32(3) + "abc" + le32(3) + le32(0) + le32(0xFFFFFFFF)},
        {"P7B", "\xE1" "bc" "\x8F\x8F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // The formats share one file name, so the image of the previous round must go or the next
        // attach would find it.
        fs::remove(file("tape"));
        ASSERT_EQ(attach_status(std::string("-q -f MT0 ") + c.format, "tape"), SCPE_OK);
        uint8_t data[] = {'a', 'b', 'c'};
        ASSERT_EQ(sim_tape_wrrecf(mt(0), data, 3), TAPE_OK);
        EXPECT_EQ(data[0], strcmp(c.format, "P7B") == 0 ? 0xE1 : 'a');   // P7B marks its start
        ASSERT_EQ(sim_tape_wrtmk(mt(0)), TAPE_OK);
        // The result is not checked here because it differs: P7B refuses with TAPE_INVALID_FORMAT.
        sim_tape_wreom(mt(0));
        ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
        EXPECT_EQ(read_file(file("tape")), c.bytes);
    }
    // The image tests build their tapes with this helper, so its padding must match what the
    // library writes.
    EXPECT_EQ(tavi_record("abc").size(), 12u);
}

TEST_F(TapeTest, AwsTapeMarkAtTheEndLeavesOneProvisionalHeader)
{
    ASSERT_EQ(attach_status("-q -f MT0 AWS", "tape"), SCPE_OK);
    ASSERT_EQ(write_record(mt(0), 10), TAPE_OK);
    // The arguments of aws_header are the block's length, the length of the block before it, and
    // the flags. After a record a header of length 0 follows that names the 10 bytes before it,
    // and the next write takes its place.
    EXPECT_EQ(file_now(mt(0), "tape"), aws_header(10, 0, 0xA0) + pattern(10) +
                                           aws_header(0, 10, 0x40));
    ASSERT_EQ(sim_tape_wrtmk(mt(0)), TAPE_OK);
    // The mark is written over the provisional header with the same contents, and a new one
    // follows whose previous length is 0. The file thus grows by a single header.
    EXPECT_EQ(file_now(mt(0), "tape"), aws_header(10, 0, 0xA0) + pattern(10) +
                                           aws_header(0, 10, 0x40) + aws_header(0, 0, 0x40));
    // A record written over the tape ends it there: nothing of the rest stays.
    ASSERT_EQ(sim_tape_wrtmk(mt(0)), TAPE_OK);
    sim_tape_rewind(mt(0));
    ASSERT_EQ(write_record(mt(0), 4), TAPE_OK);
    // The old tape held a 10-byte record and two marks. Nothing of them is left behind the new
    // record and its provisional header.
    EXPECT_EQ(file_now(mt(0), "tape"), aws_header(4, 0, 0xA0) + pattern(4) +
                                           aws_header(0, 4, 0x40));
}

TEST_F(TapeTest, AwsEndOfMediumKeepsTheLastRecordReadable)
{
    ASSERT_EQ(attach_status("-q -f MT0 AWS", "tape"), SCPE_OK);
    ASSERT_EQ(write_record(mt(0), 100), TAPE_OK);
    ASSERT_EQ(sim_tape_wreom(mt(0)), TAPE_OK);
    sim_tape_rewind(mt(0));
    // After a record the provisional header stays in the file and reads as a mark, which is why a
    // TM appears that the test never wrote.
    EXPECT_EQ(read_all(mt(0)), (std::vector<Obj>{rec(100), TM, EOM}));
    // After a tape mark end of medium cuts the file right there.
    sim_tape_rewind(mt(0));
    uint32_t length;
    // Spacing over the record puts the position at the header behind it, so the mark is written
    // there and the record is kept.
    sim_tape_sprecf(mt(0), &length);
    ASSERT_EQ(sim_tape_wrtmk(mt(0)), TAPE_OK);
    ASSERT_EQ(sim_tape_wreom(mt(0)), TAPE_OK);
    EXPECT_EQ(file_now(mt(0), "tape"), aws_header(100, 0, 0xA0) + pattern(100) +
                                           aws_header(0, 100, 0x40));
}

// ---------------------------------------------------------------------------
// Images made by hand: what each reads as, forward and in reverse

struct ImageCase {
    // GoogleTest uses this as the last part of the test's name, so it must be unique in the list
    // and may hold just letters, digits and underscores.
    const char *name;
    const char *format;
    std::string bytes;
    std::vector<Obj> forward;   // to end of medium or the first error
    std::vector<Obj> reverse;   // from where forward reading stopped; empty: not checked
};

class Images : public TapeTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(Images, ReadAsExpected)
{
    const ImageCase &c = GetParam();
    attach_image(mt(0), c.format, c.bytes);
    // This must run before the reverse reading, which starts wherever this call leaves the tape.
    EXPECT_EQ(read_all(mt(0)), c.forward);
    if (!c.reverse.empty()) {
        EXPECT_EQ(read_all(mt(0), false), c.reverse);
    }
}

// A gap word is stored as FE FF FF FF. With this half in front, the bytes run FF FF FE FF FF FF,
// so a reader taking four bytes sees 0xFFFEFFFF and must go on two bytes later to find the real
// gap.
const std::string half_gap = "\xFF\xFF";
const std::string gap = le32(0xFFFFFFFE);

// The damaged cases break one thing each: 100 bytes announced with 50 present, or a leading length
// of 8 with a trailing 9. In P7B a byte with the top bit set starts a record, and a lone 0x8F is a
// mark, so C1 42 43 8F C4 45 reads as 3 bytes, a mark and 2 bytes. TAR data has no structure of
// its own: 25600 bytes are cut into 10240 + 10240 + 5120, and the mark behind them is not in the
// file.
INSTANTIATE_TEST_SUITE_P(
    Formats, Images,
    testing::Values(
        ImageCase{"TaviTwoZeroWordsAreTwoMarks", "TAVI", le32(0) + le32(0), {TM, TM, EOM},
                  {TM, TM, BOT}},
        ImageCase{"TaviGapsAreSkipped", "TAVI",
                  gap + gap + tavi_record(pattern(5)) + gap + le32(0),
                  {rec(5), TM, EOM}, {TM, rec(5), BOT}},
        ImageCase{"TaviHalfGapIsSkippedBothWays", "TAVI",
                  tavi_record(pattern(6)) + half_gap + gap + tavi_record(pattern(7)),
                  {rec(6), rec(7), EOM}, {rec(7), rec(6), BOT}},
        ImageCase{"TaviEndOfFileIsEndOfMedium", "TAVI", tavi_record(pattern(9)),
                  {rec(9), EOM}, {rec(9), BOT}},
        ImageCase{"TaviRecordMarkedBad", "TAVI", tavi_record(pattern(4), 0x80000000),
                  {{TAPE_RECORD_ERROR, 4}}, {}},
        ImageCase{"TaviTruncatedRecord", "TAVI", le32(100) + pattern(100).substr(0, 50),
                  {{TAPE_INVALID_RECORD, 0}}, {}},
        ImageCase{"TaviTrailingLengthDiffers", "TAVI",
                  tavi_record(pattern(2)) + le32(8) + pattern(8) + le32(9),
                  {rec(2), {TAPE_INVALID_RECORD, 0}}, {}},
        ImageCase{"E11RecordHasNoPad", "E11", e11_record(pattern(3)) + e11_record(pattern(5)),
                  {rec(3), rec(5), EOM}, {rec(5), rec(3), BOT}},
        ImageCase{"TpcEndMarker", "TPC",
                  tpc_record(pattern(3)) + le16(0) + tpc_record(pattern(4)) + le16(0) + le16(0) +
                      le16(0xFFFF),
                  {rec(3), TM, rec(4), TM, TM, EOM}, {TM, TM, rec(4), TM, rec(3), BOT}},
        ImageCase{"P7bRecordsAndMark", "P7B", "\xC1" "BC" "\x8F" "\xC4" "E",
                  {rec(3), TM, rec(2), EOM}, {rec(2), TM, rec(3), BOT}},
        ImageCase{"P7bEmpty", "P7B", "", {EOM}, {BOT}},
        ImageCase{"AwsUnknownFlags", "AWS", aws_header(0, 0, 0x1234), {{TAPE_INVALID_RECORD, 0}},
                  {}},
        ImageCase{"AwsShortHeader", "AWS", std::string("\x01\x00\x00", 3), {EOM}, {}},
        ImageCase{"AwsChainBroken", "AWS",
                  aws_header(3, 0, 0xA0) + "abc" + aws_header(0, 2, 0x40),
                  {{TAPE_INVALID_RECORD, 0}}, {}},
        ImageCase{"AwsMarkAtTheStart", "AWS",
                  aws_header(0, 0, 0x40) + aws_header(5, 0, 0xA0) + pattern(5) +
                      aws_header(0, 5, 0x40),
                  {TM, rec(5), TM, EOM}, {TM, rec(5), TM, BOT}},
        ImageCase{"TarRecordsThenOneMark", "TAR", std::string(25600, 'x'),
                  {rec(10240), rec(10240), rec(5120), TM, EOM},
                  {TM, rec(5120), rec(10240), rec(10240), BOT}},
        ImageCase{"TarEmptyFile", "TAR", "", {TM, EOM}, {BOT}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TapeTest, EndOfMediumDoesNotMovePastTheMarker)
{
    // A record stands behind the marker, so a read that stepped over the marker would return
    // rec(4) in the second round.
    attach_image(mt(0), "TAVI", le32(0xFFFFFFFF) + tavi_record(pattern(4)));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read(mt(0)), EOM);
        EXPECT_EQ(mt(0)->position, 0u);
        EXPECT_TRUE(mt(0)->flags & TAPE_UNIT_POS_NOT_UPDATED);
    }
}

TEST_F(TapeTest, DamagedRecordsLeaveThePositionInFront)
{
    // The good record takes 4 + 2 + 4 = 10 bytes, so the damaged one starts at 10, and the
    // position must still be 10 after the failed read.
    attach_image(mt(0), "TAVI", tavi_record(pattern(2)) + le32(8) + pattern(8) + le32(9));
    EXPECT_EQ(read(mt(0)), rec(2));
    uint64_t at = mt(0)->position;
    EXPECT_EQ(read(mt(0)).status, TAPE_INVALID_RECORD);
    EXPECT_EQ(mt(0)->position, at);
    EXPECT_TRUE(mt(0)->flags & TAPE_UNIT_POS_NOT_UPDATED);

    // An AWS record whose next header does not name it back.
    ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    attach_image(mt(0), "AWS", aws_header(3, 0, 0xA0) + "abc" + aws_header(0, 2, 0x40));
    EXPECT_EQ(read(mt(0)).status, TAPE_INVALID_RECORD);
    EXPECT_EQ(mt(0)->position, 6u - 2u);   // two bytes before the record's data
}

TEST_F(TapeTest, ErrorFlagStillDeliversTheData)
{
    attach_image(mt(0), "TAVI", tavi_record("data", 0x80000000));
    Obj o = read(mt(0));
    // The mark for a bad record does not count as part of the length, which is still 4.
    EXPECT_EQ(o, (Obj{TAPE_RECORD_ERROR, 4}));
    EXPECT_EQ(last_data_, "data");
    EXPECT_EQ(read(mt(0), false), (Obj{TAPE_RECORD_ERROR, 4}));
}

TEST_F(TapeTest, P7bReadingClearsTheStartBit)
{
    // 0xC1 is 'A' (0x41) with the top bit set. The bit just shows where the record starts, so the
    // data must come back as plain "ABC" in both directions.
    attach_image(mt(0), "P7B", "\xC1" "BC" "\x8F");
    EXPECT_EQ(read(mt(0)), rec(3));
    EXPECT_EQ(last_data_, "ABC");
    EXPECT_EQ(read(mt(0)), TM);
    EXPECT_EQ(read(mt(0), false), TM);
    EXPECT_EQ(read(mt(0), false), rec(3));
    EXPECT_EQ(last_data_, "ABC");
}

TEST_F(TapeTest, ShortTpcDataReadsAsZeros)
{
    // The last record's data run past the end of the file, after a double
    // tape mark that ends the tape logically.
    attach_image(mt(0), "TPC", tpc_record("ab") + le16(0) + le16(0) + le16(6) + "xy");
    // The double mark does not stop read_all, which goes on to the record behind it. That record
    // announces 6 bytes, but the file has 2.
    EXPECT_EQ(read_all(mt(0)), (std::vector<Obj>{rec(2), TM, TM, rec(6), EOM}));
    sim_tape_rewind(mt(0));
    // Passes rec(2) and the two marks, so that the next read delivers the short record and
    // last_data_ holds its bytes.
    for (int i = 0; i < 3; ++i)
        read(mt(0));
    EXPECT_EQ(read(mt(0)), rec(6));
    EXPECT_EQ(last_data_, std::string("xy") + std::string(4, '\0'));
}

// ---------------------------------------------------------------------------
// Writes the formats refuse

TEST_F(TapeTest, ReadOnlyFormatsRefuseWrites)
{
    const struct {
        const char *format;
        std::string bytes;
    } cases[] = {
        {"TPC", tpc_record("ab") + le16(0) + le16(0)},
        {"TAR", std::string(100, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        attach_image(mt(0), c.format, c.bytes);
        // The test never asks for a read-only attach; these formats turn the unit read-only by
        // themselves.
        EXPECT_TRUE(mt(0)->flags & UNITF_READ_ONLY);
        EXPECT_EQ(write_record(mt(0), 4), TAPE_WRITE_PROTECTED);
        EXPECT_EQ(sim_tape_wrtmk(mt(0)), TAPE_WRITE_PROTECTED);
        EXPECT_EQ(sim_tape_wreom(mt(0)), TAPE_WRITE_PROTECTED);
        EXPECT_EQ(image(), c.bytes);
        ASSERT_EQ(command_status("DETACH MT0"), SCPE_OK);
    }
}

TEST_F(TapeTest, AwsRecordsLongerThanTheirHeaderCanHoldAreRefused)
{
    ASSERT_EQ(attach_status("-q -f MT0 AWS", "tape"), SCPE_OK);
    // 65536 does not fit into the header's 16-bit length, and 65535 is the largest value that
    // does.
    EXPECT_EQ(write_record(mt(0), 65536), TAPE_INVALID_RECORD);
    EXPECT_EQ(write_record(mt(0), 65535), TAPE_OK);
    sim_tape_rewind(mt(0));
    // The accepted record is the first object on the tape, so the refused write before it left
    // nothing there.
    EXPECT_EQ(read(mt(0)), rec(65535));
}

TEST_F(TapeTest, EraseGapNeedsADensity)
{
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    // The gap length is given in tenths of an inch. Without a density it cannot be turned into
    // bytes, so the call fails and the file stays empty.
    EXPECT_EQ(sim_tape_wrgap(mt(0), 30), TAPE_IO_ERROR);
    EXPECT_EQ(file_now(mt(0), "tape"), "");
    // 3 inches at 1600 bpi: 4800 bytes of gap markers, which reading skips.
    mt(0)->dyn_flags |= 4u << TAPE_UNITD_DENSITY_SHIFT;
    ASSERT_EQ(write_record(mt(0), 7), TAPE_OK);
    EXPECT_EQ(sim_tape_wrgap(mt(0), 30), TAPE_OK);
    ASSERT_EQ(write_record(mt(0), 9), TAPE_OK);
    // 30 tenths of an inch at 1600 bytes per inch are 4800 bytes, or 1200 four-byte gap words. The
    // padded records take 16 and 18 bytes, so the file has 4834.
    EXPECT_EQ(file_now(mt(0), "tape").size(), tavi_record(pattern(7)).size() + 4800 +
                                                   tavi_record(pattern(9)).size());
    sim_tape_rewind(mt(0));
    EXPECT_EQ(read_all(mt(0)), (std::vector<Obj>{rec(7), rec(9), EOM}));
    EXPECT_EQ(read_all(mt(0), false), (std::vector<Obj>{rec(9), rec(7), BOT}));
}

// ---------------------------------------------------------------------------
// Units without a tape, status texts

TEST_F(TapeTest, UnattachedUnitsAnswerUnattached)
{
    uint32_t n = 7;
    uint8_t buffer[4];
    EXPECT_EQ(sim_tape_rdrecf(mt(0), buffer, &n, 4), TAPE_UNATTACHED);
    EXPECT_EQ(sim_tape_rdrecr(mt(0), buffer, &n, 4), TAPE_UNATTACHED);
    EXPECT_EQ(sim_tape_wrrecf(mt(0), buffer, 4), TAPE_UNATTACHED);
    EXPECT_EQ(sim_tape_wrtmk(mt(0)), TAPE_UNATTACHED);
    EXPECT_EQ(sim_tape_sprecsf(mt(0), 1, &n), TAPE_UNATTACHED);
    EXPECT_EQ(sim_tape_spfiler(mt(0), 1, &n), TAPE_UNATTACHED);
    // Rewind of an unattached unit is fine and leaves position 0.
    mt(0)->position = 1234;
    EXPECT_EQ(sim_tape_rewind(mt(0)), TAPE_OK);
    EXPECT_EQ(mt(0)->position, 0u);
}

TEST_F(TapeTest, AttachedUnitWithoutContextIsBadAttach)
{
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    // The pointer is kept and put back before the checks, so the unit is whole again whatever they
    // find.
    void *ctx = mt(0)->lib_context;
    mt(0)->lib_context = nullptr;
    uint32_t n;
    testing::internal::CaptureStdout();
    tape_status st = sim_tape_sprecf(mt(0), &n);
    std::string out = testing::internal::GetCapturedStdout();
    mt(0)->lib_context = ctx;
    // This is a general status code, not one of the tape codes, although the call returns
    // tape_status.
    EXPECT_EQ(st, SCPE_IERR);
    EXPECT_EQ(out, "Bad Attach\n");
}

TEST_F(TapeTest, StatusTexts)
{
    // The position in this array is the numeric status code, so the texts must stay in the order
    // of the codes.
    const char *const texts[] = {"no error",          "tape mark",           "unattached",
                                 "I/O error",         "invalid record length", "invalid format",
                                 "beginning of tape", "end of medium",       "error in record",
                                 "write protected",   "Logical End Of Tape", "tape runaway"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(sim_tape_error_text(i), texts[i]);
    EXPECT_STREQ(sim_tape_error_text(12), "Error 12");
    EXPECT_STREQ(sim_tape_error_text(-1), "Error -1");
}

TEST_F(TapeTest, HostErrorsAreReportedAndGiveIoError)
{
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    // No host call has failed here; the value is set by hand because sim_tape_ioerr builds its
    // message from errno.
    errno = ENOSPC;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim_tape_ioerr(mt(0)), TAPE_IO_ERROR);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("MT0: Magtape library I/O error: ") + strerror(ENOSPC) + "\n");
}

TEST_F(TapeTest, LogicalEndOfTapeWhenAskedFor)
{
    ASSERT_EQ(attach_status("-q MT0", "tape"), SCPE_OK);
    write_record(mt(0), 5);
    sim_tape_wrtmk(mt(0));
    sim_tape_wrtmk(mt(0));
    write_record(mt(0), 6);
    sim_tape_rewind(mt(0));
    uint32_t files, records;
    // The tape holds rec(5), two marks and rec(6). With the last argument true the second mark in
    // a row ends the search, so 1 file is counted out of the 5 asked for.
    EXPECT_EQ(sim_tape_spfilebyrecf(mt(0), 5, &files, &records, true), TAPE_LOGICAL_EOT);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(records, 1u);
    sim_tape_rewind(mt(0));
    // With false, the same two marks are two files, the second one empty, and the tape stops right
    // in front of rec(6).
    EXPECT_EQ(sim_tape_spfilebyrecf(mt(0), 2, &files, &records, false), TAPE_OK);
    EXPECT_EQ(read(mt(0)), rec(6));
}

}   // namespace
