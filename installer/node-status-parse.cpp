// Parsing a node status reply: header, answer name, resource record, name table,
// statistics, and the meaning of each name by its suffix and group bit.
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "installer/node-status.h"
#include "platform/base/byte-order.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

// Offsets into the reply: the header before the answer name, each name-table entry of 15 name
// bytes plus a suffix byte and two flag bytes, and the statistics block whose first six bytes are
// printed as the MAC.
constexpr int kHeaderSize = 12;
constexpr int kNameEntrySize = 18;
constexpr int kStatisticsSize = 46;
// Group bit of an entry's big-endian flags word: set for a group name, clear for a unique name.
constexpr WORD kGroup = 0x8000;

struct Service {
  BYTE suffix;
  bool group;
  const char* description;
};

// service_of scans this table in order, and the first row matching both suffix and group bit
// decides. A suffix may appear twice, once unique and once group.
constexpr Service kServices[] = {
    {0x00, false, "Workstation Service"},
    {0x01, false, "Messenger Service<1>"},
    {0x03, false, "Messenger Service<3>"},
    {0x06, false, "RAS Server Service"},
    {0x1B, false, "Domain Master Browser"},
    {0x1D, false, "Master Browser"},
    {0x1F, false, "NetDDE Service"},
    {0x20, false, "File Server Service"},
    {0x21, false, "RAS Client Service"},
    {0x22, false, "MS Exchange Interchange"},
    {0x23, false, "MS Exchange Store"},
    {0x24, false, "MS Exchange Directory"},
    {0x30, false, "Modem Sharing Server Service"},
    {0x31, false, "Modem Sharing Client Service"},
    {0x42, false, "Dr. Solomon AV Management"},
    {0x43, false, "SMS Clients Remote Control"},
    {0x44, false, "SMS Admin Remote Control Tool"},
    {0x45, false, "SMS Clients Remote Chat"},
    {0x46, false, "SMS Clients Remote Transfer"},
    {0x52, false, "DEC Pathworks TCP svc"},
    {0x6A, false, "MS Exchange IMC"},
    {0x87, false, "MS Exchange MTA"},
    {0xBE, false, "Network Monitor Agent"},
    {0xBF, false, "Network Monitor Application"},
    {0x00, true, "Domain Name"},
    {0x01, true, "Master Browser"},
    {0x1C, true, "Domain Controller"},
    {0x1E, true, "Browser Service Elections"},
    {0x42, true, "Dr. Solomon AV Management"},
};

// Returns the row's description, "IIS" for two name patterns, or null when no row matches. A 0x42
// row only counts for unique names starting with "MLI" or for the group name "MLI_GROUP_BRAD"; any
// other 0x42 name gives null.
const char* service_of(const NodeStatusName& entry) {
  const bool group = (entry.flags & kGroup) != 0;
  for (const Service& service : kServices) {
    if (service.suffix != entry.suffix || service.group != group) continue;
    if (service.suffix == 0x42 && !group && std::strncmp(entry.name, "MLI", 3) != 0) return nullptr;
    if (service.suffix == 0x42 && group && std::strcmp(entry.name, "MLI_GROUP_BRAD") != 0) return nullptr;
    if (service.suffix == 0x00 && !group && std::strncmp(entry.name, "IS~", 3) == 0) return "IIS";
    if (service.suffix == 0x1C && group && std::strcmp(entry.name, "INet~Services") == 0) return "IIS";
    return service.description;
  }
  return nullptr;
}

// Clears blanks from the end only and stops at the first other character; an empty string is left
// as it is.
void trim_trailing_blanks(char* text) {
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
}

// Non-printing bytes become '.', then any blanks now at the end are removed. interpret calls this
// after all its comparisons, so those comparisons see the raw names.
void make_printable(char* text) {
  for (char* c = text; *c; ++c) {
    if (!std::isprint(static_cast<unsigned char>(*c))) *c = '.';
  }
  trim_trailing_blanks(text);
}

// Walks the names in reply order. The first qualifying entry fixes workgroup and computer, while
// each later unique 0x03 name overwrites user.
void interpret(NodeStatusRecord& record) {
  for (int i = 0; i < record.name_count; ++i) {
    NodeStatusName& entry = record.names[i];
    const bool group = (entry.flags & kGroup) != 0;
    // Copies 16 bytes, the 15 characters and their terminator, into a 17-byte field that the reset
    // left zeroed.
    if (group && entry.suffix == 0x00 && !record.workgroup[0]) std::memcpy(record.workgroup, entry.name, 16);
    if (!group && !record.computer[0]) {
      const bool workstation = entry.suffix == 0x00 && std::strncmp(entry.name, "IS~", 3) != 0;
      const BYTE s = entry.suffix;
      // These suffixes name the computer; "IS~" names with suffix 0x00 are left out, as service_of
      // reports them as IIS.
      if (workstation || s == 0x01 || s == 0x06 || s == 0x1F || s == 0x20 || s == 0x2B)
        std::memcpy(record.computer, entry.name, 16);
    }
    if (group && entry.suffix == 0x1C) {
      if (std::strcmp(entry.name, "INet~Services") == 0) record.iis = true;
      // Compares with the workgroup found so far, so dc is set only when the group 0x00 entry
      // comes before the 0x1C entry.
      if (std::strcmp(entry.name, record.workgroup) == 0) record.dc = true;
    }
    if (!group) {
      if (entry.suffix == 0x20) record.sharing = true;
      if (entry.suffix == 0x06) record.ras = true;
      if (entry.suffix == 0x6A) record.exchange = true;
      if (entry.suffix == 0x2B) record.notes = true;
      // A 0x03 name equal to the computer name found so far is skipped; among the others, the last
      // one wins.
      if (entry.suffix == 0x03 && std::strcmp(entry.name, record.computer) != 0)
        std::memcpy(record.user, entry.name, 16);
    }
    entry.service = service_of(entry);
    // A 0x2B name sets notes above but has no table row, so it is counted here as well.
    if (!entry.service) ++record.unrecognised;
  }
  make_printable(record.workgroup);
  make_printable(record.computer);
}

}  // namespace

