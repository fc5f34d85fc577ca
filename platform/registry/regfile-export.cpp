// Exporting a key and everything below it as a "Windows Registry Editor Version 5.00"
// text (UTF-8), in the form regedit writes and the importer reads back.
#include "platform/registry/regfile.h"
#include "platform/registry/registry-private.h"

#include "platform/base/byte-order.h"
#include "platform/base/wide-string.h"

#include <cstdio>
#include <cstring>

namespace orvena::registry {
namespace {

constexpr std::size_t kHexLineWidth = 80;

std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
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

std::string value_line(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
  std::string line = name.empty() ? "@=" : quoted(name) + "=";
  if (auto text = plain_string(type, data)) return line + quoted(utf16_to_utf8(*text));
  if (type == REG_DWORD && data.size() == 4) {
    char dword[20];
    std::snprintf(dword, sizeof dword, "dword:%08x", static_cast<unsigned>(load_le32(data.data())));
    return line + dword;
  }
  return line + hex_data(type, data, line.size());
}

// The key and every key below it, each with its values, parents before children and
// subkeys in name order. A walk with a stack of its own (trees may be deeper than the
// thread's stack allows recursion) reading each key's values and subkeys in one query
// each, inside one read transaction: time grows with the data.
void export_tree(std::int64_t top, const std::string& top_name, std::string& out) {
  Session session(false);
  struct Pending {
    std::int64_t key;
    std::string full_name;
  };
  std::vector<Pending> pending{{top, top_name}};
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    out += "\n[" + current.full_name + "]\n";
    for (const StoredValue& value : all_values(session, current.key)) {
      out += value_line(value.name, value.type, value.data);
      out += '\n';
    }
    std::vector<SubkeyId> subkeys = subkeys_of(session, current.key);
    for (auto child = subkeys.rbegin(); child != subkeys.rend(); ++child)
      pending.push_back(Pending{child->key, current.full_name + "\\" + child->name});
  }
  session.commit();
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
  LONG rc = guarded([&]() -> LONG {
    export_tree(key_of_handle(key, KEY_READ), full_name, out);
    return ERROR_SUCCESS;
  });
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    *error = rc;
    return std::nullopt;
  }
  return out;
}

}  // namespace orvena::registry
