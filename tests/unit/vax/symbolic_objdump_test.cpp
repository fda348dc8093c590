// The VAX instruction printer checked against the cross toolchain's
// independent disassembler (objdump) over a corpus of instruction bytes:
// every guest program built for the tests, and a generated corpus with
// every named opcode and every addressing mode.  Wherever both decode an
// instruction they must agree on its length, mnemonic and operands, and
// the parser must turn our printed text back into the same bytes.
//
// The two syntaxes differ only in spelling, which the comparison maps:
//   ours                     objdump
//   MOVL (upper case)        movl
//   CLRL, BGEQU, MOVAQ ...   clrf, bcc, movad ... (our synonyms: mapped)
//   #5, I^#5, S^#5           $0x5       (immediates and short literals)
//   #1200000000 (quadword)   $0x0000000001200000000 (zero-padded to size)
//   -4(R1)                   0xfffffffc(r1)  (objdump shows 32 bits)
//   B^, W^, L^ prefixes      none       (objdump shows no displacement size;
//                                        the lengths are compared instead)
//   @X(R1), @X, @#X          *0xX(r1), *0xX, *0xX
//   @(R1)+                   @(r1)+
//   (floating literals)      $0x.. [f-float] and the like: tag dropped
// objdump's own refusals (".word", "(bad)", "[invalid base]", operands past
// the end of the file), instructions followed by a run of zeros it leaves
// out, and its bugl/bugw (opcode FF, unnamed here) are not compared.  The
// parser refuses the reserved form Rn[Rx], so such instructions (met only
// in data) are left out of the round trip.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/scp.h"
#include "symbolic_test_util.h"
#include "vax/vax_opcodes.h"
#include "vax/vax_symbolic.h"


namespace {

constexpr uint32_t LOAD_ADDRESS = 0x1000;

struct ListedInstruction {
    uint32_t address;
    uint32_t length;
    std::string text;   // mnemonic and operands as objdump prints them
    bool skipped_after;  // objdump left out zero bytes after it
};

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs the disassembler over a raw image and returns its instructions.
std::vector<ListedInstruction> disassemble(const std::string &image)
{
    std::string command = std::string("'") + VAX_OBJDUMP +
                          "' -b binary -m vax -D --adjust-vma=0x1000 '" + image + "'";
    FILE *pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<ListedInstruction> out;
    if (!pipe)
        return out;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        // "    1000:\td0 8f 78 56 \tmovl $0x12345678,r0"; continuation lines
        // carry bytes only.
        unsigned address;
        int used = 0;
        if (strstr(line, "...") && sscanf(line, " %x:", &address) != 1) {
            // A run of zero bytes left out: the length of the instruction
            // before it is unknown.
            if (!out.empty())
                out.back().skipped_after = true;
            continue;
        }
        if (sscanf(line, " %x:%n", &address, &used) != 1 || line[used] != '\t')
            continue;
        std::string rest = line + used + 1;
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' '))
            rest.pop_back();
        size_t tab = rest.find('\t');
        std::string text = tab == std::string::npos ? "" : rest.substr(tab + 1);
        if (!text.empty())
            out.push_back({address, 0, text, false});
    }
    pclose(pipe);
    for (size_t i = 0; i + 1 < out.size(); ++i)
        out[i].length = out[i + 1].address - out[i].address;
    if (!out.empty())
        out.pop_back();   // its length is unknown
    return out;
}

std::vector<sim_value> read_image(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<sim_value> values;
    char c;
    while (in.get(c))
        values.push_back(static_cast<uint8_t>(c));
    return values;
}

// Drops leading zeros of a hex number.
std::string strip_zeros(const std::string &digits)
{
    size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0')
        ++i;
    return digits.substr(i);
}

// objdump's operand with the padding and float tags removed.
std::string normal_objdump_operand(std::string op)
{
    size_t tag = op.find(" [");
    if (tag != std::string::npos && op.find("-float]", tag) != std::string::npos)
        op = op.substr(0, tag);
    if (op.rfind("$0x", 0) == 0) {
        size_t end = 3;
        while (end < op.size() && isxdigit(static_cast<unsigned char>(op[end])))
            ++end;
        op = "$0x" + strip_zeros(op.substr(3, end - 3)) + op.substr(end);
    }
    return op;
}

bool starts_with_register(const std::string &text)
{
    for (const char *reg : register_name_table) {
        std::string name = lower(reg);
        if (text.rfind(name, 0) == 0 && (text.size() == name.size() || text[name.size()] == '['))
            return true;
    }
    return false;
}

