// Errors end to end: recovery commands, the user dialogue through the tray
// application's events, retry with skipped cards, abort, continue, a missing or
// silent tray application, and the printer switched off during the dialogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "langmon/tests/langmon-rig.h"

namespace langmon_test {
namespace {

// The sample job with its card repeated: the header once, then `cards` cards.
std::string job_of_cards(const std::string& folder, int cards) {
  const std::string one = sample_card_job(folder);
  const auto card_start = one.find("\x1bpSCIO");
  std::string job = one.substr(0, card_start);
  for (int i = 0; i < cards; ++i) job += one.substr(card_start);
  return job;
}

int count_of(const std::vector<PrinterCommand>& commands, const std::string& text) {
  return static_cast<int>(
      std::count_if(commands.begin(), commands.end(), [&](const PrinterCommand& c) { return c.text() == text; }));
}

// Index of the first command with this text at or after from, or -1.
int index_of(const std::vector<PrinterCommand>& commands, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(commands.size()); ++i)
    if (commands[static_cast<std::size_t>(i)].text() == text) return i;
  return -1;
}

std::string last_status(const Rig& rig) {
  auto texts = const_cast<Rig&>(rig).trace().status_texts();
  return texts.empty() ? "" : texts.back();
}

struct RecoveryCase {
  const char* name;
  const char* fault;
  std::vector<Answer> answers;
  std::vector<std::string> at_printer;  // consecutive commands the printer must have seen
  const char* final_status;
};
// CTest names the case by this (gtest_discover_tests prints the parameter).
void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

class LangmonRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(LangmonRecovery, EndsAsTheRecoveryRulesSay) {
  const RecoveryCase& c = GetParam();
  Rig rig({.scenario = c.fault});
  TrayStandIn tray("Card", rig.trace(), c.answers);
  unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job did not end";
  auto commands = rig.commands();
  int at = index_of(commands, c.at_printer.front());
  ASSERT_GE(at, 0) << c.at_printer.front() << " never reached the printer";
  for (std::size_t i = 0; i < c.at_printer.size(); ++i)
    EXPECT_EQ(commands[static_cast<std::size_t>(at) + i].text(), c.at_printer[i]);
  EXPECT_EQ(last_status(rig), c.final_status);
  EXPECT_EQ(tray.dialogues(), static_cast<int>(c.answers.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LangmonRecovery,
    ::testing::Values(
        // 53 on a move: the move is repeated, acknowledged, and nobody is asked.
        RecoveryCase{"jam_recovered", "fail 53 1 mCM 2 5", {}, {"mCM 2 5", "mCM 2 5", "bGc 0 0 0 0 1004 640"},
                     "card printed without errors"},
        // 54 while feeding from the front: both moves go out before one reply request;
        // the virtual printer has no card at the print station and refuses the first,
        // whose code then goes to the user.
        RecoveryCase{"front_feed_54", "fail 54 1 mCM 1 2", {Answer::abort}, {"mCM 1 2", "mCM 5 6", "mCM 1 2", "ENDJOB"},
                     "error 54 at card 1: OUTPUT CARD ERROR IN PRINT STATION"},
        // 13: CleanP clears the printer, and the user is asked even though it was acknowledged.
        RecoveryCase{"ribbon_out_abort", "fail 13 1 Prp 0 0", {Answer::abort}, {"Prp 0 0", "CleanP", "ENDJOB"},
                     "error 13 at card 1: OUT OF RIBBON ERROR"},
        // 84 and "continue": the card goes to the output hopper, the job goes on.
        RecoveryCase{"hopper_full_continue", "fail 84 1 mCM 2 7", {Answer::resume}, {"mCM 2 7", "mCM 2 7", "ENDJOB"},
                     "card printed without errors"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LangmonDialogue, RetryAtCardFourRestartsTheJobAndSkipsCardsOneToThree) {
  Rig rig({.scenario = "fail 11 4 mCM 1 2"});
  TrayStandIn tray("Card", rig.trace(), {Answer::retry});
  unsigned id = rig.print(job_of_cards(rig.root(), 4));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); }, 60s)) << "the restarted job did not end";
  auto commands = rig.commands();
  EXPECT_EQ(count_of(commands, "STJOB"), 2);
  const int second = index_of(commands, "STJOB", 1);
  ASSERT_GT(second, 0);
  // The restarted pass asks the presence of every card but sends only card 4.
  int presence = 0, cards = 0;
  for (std::size_t i = static_cast<std::size_t>(second); i < commands.size(); ++i) {
    presence += commands[i].mnemonic == "pGSM";
    cards += commands[i].mnemonic == "pSCIO";
  }
  EXPECT_EQ(presence, 4);
  EXPECT_EQ(cards, 1);
  EXPECT_EQ(rig.trace().count(" - SKIPPED"), 3);
  auto texts = rig.trace().status_texts();
  auto error = std::find(texts.begin(), texts.end(), "error 11 at card 4: INPUT HOPPER EMPTY");
  ASSERT_NE(error, texts.end());
  ASSERT_NE(error + 1, texts.end());
  EXPECT_EQ(*(error + 1), "waiting for card 4 in front feed") << "the restart must begin its texts at card 4";
  EXPECT_EQ(texts.back(), "card printed without errors");
}

TEST(LangmonDialogue, WithoutTrayApplicationTheJobIsAbortedAtOnce) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job was not aborted";
  EXPECT_EQ(rig.trace().count("Printer Manager event <b>Global\\Card_eve_ack</b> not found"), 1);
  EXPECT_EQ(last_status(rig), "error 13 at card 1: OUT OF RIBBON ERROR");
  EXPECT_EQ(count_of(rig.commands(), "Prp 0 1"), 0) << "the rest of the job must be discarded";
}

