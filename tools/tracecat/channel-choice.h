// Which channel the user means: a number 0-9, or a module name as the directory shows
// it (a name longer than 32 characters matches on its first 32, as registration does).
#pragma once

#include <optional>
#include <string>

// The channel number, or nullopt with a message for the user in *error. Runs dir_get.
std::optional<int> choose_channel(const std::string& name_or_number, std::string* error);

// The directory as text: one line per channel, "N  name" or "N  (absent)".
std::string list_channels();
