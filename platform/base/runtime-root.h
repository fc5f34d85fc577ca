// The runtime root every process of one installation shares: $ORVENA_ROOT, or the
// service's default root. Its var/, spool/, run/ and log/ folders hang below it.
#pragma once

#include <string>

namespace orvena {

// $ORVENA_ROOT when set and not empty, else /var/lib/orvena.
std::string runtime_root();

}  // namespace orvena
