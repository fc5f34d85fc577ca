// Strict decimal parameter parsing.
#include "tools/vprinter/decimal-param.h"

namespace orvena::vprinter {

std::optional<int> decimal_param(std::string_view text, int low, int high) {
  // At most nine digits keeps the value at or below 999999999, within int. Signs, spaces and empty
  // text are refused, and "007" gives 7.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace orvena::vprinter
