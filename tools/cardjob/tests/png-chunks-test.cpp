// The chunk walk that bounds what the PNG decoder is given: the sample pictures pass,
// chunks claiming more than the file holds and cut files do not.
#include "tools/cardjob/png-chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte-order.h"
#include "render/tests/image-tools.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a chunk whose big-endian length field is the claimed value, which may differ from data's
// real size, followed by the type, the data and four zero CRC bytes.
Bytes chunk(const std::string& type, const Bytes& data, std::uint32_t claimed) {
  Bytes out(4);
  orvena::store_be32(out.data(), claimed);
  for (char c : type) out.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t b : data) out.push_back(b);
  out.resize(out.size() + 4);  // the CRC: not the walk's business
  return out;
}

// Puts the PNG signature in front of the chunks, so the first chunk starts at byte 8.
Bytes png(std::initializer_list<Bytes> chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// An IHDR chunk of 4 + 4 + 13 + 4 = 25 bytes ends at byte 33, where the next chunk starts. The
// "junk" after IEND would fail as a cut chunk (4 bytes are fewer than 12) if it were walked.
// Cutting 5 bytes off the sample leaves 7 bytes of the 12-byte IEND chunk. The 2 GB case has 57 -
// 33 - 12 = 12 bytes after the frame.
TEST(PngChunks, EveryChunkMustLieWithinTheFile) {
  const Bytes header = chunk("IHDR", Bytes(13, 1), 13);
  const Bytes end = chunk("IEND", {}, 0);
  Bytes sample = render_test::read_file(std::string(CARDJOB_SAMPLES) + "/card-front.png");
  Bytes sample_cut(sample.begin(), sample.end() - 5);
  Bytes trailing = png({header, end});
  for (char c : std::string("junk")) trailing.push_back(static_cast<std::uint8_t>(c));
  struct Case {
    const char* what;
    Bytes bytes;
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"the sample picture", sample, nullptr},
      {"header and end", png({header, end}), nullptr},
      {"bytes after the end chunk are not walked", trailing, nullptr},
      {"a chunk claiming 2 GB", png({header, chunk("tEXt", Bytes(12, 'x'), 0x7FFFFFFF)}),
       "the chunk at byte 33 claims 2147483647 bytes but the file holds 12 after it"},
      {"a length one byte too long", png({header, chunk("IDAT", Bytes(4, 0), 5)}), "claims 5 bytes"},
      {"the largest length", png({header, chunk("IDAT", {}, 0xFFFFFFFF)}), "claims 4294967295 bytes"},
      {"the sample cut inside its end chunk", sample_cut, "the file ends inside the chunk"},
      {"no signature", Bytes{'G', 'I', 'F', '8'}, "not a PNG file"},
      {"empty", Bytes{}, "not a PNG file"},
  };
  // Each case must be accepted exactly when it has no problem, and a refusal's message must
  // contain the expected text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const bool fits = orvena::cardjob::png_chunks_fit(c.bytes.data(), c.bytes.size(), error);
    EXPECT_EQ(fits, c.problem == nullptr) << error;
    if (c.problem) {
      EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
  }
}

}  // namespace
