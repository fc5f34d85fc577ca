// The coded output of a reference set of card sides, pinned by SHA-256: every byte the
// panel passes, coders and framing write for photographs, flat and graded pictures,
// masks, both ribbons, every scan order and value depth, and the sharpened rasters the
// colour passes start from. Any change of the coding
// changes a digest; a speed-up must leave them all as recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte-order.h"
#include "render/colour-value.h"
#include "render/panel-compose.h"
#include "render/panel-framing.h"
#include "render/plane-grey.h"
#include "render/plane-halftone.h"
#include "render/raster-sharpen.h"
#include "render/tests/sha256.h"

namespace {

using Bytes = std::vector<BYTE>;

// Pins the exact coded output of a set of reference card sides by SHA-256. Each case draws a
// picture from integer-only formulas, seeds the thread generator, and runs the side's passes.
// Every framing write is hashed through DigestWriter's callback, together with the panels' used
// flags, the raster the colour pass leaves, and the generator state after the side. A YMCKO side
// codes black and then the colour panels, plus a varnish plane when the side is masked at full
// width. A K side halftones a grey plane, ANDs it with the grey of the spots picture, and codes
// one K panel. A separate test hashes rasters after sharpening, and a third checks the hasher
// against known digests.
constexpr int kW = 1004;
constexpr int kH = 640;

// The pictures the reference sides are drawn from; picture() gives their formulas.
enum class Picture { photo, white, black, gradient, spots };

// Three interleaved bytes per pixel, row by row, width pixels to a row.
struct Raster {
  Bytes bytes;
  int width, height;
};

// Integer-only pictures, so the digests do not depend on the maths library.
std::uint32_t noise(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32. Only the top 8 bits are returned, giving 0 to 255.
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// Smooth shading with a bright blob, sensor noise of +-4 and pure black bars of text.
BYTE photo_component(int x, int r, int c, std::uint32_t& n) {
  // The blob peaks at 120 at x 600, row 330. It falls to 60 where dx² + dr² = 40000, for example
  // 200 pixels to the side.
  const int dx = x - 600, dr = r - 330;
  const int blob = 120 * 40000 / (40000 + dx * dx + dr * dr);
  // The wave is a triangle whose period along x depends on the component. After the absolute value
  // and halving it adds 0 to 40.
  const int wave = ((x * (3 + c) + r * 2) % 160) - 80;
  // noise % 9 - 4 adds -4 to +4.
  const int v = 70 + blob + (wave < 0 ? -wave : wave) / 2 + int(noise(n) % 9) - 4;
  return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

Raster picture(Picture kind, int w, int h) {
  Raster out{Bytes(size_t(3) * w * h), w, h};
  // Each picture restarts the same noise sequence, so equal arguments always give the same bytes.
  std::uint32_t n = 12345;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      BYTE* p = out.bytes.data() + 3 * (size_t(r) * w + x);
      for (int c = 0; c < 3; ++c) {
        switch (kind) {
          case Picture::photo: {
            // Text pixels skip photo_component and so take no noise draw. That changes which draws
            // the later pixels see.
            const bool text = r > 40 && r < 90 && x > 60 && x < 600 && (x / 9) % 3 != 0;
            p[c] = text ? 0 : photo_component(x, r, c, n);
            break;
          }
          case Picture::white: p[c] = 255; break;
          case Picture::black: p[c] = 0; break;
          case Picture::gradient:
            // Component 0 runs 0 to 255 across, component 1 runs 0 to 255 down, and component 2
            // runs along the diagonal.
            p[c] = BYTE(c == 0 ? x * 255 / (w - 1) : c == 1 ? r * 255 / (h - 1) : (x + r) * 255 / (w + h - 2));
            break;
          case Picture::spots:  // white, with sparse dots around the black threshold and in colour
            // The two conditions test only x and r, so a dot covers all three components of its
            // pixel. Dark dots are 8 to 11; coloured dots are 0, 60 and 120.
            p[c] = (x * 7 + r * 13) % 97 == 0 ? BYTE(8 + (x + c) % 4) : (x * 5 + r) % 89 == 0 ? BYTE(60 * c) : 255;
            break;
        }
      }
    }
  return out;
}

// Hashes every write of the framing, as the spooler would receive it.
struct DigestWriter {
  render_test::Sha256 sha;
  // Every write is accepted, so a framing failure can only come from the framing code itself.
  static BOOL write(void* context, const BYTE* bytes, DWORD size) {
    static_cast<DigestWriter*>(context)->sha.update(bytes, size);
    return TRUE;
  }
  // The writer holds this as its context, so the DigestWriter must outlive every write made
  // through it.
  orvena::render::PanelWriter writer() { return {&DigestWriter::write, this}; }
};

// none codes no K panel. whiten and keep both code black pixels to K, and whiten also asks the
// pass to whiten them in the raster.
enum class Black { none, whiten, keep };

// One reference side. dither < 0 selects a YMCKO side, and mask may be null for an unmasked side.
struct SideCase {
  const char* name;
  Picture picture;
  int width, height;
  orvena::render::ScanOrder order;
  const orvena::render::PanelRect* mask;
  int bits_per_pixel;  // YMCKO sides
  Black black;
  int dither;  // K sides: the halftoning method; -1 for a YMCKO side
  int threshold;
  DWORD seed;  // the thread's generator state before the side
  const char* digest;
};

// Each flag enters the digest as one byte, 0 or 1, so a change in which panels are used changes
// the digest.
void hash_flags(DigestWriter& out, std::initializer_list<bool> flags) {
  for (bool f : flags) {
    const BYTE b = f ? 1 : 0;
    out.sha.update(&b, 1);
  }
}

// The varnish plane of a masked side: varnish (byte 0) outside the rectangle, coded
// in the fixed landscape order of the whole panel.
void code_overlay(DigestWriter& out, int side, const orvena::render::PanelRect& rect) {
  // The plane covers the full landscape panel, indexed r * kW + x. The loop clears every pixel
  // outside the rectangle to 0.
  Bytes plane(orvena::render::kPanelPixels, 255);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x)
      if (!rect.contains(x, r)) plane[size_t(r) * kW + x] = 0;
  orvena::render::BitPanel o;
  ASSERT_TRUE(o.allocate());
  // With threshold 1, only the 0 bytes fall below it. The call uses the default scan order and no
  // mask.
  ASSERT_TRUE(orvena::render::code_plane_below(plane.data(), kW, kH, {}, nullptr, 1, o));
  hash_flags(out, {o.used});
  // The plane is downloaded to the given side as bit panel 1 and printed with kPrintO.
  ASSERT_TRUE(orvena::render::download_panel(out.writer(), side, 1, orvena::render::PanelKind::bit, o.payload));
  ASSERT_TRUE(orvena::render::print_panel(out.writer(), side, orvena::render::kPrintO));
}

void code_ymcko_side(DigestWriter& out, const SideCase& c, Raster& raster) {
  orvena::render::BitPanel k;
  orvena::render::ColourPanels colour;
  ASSERT_TRUE(k.allocate() && colour.allocate());
  // Black goes first: with whiten it can change the raster the colour pass then reads.
  if (c.black != Black::none) {
    ASSERT_TRUE(orvena::render::code_black_pixels(raster.bytes.data(), raster.width, raster.height, c.order, c.mask,
                                                  c.threshold, c.black == Black::whiten, k));
  }
  ASSERT_TRUE(orvena::render::code_colour_panels(raster.bytes.data(), raster.width, raster.height, c.order, c.mask,
                                                 c.bits_per_pixel, colour));
  // The flags are hashed before any download, in the order Y, M, C, K.
  hash_flags(out, {colour.used[0], colour.used[1], colour.used[2], k.used});
  for (int panel = 0; panel < 3; ++panel) {
    ASSERT_TRUE(orvena::render::download_panel(out.writer(), 0, panel, orvena::render::PanelKind::colour,
                                               colour.payload[panel]));
    ASSERT_TRUE(orvena::render::print_panel(out.writer(), 0, panel));
  }
  if (c.black != Black::none) {
    ASSERT_TRUE(orvena::render::download_panel(out.writer(), 0, 0, orvena::render::PanelKind::bit, k.payload));
    ASSERT_TRUE(orvena::render::print_panel(out.writer(), 0, orvena::render::kPrintK));
  }
  // The raster as the colour pass left it (black taken out or not).
  out.sha.update(raster.bytes.data(), raster.bytes.size());
}

// Grey plane, halftoning, AND with the grey text plane, then the K panel.
void code_k_side(DigestWriter& out, const SideCase& c, const Raster& raster) {
  // Its grey plane is halftoned by the case's dither method before the text plane is combined with
  // it.
  const size_t pixels = size_t(raster.width) * raster.height;
  Bytes grey(pixels), text_grey(pixels);
  orvena::render::grey_plane(raster.bytes.data(), raster.width, raster.height, grey.data());
  ASSERT_TRUE(orvena::render::halftone_plane(grey.data(), raster.width, raster.height, c.dither));
  // The spots picture serves as the grey text plane. It is drawn at the raster's own size, so the
  // two planes line up pixel for pixel.
  const Raster text = picture(Picture::spots, raster.width, raster.height);
  orvena::render::grey_plane(text.bytes.data(), text.width, text.height, text_grey.data());
  orvena::render::and_planes(grey.data(), text_grey.data(), pixels);
  orvena::render::BitPanel k;
  ASSERT_TRUE(k.allocate());
  // Only pixels of the combined plane below the case's threshold are coded, in the case's scan
  // order and mask, onto side 1's K panel.
  ASSERT_TRUE(
      orvena::render::code_plane_below(grey.data(), raster.width, raster.height, c.order, c.mask, c.threshold, k));
  hash_flags(out, {k.used});
  ASSERT_TRUE(orvena::render::download_panel(out.writer(), 1, 0, orvena::render::PanelKind::bit, k.payload));
  ASSERT_TRUE(orvena::render::print_panel(out.writer(), 1, orvena::render::kPrintK));
}

// The rectangle names give their roles. kOverhang reaches past the raster on two edges, so
// clipping is exercised.
const orvena::render::PanelRect kChip{100, 300, 50, 200};          // inside the card
const orvena::render::PanelRect kStripe{0, 1003, 500, 639};        // a full-width band
const orvena::render::PanelRect kOverhang{900, 1100, -5, 30};      // partly off the raster
const orvena::render::PanelRect kPortraitBand{0, 639, 850, 1003};  // portrait raster: 640 columns

// The two flags name landscape and turned, giving all four combinations.
constexpr orvena::render::ScanOrder kLandscape{true, false};
constexpr orvena::render::ScanOrder kLandscapeTurned{true, true};
constexpr orvena::render::ScanOrder kPortrait{false, false};
constexpr orvena::render::ScanOrder kPortraitTurned{false, true};

}  // namespace

