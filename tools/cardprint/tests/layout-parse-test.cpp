// The layout reader: what a well-formed layout becomes, and refusals that name the
// file, line, column and key for syntax errors and for wrong values alike.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/cardprint/card-layout.h"
#include "tools/cardprint/card-picture.h"

namespace orvena::cardprint {
namespace {

// Millimetres become card pixels at 300 dpi: 2 mm gives 23.6, rounded to 24; 25.4 mm gives 300;
// 12.7 mm gives 150; 0.254 mm gives 3. Font sizes stay in points. Portrait makes the card 640 x
// 1004.
TEST(LayoutParse, EveryItemKindWithDefaultsAndMillimetres) {
  const std::string text = R"({
  "document": "Badge", "orientation": "portrait", "units": "mm",
  "sides": [
    {"items": [
      {"image": "pics/photo.jpg", "x": 2, "y": 4, "width": 20, "height": 25.4, "mode": "coloroncolor"},
      {"text": "Ada", "x": 10, "y": 10, "font": "DejaVu Sans", "size": 12, "bold": true, "color": "#FF8000"},
      {"rect": [0, 0, 25.4, 12.7], "fill": "#00ff00"},
      {"ellipse": [1, 1, 2, 2], "stroke": "#000000", "stroke_width": 0.254},
      {"line": [0, 0, 25.4, 0]}
    ]},
    {"items": [
      {"magnetic": 2, "data": "1234567890"},
      {"chip": "contactless"},
      {"raw": "\u001bMA\r\u00ff"}
    ]}
  ]
})";
  CardLayout layout;
  std::string error;
  // "badge.json" is the name used in messages, and "/cards" is the folder that relative picture
  // paths are joined to, as the path check below shows.
  ASSERT_TRUE(parse_layout(text, "badge.json", "/cards", layout, error)) << error;
  EXPECT_EQ(layout.document, "Badge");
  EXPECT_FALSE(layout.landscape);
  EXPECT_EQ(layout.width(), 640);
  EXPECT_EQ(layout.height(), 1004);
  ASSERT_EQ(layout.sides.size(), 2u);
  const auto& front = layout.sides[0].items;
  ASSERT_EQ(front.size(), 5u);
  const auto& image = std::get<ImageItem>(front[0]);
  EXPECT_EQ(image.path, "/cards/pics/photo.jpg");
  EXPECT_EQ(image.x, 24);  // 2 mm at 300 dpi
  EXPECT_EQ(image.height, 300);
  EXPECT_EQ(image.mode, StretchMode::coloroncolor);
  const auto& text_item = std::get<TextItem>(front[1]);
  EXPECT_EQ(text_item.font, "DejaVu Sans");
  EXPECT_EQ(text_item.size, 12);  // points are not card units
  EXPECT_TRUE(text_item.bold);
  EXPECT_FALSE(text_item.italic);
  EXPECT_EQ(text_item.color, (Colour{255, 128, 0}));
  const auto& rect = std::get<ShapeItem>(front[2]);
  EXPECT_EQ(rect.kind, ShapeItem::Kind::rect);
  EXPECT_EQ(rect.width, 300);
  EXPECT_EQ(rect.height, 150);
  EXPECT_EQ(rect.fill, (Colour{0, 255, 0}));
  // A rectangle with no stroke has none, while a line with no stroke is black.
  EXPECT_FALSE(rect.stroke.has_value());
  const auto& ellipse = std::get<ShapeItem>(front[3]);
  EXPECT_EQ(ellipse.kind, ShapeItem::Kind::ellipse);
  EXPECT_EQ(ellipse.stroke_width, 3);
  EXPECT_EQ(std::get<LineItem>(front[4]).stroke, (Colour{0, 0, 0}));
  const auto& back = layout.sides[1].items;
  EXPECT_EQ(std::get<MagneticItem>(back[0]).track, 2);
  EXPECT_EQ(std::get<MagneticItem>(back[0]).data, "1234567890");
  EXPECT_EQ(std::get<ChipItem>(back[1]).kind, ChipItem::Kind::contactless);
  EXPECT_EQ(std::get<RawItem>(back[2]).bytes, std::string("\x1b"
                                                          "MA\r\xff"));
}

TEST(LayoutParse, DefaultsAreALandscapeCardInPixels) {
  CardLayout layout;
  std::string error;
  ASSERT_TRUE(
      parse_layout(R"({"sides": [{"items": [{"text": "x"}, {"image": "a.png"}]}]})", "l.json", ".", layout, error))
      << error;
  EXPECT_TRUE(layout.landscape);
  EXPECT_EQ(layout.width(), 1004);
  const auto& text = std::get<TextItem>(layout.sides[0].items[0]);
  EXPECT_EQ(text.font, "Arial");
  EXPECT_EQ(text.size, 10);
  EXPECT_EQ(std::get<ImageItem>(layout.sides[0].items[1]).mode, StretchMode::halftone);
  // A width of 0 means the picture is drawn at its own size.
  EXPECT_EQ(std::get<ImageItem>(layout.sides[0].items[1]).width, 0);  // the picture's own size
}

