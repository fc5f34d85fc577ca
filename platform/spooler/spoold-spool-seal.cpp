// The spool file's seal: its layout (a mark, the job's number, pages, size and hash,
// little-endian, 32 bytes), writing it after the data and checking it on recovery.
#include "platform/spooler/spoold-spool-seal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY  // the state as a member, not allocated by the library
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/byte-order.h"

namespace orvena::spoold {

namespace {

// These are bytes 0 to 7 of every seal. read_spool_seal rejects a file whose last 32 bytes do not
// start with them.
constexpr char kMark[8] = {'O', 'R', 'V', 'S', 'E', 'A', 'L', '1'};
// Recovery rehashes the data in pieces of this size, so its buffer stays at 256 KiB however large
// the spool file is.
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

// The XXH3 state lives behind a pointer, which keeps xxhash.h out of the seal header.
// XXH_STATIC_LINKING_ONLY exposes the full struct so it can be a member here.
struct SpoolHash::State {
  XXH3_state_t xxh;
};

SpoolHash::SpoolHash() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->xxh); }

SpoolHash::~SpoolHash() = default;

void SpoolHash::add(const void* data, std::size_t size) { XXH3_64bits_update(&state_->xxh, data, size); }

std::uint64_t SpoolHash::value() const { return XXH3_64bits_digest(&state_->xxh); }

std::string write_spool_seal(int fd, const SpoolSeal& seal) {
  // Byte layout: 0–7 mark, 8–11 job_id, 12–15 pages, 16–23 size, 24–31 hash. The seal is written
  // at offset seal.size, so with 1000 bytes of data it fills bytes 1000–1031 and the file ends at
  // 1032.
  unsigned char bytes[kSpoolSealSize];
  std::memcpy(bytes, kMark, sizeof kMark);
  store_le32(bytes + 8, seal.job_id);
  store_le32(bytes + 12, seal.pages);
  store_le64(bytes + 16, seal.size);
  store_le64(bytes + 24, seal.hash);
  ssize_t n;
  // Only EINTR is retried. A short write is not resumed and comes back as "written in part".
  do {
    n = pwrite(fd, bytes, sizeof bytes, static_cast<off_t>(seal.size));
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof bytes)) return "";
  return n < 0 ? std::strerror(errno) : "written in part";
}

std::optional<SpoolSeal> read_spool_seal(const std::string& path, DWORD job_id) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<SpoolSeal> found;
  struct stat about {};
  unsigned char bytes[kSpoolSealSize];
  // The seal must be the file's last 32 bytes. A file shorter than that, a short read or a wrong
  // mark gives nullopt.
  if (fstat(fd, &about) == 0 && static_cast<std::uint64_t>(about.st_size) >= kSpoolSealSize &&
      pread(fd, bytes, sizeof bytes, about.st_size - static_cast<off_t>(kSpoolSealSize)) ==
          static_cast<ssize_t>(sizeof bytes) &&
      std::memcmp(bytes, kMark, sizeof kMark) == 0) {
    SpoolSeal seal{load_le32(bytes + 8), load_le32(bytes + 12), load_le64(bytes + 16), load_le64(bytes + 24)};
    // Requiring size to equal the file length minus 32 rejects both a truncated file and bytes
    // appended after the seal.
    if (seal.job_id == job_id && seal.size == static_cast<std::uint64_t>(about.st_size) - kSpoolSealSize) {
      SpoolHash hash;
      std::vector<unsigned char> piece(kReadSize);
      std::uint64_t left = seal.size;
      off_t at = 0;
      while (left > 0) {
        ssize_t n = pread(fd, piece.data(), std::min<std::uint64_t>(left, piece.size()), at);
        if (n < 0 && errno == EINTR) continue;
        // An error or an early end of file stops the loop with left above zero, so no seal is
        // returned.
        if (n <= 0) break;
        hash.add(piece.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
        at += n;
      }
      if (left == 0 && hash.value() == seal.hash) found = seal;
    }
  }
  close(fd);
  return found;
}

}  // namespace orvena::spoold
