// A FreeType face shared by every font realised from it, and the lock all FreeType
// calls and the face's caches take (faces are not thread-safe).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace orvena::gdi {

struct FontFace {
  FT_Face face = nullptr;
  // Glyph advances in whole pixels by (pixel size << 32 | glyph): laying out a line
  // otherwise runs each glyph's hinting program again, for every line of every card.
  std::unordered_map<std::uint64_t, long> advances;
};
std::mutex& font_lock();

}  // namespace orvena::gdi
