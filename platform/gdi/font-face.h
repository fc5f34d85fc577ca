// A FreeType face shared by every font realised from it, and the lock all FreeType
// calls take (faces are not thread-safe).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace orvena::gdi {

struct FontFace {
  FT_Face face = nullptr;
};
std::mutex& font_lock();

}  // namespace orvena::gdi
