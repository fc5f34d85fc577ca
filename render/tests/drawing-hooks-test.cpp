// The blit and stroke hooks called as the engine calls them, on engine-made card
// rasters: the black-object probe (its ratio, its conditions, the clearing of the
// colour raster), the black pattern, and the debug dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/engine-private.h"
#include "render/drawing-hooks.h"
#include "render/job-values.h"
#include "render/tests/hooks-card.h"

using orvena::render::testing::HookCard;
using orvena::render::testing::kBlack;
using orvena::render::testing::kWhite;
using orvena::render::testing::Raster;
using orvena::render::testing::Rgb;

namespace {

constexpr Rgb kGreen{0, 200, 0};
constexpr Rgb kRed{255, 0, 0};

// Stretches the whole source onto dest through the card's target, clip and xlate, with no mask,
// colour adjustment or brush origin.
BOOL stretch(HookCard& card, Raster& src, RECTL dest, ULONG mode) {
  RECTL from{0, 0, src.so()->sizlBitmap.cx, src.so()->sizlBitmap.cy};
  return DrvStretchBlt(card.target(), src.so(), nullptr, card.clip(), card.xlate(), nullptr, nullptr, &dest, &from,
                       nullptr, mode);
}

// A 100 x 40 white picture with the given numbers of black (10, 10, 10), grey, colour
// and uncounted (exactly at the thresholds) pixels, in that order from the top left.
void paint_counts(Raster& src, int blacks, int greys, int colours, int neutral) {
  // Pixels are filled in raster order across the 100 columns, so the counts must total at most
  // 4000. The neutral count is painted twice, once at each threshold value.
  int at = 0;
  auto put = [&](int n, Rgb colour) {
    for (int i = 0; i < n; ++i, ++at) src.set(at % 100, at / 100, colour);
  };
  put(blacks, Rgb{10, 10, 10});
  put(greys, Rgb{128, 128, 128});
  put(colours, Rgb{200, 30, 30});
  put(neutral, Rgb{64, 64, 64});
  put(neutral, Rgb{191, 191, 191});
}

// The destination is exactly 100 x 40, so source pixels map one to one. From these cases, each
// grey weighs 45 and each colour 15 against the blacks: 22 * 45 = 990 and 66 * 15 = 990 both stay
// under 1000, while 23 greys give 1035 and 67 colours give 1005. A black object goes to the text
// raster, and the colour raster is cleared only strictly inside the rectangle: x = 200, y = 100
// and x = 300 stay green.
TEST(BlackObject, TheRatioOfBlacksToGreysAndColoursDecides) {
  struct Case {
    int blacks, greys, colours, neutral;
    bool black_object;
  } cases[] = {
      {1000, 22, 66, 0, true},   // 990 < 1000 twice
      {1000, 23, 66, 0, false},  // 1035 greys weigh more than the blacks
      {1000, 22, 67, 0, false},  // 1005 colours likewise
      {1000, 0, 0, 1000, true},  // values at t_obj and 255 - t_obj count as nothing
      {0, 0, 0, 0, false},       // a white picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blacks << " blacks, " << c.greys << " greys, " << c.colours << " colours");
    HookCard card;
    card.main().fill(kGreen);
    Raster src(100, 40);
    paint_counts(src, c.blacks, c.greys, c.colours, c.neutral);
    ASSERT_TRUE(stretch(card, src, RECTL{200, 100, 300, 140}, COLORONCOLOR));
    if (c.black_object) {
      EXPECT_EQ(card.text().at(200, 100), kBlack) << "dark pixels of the object become pure black";
      EXPECT_EQ(card.text().at(250, 135), kWhite);
      EXPECT_EQ(card.main().at(201, 101), kWhite) << "cleared under the object";
      EXPECT_EQ(card.main().at(299, 139), kWhite);
      EXPECT_EQ(card.main().at(200, 120), kGreen) << "the left edge is not strictly inside";
      EXPECT_EQ(card.main().at(250, 100), kGreen) << "the top edge is not strictly inside";
      EXPECT_EQ(card.main().at(300, 120), kGreen);
    } else {
      EXPECT_EQ(card.text().at(200, 100), kWhite);
      EXPECT_EQ(card.main().at(250, 135), kWhite) << "drawn on the colour raster";
      if (c.blacks) {
        EXPECT_EQ(card.main().at(200, 100), (Rgb{10, 10, 10}));
      }
    }
  }
}

// The probe is tried only when all three hold: a YMCKO ribbon, black mode text and COLORONCOLOR.
// Changing any one of them leaves the black on the colour raster.
TEST(BlackObject, ProbedOnlyForColorOnColorOnAYmckoSidePrintingTextOnK) {
  struct Case {
    WORD ribbon;
    BYTE black_mode;
    ULONG mode;
    bool diverted;
  } cases[] = {
      {orvena::render::kRibbonYmcko, orvena::render::kBlackText, COLORONCOLOR, true},
      {orvena::render::kRibbonYmcko, orvena::render::kBlackText, HALFTONE, false},
      {orvena::render::kRibbonYmcko, orvena::render::kBlackAll, COLORONCOLOR, false},
      {orvena::render::kRibbonYmcko, orvena::render::kBlackNone, COLORONCOLOR, false},
      {orvena::render::kRibbonK, orvena::render::kBlackText, COLORONCOLOR, false},
      {orvena::render::kRibbonKo, orvena::render::kBlackText, COLORONCOLOR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ribbon " << c.ribbon << ", black mode " << int(c.black_mode) << ", mode "
                                    << c.mode);
    HookCard card;
    card.pdev()->Cur.TypeOfRibbon = c.ribbon;
    card.pdev()->Cur.BlackMode = c.black_mode;
    Raster src(100, 40, kBlack);
    ASSERT_TRUE(stretch(card, src, RECTL{10, 10, 110, 50}, c.mode));
    EXPECT_EQ(card.text().at(50, 30), c.diverted ? kBlack : kWhite);
    EXPECT_EQ(card.main().at(50, 30), c.diverted ? kWhite : kBlack);
  }
}

// The third rectangle runs past both card edges, and clearing still stays within the raster. In
// every case the raster just above the object keeps its green.
TEST(BlackObject, ClearingStaysOnThePortraitRasterAndFollowsAMirroredRectangle) {
  // On a portrait card the object near the bottom lies on image lines beyond 640; a
  // mirrored destination (right < left, bottom < top) is normalised the same way.
  for (RECTL dest : {RECTL{10, 900, 60, 1004}, RECTL{60, 1004, 10, 900}, RECTL{-20, 990, 700, 1100}}) {
    SCOPED_TRACE(testing::Message() << dest.left << "," << dest.top << "-" << dest.right << "," << dest.bottom);
    HookCard card(false);
    card.main().fill(kGreen);
    Raster src(50, 104, kBlack);
    ASSERT_TRUE(stretch(card, src, dest, COLORONCOLOR));
    EXPECT_EQ(card.text().at(30, 1000), kBlack);
    EXPECT_EQ(card.main().at(30, 1000), kWhite);
    EXPECT_EQ(card.main().at(30, 850), kGreen) << "above the object";
  }
}

// Only a pattern copy (0xF0F0) in black-text mode with a brush colour below 10 is diverted. The
// colour is compared as one number, so 0x010000 (65536) stays on the main raster.
TEST(BlackPattern, BlackSolidPatternCopiesGoToTheTextRaster) {
  struct Case {
    ROP4 rop;
    BYTE black_mode;
    ULONG colour;
    bool diverted;
  } cases[] = {
      {0xF0F0, orvena::render::kBlackText, 0x000000, true},
      {0xF0F0, orvena::render::kBlackText, 0x000009, true},   // below the threshold for all pixels (10)
      {0xF0F0, orvena::render::kBlackText, 0x00000A, false},  // at it
      {0xF0F0, orvena::render::kBlackText, 0x010000, false},  // read as a number: 65536
      {0xA0A0, orvena::render::kBlackText, 0x000000, false},  // pattern AND target: not a pattern copy
      {0xF0F0, orvena::render::kBlackAll, 0x000000, false},   // black mode ALL: the panel pass extracts it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "rop " << c.rop << ", colour " << c.colour << ", black mode "
                                    << int(c.black_mode));
    HookCard card;
    card.pdev()->Cur.BlackMode = c.black_mode;
    BRUSHOBJ brush{c.colour, nullptr, 0};
    RECTL rect{100, 100, 200, 150};
    POINTL origin{0, 0};
    ASSERT_TRUE(DrvBitBlt(card.target(), nullptr, nullptr, card.clip(), card.xlate(), &rect, nullptr, nullptr, &brush,
                          &origin, c.rop));
    // The brush colour is read with red in the low byte, which is why 0x0000FF is red elsewhere.
    const Rgb drawn{BYTE(c.colour), BYTE(c.colour >> 8), BYTE(c.colour >> 16)};
    const Rgb on_main = card.main().at(150, 120), on_text = card.text().at(150, 120);
    if (c.diverted) {
      EXPECT_EQ(on_text, drawn);
      EXPECT_EQ(on_main, kWhite);
    } else {
      EXPECT_EQ(on_text, kWhite);
      EXPECT_NE(on_main, kWhite);
    }
  }
}

