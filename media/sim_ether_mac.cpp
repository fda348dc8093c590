// The Ethernet library's MAC address rule.
//
// Only the address rule is here so far: the library's devices, transports
// and address configuration files come with the library itself.

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/scp.h"
#include "host/sim_hostinfo.h"
#include "media/sim_ether.h"

namespace {

uint32_t crc32_of(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Six hexadecimal numbers separated by one of the separators; false when the
// text has another form.
bool scan_octets(const char *text, unsigned values[6])
{
    for (const char *separator : {":", ".", "-"}) {
        char format[64];
        snprintf(format, sizeof format, "%%x%s%%x%s%%x%s%%x%s%%x%s%%x%%n", separator,
                 separator, separator, separator, separator);
        int used = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int n = sscanf(text, format, &values[0], &values[1], &values[2], &values[3], &values[4],
                       &values[5], &used);
#pragma GCC diagnostic pop
        if (n == 6 && text[used] == '\0')
            return true;
    }
    return false;
}

}   // namespace

sim_status eth_parse_mac(const char *text, ETH_MAC result)
{
    if (!text)
        return SCPE_ARG;
    std::string spec = text;
    int bits = 48;
    size_t slash = spec.find('/');
    if (slash != std::string::npos) {
        bits = atoi(spec.c_str() + slash + 1);
        if (bits < 16 || bits > 48)
            return msg_status(SCPE_ARG,
                              "Invalid MAC address bits specifier '%d'. Valid values are from "
                              "16 thru 48\n",
                              bits);
        spec.resize(slash);
    }
    // The generated part comes from what tells this host and this
    // simulator apart.
    char directory[4096] = "";
    host_current_directory(directory, sizeof directory);
    uint32_t c = crc32_of(std::to_string(bits) + host_machine_id() + simulator_name + directory);
    const uint8_t generated[6] = {0, 0, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                  static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 24)};
    unsigned given[6];
    if (!scan_octets(spec.c_str(), given))
        return msg_status(SCPE_ARG, "Invalid MAC address format: '%s'\n", text);
    ETH_MAC mac;
    for (int j = 0; j < 6; ++j) {
        if (given[j] > 0xFF)
            return msg_status(SCPE_ARG, "Invalid MAC address byte value: %02X\n", given[j]);
        int s = 8 * j + 8 - bits;
        uint8_t mask = s <= 0 ? 0xFF : s >= 8 ? 0 : static_cast<uint8_t>(0xFF << s);
        mac[j] = static_cast<uint8_t>((given[j] & mask) | (generated[j] & ~mask));
    }
    static const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
    static const uint8_t ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (memcmp(mac, zeros, 6) == 0 || memcmp(mac, ones, 6) == 0 || (mac[0] & 1))
        return msg_status(SCPE_ARG,
                          "Can't use Broadcast or MultiCast address as interface MAC address\n");
    memcpy(result, mac, 6);
    return SCPE_OK;
}
