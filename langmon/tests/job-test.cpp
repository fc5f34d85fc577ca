// A card job end to end: the commands the printer sees, the status texts in
// order, the job's end in the spooler, copies, and data blocks cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cardlang/command-encode.h"
#include "cardlang/stream-parse.h"
#include "langmon/tests/langmon-rig.h"

namespace langmon_test {
namespace {

// The job stream's commands as "mnemonic p1 p2 ...".
std::vector<std::string> stream_commands(const std::string& job) {
  struct Collect : orvena::cardlang::StreamHandler {
    std::vector<std::string> list;
    void on_command(const orvena::cardlang::CommandHeader& header) override {
      std::string text(header.mnemonic);
      for (auto p : header.parameters()) text += " " + std::string(p);
      list.push_back(text);
    }
    void on_block_data(std::span<const std::uint8_t>) override {}
    void on_block_end(bool) override {}
    void on_syntax_error(orvena::cardlang::SyntaxFault, const orvena::cardlang::CommandHeader&) override {
      list.push_back("?");
    }
  } collect;
  orvena::cardlang::StreamParser parser;
  parser.feed(job, collect);
  return collect.list;
}

// What the printer must see for a job: the opening, each command with St after
// the ones that print or download, and the end.
std::vector<std::string> expected_at_printer(const std::string& job) {
  std::vector<std::string> expected = {"STJOB", "pGSN", "pGSO"};
  for (auto c : stream_commands(job)) {
    if (c == "pSCIO 9 0") {  // the presence query decides; the printer's feeder holds cards
      expected.push_back("pGSM");
      c = "pSCIO 0 0";
    }
    expected.push_back(c);
    bool status = c.rfind("bGc", 0) == 0 || c.rfind("bGm", 0) == 0 || c.rfind("eMw", 0) == 0 ||
                  c.rfind("Prp 0 3", 0) == 0 || c.rfind("Prp 0 4", 0) == 0 || c.rfind("Prp 1 3", 0) == 0 ||
                  c.rfind("Prp 1 4", 0) == 0;
    if (status) expected.push_back("St");
  }
  expected.push_back("ENDJOB");
  return expected;
}

std::vector<std::string> texts(const std::vector<PrinterCommand>& commands) {
  std::vector<std::string> list;
  for (const auto& c : commands) list.push_back(c.text());
  return list;
}

TEST(LangmonJob, OneCardYmckoJobReachesThePrinterCommandByCommand) {
  Rig rig;
  const std::string job = sample_card_job(rig.root(), {"--black-from-pure"});
  unsigned id = rig.print(job);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the monitor did not end the job";

  EXPECT_EQ(texts(rig.commands()), expected_at_printer(job));
  EXPECT_GE(rig.trace().count("<b>WritePort("), 9) << "each colour panel spans several writes of the spooler";
  const std::vector<std::string> statuses = {
      "waiting for card 1 in front feed",      "printing panel Yellow on front, card 1",
      "printing panel Magenta on front, card 1", "printing panel Cyan on front, card 1",
      "printing panel Key(Black) on front, card 1", "printing panel Overlay on front, card 1",
      "card printed without errors"};
  EXPECT_EQ(rig.trace().status_texts(), statuses);
  EXPECT_TRUE(std::filesystem::exists(rig.root() + "/vprinter0/card-0001-front.png"))
      << "vprinter made no picture of the card";
}

// The command that follows pGSM at the printer.
std::string card_start_at_printer(const std::vector<PrinterCommand>& commands) {
  for (std::size_t i = 0; i + 1 < commands.size(); ++i)
    if (commands[i].mnemonic == "pGSM") return commands[i + 1].text();
  return "pGSM not sent";
}

struct CardSourceCase {
  const char* name;
  const char* in_stream;  // replaces "pSCIO 9 0" of the sample job (same length)
  std::vector<std::string> vprinter_args;
  const char* scenario;
  const char* at_printer;
};
// CTest names the case by this (gtest_discover_tests prints the parameter).
void PrintTo(const CardSourceCase& c, std::ostream* out) { *out << c.name; }

class LangmonCardSource : public ::testing::TestWithParam<CardSourceCase> {};

TEST_P(LangmonCardSource, NineIsDecidedByTheCardPresence) {
  const CardSourceCase& c = GetParam();
  Rig rig({.vprinter_args = c.vprinter_args, .scenario = c.scenario});
  std::string job = sample_card_job(rig.root());
  job.replace(job.find("pSCIO 9 0"), 9, c.in_stream);
  unsigned id = rig.print(job);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job did not end";
  EXPECT_EQ(card_start_at_printer(rig.commands()), c.at_printer);
}

INSTANTIATE_TEST_SUITE_P(
    Presence, LangmonCardSource,
    ::testing::Values(CardSourceCase{"no_card_in_manual_feeder", "pSCIO 9 0", {}, "", "pSCIO 0 0"},
                      CardSourceCase{"card_in_manual_feeder", "pSCIO 9 0", {"--card-in-manual-feeder"}, "",
                                     "pSCIO 1 0"},
                      CardSourceCase{"query_absent", "pSCIO 9 0", {"--card-in-manual-feeder"}, "fail 9 1 pGSM",
                                     "pSCIO 0 0"},
                      CardSourceCase{"output_two", "pSCIO 9 2", {"--card-in-manual-feeder"}, "", "pSCIO 1 0"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LangmonJob, ThreeCopiesPassThroughTheMonitorThreeTimes) {
  Rig rig;
  unsigned id = rig.print(sample_card_job(rig.root()), 3);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); }, 60s)) << "the job was not deleted after its copies";
  auto commands = rig.commands();
  int jobs = 0, cards = 0;
  for (const auto& c : commands) {
    jobs += c.mnemonic == "STJOB";
    cards += c.mnemonic == "pSCIO";
  }
  EXPECT_EQ(jobs, 3);
  EXPECT_EQ(cards, 3);
  const std::string trace = rig.trace().text();
  auto requested = trace.find("\trequested copies: 3");
  auto second = trace.find("\tremaining copies: 2");
  auto third = trace.find("\tremaining copies: 1");
  ASSERT_NE(requested, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(requested, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(rig.trace().count("SendJobLastPageEjected(): pIniPort"), 1) << "only the last copy deletes the job";
  // The card count restarts only with the first copy.
  for (const char* text : {"waiting for card 1 in front feed", "waiting for card 2 in front feed",
                           "waiting for card 3 in front feed"})
    EXPECT_EQ(rig.trace().count(text), 1) << text;
}

// Setting commands of exactly `bytes` bytes in all (0 or at least 14), made long
// with leading zeros, which the printer accepts.
std::string padding_commands(std::size_t bytes) {
  std::string out;
  while (bytes > 0) {
    std::size_t length = std::min<std::size_t>(bytes, 36);
    if (bytes - length > 0 && bytes - length < 14) length = bytes - 14;
    std::size_t zeros = length - 14;
    std::string p1 = std::string(std::min<std::size_t>(zeros, 8), '0') + "0";
    zeros -= p1.size() - 1;
    std::string p2 = std::string(std::min<std::size_t>(zeros, 7), '0') + "10";
    zeros -= p2.size() - 2;
    std::string p3 = std::string(zeros, '0') + "10";
    out += orvena::cardlang::command_text("pSCc", {p1, p2, p3});
    bytes -= length;
  }
  return out;
}

// The first bGc command of a job, its data block included.
std::string first_colour_panel(const std::string& job) {
  const auto at = job.find("\x1b" "bGc");
  orvena::cardlang::Cursor cursor(std::string_view(job).substr(at));
  auto read = orvena::cardlang::read_command_header(cursor);
  return job.substr(at, read.header.size + read.header.block_length + 1);
}

TEST(LangmonJob, AHeaderCutByTheEndOfAWriteIsReadWithTheNextOne) {
  Rig rig;
  // The spooler writes 64 KiB pieces: a real panel spans several of them, and the
  // padding puts the ESC of the pSBc behind it three bytes before a piece's end.
  const std::string panel = first_colour_panel(sample_card_job(rig.root()));
  const std::size_t cut = (panel.size() / 65536 + 1) * 65536 - 3;
  const std::string job = padding_commands(cut - panel.size()) + panel + orvena::cardlang::command_text("pSBc", {0, 5});
  ASSERT_EQ(job.find("\x1bpSBc"), cut);
  unsigned id = rig.print(job);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job did not end";
  auto commands = texts(rig.commands());
  ASSERT_GE(commands.size(), 4u);
  std::vector<std::string> tail(commands.end() - 4, commands.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"bGc 0 0 0 0 1004 640", "St", "pSBc 0 5", "ENDJOB"}));
  EXPECT_EQ(rig.trace().count("trash detected"), 0);
  EXPECT_EQ(rig.trace().status_texts(), std::vector<std::string>{"card printed without errors"});
}

