// The cardprint command: refusals of bad input that leave the queue untouched,
// previews checked pixel by pixel, and help.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/tests/test-png.h"
#include "platform/spooler/tests/spooler-fixture.h"

using namespace orvena::spooler::testing;

namespace {

namespace fs = std::filesystem;

// cardprint with its error output after its output.
RunResult cardprint(std::vector<std::string> args) {
  // The program path becomes the first argument, as run_program expects a full command line.
  args.insert(args.begin(), CARDPRINT_PROGRAM);
  // Error output follows normal output in run.output, so each test searches a single string for
  // the "cardprint: " messages.
  return run_program(args, {.merge_errors = true});
}

// A PNG of one colour.
void write_solid_png(const std::string& path, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
  ASSERT_TRUE(orvena::testing::write_png(path, width, height, PNG_FORMAT_RGB, pixels.data())) << path;
}

// A preview read back: RGB, rows top-down.
struct Preview {
  int width = 0, height = 0;
  // Holds width * height * 3 bytes; the vector stays empty when read_preview fails.
  std::vector<std::uint8_t> rgb;
  struct Pixel {
    int r, g, b;
    // Pixel holds ints so gtest prints numbers through the operator<< below, not characters; the
    // defaulted == lets EXPECT_EQ compare all three channels.
    bool operator==(const Pixel&) const = default;
  };
  Pixel at(int x, int y) const {
    // Rows are packed top-down. On a 1004-wide preview, pixel (2, 1) starts at byte 3 * (1004 + 2)
    // = 3018.
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // Pixels in the box that are clearly not white.
  int inked(int x0, int y0, int x1, int y1) const {
    // Counts over the half-open box [x0, x1) x [y0, y1). Pure white sums to 765 and is skipped,
    // while an anti-aliased grey of (190, 190, 190) sums to 570 and counts.
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (const Pixel p = at(x, y); p.r + p.g + p.b < 600) ++count;
    return count;
  }
};

std::ostream& operator<<(std::ostream& out, const Preview::Pixel& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

Preview read_preview(const std::string& path) {
  Preview preview;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure the Preview stays empty with width 0, so the callers' size assertions fail before
  // any pixel is read.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return preview;
  // Set after the header is read, this asks libpng to convert whatever the file holds into 8-bit
  // RGB.
  image.format = PNG_FORMAT_RGB;
  preview.width = static_cast<int>(image.width);
  preview.height = static_cast<int>(image.height);
  // PNG_IMAGE_SIZE depends on the format, so it must come after the line above.
  preview.rgb.resize(PNG_IMAGE_SIZE(image));
  // A failed read resets everything, so no half-filled pixels are ever checked.
  if (!png_image_finish_read(&image, nullptr, preview.rgb.data(), 0, nullptr)) preview = Preview{};
  return preview;
}

class CardprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX, giving each test its own folder; TearDown removes the folder
    // and everything in it.
    char name[] = "/tmp/cardprint-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string layout(const std::string& name, const std::string& text) {
    write_file(path(name), text);
    return path(name);
  }
  std::string dir_;
};

// Every item kind on the front, and a yellow back. The preview paints shapes, pictures and text,
// but not the magnetic, chip and raw items, which only the driver handles.
TEST_F(CardprintTest, PreviewDrawsShapesPicturesAndTextButNotWhatTheDriverTakesOut) {
  write_solid_png(path("blue.png"), 10, 10, 0, 0, 255);
  const std::string file = layout("card.json", R"({
    "sides": [{"items": [
      {"rect": [100, 100, 200, 100], "fill": "#FF0000"},
      {"ellipse": [400, 100, 200, 200], "fill": "#00FF00", "stroke": "#000000", "stroke_width": 4},
      {"line": [0, 400, 1003, 400], "stroke": "#000000", "stroke_width": 6},
      {"image": "blue.png", "x": 700, "y": 450, "width": 200, "height": 150, "mode": "coloroncolor"},
      {"text": "HELLO", "x": 100, "y": 480, "font": "DejaVu Sans", "size": 20, "bold": true, "color": "#000000"},
      {"magnetic": 1, "data": "SECRET"},
      {"chip": "contact"},
      {"raw": "\u001bMA\r"}
    ]}, {"items": [{"rect": [0, 0, 1004, 640], "fill": "#FFFF00"}]}]
  })");
  auto run = cardprint({"--preview", path("front.png"), file});
  ASSERT_EQ(run.status, 0) << run.output;
  const Preview front = read_preview(path("front.png"));
  ASSERT_EQ(front.width, 1004);
  ASSERT_EQ(front.height, 640);
  using P = Preview::Pixel;
  // The rectangle [100, 100, 200, 100] covers x 100..299 and y 100..199, so (200, 150) lies inside
  // and (90, 150) lies just left of it.
  EXPECT_EQ(front.at(200, 150), (P{255, 0, 0})) << "inside the rectangle";
  EXPECT_EQ(front.at(90, 150), (P{255, 255, 255})) << "left of the rectangle";
  // The ellipse's box covers x 400..599 and y 100..299. The centre (500, 200) is green, while the
  // box corner (401, 101) lies outside the curve.
  EXPECT_EQ(front.at(500, 200), (P{0, 255, 0})) << "the ellipse's centre";
  EXPECT_EQ(front.at(401, 101), (P{255, 255, 255})) << "the ellipse's corner box, outside the ellipse";
  EXPECT_EQ(front.at(500, 400), (P{0, 0, 0})) << "on the line";
  EXPECT_EQ(front.at(500, 380), (P{255, 255, 255})) << "above the line";
  // The 10 x 10 picture is stretched over x 700..899 and y 450..599, so (910, 525) lies to its
  // right.
  EXPECT_EQ(front.at(800, 525), (P{0, 0, 255})) << "inside the stretched picture";
  EXPECT_EQ(front.at(910, 525), (P{255, 255, 255})) << "right of the picture";
  EXPECT_GT(front.inked(100, 480, 500, 560), 500) << "the text's ink";
  // Nothing in the layout lies above or left of (90, 90), so any ink found there would have to
  // come from a marker item.
  EXPECT_EQ(front.inked(0, 0, 90, 90), 0) << "marker texts reach no preview";

