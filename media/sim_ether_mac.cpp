// Ethernet library: the CRC-32 of IEEE 802.3, the multicast hash built on
// it, and the rule that turns an address text into a station
// address.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "host/sim_hostinfo.h"
#include "media/sim_ether.h"
#include "media/sim_ether_private.h"

// ---------------------------------------------------------------------------
// CRC-32 (reflected table form, the same value as zlib's crc32)

static constexpr std::array<uint32_t, 256> make_crc_table()
{
    // Entry n is the register after byte n alone has been shifted through, low bit first. For n =
    // 0x80, seven shifts leave 1 and the eighth gives 0xEDB88320, so table[0x80] is the polynomial
    // itself.
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
static constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

// Runs the CRC register over the bytes (no initial or final complement).
static uint32_t crc_run(uint32_t crc, const uint8_t *p, size_t n)
{
    // Captures crc by reference, so each call advances the register that the function returns. The
    // low byte picks the table entry because the form is reflected.
    auto step = [&crc](uint8_t byte) { crc = crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8); };
    // Eight bytes per turn only saves loop tests; the bytes must still go through in order, and
    // the loop below takes the remaining 0 to 7.
    for (; n >= 8; n -= 8, p += 8) {
        step(p[0]);
        step(p[1]);
        step(p[2]);
        step(p[3]);
        step(p[4]);
        step(p[5]);
        step(p[6]);
        step(p[7]);
    }
    while (n--)
        step(*p++);
    return crc;
}

// Complements the register at the end, so zero bytes give 0 and the ASCII text "123456789" gives
// 0xCBF43926.
uint32_t eth_crc32(const void *data, size_t length)
{
    return ~crc_run(0xFFFFFFFFu, static_cast<const uint8_t *>(data), length);
}

