// Where a runtime root keeps the spooler's socket; shared by daemon and clients.
#include "platform/base/runtime-root.h"
#include "platform/spooler/spooler-private.h"

namespace orvena::spooler {

std::string socket_path() { return runtime_root() + "/run/spoold.sock"; }

std::string socket_target() { return "unix:" + socket_path(); }

}  // namespace orvena::spooler
