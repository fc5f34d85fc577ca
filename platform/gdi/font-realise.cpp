// Font realisation: fontconfig picks the face for a LOGFONTW (family, weight, slant),
// FreeType opens it; the FONTOBJ gets its metrics record (IFIMETRICS with the family
// name behind it) and its notional-to-device transform. FreeType faces are shared and
// used under one lock.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "platform/base/wide-string.h"
#include "platform/gdi/font-face.h"
#include "platform/gdi/font-private.h"

namespace orvena::gdi {

// This one lock covers FreeType calls and the face, match and advance caches, none of which lock
// themselves.
std::mutex& font_lock() {
  static std::mutex lock;
  return lock;
}

namespace {

FT_Library library() {
  // If FreeType fails to initialise, lib stays null and open_face returns nullptr for every file.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

std::shared_ptr<FontFace> open_face(const std::string& file, int index) {
  // Faces are kept by file and index for the life of the process. Every font of a file therefore
  // shares one FT_Face and one advance cache.
  static std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> faces;
  auto key = std::make_pair(file, index);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  FT_Face face = nullptr;
  if (!library() || FT_New_Face(library(), file.c_str(), index, &face) != 0) return nullptr;
  auto shared = std::make_shared<FontFace>();
  shared->face = face;
  faces.emplace(key, shared);
  return shared;
}

// The face fontconfig finds for a family, weight and slant, opened (nullptr: none).
std::shared_ptr<FontFace> fontconfig_match(const std::string& family, LONG weight, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // The weight goes from the OpenType 100 to 900 scale to fontconfig's own, and only scalable
  // fonts are requested. The substitutions must run before FcFontMatch.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  std::shared_ptr<FontFace> face;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // The index stays 0 when the match names none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    face = open_face(reinterpret_cast<const char*>(file), index);
  }
  FcPatternDestroy(match);
  return face;
}

// The face fontconfig matches for the request (caller holds the font lock). A match
// costs far more than drawing a line of text, and every text item of every card asks
// again: the faces found are kept per family, weight and slant.
std::shared_ptr<FontFace> match_face(const LOGFONTW& lf) {
  // Runs once; a failed FcInit makes every later match fail.
  static bool initialised = FcInit();
  if (!initialised) return nullptr;
  std::u16string name(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  // An empty face name asks for Arial, and FW_DONTCARE counts as FW_NORMAL. Both therefore share
  // the cache entry of the explicit request.
  std::string family = name.empty() ? std::string("Arial") : utf16_to_utf8(name);
  const LONG weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
  const bool italic = lf.lfItalic != 0;
  static std::map<std::tuple<std::string, LONG, bool>, std::shared_ptr<FontFace>> matches;
  auto key = std::make_tuple(family, weight, italic);
  if (auto it = matches.find(key); it != matches.end()) return it->second;
  std::shared_ptr<FontFace> face = fontconfig_match(family, weight, italic);
  // Only successes are kept, so a request that found nothing runs fontconfig again.
  if (face) matches.emplace(std::move(key), face);
  return face;
}

}  // namespace

std::unique_ptr<Font> font_realise(const LOGFONTW& lf, LONG dpi) {
  std::lock_guard guard(font_lock());
  std::shared_ptr<FontFace> shared = match_face(lf);
  if (!shared) return nullptr;
  FT_Face face = shared->face;
  auto font = std::make_unique<Font>();
  static_cast<FONTOBJ&>(*font) = FONTOBJ{};
  font->face = shared;
  font->mark = kFontMark;
  // Without an OS/2 table the hhea ascender and descender stand in. A non-positive sum makes the
  // whole em the ascent.
  const int upem = face->units_per_EM ? face->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  int win_ascent = os2 ? os2->usWinAscent : face->ascender;
  int win_descent = os2 ? os2->usWinDescent : -face->descender;
  if (win_ascent + win_descent <= 0) win_ascent = upem, win_descent = 0;
  // Negative heights are character (em) heights, positive ones cell heights.
  double em = lf.lfHeight < 0   ? -static_cast<double>(lf.lfHeight)
              : lf.lfHeight > 0 ? static_cast<double>(lf.lfHeight) * upem / (win_ascent + win_descent)
                                : std::round(12.0 * dpi / 72.0);
  // Example: lfHeight 20 with 2048 units, ascent 1854 and descent 434 gives 20 * 2048 / 2288 =
  // 17.9, so 18 pixels. Ascent is then round(16.3) = 16 and descent round(3.8) = 4. lfHeight 0 at
  // 96 dpi gives 16 pixels.
  font->em_pixels = std::max<LONG>(1, static_cast<LONG>(std::lround(em)));
  font->ascent = static_cast<LONG>(std::lround(static_cast<double>(win_ascent) * font->em_pixels / upem));
  font->descent = static_cast<LONG>(std::lround(static_cast<double>(win_descent) * font->em_pixels / upem));
  font->antialias = lf.lfQuality == ANTIALIASED_QUALITY || lf.lfQuality == CLEARTYPE_QUALITY;
  font->underline = lf.lfUnderline != 0;
  font->strikeout = lf.lfStrikeOut != 0;
  font->flFontType = FO_TYPE_TRUETYPE | (font->antialias ? FO_GRAY16 : 0);
  font->sizLogResPpi = SIZE{dpi, dpi};
  font->iFace = 1;
  font->cxMax = static_cast<ULONG>(font->em_pixels);
  const float scale = static_cast<float>(font->em_pixels) / static_cast<float>(upem);
  // Maps notional units to device pixels, for example 18 / 2048 for the font above.
  font->xo.m = XFORML{scale, 0, 0, scale, 0, 0};

  std::u16string family = utf8_to_utf16(face->family_name ? face->family_name : "");
  const std::size_t name_bytes = (family.size() + 1) * sizeof(WCHAR);
  // One buffer holds the IFIMETRICS and then the family name in UTF-16 with its terminator. The
  // family and face offsets both point at that name.
  font->ifi.assign(sizeof(IFIMETRICS) + name_bytes, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(font->ifi.data());
  ifi->cjThis = static_cast<ULONG>(font->ifi.size());
  ifi->dpwszFamilyName = ifi->dpwszFaceName = static_cast<PTRDIFF>(sizeof(IFIMETRICS));
  std::memcpy(font->ifi.data() + sizeof(IFIMETRICS), family.c_str(), name_bytes);
  ifi->jWinCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
  BYTE pitch = FT_IS_FIXED_WIDTH(face) ? FIXED_PITCH : VARIABLE_PITCH;
  // The pitch bits come from the face; the family bits come from the request's high nibble.
  ifi->jWinPitchAndFamily = static_cast<BYTE>(pitch | (lf.lfPitchAndFamily & 0xF0));
  ifi->usWinWeight = static_cast<USHORT>(os2 ? os2->usWeightClass : (lf.lfWeight ? lf.lfWeight : FW_NORMAL));
  bool italic = lf.lfItalic || (face->style_flags & FT_STYLE_FLAG_ITALIC);
  ifi->fsSelection =
      static_cast<USHORT>((italic ? FM_SEL_ITALIC : 0) | (lf.lfUnderline ? FM_SEL_UNDERSCORE : 0) |
                          (lf.lfStrikeOut ? FM_SEL_STRIKEOUT : 0) | (ifi->usWinWeight >= FW_BOLD ? FM_SEL_BOLD : 0));
  // Regular is set only when the record is neither italic nor bold (weight 700 or more).
  if (!(ifi->fsSelection & (FM_SEL_ITALIC | FM_SEL_BOLD))) ifi->fsSelection |= FM_SEL_REGULAR;
  ifi->fwdUnitsPerEm = static_cast<FWORD>(upem);
  ifi->fwdWinAscender = static_cast<FWORD>(win_ascent);
  ifi->fwdWinDescender = static_cast<FWORD>(win_descent);
  ifi->fwdTypoAscender = static_cast<FWORD>(face->ascender);
  ifi->fwdTypoDescender = static_cast<FWORD>(face->descender);
  ifi->fwdMaxCharInc = static_cast<FWORD>(face->max_advance_width);
  // Notional y grows upward, so the box's top is yMax and its bottom is yMin.
  ifi->rclFontBox = RECTL{static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                          static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
  ifi->ptlBaseline = POINTL{1, 0};
  ifi->ptlAspect = POINTL{1, 1};
  ifi->ptlCaret = POINTL{0, 1};
  return font;
}

HGLYPH font_glyph(Font& font, WCHAR ch) {
  std::lock_guard guard(font_lock());
  return FT_Get_Char_Index(font.face->face, ch);
}

LONG font_advance(Font& font, HGLYPH glyph) {
  std::lock_guard guard(font_lock());
  // The cache is shared by every size, so em_pixels fills the key's high 32 bits.
  const std::uint64_t key = std::uint64_t{static_cast<std::uint32_t>(font.em_pixels)} << 32 | glyph;
  auto& advances = font.face->advances;
  if (auto it = advances.find(key); it != advances.end()) return static_cast<LONG>(it->second);
  FT_Face face = font.face->face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.em_pixels));
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return 0;
  // The 26.6 advance is rounded to the nearest pixel: 600 (9.375 px) gives 632 >> 6 = 9. A glyph
  // that fails to load returns 0 uncached.
  const auto advance = static_cast<LONG>((face->glyph->advance.x + 32) >> 6);
  advances.emplace(key, advance);
  return advance;
}

std::vector<WCRANGE> font_ranges(Font& font) {
  std::lock_guard guard(font_lock());
  std::vector<WCRANGE> ranges;
  FT_UInt index = 0;
  FT_ULong ch = FT_Get_First_Char(font.face->face, &index);
  // Codes arrive in ascending order, and consecutive ones extend the last range: 0x20 to 0x7E
  // become one range of 95. The walk stops past 0xFFFF because WCHAR holds 16 bits.
  while (index != 0 && ch <= 0xFFFF) {
    if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == ch)
      ++ranges.back().cGlyphs;
    else
      ranges.push_back(WCRANGE{static_cast<WCHAR>(ch), 1});
    ch = FT_Get_Next_Char(font.face->face, ch, &index);
  }
  return ranges;
}

std::u16string font_family(const Font& font) {
  auto* ifi = reinterpret_cast<const IFIMETRICS*>(font.ifi.data());
  // Reads the name through the offset that font_realise wrote.
  return std::u16string(reinterpret_cast<const WCHAR*>(font.ifi.data() + ifi->dpwszFamilyName));
}

}  // namespace orvena::gdi
