// Decimal numbers as command parameters and directives carry them.
#pragma once

#include <optional>
#include <string_view>

namespace orvena::vprinter {

// The value of text made of 1 to 9 decimal digits (leading zeros allowed) when it
// lies in [low, high]; nullopt for anything else.
std::optional<int> decimal_param(std::string_view text, int low, int high);

}  // namespace orvena::vprinter
