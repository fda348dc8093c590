// Instruction history: the ring of recorded instructions, its file, and
// SET/SHOW CPU HISTORY.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "framework/sim_event.h"
#include "framework/sim_output.h"
#include "vax/vax_cpu.h"
#include "vax/vax_history.h"
#include "vax/vax_mmu.h"
#include "vax/vax_opcodes.h"
#include "vax/vax_symbolic.h"

// Keeps the latest instructions in a ring and prints them on request or to a file. history_record
// fills the slot at history_next with a decoded instruction and moves on; history_complete then
// adds the results to that same slot, found through history_last, so it has to run before the next
// record. history_print formats a run of slots for both SHOW and the file, wrapping its index at
// history_length. The file trails the ring at history_written: history_flush writes the gap, and
// history_record writes the whole ring when the two indices meet. A non-zero history_length is the
// on switch and implies an allocated ring.
uint32_t history_length = 0;

namespace {

// One recorded instruction, 160 bytes.
struct history_entry {
    double time;              // simulated time (only with SET CPU -T HISTORY)
    uint32_t pc;              // the instruction's address; 0 marks an empty entry
    uint32_t psl;             // PSL with the condition codes, before it ran
    int32_t opcode;           // 9-bit opcode number
    uint8_t bytes[52];        // its bytes; 0xFF 0xFF when unreadable
    int32_t operands[16];     // the decoded operand array
    int32_t results[6];       // by the opcode's history class
};
// 8 + 4 + 4 + 4 + 52 + 64 + 24 bytes, so there is no padding; a changed field must keep the sum or
// change this check.
static_assert(sizeof(history_entry) == 160);

constexpr uint32_t HISTORY_MIN = 64;
// At 160 bytes an entry, the largest ring takes 40,000,000 bytes.
constexpr uint32_t HISTORY_MAX = 250000;

history_entry *history_ring = nullptr;
uint32_t history_next = 0;           // index of the next entry to fill
uint32_t history_last = 0;           // index of the entry recorded last
FILE *history_file = nullptr;
std::string history_file_name;
uint32_t history_written = 0;        // the file holds the entries up to here
uint32_t history_switches = 0;       // of the SET command that made it

// Tests the switches saved by SET, not those of the current command, so that header, entries and
// indents agree on whether there is a time column.
bool history_timed()
{
    return history_switches & swmask('T');
}

void history_header(FILE *stream)
{
    if (history_timed())
        out_fprintf(stream, " TIME       ");
    out_fprintf(stream, "PC       PSL       IR\n\n");
}

// Turns history off and is also the clean-up after a failed open, so it accepts a null ring and a
// null file. The indices go back to 0 because they mean nothing in a ring of another length.
void history_free()
{
    free(history_ring);
    history_ring = nullptr;
    history_length = 0;
    history_next = history_last = history_written = 0;
    if (history_file)
        fclose(history_file);
    history_file = nullptr;
    history_file_name.clear();
}

// Which operand lines an operand of the specifier code fills, and from
// which slots; the number of slots it takes in the operand array.
struct OperandShow {
    uint32_t slots;
    int line_slot[4];   // slot offset shown on each line, -1 none
};

OperandShow operand_show(uint16_t code)
{
    uint32_t access = (code >> 8) & 3;
    uint32_t type = code & 0xF;
    // Two slots are taken but only the second is shown.
    if (access == 3)                                   // write, bit-field base
        return {2, {1, -1, -1, -1}};
    if (access == 2)                                   // address
        return {1, {0, -1, -1, -1}};
    if (type == 3 || type == 0xB)                      // quadword, D, G
        return {2, {0, 1, -1, -1}};
    if (type == 4 || type == 0xC)                      // octaword, H
        return {4, {0, 1, 2, 3}};
    return {1, {0, -1, -1, -1}};
}

void print_results(FILE *stream, const history_entry &h, uint32_t result_class)
{
    out_fprintf(stream, " ->");
    switch (result_class) {
    case 1: case 2: case 3:
        out_fprintf(stream, " %08X", h.results[0]);
        break;
    case 4:
        out_fprintf(stream, " %08X %08X", h.results[0], h.results[1]);
        break;
    case 5:
        out_fprintf(stream, " %08X %08X %08X %08X", h.results[0], h.results[1], h.results[2],
                    h.results[3]);
        break;
    // The class selects how many registers were saved: 0xC gives index 2, so four values, R0 to
    // R3.
    case 0xA: case 0xB: case 0xC: case 0xD: {
        static const int registers[4] = {1, 2, 4, 6};
        for (int r = 0; r < registers[result_class - 0xA]; ++r)
            out_fprintf(stream, " R%d:%08X", r, h.results[r]);
        break;
    }
    case 0xE:
        out_fprintf(stream, " SP: %08X", h.results[0]);
        break;
    default:
        break;
    }
}

// The continuation lines with the operand values (and the results).
void print_operands(FILE *stream, const history_entry &h)
{
    const uint16_t *desc = opcode_descriptor_table[h.opcode & 0x1FF];
    uint32_t count = desc[0] & 7;
    // Codes from 0x30E up have no entry in the operand array; here and in the loops below they end
    // the operand list.
    if (count == 0 || desc[1] >= 0x30E)
        return;
    uint32_t lines = 1;
    // The widest operand sets the number of lines: two for a quadword, four for an octaword.
    for (uint32_t i = 1; i <= count && desc[i] < 0x30E; ++i) {
        uint32_t access = (desc[i] >> 8) & 3, type = desc[i] & 0xF;
        if (access <= 1 && (type == 3 || type == 0xB))
            lines = std::max(lines, 2u);
        if (access <= 1 && (type == 4 || type == 0xC))
            lines = 4;
    }
    // The indent passes PC, PSL and the bar (8 + 1 + 8 + 1 = 18 columns), and 12 more when the
    // time is shown.
    const char *indent = history_timed() ? "\n                              "
                                         : "\n                  ";
    for (uint32_t line = 0; line < lines; ++line) {
        out_fprintf(stream, "%s", indent);
        uint32_t slot = 0;
        for (uint32_t i = 1; i <= count && desc[i] < 0x30E; ++i) {
            OperandShow show = operand_show(desc[i]);
            int offset = show.line_slot[line];
            // The sign test has to come first, as -1 added to the unsigned slot would wrap. The
            // bound matters because seven operands of four slots would reach 28, past the 16
            // recorded. Blanks as wide as a value keep the columns aligned.
            if (offset >= 0 && slot + offset < 16)
                out_fprintf(stream, " %08X", h.operands[slot + offset]);
            else
                out_fprintf(stream, "         ");
            slot += show.slots;
        }
        uint32_t result_class = static_cast<uint32_t>(descriptor_result_class(desc[0]));
        if (line == 0 && result_class)
            print_results(stream, h, result_class);
    }
}

void print_entry(FILE *stream, const history_entry &h)
{
    if (history_timed())
        out_fprintf(stream, "%10.0f  ", h.time);
    out_fprintf(stream, "%08X %08X| ", h.pc, h.psl);
    uint32_t opcode = static_cast<uint32_t>(h.opcode) & 0x1FF;
    const char *name = opcode_name_table[opcode];
    if (!name) {
        out_fprintf(stream, "%03X (undefined)", opcode);
    } else if (h.psl & PSL_FPD) {
        // The instruction is being resumed partway, so only its name is shown, without operands or
        // results.
        out_fprintf(stream, "%s FPD set", name);
    } else {
        // The printer takes an array of sim_value, so the bytes are widened first.
        sim_value values[sizeof h.bytes];
        for (size_t i = 0; i < sizeof h.bytes; ++i)
            values[i] = h.bytes[i];
        if (vax_print_instruction(stream, h.pc, values, sizeof h.bytes) > 0)
            out_fprintf(stream, "%03X (undefined)", opcode);
        print_operands(stream, h);
    }
    out_fprintf(stream, "\n");
}

}  // namespace

