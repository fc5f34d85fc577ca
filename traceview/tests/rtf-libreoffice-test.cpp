// The RTF a window saves, opened by LibreOffice (headless conversion): to text, it is
// the window's text; to PDF, the pieces keep their colours. Skipped with a message
// when soffice is missing (scripts/setup.sh installs libreoffice-writer-nogui).
#include "platform/base/tests/qt-test-app.h"
#include "traceview/trace-window.h"
#include "traceview/window-save.h"

#include "platform/base/tests/test-process.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvena::testing::read_file;
using orvena::testing::run_program;

const char kTrace[] =
    "<000080>12.50          </>\t<B75727><b>StartDocPort(\"Card\")\n"
    "<FF0000>Error in WritePort(): 21 {braces} back\\slash caf\xE9\n"
    "<158015><i>card printed without errors\n"
    "plain line\n";

const char kText[] =
    "12.50          \tStartDocPort(\"Card\")\n"
    "Error in WritePort(): 21 {braces} back\\slash caf\xC3\xA9\n"
    "card printed without errors\n"
    "plain line\n";

std::string soffice() {
  for (const char* path : {"/usr/bin/soffice", "/usr/local/bin/soffice"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

// Converts file to format ("txt", "pdf") into folder; the converted file's content.
std::string convert(const std::string& program, const std::string& file, const std::string& format,
                    const std::string& folder) {
  const auto result = run_program({program, "-env:UserInstallation=file://" + folder + "/profile", "--headless",
                                   "--convert-to", format, "--outdir", folder, file});
  EXPECT_EQ(result.status, 0) << result.output;
  const std::string out = folder + "/trace." + format;
  return std::filesystem::exists(out) ? read_file(out) : std::string();
}

// The PDF's content streams, inflated, one after the other.
std::string pdf_streams(const std::string& pdf) {
  std::string all;
  for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 1)) {
    std::size_t begin = at + 6;
    if (pdf.compare(begin, 2, "\r\n") == 0) begin += 2;
    else if (pdf[begin] == '\n') begin += 1;
    else continue;
    const std::size_t end = pdf.find("endstream", begin);
    if (end == std::string::npos) break;
    std::string out(1 << 20, '\0');
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(pdf.data() + begin),
                   static_cast<uLong>(end - begin)) == Z_OK) {
      all.append(out.data(), length);
    }
    at = end;
  }
  return all;
}

// The fill colours ("r g b rg" operators) of the content in order, as 0xRRGGBB.
std::vector<unsigned> fill_colours(const std::string& streams) {
  std::vector<unsigned> colours;
  for (std::size_t at = streams.find(" rg"); at != std::string::npos; at = streams.find(" rg", at + 3)) {
    const std::size_t line = streams.rfind('\n', at) + 1;  // npos + 1 is 0
    std::istringstream operands(streams.substr(line, at - line));
    std::vector<double> numbers;
    std::string word;
    while (operands >> word) {
      try {
        numbers.push_back(std::stod(word));
      } catch (const std::exception&) {
      }
    }
    if (numbers.size() < 3) continue;
    unsigned rgb = 0;
    for (std::size_t i = numbers.size() - 3; i < numbers.size(); ++i) {
      rgb = rgb << 8 | static_cast<unsigned>(std::lround(numbers[i] * 255));
    }
    colours.push_back(rgb);
  }
  return colours;
}

TEST(RtfLibreOffice, SavedRichTextOpensWithItsTextAndColours) {
  const std::string program = soffice();
  if (program.empty()) GTEST_SKIP() << "soffice is missing: install libreoffice-writer-nogui (scripts/setup.sh)";
  qt_test_app("tracevue-test");
  TraceWindow window(10, QStringLiteral("rtf"));
  window.show_trace(kTrace);
  const std::string folder = test_folder();
  const std::string rtf = folder + "/trace.rtf";
  QString error;
  ASSERT_TRUE(write_window_text(*window.text(), QString::fromStdString(rtf), SaveFormat::RichText, &error))
      << error.toStdString();

  std::string text = convert(program, rtf, "txt", folder);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::erase(text, '\r');
  // LibreOffice's text export writes each blank of a run of blanks as U+2006 and a space.
  for (std::size_t at; (at = text.find("\xE2\x80\x86")) != std::string::npos;) text.erase(at, 3);
  EXPECT_EQ(text, kText);

  const std::string streams = pdf_streams(convert(program, rtf, "pdf", folder));
  ASSERT_FALSE(streams.empty()) << "no readable content stream in the PDF";
  // The pieces' text colours, in order, as the PDF's fill colours.
  const std::vector<unsigned> expected = {0x000080, 0xB75727, 0xFF0000, 0x158015, 0x000000};
  EXPECT_EQ(fill_colours(streams), expected);
}

}  // namespace
