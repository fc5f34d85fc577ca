// The data-file description: the shipped file as the driver reads it, and descriptions
// the tool must refuse because the driver would refuse or change them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/wide-string.h"
#include "platform/kernel/memory.h"
#include "render/plotgpc.h"
#include "tools/gpcbuild/gpc-description.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Loads the installed data file through the driver's file reader and checks the card dimensions
// and the single form. It then compares the loaded record with the file's own bytes. Equal size
// and content show that loading changed nothing.
TEST(GpcBuild, ShippedFileIsTheCardDeviceAndLoadsUnchanged) {
  orvena::render::PLOTGPC* gpc = orvena::render::ReadPlotGPCFromFile(utf8_to_utf16(ORVENA_GPC_FILE).c_str());
  ASSERT_NE(gpc, nullptr);
  EXPECT_EQ(gpc->DeviceSize.cx, 85600);
  EXPECT_EQ(gpc->DeviceSize.cy, 54000);
  EXPECT_EQ(gpc->RasterDPI[0], 300);
  ASSERT_EQ(gpc->Forms.Count, 1);
  orvena::render::FORMSRC form = orvena::render::plotgpc_form(gpc, 0);
  EXPECT_STREQ(form.Name, "CR80");
  EXPECT_EQ(form.Size.cx, 85600);
  EXPECT_EQ(form.Size.cy, 54000);
  std::string bytes = read_text(ORVENA_GPC_FILE);
  ASSERT_EQ(bytes.size(), orvena::render::plotgpc_size(gpc));
  EXPECT_EQ(std::memcmp(bytes.data(), gpc, bytes.size()), 0);
  LocalFree(gpc);
}

// Each case edits one line of the shipped description. The result must fail either in building or
// in the driver's check, with an error containing the given fragment. The fragment shows which
// step is expected to refuse it.
TEST(GpcBuild, RefusesWhatTheDriverWouldRefuseOrChange) {
  const std::string shipped = read_text(ORVENA_GPC_DESCRIPTION);
  struct Case {
    const char* what;
    std::string from, to;  // replaced in the shipped description
    const char* message;
  } cases[] = {
      {"device narrower than 1 cm", "device-size = 85600 54000", "device-size = 9000 54000", "would change"},
      {"form larger than the device", "form = CR80 85600 54000", "form = CR80 95600 54000", "would change"},
      {"flags without the load bits", "flags = 0x1", "flags = 0x0", "would change"},
      {"pattern size above 15", "halftone-pattern-size = 5", "halftone-pattern-size = 16", "would change"},
      {"no variable data", "form = CR80 85600 54000 0 0 0 0", "", "variable data"},
      {"unknown key", "max-quality = 1", "max-qualty = 1", "unknown key"},
      {"a number out of range", "raster-dpi = 300", "raster-dpi = 70000", "outside"},
      {"a missing number", "device-margins = 0 0 0 0", "device-margins = 0 0 0", "expected 4"},
      {"a key twice", "max-quality = 1", "max-quality = 1\nmax-quality = 2", "twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = shipped;
    auto at = text.find(c.from);
    // Stops the case if the shipped description no longer contains the text to replace.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    std::vector<unsigned char> bytes;
    std::string error;
    // check_gpc runs only on a successful build, so `error` holds the message of whichever step
    // failed.
    bool ok = orvena::gpcbuild::build_gpc(text, bytes, error) && orvena::gpcbuild::check_gpc(bytes, error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