// Prints count slots starting at index first, oldest first, and skips those still empty. The
// caller keeps count within history_length, or entries would repeat.
sim_status history_print(FILE *stream, bool header, uint32_t first, uint32_t count)
{
    if (!history_length)
        return SCPE_NOFNC;
    if (header)
        history_header(stream);
    for (uint32_t k = 0; k < count; ++k) {
        const history_entry &h = history_ring[(first + k) % history_length];
        if (h.pc)
            print_entry(stream, h);
    }
    fflush(stream);
    return SCPE_OK;
}

// Without a value it empties the running history. Otherwise the value is a count, optionally
// followed by a colon and a file name: "1000:run.log" keeps 1000 entries and writes run.log, and
// "0" turns history off.
sim_status history_set(UNIT *unit, int32_t match, const char *value, void *desc)
{
    if (!value) {
        // Empty the ring, and the file with it.
        for (uint32_t i = 0; i < history_length; ++i)
            history_ring[i].pc = 0;
        history_next = history_last = 0;
        if (history_file) {
            FILE *reopened = freopen(history_file_name.c_str(), "w", history_file);
            // Stored even when null: freopen has already closed the old stream, so history_free
            // must not close it again.
            history_file = reopened;
            history_written = 0;
            if (!reopened) {
                sim_status st = msg_status(SCPE_OPENERR, "Unable to open file '%s': %s\n",
                                           history_file_name.c_str(), strerror(errno));
                history_free();
                return st;
            }
            history_header(history_file);
        }
        return SCPE_OK;
    }
    std::string text = value;
    // Only the count is upper-cased; the file name is later taken from the untouched text and
    // keeps its case.
    std::string count_text = text.substr(0, text.find(':'));
    for (char &c : count_text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    sim_status st;
    sim_value n = parse_unsigned(count_text.c_str(), 10, HISTORY_MAX, &st);
    if (st != SCPE_OK)
        return msg_status(SCPE_ARG, "Invalid Numeric Value: %s\n", count_text.c_str());
    if (n > 0 && n < HISTORY_MIN)
        return msg_status(SCPE_ARG, "%d is less than the minumum history value of %d\n",
                          static_cast<int>(n), static_cast<int>(HISTORY_MIN));
    // The old history goes only once the new count is accepted, so a bad count leaves it running.
    history_free();
    if (n == 0)
        return SCPE_OK;
    // calloc clears each pc to 0, which marks the whole ring empty.
    history_ring = static_cast<history_entry *>(calloc(n, sizeof(history_entry)));
    if (!history_ring)
        return SCPE_MEM;
    history_length = static_cast<uint32_t>(n);
    // Has to be set before the header is written below, which depends on it.
    history_switches = cmd_switches;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        history_file_name = text.substr(colon + 1);
        history_file = fopen(history_file_name.c_str(), "w");
        if (!history_file) {
            sim_status open_st = msg_status(SCPE_OPENERR, "Unable to open file '%s': %s\n",
                                            history_file_name.c_str(), strerror(errno));
            // A file that cannot be opened cancels the whole request, ring included.
            history_free();
            return open_st;
        }
        history_header(history_file);
    }
    return SCPE_OK;
}

