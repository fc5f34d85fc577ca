// A second registry process for the tests: reads commands on stdin, runs them with the
// Reg* functions under HKEY_LOCAL_MACHINE and answers each with one line.
//   create PATH             -> rc
//   open PATH               -> rc (the key stays open for the commands below)
//   set NAME TEXT           -> rc (REG_SZ on the open key)
//   query NAME              -> rc (on the open key)
//   get PATH NAME           -> rc TEXT
//   burst PATH COUNT        -> failures first-rc (COUNT subkeys with a value each)
#include "platform/base/wide-string.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

LONG create_key(const std::u16string& path, HKEY* key) {
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

LONG set_text(HKEY key, const std::u16string& name, const std::u16string& text) {
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2));
}

std::string get_text(const std::u16string& path, const std::u16string& name, LONG* rc) {
  HKEY key = nullptr;
  *rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  if (*rc != ERROR_SUCCESS) return {};
  WCHAR text[256] = {};
  DWORD size = sizeof text - sizeof(WCHAR);
  *rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return utf16_to_utf8(text);
}

}  // namespace

int main() {
  HKEY held = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, a, b;
    words >> command >> a >> b;
    std::u16string wa = utf8_to_utf16(a), wb = utf8_to_utf16(b);
    if (command == "create") {
      HKEY key = nullptr;
      LONG rc = create_key(wa, &key);
      if (rc == ERROR_SUCCESS) RegCloseKey(key);
      std::printf("%d\n", rc);
    } else if (command == "open") {
      std::printf("%d\n", RegOpenKeyExW(HKEY_LOCAL_MACHINE, wa.c_str(), 0, KEY_ALL_ACCESS, &held));
    } else if (command == "set") {
      std::printf("%d\n", set_text(held, wa, wb));
    } else if (command == "query") {
      DWORD size = 0;
      std::printf("%d\n", RegQueryValueExW(held, wa.c_str(), nullptr, nullptr, nullptr, &size));
    } else if (command == "get") {
      LONG rc = 0;
      std::string text = get_text(wa, wb, &rc);
      std::printf("%d %s\n", rc, text.c_str());
    } else if (command == "burst") {
      int failures = 0;
      LONG first = ERROR_SUCCESS;
      for (int i = 0; i < std::stoi(b); ++i) {
        HKEY key = nullptr;
        std::u16string path = wa + u"\\" + utf8_to_utf16(std::to_string(i));
        LONG rc = create_key(path, &key);
        if (rc == ERROR_SUCCESS) {
          rc = set_text(key, u"n", path);
          RegCloseKey(key);
        }
        if (rc != ERROR_SUCCESS && failures++ == 0) first = rc;
      }
      std::printf("%d %d\n", failures, first);
    } else {
      std::printf("unknown command\n");
    }
    std::fflush(stdout);
  }
  if (held != nullptr) RegCloseKey(held);
  return 0;
}
