// The chunk layout of a PNG file held in memory, checked before the decoder sees it:
// the decoder sizes its buffers by the lengths the chunks claim, so a few bytes that
// claim gigabytes would make it reserve them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvena::cardjob {

// True when the bytes start with the PNG signature and every chunk up to IEND (or the
// end of the bytes) lies within them: its length, type and CRC fields and the data it
// claims. Otherwise false with what is wrong in error (for a message after the path).
bool png_chunks_fit(const std::uint8_t* bytes, std::size_t size, std::string& error);

}  // namespace orvena::cardjob