// Strings without characters, and glyph indices from a font without metrics, must return TRUE and
// draw nothing. Even the opaque rectangle is not filled on either raster.
TEST(TextOut, TextThatCannotBeReadIsSkippedWithoutFailingTheCall) {
  // No characters at all, and glyph indices of a font without metrics: nothing drawn, TRUE.
  HookCard card;
  char16_t glyphs[] = {36, 37, 38};
  GLYPHPOS positions[3] = {{36, nullptr, {10, 50}}, {37, nullptr, {40, 50}}, {38, nullptr, {70, 50}}};
  STROBJ no_text{3, SO_HORIZONTAL, 0, RECTL{10, 10, 100, 60}, positions, nullptr};
  STROBJ unknown_font{3, SO_HORIZONTAL | SO_GLYPHINDEX_TEXT, 0, RECTL{10, 10, 100, 60}, positions, glyphs};
  BRUSHOBJ black{0, nullptr, 0}, white{0xFFFFFF, nullptr, 0};
  RECTL opaque{0, 0, 200, 100};
  card.main().fill(kGreen);
  for (STROBJ* str : {&no_text, &unknown_font}) {
    EXPECT_TRUE(
        DrvTextOut(card.target(), str, nullptr, card.clip(), nullptr, &opaque, &black, &white, nullptr, 0x0D0D));
    EXPECT_EQ(card.main().at(5, 5), kGreen) << "not even the opaque box";
    EXPECT_EQ(card.text().at(5, 5), kWhite);
  }
}

