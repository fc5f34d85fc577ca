// Card jobs written by the real driver, drawn through the graphics engine on a queue of a
// real spooler whose test port collects the job stream: the header, the card framing, the
// panels each side gets (decoded and checked against what was drawn), the escapes, and
// the driver's trace lines; a portrait side, the stripe mask of a back side, an overlay
// mask file, the ribbons that are refused, and writes the spooler refuses part-way
// through a page.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cardlang/stream-parse.h"
#include "langmon/tests/langmon-rig.h"
#include "platform/base/byte-order.h"
#include "platform/base/wide-string.h"
#include "platform/gdi/wingdi.h"
#include "platform/registry/registry.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"
#include "render/settings-load.h"
#include "render/tests/driver-package-install.h"
#include "render/tests/image-tools.h"
#include "render/tests/panel-decoder.h"

using namespace orvena::spooler::testing;
using orvena::render::ORVENADATA;

namespace {

constexpr const char16_t* kQueue = u"Orvena";
constexpr int kW = 1004, kH = 640;

// One command of the job stream, with the data block of a download.
struct StreamCommand {
  std::string text;  // "mnemonic p1 p2 ..."
  std::vector<std::uint8_t> block;
};

std::vector<StreamCommand> parse_stream(const std::string& bytes) {
  struct Collect : orvena::cardlang::StreamHandler {
    std::vector<StreamCommand> list;
    void on_command(const orvena::cardlang::CommandHeader& header) override {
      StreamCommand c{std::string(header.mnemonic), {}};
      for (auto p : header.parameters()) c.text += " " + std::string(p);
      list.push_back(std::move(c));
    }
    void on_block_data(std::span<const std::uint8_t> data) override {
      list.back().block.insert(list.back().block.end(), data.begin(), data.end());
    }
    void on_block_end(bool) override {}
    void on_syntax_error(orvena::cardlang::SyntaxFault, const orvena::cardlang::CommandHeader&) override {
      list.push_back({"?", {}});
    }
  } collect;
  orvena::cardlang::StreamParser parser;
  parser.feed(bytes, collect);
  return collect.list;
}

bool starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The commands whose text starts with one of the prefixes, in order.
std::vector<std::string> only(const std::vector<StreamCommand>& commands, std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const auto& c : commands)
    for (const char* p : prefixes)
      if (starts(c.text, p)) {
        out.push_back(c.text);
        break;
      }
  return out;
}

// The decoded download of a panel ("bGc 0 0" for the front's Y ...), or empty.
std::vector<std::uint8_t> panel_values(const std::vector<StreamCommand>& commands, const std::string& head) {
  for (const auto& c : commands) {
    if (!starts(c.text, head.c_str())) continue;
    // The parser hands over the block's data after its count.
    const bool colour = starts(c.text, "bGc");
    auto decoded = colour ? render_test::decode_colour_payload(c.block) : render_test::decode_bit_payload(c.block);
    EXPECT_EQ(decoded.error, "") << head;
    return decoded.values;
  }
  return {};
}

// Pixel index of (x, y) in the printer's order of a landscape side, y counted from the top.
std::size_t scan_index(int x, int y) { return static_cast<std::size_t>(kW - 1 - x) * kH + y; }
bool plane_bit(const std::vector<std::uint8_t>& plane, std::size_t i) { return (plane[i / 8] >> (i % 8)) & 1; }

void fill(HDC dc, int x, int y, int w, int h, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, x, y, w, h, PATCOPY);
  SelectObject(dc, old);
  DeleteObject(brush);
}

class DriverJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new Daemon(DaemonOptions{{}, {}, render_test::install_orvena_driver});
    HANDLE h = add_printer(kQueue, u"TEST2", render_test::kOrvenaTestDriver);
    ASSERT_NE(h, nullptr) << "AddPrinterW failed: " << GetLastError();
    ClosePrinter(h);
    // Our own reference keeps the driver, and so its trace channel, between documents.
    module_ = dlopen(ORVENA_DRIVER_PACKAGE "/liborvenadrv.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    trace_ = new langmon_test::TraceLog("Orvena Renderer");
  }
  static void TearDownTestSuite() {
    delete trace_;
    trace_ = nullptr;
    if (module_) dlclose(module_);
    module_ = nullptr;
    delete daemon_;
    daemon_ = nullptr;
  }

  // The driver's defaults with a YMCKO ribbon on both sides, every black to the K panel,
  // no sharpening (so that panel values can be predicted), single-sided.
  static ORVENADATA settings() {
    ORVENADATA s{};
    wide_copy(s.PrinterName, MAX_PATH, kQueue);
    orvena::render::Load_Default(&s);
    s.TypeOfRibbon = s.TypeOfRibbonRecto = s.TypeOfRibbonVerso = orvena::render::kRibbonYmcko;
    s.BlackMode[0] = s.BlackMode[1] = orvena::render::kBlackAll;
    s.Sharpness[0] = s.Sharpness[1] = 0;
    return s;
  }
  static void store(const ORVENADATA& s) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kQueue, &h, &all));
    EXPECT_EQ(SetPrinterDataW(h, u"OrvenaData", REG_BINARY, reinterpret_cast<const BYTE*>(&s), sizeof s), 0u);
    ClosePrinter(h);
  }

  struct Job {
    bool started = false;
    std::string bytes;
    std::vector<StreamCommand> commands;
    std::string trace;  // the driver's lines of this job
  };

  // Prints `pages` pages, draw(dc, page) drawing each; returns what reached the port.
  // With a failing page, that page's end must fail and the document is aborted there,
  // as an application does. `devmode` is the application's (nullptr: the queue's).
  static Job print(const ORVENADATA& s, int pages, const std::function<void(HDC, int)>& draw = {},
                   int failing_page = -1, const DEVMODEW* devmode = nullptr) {
    store(s);
    std::remove(daemon_->path("port-TEST2.out").c_str());
    const std::size_t mark = trace_->text().size();
    const int disabled = trace_->count("DrvDisablePDEV() done");  // the last line of a DC's life
    Job job;
    HDC dc = CreateDCW(nullptr, kQueue, nullptr, devmode);
    EXPECT_NE(dc, nullptr);
    if (!dc) return job;
    DOCINFOW doc{sizeof(DOCINFOW), u"driver job", nullptr, nullptr, 0};
    const int id = StartDocW(dc, &doc);
    job.started = id > 0;
    job_ = DWORD(id);
    bool aborted = false;
    if (job.started) {
      for (int page = 0; page < pages && !aborted; ++page) {
        EXPECT_GT(StartPage(dc), 0);
        if (draw) draw(dc, page);
        if (page != failing_page) {
          EXPECT_GT(EndPage(dc), 0) << "page " << page;
          continue;
        }
        EXPECT_EQ(EndPage(dc), SP_ERROR) << "page " << page << " did not fail";
        EXPECT_GT(AbortDoc(dc), 0);
        aborted = true;
      }
      if (!aborted) {
        EXPECT_GT(EndDoc(dc), 0);
      }
    }
    DeleteDC(dc);
    if (job.started) {
      EXPECT_TRUE(wait_until([&] { return job_gone(kQueue, DWORD(id)); }))
          << "job " << id << (aborted ? " was left in the queue" : " never printed");
      if (!aborted) job.bytes = read_file(daemon_->path("port-TEST2.out"));
      job.commands = parse_stream(job.bytes);
    }
    EXPECT_TRUE(trace_->wait_for("DrvDisablePDEV() done", disabled + 1)) << "the driver's trace did not arrive";
    job.trace = trace_->text().substr(mark);
    return job;
  }

  static Daemon* daemon_;
  static DWORD job_;  // the job of the document being printed
  static void* module_;
  static langmon_test::TraceLog* trace_;
};

Daemon* DriverJob::daemon_ = nullptr;
DWORD DriverJob::job_ = 0;
void* DriverJob::module_ = nullptr;
langmon_test::TraceLog* DriverJob::trace_ = nullptr;

