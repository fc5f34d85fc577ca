// The driver package manifest parser: the shipped manifest, and bad lines named.
#include <gtest/gtest.h>

#include "platform/spooler/spoold-private.h"

using orvena::spoold::Manifest;
using orvena::spoold::load_manifest;
using orvena::spoold::parse_manifest;

namespace {

// Loads the manifest file the ORVENA_SHIPPED_MANIFEST macro names, so dropping a model, its
// renderer or its monitor from that file fails here.
TEST(SpooldManifest, ShippedManifestDeclaresTheCardDrivers) {
  Manifest m;
  std::string error;
  ASSERT_TRUE(load_manifest(ORVENA_SHIPPED_MANIFEST, m, error)) << error;
  // Each of the five models must use the same renderer library and language monitor and must name
  // a non-empty data file.
  for (const char* model : {"Solvanta", "Solvanta SOM", "Qira", "K42X", "Orvena Printer Driver"}) {
    const auto* d = m.driver(model);
    ASSERT_NE(d, nullptr) << model;
    EXPECT_EQ(d->renderer, "liborvenadrv.so");
    EXPECT_EQ(d->language_monitor, "OrvenaLang");
    EXPECT_FALSE(d->data_file.empty());
  }
  // ASSERT rather than EXPECT, because the pointer is dereferenced on the next line.
  ASSERT_NE(m.monitor("OrvenaLang"), nullptr);
  EXPECT_EQ(m.monitor("OrvenaLang")->library, "liborvenalang.so");
  ASSERT_NE(m.monitor("Orvena TcpMon"), nullptr);
  EXPECT_EQ(m.monitor("Orvena TcpMon")->library, "libkpx.so");
}

TEST(SpooldManifest, BadInputIsRefusedWithItsLineAndLeavesTheResultAlone) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[driver A\n", "line 1: unterminated section header"},
      {"[driver]\n", "line 1: section needs a name of 1 to 200 characters"},
      {"# c\n[printer A]\n", "line 2: unknown section kind \"printer\""},
      {"renderer = x\n", "line 1: key outside a section"},
      {"[driver A]\nrenderer\n", "line 2: expected key = value"},
      {"[driver A]\ncolour = red\n", "line 2: unknown driver key \"colour\""},
      {"[monitor M]\nrenderer = x\n", "line 2: unknown monitor key \"renderer\""},
      {"[driver A]\n[driver A]\n", "line 2: driver \"A\" declared twice"},
      {"[driver A]\nlanguage-monitor = Nope\n", "driver \"A\" names unknown monitor \"Nope\""},
  };
  for (const auto& c : cases) {
    Manifest m;
    // The result starts with one driver named "kept"; after each refused parse it must still be
    // the only one, showing a failed parse does not leave the output half-filled.
    m.drivers.push_back({"kept", {}, {}, {}, {}, 3});
    std::string error;
    EXPECT_FALSE(parse_manifest(c.text, m, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    ASSERT_EQ(m.drivers.size(), 1u);
    EXPECT_EQ(m.drivers[0].name, "kept");
  }
}

}  // namespace