// The debug dumps go to the temporary folder ($TMPDIR), named per hook with a counter.
class DebugDumps : public ::testing::Test {
 protected:
  // Each process dumps into its own folder, and TMPDIR is pointed there so that the hooks' dumps
  // land in it.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orvena-dumps-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    saved_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  // The debug switch is turned off again so later tests write no dumps. TMPDIR is restored, or
  // unset if it was absent or empty before.
  void TearDown() override {
    orvena::render::g_job_values.debug_renderer = 0;
    if (saved_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", saved_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // The dump's pixel at image (x, y) of a 1004 x 640 card: bottom-up rows, blue first.
  Rgb dump_pixel(const std::string& name, LONG x, LONG y) {
    std::ifstream in(dir_ / name, std::ios::binary);
    // Each dump is a 54-byte header followed by bottom-up rows of 1004 * 3 = 3012 bytes, so image
    // line y is stored as row 639 - y.
    in.seekg(54 + (std::streamoff(639 - y) * 3012 + 3 * x));
    char bgr[3] = {};
    in.read(bgr, 3);
    return Rgb{BYTE(bgr[2]), BYTE(bgr[1]), BYTE(bgr[0])};
  }
  std::filesystem::path dir_;
  std::string saved_;
};

// With the switch off nothing is written. With it on, each hook numbers its own dumps, so two
// BitBlt calls give _1 and _2; the stroke dump's name, StrokePath1, has no underscore. Path points
// are in sixteenths of a pixel, so 300 * 16 lands on pixel 300.
TEST_F(DebugDumps, FourHooksDumpWhatTheyDraw) {
  HookCard card;
  BRUSHOBJ red{0x0000FF, nullptr, 0};
  RECTL rect{10, 10, 20, 20};
  POINTL origin{0, 0};
  auto bitblt = [&] {
    return DrvBitBlt(card.target(), nullptr, nullptr, card.clip(), card.xlate(), &rect, nullptr, nullptr, &red, &origin,
                     0xF0F0);
  };
  ASSERT_TRUE(bitblt());
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "no dumps with the debug switch off";

  orvena::render::g_job_values.debug_renderer = 1;
  ASSERT_TRUE(bitblt());
  ASSERT_TRUE(bitblt());
  Raster picture(30, 30, kRed);
  POINTL at{0, 0};
  RECTL copy_to{100, 100, 130, 130};
  ASSERT_TRUE(DrvCopyBits(card.target(), picture.so(), card.clip(), card.xlate(), &copy_to, &at));
  ASSERT_TRUE(stretch(card, picture, RECTL{200, 200, 260, 260}, HALFTONE));
  orvena::gdi::Path path;
  path.figures.push_back(orvena::gdi::Figure{{{300 * 16, 300 * 16}, {400 * 16, 300 * 16}}, {0, 0}, false});
  LINEATTRS line{};
  line.elWidth.l = 1;
  ASSERT_TRUE(DrvStrokePath(card.target(), &path, card.clip(), nullptr, &red, &origin, &line, 0x0D0D));

  const struct {
    const char* name;
    LONG x, y;
  } dumps[] = {{"BitBlt_1.bmp", 15, 15},
               {"BitBlt_2.bmp", 15, 15},
               {"CopyBits_1.bmp", 115, 115},
               {"StretchBlt_1.bmp", 230, 230},
               {"StrokePath1.bmp", 350, 300}};
  for (const auto& d : dumps) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(std::filesystem::exists(dir_ / d.name));
    // 54 + 3012 * 640 = 1927734 bytes, one full card per dump.
    EXPECT_EQ(std::filesystem::file_size(dir_ / d.name), 1927734u);
    EXPECT_EQ(dump_pixel(d.name, d.x, d.y), kRed) << "the hook's drawing is in its dump";
    EXPECT_EQ(dump_pixel(d.name, 500, 500), kWhite) << "on a white scratch raster";
  }
  EXPECT_EQ(card.main().at(350, 300), kRed) << "and the drawing itself landed on the card";
  EXPECT_EQ(card.main().at(115, 115), kRed);
}

// When the dump folder does not exist the hook still returns TRUE and draws on the card. No file
// or folder is created.
TEST_F(DebugDumps, AFolderThatCannotTakeTheDumpNeverFailsTheHook) {
  orvena::render::g_job_values.debug_renderer = 1;
  setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  HookCard card;
  BRUSHOBJ red{0x0000FF, nullptr, 0};
  RECTL rect{10, 10, 20, 20};
  POINTL origin{0, 0};
  EXPECT_TRUE(DrvBitBlt(card.target(), nullptr, nullptr, card.clip(), card.xlate(), &rect, nullptr, nullptr, &red,
                        &origin, 0xF0F0));
  EXPECT_EQ(card.main().at(15, 15), kRed);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
