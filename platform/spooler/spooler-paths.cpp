// Where a runtime root keeps the spooler's socket; shared by daemon and clients.
#include <cstdlib>

#include "platform/spooler/spooler-private.h"

namespace orvena::spooler {

std::string runtime_root() {
  const char* root = std::getenv("ORVENA_ROOT");
  return root && *root ? root : "/var/lib/orvena";
}

std::string socket_path() { return runtime_root() + "/run/spoold.sock"; }

std::string socket_target() { return "unix:" + socket_path(); }

}  // namespace orvena::spooler
