// Where the runtime root is: the one rule the registry, the spooler and the tools share.
#include "platform/base/runtime-root.h"

#include <cstdlib>

namespace orvena {

std::string runtime_root() {
  const char* root = std::getenv("ORVENA_ROOT");
  return root != nullptr && *root != '\0' ? root : "/var/lib/orvena";
}

}  // namespace orvena
