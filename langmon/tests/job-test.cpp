// A card job end to end: the commands the printer sees, the status texts in
// order, the job's end in the spooler, copies, and data blocks cut into pieces.
#include <gtest/gtest.h>

#include <filesystem>

#include "cardlang/stream-parse.h"
#include "langmon/tests/langmon-rig.h"

namespace langmon_test {
namespace {

// The job stream's commands as "mnemonic p1 p2 ...".
std::vector<std::string> stream_commands(const std::string& job) {
  struct Collect : cardlang::StreamHandler {
    std::vector<std::string> list;
    void on_command(const cardlang::CommandHeader& header) override {
      std::string text(header.mnemonic);
      for (auto p : header.parameters()) text += " " + std::string(p);
      list.push_back(text);
    }
    void on_block_data(std::span<const std::uint8_t>) override {}
    void on_block_end(bool) override {}
    void on_syntax_error(cardlang::SyntaxFault, const cardlang::CommandHeader&) override { list.push_back("?"); }
  } collect;
  cardlang::StreamParser parser;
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
  const std::vector<std::string> statuses = {
      "waiting for card 1 in front feed",      "printing panel Yellow on front, card 1",
      "printing panel Magenta on front, card 1", "printing panel Cyan on front, card 1",
      "printing panel Key(Black) on front, card 1", "printing panel Overlay on front, card 1",
      "card printed without errors"};
  EXPECT_EQ(rig.trace().status_texts(), statuses);
  EXPECT_TRUE(std::filesystem::exists(rig.root() + "/vprinter0/card-0001-front.png"))
      << "vprinter made no picture of the card";
}

}  // namespace
}  // namespace langmon_test
