// Installs the test-only printer driver into a private runtime root: the library is
// copied into the driver package folder (the manifest's folder, the root here) and the
// root's manifest gets a driver section naming it. The shipped manifest is untouched.
#pragma once

#include <string>

namespace orvena::gdi::testing {

// The driver name the section declares.
inline constexpr const char16_t* kTestDriverName = u"GDI Test Driver";

// For DaemonOptions::prepare: copies the test driver and declares it.
void install_test_driver(const std::string& root);
// Where the installed copy lives.
std::string installed_test_driver(const std::string& root);

}  // namespace orvena::gdi::testing