// Our operand spelled as objdump spells it.
std::string ours_as_objdump(const std::string &op)
{
    size_t p = 0;
    bool deferred = op[p] == '@';
    if (deferred)
        ++p;
    if (p + 1 < op.size() && op[p + 1] == '^' && strchr("SIBWL", op[p]))
        p += 2;   // objdump shows no size prefixes
    std::string rest = lower(op.substr(p));
    auto hex_end = [&](size_t from) {
        while (from < rest.size() && isxdigit(static_cast<unsigned char>(rest[from])))
            ++from;
        return from;
    };
    if (rest[0] == '#') {                        // literal, immediate, absolute
        size_t end = hex_end(1);
        return (deferred ? "*0x" : "$0x") + strip_zeros(rest.substr(1, end - 1)) + rest.substr(end);
    }
    if (rest[0] == '(' || rest.rfind("-(", 0) == 0 || starts_with_register(rest))
        return (deferred ? "@" : "") + rest;    // register forms
    bool negative = rest[0] == '-';              // displacement, PC-relative, branch
    size_t start = negative ? 1 : 0, end = hex_end(start);
    uint32_t value = static_cast<uint32_t>(std::stoul(rest.substr(start, end - start), nullptr, 16));
    if (negative)
        value = 0u - value;
    char number[16];
    snprintf(number, sizeof number, "0x%x", value);
    return (deferred ? "*" : "") + std::string(number) + rest.substr(end);
}

std::vector<std::string> split_operands(const std::string &operands)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : operands) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Both texts in one spelling: "mnemonic op,op,...".
std::string normal_objdump(const std::string &text)
{
    size_t blank = text.find(' ');
    std::string result = text.substr(0, blank);
    // objdump names some opcodes by what is our synonym (clrf, bcc, ...).
    for (const OPCODE_SYNONYM &syn : opcode_synonym_table)
        if (result == lower(syn.name))
            result = lower(opcode_name_table[syn.opcode]);
    if (blank == std::string::npos)
        return result;
    auto ops = split_operands(text.substr(blank + 1));
    for (size_t i = 0; i < ops.size(); ++i)
        result += (i ? "," : " ") + normal_objdump_operand(ops[i]);
    return result;
}

std::string normal_ours(const std::string &text)
{
    size_t blank = text.find(' ');
    std::string result = lower(text.substr(0, blank));
    if (blank == std::string::npos)
        return result;
    auto ops = split_operands(text.substr(blank + 1));
    for (size_t i = 0; i < ops.size(); ++i)
        result += (i ? "," : " ") + ours_as_objdump(ops[i]);
    return result;
}

bool objdump_refused(const std::string &text)
{
    return text.rfind(".word", 0) == 0 || text.rfind(".byte", 0) == 0 ||
           text.find("(bad)") != std::string::npos || text.find("invalid") != std::string::npos ||
           text.find("out of bounds") != std::string::npos;
}

// An index on a register or on an index: a reserved form the parser
// refuses by design ("Rn[Rx]" is no operand).
bool reserved_index_form(const std::string &ours)
{
    for (const char *reg : register_name_table) {
        std::string bad = std::string(reg) + "[";
        size_t at = ours.find(bad);
        if (at != std::string::npos && (at == 0 || ours[at - 1] == ' ' || ours[at - 1] == ','))
            return true;
    }
    return false;
}

struct CorpusResult {
    int compared = 0;
    int round_trips = 0;
    std::vector<std::string> failures;
};

void check_image(const std::string &path, CorpusResult &result)
{
    std::vector<sim_value> image = read_image(path);
    for (const ListedInstruction &ins : disassemble(path)) {
        if (objdump_refused(ins.text) || ins.skipped_after)
            continue;
        uint32_t offset = ins.address - LOAD_ADDRESS;
        std::vector<sim_value> values(VAX_SYMBOLIC_DEPTH, 0);
        uint32_t avail = 0;
        for (; avail < VAX_SYMBOLIC_DEPTH && offset + avail < image.size(); ++avail)
            values[avail] = image[offset + avail];
        sim_status st;
        std::string ours = printed([&](FILE *s) {
            return vax_print_instruction(s, ins.address, values.data(), avail);
        }, &st);
        char at[64];
        snprintf(at, sizeof at, "%s@%X: ", std::filesystem::path(path).filename().c_str(),
                 ins.address);
        std::string where = at;
        if (st > 0) {
            // objdump names FF FD and FF FE (bugl, bugw); our table leaves
            // opcode FF unnamed.
            if (ins.text.rfind("bugl", 0) == 0 || ins.text.rfind("bugw", 0) == 0)
                continue;
            result.failures.push_back(where + ins.text + " | ours declined");
            continue;
        }
        ++result.compared;
        if (static_cast<uint32_t>(1 - st) != ins.length || normal_ours(ours) != normal_objdump(ins.text)) {
            result.failures.push_back(where + ins.text + " | " + ours + " (" +
                                      std::to_string(1 - st) + " bytes, objdump " +
                                      std::to_string(ins.length) + ")");
            continue;
        }
        if (reserved_index_form(ours))
            continue;
        std::vector<sim_value> parsed(VAX_SYMBOLIC_DEPTH, 0);
        sim_status pst = vax_parse_instruction(ours.c_str(), ins.address, parsed.data(),
                                               VAX_SYMBOLIC_DEPTH);
        bool same = pst == st;
        for (uint32_t i = 0; same && i < static_cast<uint32_t>(1 - st); ++i)
            same = parsed[i] == values[i];
        if (!same)
            result.failures.push_back(where + "parse of " + ours + " gave other bytes");
        else
            ++result.round_trips;
    }
}

