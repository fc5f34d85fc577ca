// Key handles: the predefined roots, the table of open handles with the rights they
// were opened with, and the root names a full key path may start with.
#include "platform/registry/registry-private.h"

#include "platform/base/wide-string.h"

#include <memory>
#include <unordered_map>

namespace orvena::registry {
namespace {

struct OpenKey {
  std::int64_t key;
  REGSAM access;
};

// Live handles only: a closed or made-up handle is refused, never dereferenced.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<HKEY, std::unique_ptr<OpenKey>> open;
};

HandleTable& handles() {
  static HandleTable* const table = new HandleTable;
  return *table;
}

std::optional<std::int64_t> predefined_key(HKEY handle) {
  if (handle == HKEY_CLASSES_ROOT) return kRootClassesRoot;
  if (handle == HKEY_CURRENT_USER) return kRootCurrentUser;
  if (handle == HKEY_LOCAL_MACHINE) return kRootLocalMachine;
  if (handle == HKEY_USERS) return kRootUsers;
  return std::nullopt;
}

}  // namespace

bool is_predefined(HKEY handle) { return predefined_key(handle).has_value(); }

std::int64_t key_of_handle(HKEY handle, REGSAM needed) {
  if (auto root = predefined_key(handle)) return *root;
  HandleTable& table = handles();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.open.find(handle);
  if (it == table.open.end()) throw Failure{ERROR_INVALID_HANDLE};
  if ((it->second->access & needed) != needed) throw Failure{ERROR_ACCESS_DENIED};
  return it->second->key;
}

HKEY new_handle(std::int64_t key, REGSAM access) {
  auto open = std::make_unique<OpenKey>(OpenKey{key, access});
  auto handle = reinterpret_cast<HKEY>(open.get());
  HandleTable& table = handles();
  std::lock_guard<std::mutex> guard(table.lock);
  table.open.emplace(handle, std::move(open));
  return handle;
}

bool close_handle(HKEY handle) {
  HandleTable& table = handles();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.open.erase(handle) != 0;
}

}  // namespace orvena::registry

namespace {

struct RootName {
  const char16_t* name;
  HKEY root;
};

// Full names first: the first entry of a root is its canonical name.
const std::vector<RootName>& root_names() {
  static const std::vector<RootName> names = {
    {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKLM", HKEY_LOCAL_MACHINE},
    {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {u"HKCU", HKEY_CURRENT_USER},
    {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {u"HKCR", HKEY_CLASSES_ROOT},
      {u"HKEY_USERS", HKEY_USERS},                 {u"HKU", HKEY_USERS},
  };
  return names;
}

}  // namespace

HKEY registry_root_by_name(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  for (const auto& entry : root_names()) {
    if (wide_compare_nocase(name, entry.name) == 0) return entry.root;
  }
  return nullptr;
}

LPCWSTR registry_root_canonical_name(HKEY root) {
  for (const auto& entry : root_names()) {
    if (entry.root == root) return entry.name;
  }
  return nullptr;
}
