// The images of the process as the dynamic loader knows them: base addresses (the
// start of each image's first mapping, what dladdr reports), paths and lookups.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "platform/kernel/kernel-private.h"

namespace orvena::kernel {
namespace {

// readlink does not terminate the text, so its length n builds the string. A failure or an empty
// result gives "".
std::string program_path() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The base is the lowest PT_LOAD address plus the load bias, rounded down to a page. With bias
// 0x7f0000000000, lowest vaddr 0x1234 and 4096-byte pages: 0x7f0000001234 becomes 0x7f0000001000.
// An image with no PT_LOAD header gets 0.
std::uintptr_t image_base(const dl_phdr_info& info) {
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info.dlpi_phnum; ++i)
    if (info.dlpi_phdr[i].p_type == PT_LOAD && info.dlpi_phdr[i].p_vaddr < lowest)
      lowest = info.dlpi_phdr[i].p_vaddr;
  if (lowest == UINTPTR_MAX) return 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return (info.dlpi_addr + lowest) & ~(page - 1);
}

// The first image that match accepts, looking at the program first.
std::optional<Image> find_image(
    const std::function<bool(const Image&, const dl_phdr_info&)>& match) {
  // The state travels through dl_iterate_phdr's void* argument, because the callback is a
  // captureless lambda that converts to a function pointer.
  struct Search {
    const std::function<bool(const Image&, const dl_phdr_info&)>* match;
    std::optional<Image> found;
    bool first = true;
  } search{&match, std::nullopt};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        // The first object reported is taken to be the program. Its path comes from /proc/self/exe
        // rather than from the loader's name.
        const bool is_program = s->first;
        s->first = false;
        Image image{image_base(*info), {}, is_program};
        if (is_program) {
          image.path = program_path();
        } else if (info->dlpi_name && info->dlpi_name[0]) {
          // realpath allocates an absolute path, which is then freed. If it fails, the loader's
          // name is kept as it is.
          char* resolved = ::realpath(info->dlpi_name, nullptr);
          image.path = resolved ? resolved : info->dlpi_name;
          std::free(resolved);
        }
        if (!(*s->match)(image, *info)) return 0;
        s->found = std::move(image);
        // A nonzero return stops dl_iterate_phdr at the first match.
        return 1;
      },
      &search);
  return search.found;
}

}  // namespace

std::optional<Image> image_containing(const void* address) {
  Dl_info info{};
  // dladdr's dli_fbase is the image start that image_base also computes, so image_at can find the
  // image by it.
  if (!address || !::dladdr(address, &info) || !info.dli_fbase) return std::nullopt;
  return image_at(reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

std::optional<Image> image_at(std::uintptr_t base) {
  return find_image([base](const Image& image, const dl_phdr_info&) { return image.base == base; });
}

std::optional<Image> program_image() {
  return find_image([](const Image& image, const dl_phdr_info&) { return image.is_program; });
}

std::optional<Image> image_named(const std::string& name) {
  return find_image([&name](const Image& image, const dl_phdr_info&) {
    // An image with no known path never matches.
    if (image.path.empty()) return false;
    const std::size_t slash = image.path.rfind('/');
    const std::string file = image.path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Either the full path or the bare file name may match, case ignored: "libfoo.so" matches
    // "/usr/lib/LIBFOO.SO".
    return ::strcasecmp(image.path.c_str(), name.c_str()) == 0 ||
           ::strcasecmp(file.c_str(), name.c_str()) == 0;
  });
}

std::optional<Image> image_of_handle(void* dl) {
  link_map* map = nullptr;
  // The link map's l_addr is the load bias. It is compared with each image's dlpi_addr.
  if (!dl || ::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::nullopt;
  const std::string name = map->l_name ? map->l_name : "";
  return find_image([&](const Image& image, const dl_phdr_info& info) {
    if (info.dlpi_addr != map->l_addr) return false;
    // An empty link-map name stands for the program. Otherwise the loader's name must also match
    // exactly.
    return name.empty() ? image.is_program
                        : std::string(info.dlpi_name ? info.dlpi_name : "") == name;
  });
}

}  // namespace orvena::kernel