std::string report(const CorpusResult &r)
{
    std::string text;
    for (size_t i = 0; i < r.failures.size() && i < 40; ++i)
        text += r.failures[i] + "\n";
    return text;
}

TEST(SymbolicObjdump, GuestProgramsPrintAsTheDisassemblerShowsThem)
{
    CorpusResult result;
    int images = 0;
    for (const auto &entry : std::filesystem::directory_iterator(VAX_PROGRAM_DIR)) {
        if (entry.path().extension() != ".bin")
            continue;
        ++images;
        check_image(entry.path().string(), result);
    }
    ASSERT_GT(images, 0) << "no guest programs in " << VAX_PROGRAM_DIR;
    EXPECT_TRUE(result.failures.empty()) << result.failures.size() << " disagreements:\n"
                                         << report(result);
    EXPECT_GT(result.compared, 1000);
    EXPECT_EQ(result.round_trips, result.compared);
}

// ---------------------------------------------------------------------------
// The generated corpus: each named opcode with its operands in turn in each
// addressing mode that suits the operand's access.

struct Corpus {
    std::vector<uint8_t> bytes;

    uint32_t here() const
    {
        return LOAD_ADDRESS + static_cast<uint32_t>(bytes.size());
    }
    void put(uint64_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * (i & 7))));
    }
};

// Appends one specifier of the given code in form k (0..N).
void put_specifier(Corpus &c, uint16_t code, int form)
{
    uint32_t access = (code >> 8) & 3;
    uint32_t size = 1u << (code & 7);
    bool readable = access == 0;
    int reg = 1 + form % 11;   // R1..R11
    switch (form % 16) {
    case 0: c.put(readable ? 0x05 + form % 50 : 0x50 | reg, 1); break;   // literal or register
    case 1: c.put(0x50 | reg, 1); break;
    case 2: c.put(0x60 | reg, 1); break;
    case 3: c.put(0x70 | reg, 1); break;
    case 4: c.put(0x80 | reg, 1); break;
    case 5: c.put(0x90 | reg, 1); break;
    case 6: c.put(0xA0 | reg, 1); c.put(0xFC, 1); break;                  // -4(Rn)
    case 7: c.put(0xB0 | reg, 1); c.put(0x7F, 1); break;
    case 8: c.put(0xC0 | reg, 1); c.put(0x0010, 2); break;                // W^10(Rn)
    case 9: c.put(0xD0 | reg, 1); c.put(0x8000, 2); break;
    case 10: c.put(0xE0 | reg, 1); c.put(0xFFFFFFF0u, 4); break;          // L^-10(Rn)
    case 11: c.put(0xF0 | reg, 1); c.put(0x12345678, 4); break;
    case 12:                                                              // immediate
        if (readable) {
            c.put(0x8F, 1);
            for (uint32_t i = 0; i < size; ++i)
                c.put(i == 0 ? 0x21 : 0x80 + i, 1);
        } else {
            c.put(0x9F, 1);
            c.put(0x00012345, 4);
        }
        break;
    case 13: c.put(0xAF, 1); c.put(0xF0, 1); break;                       // PC-relative
    case 14: c.put(0xCF, 1); c.put(0x0004, 2); break;                     // W^ PC-relative
    default:                                                              // indexed
        c.put(0x40 | (reg ^ 3), 1);
        c.put(0xE0 | reg, 1);
        c.put(0x00000100, 4);
        break;
    }
}

Corpus generated_corpus()
{
    Corpus c;
    for (int form = 0; form < 16; ++form) {
        for (uint32_t op = 0; op < 512; ++op) {
            if (!opcode_name_table[op])
                continue;
            if (op >= 0x100)
                c.put(0xFD, 1);
            c.put(op & 0xFF, 1);
            uint16_t header = opcode_descriptor_table[op][0];
            uint32_t n = (header & 7) ? header & 7 : (header >> 4) & 7;
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t code = opcode_descriptor_table[op][i + 1];
                if (code == 0x30E)
                    c.put(0xF0 + i, 1);
                else if (code == 0x30F)
                    c.put(0xFF00 + i, 2);
                else
                    put_specifier(c, code, form + static_cast<int>(i));
            }
        }
    }
    c.put(0, 4);   // the last instruction is listed with a known length
    return c;
}

TEST(SymbolicObjdump, EveryOpcodeAndAddressingModeAgrees)
{
    Corpus c = generated_corpus();
    // A file of this run's own: other builds on the machine run this test too.
    std::string path = std::filesystem::temp_directory_path() / "tavi_symbolic_corpus_XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(c.bytes.data()),
                  static_cast<std::streamsize>(c.bytes.size()));
    }
    CorpusResult result;
    check_image(path, result);
    std::filesystem::remove(path);
    EXPECT_TRUE(result.failures.empty()) << result.failures.size() << " disagreements:\n"
                                         << report(result);
    EXPECT_GT(result.compared, 16 * 300);
    EXPECT_EQ(result.round_trips, result.compared);
}

}  // namespace
