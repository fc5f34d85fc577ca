// The node status reply parser against replies built byte by byte: the printer's
// own table, the limits of the name table, and replies that lie about their size or
// carry a broken answer name.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/network-search.h"
#include "installer/node-status.h"
#include "platform/net/netbios-wire.h"

namespace {

using kastelin::NodeStatusRecord;
using kastelin::parse_node_status;
using orvena::net::NetbiosName;

// The MAC every built reply carries; a parse must report it as lowercase hex bytes joined by
// colons, as "02:00:0a:4d:00:15".
constexpr std::array<std::uint8_t, 6> kMac{0x02, 0x00, 0x0A, 0x4D, 0x00, 0x15};
// Offset of the answer's two-byte data length: a 12-byte header, the 34-byte encoded answer name
// (length byte, 32 letters, closing zero), then 8 bytes of type, class and TTL. The byte after the
// length is the name count.
constexpr std::size_t kDataLengthAt = 12 + 34 + 8;

// Builds a full node status reply with transaction id 1000, the given name table and kMac.
std::vector<std::uint8_t> reply(const std::vector<NetbiosName>& names) {
  return orvena::net::node_status_response(1000, names, kMac);
}

bool parse(const std::vector<std::uint8_t>& packet, NodeStatusRecord& record, std::string& why) {
  // The parser takes the size as an int, so the vector size is narrowed here.
  return parse_node_status(packet.data(), static_cast<int>(packet.size()), record, why);
}

TEST(NodeStatusParse, APrintersTableGivesItsNamesMacAndServices) {
  NodeStatusRecord record;
  std::string why;
  // Flags 0x8400 set the group bit 0x8000 that marks WORKGROUP as the workgroup; suffix 0x20 gives
  // sharing and the file server service; 0x03 gives the user; suffix 0x77 is the one unrecognised
  // entry.
  ASSERT_TRUE(parse(reply({{"K42X0012345", 0x00, 0x0400},
                           {"K42X0012345", 0x20, 0x0400},
                           {"WORKGROUP", 0x00, 0x8400},
                           {"OPERATOR ONE", 0x03, 0x0400},
                           {"ODDNAME", 0x77, 0x0400}}),
                    record, why))
      << why;
  EXPECT_STREQ(record.computer, "K42X0012345");
  EXPECT_STREQ(record.workgroup, "WORKGROUP");
  EXPECT_STREQ(record.user, "OPERATOR ONE");
  EXPECT_STREQ(record.mac, "02:00:0a:4d:00:15");
  EXPECT_TRUE(record.sharing);
  EXPECT_EQ(record.unrecognised, 1);
  EXPECT_STREQ(record.names[1].service, "File Server Service");
  EXPECT_EQ(record.name_count, 5);
  // The reply bytes hold no sender address, so it is set by hand before the line is formatted.
  inet_pton(AF_INET, "10.77.0.21", &record.sender);
  EXPECT_EQ(kastelin::node_status_line(record),
            "10.77.0.21      WORKGROUP\\K42X0012345           02:00:0a:4d:00:15 SHARING ? U=\"OPERATOR ONE\"\n");
  EXPECT_TRUE(kastelin::is_printer_name(record.computer));
}

TEST(NodeStatusParse, NameRulesFollowSuffixAndGroupBit) {
  struct Case {
    std::vector<NetbiosName> names;
    const char* computer;
    const char* workgroup;
    bool dc, iis, ras;
  };
  const Case cases[] = {
      // An "IS~" workstation name is IIS, not the computer; a messenger name takes its place.
      {{{"IS~HOST", 0x00, 0}, {"HOST", 0x01, 0}}, "HOST", "", false, false, false},
      // The domain controller name equal to the workgroup, and IIS's group name.
      {{{"DOMAIN", 0x00, 0x8000}, {"DOMAIN", 0x1C, 0x8000}, {"INet~Services", 0x1C, 0x8000}},
       "",
       "DOMAIN",
       true,
       true,
       false},
      // Non-printable characters become dots; a RAS server name sets RAS.
      {{{"PC\x01"
         "A  ",
         0x06, 0}},
       "PC.A",
       "",
       false,
       false,
       true},
      // Blank names stay empty.
      {{{"               ", 0x00, 0}}, "", "", false, false, false},
  };
  for (const Case& c : cases) {
    NodeStatusRecord record;
    std::string why;
    ASSERT_TRUE(parse(reply(c.names), record, why)) << why;
    EXPECT_STREQ(record.computer, c.computer);
    EXPECT_STREQ(record.workgroup, c.workgroup);
    // The computer name is streamed so a failure shows which case broke.
    EXPECT_EQ(record.dc, c.dc) << c.computer;
    EXPECT_EQ(record.iis, c.iis) << c.computer;
    EXPECT_EQ(record.ras, c.ras) << c.computer;
  }
}

TEST(NodeStatusParse, OverAHundredNamesKeepsAHundredAndFindsTheStatisticsAfterAll) {
  std::vector<NetbiosName> names;
  // 120 entries, 20 beyond the table's limit of 100.
  for (int i = 0; i < 120; ++i) names.push_back({"N" + std::to_string(i), 0x20, 0x0400});
  NodeStatusRecord record;
  std::string why;
  ASSERT_TRUE(parse(reply(names), record, why)) << why;
  EXPECT_EQ(record.name_count, 100);
  EXPECT_TRUE(record.more_than_100);
  // Kept entries are the first 100 in reply order, so the last one kept is N99.
  EXPECT_STREQ(record.names[99].name, "N99");
  // The MAC is still found, so the statistics are located after all 120 entries, not after the 100
  // kept.
  EXPECT_STREQ(record.mac, "02:00:0a:4d:00:15");
}

TEST(NodeStatusParse, RepliesThatLieOrBreakAreRefusedWithAReason) {
  const std::vector<std::uint8_t> good = reply({{"QIRA7654321", 0x00, 0x0400}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> packet;
    const char* reason;
  };
  std::vector<Case> cases;
  auto longer = good;
  // Raises the low byte of the data length by one, so it claims a byte more than the datagram
  // holds.
  longer[kDataLengthAt + 1] = static_cast<std::uint8_t>(longer[kDataLengthAt + 1] + 1);
  cases.push_back({"data length one more than received", longer, "data length larger"});
  auto bad_letter = good;
  // Byte 20 lies inside the 32 encoded letters (bytes 13 to 44).
  bad_letter[20] = 'Z';
  cases.push_back({"letter outside A-P", bad_letter, "not a letter from A to P"});
  auto bad_length = good;
  // Byte 12 is the label length byte, which must be 32 for a single encoded name.
  bad_length[12] = 31;
  cases.push_back({"label of 31 letters", bad_length, "not one label"});
  cases.push_back(
      {"cut in the answer name", std::vector<std::uint8_t>(good.begin(), good.begin() + 40), "ends inside"});
  cases.push_back({"cut in the record", std::vector<std::uint8_t>(good.begin(), good.begin() + 50), "ends inside"});
  cases.push_back({"empty", {}, "ends inside"});
  for (const Case& c : cases) {
    NodeStatusRecord record;
    std::string why;
    EXPECT_FALSE(parse(c.packet, record, why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

TEST(NodeStatusParse, NamesAndStatisticsBeyondTheDatagramAreNotRead) {
  // The count says 10 names but the data holds one and no statistics: the data length
  // is set to what is there, so only the bytes received are read.
  std::vector<std::uint8_t> packet = reply({{"SOLVANTA1111111", 0x00, 0x0400}});
  // Drops the 46-byte statistics block after the name table.
  packet.resize(packet.size() - 46);
  packet[kDataLengthAt] = 0;
  // 19 is the one count byte plus one 18-byte name entry, which is all that remains.
  packet[kDataLengthAt + 1] = 19;
  // The count claims 10 names, but the data length bounds the read to one.
  packet[kDataLengthAt + 2] = 10;
  NodeStatusRecord record;
  std::string why;
  ASSERT_TRUE(parse(packet, record, why)) << why;
  EXPECT_EQ(record.name_count, 1);
  EXPECT_STREQ(record.computer, "SOLVANTA1111111");
  // No statistics were received, so the MAC stays empty.
  EXPECT_STREQ(record.mac, "");
}

TEST(NodeStatusWire, TheRequestIsTheWildcardNodeStatusQuery) {
  auto request = orvena::net::node_status_request(1000);
  const std::string expected_name = "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  // Bytes 0 and 1 are the transaction id 1000, 0x03E8, big-endian; byte 5 is a question count of
  // one.
  EXPECT_EQ(request[0], 0x03);
  EXPECT_EQ(request[1], 0xE8);
  EXPECT_EQ(request[5], 1);
  // A 32-letter label, the encoded wildcard name, then the closing zero at byte 45.
  EXPECT_EQ(request[12], 32);
  EXPECT_EQ(std::string(request.begin() + 13, request.begin() + 45), expected_name);
  EXPECT_EQ(request[45], 0);
  // Type 0x21 (node status) and class 1 at bytes 46 to 49.
  EXPECT_EQ(request[47], 0x21);
  EXPECT_EQ(request[49], 0x01);
  // A valid request yields its transaction id.
  EXPECT_EQ(orvena::net::read_node_status_request(request.data(), request.size()), 1000);
  request[47] = 0x20;  // a name query, not node status
  EXPECT_FALSE(orvena::net::read_node_status_request(request.data(), request.size()));
}

}  // namespace
