// The driver's device data: the settings record layout, the data-file reader and its
// rules, forms, the cache, the device mode merge, ribbon classes and bits per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/kernel/memory.h"
#include "render/job-values.h"
#include "render/plot-devmode.h"
#include "render/plotgpc-cache.h"
#include "render/plotgpc.h"
#include "render/settings-load.h"
#include "render/tests/gpc-image.h"

namespace {

using namespace orvena::render;
using render_test::GpcImage;
using render_test::make_form;
using render_test::TempFolder;

// The reader's result is released with LocalFree, so every PLOTGPC that ReadPlotGPCFromFile hands
// back is wrapped in GpcPtr and freed on scope exit.
struct GpcDeleter {
  void operator()(PLOTGPC* gpc) const { LocalFree(gpc); }
};
using GpcPtr = std::unique_ptr<PLOTGPC, GpcDeleter>;

// Writes the image under name in the folder and reads it back through the real file reader; a
// refused file gives an empty GpcPtr. Reusing a name overwrites the previous file.
GpcPtr load(const GpcImage& image, TempFolder& folder, const std::string& name = "card.gpc") {
  image.write(folder.path(name));
  return GpcPtr(ReadPlotGPCFromFile(utf8_to_utf16(folder.path(name)).c_str()));
}

// The settings record is checked byte by byte. A zeroed kSettingsSize buffer gets values at fixed
// offsets and is copied into ORVENADATA, so moving, resizing or reordering any field makes one of
// these reads fail. Marker rows sit 40 bytes apart: marker 5 starts at 544 + 5 * 40 = 744.
TEST(SettingsRecord, FieldsSitAtTheirByteOffsets) {
  std::vector<BYTE> raw(kSettingsSize, 0);
  auto put16 = [&](std::size_t at, WORD v) { std::memcpy(&raw[at], &v, 2); };
  auto put32 = [&](std::size_t at, DWORD v) { std::memcpy(&raw[at], &v, 4); };
  put32(524, 6);
  put32(532, 0x40008F);
  raw[536] = 2;
  raw[540] = 3;
  put16(544 + 5 * 40, u'}');
  put16(786, 12);
  put16(792, 8);
  put16(800, 1);
  raw[805] = 20;
  raw[819] = 4;
  put16(838, 999);
  put32(864, 1);
  // Copying raw bytes, not assigning fields, is what ties the struct layout to the offsets above.
  ORVENADATA record;
  std::memcpy(&record, raw.data(), kSettingsSize);
  EXPECT_EQ(record.CardType, DWORD(kCardCombo));
  EXPECT_EQ(record.Flags, 0x40008Fu);
  EXPECT_EQ(record.InputType, 2);
  EXPECT_EQ(record.MagHeadType, 3);
  EXPECT_EQ(record.Markers[5][0], u'}');
  EXPECT_EQ(record.RibbonClass, 12);
  EXPECT_EQ(record.TypeOfRibbonVerso, kRibbonKo);
  EXPECT_EQ(record.Rotate180[kBack], 1);
  EXPECT_EQ(record.Luminosity[kBack], 20);
  EXPECT_EQ(record.KDither[kBack], 4);
  EXPECT_EQ(record.AreaBack[3], 999);
  EXPECT_EQ(record.BlackBack, 1u);
  PLOTDEVMODE dm{};
  // Within PLOTDEVMODE the settings record starts at byte 1128 - 872 = 256, which is 36 bytes
  // after PrivID at 220.
  EXPECT_EQ(reinterpret_cast<BYTE*>(&dm.settings) - reinterpret_cast<BYTE*>(&dm), 1128 - 872);
  EXPECT_EQ(reinterpret_cast<BYTE*>(&dm.PrivID) - reinterpret_cast<BYTE*>(&dm), 220);
  const PLOTDEVMODE& d = default_plotdevmode();
  EXPECT_EQ(std::memcmp(&d.PrivID, "MDEP", 4), 0);
  EXPECT_EQ(d.dm.dmFields, 0x801D1Du);
}

// ribbon_class maps the two tag bytes to a class. With b1 = 0, only b2 from 5 to 13 gives a
// non-zero class (2 and 14 give 0). With b1 = 1, b2 of 0 or 8 gives 1 but b2 = 1 gives 0. The
// pairs 2,9 and 8,0 give 2 and 3, and 3,1 gives 0.
TEST(RibbonClass, FromTagBytes) {
  struct {
    BYTE b1, b2;
    WORD expected;
  } cases[] = {{0, 5, 4},  {0, 6, 8},   {0, 7, 5},   {0, 8, 7}, {0, 9, 6},  {0, 10, 10},
               {0, 11, 9}, {0, 12, 11}, {0, 13, 12}, {0, 2, 0}, {0, 14, 0}, {1, 1, 0},
               {1, 0, 1},  {1, 8, 1},   {2, 9, 2},   {8, 0, 3}, {3, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(ribbon_class(c.b1, c.b2), c.expected) << int(c.b1) << "," << int(c.b2);
}

TEST(RibbonClass, UpdateSetsTypesAndFlagBits) {
  struct {
    WORD ribbon_class;
    DWORD black_back;
    WORD type, recto, verso;
    DWORD bits;
  } cases[] = {{0, 0, 1, 1, 1, 0x4400 | 0x8800}, {1, 1, 1, 1, 0, 0x4400 | 0x2000}, {2, 0, 2, 1, 1, 0x4400 | 0x8800},
               {2, 1, 2, 1, 0, 0x4400 | 0x2000}, {3, 0, 8, 8, 8, 0x5000 | 0xA000}, {7, 0, 0, 0, 0, 0x1000 | 0x2000},
               {12, 1, 0, 0, 0, 0x1000 | 0x2000}};
  // Every flag bit starts set, so the expected value proves that update_ribbon touches only the
  // six bits in 0xFC00 and leaves all others alone. BlackBack = 1 turns classes 1 and 2 into verso
  // 0 with 0x2000 in place of 0x8800.
  for (const auto& c : cases) {
    ORVENADATA s{};
    s.Flags = 0xFFFFFFFF;
    s.RibbonClass = c.ribbon_class;
    s.BlackBack = c.black_back;
    update_ribbon(&s);
    EXPECT_EQ(s.TypeOfRibbon, c.type) << c.ribbon_class;
    EXPECT_EQ(s.TypeOfRibbonRecto, c.recto) << c.ribbon_class;
    EXPECT_EQ(s.TypeOfRibbonVerso, c.verso) << c.ribbon_class;
    EXPECT_EQ(s.Flags, (0xFFFFFFFFu & ~0xFC00u) | c.bits) << c.ribbon_class;
  }
}

// The firmware string picks the depth: "2.1.4" gives 7 and "1.0" gives 5. A non-zero override wins
// even over an unreadable version string.
TEST(JobValues, BitsPerPixelFromFirmwareAndOverride) {
  EXPECT_EQ(bits_per_pixel_of("2.1.4", 0), 7u);
  EXPECT_EQ(bits_per_pixel_of("1.0", 0), 5u);
  EXPECT_EQ(bits_per_pixel_of("X1", 0), 5u);  // forced
  EXPECT_EQ(bits_per_pixel_of("2.1.4", 8), 8u);
  EXPECT_EQ(bits_per_pixel_of("???", 8), 8u);
}

// Each broken file must make the reader return null rather than a partial record: a wrong cjThis,
// a wrong ID, no variable area, a file one byte short of SizeExtra, and a path that does not
// exist.
TEST(PlotGpc, ReaderRefusesBrokenFiles) {
  TempFolder folder;
  GpcImage wrong_size;
  wrong_size.fixed.cjThis = 255;
  EXPECT_EQ(load(wrong_size, folder), nullptr);
  GpcImage wrong_id;
  std::memcpy(wrong_id.fixed.ID, "Plop", 4);
  EXPECT_EQ(load(wrong_id, folder), nullptr);
  GpcImage no_extra;
  no_extra.forms.clear();
  EXPECT_EQ(load(no_extra, folder), nullptr);
  // Variable data shorter than SizeExtra says.
  auto bytes = GpcImage().bytes();
  bytes.resize(bytes.size() - 1);
  render_test::TempFolder f2;
  {
    // The truncated bytes are written directly, bypassing GpcImage::write, so the file on disk
    // ends one byte before the variable area claims.
    std::FILE* file = std::fopen(f2.path("short.gpc").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(ReadPlotGPCFromFile(utf8_to_utf16(f2.path("short.gpc")).c_str()), nullptr);
  EXPECT_EQ(ReadPlotGPCFromFile(u"/nonexistent/orvena.gpc"), nullptr);
}

// The load rules repair an out-of-range record. Flags keep the tray bit 0x100, drop the high bits
// and gain 0x202. DeviceSize.cx becomes the margins plus one centimetre: 3000 + 4000 + 10000 =
// 17000. A cy of 5000 is below 10000 and becomes 15240000. RasterDPI[1] takes the 1200 of
// RasterDPI[0]. The limits are clamped: RopLevel 9 to 3, MaxScale 20000 to 10000, MaxPens 40 to
// 32, MaxQuality 9 to 4.
TEST(PlotGpc, LoadRulesRepairTheRecord) {
  TempFolder folder;
  GpcImage image;
  image.fixed.Flags = 0xFFFFC000 | 0x100;  // high bits, tray; without bit 0
  image.fixed.DeviceSize = {15000, 5000};
  image.fixed.DeviceMargin = {3000, 0, 4000, 0};
  image.fixed.PlotDPI[1] = 7;
  image.fixed.RasterDPI[0] = 1200;
  image.fixed.RasterDPI[1] = 600;
  image.fixed.RopLevel = 9;
  image.fixed.MaxScale = 20000;
  image.fixed.MaxPens = 40;
  image.fixed.MaxPolygonPts = 2;
  image.fixed.MaxQuality = 9;
  image.fixed.PaperTraySize = {1, 2};
  image.fixed.ColorInfo[11] = 0;
  image.fixed.DevicePelsDPI = 300;
  image.fixed.HTPatternSize = 16;
  image.forms = {make_form("Tall", 15000, 5000)};  // cy below 1 cm becomes variable length, then no roll
  std::memset(image.fixed.DeviceName, 'N', sizeof image.fixed.DeviceName);
  GpcPtr gpc = load(image, folder);
  ASSERT_NE(gpc, nullptr);
  EXPECT_EQ(gpc->Flags, 0x100u | 0x202u);
  EXPECT_EQ(gpc->DeviceName[31], 0);
  // 3000 and 4000 are the left and right margins set above.
  EXPECT_EQ(gpc->DeviceSize.cx, 3000 + 4000 + 10000);
  EXPECT_EQ(gpc->DeviceSize.cy, 15240000);
  EXPECT_EQ(gpc->PlotDPI[1], 300u);
  EXPECT_EQ(gpc->RasterDPI[1], 1200);
  EXPECT_EQ(gpc->RopLevel, 3);
  EXPECT_EQ(gpc->MaxScale, 10000);
  EXPECT_EQ(gpc->MaxPens, 32);
  EXPECT_EQ(gpc->MaxPolygonPts, 0);
  EXPECT_EQ(gpc->MaxQuality, 4);
  // The tray width follows the repaired device width, not the 1 given in the file.
  EXPECT_EQ(gpc->PaperTraySize.cx, gpc->DeviceSize.cx);
  EXPECT_EQ(gpc->ColorInfo[0], 6380);
  EXPECT_EQ(gpc->ColorInfo[29], 10000);
  EXPECT_EQ(gpc->DevicePelsDPI, 0u);
  EXPECT_EQ(gpc->HTPatternSize, 11u);  // by 1200 dpi
  EXPECT_EQ(gpc->Forms.Count, 0);      // roll paper not allowed
  EXPECT_EQ(gpc->Forms.Offset, 0u);
}

// An area whose extent runs past the variable data is dropped while the rest of the record loads.
// InitData claims 200 bytes and ends up with a count of 0. The three 2-byte pens at offset 312
// read 1, 11 and 2 from extra_tail, and the 11 is reset to 0. Pens placed at offset 1000 lie
// beyond the file and give a count of 0, yet gpc2 still loads.
TEST(PlotGpc, AreasOutsideTheFileAreDropped) {
  TempFolder folder;
  GpcImage image;
  image.fixed.InitData = {1, 200, 256};  // longer than the variable data
  image.fixed.Flags = 0;
  image.fixed.Pens = {3, 2, 256 + 56};  // pens after the form, with a bad colour index
  image.extra_tail = {1, 0, 11, 0, 2, 0};
  GpcPtr gpc = load(image, folder);
  ASSERT_NE(gpc, nullptr);
  EXPECT_EQ(gpc->InitData.Count, 0);
  EXPECT_EQ(gpc->Forms.Count, 1);
  ASSERT_EQ(gpc->Pens.Count, 3);
  const BYTE* pens = reinterpret_cast<const BYTE*>(gpc.get()) + gpc->Pens.Offset;
  EXPECT_EQ(pens[2], 0);  // 11 was above 10
  EXPECT_EQ(pens[4], 2);
  GpcImage beyond;
  beyond.fixed.Flags = 0;
  beyond.fixed.Pens = {1000, 2, 256};
  GpcPtr gpc2 = load(beyond, folder, "beyond.gpc");
  ASSERT_NE(gpc2, nullptr);
  EXPECT_EQ(gpc2->Pens.Count, 0);
}

// The invalid form B (90000 x 90000) is removed and the survivors keep their file order, so the
// former index 2 (C) moves to index 1. C is A turned on its side and is accepted.
TEST(PlotGpc, InvalidFormsAreRemovedInOrder) {
  TempFolder folder;
  GpcImage image;
  image.forms = {make_form("A", 85600, 54000), make_form("B", 90000, 90000), make_form("C", 54000, 85600),
                 make_form("D", 50000, 30000, 1000, 1000, 1000, 1000)};
  GpcPtr gpc = load(image, folder);
  ASSERT_NE(gpc, nullptr);
  ASSERT_EQ(gpc->Forms.Count, 3);
  EXPECT_STREQ(plotgpc_form(gpc.get(), 0).Name, "A");
  EXPECT_STREQ(plotgpc_form(gpc.get(), 1).Name, "C");
  EXPECT_STREQ(plotgpc_form(gpc.get(), 2).Name, "D");

  struct {
    const char* what;
    FORMSRC form;
  } invalid[] = {{"too big", make_form("X", 86000, 54000)},
                 {"margins leave under 1 cm across", make_form("X", 20000, 20000, 6000, 0, 5000, 0)},
                 {"margins leave under 1 cm down", make_form("X", 20000, 20000, 0, 6000, 0, 5000)},
                 {"narrower than 1 cm", make_form("X", 9999, 20000)}};
  // Each invalid form stands alone in its own file, so a count of 0 shows that this one form was
  // dropped while the file itself was still accepted. Margins of 6000 + 5000 leave 9000, under the
  // 10000 minimum.
  for (const auto& c : invalid) {
    GpcImage one;
    one.forms = {c.form};
    GpcPtr g = load(one, folder, "one.gpc");
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(g->Forms.Count, 0) << c.what;
  }
}

// The default form is the first form, with an imageable area inset by its margins: right 85600 -
// 300 = 85300 and bottom 54000 - 400 = 53600. With no forms it is Letter, and bottom equals its
// full length of 279400 because it has no margins.
TEST(PlotForms, DefaultFormFromTheFirstFormOrLetter) {
  TempFolder folder;
  GpcImage image;
  image.forms = {make_form("CR80", 85600, 54000, 100, 200, 300, 400)};
  GpcPtr gpc = load(image, folder);
  ASSERT_NE(gpc, nullptr);
  FORMSIZE form;
  GetDefaultPlotterForm(gpc.get(), &form);
  EXPECT_EQ(utf16_to_utf8(form.Name), "CR80");
  EXPECT_EQ(form.ImageableArea.left, 100);
  EXPECT_EQ(form.ImageableArea.top, 200);
  EXPECT_EQ(form.ImageableArea.right, 85600 - 300);
  EXPECT_EQ(form.ImageableArea.bottom, 54000 - 400);
  // Emptying the Forms descriptor is enough to make the reader fall back to Letter.
  gpc->Forms = {};
  GetDefaultPlotterForm(gpc.get(), &form);
  EXPECT_EQ(utf16_to_utf8(form.Name), "Letter");
  EXPECT_EQ(form.Size.cx, 215900);
  EXPECT_EQ(form.ImageableArea.bottom, 279400);
}

// Each test initialises the cache before it runs and frees it afterwards, so entries never carry
// over between tests.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { plotgpc_cache_init(); }
  void TearDown() override { plotgpc_cache_free(); }
  // Entry names come back front first, at most 64 of them, with the folder prefix removed.
  std::vector<std::string> names() {
    PlotGpcCacheEntryInfo info[64];
    int n = plotgpc_cache_list(info, 64);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(utf16_to_utf8(info[i].name).substr(folder.path("").size()));
    return out;
  }
  std::u16string file(int i) { return utf8_to_utf16(folder.path("f" + std::to_string(i) + ".gpc")); }
  TempFolder folder;
};

// The second lookup uses an upper-case path after the file has been deleted, so returning the same
// pointer proves a case-insensitive hit with no reread. Every Get needs its own UnGet. UnGet of a
// pointer that did not come from the cache returns false.
TEST_F(CacheTest, ReadOnceThenFromCacheIgnoringCase) {
  GpcImage().write(folder.path("card.gpc"));
  PLOTGPC* first = GetCachedPlotGPC(utf8_to_utf16(folder.path("card.gpc")).c_str());
  ASSERT_NE(first, nullptr);
  std::remove(folder.path("card.gpc").c_str());  // a second device must not need the file
  std::string upper = folder.path("CARD.GPC");
  PLOTGPC* second = GetCachedPlotGPC(utf8_to_utf16(upper).c_str());
  EXPECT_EQ(second, first);
  EXPECT_TRUE(UnGetCachedPlotGPC(first));
  EXPECT_TRUE(UnGetCachedPlotGPC(second));
  EXPECT_FALSE(UnGetCachedPlotGPC(reinterpret_cast<PLOTGPC*>(this)));
  EXPECT_EQ(GetCachedPlotGPC(u"/nonexistent.gpc"), nullptr);
}

// f0 is held and f1 to f16 are each fetched and released, leaving 17 entries; adding the sixteenth
// did not evict anything. After f1 moves to the front the order is f1, f16, f15, and so on down to
// f2, then f0. The first sixteen end at f2, which is unreferenced and farthest back, so f2 is
// evicted when f17 arrives at the front.
TEST_F(CacheTest, EvictsUnreferencedEntriesDownToSixteen) {
  for (int i = 0; i < 19; ++i) GpcImage().write(folder.path("f" + std::to_string(i) + ".gpc"));
  // f0 stays referenced, as a device would hold it.
  PLOTGPC* held = GetCachedPlotGPC(file(0).c_str());
  ASSERT_NE(held, nullptr);
  // Each of these is released at once, so only f0 keeps a reference.
  for (int i = 1; i < 17; ++i) {
    PLOTGPC* gpc = GetCachedPlotGPC(file(i).c_str());
    ASSERT_NE(gpc, nullptr);
    UnGetCachedPlotGPC(gpc);
  }
  ASSERT_EQ(names().size(), 17u);
  // A found entry moves to the front.
  UnGetCachedPlotGPC(GetCachedPlotGPC(file(1).c_str()));
  EXPECT_EQ(names().front(), "f1.gpc");
  // Seventeen cached: the next new file first evicts down to 16.
  UnGetCachedPlotGPC(GetCachedPlotGPC(file(17).c_str()));
  std::vector<std::string> now = names();
  ASSERT_EQ(now.size(), 17u);
  EXPECT_EQ(now.front(), "f17.gpc");
  // The unreferenced entry farthest from the front among the first sixteen went.
  EXPECT_EQ(std::find(now.begin(), now.end(), "f2.gpc"), now.end());
  EXPECT_NE(std::find(now.begin(), now.end(), "f0.gpc"), now.end()) << "a referenced entry was evicted";
  // Releasing the held entry keeps Get and UnGet balanced before TearDown frees the cache.
  UnGetCachedPlotGPC(held);
}

// The defaults take the queue name and a paper size plus form name rather than width and length. A
// merge that fails still applies valid members, such as copies of 4. A wrong caSize replaces the
// whole colour adjustment with defaults, so contrast 50 is lost. With a correct size, only the
// out-of-range members are reset: gamma 100 becomes 10000 and brightness -101 becomes 0, while
// contrast 100 stays.
TEST(PlotDevmode, MergeErrorsAndShortDeviceModes) {
  TempFolder folder;
  GpcPtr gpc = load(GpcImage(), folder);
  ASSERT_NE(gpc, nullptr);
  PLOTDEVMODE out;
  PAPERINFO paper;
  SetDefaultPLOTDM(nullptr, gpc.get(), u"Card", &out, &paper);
  EXPECT_EQ(utf16_to_utf8(out.dm.dmDeviceName), "Card");
  EXPECT_EQ(out.dm.dmPaperSize, 1);
  EXPECT_EQ(out.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), 0u);
  EXPECT_EQ(out.dm.dmFields & (DM_PAPERSIZE | DM_FORMNAME), DM_PAPERSIZE | DM_FORMNAME);

  PLOTDEVMODE in = default_plotdevmode();
  in.dm.dmOrientation = 3;
  in.dm.dmCopies = 4;
  EXPECT_EQ(MergePLOTDM(nullptr, gpc.get(), &in.dm, &out, &paper), kMergeBadOrientation);
  EXPECT_EQ(out.dm.dmCopies, 4);

  in.dm.dmOrientation = DMORIENT_PORTRAIT;
  in.ca.caSize = 20;
  in.ca.caContrast = 50;
  EXPECT_EQ(MergePLOTDM(nullptr, gpc.get(), &in.dm, &out, &paper), kMergeBadColorAdjustment);
  EXPECT_EQ(out.ca.caSize, 24);
  EXPECT_EQ(out.ca.caContrast, 0);
  EXPECT_EQ(out.dm.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(out.dm.dmPaperWidth, 541);
  EXPECT_EQ(out.dm.dmPaperLength, 850);

  in.ca = default_plotdevmode().ca;
  in.ca.caRedGamma = 100;
  in.ca.caBrightness = -101;
  in.ca.caContrast = 100;
  EXPECT_EQ(MergePLOTDM(nullptr, gpc.get(), &in.dm, &out, &paper), kMergeBadColorAdjustment);
  EXPECT_EQ(out.ca.caRedGamma, 10000);
  EXPECT_EQ(out.ca.caBrightness, 0);
  EXPECT_EQ(out.ca.caContrast, 100);

  // An old 188-byte device mode without a private area: only what it holds is read.
  auto* small = static_cast<DEVMODEW*>(std::malloc(188));
  std::memcpy(small, &default_plotdevmode().dm, 188);
  small->dmSize = 188;
  small->dmDriverExtra = 0;
  small->dmFields = DM_ORIENTATION | DM_COPIES;
  small->dmCopies = 2;
  EXPECT_EQ(MergePLOTDM(nullptr, gpc.get(), small, &out, &paper), 0u);
  EXPECT_EQ(out.dm.dmCopies, 2);
  std::free(small);

  // A null output and a null gpc both give kMergeNoOutput.
  EXPECT_EQ(ValidateSetPLOTDM(nullptr, gpc.get(), u"Card", nullptr, nullptr, &paper), kMergeNoOutput);
  EXPECT_EQ(ValidateSetPLOTDM(nullptr, nullptr, u"Card", nullptr, &out, &paper), kMergeNoOutput);
}

// A name longer than the 32-character field leaves the device name empty instead of cutting it
// short. A null name gives "Card".
TEST(PlotDevmode, LongDeviceNameLeavesTheNameEmpty) {
  TempFolder folder;
  GpcPtr gpc = load(GpcImage(), folder);
  PLOTDEVMODE out;
  SetDefaultPLOTDM(nullptr, gpc.get(), u"A queue name of more than thirty-two characters", &out, nullptr);
  EXPECT_EQ(out.dm.dmDeviceName[0], 0);
  SetDefaultPLOTDM(nullptr, gpc.get(), nullptr, &out, nullptr);
  EXPECT_EQ(utf16_to_utf8(out.dm.dmDeviceName), "Card");
}

}  // namespace
