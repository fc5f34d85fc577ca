// Splitting a Windows command line into arguments, by the rules Windows programs'
// runtimes use: blanks separate, double quotes group, backslashes escape only quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::u16string> split_command_line(std::u16string_view text);
