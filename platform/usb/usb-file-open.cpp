// Opening a USB printer interface: CreateFileW on its path, and the kernel handle
// object whose last close ends the device file.
#include "platform/kernel/kernel-private.h"
#include "platform/usb/usb-private.h"

namespace orvena::usb {
namespace {

// The kernel's handle table has no kind for device files yet; this value is outside
// its enumerators, so no kernel function mistakes one of ours for an object of its own.
constexpr auto device_file_kind = static_cast<orvena::kernel::Kind>(0x100);

class DeviceFile : public orvena::kernel::Object {
 public:
  explicit DeviceFile(std::shared_ptr<IoState> state) : Object(device_file_kind), state_(std::move(state)) {}
  ~DeviceFile() override { state_->close(); }
  const std::shared_ptr<IoState>& state() const { return state_; }

 private:
  std::shared_ptr<IoState> state_;
};

}  // namespace

std::shared_ptr<IoState> find_device_file(HANDLE file, DWORD* access) {
  auto object = orvena::kernel::find_handle(file, access);
  if (!object) return nullptr;
  if (object->kind() != device_file_kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<DeviceFile&>(*object).state();
}

}  // namespace orvena::usb

HANDLE CreateFileW(LPCWSTR file_name, DWORD desired_access, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE) {
  using namespace orvena::usb;
  return orvena::kernel::no_throw(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (!file_name || creation_disposition != OPEN_EXISTING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    auto backend = select_backend();
    auto devices = backend->list_devices();
    const Device* device = parse_usb_interface_path(file_name) ? find_device(devices, file_name) : nullptr;
    if (!device) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    orvena::UniqueFd fd = backend->open_device(*device);
    if (fd.get() < 0) return INVALID_HANDLE_VALUE;
    auto state = std::make_shared<IoState>(std::move(backend), *device, std::move(fd),
                                           (flags_and_attributes & FILE_FLAG_OVERLAPPED) != 0);
    auto object = std::make_shared<DeviceFile>(std::move(state));
    DWORD access = (desired_access & GENERIC_ALL) ? GENERIC_READ | GENERIC_WRITE
                                                  : desired_access & (GENERIC_READ | GENERIC_WRITE);
    HANDLE handle = orvena::kernel::unnamed_handle(std::move(object), access);
    return handle ? handle : INVALID_HANDLE_VALUE;
  });
}