  // Without --side the front is previewed; --side back selects the second side.
  run = cardprint({"--preview", path("back.png"), file, "--side", "back"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_preview(path("back.png")).at(500, 300), (P{255, 255, 0}));
}

TEST_F(CardprintTest, PreviewOfAPortraitCardInMillimetres) {
  const std::string file = layout("portrait.json", R"({"orientation": "portrait", "units": "mm",
    "sides": [{"items": [{"rect": [10, 50, 20, 10], "fill": "#123456"}]}]})");
  const auto run = cardprint({"--preview", path("p.png"), file});
  ASSERT_EQ(run.status, 0) << run.output;
  const Preview preview = read_preview(path("p.png"));
  // Portrait swaps the card's dimensions to 640 wide and 1004 tall.
  ASSERT_EQ(preview.width, 640);
  ASSERT_EQ(preview.height, 1004);
  // 10 mm = 118 px, 50 mm = 591 px; the box spans 236 x 118 pixels.
  EXPECT_EQ(preview.at(118 + 118, 591 + 59), (Preview::Pixel{0x12, 0x34, 0x56}));
  // The box ends 236 pixels from its left edge, so 240 pixels in is past it and white.
  EXPECT_EQ(preview.at(118 + 240, 591 + 59), (Preview::Pixel{255, 255, 255}));
}

TEST_F(CardprintTest, TheSamplesPreview) {
  for (const char* name : {"employee-badge.json", "loyalty-card.json"}) {
    const auto run = cardprint({"--preview", path("sample.png"), std::string(CARDPRINT_SAMPLES) + "/" + name});
    ASSERT_EQ(run.status, 0) << name << ": " << run.output;
    // Width 1004 shows that both samples preview as landscape cards.
    EXPECT_EQ(read_preview(path("sample.png")).width, 1004) << name;
  }
}

