// The real driver declared in a test spooler's manifest, from the build tree's package.
#include "render/tests/driver-package-install.h"

#include <stdexcept>

#include "platform/base/tests/test-process.h"

namespace render_test {

void install_orvena_driver(const std::string& root) {
  const std::string manifest = root + "/drivers.manifest";
  if (!orvena::testing::file_exists(manifest)) throw std::runtime_error("no manifest in " + root);
  orvena::testing::write_file(manifest, orvena::testing::read_file(manifest) +
                                            "[driver Orvena Card]\n"
                                            "renderer = " ORVENA_DRIVER_PACKAGE
                                            "/liborvenadrv.so\n"
                                            "data-file = " ORVENA_DRIVER_PACKAGE "/orvena.gpc\n");
}

}  // namespace render_test