struct Refusal {
  const char* text;
  const char* where;  // "line:column"
  const char* key;    // the key the message names, quoted; empty for syntax errors
  const char* what;   // a part of the explanation
};
// gtest calls PrintTo to show a failing parameter, printing its key (or "syntax") and its position
// instead of raw bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << (*r.key ? r.key : "syntax") << " at " << r.where; }

class LayoutRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(LayoutRefusal, NamesFileLineColumnAndKey) {
  const Refusal& r = GetParam();
  CardLayout layout;
  std::string error;
  ASSERT_FALSE(parse_layout(r.text, "card.json", ".", layout, error));
  // rfind with position 0 is a starts-with test: the message must begin with
  // "card.json:LINE:COLUMN: ".
  EXPECT_EQ(error.rfind(std::string("card.json:") + r.where + ": ", 0), 0u) << error;
  if (*r.key) {
    EXPECT_NE(error.find(std::string("\"") + r.key + "\""), std::string::npos) << error;
  }
  EXPECT_NE(error.find(r.what), std::string::npos) << error;
  // A refused layout leaves sides empty, so no half-filled layout can reach printing.
  EXPECT_TRUE(layout.sides.empty());
}

// Columns count characters, not bytes. In the "bold" row each é takes two bytes of UTF-8, yet the
// value 1 is still reported at column 46, the same column as the "red" of the "color" row.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutRefusal,
    ::testing::Values(
        // wrong values: the value's own position
        Refusal{"{\"sides\": [{\"items\": [\n  {\"text\": \"A\", \"x\": \"ten\"}]}]}", "2:22", "x",
                "must be a number, not a string"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"A\",\n \"size\": -3}]}]}", "2:10", "size", "must lie between"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"A\", \"color\": \"red\"}]}]}", "1:46", "color", "#RRGGBB"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"\u00e9\u00e9\", \"bold\": 1}]}]}", "1:46", "bold",
                "true or false"},
        Refusal{"{\"sides\": [{\"items\": [{\"rect\": [1, 2, 3]}]}]}", "1:32", "rect", "[x, y, width, height]"},
        Refusal{"{\"sides\": [{\"items\": [{\"rect\": [1, 2, 0, 5]}]}]}", "1:39", "rect", "at least one card pixel"},
        Refusal{"{\"sides\": [{\"items\": [{\"line\": [1, 2, 1e9, 5]}]}]}", "1:39", "line", "must lie between"},
        Refusal{"{\"sides\": [{\"items\": [{\"image\": \"a.png\", \"mode\": \"best\"}]}]}", "1:50", "mode",
                "\"halftone\""},
        Refusal{"{\"sides\": [{\"items\": [{\"magnetic\": 4, \"data\": \"1\"}]}]}", "1:36", "magnetic", "1, 2 or 3"},
        Refusal{"{\"sides\": [{\"items\": [{\"magnetic\": 1, \"data\": \"AB}C\"}]}]}", "1:47", "data",
                "track 1 cannot take '}' (character 3)"},
        Refusal{"{\"sides\": [{\"items\": [{\"magnetic\": 2, \"data\": \"12A4\"}]}]}", "1:47", "data",
                "track 2 cannot take 'A' (character 3); it takes only digits"},
        Refusal{"{\"sides\": [{\"items\": [{\"magnetic\": 1}]}]}", "1:24", "data", "missing"},
        // the printer refuses a blank in a track's data (error 103); an empty track encodes nothing
        Refusal{"{\"sides\": [{\"items\": [{\"magnetic\": 2, \"data\": \"12 34\"}]}]}", "1:47", "data",
                "track 2 cannot take a blank (character 3)"},
        Refusal{"{\"sides\": [{\"items\": [{\"magnetic\": 1, \"data\": \"\"}]}]}", "1:47", "data",
                "is empty, so nothing would be encoded on magnetic track 1: give its data, or remove the item"},
        Refusal{"{\"sides\": [{\"items\": [{\"chip\": \"dual\"}]}]}", "1:32", "chip", "\"contactless\""},
        Refusal{"{\"sides\": [{\"items\": [{\"raw\": \"\u20ac\"}]}]}", "1:31", "raw", "beyond \\u00ff"},
        Refusal{"{\"orientation\": \"sideways\", \"sides\": [{}]}", "1:17", "orientation", "\"portrait\""},
        Refusal{"{\"units\": \"in\", \"sides\": [{}]}", "1:11", "units", "\"mm\""},
        Refusal{"{\"sides\": [{}, {}, {}]}", "1:11", "sides", "one or two sides"},
        Refusal{"{\"sides\": []}", "1:11", "sides", "one or two sides"},
        Refusal{"{\"document\": \"x\"}", "1:1", "sides", "missing"},
        Refusal{"[1, 2]", "1:1", "", "a layout is an object"},
        Refusal{"{\"sides\": [{\"items\": [7]}]}", "1:23", "items", "must be an object"},
        // keys that do not belong: the key's position
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"A\",\n   \"colour\": \"#000000\"}]}]}", "2:4", "colour",
                "not a key of a text item"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"A\", \"rect\": [0, 0, 1, 1]}]}]}", "1:37", "rect",
                "also \"text\""},
        Refusal{"{\"sides\": [{\"items\": [{\"x\": 1}]}]}", "1:23", "items", "needs one of the keys"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"A\", \"text\": \"B\"}]}]}", "1:37", "", "appears twice"},
        Refusal{"{\"sides\": [{\"items\": []}], \"copies\": 2}", "1:28", "copies", "not a key of a layout"},
        // syntax errors: where the reader stopped
        Refusal{"{\"sides\": [{\"items\": [\n  {\"text\": \"A\" \"x\": 1}]}]}", "2:16", "", "Missing a comma"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"A\", \"x\": ten}]}]}", "1:43", "", "Invalid value"},
        Refusal{"{\"sides\": ", "1:11", "", "Invalid value"},
        Refusal{"{\"sides\": [{\"items\": [{\"text\": \"\xff\"}]}]}", "1:33", "", "Invalid encoding"}),
    // CTest names each case by the key it is about and its row.
    [](const ::testing::TestParamInfo<Refusal>& row) {
      // Keys repeat (two "rect" rows, four "data" rows), so the row index keeps the names unique,
      // for example rect_4 and rect_5. The array row has an empty key and so becomes syntax_21.
      return std::string(*row.param.key ? row.param.key : "syntax") + "_" + std::to_string(row.index);
    });

