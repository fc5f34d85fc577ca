// The card settings of a queue against a real spooler: the driver's loading rules for
// "OrvenaData", and `orvena settings` showing, changing, refusing, resetting, exporting
// and importing them.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "render/card-settings.h"
#include "render/settings-load.h"

using namespace orvena::spooler::testing;

namespace {

// Puts the command-line program's path in front of the arguments; with_errors merges error output
// into output so refusal messages can be searched.
RunResult orvena(std::vector<std::string> args, bool with_errors = false) {
  args.insert(args.begin(), ORVENA_CLI);
  return run_program(args, {.merge_errors = with_errors});
}

// Each test adds the test printers and opens "Plain" with full access, so it can store and read
// "OrvenaData" directly, around both the driver functions and the command.
class QueueSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    add_test_printers();
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Plain", &printer_, &admin));
  }
  void TearDown() override { ClosePrinter(printer_); }

  // Returns SetPrinterDataW's status, 0 on success.
  DWORD store(const std::vector<BYTE>& bytes, DWORD type = REG_BINARY) {
    return SetPrinterDataW(printer_, u"OrvenaData", type, bytes.data(), DWORD(bytes.size()));
  }
  // The 1024-byte buffer is larger than the 872-byte record, so an oversized value is read whole.
  // The result is empty when the read fails, for example when nothing is stored.
  std::vector<BYTE> stored() {
    std::vector<BYTE> bytes(1024);
    DWORD type = 0, got = 0;
    if (GetPrinterDataW(printer_, u"OrvenaData", &type, bytes.data(), DWORD(bytes.size()), &got) != ERROR_SUCCESS)
      return {};
    bytes.resize(got);
    return bytes;
  }

  Daemon daemon_;
  HANDLE printer_ = nullptr;
};

TEST_F(QueueSettings, LoadRefusesWrongSizesAndTypesAndDropsDoubleSideWithoutKeepBit) {
  orvena::render::ORVENADATA record{};
  EXPECT_FALSE(orvena::render::Load_Settings(printer_, &record)) << "nothing stored";
  struct {
    std::size_t size;
    DWORD type;
  } refused[] = {{871, REG_BINARY}, {873, REG_BINARY}, {872, REG_SZ}};
  for (const auto& r : refused) {
    ASSERT_EQ(store(std::vector<BYTE>(r.size, 0x11), r.type), 0u);
    // Filling with 0x5A shows any write by a refused load; byte 600 lies inside Markers.
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_FALSE(orvena::render::Load_Settings(printer_, &record)) << r.size;
    EXPECT_EQ(reinterpret_cast<BYTE*>(&record)[600], 0x5A) << "a refused value changed the record";
  }
  orvena::render::ORVENADATA written{};
  // 0x100 | 0x80 without the keep bit 0x8 loads as 0x80; once 0x8 is added, the full 0x188 is
  // kept.
  written.Flags = orvena::render::kFlagDoubleSided | 0x80;
  written.Luminosity[orvena::render::kBack] = 7;
  std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(&written), reinterpret_cast<BYTE*>(&written) + sizeof written);
  ASSERT_EQ(store(bytes), 0u);
  ASSERT_TRUE(orvena::render::Load_Settings(printer_, &record));
  EXPECT_EQ(record.Flags, 0x80u) << "double-sided without the keep bit loads single-sided";
  EXPECT_EQ(record.Luminosity[orvena::render::kBack], 7);
  written.Flags |= orvena::render::kFlagKeepDoubleSide;
  bytes.assign(reinterpret_cast<BYTE*>(&written), reinterpret_cast<BYTE*>(&written) + sizeof written);
  ASSERT_EQ(store(bytes), 0u);
  ASSERT_TRUE(orvena::render::Load_Settings(printer_, &record));
  EXPECT_EQ(record.Flags, 0x188u);
}

