// The MAC address rule: given bits, bits derived from the host's identity,
// and the address configuration file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ether_fixture.h"
#include "host/sim_hostinfo.h"

namespace {

// What one parse produced. The address is recorded after a refusal too, so that tests can see
// whether it was changed.
struct Parsed {
    sim_status status;
    std::string mac;
    std::string output;
};

Parsed parse(const std::string &text)
{
    // A recognisable starting value: a refused specification must leave exactly these bytes, which
    // RefusedSpecificationsLeaveTheResult compares.
    ETH_MAC mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    testing::internal::CaptureStdout();
    sim_status st = eth_parse_mac(text.c_str(), mac);
    std::string output = testing::internal::GetCapturedStdout();
    return {bare_status(st), mac_string(mac), output};
}

// Runs each test in a new directory of its own. The working directory is part of the identity that
// generated bits come from, and the configuration files have relative names.
class MacRule : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array,
        // and dir_ is copied from it afterwards.
        char pattern[] = "/tmp/tavi-mac-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        home_ = here;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the directory before it is removed, so the process does not remain in one that no
        // longer exists.
        ASSERT_EQ(chdir(home_.c_str()), 0);
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string dir_;
    std::string home_;
};

TEST_F(MacRule, SeparatorsAndAllBitsGiven)
{
    // The three separators, lower-case digits and an explicit /48 must all end in the same
    // upper-case form with colons.
    for (const char *text : {"08:00:2B:12:34:56", "08-00-2B-12-34-56", "08.00.2B.12.34.56",
                             "08:00:2b:12:34:56/48"}) {
        Parsed p = parse(text);
        EXPECT_EQ(p.status, SCPE_OK) << text;
        EXPECT_EQ(p.mac, "08:00:2B:12:34:56") << text;
    }
}

TEST_F(MacRule, GeneratedBitsComeFromTheIdentityRecord)
{
    // The record: bits, machine identifier, working directory, file path,
    // simulator name at their offsets; the low four bytes of the address are
    // its CRC, least significant byte first.
    std::vector<uint8_t> record(1264, 0);
    // The number of given bits is itself part of the record, so /24 and /16 lead to different
    // CRCs.
    record[0] = 24;
    // At most 36 characters from offset 4, which leaves byte 40 as a zero terminator before the
    // directory at 41.
    std::string id = host_machine_id().substr(0, 36);
    memcpy(&record[4], id.data(), id.size());
    memcpy(&record[41], dir_.data(), dir_.size());
    memcpy(&record[1135], simulator_name, strlen(simulator_name));
    // Covers the whole record, unused bytes included, so these must be zero. The file path stays
    // empty because this specification names no file.
    uint32_t c = eth_crc32(record.data(), record.size());
    char want[18];
    // The CRC's lowest byte would land in byte 2, which /24 marks as given, so it does not appear.
    // Bits 8 to 15, 16 to 23 and 24 to 31 become bytes 3, 4 and 5.
    snprintf(want, sizeof want, "08:00:2B:%02X:%02X:%02X", (c >> 8) & 0xFF, (c >> 16) & 0xFF,
             c >> 24);
    Parsed p = parse("08:00:2B:00:00:00/24");
    ASSERT_EQ(p.status, SCPE_OK);
    EXPECT_EQ(p.mac, want);
    EXPECT_EQ(parse("08:00:2B:00:00:00/24").mac, p.mac) << "the same at every start";
    // The digits after the 24th bit are replaced and do not enter the record, so FF:EE:DD gives
    // the same address as zeros.
    EXPECT_EQ(parse("08:00:2B:FF:EE:DD/24").mac, p.mac) << "only 24 bits are given";
}

TEST_F(MacRule, AnotherWorkingDirectoryGivesAnotherAddress)
{
    std::string here = parse("08:00:2B:00:00:00/24").mac;
    ASSERT_EQ(mkdir("sub", 0700), 0);
    ASSERT_EQ(chdir("sub"), 0);
    std::string there = parse("08:00:2B:00:00:00/24").mac;
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_NE(here, there);
    EXPECT_EQ(there.substr(0, 8), "08:00:2B");
}