TEST(LayoutParse, ANulByteIsRefusedWhereItIs) {
  // The explicit length of 34 keeps the NUL and everything after it, which the const char*
  // constructor alone would stop at. The NUL sits at column 16.
  const std::string text("{\"document\": \"a\0b\", \"sides\": [{}]}", 34);
  CardLayout layout;
  std::string error;
  ASSERT_FALSE(parse_layout(text, "nul.json", ".", layout, error));
  EXPECT_EQ(error, "nul.json:1:16: a NUL byte; a layout file is text");
}

TEST(LayoutParse, NestingIsBoundedWithoutExhaustingTheStack) {
  // 100000 opening brackets; the reader must stop at depth 32 with a message rather than nest
  // 100000 levels.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  CardLayout layout;
  std::string error;
  ASSERT_FALSE(parse_layout(deep, "deep.json", ".", layout, error));
  EXPECT_NE(error.find("deeper than 32"), std::string::npos) << error;
}

TEST(LayoutParse, TrackDataBeyondWhatATrackHoldsIsRefusedNotCut) {
  // Track 2 holds at most 40 characters, so 41 sevens are refused whole instead of being cut to
  // fit.
  const std::string text = R"({"sides": [{"items": [{"magnetic": 2, "data": ")" + std::string(41, '7') + R"("}]}]})";
  CardLayout layout;
  std::string error;
  ASSERT_FALSE(parse_layout(text, "m.json", ".", layout, error));
  EXPECT_NE(error.find("\"data\": track 2 holds at most 40 characters, not 41"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvena::cardprint

namespace orvena::cardprint {
namespace {

// The shipped samples read cleanly and find their pictures (painted at build time).
TEST(LayoutSamples, ReadWithTheirPictures) {
  for (const char* name : {"employee-badge.json", "loyalty-card.json"}) {
    SCOPED_TRACE(name);
    CardLayout layout;
    std::string error;
    ASSERT_TRUE(load_layout(std::string(CARDPRINT_SAMPLES) + "/" + name, layout, error)) << error;
    for (const auto& side : layout.sides) {
      for (const auto& item : side.items) {
        // get_if returns null for every item that is not a picture, so only image items are
        // loaded.
        if (const auto* image = std::get_if<ImageItem>(&item)) {
          Picture picture;
          EXPECT_TRUE(load_picture(image->path, picture, error)) << error;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvena::cardprint
