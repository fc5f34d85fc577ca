// Debug raster dumps: file naming with per-pattern counters, and the bitmap writer.
#include "render/raster-dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "render/bmp-layout.h"

namespace orvena::render {

namespace {

// Falls back to "/tmp" when the temporary directory cannot be found or is empty, and always ends
// the result with '/', so a pattern such as "%sK_%d.bmp" joins the folder and the file name
// without adding a separator.
std::string temp_folder() {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Only the first occurrence is replaced, so a second "%s" or "%d" in a pattern stays as literal
// text; when the token is absent the text is left unchanged.
void replace_first(std::string& text, std::string_view token, const std::string& by) {
  const size_t at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), by);
}

// Deleter for the stream's unique_ptr, so every early return closes the file.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// The counter is bumped under the mutex, so two threads using the same pattern never get the same
// number; the string building runs outside the lock. Counters last for the whole process and are
// never reset.
std::string next_dump_path(std::string_view pattern) {
  static std::mutex lock;
  static std::map<std::string, int, std::less<>> counters;
  int n = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = counters.find(pattern);
    // The first use of a pattern inserts 0, so its first number is 1.
    if (it == counters.end()) it = counters.emplace(std::string(pattern), 0).first;
    n = ++it->second;
  }
  std::string name(pattern);
  replace_first(name, "%s", temp_folder());
  replace_first(name, "%d", std::to_string(n));
  return name;
}

BOOL write_raster_dump(const std::string& path, const BYTE* pixels, int width, int height, int bytes_per_pixel) {
  if (width <= 0 || height <= 0 || (bytes_per_pixel != 1 && bytes_per_pixel != 3)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Bitmap rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked down to 16;
  // width 1004 gives 3012, already aligned, so 640 rows take 1,927,680 bytes.
  const size_t row_bytes = (3 * static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  const size_t image_size = row_bytes * static_cast<size_t>(height);
  const DWORD data_offset = kBmpFileHeaderSize + kBmpInfoHeaderSize;

  // Zero-filled, so every field not set below (compression, resolutions, palette counts) is 0,
  // which means an uncompressed image.
  BYTE header[kBmpFileHeaderSize + kBmpInfoHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  store_le32(header + kBmpSize, static_cast<DWORD>(data_offset + image_size));
  store_le32(header + kBmpDataOffset, data_offset);
  store_le32(header + kBmpInfoSize, kBmpInfoHeaderSize);
  store_le32(header + kBmpWidth, static_cast<DWORD>(width));
  // A positive height marks the rows as stored bottom-up, so the source rows are written in their
  // memory order without flipping.
  store_le32(header + kBmpHeight, static_cast<DWORD>(height));
  store_le16(header + kBmpPlanes, 1);
  store_le16(header + kBmpBitCount, 24);
  store_le32(header + kBmpImageSize, static_cast<DWORD>(image_size));

  // Value-initialised so the padding bytes after 3 * width stay 0; the loop below never writes
  // them.
  std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[row_bytes]());
  if (!row) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The dumps go to a shared temporary folder: a link planted under the same name is
  // refused rather than followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  // When fdopen fails, the descriptor is not owned by any stream and is closed by hand; errno is
  // read before close can change it.
  std::unique_ptr<std::FILE, FileCloser> f(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
  if (!f) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    SetLastError(win32_error_from_errno(err));
    return FALSE;
  }
  bool ok = std::fwrite(header, sizeof header, 1, f.get()) == 1;
  for (int r = 0; ok && r < height; ++r) {
    // Source rows are unpadded: width * bytes_per_pixel bytes each.
    const BYTE* in = pixels + static_cast<size_t>(r) * width * bytes_per_pixel;
    for (int x = 0; x < width; ++x, in += bytes_per_pixel) {
      BYTE* out = row.get() + 3 * static_cast<size_t>(x);
      // Bitmap pixels are stored blue, green, red; for a one-byte grey pixel all three channels
      // read the same byte.
      out[0] = in[bytes_per_pixel == 3 ? 2 : 0];  // blue
      out[1] = in[bytes_per_pixel == 3 ? 1 : 0];  // green
      out[2] = in[0];                             // red
    }
    ok = std::fwrite(row.get(), row_bytes, 1, f.get()) == 1;
  }
  // Buffered data may fail to flush only when the file is closed, so fclose's result counts as a
  // write result; the pointer is released first so the deleter does not close the stream a second
  // time.
  if (ok) ok = std::fclose(f.release()) == 0;
  if (!ok) {
    // errno is read before reset and remove can change it; reset closes a stream still open after
    // a failed fwrite. An errno of 0 is reported as ERROR_WRITE_FAULT.
    const int err = errno;
    f.reset();
    std::remove(path.c_str());  // no half-written dump left behind
    SetLastError(err != 0 ? win32_error_from_errno(err) : ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

}  // namespace orvena::render
