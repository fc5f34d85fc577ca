// Fuzz target for the node status reply parser: any datagram gives a refusal or a
// record whose texts are terminated and whose names stay within the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/node-status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(kastelin::kMaxReplyDatagram)) return 0;
  static kastelin::NodeStatusRecord record;
  std::string why;
  if (!kastelin::parse_node_status(data, static_cast<int>(size), record, why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (record.name_count < 0 || record.name_count > kastelin::kMaxReplyNames) std::abort();
  if (std::strlen(record.computer) > 15 || std::strlen(record.workgroup) > 15 || std::strlen(record.mac) > 17)
    std::abort();
  std::string line = kastelin::node_status_line(record);
  if (line.empty() || line.back() != '\n') std::abort();
  return 0;
}