TEST(LangmonDialogue, ATrayApplicationThatNeverAcknowledgesAbortsAfterOneSecond) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  TrayStandIn tray("Card", rig.trace(), {Answer::none}, false);
  unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job was not aborted";
  EXPECT_EQ(rig.trace().count("Printer Manager Error Popup not found: force abort"), 1);
  EXPECT_EQ(count_of(rig.commands(), "Prp 0 1"), 0);
}

TEST(LangmonDialogue, SwitchingThePrinterOffEndsTheDialogue) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  TrayStandIn tray("Card", rig.trace(), {Answer::none});
  unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_TRUE(rig.trace().wait_for("wait_user_event():</> in")) << "the dialogue did not start";
  rig.ctl("power off");
  ASSERT_TRUE(rig.trace().wait_for("abort due to switch-off")) << "the switch-off did not end the dialogue";
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job was not ended";
  auto texts = rig.trace().status_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "switched-off"), texts.end());
  EXPECT_FALSE(rig.job_succeeded(id)) << "a job ended by a switch-off counted as printed";
}

// A queue deleted while its job waits for an answer: the question ends with the job,
// the port is closed, and a queue added again on that port prints at once (the port
// was refused with ERROR_BUSY while the old one still held it).
TEST(LangmonDialogue, DeletingTheQueueDuringAQuestionFreesItsPort) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  TrayStandIn tray("Card", rig.trace(), {Answer::none});
  const unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(rig.trace().wait_for("wait_user_event():</> in")) << "the dialogue did not start";
  rig.delete_queue("Card");
  ASSERT_TRUE(rig.trace().wait_for("wait_user_event():</> abort: the job was cancelled", 1, 20s))
      << "the question outlived its queue";
  ASSERT_TRUE(rig.trace().wait_for("<b>ClosePort(USB001)")) << "the deleted queue kept its port";

  rig.add_queue("Card again", "USB001");
  const unsigned next = rig.print(sample_card_job(rig.root()), 1, "Card again");
  ASSERT_NE(next, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(next, "Card again"); }, 60s)) << "the port stayed locked";
  EXPECT_TRUE(rig.job_succeeded(next));
  EXPECT_EQ(rig.trace().count("port already open"), 0);
}

}  // namespace
}  // namespace langmon_test
