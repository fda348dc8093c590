// The tape library's test machine (see tape_machine.h).

#include "tape_machine.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "media/sim_tape.h"

// Builds a small simulated machine, a stub CPU and a tape device with two units, whose console
// commands drive the tape library directly. Resetting the CPU device installs the command table. A
// typical command then parses its unit and numbers, calls the library on that unit and prints one
// line ending in the tape status text. Bad arguments come back as a failing command status, while
// a tape mark or tape error is only printed and the command still returns SCPE_OK. Commands keep
// nothing between calls except what the units themselves hold.
const char *simulator_name = "Tape Test Machine";

namespace {

sim_status mt_attach(UNIT *unit, const char *text)
{
    return sim_tape_attach(unit, text, TAPE_DEBUG_TRACE);
}

// Rewinds each unit, attached or not, and drops the tape status, so a reset always succeeds.
sim_status mt_reset(DEVICE *dev)
{
    for (uint32_t i = 0; i < dev->unit_count; ++i)
        sim_tape_rewind(&dev->units[i]);
    return SCPE_OK;
}

sim_status mt_set_format(UNIT *unit, int32_t, const char *value, void *)
{
    return sim_tape_set_format(unit, value);
}

sim_status mt_show_format(FILE *st, UNIT *unit, int32_t, const void *)
{
    // The name can come back null, and passing null to %s would be undefined behaviour.
    const char *name = sim_tape_format_name(unit);
    if (name)
        out_fprintf(st, "%s format", name);
    else
        out_fprintf(st, "invalid format");
    return SCPE_OK;
}

constexpr uint32_t MT_UNIT_FLAGS = UNITF_ATTACHABLE | UNITF_CAN_BE_RO;
UNIT mt_units[2] = {{.flags = MT_UNIT_FLAGS}, {.flags = MT_UNIT_FLAGS}};

// The first two rows share one mask and differ in value: 0 stands for the lock bit clear, the bit
// itself for locked. FORMAT has no bit to match and works through its two handlers instead. The
// all-zero row ends the table.
MODTAB mt_modifiers[] = {
    {TAPE_UNIT_WRITE_LOCKED, 0, "write enabled", "WRITEENABLED", nullptr, nullptr, nullptr,
     "Write enable the tape"},
    {TAPE_UNIT_WRITE_LOCKED, TAPE_UNIT_WRITE_LOCKED, "write locked", "LOCKED", nullptr, nullptr,
     nullptr, "Write lock the tape"},
    {MODF_EXTENDED | MODF_UNIT | MODF_VALUE_REQUIRED, 0, "FORMAT", "FORMAT", mt_set_format,
     mt_show_format, nullptr, "Set/Display tape format"},
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DEBTAB mt_debug[] = {
    {"MTIO", MT_DEBUG_MTIO, "tape device activity"},
    {nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// The machine's commands

// A command's arguments: the unit, a file name for some, then numbers.
struct ARGUMENTS {
    UNIT *unit = nullptr;
    std::string name;
    // Holds only the numbers actually typed, so its size tells a command whether an optional one
    // was given.
    std::vector<uint32_t> n;
};

// Takes the unit, the name when named, and at least required of up to count
// numbers; false with *status on bad input.
bool take_arguments(const char *text, ARGUMENTS &a, size_t required, size_t count, bool named,
                    sim_status *status)
{
    char word[CMD_LINE_SIZE];
    text = scan_token(text, word);
    *status = SCPE_OK;
    // The lookup can succeed and still leave a null unit, so both results are tested before a
    // command may use the pointer.
    if (!lookup_unit(word, &a.unit) || !a.unit)
        *status = SCPE_NXUN;
    if (*status == SCPE_OK && named) {
        text = scan_token(text, word, sizeof word, 0, false, true, 0);
        a.name = word;
        if (a.name.empty())
            *status = SCPE_2FARG;
    }
    // The first missing word ends the loop and is an error only below required. For WRREC
    // (required 1, count 2), a unit and 80 give n = {80}, while a unit alone fails at i = 0 with
    // SCPE_2FARG. Words after the last expected number are not looked at.
    for (size_t i = 0; i < count && *status == SCPE_OK; ++i) {
        text = scan_token(text, word);
        if (!word[0]) {
            if (i < required)
                *status = SCPE_2FARG;
            break;
        }
        sim_status st;
        // The limit is the largest 32-bit value, so the cast loses nothing that parsed correctly.
        a.n.push_back(static_cast<uint32_t>(parse_unsigned(word, 10, 0xFFFFFFFF, &st)));
        if (st != SCPE_OK)
            *status = SCPE_ARG;
    }
    return *status == SCPE_OK;
}

void report(UNIT *unit, const std::string &what, tape_status st)
{
    out_fprintf(stdout, "%s: %s%s%s\n", unit_display_name(unit), what.c_str(),
                what.empty() ? "" : ", ", sim_tape_error_text(st));
}

sim_status write_record_command(int32_t, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 1, 2, false, &st))
        return st;
    std::vector<uint8_t> data(a.n[0]);
    // A given byte fills the whole record and keeps only its low eight bits, so 300 is stored as
    // 44. Without one, the data is the same length-dependent pattern the fixture checks when it
    // reads records back.
    for (uint32_t i = 0; i < a.n[0]; ++i)
        data[i] = a.n.size() > 1 ? static_cast<uint8_t>(a.n[1]) : tape_pattern_byte(a.n[0], i);
    report(a.unit, "wrote " + std::to_string(a.n[0]), sim_tape_wrrecf(a.unit, data.data(), a.n[0]));
    return SCPE_OK;
}

// WRTMK, WREOM and REWIND by the argument.
sim_status mark_command(int32_t which, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 0, 0, false, &st))
        return st;
    using operation = tape_status (*)(UNIT *);
    // Indexed by the number in the command table's third column, so both arrays must stay in the
    // order of those rows.
    static const operation operations[] = {sim_tape_wrtmk, sim_tape_wreom, sim_tape_rewind};
    static const char *const names[] = {"tape mark", "end of medium", "rewind"};
    report(a.unit, names[which], operations[which](a.unit));
    return SCPE_OK;
}

