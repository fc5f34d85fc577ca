// Exporting a key and everything below it as a "Windows Registry Editor Version 5.00"
// text (UTF-8), in the form regedit writes and the importer reads back.
#include "platform/registry/regfile.h"

#include "platform/base/wide-string.h"

#include <cstdio>
#include <cstring>

namespace orvena::registry {
namespace {

constexpr std::size_t kHexLineWidth = 80;

struct ExportFailure {
  LONG code;
};

void check(LONG rc) {
  if (rc != ERROR_SUCCESS) throw ExportFailure{rc};
}

std::string quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : utf16_to_utf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A REG_SZ that reads back the same from a quoted string: whole UTF-16 units, one
// terminator at the end and none inside.
std::optional<std::u16string> plain_string(DWORD type, const std::vector<BYTE>& data) {
  if (type != REG_SZ || data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  std::memcpy(text.data(), data.data(), data.size());
  if (text.back() != u'\0') return std::nullopt;
  text.pop_back();
  if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
  return text;
}

// hex:..., wrapped with "\" continuations as regedit wraps them.
std::string hex_data(DWORD type, const std::vector<BYTE>& data, std::size_t prefix_width) {
  char head[16];
  if (type == REG_BINARY) {
    std::snprintf(head, sizeof head, "hex:");
  } else {
    std::snprintf(head, sizeof head, "hex(%x):", static_cast<unsigned>(type));
  }
  std::string out = head;
  std::size_t column = prefix_width + out.size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++column;
      if (column >= kHexLineWidth - 4) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  return out;
}

std::string value_line(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
  std::string line = name.empty() ? "@=" : quoted(name) + "=";
  if (auto text = plain_string(type, data)) return line + quoted(*text);
  if (type == REG_DWORD && data.size() == 4) {
    char dword[20];
    std::snprintf(dword, sizeof dword, "dword:%08x",
                  static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                        (static_cast<std::uint32_t>(data[3]) << 24)));
    return line + dword;
  }
  return line + hex_data(type, data, line.size());
}

void export_key(HKEY key, const std::string& full_name, std::string& out) {
  out += "\n[" + full_name + "]\n";
  DWORD max_name = 0, max_data = 0;
  check(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name, &max_data,
                         nullptr, nullptr));
  std::u16string name(max_name + 1, u'\0');
  std::vector<BYTE> data(max_data);
  for (DWORD index = 0;; ++index) {
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    LONG rc = RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    check(rc);
    out += value_line(name.substr(0, name_size), type, std::vector<BYTE>(data.begin(), data.begin() + data_size));
    out += '\n';
  }
  std::vector<std::u16string> subkeys;
  for (DWORD index = 0;; ++index) {
    WCHAR subkey[256];
    DWORD size = 256;
    LONG rc = RegEnumKeyExW(key, index, subkey, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    check(rc);
    subkeys.emplace_back(subkey, size);
  }
  for (const auto& subkey : subkeys) {
    HKEY child = nullptr;
    check(RegOpenKeyExW(key, subkey.c_str(), 0, KEY_READ, &child));
    try {
      export_key(child, full_name + "\\" + utf16_to_utf8(subkey), out);
    } catch (...) {
      RegCloseKey(child);
      throw;
    }
    RegCloseKey(child);
  }
}

}  // namespace

std::optional<std::string> export_reg_text(std::u16string_view key_name, LONG* error) {
  std::size_t slash = key_name.find(u'\\');
  std::u16string root_name(key_name.substr(0, slash));
  std::u16string path(slash == std::u16string_view::npos ? u"" : key_name.substr(slash + 1));
  HKEY root = registry_root_by_name(root_name.c_str());
  if (root == nullptr) {
    *error = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  HKEY key = nullptr;
  if (LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key); rc != ERROR_SUCCESS) {
    *error = rc;
    return std::nullopt;
  }
  std::string out = "Windows Registry Editor Version 5.00\n";
  std::string full_name = utf16_to_utf8(registry_root_canonical_name(root));
  if (!path.empty()) {
    full_name += '\\';
    full_name += utf16_to_utf8(path);
  }
  try {
    export_key(key, full_name, out);
  } catch (const ExportFailure& failure) {
    RegCloseKey(key);
    *error = failure.code;
    return std::nullopt;
  }
  RegCloseKey(key);
  return out;
}

}  // namespace orvena::registry