TEST_F(MacRule, SixteenBitsGivenFourBytesGenerated)
{
    Parsed a = parse("08:00:2B:12:34:56/16");
    Parsed b = parse("08:00:00:00:00:00/16");
    ASSERT_EQ(a.status, SCPE_OK);
    // The texts differ only after the first 16 bits, so equal results show that the rest is
    // generated and ignores what was written.
    EXPECT_EQ(a.mac, b.mac);
    EXPECT_EQ(a.mac.substr(0, 5), "08:00");
    // Twenty bits: the high half of byte 2 is given.
    Parsed c = parse("08:00:2B:00:00:00/20");
    // Character 6 is the high digit of the third byte, after "08:00:". The low digit lies beyond
    // bit 20 and is generated.
    EXPECT_EQ(c.mac[6], '2');
}

TEST_F(MacRule, RefusedSpecificationsLeaveTheResult)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // 15 and 49 are the values just outside the accepted range. The others cover group and
    // all-zero addresses, a missing byte, mixed separators and a byte value above FF.
    const Case cases[] = {
        {"08:00:2B:00:00:00/15",
         "Invalid MAC address bits specifier '15'. Valid values are from 16 thru 48\n"},
        {"08:00:2B:00:00:00/49",
         "Invalid MAC address bits specifier '49'. Valid values are from 16 thru 48\n"},
        {"09:00:2B:00:00:01",
         "Can't use Broadcast or MultiCast address as interface MAC address\n"},
        {"FF:FF:FF:FF:FF:FF",
         "Can't use Broadcast or MultiCast address as interface MAC address\n"},
        {"00:00:00:00:00:00",
         "Can't use Broadcast or MultiCast address as interface MAC address\n"},
        {"08:00:2B:12:34", "Invalid MAC address format: '08:00:2B:12:34'\n"},
        {"08:00-2B:12:34:56", "Invalid MAC address format: '08:00-2B:12:34:56'\n"},
        {"08:00:2B:12:34:100", "Invalid MAC address byte value: 100\n"},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.status, SCPE_ARG) << c.text;
        EXPECT_EQ(p.mac, "02:11:22:33:44:55") << c.text;
        EXPECT_EQ(p.output, c.message) << c.text;
    }
}

TEST_F(MacRule, ConfigurationFileKeepsTheAddress)
{
    Parsed first = parse("08:00:2B:00:00:00/24>mac.txt");
    ASSERT_EQ(first.status, SCPE_OK);
    std::ifstream file("mac.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u);
    // Stored as /48, so all bits count as given when the file is read again and nothing is
    // generated anew.
    EXPECT_EQ(lines[0], first.mac + "/48");
    EXPECT_EQ(lines[1].rfind("system-id: ", 0), 0u);
    EXPECT_EQ(lines[2], "directory: " + dir_);
    EXPECT_EQ(lines[3], std::string("simulator: ") + simulator_name);
    EXPECT_EQ(lines[4], "device:    ");
    EXPECT_EQ(lines[5], "file:      mac.txt");
    EXPECT_EQ(lines[6], "base-mac:  08:00:2B:00:00:00");
    EXPECT_EQ(lines[7], "specified: 24 bits");
    EXPECT_EQ(lines[8], "generated: 24 bits");
    // The file's path took part in the identity; from now on the file gives
    // the address, wherever the simulator starts.
    EXPECT_NE(parse("08:00:2B:00:00:00/24>mac.txt").mac, parse("08:00:2B:00:00:00/24").mac);
    ASSERT_EQ(mkdir("elsewhere", 0700), 0);
    ASSERT_EQ(chdir("elsewhere"), 0);
    // Both the working directory and the written path differ from the first call, so generating
    // again would use another identity. An equal address shows that it came from the file.
    Parsed again = parse("08:00:2B:00:00:00/24>../mac.txt");
    // Returns before the checks, so that mac.txt below names the first file again.
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(again.status, SCPE_OK);
    EXPECT_EQ(again.mac, first.mac);
    // Kept, the address is all given: an edited file gives its address.
    std::ofstream("mac.txt") << "08:00:2B:AB:CD:EF/48\n";
    EXPECT_EQ(parse("08:00:2B:00:00:00/24>mac.txt").mac, "08:00:2B:AB:CD:EF");
}

TEST_F(MacRule, ConfigurationFileThatCannotBeWritten)
{
    // The parent directories do not exist, so the file cannot be created. The specification is
    // then refused as a whole: the preset address stays, although the address part alone would be
    // valid.
    Parsed p = parse("08:00:2B:00:00:00/24>no/such/dir/mac.txt");
    EXPECT_EQ(p.status, SCPE_ARG);
    EXPECT_EQ(p.output, "Can't open MAC address configuration file 'no/such/dir/mac.txt'.\n");
    EXPECT_EQ(p.mac, "02:11:22:33:44:55");
}

}   // namespace