// Plain answers no ribbon tag, so the class stays 0: YMCKO on every side, BlackBack 0, and ribbon
// bits 0x4400 | 0x8800 on top of the default flags.
TEST_F(QueueSettings, DefaultsWithoutARibbonAnswer) {
  orvena::render::ORVENADATA record{};
  // 12 bytes: the five UTF-16 characters of "Plain" and the terminator.
  std::memcpy(record.PrinterName, u"Plain", 12);  // no monitor: no ribbon tag answers
  // Filled so the test can show Load_Default leaves the area alone.
  std::memset(record.AreaFront, 0x22, sizeof record.AreaFront);
  orvena::render::Load_Default(&record);
  EXPECT_EQ(record.Flags, 0x40008Fu | 0x4400u | 0x8800u);
  EXPECT_EQ(record.TypeOfRibbon, 1);
  EXPECT_EQ(record.TypeOfRibbonRecto, 1);
  EXPECT_EQ(record.TypeOfRibbonVerso, 1);
  EXPECT_EQ(record.BlackBack, 0u);
  EXPECT_EQ(record.AreaFront[0], 0x2222) << "the area is left as found";
  EXPECT_EQ(std::u16string(record.Markers[0]), u"{1");
  EXPECT_EQ(std::u16string(record.Markers[5]), u"}");
  EXPECT_EQ(record.MagHeadType, 1);
  EXPECT_EQ(record.Unused541[2], 2);
  EXPECT_EQ(record.Luminosity[orvena::render::kFront], 15);
  EXPECT_EQ(record.KDither[orvena::render::kBack], 3);
}

// Showing reports the defaults and writes nothing. A set writes the 872-byte record at its fixed
// offsets, while settings outside the record go to separate printer-data values. A refused set
// leaves the stored bytes as they were.
TEST_F(QueueSettings, CommandShowsSetsAndRefusesWithoutWriting) {
  auto shown = orvena({"settings", "-P", "Plain", "--json"});
  ASSERT_EQ(shown.status, 0) << shown.output;
  rapidjson::Document object;
  ASSERT_FALSE(object.Parse(shown.output.c_str()).HasParseError()) << shown.output;
  EXPECT_STREQ(object["source"].GetString(), "defaults");
  const auto& values = object["settings"];
  EXPECT_EQ(values["luminosity_front"]["value"].GetInt(), 15);
  EXPECT_STREQ(values["black_mode_front"]["value"].GetString(), "TXT");
  EXPECT_TRUE(values["bits_per_pixel"]["value"].IsNull());
  EXPECT_TRUE(stored().empty()) << "showing wrote something";

  auto set = orvena({"settings", "-P", "Plain", "--set", "luminosity_front=12", "contrast_back=20",
                     "black_mode_back=NONE", "ribbon_back=KO", "bits_per_pixel=8", "overlay_mask_front=/masks/f.bmp",
                     "area_units_front=thou", "area_front_x1=3370", "area_front_y1=2126"});
  ASSERT_EQ(set.status, 0) << set.output;
  std::vector<BYTE> bytes = stored();
  ASSERT_EQ(bytes.size(), 872u);
  // Offsets: 804 front luminosity, 807 back contrast, 813 back black mode, 792 low byte of
  // TypeOfRibbonVerso, 820 AreaUnitsFront, where "thou" gives 1.
  EXPECT_EQ(bytes[804], 12);
  EXPECT_EQ(bytes[807], 20);
  EXPECT_EQ(bytes[813], orvena::render::kBlackNone);
  EXPECT_EQ(bytes[792], orvena::render::kRibbonKo);
  EXPECT_EQ(bytes[820], 1);
  DWORD bpp = 0, type = 0, got = 0;
  // bits_per_pixel is a 4-byte value of its own, not part of the record; before any set it shows
  // as null.
  EXPECT_EQ(GetPrinterDataW(printer_, u"bits_per_pixel", &type, reinterpret_cast<BYTE*>(&bpp), 4, &got), 0u);
  EXPECT_EQ(bpp, 8u);
  auto text = orvena({"settings", "-P", "Plain"});
  EXPECT_NE(text.output.find("overlay_mask_front"), std::string::npos);
  EXPECT_NE(text.output.find("/masks/f.bmp"), std::string::npos) << text.output;

  struct {
    std::vector<std::string> assignments;
    const char* message;
  } refused[] = {
      {{"luminosity_front=21"}, "luminosity_front accepts 0-20"},
      {{"contrast_back=-1"}, "contrast_back accepts 0-20"},
      {{"polish_sensibility_front=11"}, "polish_sensibility_front accepts 0-10"},
      {{"black_sensibility_back=16"}, "black_sensibility_back accepts 0-15"},
      {{"dither_front=5"}, "dither_front accepts 0-4"},
      {{"ribbon=YMCK"}, "ribbon accepts one of K, YMCKO, YMCKOK, YMC, KO"},
      {{"card_type=PLASTIC"}, "card_type accepts one of GEN"},
      {{"overlay_mode_back=GLOSS"}, "overlay_mode_back accepts one of DFLT"},
      {{"no_such_option=1"}, "unknown setting \"no_such_option\""},
      {{"luminosity_front"}, "give NAME=VALUE"},
      {{"luminosity_front=3", "area_back_x1=87"}, "area_back"},  // 87 mm is off the card
      {{"contrast_front=2", "contrast_back=200"}, "contrast_back accepts 0-20"},
  };
  // Each case must exit with status 1, name the problem and say "nothing was written". The stored
  // bytes must stay equal, also in the mixed cases where a valid assignment comes before the bad
  // one.
  for (const auto& r : refused) {
    std::vector<std::string> args = {"settings", "-P", "Plain", "--set"};
    args.insert(args.end(), r.assignments.begin(), r.assignments.end());
    auto result = orvena(args, true);
    EXPECT_EQ(result.status, 1) << r.message;
    EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("nothing was written"), std::string::npos) << result.output;
    EXPECT_EQ(stored(), bytes) << "a refused change was written: " << r.message;
  }
}

