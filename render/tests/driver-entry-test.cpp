// The driver's entry points called as the engine calls them, in this process: the
// query, the enable and its table, devices on a real queue (data file, capabilities,
// orientation, reset, cache sharing) and the record lookup of a surface.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "render/doc-entry.h"
#include "render/page-area.h"
#include "render/pdev.h"
#include "render/plotgpc-cache.h"

using namespace orvena::spooler::testing;

namespace {

// Passed to the daemon in SetUpTestSuite; copies the shipped data file into the given root as
// orvena.gpc, replacing any copy left by an earlier run.
void install_data_file(const std::string& root) {
  std::filesystem::copy_file(ORVENA_GPC_FILE, root + "/orvena.gpc", std::filesystem::copy_options::overwrite_existing);
}

TEST(DriverEntry, QueryAndEnableChecks) {
  DWORD mode = 0, needed = 0;
  // The user-mode query answers 1 in a DWORD and reports the 4 bytes it needs; the next two calls
  // show a 3-byte buffer and an unknown query code being refused with distinct errors.
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &mode, sizeof mode, &needed));
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(needed, 4u);
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &mode, 3, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(DrvQueryDriverInfo(2, &mode, sizeof mode, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  DRVENABLEDATA data{};
  // Versions below 0x20000 fail with a bad driver level, while an 11-byte data size fails as an
  // invalid parameter.
  EXPECT_FALSE(DrvEnableDriver(0x1FFFF, sizeof data, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
  EXPECT_FALSE(DrvEnableDriver(0x20000, 11, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
  EXPECT_EQ(data.iDriverVersion, 0x20000u);
  // The table lists its entries in the engine's order, every one present.
  const ULONG order[] = {0, 1, 2, 3, 4, 32, 33, 35, 34, 8, 7, 24, 18, 19, 15, 20, 16, 14, 23, 71, 68, 31, 69, 74, 70};
  // `at` only moves forward, so each entry must be found at or after the previous entry's place in
  // `order`; an entry listed ahead of its predecessor runs `at` to 25 and fails. With entries 32
  // then 4, 32 stops `at` at 5, and 4 is never found after it.
  ULONG at = 0;
  for (ULONG i = 0; i < data.c; ++i) {
    while (at < 25 && order[at] != data.pdrvfn[i].iFunc) ++at;
    EXPECT_LT(at, 25u) << "entry " << data.pdrvfn[i].iFunc << " out of order";
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr);
  }
  // Balances the successful enable above.
  DrvDisableDriver();
}

// One daemon serves the whole suite, and each test enables the driver and opens "Card" with
// default access. TearDown undoes both in reverse order.
class DriverDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // add_test_printers supplies the queues the tests open below, "Card" and "Plain".
    daemon_ = new Daemon(DaemonOptions{{}, {}, install_data_file});
    add_test_printers();
  }
  static void TearDownTestSuite() { delete daemon_; }
  void SetUp() override {
    DRVENABLEDATA data{};
    ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
    ASSERT_TRUE(OpenPrinterW(u"Card", &printer_, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    DrvDisableDriver();
  }
  // Passes the vectors' sizes as the buffer lengths, so a test decides how much the driver may
  // write. It uses the fixture's handle when no printer is given.
  orvena::render::PDEV* enable(DEVMODEW* dm, std::vector<BYTE>& gdi, std::vector<BYTE>& dev, HANDLE printer = nullptr) {
    return reinterpret_cast<orvena::render::PDEV*>(
        DrvEnablePDEV(dm, const_cast<LPWSTR>(u"TEST1"), 0, nullptr, ULONG(gdi.size()),
                      reinterpret_cast<ULONG*>(gdi.data()), ULONG(dev.size()), reinterpret_cast<DEVINFO*>(dev.data()),
                      nullptr, const_cast<LPWSTR>(u"Card"), printer ? printer : printer_));
  }

  static Daemon* daemon_;
  HANDLE printer_ = nullptr;
};

Daemon* DriverDevice::daemon_ = nullptr;

TEST_F(DriverDevice, CapabilitiesFollowTheOrientationAndTheBufferSizes) {
  // Filled with 0xCD, so bytes the driver did not write can be seen.
  std::vector<BYTE> gdi(sizeof(GDIINFO), 0xCD), dev(sizeof(DEVINFO), 0xCD);
  orvena::render::PDEV* pdev = enable(nullptr, gdi, dev);  // no device mode: the driver's default one
  ASSERT_NE(pdev, nullptr);
  GDIINFO info;
  std::memcpy(&info, gdi.data(), sizeof info);
  EXPECT_EQ(info.ulHorzRes, 1004u);
  EXPECT_EQ(info.ulVertRes, 640u);
  // The card's size in millimetres, matching 1004 x 640 pixels in landscape.
  EXPECT_EQ(info.ulHorzSize, 85u);
  EXPECT_EQ(info.ulVertSize, 54u);
  EXPECT_EQ(info.ulVersion, 0x500u);
  EXPECT_EQ(info.ulTechnology, 2u);
  EXPECT_EQ(info.cBitsPixel, 24u);
  EXPECT_EQ(info.ulNumColors, 0x1000000u);
  EXPECT_EQ(info.ulAspectXY, 425u);
  EXPECT_EQ(info.ulHTOutputFormat, 3u);
  EXPECT_EQ(info.flHTFlags, 6u);
  EXPECT_EQ(info.ciDevice.Red.x, 6380);  // the shipped data file's colour information
  DEVINFO devinfo;
  std::memcpy(&devinfo, dev.data(), sizeof devinfo);
  EXPECT_EQ(devinfo.iDitherFormat, ULONG(BMF_24BPP));
  const HPALETTE palette = devinfo.hpalDefault;  // DEVINFO is packed: compare a copy, not a bound member
  EXPECT_NE(palette, nullptr);
  EXPECT_EQ(palette, pdev->hPalDefault);
  EXPECT_EQ(pdev->Landscape, 1);
  EXPECT_EQ(pdev->Recto.Luminosity, 15) << "no settings stored: the defaults";
  EXPECT_EQ(pdev->CurForm.Size.cx, 85600) << "the data file's CR80 form";
  // The two marks bracket the record; pdev_from_surface checks them further down.
  EXPECT_EQ(std::memcmp(pdev->BegID, "Plot", 4), 0);
  EXPECT_EQ(std::memcmp(pdev->EndID, "PDEV", 4), 0);
  EXPECT_EQ(pdev->pPlotGPC->DeviceSize.cx, 85600);

  // A second device on the same queue shares the cached data file: the cache still lists one
  // entry.
  orvena::render::PDEV* again = enable(nullptr, gdi, dev);
  ASSERT_NE(again, nullptr);
  orvena::render::PlotGpcCacheEntryInfo entries[4];
  ASSERT_EQ(orvena::render::plotgpc_cache_list(entries, 4), 1) << "the second device read the file again";
  EXPECT_EQ(entries[0].refs, 0u);
  // DrvResetPDEV carries state from the old device (first argument) to the new one, so the new one
  // ends with the old PageCount of 3.
  again->PageCount = 0;
  pdev->PageCount = 3;
  EXPECT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev), reinterpret_cast<DHPDEV>(again)));
  EXPECT_EQ(again->PageCount, 3);
  // A new device whose device mode names another device is refused with an invalid parameter.
  again->PlotDM.dm.dmDeviceName[0] = u'X';
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev), reinterpret_cast<DHPDEV>(again)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // Portrait, and a graphics buffer of 200 bytes: only those are written.
  DEVMODEW portrait{};
  portrait.dmSize = sizeof portrait;
  portrait.dmFields = DM_ORIENTATION;
  portrait.dmOrientation = DMORIENT_PORTRAIT;
  std::vector<BYTE> small(sizeof(GDIINFO), 0xCD);
  // Called directly because the graphics buffer is given as 200 bytes, less than a GDIINFO, and no
  // DEVINFO buffer is given at all.
  orvena::render::PDEV* tall = reinterpret_cast<orvena::render::PDEV*>(
      DrvEnablePDEV(&portrait, nullptr, 0, nullptr, 200, reinterpret_cast<ULONG*>(small.data()), 0, nullptr, nullptr,
                    const_cast<LPWSTR>(u"Card"), printer_));
  ASSERT_NE(tall, nullptr);
  std::memcpy(&info, small.data(), sizeof info);
  // Portrait swaps the resolutions to 640 across and 1004 down.
  EXPECT_EQ(info.ulHorzRes, 640u);
  EXPECT_EQ(info.ulVertRes, 1004u);
  // The check reaches only bytes 200 and beyond, where the driver may not write.
  for (std::size_t i = 200; i < small.size(); ++i) ASSERT_EQ(small[i], 0xCD) << "byte " << i << " written";

  // The record lookup of a surface: marks checked.
  SURFOBJ so{};
  // The lookup goes through dhpdev and also records the surface in LastSurface.
  so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
  EXPECT_EQ(orvena::render::pdev_from_surface(&so), pdev);
  EXPECT_EQ(pdev->LastSurface, &so);
  // One wrong byte in the end mark makes the lookup return null with an invalid handle error.
  pdev->EndID[0] = 'X';
  SetLastError(0);
  EXPECT_EQ(orvena::render::pdev_from_surface(&so), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // The mark is restored, so the disable below gets an intact record.
  pdev->EndID[0] = 'P';

  for (orvena::render::PDEV* p : {pdev, again, tall}) DrvDisablePDEV(reinterpret_cast<DHPDEV>(p));
}

TEST_F(DriverDevice, StoredSettingsReachTheDeviceAndMissingDataFileFails) {
  orvena::render::ORVENADATA stored{};
  stored.Flags = 0x80 | orvena::render::kFlagDoubleSided | orvena::render::kFlagKeepDoubleSide;
  stored.Luminosity[orvena::render::kBack] = 9;
  stored.TypeOfRibbonVerso = orvena::render::kRibbonKo;
  stored.InputType = 2;
  // Eight bytes are four char16_t, "<<2" and its terminator; the device check compares the first
  // six.
  std::memcpy(stored.Markers[1], u"<<2", 8);
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"Card", &admin, &all));
  ASSERT_EQ(SetPrinterDataW(admin, u"OrvenaData", REG_BINARY, reinterpret_cast<BYTE*>(&stored), sizeof stored), 0u);
  // The back's mask path is its own string value, whose size counts the terminator at two bytes
  // per character.
  const std::u16string mask = u"/masks/back.bmp";
  ASSERT_EQ(SetPrinterDataW(admin, u"overlay_mask_back", REG_SZ, reinterpret_cast<const BYTE*>(mask.c_str()),
                            DWORD((mask.size() + 1) * 2)),
            0u);
  std::vector<BYTE> gdi(sizeof(GDIINFO)), dev(sizeof(DEVINFO));
  orvena::render::PDEV* pdev = enable(nullptr, gdi, dev);
  ASSERT_NE(pdev, nullptr);
  // The stored record reaches the device unchanged: the kBack entries land in Verso, and only the
  // back has a mask path, so Recto's stays empty.
  EXPECT_EQ(pdev->Flags, stored.Flags);
  EXPECT_EQ(pdev->Verso.Luminosity, 9);
  EXPECT_EQ(pdev->Verso.TypeOfRibbon, orvena::render::kRibbonKo);
  EXPECT_EQ(pdev->InputType, 2);
  EXPECT_EQ(std::memcmp(pdev->TrackMarks[1], u"<<2", 6), 0);
  EXPECT_EQ(std::u16string(pdev->Verso.MaskPath), mask);
  EXPECT_EQ(pdev->Recto.MaskPath[0], 0);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  SetPrinterDataW(admin, u"OrvenaData", REG_BINARY, reinterpret_cast<BYTE*>(&stored), 871);
  ClosePrinter(admin);

  HANDLE plain = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Plain", &plain, nullptr));  // its driver names no data file
  // The driver of "Plain" names no data file, so the device cannot be enabled.
  EXPECT_EQ(enable(nullptr, gdi, dev, plain), nullptr);
  ClosePrinter(plain);
}

