// Packing answers into callers' buffers: fixed structures from the front,
// strings and device modes from the back, with Windows' size protocol.
#include <cstring>
#include <ctime>

#include "platform/spooler/winspool-private.h"

namespace orvena::winspool {

namespace {
// Rounds n up to the next multiple of align: round_up(13, 8) = (13 + 7) / 8 * 8 = 16, while a
// value that is already a multiple, such as 16, stays 16.
std::size_t round_up(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }
}  // namespace

// Structures start at 8-byte boundaries from the buffer's start. While measuring (null base), each
// reservation gets its own zeroed scratch block, so fill code can write through the returned
// pointer on both passes; the blocks live as long as the Packer.
void* Packer::reserve_front(std::size_t bytes) {
  std::size_t at = round_up(front_, 8);
  front_ = at + bytes;
  if (!base_) {
    scratch_.push_back(std::make_unique<BYTE[]>(bytes ? bytes : 1));
    std::memset(scratch_.back().get(), 0, bytes);
    return scratch_.back().get();
  }
  // Stays inside the buffer only because pack_into sizes the second Packer from the measuring
  // pass's result, so the same fill calls end at the same front_.
  std::memset(base_ + at, 0, bytes);
  return base_ + at;
}

// back_ counts bytes used from the buffer's end, rounded to align after each addition, and the
// block starts at size_ - back_. Example: with back_ at 6, a 10-byte string at align 2 makes back_
// 16 and starts at size_ - 16. Measuring returns null, so no pointer is stored on that pass.
BYTE* Packer::reserve_back(std::size_t bytes, std::size_t align) {
  back_ = round_up(back_ + bytes, align);
  return base_ ? base_ + size_ - back_ : nullptr;
}

// Example: front_ 24 and back_ 6 give 24 + 8 = 32; on the fill pass size_ is 32, so the first
// string lands at 32 - 6 = 26, after the structures end at 24.
DWORD Packer::size() const {
  // A lone structure needs its own size only, as on Windows (PRINTER_INFO_6 is 4 bytes).
  return static_cast<DWORD>(back_ ? round_up(front_, 8) + round_up(back_, 8) : front_);
}

// The terminator is copied too, so an empty view still takes one WCHAR at the back; the result is
// null on the measuring pass.
LPWSTR Packer::string(std::string_view utf8) {
  std::u16string wide = spooler::to_utf16(utf8);
  std::size_t bytes = (wide.size() + 1) * sizeof(WCHAR);
  BYTE* at = reserve_back(bytes, sizeof(WCHAR));
  if (!at) return nullptr;
  std::memcpy(at, wide.c_str(), bytes);
  return reinterpret_cast<LPWSTR>(at);
}

LPDEVMODEW Packer::devmode(const std::string& bytes) {
  // An empty record gives a null device mode and reserves nothing.
  if (bytes.empty()) return nullptr;
  BYTE* at = reserve_back(bytes.size(), 8);
  if (!at) return nullptr;
  std::memcpy(at, bytes.data(), bytes.size());
  return reinterpret_cast<LPDEVMODEW>(at);
}

// Must make the same calls in the same order on every pass, since the measured sizes decide where
// each string lands. Share name, separator file and parameters are empty strings rather than null;
// StartTime, UntilTime and AveragePPM keep the zeroes that reserve_front wrote.
void fill_printer_2(Packer& p, PRINTER_INFO_2W& out, const pb::PrinterRecord& in) {
  out.pServerName = nullptr;
  out.pPrinterName = p.string(in.name());
  out.pShareName = p.string("");
  out.pPortName = p.string(in.port());
  out.pDriverName = p.string(in.driver());
  out.pComment = p.string(in.comment());
  out.pLocation = p.string(in.location());
  out.pDevMode = p.devmode(in.devmode());
  out.pSepFile = p.string("");
  out.pPrintProcessor = p.string(in.print_processor());
  out.pDatatype = p.string(in.datatype());
  out.pParameters = p.string("");
  out.pSecurityDescriptor = nullptr;
  out.Attributes = in.attributes();
  out.Priority = in.priority();
  // Both priority fields come from the record's single priority value.
  out.DefaultPriority = in.priority();
  out.Status = in.status();
  out.cJobs = in.jobs();
}

SYSTEMTIME system_time(std::int64_t unix_ms) {
  // Submission times are given in UTC, as the spooler does.
  time_t seconds = static_cast<time_t>(unix_ms / 1000);
  tm utc{};
  // gmtime_r counts years from 1900 and months from 0, hence the +1900 and +1 below.
  gmtime_r(&seconds, &utc);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(utc.tm_year + 1900);
  st.wMonth = static_cast<WORD>(utc.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  st.wDay = static_cast<WORD>(utc.tm_mday);
  st.wHour = static_cast<WORD>(utc.tm_hour);
  st.wMinute = static_cast<WORD>(utc.tm_min);
  st.wSecond = static_cast<WORD>(utc.tm_sec);
  // The division above truncates, so 1500 ms gives second 1 and 500 here.
  st.wMilliseconds = static_cast<WORD>(unix_ms % 1000);
  return st;
}

}  // namespace orvena::winspool