bool parse_node_status(const BYTE* packet, int length, NodeStatusRecord& record, std::string& why) {
  // Every field is reset first, so a failed parse leaves the flags clear, the strings empty and
  // name_count zero.
  record = NodeStatusRecord{};
  why.clear();
  // The answer name must be the one label of 32 letters "A".."P" and its end.
  int at = kHeaderSize;
  if (length < at + 34) {
    why = "datagram of " + std::to_string(length) + " bytes ends inside the answer name";
    return false;
  }
  if (packet[at] != 32 || packet[at + 33] != 0) {
    why = "answer name is not one label of 32 letters";
    return false;
  }
  for (int i = 1; i <= 32; ++i) {
    if (packet[at + i] < 'A' || packet[at + i] > 'P') {
      why = "answer name holds a byte that is not a letter from A to P";
      return false;
    }
  }
  at += 34;
  if (length < at + 10) {
    why = "datagram ends inside the answer record";
    return false;
  }
  // The record's last two bytes hold the data length; type, class and time to live before them are
  // skipped unread.
  const int data_length = orvena::load_be16(packet + at + 8);
  at += 10;
  if (data_length > length - at) {
    dbg_print("<FF0000> ERROR: rdlength = %d, remaining bytes = %d\n", data_length, length - at);
    why = "data length larger than the bytes received";
    return false;
  }
  // Catches a zero data length at the very end of the datagram, which leaves no byte for the
  // count.
  if (at >= length) {
    why = "no name count";
    return false;
  }
  const int received_count = packet[at++];
  record.more_than_100 = received_count > kMaxReplyNames;
  // Counts above kMaxReplyNames are capped to fit names, and more_than_100 records the cut.
  const int kept = record.more_than_100 ? kMaxReplyNames : received_count;
  // Also stops at the first entry not wholly inside the datagram, so name_count can be lower than
  // kept.
  for (int i = 0; i < kept && at + (i + 1) * kNameEntrySize <= length; ++i) {
    const BYTE* entry = packet + at + i * kNameEntrySize;
    NodeStatusName& name = record.names[i];
    std::memcpy(name.name, entry, 15);
    name.name[15] = '\0';
    trim_trailing_blanks(name.name);
    name.suffix = entry[15];
    name.flags = orvena::load_be16(entry + 16);
    record.name_count = i + 1;
  }
  // The statistics follow every name the reply counts, kept or not.
  const long statistics = at + static_cast<long>(received_count) * kNameEntrySize;
  // Holds when at least kStatisticsSize bytes remain; a negative remainder, from a count claiming
  // more entries than arrived, leaves mac empty.
  if (length - statistics > kStatisticsSize - 1) {
    const BYTE* mac = packet + statistics;
    std::snprintf(record.mac, sizeof record.mac, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
  }
  interpret(record);
  return true;
}

std::string node_status_line(const NodeStatusRecord& record) {
  char address[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &record.sender, address, sizeof address);
  // The backslash appears even when one side is empty, for example "WORK\" for a reply with only a
  // workgroup.
  std::string name = record.workgroup[0] || record.computer[0] ? std::string(record.workgroup) + "\\" + record.computer
                                                               : std::string("-no name-");
  // At most 15 + 1 + 33 characters plus the terminator, which fits in 64.
  char head[64];
  std::snprintf(head, sizeof head, "%-15s %-31s", address, name.c_str());
  std::string line = std::string(head) + " " + record.mac;
  const std::pair<bool, const char*> flags[] = {{record.sharing, " SHARING"},   {record.dc, " DC"},
                                                {record.iis, " IIS"},           {record.exchange, " EXCHANGE"},
                                                {record.notes, " NOTES"},       {record.ras, " RAS"},
                                                {record.unrecognised > 0, " ?"}};
  // Flags are appended in this table's order, for example " SHARING DC ?".
  for (const auto& [set, text] : flags) {
    if (set) line += text;
  }
  if (record.user[0]) {
    // Quotes are added only when the user name holds an inner blank; trailing blanks were trimmed
    // when the entry was read.
    const char* quote = std::strchr(record.user, ' ') ? "\"" : "";
    line += std::string(" U=") + quote + record.user + quote;
  }
  return line + "\n";
}

}  // namespace kastelin
