// Finding the version record in a binary: the ELF section headers first (32- or 64-bit,
// little-endian), then a scan for the record's marker. Every read is bounds-checked, so
// any file, truncated or hostile, is safe to look at.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/byte-order.h"
#include "platform/kernel/kernel-private.h"

namespace orvena::kernel {
namespace {

constexpr std::string_view kSectionName = ".orvena_version";
// Kept in two literals so this file's own constants never look like a record.
constexpr std::string_view kMarkerHead = "ORVENA-VERSION-";
constexpr std::string_view kMarkerTail = "RESOURCE";
constexpr std::uint32_t kShtNobits = 8;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // A little-endian integer of width (2, 4 or 8) bytes at offset, or nullopt past the end.
  std::optional<std::uint64_t> read(std::uint64_t offset, unsigned width) const {
    if (offset > size_ || width > size_ - offset) return std::nullopt;
    const std::uint8_t* at = data_ + offset;
    return width == 2 ? load_le16(at) : width == 4 ? load_le32(at) : load_le64(at);
  }
  bool contains(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  const std::uint8_t* at(std::uint64_t offset) const { return data_ + offset; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The first record whose marker starts at or after offset within [offset, offset + length).
std::optional<VersionResource> scan_for_record(const Bytes& bytes, std::uint64_t offset,
                                               std::uint64_t length) {
  if (length < sizeof(VersionResource)) return std::nullopt;
  const auto* begin = bytes.at(offset);
  const auto* end = begin + length;
  const auto* last = end - sizeof(VersionResource);  // the last place a whole record fits
  for (const auto* p = begin; p <= last; ++p) {
    p = std::search(p, end, kMarkerHead.begin(), kMarkerHead.end());
    if (p > last) break;
    if (is_version_marker(p)) {
      VersionResource record;
      std::memcpy(&record, p, sizeof record);
      return record;
    }
  }
  return std::nullopt;
}

struct ElfLayout {
  unsigned word;  // 4 or 8
  std::uint64_t shoff_at, shentsize_at, shnum_at, shstrndx_at;
  std::uint64_t sh_offset_at, sh_size_at;
};

constexpr ElfLayout kElf32{4, 0x20, 0x2E, 0x30, 0x32, 0x10, 0x14};
constexpr ElfLayout kElf64{8, 0x28, 0x3A, 0x3C, 0x3E, 0x18, 0x20};

// The version section's file range, from the section header table.
std::optional<std::pair<std::uint64_t, std::uint64_t>> elf_version_section(const Bytes& bytes) {
  if (!bytes.contains(0, 6) || std::memcmp(bytes.at(0),
                                           "\x7f"
                                           "ELF",
                                           4) != 0)
    return std::nullopt;
  const std::uint8_t elf_class = *bytes.at(4), encoding = *bytes.at(5);
  if (encoding != 1 || (elf_class != 1 && elf_class != 2)) return std::nullopt;
  const ElfLayout& layout = elf_class == 1 ? kElf32 : kElf64;
  auto shoff = bytes.read(layout.shoff_at, layout.word);
  auto shentsize = bytes.read(layout.shentsize_at, 2);
  auto shnum = bytes.read(layout.shnum_at, 2);
  auto shstrndx = bytes.read(layout.shstrndx_at, 2);
  if (!shoff || !shentsize || !shnum || !shstrndx || *shstrndx >= *shnum ||
      *shentsize < layout.sh_size_at + layout.word || !bytes.contains(*shoff, *shnum * *shentsize))
    return std::nullopt;
  auto header = [&](std::uint64_t index) { return *shoff + index * *shentsize; };
  auto names_offset = bytes.read(header(*shstrndx) + layout.sh_offset_at, layout.word);
  auto names_size = bytes.read(header(*shstrndx) + layout.sh_size_at, layout.word);
  if (!names_offset || !names_size || !bytes.contains(*names_offset, *names_size))
    return std::nullopt;
  for (std::uint64_t i = 0; i < *shnum; ++i) {
    auto name = bytes.read(header(i), 4);
    auto type = bytes.read(header(i) + 4, 4);
    if (!name || !type || *type == kShtNobits || *name >= *names_size) continue;
    // The name must end inside the string table.
    const std::uint64_t room = *names_size - *name;
    if (room <= kSectionName.size() ||
        std::memcmp(bytes.at(*names_offset + *name), kSectionName.data(), kSectionName.size()) !=
            0 ||
        *bytes.at(*names_offset + *name + kSectionName.size()) != 0)
      continue;
    auto offset = bytes.read(header(i) + layout.sh_offset_at, layout.word);
    auto size = bytes.read(header(i) + layout.sh_size_at, layout.word);
    if (offset && size && bytes.contains(*offset, *size)) return std::make_pair(*offset, *size);
  }
  return std::nullopt;
}

}  // namespace

bool is_version_marker(const void* bytes) {
  const auto* text = static_cast<const char*>(bytes);
  return std::memcmp(text, kMarkerHead.data(), kMarkerHead.size()) == 0 &&
         std::memcmp(text + kMarkerHead.size(), kMarkerTail.data(), kMarkerTail.size()) == 0 &&
         text[kMarkerHead.size() + kMarkerTail.size()] == 0;
}

std::optional<VersionResource> find_version_resource(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, size);
  if (auto section = elf_version_section(bytes)) {
    if (auto record = scan_for_record(bytes, section->first, section->second)) return record;
  }
  return scan_for_record(bytes, 0, size);
}

}  // namespace orvena::kernel
