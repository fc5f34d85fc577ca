// The test driver's installation into a private runtime root.
#include "platform/gdi/tests/test-driver-install.h"

#include <filesystem>
#include <stdexcept>

#include "platform/base/tests/test-process.h"

namespace orvena::gdi::testing {

// Builds the path of the installed copy. The file name must stay equal to the renderer name
// written into the manifest section below.
std::string installed_test_driver(const std::string& root) { return root + "/libgdi-test-driver.so"; }

void install_test_driver(const std::string& root) {
  // overwrite_existing lets a root that already holds a copy take the current build instead of
  // failing. The copy happens before the manifest check, so a root without a manifest still
  // receives the library before the throw.
  std::filesystem::copy_file(ORVENA_GDI_TEST_DRIVER, installed_test_driver(root),
                             std::filesystem::copy_options::overwrite_existing);
  const std::string manifest = root + "/drivers.manifest";
  if (!orvena::testing::file_exists(manifest)) throw std::runtime_error("no manifest in " + root);
  // Reads the whole manifest and appends the section, so installing twice into one root leaves two
  // identical sections.
  orvena::testing::write_file(manifest, orvena::testing::read_file(manifest) +
                                            "[driver GDI Test Driver]\n"
                                            "renderer = libgdi-test-driver.so\n"
                                            "data-file = gdi-test.dat\n");
}

}  // namespace orvena::gdi::testing
