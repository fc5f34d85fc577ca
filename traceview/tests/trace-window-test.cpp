// The viewer's windows on the offscreen platform, over channels that real trace-writer
// processes fill: the tray menu's order, the mark-up's pieces and colours, overflow,
// search, clear, plain-text save, file windows and their slots, the minimum size and
// the about box's eyes.
#include "traceview/trace-window.h"
#include "platform/base/tests/qt-test-app.h"
#include "trace/tests/writer-process.h"
#include "trace/trace-file.h"
#include "traceview/about-box.h"
#include "traceview/trace-viewer.h"
#include "traceview/window-save.h"

#include "platform/base/tests/test-process.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <vector>

namespace {

using orvena::testing::read_file;
using orvena::testing::write_file;

// One run of the window's text: its characters and format.
struct Piece {
  // The run's characters, taken from the fragment's text as it appears in the window.
  std::string text;
  // Held without the alpha byte (pieces() masks it with 0xFFFFFF), so expected values such as
  // 0xFF0000 compare equal to what QColor::rgb() returns.
  QRgb colour;
  bool bold;
  bool italic;
  // The defaulted equality compares all four fields, so EXPECT_EQ on vectors of pieces fails on
  // any change of text, colour, weight or slant.
  bool operator==(const Piece&) const = default;
};

// Prints a piece in gtest failure messages: the text in quotes, then the colour in hex without
// alpha, then its flags; std::dec puts the stream back to decimal after the colour.
std::ostream& operator<<(std::ostream& out, const Piece& piece) {
  return out << '"' << piece.text << "\" #" << std::hex << (piece.colour & 0xFFFFFF) << std::dec
             << (piece.bold ? " bold" : "") << (piece.italic ? " italic" : "");
}

// One Piece per fragment of every block, in document order. A fragment is a stretch of identically
// formatted characters, so each Piece is one formatting run. Line breaks lie between blocks rather
// than inside fragments, so they never appear in any Piece.
std::vector<Piece> pieces(const QPlainTextEdit& edit) {
  std::vector<Piece> out;
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // A weight above QFont::Normal counts as bold, the same test the RTF writer uses.
      out.push_back({it.fragment().text().toStdString(), format.foreground().color().rgb() & 0xFFFFFF,
                     format.fontWeight() > QFont::Normal, format.fontItalic()});
    }
  }
  return out;
}

class TraceWindowTest : public ::testing::Test {
 protected:
  // Each test needs the application to exist before it makes any widget.
  void SetUp() override { qt_test_app("tracevue-test"); }

  // A channel window on a writer's channel, with the writer's opening lines drained.
  std::unique_ptr<TraceWindow> channel_window(WriterProcess& writer) {
    auto window = std::make_unique<TraceWindow>(writer.channel(), QStringLiteral("writer"));
    window->show();
    // Events are pumped until the writer's first line arrives. Clearing before then could leave
    // the opening lines to show up later in the test's own text.
    EXPECT_TRUE(process_until([&] { return window->text()->toPlainText().contains("dbg_init()"); }))
        << "the window did not show the writer's first line";
    // Clearing empties the channel as well as the window (see the clear test), so only lines
    // written from here on are seen.
    window->clear();
    return window;
  }
};

TEST_F(TraceWindowTest, TrayMenuListsSlotsOneToNineThenZeroThenTheFixedItems) {
  std::vector<std::unique_ptr<WriterProcess>> writers;
  for (int i = 0; i < 6; ++i) {
    writers.push_back(std::make_unique<WriterProcess>("module " + std::to_string(i), 0));
    ASSERT_EQ(writers.back()->channel(), i);
  }
  // Finishing writers 1, 3 and 4 leaves channels 0, 2 and 5. The menu lists them as 2, 5 and then
  // 0, because slot 0 comes after slots one to nine.
  for (int gone : {1, 3, 4}) writers[static_cast<std::size_t>(gone)]->finish();

  TraceViewer viewer;
  QMenu menu;
  viewer.fill_menu(menu);
  std::vector<std::string> items;
  // Separators become "---", which shows in the expected list where the fixed items begin.
  for (QAction* action : menu.actions()) items.push_back(action->isSeparator() ? "---" : action->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"module 2", "module 5", "module 0", "---", "Open trace file", "About",
                                             "Exit"}));
}

TEST_F(TraceWindowTest, MarkupRendersOnePiecePerFormat) {
  WriterProcess writer("markup", 0);
  auto window = channel_window(writer);
  // <FF0000> sets red and <b>…</b> bolds inside it. </> returns to the default black, giving four
  // runs.
  writer.command("line <FF0000>red <b>bold</b> again </>black");
  ASSERT_TRUE(process_until([&] { return window->text()->toPlainText().contains("black"); }));
  const std::vector<Piece> expected = {
      {"red ", 0xFF0000, false, false},
      {"bold", 0xFF0000, true, false},
      {" again ", 0xFF0000, false, false},
      {"black", 0x000000, false, false},
  };
  EXPECT_EQ(pieces(*window->text()), expected);
}