TEST(LangmonJob, AStreamThatDoesNotBeginWithEscapeStopsTheJob) {
  Rig rig;
  unsigned id = rig.print("garbage" + orvena::cardlang::command_text("pSBc", {0, 5}));
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job did not end";
  EXPECT_EQ(rig.trace().count("trash detected"), 1);
  auto statuses = rig.trace().status_texts();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "error 103 at card 0: BAD_COMMAND");
  // After a stopped job the printer is asked whether its card was left inside.
  EXPECT_EQ(texts(rig.commands()), (std::vector<std::string>{"STJOB", "pGSN", "pGSO", "ENDJOB", "pGSM"}));
}

// The spooler killed while a card stands in the print station: the printer still has
// the job open and the card inside. The job printed after the restart must find the
// card ejected, not fail its feed with 23.
TEST(LangmonJob, ACardLeftInsideByAKilledSpoolerIsEjectedBeforeTheNextJob) {
  Rig rig({.scenario = "delay 100"});
  const unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(rig.trace().wait_for("printing panel")) << "the card never reached the print station";
  rig.kill_daemon();
  rig.start_daemon();
  rig.ctl("clear all");

  const unsigned next = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(next, 0u);
  for (unsigned job : {id, next})
    ASSERT_TRUE(wait_until([&] { return rig.job_gone(job); }, 60s)) << "job " << job << " did not end";
  EXPECT_TRUE(rig.job_succeeded(next));
  EXPECT_EQ(rig.trace().count("card left at position 5: ejecting it"), 1);
  for (const auto& c : rig.commands()) EXPECT_NE(c.error, 23) << c.text();
}

TEST(LangmonMessages, TextsComeFromTheLanguageLibraryWhenItIsPresent) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0\nfail 53 every 1 mCM 2 5", .language_library = TEST_RESOURCES_PATH});
  unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job did not end";
  auto statuses = rig.trace().status_texts();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "error 53 at card 1: CARTE BLOQUEE (53)");
  EXPECT_EQ(rig.trace().count("language DLL"), 0);
}

TEST(LangmonMessages, WithoutTheLanguageLibraryTheOwnTableServesForGood) {
  Rig rig({.scenario = "fail 2 every 1 pSCc"});
  unsigned first = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(first); })) << "the first job did not end";
  unsigned second = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(second); })) << "the second job did not end";
  EXPECT_EQ(rig.trace().count("error 2 at card 0: PARAMETER ERROR"), 2);
  EXPECT_EQ(rig.trace().count("language DLL \"OrvenaRes_en.dll\" not loaded: error"), 1)
      << "the library is looked for once";
}

}  // namespace
}  // namespace langmon_test
