// Text at the registry's edge: UTF-16 from callers, UTF-8 in the store, and the
// case-folded form key and value names are compared by.
#include "platform/registry/registry-private.h"

#include "platform/base/wide-string.h"

#include <cwctype>
#include <locale.h>

namespace orvena::registry {
namespace {

// Windows compares names after simple upper-casing of each UTF-16 unit; the C.UTF-8
// locale carries the same Unicode mapping, independent of the process's own locale.
locale_t upper_case_locale() {
  static locale_t const loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char16_t upper_case_unit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  locale_t loc = upper_case_locale();
  if (loc == static_cast<locale_t>(nullptr)) return unit;
  auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(unit), loc));
  // A mapping that leaves the unit's plane would change the name's length: keep the unit.
  return upper <= 0xFFFF && (upper < 0xD800 || upper > 0xDFFF) ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

// The base conversions replace what they cannot convert; a round trip that does not
// give back the input shows the text was not valid to begin with.
std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  std::string utf8 = utf16_to_utf8(text);
  if (utf8_to_utf16(utf8) != text) return std::nullopt;
  return utf8;
}

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
  std::u16string utf16 = utf8_to_utf16(text);
  if (utf16_to_utf8(utf16) != text) return std::nullopt;
  return utf16;
}

Name make_name(std::u16string_view text) {
  auto utf8 = utf8_from_utf16(text);
  if (!utf8) throw Failure{ERROR_INVALID_PARAMETER};
  std::u16string upper(text);
  for (auto& unit : upper) unit = upper_case_unit(unit);
  return Name{std::move(*utf8), utf16_to_utf8(upper)};
}

}  // namespace orvena::registry