TEST_F(DriverJob, TheHeaderFollowsTheSettingsAndStopsAtTheFirstRefusal) {
  struct Case {
    const char* name;
    std::function<void(ORVENADATA&)> change;
    std::vector<std::string> header;  // empty: the document fails
    const char* trace;
  };
  const Case cases[] = {
      {"defaults",
       [](ORVENADATA&) {},
       {"pSTF 1", "pSCc 0 15 15", "pSBc 0 5", "pSTO 0 0", "pSVc 0 5"},
       "DrvStartDoc() returns TRUE"},
      {"magnetic head first",
       [](ORVENADATA& s) { s.Flags |= orvena::render::kFlagMagnetic | orvena::render::kFlagMagneticEnable; },
       {"pSMC 1", "pSTF 1", "pSCc 0 15 15", "pSBc 0 5", "pSTO 0 0", "pSVc 0 5"},
       "DrvStartDoc() returns TRUE"},
      {"double-sided, no overlay on the back, black capped",
       [](ORVENADATA& s) {
         s.Flags |= orvena::render::kFlagDoubleSided;
         s.OverlayMode[1] = orvena::render::kOverlayNone;
         s.BlackSensibility[1] = 30;
       },
       {"pSTF 1", "pSCc 0 15 15", "pSBc 0 5", "pSTO 0 0", "pSVc 0 5", "pSCc 1 15 15", "pSBc 1 15", "pSTO 1 2",
        "pSVc 1 5"},
       "pPDev->SensibilityKVerso = 30"},
      {"front luminosity 21",
       [](ORVENADATA& s) { s.Luminosity[0] = 21; },
       {},
       "DrvStartDoc() returns FALSE: Write_Luminosity_Contrast - 21 15"},
      {"back contrast 21",
       [](ORVENADATA& s) {
         s.Flags |= orvena::render::kFlagDoubleSided;
         s.Contrast[1] = 21;
       },
       {},
       "DrvStartDoc() returns FALSE: Write_Luminosity_Contrast - 15 21"},
      {"polish 11",
       [](ORVENADATA& s) { s.PolishSensibility[0] = 11; },
       {},
       "DrvStartDoc() returns FALSE: Write_Polish_Sensibility"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ORVENADATA s = settings();
    c.change(s);
    Job job = print(s, 1);
    EXPECT_EQ(job.started, !c.header.empty());
    EXPECT_NE(job.trace.find(c.trace), std::string::npos) << job.trace;
    if (c.header.empty()) {
      EXPECT_EQ(job.trace.find("Write_Black_Sensibility"), std::string::npos) << "the header went on";
      continue;
    }
    std::vector<std::string> header;
    for (std::size_t i = 0; i < c.header.size() && i < job.commands.size(); ++i) header.push_back(job.commands[i].text);
    EXPECT_EQ(header, c.header);
  }
}

TEST_F(DriverJob, TheCardStartTakesTheFeedAndOutputCodes) {
  struct Case {
    DWORD feed;  // Flags & 3
    BYTE output;
    const char* command;
  };
  const Case cases[] = {
      {3, 0, "pSCIO 9 0"}, {2, 0, "pSCIO 0 0"}, {1, 1, "pSCIO 1 1"}, {3, 3, "pSCIO 9 9"}, {3, 2, "pSCIO 9 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ORVENADATA s = settings();
    s.Flags = (s.Flags & ~orvena::render::kFlagFeedMask) | c.feed;
    s.OutputType = c.output;
    Job job = print(s, 1);
    const std::vector<std::string> framing = only(job.commands, {"pSCIO", "mCM"});
    const std::vector<std::string> end =
        c.output == 2 ? std::vector<std::string>{"mCM 5 6"} : std::vector<std::string>{"mCM 5 2", "mCM 2 7"};
    std::vector<std::string> expected = {c.command, "mCM 1 2", "mCM 2 5"};
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(framing, expected);
  }
}

TEST_F(DriverJob, ThreePagesDoubleSidedMakeTwoCardsAndTheLastEndsAtTheDocumentEnd) {
  ORVENADATA s = settings();
  s.Flags |= orvena::render::kFlagDoubleSided;
  Job job = print(s, 3);
  const std::vector<std::string> expected = {
      "pSCIO 9 0", "mCM 1 2", "mCM 2 5", "Prp 0 4",                         // card 1 front
      "mCM 5 2",   "mRp 1",   "mCM 2 5", "Prp 1 4", "mCM 5 2", "mCM 2 7",   // its back, out
      "pSCIO 9 0", "mCM 1 2", "mCM 2 5", "Prp 0 4", "mCM 5 2", "mCM 2 7"};  // card 2, ended by EndDoc
  EXPECT_EQ(only(job.commands, {"pSCIO", "mCM", "mRp", "Prp", "bG"}), expected);
  EXPECT_NE(job.trace.find("OUTPUT DEFERRED: DoubleSide FrontFace YMCKO"), std::string::npos);
  EXPECT_NE(job.trace.find("OUTPUT DONE: DoubleSide BackFace YMCKO"), std::string::npos);
}

TEST_F(DriverJob, TrackTextBecomesTrackCommandsAfterTheCardStart) {
  struct Case {
    std::vector<std::u16string> texts;  // drawn on the front
    std::vector<std::string> tracks;    // the magnetic commands between the card start and the panels
  };
  const Case cases[] = {
      {{u"{1ABC}", u"{3XYZ}"}, {"eMb 1 ABC", "eMb 3 XYZ", "eMw 0"}},
      {{u"{2123}"}, {"eMb 2 123", "eMw 2"}},
      {{u"{1A}", u"{2B}", u"{3C}"}, {"eMb 1 A", "eMb 2 B", "eMb 3 C", "eMw 0"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tracks));
    ORVENADATA s = settings();
    s.Flags |= orvena::render::kFlagMagnetic | orvena::render::kFlagMagneticEnable;
    Job job = print(s, 1, [&](HDC dc, int) {
      int y = 10;
      for (const auto& t : c.texts) TextOutW(dc, 10, y += 40, t.c_str(), int(t.size()));
    });
    std::vector<std::string> expected = {"mCM 2 5"};
    expected.insert(expected.end(), c.tracks.begin(), c.tracks.end());
    expected.push_back("Prp 0 4");
    EXPECT_EQ(only(job.commands, {"mCM 2 5", "eM", "Prp"}), expected);
  }
}

TEST_F(DriverJob, PanelsCarryWhatWasDrawn) {
  // Page 1: magenta and black squares; page 2: a yellow square on a device whose M panel
  // was used, so M goes out again, all zero; page 3: white, Y and M still go out (their
  // flags stay for the device's life), K does not.
  ORVENADATA s = settings();
  Job job = print(s, 3, [](HDC dc, int page) {
    if (page == 0) {
      fill(dc, 100, 50, 100, 100, RGB(255, 0, 255));
      fill(dc, 400, 300, 50, 40, RGB(0, 0, 0));
    } else if (page == 1) {
      fill(dc, 600, 100, 80, 60, RGB(255, 255, 0));
    }
  });
  const std::vector<std::string> panels = only(job.commands, {"bG", "Prp"});
  const std::vector<std::string> expected = {
      "bGc 0 1 0 0 1004 640", "Prp 0 1", "bGm 0 0 0 0 1004 640 0", "Prp 0 3", "Prp 0 4",   // card 1
      "bGc 0 0 0 0 1004 640", "Prp 0 0", "bGc 0 1 0 0 1004 640",   "Prp 0 1", "Prp 0 4",   // card 2
      "bGc 0 0 0 0 1004 640", "Prp 0 0", "bGc 0 1 0 0 1004 640",   "Prp 0 1", "Prp 0 4"};  // card 3: Y, M stay
  EXPECT_EQ(panels, expected);

  // The decoded panels of card 1 and 2 against the squares, pixel by pixel.
  std::vector<std::ptrdiff_t> starts_at;
  for (std::size_t i = 0; i < job.commands.size(); ++i)
    if (starts(job.commands[i].text, "pSCIO")) starts_at.push_back(std::ptrdiff_t(i));
  ASSERT_EQ(starts_at.size(), 3u);
  const std::vector<StreamCommand> card1(job.commands.begin() + starts_at[0], job.commands.begin() + starts_at[1]);
  const std::vector<StreamCommand> card2(job.commands.begin() + starts_at[1], job.commands.begin() + starts_at[2]);
  const auto magenta = panel_values(card1, "bGc 0 1");
  const auto black = panel_values(card1, "bGm 0 0");
  const auto yellow = panel_values(card2, "bGc 0 0");
  const auto magenta2 = panel_values(card2, "bGc 0 1");
  ASSERT_EQ(magenta.size(), std::size_t(kW * kH));
  ASSERT_EQ(black.size(), std::size_t(kW * kH / 8));
  ASSERT_EQ(yellow.size(), std::size_t(kW * kH));
  ASSERT_EQ(magenta2.size(), std::size_t(kW * kH));
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = scan_index(x, y);
      const bool in_magenta = x >= 100 && x < 200 && y >= 50 && y < 150;
      const bool in_black = x >= 400 && x < 450 && y >= 300 && y < 340;
      const bool in_yellow = x >= 600 && x < 680 && y >= 100 && y < 160;
      wrong += magenta[i] != (in_magenta ? 31 : 0);
      wrong += plane_bit(black, i) != in_black;
      wrong += yellow[i] != (in_yellow ? 31 : 0);
      wrong += magenta2[i] != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_NE(job.trace.find("DrvSendPage(FRONT): ribbon YMCKO, black mode ALL, card GEN, ovlmask 0, pixmask 0, dir "
                           "LANDSCAPE"),
            std::string::npos)
      << job.trace;
  EXPECT_NE(job.trace.find("OUTPUT DONE: MonoSide FrontFace YMCKO"), std::string::npos);
}

TEST_F(DriverJob, EachRibbonGetsItsPanelsAndItsEndOfSide) {
  struct Case {
    WORD ribbon;
    BYTE overlay;  // the overlay setting
    WORD rotate;
    std::vector<std::string> panels;
    const char* done;
  };
  const Case cases[] = {
      {orvena::render::kRibbonK,
       0,
       0,
       {"bGm 0 0 0 0 1004 640 0", "Prp 0 3", "mCM 5 2"},
       "OUTPUT DONE: MonoSide FrontFace K"},
      {orvena::render::kRibbonKo,
       0,
       0,
       {"bGm 0 0 0 0 1004 640 0", "Prp 0 3", "Prp 0 4", "mCM 5 2"},
       "OUTPUT DONE: MonoSide Mode FrontFace KO"},
      {orvena::render::kRibbonKo,
       orvena::render::kOverlayNone,
       1,
       {"bGm 0 0 0 0 1004 640 0", "Prp 0 3", "Prp 0 4", "mCM 5 2"},
       "OUTPUT DONE: MonoSide Mode FrontFace KO"},
      {orvena::render::kRibbonYmcko,
       orvena::render::kOverlayNone,
       1,
       {"bGm 0 0 0 0 1004 640 0", "Prp 0 3", "mCM 5 2"},
       "OUTPUT DONE: MonoSide FrontFace YMCKO"},
      {orvena::render::kRibbonYmc,
       0,
       0,
       {"bGc 0 0 0 0 1004 640", "Prp 0 0", "bGc 0 1 0 0 1004 640", "Prp 0 1", "bGc 0 2 0 0 1004 640", "Prp 0 2"},
       "TypeOfRibbon is RIBONFW_YMC ???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    ORVENADATA s = settings();
    s.TypeOfRibbon = s.TypeOfRibbonRecto = c.ribbon;
    s.OverlayMode[0] = c.overlay;
    s.Rotate180[0] = c.rotate;
    Job job = print(s, 1, [](HDC dc, int) { fill(dc, 200, 100, 100, 50, RGB(0, 0, 0)); });
    EXPECT_EQ(only(job.commands, {"bG", "Prp", "mCM 5"}), c.panels);
    EXPECT_NE(job.trace.find(c.done), std::string::npos) << job.trace;
    if (c.ribbon == orvena::render::kRibbonYmc) continue;
    // The black square in the K panel, in the scan order of the turn.
    const auto black = panel_values(job.commands, "bGm 0 0");
    ASSERT_EQ(black.size(), std::size_t(kW * kH / 8));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int r = kH - 1 - y;
        const std::size_t i = c.rotate ? std::size_t(x) * kH + r : scan_index(x, y);
        wrong += plane_bit(black, i) != (x >= 200 && x < 300 && y >= 100 && y < 150);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(DriverJob, TheContactAreaKeepsColourOffTheChipAndCutsTheOverlay) {
  ORVENADATA s = settings();
  s.CardType = orvena::render::kCardContact;  // overlay DFLT becomes ISO on a contact card
  Job job = print(s, 1, [](HDC dc, int) { fill(dc, 0, 0, kW, kH, RGB(0, 255, 255)); });  // cyan all over
  const auto cyan = panel_values(job.commands, "bGc 0 2");
  const auto overlay = panel_values(job.commands, "bGm 0 1");
  ASSERT_EQ(cyan.size(), std::size_t(kW * kH));
  ASSERT_EQ(overlay.size(), std::size_t(kW * kH / 8));
  // Thousandths of an inch 314-866 across, 964-1456 down: pixels 103-269, memory rows 289-437.
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int r = kH - 1 - y;
      const bool inside = x >= 103 && x <= 269 && r >= 289 && r <= 437;
      const std::size_t i = scan_index(x, y);
      wrong += cyan[i] != (inside ? 0 : 31);
      wrong += plane_bit(overlay, i) == inside;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_NE(job.trace.find("ovlmask 1, pixmask 1"), std::string::npos) << job.trace;
}

TEST_F(DriverJob, EscapesAnswerAsTheirTableSays) {
  ORVENADATA s = settings();
  struct Query {
    DWORD code;
    int result;
  };
  const Query queries[] = {{8, 1}, {17, 1}, {19, 1}, {25, 0}, {38, 0}, {2049, 0}, {4115, 0}, {4117, 0}, {77, 0}};
  struct Pass {
    std::string input;
    int result;
  };
  const Pass passes[] = {
      {std::string("\x05\x00", 2) + "abc", 0},         // count above the bytes given
      {std::string("\x00\x00", 2) + "ZZ", 0},          // zero count
      {std::string("\x02\x00", 2), 0},                 // nothing after the count
      {std::string("\x02\x00", 2) + "AB", 2},          // written
      {std::string("\x06\x00", 2) + "\x1BMZ 7\r", 6},  // a whole command of the application's own
  };
  std::vector<int> query_results, pass_results;
  int copies = 0, copy_result = 0;
  Job job = print(s, 1, [&](HDC dc, int) {
    for (const Query& q : queries)
      query_results.push_back(ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&q.code), 0, nullptr));
    for (const Pass& p : passes)
      pass_results.push_back(ExtEscape(dc, PASSTHROUGH, int(p.input.size()), p.input.data(), 0, nullptr));
    const DWORD three = 3;
    copy_result = ExtEscape(dc, 17, 4, reinterpret_cast<LPCSTR>(&three), 4, reinterpret_cast<LPSTR>(&copies));
  });
  for (std::size_t i = 0; i < std::size(queries); ++i)
    EXPECT_EQ(query_results.at(i), queries[i].result) << "code " << queries[i].code;
  for (std::size_t i = 0; i < std::size(passes); ++i) EXPECT_EQ(pass_results.at(i), passes[i].result) << "pass " << i;
  EXPECT_EQ(copy_result, 1);
  EXPECT_EQ(copies, 3);
  EXPECT_NE(job.bytes.find("AB\x1BMZ 7\r"), std::string::npos)
      << "the pass-through bytes are not in the job: " << job.bytes.substr(0, 120);
  EXPECT_NE(job.trace.find("cjIn too small (5) OR wCount is zero/too big 5)"), std::string::npos);
  EXPECT_NE(job.trace.find("POSTSCRIPT_IDENTIFY unsupported"), std::string::npos);
}

// A landscape panel's pixels inside an inclusive rectangle of columns and memory rows
// read as expected: the wrong pixels of a colour panel (not 0 inside, not `outside`
// outside) and of an overlay plane (varnish only outside, or only inside).
struct AreaCheck {
  int left, right, top, bottom;
  bool inside(int x, int r) const { return x >= left && x <= right && r >= top && r <= bottom; }
  int wrong_colour(const std::vector<std::uint8_t>& panel, int outside) const {
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) wrong += panel[scan_index(x, y)] != (inside(x, kH - 1 - y) ? 0 : outside);
    return wrong;
  }
  int wrong_overlay(const std::vector<std::uint8_t>& plane, bool varnish_inside = false) const {
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        wrong += plane_bit(plane, scan_index(x, y)) != (inside(x, kH - 1 - y) == varnish_inside);
    return wrong;
  }
};

TEST_F(DriverJob, TheBackOfAStripeCardKeepsColourOffTheStripeAndCutsTheOverlay) {
  ORVENADATA s = settings();
  s.Flags |= orvena::render::kFlagDoubleSided;
  s.CardType = orvena::render::kCardMag;                                                 // overlay DFLT becomes MAGN
  Job job = print(s, 2, [](HDC dc, int) { fill(dc, 0, 0, kW, kH, RGB(0, 255, 255)); });  // cyan all over
  EXPECT_NE(job.trace.find("DrvSendPage(BACK): ribbon YMCKO, black mode ALL, card MAG, ovlmask 1, pixmask 1"),
            std::string::npos)
      << job.trace;
  // Thousandths of an inch 0-3375 across, 1456-1968 down: pixels 9-1022 (the card ends at
  // 1003), memory rows 436-591.
  const AreaCheck stripe{9, 1022, 436, 591};
  const auto cyan = panel_values(job.commands, "bGc 1 2");
  const auto overlay = panel_values(job.commands, "bGm 1 1");
  ASSERT_EQ(cyan.size(), std::size_t(kW * kH));
  ASSERT_EQ(overlay.size(), std::size_t(kW * kH / 8));
  EXPECT_EQ(stripe.wrong_colour(cyan, 31), 0);
  EXPECT_EQ(stripe.wrong_overlay(overlay), 0);
  // The front of the same card is not masked: its overlay cuts the same stripe (MAGN)
  // but its colour covers the whole card.
  EXPECT_NE(job.trace.find("DrvSendPage(FRONT): ribbon YMCKO, black mode ALL, card MAG, ovlmask 0, pixmask 0"),
            std::string::npos);
  EXPECT_EQ(AreaCheck({0, -1, 0, -1}).wrong_colour(panel_values(job.commands, "bGc 0 2"), 31), 0);
  EXPECT_EQ(stripe.wrong_overlay(panel_values(job.commands, "bGm 0 1")), 0);
}

// A 1004 x 640 mask file of 1 bit per pixel: a 0 bit (varnish) inside the rectangle of
// columns and memory rows (file rows are bottom-up, as memory rows), 1 elsewhere.
std::vector<unsigned char> mask_file(const AreaCheck& varnish) {
  constexpr int kStride = (kW + 31) / 32 * 4;
  std::vector<unsigned char> f(62 + std::size_t(kStride) * kH, 0);
  auto le32 = [&](std::size_t at, std::uint32_t v) { orvena::store_le32(f.data() + at, v); };
  f[0] = 'B';
  f[1] = 'M';
  le32(2, std::uint32_t(f.size()));
  le32(10, 62);
  le32(14, 40);
  le32(18, kW);
  le32(22, kH);
  f[26] = 1;  // planes
  f[28] = 1;  // bits per pixel
  le32(34, std::uint32_t(kStride) * kH);
  le32(46, 2);
  f[58] = f[59] = f[60] = 255;  // palette: black, white
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x)
      if (!varnish.inside(x, r))
        f[62 + std::size_t(r) * kStride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return f;
}

TEST_F(DriverJob, AnOverlayMaskFileVarnishesWhereItsBitsAreClear) {
  const AreaCheck varnish{300, 499, 100, 199};
  const std::string path = daemon_->path("front-mask.bmp");
  render_test::write_file(path, mask_file(varnish));
  struct Case {
    const char* name;
    std::string mask;
    std::vector<std::string> overlay;  // the overlay commands of the side
    const char* trace;
  };
  const Case cases[] = {
      {"mask read", path, {"bGm 0 1 0 0 1004 640 0", "Prp 0 4"}, "DrvSendPage() returns OK"},
      // On a fresh device no side printed an overlay before: the side goes on without one.
      {"mask missing", daemon_->path("no-such-mask.bmp"), {}, "not read: no overlay mask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kQueue, &h, &all));
    const std::u16string value = utf8_to_utf16(c.mask);
    EXPECT_EQ(SetPrinterDataW(h, u"overlay_mask_front", REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              DWORD((value.size() + 1) * sizeof(char16_t))),
              0u);
    ClosePrinter(h);
    ORVENADATA s = settings();
    s.OverlayMode[0] = orvena::render::kOverlayBitmap;
    Job job = print(s, 1, [](HDC dc, int) { fill(dc, 0, 0, kW, kH, RGB(255, 255, 0)); });
    EXPECT_EQ(only(job.commands, {"bGm 0 1", "Prp 0 4"}), c.overlay);
    EXPECT_NE(job.trace.find(c.trace), std::string::npos) << job.trace;
    if (!c.overlay.empty()) {
      EXPECT_EQ(varnish.wrong_overlay(panel_values(job.commands, "bGm 0 1"), true), 0);
    }
  }
}

TEST_F(DriverJob, APortraitSideIsScannedRowByRowFromTheTop) {
  DEVMODEW portrait{};
  portrait.dmSize = sizeof portrait;
  portrait.dmFields = DM_ORIENTATION;
  portrait.dmOrientation = DMORIENT_PORTRAIT;
  ORVENADATA s = settings();
  // A black bar near the top of the portrait card, 100 x 20 pixels from (50, 30).
  Job job = print(
      s, 1, [](HDC dc, int) { fill(dc, 50, 30, 100, 20, RGB(0, 0, 0)); }, -1, &portrait);
  EXPECT_NE(job.trace.find("ovlmask 0, pixmask 0, dir PORTRAIT"), std::string::npos) << job.trace;
  EXPECT_NE(job.trace.find("portrait\n"), std::string::npos);
  EXPECT_NE(job.trace.find("OUTPUT DONE: MonoSide FrontFace YMCKO"), std::string::npos);
  const auto black = panel_values(job.commands, "bGm 0 0");
  ASSERT_EQ(black.size(), std::size_t(kW * kH / 8));
  // Rows from the top (the last memory row first), each from the left: pixel y * 640 + x.
  int wrong = 0;
  for (int y = 0; y < kW; ++y)
    for (int x = 0; x < kH; ++x)
      wrong += plane_bit(black, std::size_t(y) * kH + x) != (x >= 50 && x < 150 && y >= 30 && y < 50);
  EXPECT_EQ(wrong, 0);
}

TEST_F(DriverJob, RibbonsWithoutPanelCodingFailThePageAfterTheCardStartAndLeaveNothingQueued) {
  struct Case {
    WORD ribbon;
    const char* name;  // as the page's trace names it
  };
  const Case cases[] = {{orvena::render::kRibbonYmckok, "YMCKOK"}, {3, "???"}, {4, "???"}, {6, "???"}, {7, "???"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ribbon);
    ORVENADATA s = settings();
    s.TypeOfRibbon = s.TypeOfRibbonRecto = c.ribbon;
    Job job = print(
        s, 1, [](HDC dc, int) { fill(dc, 200, 100, 100, 50, RGB(0, 0, 255)); }, 0);
    const std::string page = std::string("DrvSendPage(FRONT): ribbon ") + c.name + ", black mode ALL";
    const std::size_t at = job.trace.find(page);
    EXPECT_NE(at, std::string::npos) << job.trace;
    EXPECT_NE(job.trace.find("<FF0000>DrvSendPage() returns FALSE\n", at), std::string::npos) << job.trace;
    EXPECT_EQ(job.trace.find("OUTPUT DONE"), std::string::npos);
    EXPECT_NE(job.trace.find("DrvEndDoc()", at), std::string::npos) << "the aborted document did not end";
  }
}

// The spooler refusing a write part-way through a page (its test fault switch, set in
// this printing process's environment, counts the job's bytes): the page fails with
// the trace line of the panel command whose write was refused, the application aborts
// the document, and nothing of it is left in the queue. The byte counts come from the
// same page printed whole: a header refused outright, or a payload part-way through.
TEST_F(DriverJob, AWriteRefusedPartWayThroughAPageFailsItAndNothingIsLeftQueued) {
  const ORVENADATA s = settings();
  auto draw = [](HDC dc, int) {
    fill(dc, 100, 100, 400, 300, RGB(40, 120, 200));  // Y, M and C
    fill(dc, 600, 100, 100, 50, RGB(0, 0, 0));        // K
  };
  // Each print on a thread of its own: the colour dither's generator starts afresh per
  // thread, so every print codes the same bytes.
  auto print_on_new_thread = [&](int failing_page) {
    Job job;
    std::thread([&] { job = print(s, 1, draw, failing_page); }).join();
    return job;
  };
  const Job whole = print_on_new_thread(-1);
  ASSERT_FALSE(whole.bytes.empty()) << "the page printed whole gave no job";
  struct Case {
    const char* command;   // where the refused write starts
    std::size_t accepted;  // bytes of it taken before the refusal
    const char* failure;
  };
  const Case cases[] = {
      {"bGc 0 0 ", 0, "download Y"},   {"bGc 0 1 ", 100, "download M"}, {"Prp 0 1", 0, "print M"},
      {"bGc 0 2 ", 100, "download C"}, {"bGm 0 0 ", 100, "download K"}, {"Prp 0 4", 0, "print O"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const std::size_t at = whole.bytes.find(std::string("\x1b") + c.command);
    ASSERT_NE(at, std::string::npos) << c.command << " is not in the page printed whole";
    struct FaultSwitch {
      explicit FaultSwitch(std::size_t after) { setenv("ORVENA_WRITE_FAULT_AFTER", std::to_string(after).c_str(), 1); }
      ~FaultSwitch() { unsetenv("ORVENA_WRITE_FAULT_AFTER"); }
    } fault(at + c.accepted);
    const Job job = print_on_new_thread(0);  // fails the page, aborts the document, waits until the job is gone
    EXPECT_TRUE(job.started);
    const std::string line = std::string("<FF0000><b>DrvSendPage() returns FALSE: ") + c.failure + "\n";
    const std::size_t failed = job.trace.find(line);
    EXPECT_NE(failed, std::string::npos) << job.trace;
    EXPECT_EQ(job.trace.find("OUTPUT DONE"), std::string::npos) << "the card was finished";
    EXPECT_NE(job.trace.find("DrvEndDoc()", failed), std::string::npos) << "the aborted document did not end";
  }
}

}  // namespace
