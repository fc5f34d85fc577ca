// ICMP helpers: the Internet checksum (RFC 1071) and the raw ICMP socket.
#pragma once

#include <cstddef>

#include "platform/base/win32-types.h"
#include "platform/net/winsock.h"

namespace orvena::net {

// The one's-complement checksum of the bytes, ready to be stored as it is into the
// checksum field (its byte order is that of the data: no swapping needed). An odd
// final byte is padded with zero. Computing it over a message that already holds
// its checksum gives 0.
WORD internet_checksum(const void* data, std::size_t length);

// A raw ICMP socket (needs root or CAP_NET_RAW); INVALID_SOCKET with the Winsock
// error set (WSAEACCES without the right) on failure.
SOCKET open_icmp_socket();

}  // namespace orvena::net