TEST(DriverPage, AreasAreCheckedAgainstTheLimitsOfTheirUnits) {
  struct Case {
    BYTE units;
    WORD x0, x1, y0, y1;
    bool accepted;
    orvena::render::PanelRect rect;
  };
  // Units 1 are limited to 3375 x 2125 and units 0 to 86 x 54, and an edge equal to its opposite
  // is refused. One step past any limit fails, as does any other unit code.
  const Case cases[] = {
      {1, 0, 3375, 0, 2125, true, {9, 1022, 0, 638}},  // thousandths of an inch: the whole card
      {1, 314, 866, 964, 1456, true, {103, 269, 289, 437}},
      {1, 0, 3376, 0, 2125, false, {}},
      {1, 0, 3375, 0, 2126, false, {}},
      {1, 500, 500, 0, 10, false, {}},
      {0, 0, 86, 0, 54, true, {5, 1021, 1, 639}},  // millimetres
      {0, 0, 87, 0, 54, false, {}},
      {0, 0, 86, 0, 55, false, {}},
      {0, 10, 10, 0, 54, false, {}},
      {2, 0, 10, 0, 10, false, {}},  // no such units
  };
  for (const Case& c : cases) {
    orvena::render::SIDEDATA side{};
    side.AreaUnits = c.units;
    side.AreaX0 = c.x0, side.AreaX1 = c.x1, side.AreaY0 = c.y0, side.AreaY1 = c.y1;
    orvena::render::PanelRect rect;
    SCOPED_TRACE(::testing::Message() << int(c.units) << ": " << c.x0 << " " << c.x1 << " " << c.y0 << " " << c.y1);
    ASSERT_EQ(orvena::render::area_rectangle(side, &rect) != FALSE, c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
  }
  // The expected edges are 1004 − right, 1004 − left, 640 − bottom and 640 − top of the rectangle
  // passed in. For example, 1004 − 269 gives 735.
  const orvena::render::PanelRect turned = orvena::render::turn_rectangle({103, 269, 289, 437});
  EXPECT_EQ(turned.left, 735);
  EXPECT_EQ(turned.right, 901);
  EXPECT_EQ(turned.top, 203);
  EXPECT_EQ(turned.bottom, 351);
}

TEST_F(DriverDevice, APageLargerThanTheCardIsRefused) {
  struct Case {
    bool landscape;
    LONG width, height;
    bool sent;
  };
  // For each orientation, one pixel over in either direction is refused and the exact card size is
  // sent.
  const Case cases[] = {
      {true, 1005, 640, false},  {true, 1004, 641, false},  {true, 1004, 640, true},
      {false, 641, 1004, false}, {false, 640, 1005, false}, {false, 640, 1004, true},
  };
  std::vector<BYTE> gdi(sizeof(GDIINFO)), dev(sizeof(DEVINFO));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    // A fresh device per case; the fields below are set directly, so only the page size differs
    // between cases.
    orvena::render::PDEV* pdev = enable(nullptr, gdi, dev);
    ASSERT_NE(pdev, nullptr);
    pdev->Landscape = c.landscape ? 1 : 0;
    pdev->Flags &= ~orvena::render::kFlagDoubleSided;
    pdev->PageCount = 1;
    pdev->Cur = pdev->Recto;
    pdev->Cur.TypeOfRibbon = orvena::render::kRibbonYmcko;
    pdev->Cur.BlackMode = orvena::render::kBlackAll;
    pdev->Cur.OverlayMode = 0;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"size"), nullptr, const_cast<LPWSTR>(u"RAW")};
    // A document is started so the page has a job to go to, and AbortPrinter discards it
    // afterwards.
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    HSURF surface =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{c.width, c.height}, 3 * c.width, BMF_24BPP, 0, nullptr));
    SURFOBJ* so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
    std::memset(so->pvBits, 255, so->cjBits);
    so->dhpdev = reinterpret_cast<DHPDEV>(pdev);
    EXPECT_EQ(DrvSendPage(so) != FALSE, c.sent);
    EngUnlockSurface(so);
    EngDeleteSurface(surface);
    AbortPrinter(printer_);
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  }
}

}  // namespace