// Feeding the input in pieces makes update cross the 64-byte block boundaries. Piece 7 and piece
// 4099 never line up with a block.
TEST(CodingDigest, Sha256GivesTheStandardDigests) {
  struct Case {
    std::string input;
    size_t piece;  // fed in pieces of this size, across the 64-byte blocks
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 4099, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    render_test::Sha256 sha;
    // The last piece is cut to what is left of the input.
    for (size_t i = 0; i < c.input.size(); i += c.piece)
      sha.update(c.input.data() + i, std::min(c.piece, c.input.size() - i));
    EXPECT_EQ(sha.hex_digest(), c.digest) << c.input.size() << " bytes";
  }
}

// Each case fixes the picture, its size (kH by kW for portrait), the scan order, mask, colour
// depth, black handling, dither method, threshold, generator seed and recorded digest.
TEST(CodingDigest, ReferenceSidesCodeToTheirRecordedDigests) {
  const std::vector<SideCase> cases = {
      // YMCKO sides.
      {"photo", Picture::photo, kW, kH, kLandscape, nullptr, 5, Black::whiten, -1, 10, 1,
       "58e29d65b5babd54d13d3387916657d4dcc13203eb47a2dd3bd2907c41a05502"},
      {"photo turned, chip, 7 bits", Picture::photo, kW, kH, kLandscapeTurned, &kChip, 7, Black::whiten, -1, 10, 12345,
       "1973b337cd7843ad3acc09c078e66672d6f27058e1b5dd316dbb4b23e1bdcac0"},
      {"photo portrait, band, black kept", Picture::photo, kH, kW, kPortrait, &kPortraitBand, 5, Black::keep, -1, 10, 7,
       "f7c8942e0a3803cbf4ade978047ad3c6a1ff3d27f4589d076af112192b10a665"},
      {"photo portrait turned, 8 bits, no black", Picture::photo, kH, kW, kPortraitTurned, nullptr, 8, Black::none, -1,
       10, 0xFFFFFFFFu, "12725b5d47d62beece3c80155f957fe6be34f0fe6e019d8670b993d4848d22a2"},
      {"photo, threshold 80", Picture::photo, kW, kH, kLandscape, &kStripe, 5, Black::whiten, -1, 80, 99,
       "5f0fc81cda92c2f4380b761269bbbe29be8caf863f1d72d9ed94c8fa4594fabb"},
      {"white", Picture::white, kW, kH, kLandscape, nullptr, 5, Black::whiten, -1, 10, 1,
       "e7224e46856def7c46e62a1f033e2f0a9561248009ef239f09cba5b134bd3626"},
      {"black to K", Picture::black, kW, kH, kLandscape, &kChip, 5, Black::whiten, -1, 10, 1,
       "53395b355f27785ea0dbf9414c94e0209f9dd273ca2ae40019e02cd63e0e537b"},
      {"black in colour, 7 bits", Picture::black, kW, kH, kLandscapeTurned, nullptr, 7, Black::none, -1, 10, 3,
       "c606fb1121be4cb9c4de21b23d64bb86688d27c5791048e7e8b82f5b41055124"},
      {"gradient, stripe", Picture::gradient, kW, kH, kLandscape, &kStripe, 5, Black::whiten, -1, 10, 42,
       "708a7b81c9f2a7aab524426e2900341bba7da4d3637260a0d435c045a8218cb6"},
      {"gradient portrait turned, 7 bits", Picture::gradient, kH, kW, kPortraitTurned, nullptr, 7, Black::whiten, -1,
       10, 42, "e5129ae729b1d61d63c6a51885e8ce63308300971e23e20bb10e33f321b6d072"},
      {"spots, smaller surface, overhang", Picture::spots, kW - 1, kH - 1, kLandscape, &kOverhang, 5, Black::whiten, -1,
       10, 5, "e7337ae7648d32546815e677c26b354dfc4ee0a27d14ff745d281b51b0446c76"},
      {"spots portrait, threshold 9", Picture::spots, kH, kW, kPortrait, nullptr, 7, Black::whiten, -1, 9, 5,
       "9307bfcb20684fee67a5bd7cdbaed86eb55b7163e0a6f6aec42f3199ce724039"},
      // K sides, every halftoning method.
      {"K threshold", Picture::photo, kW, kH, kLandscape, nullptr, 0, Black::none, 0, 10, 1,
       "1ae90bf874e71cee8a24e492ceac0cfe8af8425c77053f03d0f03ffa094f0f7e"},
      {"K ordered 8, chip", Picture::photo, kW, kH, kLandscapeTurned, &kChip, 0, Black::none, 1, 10, 1,
       "40519749262bfdbb47440df019bad936e29cd88e6beb4f27e2df62baff4c1d5f"},
      {"K ordered 8b, portrait", Picture::gradient, kH, kW, kPortrait, &kPortraitBand, 0, Black::none, 2, 10, 1,
       "eda3355b6f4c4a2d803c1cb067aad561597058690de1ac53e0444373c656cd6f"},
      {"K ordered 18, portrait turned", Picture::photo, kH, kW, kPortraitTurned, nullptr, 0, Black::none, 3, 128, 1,
       "0a4c61ad6247e32f651bea4c2c221172f491617c986274d4b3c234470e6d7efa"},
      {"K diffusion, smaller surface", Picture::gradient, kW - 1, kH - 1, kLandscape, &kOverhang, 0, Black::none, 4, 10,
       1, "e20b5a90dd617fdbae04c4eb3c4bebbbe3780b778c330f783a664bcb9af7486a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raster raster = picture(c.picture, c.width, c.height);
    DigestWriter out;
    // The seed is set before the side, so the digest does not depend on the order the cases run
    // in.
    orvena::render::thread_rand_state() = c.seed;
    if (c.dither < 0) {
      code_ymcko_side(out, c, raster);
      // The varnish plane is built on the full kW by kH landscape panel, so it is coded only for
      // masked sides of that width.
      if (c.mask && c.width == kW) code_overlay(out, 0, *c.mask);
    } else {
      code_k_side(out, c, raster);
    }
    // The state the next side starts from: every component took exactly one draw.
    const DWORD state = orvena::render::thread_rand_state();
    BYTE state_bytes[4];
    // Storing the state little-endian makes the four bytes the same on every host.
    orvena::store_le32(state_bytes, state);
    out.sha.update(state_bytes, sizeof state_bytes);
    EXPECT_EQ(out.sha.hex_digest(), c.digest) << "the coded bytes of \"" << c.name << "\" changed";
  }
}

// Each case sharpens one picture at one strength and compares the hash of the whole raster with
// the recorded digest.
TEST(CodingDigest, SharpenedRastersKeepTheirRecordedDigests) {
  struct Case {
    const char* name;
    Picture picture;
    int width, height;
    int strength;
    const char* digest;
  };
  // Strengths from the default to the largest a setting holds (where nearly every moved
  // byte clamps); widths that put the skipped byte columns at and beside the vector
  // edges, down to the smallest raster that has an interior.
  const std::vector<Case> cases = {
      {"photo, 4", Picture::photo, kW, kH, 4, "6a9c77d7c215ff494ec673d2a0df123dec80efa3804c0b7887e47d25b80ccda9"},
      {"photo, 1", Picture::photo, kW, kH, 1, "df92b5ec52baaab6d36a4d10001a204be66de1995e7f40338214cc5a0fb8c4c6"},
      {"photo portrait, 9", Picture::photo, kH, kW, 9,
       "acbd18d0409978c45365ca92c8fe88acf1290cdbdceb35eb7562486a22b9dc27"},
      {"photo, 50", Picture::photo, kW, kH, 50, "17700e48ed4c550a0b5d5a25daf4d2c9166ac1a9ca83c98a3be8b8cbce90936d"},
      {"photo, 85", Picture::photo, kW, kH, 85, "632cb6ebe68ef3b8b43a9fba152647142c712b49b0588abf7b6556739b3c3c2c"},
      {"photo, 255", Picture::photo, kW, kH, 255, "632cb6ebe68ef3b8b43a9fba152647142c712b49b0588abf7b6556739b3c3c2c"},
      {"gradient, 4", Picture::gradient, kW, kH, 4, "30a2ee103a9b589ddcef268aee4104a42c4e3a87d42c546268cc1d8467dd99b2"},
      {"spots, 4, smaller surface", Picture::spots, kW - 1, kH - 1, 4,
       "db6c50895058935948ac397709a551883be3a2ad3262755825f439f3b1f0c557"},
      {"black, 4", Picture::black, kW, kH, 4, "a3a9f63a52a16258fed3b9cccc17e42881c54dcf2623d3ff9ea3870945c47ee2"},
      {"photo 3 x 3, 4", Picture::photo, 3, 3, 4, "e85e746a20e3b4c4701c822325414885456b4830296d8d6ac3fe0ca655d63710"},
      {"photo 5 x 4, 6", Picture::photo, 5, 4, 6, "dd3f13a5b8133db532a4a0903b94a1f2226f3c399c839c0553fc7012e2e001ff"},
      {"photo 6 x 9, 4", Picture::photo, 6, 9, 4, "a3275140db72fa7524958861145445c1b569d64ef3cebdcc77cf0010ea467cc1"},
      {"photo 7 x 5, 200", Picture::photo, 7, 5, 200,
       "c0787f95eb5a399792979ae786ccb81eeb757b302aa6e4bbbca7680ad7092242"},
      {"photo 11 x 6, 4", Picture::photo, 11, 6, 4, "0f188e3c84e5ddb556ad3f9f93bd7eb9912cf3a418d1ea661f9be00caf55742f"},
      {"photo 16 x 7, 4", Picture::photo, 16, 7, 4, "7b2083fcdfd4019e86c9e9f1ddb6b1877e8e6594a1e0cbfefcec701760048a7b"},
      {"photo 17 x 3, 4", Picture::photo, 17, 3, 4, "b21e8719fa77f140f6383ea9550ee7e9b4345b971118c99f157d696470f42e94"},
      {"photo 22 x 8, 4", Picture::photo, 22, 8, 4, "4e119df07b5a1f381c412cbb7015d44b87976fa9c93a90638cc0c926730fb9a1"},
      {"photo 33 x 5, 3", Picture::photo, 33, 5, 3, "0b67d271d6e6b94d1f1373773646abc673661786a9350dec94fcc30c4e75746c"},
      {"photo 2 x 9, 4 (no interior)", Picture::photo, 2, 9, 4,
       "48ad1f24e865d60c37002171a6bb3f6b7e3e1ea3c2bf8562c9b79606a9bd28fa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raster raster = picture(c.picture, c.width, c.height);
    // Sharpening works in place, so the hash covers the raster as sharpen_raster left it.
    ASSERT_TRUE(orvena::render::sharpen_raster(raster.bytes.data(), raster.width, raster.height, c.strength));
    render_test::Sha256 sha;
    sha.update(raster.bytes.data(), raster.bytes.size());
    EXPECT_EQ(sha.hex_digest(), c.digest) << "the sharpened bytes of \"" << c.name << "\" changed";
  }
}