TEST_F(CardprintTest, BadInputIsRefusedWithWhereAndWhyAndNothingIsSpooled) {
  // Starts a spooler with the test printers, so queue "Card" exists; the jobs listing at the end
  // proves that no refusal spooled anything.
  Daemon daemon;
  add_test_printers();
  write_file(daemon.path("port-TEST1.hold"), "");  // anything spooled would stay to be seen
  write_solid_png(path("ok.png"), 4, 4, 1, 2, 3);
  write_file(path("text.png"), "not a picture");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Columns count from 1. With one leading space, the missing comma is reported at column 15, the
  // quote that opens "x", and the bad value "ten" at column 21, the quote that opens it. The
  // missing-picture case lists a readable picture first, so every picture is checked before
  // anything prints.
  const std::vector<Case> cases = {
      {{layout("syntax.json", "{\"sides\": [{\"items\": [\n {\"text\": \"A\" \"x\": 1}]}]}")},
       path("syntax.json") + ":2:15: Missing a comma"},
      {{layout("value.json", "{\"sides\": [{\"items\": [\n {\"text\": \"A\", \"x\": \"ten\"}]}]}")},
       path("value.json") + ":2:21: \"x\": must be a number, not a string"},
      {{layout("missing.json", R"({"sides": [{"items": [{"image": "ok.png"}, {"image": "gone.png"}]}]})")},
       "cannot read the picture " + path("gone.png")},
      {{layout("wrong.json", R"({"sides": [{"items": [{"image": "text.png"}]}]})")},
       "the picture " + path("text.png") + " is neither PNG nor JPEG"},
      {{path("ok.png"), path("text.png")}, "the picture " + path("text.png") + " is neither PNG nor JPEG"},
      {{path("nothing.json")}, "cannot read the layout file " + path("nothing.json")},
      {{dir_}, "the layout " + dir_ + " is not a file"},
      // The queue's card settings (the driver's defaults here) come before any drawing.
      {{layout("two.json", R"({"sides": [{"items": []}, {"items": []}]})")},
       "the layout has a back side but queue \"Card\" prints the front only; turn on double_sided with `orvena "
       "settings -P \"Card\" --set double_sided=1`"},
      {{layout("stripe.json", R"({"sides": [{"items": [{"magnetic": 2, "data": "12345"}]}]})")},
       "the layout has magnetic track data but queue \"Card\" does not encode magnetic stripes; turn on "
       "magnetic_encoding with `orvena settings -P \"Card\" --set magnetic_encoding=1`"},
      // Track data the printer would answer with error 103, refused before the queue is asked.
      {{layout("blank.json", R"({"sides": [{"items": [{"magnetic": 1, "data": "ADA LOVELACE"}]}]})")},
       path("blank.json") + ":1:47: \"data\": track 1 cannot take a blank (character 4); it takes only capital "
                            "letters, digits and the signs"},
      {{layout("empty.json", R"({"sides": [{"items": [{"magnetic": 2, "data": ""}]}]})")},
       path("empty.json") + ":1:47: \"data\": is empty, so nothing would be encoded on magnetic track 2"},
  };
  for (const auto& c : cases) {
    // Each case runs against queue "Card" and must exit 1 with a message that begins "cardprint:
    // ".
    std::vector<std::string> args = {"-P", "Card"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = cardprint(args);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cardprint: " + c.says), std::string::npos) << run.output;
  }
  const auto jobs = run_program({ORVENA_CLI, "jobs", "-P", "Card"});
  EXPECT_EQ(jobs.output, "no jobs\n");
}

TEST_F(CardprintTest, HelpShowsTheThreeForms) {
  const auto run = cardprint({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* form : {"cardprint -P QUEUE LAYOUT.json", "cardprint -P QUEUE FRONT.png [BACK.png]",
                           "cardprint --preview OUT.png LAYOUT.json"})
    EXPECT_NE(run.output.find(form), std::string::npos) << run.output;
  // A layout with neither -P nor --preview has nowhere to go, so the command exits 1 and names
  // both options.
  const auto none = cardprint({path("x.json")});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("name a queue with -P QUEUE, or --preview OUT.png"), std::string::npos) << none.output;
}

}  // namespace
