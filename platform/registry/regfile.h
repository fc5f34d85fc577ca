// Registry import files (.reg): parsing of "REGEDIT4" and "Windows Registry Editor
// Version 5.00" texts into entries, and importing them into the registry as one unit.
#pragma once

#include "platform/registry/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvena::registry {

// One thing a .reg file asks for, with the line it starts on.
struct RegFileEntry {
  enum class Kind { create_key, delete_key, set_value, delete_value };
  Kind kind = Kind::create_key;
  int line = 0;
  HKEY root = nullptr;
  std::u16string path;        // below the root; empty for the root itself
  std::u16string name;        // value name, empty for the default value ("@")
  DWORD type = REG_NONE;      // set_value only
  std::vector<BYTE> data;     // set_value only: the value's bytes (UTF-16LE with terminator for strings)
};

struct RegFileError {
  int line = 0;
  std::string message;
};

struct RegFile {
  std::vector<RegFileEntry> entries;
  std::optional<RegFileError> error;  // set when the text is not a valid .reg file
};

// Parses a whole file as read from disk: UTF-16LE with a byte order mark, or 8-bit
// text (UTF-8, with or without its mark, else the Windows-1252 code page).
RegFile parse_reg_file(std::string_view bytes);

// Applies every entry in one transaction: either all of them take effect or none.
// Deleting a key or value that does not exist is not an error. On failure the
// error names the entry's line and the registry's error text.
std::optional<RegFileError> import_reg_entries(const std::vector<RegFileEntry>& entries);

// The key named by a full path ("HKEY_LOCAL_MACHINE\\SYSTEM\\...") and everything below it as
// a version 5 text in UTF-8; nullopt with *error set when the key cannot be read.
std::optional<std::string> export_reg_text(std::u16string_view key_name, LONG* error);

}  // namespace orvena::registry
