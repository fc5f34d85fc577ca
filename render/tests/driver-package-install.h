// Installs the build tree's driver package (the real renderer and its data file) as a
// driver of a test spooler's manifest, without a language monitor, so that a queue on a
// test port collects the driver's job stream in a file.
#pragma once

#include <string>

namespace render_test {

inline constexpr const char16_t* kOrvenaTestDriver = u"Orvena Card";

// For DaemonOptions::prepare: adds the "Orvena Card" driver section to the root's manifest.
void install_orvena_driver(const std::string& root);

}  // namespace render_test