// RDREC (0) and RDRECR (1): the length, and the first bytes as text.
sim_status read_record_command(int32_t reverse, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 0, 1, false, &st))
        return st;
    uint32_t max = a.n.empty() ? 65536 : a.n[0];
    std::vector<uint8_t> data(max + 1);
    // Starts at 0 because it is printed whatever the status, even if the read does not set it.
    uint32_t length = 0;
    tape_status ts = reverse ? sim_tape_rdrecr(a.unit, data.data(), &length, max)
                             : sim_tape_rdrecf(a.unit, data.data(), &length, max);
    std::string what = "read " + std::to_string(length);
    // Only these two statuses are treated as having delivered data. At most eight bytes are shown,
    // as raw characters.
    if (ts == TAPE_OK || ts == TAPE_RECORD_ERROR)
        what += " \"" + std::string(data.begin(), data.begin() + std::min<uint32_t>(length, 8)) +
                "\"";
    report(a.unit, what, ts);
    return SCPE_OK;
}

// SPREC (0), SPRECR (1), SPFILE (2), SPFILER (3).
sim_status space_command(int32_t which, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 1, 1, false, &st))
        return st;
    using spacer = tape_status (*)(UNIT *, uint32_t, uint32_t *);
    // The order must match the arguments 0 to 3 in the command table, and the nouns below must
    // follow it too.
    static const spacer spacers[] = {sim_tape_sprecsf, sim_tape_sprecsr, sim_tape_spfilef,
                                     sim_tape_spfiler};
    static const char *const counted[] = {"records", "records", "files", "files"};
    uint32_t done = 0;
    tape_status ts = spacers[which](a.unit, a.n[0], &done);
    // Prints the count the library passed back rather than the one requested, so a move that stops
    // early shows how far it got.
    report(a.unit, std::to_string(done) + " " + counted[which], ts);
    return SCPE_OK;
}

sim_status position_command(int32_t, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 0, 0, false, &st))
        return st;
    out_fprintf(stdout, "%s: position %" PRIu64 "%s\n", unit_display_name(a.unit), a.unit->position,
                tape_at_bot(a.unit) ? " (beginning of tape)" : "");
    return SCPE_OK;
}

sim_status load_command(int32_t, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 1, 1, true, &st))
        return st;
    // A block size of 0 would make the first fread return 0, and the command would write a lone
    // tape mark.
    if (a.n[0] == 0)
        return SCPE_ARG;
    FILE *file = fopen(a.name.c_str(), "rb");
    if (!file)
        return SCPE_OPENERR;
    std::vector<uint8_t> data(a.n[0]);
    uint32_t records = 0;
    tape_status ts = TAPE_OK;
    size_t got;
    // Each block becomes one record, the last one possibly shorter: 1000 bytes at size 512 give
    // records of 512 and 488. The status is tested first, so nothing more is read from the file
    // after a failed write.
    while (ts == TAPE_OK && (got = fread(data.data(), 1, data.size(), file)) > 0) {
        ts = sim_tape_wrrecf(a.unit, data.data(), static_cast<uint32_t>(got));
        records += ts == TAPE_OK;
    }
    fclose(file);
    // The closing tape mark is written only after every record succeeded, which also keeps the
    // first failure as the reported status.
    if (ts == TAPE_OK)
        ts = sim_tape_wrtmk(a.unit);
    report(a.unit, "loaded " + std::to_string(records) + " records", ts);
    return SCPE_OK;
}

