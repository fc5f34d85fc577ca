// Named objects within the process: mapping object names to segment file names, and
// the registry that makes every handle to one named object share one object.
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel-private.h"

namespace orvena::kernel {
namespace {

constexpr std::size_t kMaxFileName = 255;

struct Registry {
  std::mutex lock;  // held across a whole create or open
  std::map<std::string, std::weak_ptr<Object>> objects;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::string to_utf8(LPCWSTR text) {
  if (!text) return {};
  return utf16_to_utf8(std::u16string_view(text, wide_length(text)));
}

std::optional<SegmentName> segment_name(LPCWSTR name) {
  // Read on every call so a test can give itself a namespace of its own.
  const char* env = std::getenv("ORVENA_NS");
  const std::string ns = env && *env ? env : "orvena";
  if (ns.find('/') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  std::string file = ns + '.';
  // '\\' separates the namespace part as '.'; '/' and '%' are escaped so that
  // different names never share a file.
  for (char c : to_utf8(name)) {
    if (c == '\\') {
      file += '.';
    } else if (c == '/') {
      file += "%2F";
    } else if (c == '%') {
      file += "%25";
    } else {
      file += c;
    }
  }
  if (file.size() > kMaxFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  return SegmentName{ns, file};
}

std::shared_ptr<Object> attach_named(LPCWSTR name, Kind kind, const SegmentRequest& request,
                                     std::shared_ptr<Object> (*wrap)(std::unique_ptr<Segment>),
                                     bool* existed) {
  auto segment_id = segment_name(name);
  if (!segment_id) return nullptr;
  const std::string& file = segment_id->file;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  auto known = r.objects.find(file);
  if (known != r.objects.end()) {
    if (auto object = known->second.lock()) {
      if (object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      *existed = true;
      return object;
    }
  }
  bool created = false;
  auto segment = Segment::attach(*segment_id, request, &created);
  if (!segment) return nullptr;
  auto object = wrap(std::move(segment));
  if (!object) return nullptr;
  // Drop entries of objects that are gone, so the map stays as small as what is open.
  std::erase_if(r.objects, [](const auto& entry) { return entry.second.expired(); });
  r.objects[file] = object;
  *existed = !created;
  return object;
}

HANDLE named_handle(LPCWSTR name, Kind kind, const SegmentRequest& request,
                    std::shared_ptr<Object> (*wrap)(std::unique_ptr<Segment>), DWORD access,
                    void (*on_created)(Object&)) {
  bool existed = false;
  auto object = attach_named(name, kind, request, wrap, &existed);
  if (!object) return nullptr;
  if (!existed && on_created) on_created(*object);
  HANDLE handle = insert_handle(std::move(object), access);
  if (handle) SetLastError(existed && request.create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE unnamed_handle(std::shared_ptr<Object> object, DWORD access) {
  HANDLE handle = insert_handle(std::move(object), access);
  if (handle) SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace orvena::kernel