TEST_F(TraceWindowTest, ColourTagsNeedSixHexDigitsOfEitherCase) {
  struct Case {
    const char* trace;
    std::vector<Piece> shown;
  };
  // Six-digit colours in either case are applied. A non-hex digit or a seventh digit leaves the
  // tag as plain text. A lone "<" stays text. <I> is read in either case, and the expected runs
  // show </B> ending that italic. The last case shows that a line end drops colour and italic for
  // the next line.
  const Case cases[] = {
      {"<dd0099>lower\n", {{"lower", 0xDD0099, false, false}}},
      {"<B75727>upper\n", {{"upper", 0xB75727, false, false}}},
      {"<12345G>not hex\n", {{"<12345G>not hex", 0, false, false}}},
      {"<1234567>seven\n", {{"<1234567>seven", 0, false, false}}},
      {"a < b<I>it</B> x\n", {{"a < b", 0, false, false}, {"it", 0, false, true}, {" x", 0, false, false}}},
      {"<00ff00><i>line end resets\nplain\n", {{"line end resets", 0x00FF00, false, true}, {"plain", 0, false, false}}},
  };
  qt_test_app("tracevue-test");
  for (const Case& c : cases) {
    // Slot 10 is the first file-window slot, as the ten-windows test shows, and no file is shown;
    // show_trace feeds the mark-up straight to the renderer.
    TraceWindow window(10, QStringLiteral("cases"));
    window.show_trace(c.trace);
    EXPECT_EQ(pieces(*window.text()), c.shown) << "for " << c.trace;
  }
}

TEST_F(TraceWindowTest, WrappedRingShowsOverflowBeforeTheOldestWholeLine) {
  WriterProcess writer("overflow", 0);
  auto window = channel_window(writer);
  // Triggering the checked action turns auto-refresh off. The single explicit refresh then sees a
  // ring the writer has already wrapped.
  window->auto_refresh_action()->trigger();  // off: the writer fills the ring past its end first
  writer.command("lines 3000 100 W");
  window->refresh();
  const QString text = window->text()->toPlainText();
  ASSERT_TRUE(text.startsWith("... overflow ...\n")) << text.left(200).toStdString();
  // At most one ring of 204,764 bytes plus the 17-character overflow line, with a little slack.
  EXPECT_LE(text.size(), 204764 + 20);
}

// "beta" matches "BETA" because case is ignored. "Alpha" lies only above the selection, so the
// first attempt misses and the second, from the start, finds it. "epsilon" misses both times, and
// search_text leaves the caret at position 0.
TEST_F(TraceWindowTest, SearchFindsTextAboveTheSelectionAtTheSecondAttempt) {
  TraceWindow window(10, QStringLiteral("search"));
  window.show_trace("<808080>alpha BETA gamma\n<158015>delta\n");
  window.search_field()->setText("beta");
  QTest::keyClick(window.search_field(), Qt::Key_Return);  // found from the start
  EXPECT_EQ(window.text()->textCursor().selectedText(), "BETA");
  window.search_field()->setText("Alpha");  // only above the selection now
  EXPECT_TRUE(window.search());
  EXPECT_EQ(window.text()->textCursor().selectedText(), "alpha");
  window.search_field()->setText("epsilon");
  EXPECT_FALSE(window.search());
  EXPECT_EQ(window.text()->textCursor().position(), 0) << "two misses leave the caret at the start";
}

TEST_F(TraceWindowTest, ClearEmptiesWindowAndChannelAndPlainSaveIsTheTextWithoutMarkup) {
  WriterProcess writer("save", 0);
  auto window = channel_window(writer);
  window->auto_refresh_action()->trigger();
  writer.command("line dropped by the clear");
  // The line written before the clear never appears after the refresh, which can only be so if the
  // channel was emptied as well as the window.
  window->clear();
  window->refresh();
  EXPECT_TRUE(window->text()->toPlainText().isEmpty()) << "the channel was not emptied";

  writer.command("line <158015><b>PortOpen(\"USB001\")</b> ok\t<i>tab</>");
  writer.command("line <FF0000>Error in WritePort(): 21 The device is not ready.");
  window->refresh();
  const std::string path = test_folder() + "/plain.txt";
  QString error;
  ASSERT_TRUE(write_window_text(*window->text(), QString::fromStdString(path), SaveFormat::PlainText, &error));
  // The saved plain text has every tag removed and keeps the tab character.
  EXPECT_EQ(read_file(path),
            "PortOpen(\"USB001\") ok\ttab\n"
            "Error in WritePort(): 21 The device is not ready.\n");

  // A path inside a folder that doesn't exist must fail and fill in the error text.
  EXPECT_FALSE(write_window_text(*window->text(), "/nonexistent-folder/x.txt", SaveFormat::PlainText, &error));
  EXPECT_FALSE(error.isEmpty()) << "a failed save needs the system's text";
}

