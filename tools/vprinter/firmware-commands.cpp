// The firmware update: a DCODE image names the version it installs in its printable
// head; the printer then restarts: it drops off its transports for the restart time
// and comes back answering with the new version.
#include "tools/vprinter/printer.h"

namespace orvena::vprinter {
namespace {

// The printable head of a firmware image: the version it installs.
std::string firmware_version_in(std::span<const std::uint8_t> head) {
  std::string version;
  for (std::uint8_t c : head) {
    if (c < 0x21 || c > 0x7E) break;
    version += static_cast<char>(c);
  }
  return version.substr(0, 32);
}

}  // namespace

int Printer::install_firmware(const Command& command, std::span<const std::uint8_t> data) {
  pending_firmware_ = firmware_version_in(data);
  restarting_ = true;
  restart_request_ = config_.restart_ms;
  job_open_ = false;
  note("firmware_update", JsonLine()
                              .field("bytes", static_cast<long long>(command.block_length))
                              .field("new_version", pending_firmware_.empty() ? config_.firmware : pending_firmware_)
                              .field("restart_ms", config_.restart_ms));
  return 0;
}

void Printer::restarted() {
  if (!restarting_) return;
  restarting_ = false;
  if (!pending_firmware_.empty()) config_.firmware = pending_firmware_;
  pending_firmware_.clear();
  // A restart forgets what a job had downloaded, as a switch-off does.
  for (auto& side : downloads_) side = {};
  track_downloads_ = {};
  note("restarted", JsonLine().field("version", config_.version_text()));
}

}  // namespace orvena::vprinter
