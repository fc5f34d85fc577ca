// Panel downloads and prints as the bytes of each write, and their failure paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/colour-coder.h"
#include "render/panel-framing.h"

namespace {

// Records every write; fails the write numbered fail_at (1-based) and every later one.
struct Recorder {
  std::vector<std::string> writes;
  int fail_at = 0;

  // With fail_at 0 no write fails. Otherwise a write is refused, and not recorded, once it would
  // become number fail_at or later. With fail_at 2, only the first write is kept.
  static BOOL write(void* context, const BYTE* bytes, DWORD size) {
    auto* self = static_cast<Recorder*>(context);
    if (self->fail_at != 0 && static_cast<int>(self->writes.size()) + 1 >= self->fail_at) return FALSE;
    self->writes.emplace_back(reinterpret_cast<const char*>(bytes), size);
    return TRUE;
  }
  // The recorder is the callback's context, so it must outlive the writer returned here.
  orvena::render::PanelWriter writer() { return {&Recorder::write, this}; }
};

// Codes the two pixel values 0x1B and 0x0D into one colour payload, which the download test
// expects as 0x81 0x1B 0x0D.
orvena::render::PanelPayload two_value_payload() {
  orvena::render::PanelPayload p;
  EXPECT_TRUE(p.allocate(orvena::render::kColourPayloadCapacity));
  orvena::render::ColourCoder coder(p);
  coder.start(0x1B);  // payload bytes that look like ESC and CR do not matter
  coder.add(0x0D);
  coder.finish();
  return p;
}

}  // namespace

TEST(PanelFraming, DownloadIsHeaderBlockAndCrAsThreeWrites) {
  const auto payload = two_value_payload();
  // Big-endian count 3, then count byte 0x81 with value 0x1B, then the lone value 0x0D.
  const std::string block("\x00\x00\x00\x03\x81\x1B\x0D", 7);
  struct Case {
    orvena::render::PanelKind kind;
    int side, panel;
    std::string header;
  };
  // Colour headers use "bGc" and bit headers use "bGm". Both carry side, panel and 1004 640, and
  // the bit header has one more trailing field.
  const std::vector<Case> cases = {
      {orvena::render::PanelKind::colour, 0, 2,
       "\x1b"
       "bGc 0 2 0 0 1004 640 "},
      {orvena::render::PanelKind::colour, 1, 0,
       "\x1b"
       "bGc 1 0 0 0 1004 640 "},
      {orvena::render::PanelKind::bit, 0, 0,
       "\x1b"
       "bGm 0 0 0 0 1004 640 0 "},
      {orvena::render::PanelKind::bit, 1, 1,
       "\x1b"
       "bGm 1 1 0 0 1004 640 0 "},
  };
  for (const auto& c : cases) {
    Recorder rec;
    ASSERT_TRUE(orvena::render::download_panel(rec.writer(), c.side, c.panel, c.kind, payload));
    EXPECT_EQ(rec.writes, (std::vector<std::string>{c.header, block, "\r"}));
  }
}

TEST(PanelFraming, DownloadFailsAtTheFirstFailedWrite) {
  const auto payload = two_value_payload();
  // Failing each of the three writes in turn checks that the download stops at the first failure.
  // For example, fail_at 2 must leave only the header recorded.
  for (int fail_at = 1; fail_at <= 3; ++fail_at) {
    Recorder rec;
    rec.fail_at = fail_at;
    EXPECT_FALSE(orvena::render::download_panel(rec.writer(), 0, 0, orvena::render::PanelKind::colour, payload))
        << fail_at;
    EXPECT_EQ(rec.writes.size(), size_t(fail_at - 1)) << "writes went on after write " << fail_at << " failed";
  }
}

TEST(PanelFraming, PrintWritesPrpOrRefusesWithoutWriting) {
  struct Case {
    int side, panel;
    BOOL ok;
    std::string bytes;
  };
  // Sides 0-1 and panels up to 4 print. Side 2, panel 5 and negative numbers must be refused with
  // nothing written.
  const std::vector<Case> cases = {
      {0, 0, TRUE, "\x1bPrp 0 0\r"}, {1, 4, TRUE, "\x1bPrp 1 4\r"}, {0, 3, TRUE, "\x1bPrp 0 3\r"},
      {2, 0, FALSE, ""},            {0, 5, FALSE, ""},            {-1, 0, FALSE, ""},
      {0, -1, FALSE, ""},
  };
  for (const auto& c : cases) {
    Recorder rec;
    EXPECT_EQ(orvena::render::print_panel(rec.writer(), c.side, c.panel), c.ok) << c.side << " " << c.panel;
    EXPECT_EQ(rec.writes, c.ok ? std::vector<std::string>{c.bytes} : std::vector<std::string>{});
  }
  // A valid print whose single write fails must still return FALSE.
  Recorder failing;
  failing.fail_at = 1;
  EXPECT_FALSE(orvena::render::print_panel(failing.writer(), 0, 4));
}
