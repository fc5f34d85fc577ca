// Page-file backed sections: named ones are segments whose data follows the header
// page, unnamed ones are memfd files of this process. Views keep their section alive.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/sections.h"

namespace orvena::kernel {
namespace {

class SectionObject final : public Object {
 public:
  explicit SectionObject(std::unique_ptr<Segment> segment)
      : Object(Kind::section),
        fd_(segment->fd()),
        offset_(segment_header_size),
        size_(segment->data_size()),
        segment_(std::move(segment)) {}
  SectionObject(int memfd, std::uint64_t size)
      : Object(Kind::section), fd_(memfd), offset_(0), size_(size) {}
  ~SectionObject() override {
    if (!segment_) ::close(fd_);
  }

  int fd() const { return fd_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t offset_;  // where the data starts in the file
  std::uint64_t size_;
  std::unique_ptr<Segment> segment_;
};

struct View {
  std::shared_ptr<SectionObject> section;
  std::size_t length;
};

struct Views {
  std::mutex lock;
  std::map<const void*, View> by_address;
};

Views& views() {
  static Views* instance = new Views;
  return *instance;
}

std::shared_ptr<Object> wrap_section(std::unique_ptr<Segment> segment) {
  return std::make_shared<SectionObject>(std::move(segment));
}

std::shared_ptr<Object> unnamed_section(std::uint64_t size) {
  int fd = ::memfd_create("orvena-section", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    SetLastError(win32_error_from_errno(errno));
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_shared<SectionObject>(fd, size);
}

}  // namespace
}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    // Only page-file backed sections are accepted; any real file handle is refused before protect
    // or size are even looked at.
    if (file != INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_INVALID_HANDLE);  // only page-file backed sections exist here
      return nullptr;
    }
    // The low byte carries the page protection, and SEC_COMMIT is the only other bit tolerated.
    // The size joins the two halves, so high 1 and low 0x10 give 0x100000010 bytes, and a zero
    // size is refused.
    const DWORD page = protect & 0xFF;
    const std::uint64_t size = static_cast<std::uint64_t>(maximumSizeHigh) << 32 | maximumSizeLow;
    if ((page != PAGE_READWRITE && page != PAGE_READONLY) || (protect & ~(0xFFu | SEC_COMMIT)) ||
        size == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A read-only section's handles never get SECTION_MAP_WRITE, so MapViewOfFile later refuses a
    // writable view of it with ERROR_ACCESS_DENIED.
    const DWORD access =
        page == PAGE_READWRITE ? SECTION_ALL_ACCESS : (SECTION_QUERY | SECTION_MAP_READ);
    if (!has_name(name)) {
      auto section = unnamed_section(size);
      return section ? unnamed_handle(std::move(section), access) : nullptr;
    }
    // Named sections are created when absent; the file mode comes from the caller's descriptor
    // through segment_mode, giving 0600 or 0666.
    SegmentRequest request{SegmentKind::section, true, segment_mode(attributes), size};
    return named_handle(name, Kind::section, request, wrap_section, access);
  });
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    if (!has_name(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // The request's create flag is false, so a missing name fails instead of making a new section.
    return named_handle(name, Kind::section, SegmentRequest{SegmentKind::section, false},
                        wrap_section, desiredAccess);
  });
}

LPVOID MapViewOfFile(HANDLE handle, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytes) {
  return no_throw<LPVOID>(nullptr, [&]() -> LPVOID {
    DWORD granted = 0;
    auto section = find_handle_of<SectionObject>(handle, Kind::section, &granted);
    if (!section) return nullptr;
    // Only the two map bits of desiredAccess count, and asking for neither fails. For example,
    // FILE_MAP_WRITE on a read-only handle leaves SECTION_MAP_WRITE outside granted, which gives
    // ERROR_ACCESS_DENIED.
    const DWORD wanted = desiredAccess & (SECTION_MAP_READ | SECTION_MAP_WRITE);
    if (wanted == 0 || (wanted & ~granted)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(fileOffsetHigh) << 32 | fileOffsetLow;
    const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Because offset must be below the size, the remaining length below is at least 1. With a size
    // of 10000, a 4096-byte page and offset 8192, bytes = 0 maps 1808 bytes, while offset 12288 is
    // refused.
    if (offset % page_size != 0 || offset >= section->size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const std::uint64_t length = bytes ? bytes : section->size() - offset;
    if (length > section->size() - offset) {
      SetLastError(ERROR_ACCESS_DENIED);  // what Windows says for a view past the end
      return nullptr;
    }
    const int prot = (wanted & SECTION_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    // section->offset() skips the header page of a named section, so view offset 0 is its first
    // data byte; for a memfd it adds nothing.
    void* address = ::mmap(nullptr, length, prot, MAP_SHARED, section->fd(),
                           static_cast<off_t>(section->offset() + offset));
    if (address == MAP_FAILED) {
      SetLastError(win32_error_from_errno(errno));
      return nullptr;
    }
    // Recording the view can throw on allocation; the mapping is then undone so it does not
    // outlive its record, and the exception goes on.
    try {
      Views& v = views();
      std::lock_guard guard(v.lock);
      v.by_address[address] = View{std::move(section), static_cast<std::size_t>(length)};
    } catch (...) {
      ::munmap(address, length);
      throw;
    }
    return address;
  });
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  View view;
  {
    Views& v = views();
    std::lock_guard guard(v.lock);
    // Only the exact base address MapViewOfFile returned is found; an address inside a view fails
    // with ERROR_INVALID_ADDRESS.
    auto found = v.by_address.find(baseAddress);
    if (found == v.by_address.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(found->second);
    v.by_address.erase(found);
  }
  ::munmap(const_cast<void*>(baseAddress), view.length);
  return TRUE;  // the section goes with its last handle or view, outside the lock
}

BOOL VerifySectionSize(HANDLE handle) {
  return no_throw<BOOL>(FALSE, [&]() -> BOOL {
    auto section = find_handle_of<SectionObject>(handle, Kind::section);
    if (!section) return FALSE;
    // The file should hold the header page plus the data for a named section, or just the data for
    // a memfd.
    const auto expected = static_cast<off_t>(section->offset() + section->size());
    struct stat st {};
    if (::fstat(section->fd(), &st) != 0) {
      SetLastError(win32_error_from_errno(errno));
      return FALSE;
    }
    if (st.st_size == expected) return TRUE;
    // ftruncate restores the size both ways: it regrows a file that was cut short and trims one
    // that was enlarged.
    if (::ftruncate(section->fd(), expected) != 0) {
      SetLastError(win32_error_from_errno(errno));
      return FALSE;
    }
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  });
}
