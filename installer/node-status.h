// The reply record of a NetBIOS node status answer and its parser: the name table
// read into workgroup, computer name, user name and the services the names announce,
// every length checked against the bytes received.
#pragma once

#include <netinet/in.h>

#include <string>

#include "platform/base/win32-types.h"

namespace kastelin {

constexpr int kMaxReplyNames = 100;
constexpr int kMaxReplyDatagram = 1036;

struct NodeStatusName {
  char name[16];  // at most 15 characters, trailing blanks removed
  BYTE suffix;
  WORD flags;           // 0x8000: group name
  const char* service;  // the service description, or null when the table has none
};

struct NodeStatusRecord {
  in_addr sender;
  char workgroup[17];
  char computer[17];
  char mac[18];  // "%02x:%02x:%02x:%02x:%02x:%02x", empty without statistics
  char user[17];
  bool sharing, dc, iis, exchange, notes, ras;
  int unrecognised;
  NodeStatusName names[kMaxReplyNames];
  int name_count;
  bool more_than_100;
};

// Reads one node status reply into a cleared record. On failure returns false with
// `why` saying what was wrong (a reply claiming more data than it carries, an answer
// name that is not 32 letters from "A" to "P", a datagram ending inside a field).
bool parse_node_status(const BYTE* packet, int length, NodeStatusRecord& record, std::string& why);

// The trace line of a record: "%-15s %-31s" of address and workgroup\computer, the
// MAC text, the service flags, " ?" for unrecognised names and the user name.
std::string node_status_line(const NodeStatusRecord& record);

}  // namespace kastelin