// Settings set on Plain are exported to a file and imported into Card; the two loaded records must
// match in all 872 bytes, and the value outside the record must be carried over too.
TEST_F(QueueSettings, ExportImportRoundTripAndDefaults) {
  ASSERT_EQ(orvena({"settings", "-P", "Plain", "--set", "sharpness_back=9", "card_type=MAG_CON", "chip_kind=contact",
                    "double_sided=1", "marker_start_2=<<2", "black_threshold_for_all=30"})
                .status,
            0);
  const std::string file = daemon_.path("plain.json");
  auto exported = orvena({"settings", "-P", "Plain", "--export", file});
  ASSERT_EQ(exported.status, 0) << exported.output;
  auto imported = orvena({"settings", "-P", "Card", "--import", file});
  ASSERT_EQ(imported.status, 0) << imported.output;
  HANDLE card = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Card", &card, nullptr));
  orvena::render::ORVENADATA from{}, to{};
  ASSERT_TRUE(orvena::render::Load_Settings(printer_, &from));
  ASSERT_TRUE(orvena::render::Load_Settings(card, &to));
  EXPECT_EQ(std::memcmp(&from, &to, sizeof from), 0) << "the import differs from the export";
  EXPECT_EQ(to.Sharpness[orvena::render::kBack], 9);
  // 0x108 is double-sided plus the keep bit, so double_sided=1 survives loading.
  EXPECT_EQ(to.Flags & 0x108u, 0x108u);
  DWORD value = 0, type = 0, got = 0;
  EXPECT_EQ(GetPrinterDataW(card, u"black_threshold_for_all", &type, reinterpret_cast<BYTE*>(&value), 4, &got), 0u);
  EXPECT_EQ(value, 30u);

  // An out-of-range value in the file is refused with its range message; a JSON array instead of
  // an object is refused as well.
  write_file(daemon_.path("bad.json"), "{\"luminosity_back\": 40}");
  auto bad = orvena({"settings", "-P", "Card", "--import", daemon_.path("bad.json")}, true);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("luminosity_back accepts 0-20"), std::string::npos) << bad.output;
  write_file(daemon_.path("bad.json"), "[1, 2]");
  EXPECT_EQ(orvena({"settings", "-P", "Card", "--import", daemon_.path("bad.json")}).status, 1);

  // After --defaults, the record loads with the default back sharpness 4, kFlagDefaults set, and
  // the queue's own name.
  ASSERT_EQ(orvena({"settings", "-P", "Card", "--defaults"}).status, 0);
  ASSERT_TRUE(orvena::render::Load_Settings(card, &to));
  EXPECT_EQ(to.Sharpness[orvena::render::kBack], 4);
  EXPECT_EQ(to.Flags & orvena::render::kFlagDefaults, orvena::render::kFlagDefaults);
  EXPECT_EQ(std::u16string(to.PrinterName), u"Card");
  ClosePrinter(card);

  // An unknown queue makes the command fail with status 1.
  EXPECT_EQ(orvena({"settings", "-P", "Nowhere"}).status, 1);
}

}  // namespace