sim_status history_show(FILE *stream, UNIT *unit, int32_t match, const void *desc)
{
    if (!history_length)
        return SCPE_NOFNC;
    uint32_t count = history_length;
    if (desc) {
        sim_status st;
        sim_value n = parse_unsigned(static_cast<const char *>(desc), 10, history_length, &st);
        if (st != SCPE_OK || n == 0)
            return SCPE_ARG;
        count = static_cast<uint32_t>(n);
    }
    // Steps back count entries from the next free slot; adding the length first keeps the unsigned
    // difference from wrapping. With length 100, next 10 and count 20 it starts at 90 and runs
    // through 99 to 9.
    uint32_t first = (history_next + history_length - count) % history_length;
    return history_print(stream, true, first, count);
}

void history_flush()
{
    if (!history_file)
        return;
    // Equal indices mean nothing is pending, never a full ring, since history_record writes a full
    // ring out at once. With length 100, written 95 and next 5, ten entries are pending.
    uint32_t pending = (history_next + history_length - history_written) % history_length;
    history_print(history_file, false, history_written, pending);
    history_written = history_next;
}

void history_record(int32_t opcode, int32_t psl_with_cc, const int32_t *operands)
{
    if (!history_length)
        return;
    history_entry &h = history_ring[history_next];
    h.time = history_timed() ? sim_clock_now() : 0;
    h.pc = static_cast<uint32_t>(cpu_instr_pc);
    h.psl = static_cast<uint32_t>(psl_with_cc);
    h.opcode = opcode;
    // Copies 16 longwords whatever the instruction uses, so the caller's array must be that long.
    memcpy(h.operands, operands, sizeof h.operands);
    // Clears what the slot's previous instruction left, as history_complete does not fill all six.
    memset(h.results, 0, sizeof h.results);
    // The bytes from the instruction's address up to PC, read as EXAMINE
    // -V would read them.
    uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(PC - cpu_instr_pc), sizeof h.bytes);
    for (uint32_t i = 0; i < length; ++i) {
        sim_value byte;
        if (cpu_dev.examine(&byte, static_cast<uint32_t>(cpu_instr_pc) + i, &cpu_unit,
                            static_cast<int32_t>(swmask('V'))) != SCPE_OK) {
            // One unreadable byte discards the bytes already read by overwriting the first two
            // with the marker.
            h.bytes[0] = h.bytes[1] = 0xFF;
            break;
        }
        h.bytes[i] = static_cast<uint8_t>(byte);
    }
    history_last = history_next;
    history_next = (history_next + 1) % history_length;
    // The ring came round to what the file already has: it all goes out.
    if (history_file && history_next == history_written)
        history_print(history_file, false, history_written, history_length);
}

void history_complete(int32_t result_low, int32_t result_high, int32_t acc)
{
    if (!history_length)
        return;
    history_entry &h = history_ring[history_last];
    // Nothing has been recorded since the ring was emptied, so there is no entry to complete.
    if (!h.pc)
        return;
    int result_class = descriptor_result_class(opcode_descriptor_table[h.opcode & 0x1FF][0]);
    switch (result_class) {
    case RESULT_BYTE: case RESULT_WORD: case RESULT_LONG:
        h.results[0] = result_low;
        break;
    case RESULT_QUAD:
        h.results[0] = result_low;
        h.results[1] = result_high;
        break;
    case RESULT_R0: case RESULT_R1: case RESULT_R3: case RESULT_R5: {
        static const int registers[4] = {1, 2, 4, 6};
        for (int r = 0; r < registers[result_class - RESULT_R0]; ++r)
            h.results[r] = R[r];
        break;
    }
    case RESULT_STACK: {
        // The top of the stack, read only where it translates: recording
        // never faults.
        int32_t status;
        uint32_t sp = static_cast<uint32_t>(SP);
        // Both ends are tested because the longword may cross a page: at page offset 0x1FE its
        // last byte lies in the next 512-byte page. If either fails, the result stays 0.
        if (vax_test_translation(sp, acc, &status) != -1 &&
            vax_test_translation(sp + 3, acc, &status) != -1)
            h.results[0] = vax_read_virtual(sp, 4, acc);
        break;
    }
    default:
        break;
    }
}