TEST_F(TraceWindowTest, TenFileWindowsOpenAndCloseAgainAndAgain) {
  // A scrambled file longer than a ring: the window shows its first ring's worth.
  std::string text = "<DD0099>found the printer\n";
  while (text.size() <= kTraceFileLimit) text += std::string(99, 'x') + '\n';
  // The file is written scrambled, and the window is expected to show the unscrambled text.
  std::string scrambled = text;
  trace_file_scramble(scrambled.data(), scrambled.size());
  const std::string path = test_folder() + "/trace.bin";
  write_file(path, scrambled);

  TraceViewer viewer;
  for (int round = 0; round < 3; ++round) {
    std::vector<TraceWindow*> windows;
    for (int i = 0; i < 10; ++i) {
      // Each open takes the next free slot from 10 upward, so window i has slot 10 + i. An
      // eleventh open returns nullptr while all ten are open.
      TraceWindow* window = viewer.open_file(QString::fromStdString(path));
      ASSERT_NE(window, nullptr) << "round " << round << ", window " << i;
      EXPECT_EQ(window->slot(), 10 + i);
      windows.push_back(window);
    }
    EXPECT_EQ(viewer.open_file(QString::fromStdString(path)), nullptr) << "an eleventh file window";
    TraceWindow* first = windows.front();
    ASSERT_TRUE(process_until([&] { return !first->text()->toPlainText().isEmpty(); }));
    const QString shown = first->text()->toPlainText();
    EXPECT_TRUE(shown.startsWith("found the printer\nxxx"));
    // The window shows kTraceFileLimit bytes of the file. The leading 8-byte "<DD0099>" is a tag
    // and isn't shown, so 8 characters fewer appear.
    EXPECT_EQ(shown.size(), static_cast<int>(kTraceFileLimit) - 8) << "cut at one ring, tag left out";
    for (TraceWindow* window : windows) window->reject();
    // The wait lasts until slot 19 is free again, which checks that closed windows give their
    // slots back for the next of the three rounds.
    ASSERT_TRUE(process_until([&] { return viewer.window(19) == nullptr; }));
  }
}

TEST_F(TraceWindowTest, FileWindowReadsOnceUntilAutoRefreshIsSwitchedOnAgain) {
  std::string line = "<158015>one line\n";
  trace_file_scramble(line.data(), line.size());
  const std::string path = test_folder() + "/once.bin";
  write_file(path, line);
  TraceWindow window(10, QString::fromStdString(path));
  window.show();
  ASSERT_TRUE(process_until([&] { return window.text()->toPlainText() == "one line\n"; }));
  // 600 ms is two auto-refresh periods; a file window must not read its file again in that time,
  // even though auto-refresh stays checked.
  QTest::qWait(600);  // two auto-refresh periods: no second read
  EXPECT_EQ(window.text()->toPlainText(), "one line\n");
  EXPECT_TRUE(window.auto_refresh_action()->isChecked()) << "the check mark stays";
  window.auto_refresh_action()->trigger();
  // Turning auto-refresh off and on again reads the file once more, which appends a second copy of
  // the line.
  window.auto_refresh_action()->trigger();
  ASSERT_TRUE(process_until([&] { return window.text()->toPlainText() == "one line\none line\n"; }));
}

TEST_F(TraceWindowTest, WindowIsNeverSmallerThan600By150) {
  TraceWindow window(10, QStringLiteral("size"));
  window.show();
  // A resize below the minimum is refused: the window keeps at least 600 by 150.
  window.resize(300, 80);
  EXPECT_GE(window.width(), 600);
  EXPECT_GE(window.height(), 150);
}

TEST_F(TraceWindowTest, EyesLookAtTheCursorAndDarkenWhileItStaysStill) {
  // The pupil moves 5 pixels toward the cursor. A cursor 100 pixels to the right gives (258, 55).
  // One straight above gives (253, 50). A cursor on the centre leaves the pupil on the centre.
  EXPECT_EQ(pupil_centre({253, 55}, {353, 55}), QPoint(258, 55));
  EXPECT_EQ(pupil_centre({253, 55}, {253, 0}), QPoint(253, 50));
  EXPECT_EQ(pupil_centre({253, 55}, {253, 55}), QPoint(253, 55));

  AboutBox box;
  box.follow({10, 10});
  EXPECT_EQ(box.eye_colour(), QColor(240, 210, 230));
  for (int i = 0; i < 100; ++i) box.follow({10, 10});
  // 30 still ticks of 3 take green from 210 to 120 and red and blue down by 90 to 150 and 140. The
  // other 71 ticks change nothing.
  EXPECT_EQ(box.eye_colour(), QColor(150, 120, 140)) << "darkens by 3 while green is above 120";
  box.follow({11, 10});
  // Moving the cursor by one pixel brings the light colour back at once.
  EXPECT_EQ(box.eye_colour(), QColor(240, 210, 230));
}

}  // namespace