// Returns the new length, or 0 with frame and crc untouched when length is out of range. The
// buffer needs ETH_CRC_SIZE free bytes behind length; crc may be null.
int eth_append_crc(uint8_t *frame, int length, uint8_t *crc)
{
    if (length < 0 || length > ETH_MAX_PACKET)
        return 0;
    uint32_t c = eth_crc32(frame, static_cast<size_t>(length));
    const uint8_t bytes[ETH_CRC_SIZE] = {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                         static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    memcpy(frame + length, bytes, sizeof bytes);
    if (crc)
        memcpy(crc, bytes, sizeof bytes);
    return length + ETH_CRC_SIZE;
}

int eth_hash_match(const uint8_t *hash, const uint8_t *frame)
{
    // The controller's logical address filter: the top six bits of the CRC
    // register over the destination, without the final complement.
    uint32_t crc = crc_run(0xFFFFFFFFu, frame, 6);
    // The index is 0 to 63, so hash must hold 8 bytes. Index 43 tests bit 3 of hash[5], and a
    // match returns that bit's mask, here 8, not 1.
    uint32_t index = crc >> 26;
    return hash[index >> 3] & (1u << (index & 7));
}

// ---------------------------------------------------------------------------
// The MAC address rule

namespace {

// The identity record the generated bits are the CRC of.
constexpr size_t ID_RECORD_SIZE = 1264;
// These offsets and sizes are input to the CRC: moving or resizing a field changes the generated
// addresses. Bytes 1065 to 1134 and the last byte belong to no field and stay zero.
constexpr size_t ID_BITS = 0;
constexpr size_t ID_MACHINE = 4;
constexpr size_t ID_MACHINE_SIZE = 37;
constexpr size_t ID_DIRECTORY = 41;
constexpr size_t ID_DIRECTORY_SIZE = 512;
constexpr size_t ID_FILE = 553;
constexpr size_t ID_FILE_SIZE = 512;
constexpr size_t ID_SIMULATOR = 1135;
constexpr size_t ID_SIMULATOR_SIZE = 128;

// Text that is too long is cut to size - 1 characters, so the field always ends in a zero byte and
// can be read back as a string.
void put_text(uint8_t *record, size_t offset, size_t size, const char *text)
{
    snprintf(reinterpret_cast<char *>(record + offset), size, "%s", text);
}

const char *record_text(const uint8_t *record, size_t offset)
{
    return reinterpret_cast<const char *>(record + offset);
}

// Six hexadecimal numbers separated by ':', else '.', else '-'.
bool scan_octets(const std::string &text, unsigned values[6])
{
    // Each separator is tried on the whole text from its start, so mixed separators fail. After a
    // failure values may hold part of an address.
    for (char separator : {':', '.', '-'}) {
        const char *p = text.c_str();
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            if (i > 0) {
                if (*p != separator) {
                    ok = false;
                    break;
                }
                ++p;
            }
            char *end;
            // strtoul would skip blanks and accept a sign; this test refuses both, and an empty
            // number too.
            if (!isxdigit(static_cast<unsigned char>(*p))) {
                ok = false;
                break;
            }
            unsigned long v = strtoul(p, &end, 16);
            // The cap keeps a huge number from wrapping into a valid byte: 0x1000000AA would
            // become 0xAA in the cast. The caller rejects whatever exceeds 0xFF.
            values[i] = v > 0xFFFF ? 0xFFFF : static_cast<unsigned>(v);
            p = end;
        }
        if (ok && *p == '\0')
            return true;
    }
    return false;
}

std::string trimmed(std::string text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}   // namespace

// Accepts an address, then optionally "/bits" and ">file". The first bits of the result come from
// the given address, the others from the CRC of the identity record. The result is written only on
// success.
sim_status eth_parse_mac(const char *text, ETH_MAC result)
{
    if (!text)
        return SCPE_ARG;
    uint8_t record[ID_RECORD_SIZE] = {};
    put_text(record, ID_MACHINE, ID_MACHINE_SIZE, host_machine_id().c_str());
    put_text(record, ID_SIMULATOR, ID_SIMULATOR_SIZE, simulator_name ? simulator_name : "");
    host_current_directory(reinterpret_cast<char *>(record + ID_DIRECTORY), ID_DIRECTORY_SIZE);

    std::string spec = text;
    // The file part is cut off first, so that a '/' in its path is not taken for the bits
    // separator.
    size_t arrow = spec.find('>');
    if (arrow != std::string::npos) {
        std::string path = trimmed(spec.substr(arrow + 1));
        spec.resize(arrow);
        // A longer path would be cut in the record, and the file written later would have another
        // name.
        if (path.size() >= ID_FILE_SIZE)
            return msg_status(SCPE_ARG, "Can't open MAC address configuration file '%s'.\n",
                              path.c_str());
        put_text(record, ID_FILE, ID_FILE_SIZE, path.c_str());
        if (!path.empty()) {
            if (FILE *file = fopen(path.c_str(), "r")) {
                // The file keeps the address chosen before: its first line
                // is the specification now, and the file is not written.
                char line[64] = "";
                if (!fgets(line, sizeof line, file))
                    line[0] = '\0';
                fclose(file);
                spec = line;
                // An empty file field is the sign for the end of the function not to write the
                // file.
                record[ID_FILE] = 0;
            }
        }
    }
    spec = trimmed(spec);

    int bits = 48;
    size_t slash = spec.find('/');
    if (slash != std::string::npos) {
        const char *digits = spec.c_str() + slash + 1;
        char *end;
        long n = strtol(digits, &end, 10);
        // Missing digits or trailing text become 0, which the range check below refuses.
        if (end == digits || *end != '\0')
            n = 0;
        bits = static_cast<int>(n < -1000 ? -1000 : n > 1000 ? 1000 : n);
        if (bits < 16 || bits > 48)
            return msg_status(SCPE_ARG,
                              "Invalid MAC address bits specifier '%d'. Valid values are from "
                              "16 thru 48\n",
                              bits);
        spec.resize(slash);
    }
    // Stored low byte first on every host. The bit count thus takes part in the CRC, but the given
    // address does not.
    for (int i = 0; i < 4; ++i)
        record[ID_BITS + i] = static_cast<uint8_t>(static_cast<uint32_t>(bits) >> (8 * i));

    uint32_t c = eth_crc32(record, sizeof record);
    // The first two bytes can be 0 because at least 16 bits are always given.
    const uint8_t generated[6] = {0, 0, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                  static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 24)};
    unsigned given[6];
    if (!scan_octets(spec, given))
        return msg_status(SCPE_ARG, "Invalid MAC address format: '%s'\n", text);
    ETH_MAC mac;
    for (int j = 0; j < 6; ++j) {
        if (given[j] > 0xFF)
            return msg_status(SCPE_ARG, "Invalid MAC address byte value: %02X\n", given[j]);
        // s counts the low bits of byte j that are generated. With bits = 20, byte 2 has s = 4 and
        // mask 0xF0, earlier bytes are wholly given and later ones wholly generated.
        int s = 8 * j + 8 - bits;
        uint8_t mask = s <= 0 ? 0xFF : s >= 8 ? 0 : static_cast<uint8_t>(0xFF << s);
        mac[j] = static_cast<uint8_t>((given[j] & mask) | (generated[j] & ~mask));
    }
    static const uint8_t ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (eth_mac_zero(mac) || eth_mac_equal(mac, ones) || eth_mac_multicast(mac))
        return msg_status(SCPE_ARG,
                          "Can't use Broadcast or MultiCast address as interface MAC address\n");
    // Reached only after the address passed every check, so a refused one creates no file.
    if (record[ID_FILE]) {
        const char *path = record_text(record, ID_FILE);
        FILE *file = fopen(path, "w");
        if (!file)
            return msg_status(SCPE_ARG, "Can't open MAC address configuration file '%s'.\n",
                              path);
        char address[18];
        uint8_t base[6];
        for (int j = 0; j < 6; ++j)
            base[j] = static_cast<uint8_t>(given[j]);
        char base_text[18];
        // Only this line is read back. Its "/48" makes all bits given, so the address stays the
        // same even if the machine or directory changes.
        fprintf(file, "%s/48\n", eth_mac_text(mac, address));
        fprintf(file, "system-id: %s\n", record_text(record, ID_MACHINE));
        fprintf(file, "directory: %s\n", record_text(record, ID_DIRECTORY));
        fprintf(file, "simulator: %s\n", record_text(record, ID_SIMULATOR));
        fprintf(file, "device:    %s\n", "");
        fprintf(file, "file:      %s\n", path);
        fprintf(file, "base-mac:  %s\n", eth_mac_text(base, base_text));
        fprintf(file, "specified: %d bits\n", bits);
        fprintf(file, "generated: %d bits\n", 48 - bits);
        fclose(file);
    }
    memcpy(result, mac, 6);
    return SCPE_OK;
}