sim_status save_command(int32_t, const char *text)
{
    ARGUMENTS a;
    sim_status st;
    if (!take_arguments(text, a, 0, 0, true, &st))
        return st;
    FILE *file = fopen(a.name.c_str(), "wb");
    if (!file)
        return SCPE_OPENERR;
    std::vector<uint8_t> data(1 << 24);
    uint32_t records = 0, length;
    tape_status ts;
    // Data is joined without record boundaries. Any status but TAPE_OK ends the save, so a tape
    // mark is the normal stop and its text appears in the report. A record read with an error is
    // not written.
    while ((ts = sim_tape_rdrecf(a.unit, data.data(), &length, 1 << 24)) == TAPE_OK) {
        fwrite(data.data(), 1, length, file);
        ++records;
    }
    fclose(file);
    report(a.unit, "saved " + std::to_string(records) + " records", ts);
    return SCPE_OK;
}

// Parses its arguments itself because it needs two units. Copying starts at the current position
// of both tapes, with no rewind.
sim_status copy_command(int32_t, const char *text)
{
    UNIT *from, *to;
    char word[CMD_LINE_SIZE];
    text = scan_token(text, word);
    if (!lookup_unit(word, &from) || !from)
        return SCPE_NXUN;
    scan_token(text, word);
    if (!lookup_unit(word, &to) || !to)
        return SCPE_NXUN;
    std::vector<uint8_t> data(1 << 24);
    uint32_t records = 0, marks = 0, length;
    tape_status ts;
    for (;;) {
        ts = sim_tape_rdrecf(from, data.data(), &length, 1 << 24);
        // The write's status replaces the read's, so the single test below stops the loop for a
        // failure on either tape. End of medium on the source also stops it and is not written to
        // the target.
        if (ts == TAPE_OK)
            ts = sim_tape_wrrecf(to, data.data(), length), ++records;
        else if (ts == TAPE_TAPE_MARK)
            ts = sim_tape_wrtmk(to), ++marks;
        if (ts != TAPE_OK)
            break;
    }
    report(from, "copied " + std::to_string(records) + " records and " + std::to_string(marks) +
                     " tape marks",
           ts);
    return SCPE_OK;
}

// Unlike the tape commands, this one returns the library's result as the command status and prints
// only on success.
sim_status self_test_command(int32_t, const char *)
{
    sim_status st = sim_tape_test(&tape_mt_dev);
    if (st == SCPE_OK)
        out_fprintf(stdout, "MT: self-test passed\n");
    return st;
}

// The number in the third column is passed to the handler as its first argument, which lets one
// function serve several commands. The null row ends the table.
CMDTAB tape_commands[] = {
    {"WRREC", write_record_command, 0, "WRREC unit length [byte]", nullptr, nullptr},
    {"WRTMK", mark_command, 0, "WRTMK unit", nullptr, nullptr},
    {"WREOM", mark_command, 1, "WREOM unit", nullptr, nullptr},
    {"REWIND", mark_command, 2, "REWIND unit", nullptr, nullptr},
    {"RDREC", read_record_command, 0, "RDREC unit [max]", nullptr, nullptr},
    {"RDRECR", read_record_command, 1, "RDRECR unit [max]", nullptr, nullptr},
    {"SPREC", space_command, 0, "SPREC unit count", nullptr, nullptr},
    {"SPRECR", space_command, 1, "SPRECR unit count", nullptr, nullptr},
    {"SPFILE", space_command, 2, "SPFILE unit count", nullptr, nullptr},
    {"SPFILER", space_command, 3, "SPFILER unit count", nullptr, nullptr},
    {"TPOS", position_command, 0, "TPOS unit", nullptr, nullptr},
    {"TLOAD", load_command, 0, "TLOAD unit file size", nullptr, nullptr},
    {"TSAVE", save_command, 0, "TSAVE unit file", nullptr, nullptr},
    {"TCOPY", copy_command, 0, "TCOPY from to", nullptr, nullptr},
    {"TSELFTEST", self_test_command, 0, "TSELFTEST", nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

sim_status cpu_reset(DEVICE *)
{
    // Until this reset has run, the commands above are not installed.
    vm_command_table = tape_commands;
    return SCPE_OK;
}

UNIT cpu_units[1] = {};

}   // namespace

DEVICE tape_cpu_dev = {
    .name = "CPU", .units = cpu_units, .unit_count = 1,
    .addr_radix = 16, .addr_width = 16, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = cpu_reset,
};

// The unit count must equal the size of mt_units, because mt_reset and the fixture's teardown loop
// up to it. Detach goes straight to the library, while attach needs a wrapper to supply the extra
// argument.
DEVICE tape_mt_dev = {
    .name = "MT", .units = mt_units, .modifiers = mt_modifiers, .unit_count = 2,
    .addr_radix = 10, .addr_width = 31, .addr_step = 1, .data_radix = 16, .data_width = 8,
    .reset = mt_reset, .attach = mt_attach, .detach = sim_tape_detach,
    .flags = DEVF_TYPE_TAPE | DEVF_DEBUG, .debug_table = mt_debug,
};

DEVICE *device_list[] = {&tape_cpu_dev, &tape_mt_dev, nullptr};
