// Internals of the winspool client: the RPC stub, printer handles, turning RPC
// answers into the last error, and packing answers into callers' buffers the way
// Windows does (structures from the front, strings and device modes from the back).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winspool.h"
#include "spooler.grpc.pb.h"

namespace orvena::winspool {

namespace pb = orvena::spooler::rpc;

// The stub for the current runtime root's socket (shared by the process's threads).
pb::Spooler::Stub& stub();

// A client context with the call's deadline.
std::unique_ptr<grpc::ClientContext> call_context(int seconds = 60);

// An RPC result as a Windows error code: a call that did not get through is
// ERROR_SERVICE_NOT_ACTIVE when no daemon runs for the root, else ERROR_TIMEOUT past
// the deadline or RPC_S_SERVER_UNAVAILABLE; a call that got through gives the reply's code.
DWORD rpc_error(const grpc::Status& status, DWORD error);
// The reply is read only after the call (never pass reply.error() as an argument
// next to the call itself: the order of evaluation is unspecified).
template <class Reply>
DWORD rpc_error(const grpc::Status& status, const Reply& reply) {
  return rpc_error(status, status.ok() ? static_cast<DWORD>(reply.error()) : DWORD{0});
}

// An RPC result to BOOL: rpc_error's code becomes the last error.
BOOL succeeded(const grpc::Status& status, DWORD error);
template <class Reply>
BOOL succeeded(const grpc::Status& status, const Reply& reply) {
  return succeeded(status, rpc_error(status, reply));
}

// What an open printer handle holds.
struct PrinterHandle {
  std::string name;
  ACCESS_MASK access = 0;
  std::string devmode;       // the defaults given to OpenPrinterW, if any
  DWORD job_id = 0;          // the document being written, 0 when none
  std::string pending;       // bytes written and not yet sent; its buffer serves every piece
  DWORD pages = 0;           // pages of the current document
  bool in_page = false;
};

// Whether the test fault switch refuses a write of size bytes to h's job (the last
// error set); never without ORVENA_WRITE_FAULT_AFTER in the environment.
bool write_refused(const PrinterHandle& h, DWORD size);

// A live handle, or null with ERROR_INVALID_HANDLE.
PrinterHandle* printer_handle(HANDLE handle);
HANDLE register_handle(std::unique_ptr<PrinterHandle> handle);
std::unique_ptr<PrinterHandle> release_handle(HANDLE handle);

class Packer {
 public:
  // A null base measures only.
  Packer(BYTE* base, DWORD size) : base_(base), size_(size) {}
  template <class T>
  T* structs(std::size_t count) {
    return static_cast<T*>(reserve_front(sizeof(T) * count));
  }
  LPWSTR string(std::string_view utf8);
  LPDEVMODEW devmode(const std::string& bytes);
  DWORD size() const;

 private:
  void* reserve_front(std::size_t bytes);
  BYTE* reserve_back(std::size_t bytes, std::size_t align);
  BYTE* base_;
  DWORD size_;
  std::size_t front_ = 0;
  std::size_t back_ = 0;
  std::vector<std::unique_ptr<BYTE[]>> scratch_;
};

// Runs `fill` once to measure and once to fill: FALSE with ERROR_INSUFFICIENT_BUFFER
// and *needed set when the buffer is too small.
template <class Fill>
BOOL pack_into(LPBYTE buffer, DWORD size, LPDWORD needed, Fill&& fill) {
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Packer measure(nullptr, 0);
  fill(measure);
  *needed = measure.size();
  if (size < *needed || (!buffer && *needed > 0)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Packer packer(buffer, *needed);
  fill(packer);
  return TRUE;
}

void fill_printer_2(Packer& p, PRINTER_INFO_2W& out, const pb::PrinterRecord& in);
SYSTEMTIME system_time(std::int64_t unix_ms);

}  // namespace orvena::winspool

namespace orvena::winspool {

// Runs an entry point's body; an exception (out of memory) becomes `on_error`
// with ERROR_NOT_ENOUGH_MEMORY, so none crosses the entry point.
template <class R, class Body>
R guarded(R on_error, Body&& body) {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return on_error;
  }
}

inline BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace orvena::winspool
