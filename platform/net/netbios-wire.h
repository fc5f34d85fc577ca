// NetBIOS node status on the wire (RFC 1001/1002): the first-level encoding of a
// 16-byte name into 32 letters, the 50-byte node status request for "*", and a node
// status response built from a name table. The installer's scan sends the request;
// the virtual printer reads it and answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvena::net {

constexpr int kNetbiosNameServicePort = 137;
constexpr std::size_t kNodeStatusRequestSize = 50;
constexpr std::uint16_t kNodeStatusType = 0x0021;
constexpr std::uint16_t kNetbiosGroupFlag = 0x8000;

// Each byte of the 16-byte name as two letters: 'A' + high nibble, 'A' + low nibble.
void encode_netbios_name(const std::uint8_t name[16], char letters[32]);

// The node status request for the wildcard name "*" with this transaction id.
std::array<std::uint8_t, kNodeStatusRequestSize> node_status_request(std::uint16_t transaction);

// The transaction id of a well-formed node status request for "*", else nothing.
std::optional<std::uint16_t> read_node_status_request(const std::uint8_t* data, std::size_t length);

// One entry of a name table: at most 15 characters (padded with blanks on the wire).
struct NetbiosName {
  std::string name;
  std::uint8_t suffix = 0;
  std::uint16_t flags = 0;
};

// The node status response: the answer for "*", the name table and 46 bytes of
// statistics beginning with the adapter's MAC address.
std::vector<std::uint8_t> node_status_response(std::uint16_t transaction, const std::vector<NetbiosName>& names,
                                               const std::array<std::uint8_t, 6>& mac);

}  // namespace orvena::net
