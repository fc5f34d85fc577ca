// `orvena supervise` end to end: the real command against the real spooler, language
// monitor and virtual USB printer, answering errors with a fixed answer or from its
// standard input, following status texts, the printer switched off while asking, a
// question ended by cancelling its job, and answers from users the job is not theirs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "langmon/tests/langmon-rig.h"

namespace langmon_test {
namespace {

// A running `orvena supervise` (or another orvena command), its standard input a pipe of
// the test and its output and error output collected together as they come.
class Supervise : public orvena::testing::Child {
 public:
  // runner: a program and its arguments that run orvena (another user's identity).
  explicit Supervise(std::vector<std::string> args, std::vector<std::string> runner = {})
      : Child(command_line(std::move(args), std::move(runner)), {.merge_errors = true}) {}

 private:
  static std::vector<std::string> command_line(std::vector<std::string> args, std::vector<std::string> runner) {
    args.insert(args.begin(), ORVENA_PATH);
    args.insert(args.begin(), runner.begin(), runner.end());
    return args;
  }
};

// The lines of text from the one holding first on; every line of expected must come
// in this order (others may come between).
::testing::AssertionResult lines_in_order(const std::string& text, const std::vector<std::string>& expected) {
  std::istringstream in(text);
  std::size_t next = 0;
  for (std::string line; next < expected.size() && std::getline(in, line);)
    if (line == expected[next]) ++next;
  if (next == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing or out of order: \"" << expected[next] << "\" in:\n" << text;
}

std::string job_line(unsigned job, const std::string& rest) {
  return "job " + std::to_string(job) + " \"card job\": " + rest;
}

// The job starts only once the supervisor has its events and follows the queue.
unsigned print_when_ready(Rig& rig, const Supervise& supervise) {
  if (!supervise.wait_for_output("supervising \"Card\"")) {
    ADD_FAILURE() << "the supervisor did not start:\n" << supervise.output();
    return 0;
  }
  return rig.print(sample_card_job(rig.root()));
}

// As print_when_ready, then waits until the supervisor asks and the monitor waits for
// the answer; returns the job id (0 after a failure was added).
unsigned print_until_asked(Rig& rig, const Supervise& supervise) {
  const unsigned id = print_when_ready(rig, supervise);
  if (!id) return 0;
  if (!supervise.wait_for_output("retry, abort or continue?\n")) {
    ADD_FAILURE() << "the supervisor did not ask:\n" << supervise.output();
    return 0;
  }
  if (!rig.trace().wait_for("wait_user_event():</> in")) {
    ADD_FAILURE() << "the monitor never saw the ack";
    return 0;
  }
  return id;
}

// How often the printer was told to start a job (STJOB).
std::ptrdiff_t job_starts(const Rig& rig) {
  const auto commands = rig.commands();
  return std::count_if(commands.begin(), commands.end(), [](const PrinterCommand& p) { return p.mnemonic == "STJOB"; });
}

struct AnswerCase {
  const char* name;
  const char* fault;
  const char* answer;
  std::vector<std::string> lines;  // after "job N "card job": ", in order
  int job_starts;                  // STJOB at the printer
};
// CTest names the case by this (gtest_discover_tests prints the parameter).
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class SuperviseAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SuperviseAnswers, AnswersTheErrorAndReportsTheJobsEnd) {
  const AnswerCase& c = GetParam();
  Rig rig({.scenario = c.fault});
  Supervise supervise({"supervise", "-P", "Card", "--answer", c.answer});
  const unsigned id = print_when_ready(rig, supervise);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, c.lines.back()))) << "no end of the job:\n" << supervise.output();
  EXPECT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job stayed in its queue";
  EXPECT_EQ(supervise.stop(), 0);
  std::vector<std::string> expected;
  for (const auto& l : c.lines) expected.push_back(job_line(id, l));
  EXPECT_TRUE(lines_in_order(supervise.output(), expected));
  EXPECT_EQ(rig.trace().count("wait_user_event():</> in"), 1) << "the monitor never saw the ack:\n"
                                                              << supervise.output();
  EXPECT_EQ(job_starts(rig), c.job_starts);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SuperviseAnswers,
    ::testing::Values(AnswerCase{"ribbon_out_abort",
                                 "fail 13 1 Prp 0 0",
                                 "abort",
                                 {"error 13 at card 1: OUT OF RIBBON ERROR", "answered abort", "stopped by an error"},
                                 1},
                      AnswerCase{"hopper_full_continue",
                                 "fail 84 1 mCM 2 7",
                                 "continue",
                                 {"error 84 at card 1: OUTPUT HOPPER FULL", "answered continue",
                                  "card printed without errors", "printed"},
                                 1},
                      AnswerCase{"hopper_empty_retry",
                                 "fail 11 1 mCM 1 2",
                                 "retry",
                                 {"error 11 at card 1: INPUT HOPPER EMPTY", "answered retry", "restarted",
                                  "waiting for card 1 in front feed", "card printed without errors", "printed"},
                                 2}),
    [](const auto& test) { return std::string(test.param.name); });

// A job the card driver made (cardprint through the engine) meets the same fault and
// recovers as a raw job does.
TEST(Supervise, RecoversARibbonOutInADriverMadeJob) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  Supervise supervise({"supervise", "-P", "Card", "--answer", "retry"});
  ASSERT_TRUE(supervise.wait_for_output("supervising \"Card\"")) << supervise.output();
  const std::string layout = rig.root() + "/card.json";
  orvena::testing::write_file(layout, R"({"document": "card job", "sides": [{"items": [
      {"rect": [0, 0, 1004, 200], "fill": "#E0C020"},
      {"text": "Ada", "x": 40, "y": 300, "font": "DejaVu Sans", "size": 20, "color": "#000000"}]}]})");
  const auto run = orvena::testing::run_program({CARDPRINT_PATH, "-P", "Card", layout, "--no-wait"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto id = static_cast<unsigned>(std::stoul(run.output));
  const std::vector<std::string> lines = {"error 13 at card 1: OUT OF RIBBON ERROR", "answered retry", "restarted",
                                          "card printed without errors", "printed"};
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, lines.back()))) << "no end of the job:\n" << supervise.output();
  std::vector<std::string> expected;
  for (const auto& l : lines) expected.push_back(job_line(id, l));
  EXPECT_TRUE(lines_in_order(supervise.output(), expected));
  EXPECT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job stayed in its queue";
  EXPECT_TRUE(rig.job_succeeded(id));
}

// Every status text the monitor sets reaches the supervisor, in order, as JSON lines.
TEST(Supervise, PrintsEveryStatusTextInOrder) {
  Rig rig;
  Supervise supervise({"--json", "supervise", "-P", "Card"});
  ASSERT_TRUE(supervise.wait_for_output("{\"event\":\"ready\",\"printer\":\"Card\",\"answer\":null}"))
      << supervise.output();
  const unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(id, 0u);
  const std::string end =
      "{\"event\":\"end\",\"job\":" + std::to_string(id) + ",\"document\":\"card job\",\"outcome\":\"printed\"}";
  ASSERT_TRUE(supervise.wait_for_output(end)) << supervise.output();
  EXPECT_EQ(supervise.stop(SIGINT), 0);

  std::vector<std::string> expected;
  for (const auto& text : rig.trace().status_texts())
    if (expected.empty() || expected.back() != text) expected.push_back(text);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.back(), "card printed without errors");
  std::vector<std::string> shown;
  std::istringstream lines(supervise.output());
  const std::string progress =
      "{\"event\":\"progress\",\"job\":" + std::to_string(id) + ",\"document\":\"card job\",\"status\":\"";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(progress, 0) == 0) shown.push_back(line.substr(progress.size(), line.size() - progress.size() - 2));
  EXPECT_EQ(shown, expected);
  EXPECT_NE(supervise.output().find("{\"event\":\"job\",\"job\":" + std::to_string(id) +
                                    ",\"document\":\"card job\",\"submitted\":\""),
            std::string::npos)
      << supervise.output();
}

// Document names come from any user: control characters must not reach the terminal,
// where they could clear it or fake a question.
TEST(Supervise, ShowsDocumentNamesWithoutControlCharacters) {
  Rig rig;
  Supervise supervise({"supervise", "-P", "Card"});
  ASSERT_TRUE(supervise.wait_for_output("supervising \"Card\"")) << supervise.output();
  sample_card_job(rig.root());
  const std::string title = "x\x1b[2J\nretry, abort or continue?";
  Supervise print({"print-raw", "-P", "Card", "--title", title, rig.root() + "/card.prn"});
  ASSERT_EQ(print.stop(0), 0) << print.output();
  const std::string shown = "job 1 \"x?[2J?retry, abort or continue?\": ";
  ASSERT_TRUE(supervise.wait_for_output(shown + "printed")) << supervise.output();
  EXPECT_EQ(supervise.stop(), 0);
  EXPECT_EQ(supervise.output().find('\x1b'), std::string::npos);
  EXPECT_EQ(supervise.output().find("\nretry, abort or continue?"), std::string::npos) << supervise.output();
}

// The question answered on standard input: typed after it appears, not typed at all
// (end of input, Ctrl-C): the last two abort, as closing the pop-up does.
struct TypedCase {
  const char* name;
  std::function<void(Supervise&)> answer;
  const char* answered;
  const char* end;
};
// CTest names the case by this (gtest_discover_tests prints the parameter).
void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class SuperviseTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(SuperviseTyped, TakesTheAnswerFromTheTerminal) {
  const TypedCase& c = GetParam();
  Rig rig({.scenario = "fail 84 1 mCM 2 7"});
  Supervise supervise({"supervise", "-P", "Card"});
  const unsigned id = print_until_asked(rig, supervise);
  ASSERT_NE(id, 0u);
  c.answer(supervise);
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, c.answered))) << supervise.output();
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the job stayed in its queue";
  if (std::string(c.name) != "interrupted") {
    ASSERT_TRUE(supervise.wait_for_output(job_line(id, c.end))) << supervise.output();
    EXPECT_EQ(supervise.stop(), 0);
  }
  EXPECT_TRUE(lines_in_order(supervise.output(), {job_line(id, "error 84 at card 1: OUTPUT HOPPER FULL"),
                                                  "retry, abort or continue?", job_line(id, c.answered)}));
  EXPECT_EQ(rig.trace().count(std::string(c.answered) == "answered continue" ? "continue selected by user"
                                                                             : "abort from user or from timeout"),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, SuperviseTyped,
    ::testing::Values(
        TypedCase{"typed_after_a_wrong_word",
                  [](Supervise& s) {
                    s.write("later\n");
                    ASSERT_TRUE(s.wait_for_output("please type retry, abort or continue\n")) << s.output();
                    s.write("Continue\n");
                  },
                  "answered continue", "printed"},
        TypedCase{"end_of_input", [](Supervise& s) { s.close_input(); }, "answered abort", "stopped by an error"},
        TypedCase{"interrupted", [](Supervise& s) { EXPECT_EQ(s.stop(SIGINT), 0) << "Ctrl-C must end it cleanly"; },
                  "answered abort", "stopped by an error"}),
    [](const auto& test) { return std::string(test.param.name); });

// The monitor may report the same error text twice in a row (here: the feed fails,
// "continue", the next move fails alike): each is a question of its own.
TEST(Supervise, AsksAgainWhenTheSameErrorComesTwice) {
  Rig rig({.scenario = "fail 11 1 mCM 1 2\nfail 11 1 mCM 2 5\n"});
  Supervise supervise({"supervise", "-P", "Card"});
  const unsigned id = print_when_ready(rig, supervise);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(supervise.wait_for_output("retry, abort or continue?\n")) << supervise.output();
  supervise.write("c\n");
  ASSERT_TRUE(rig.trace().wait_for("wait_user_event():</> in", 2)) << "no second dialogue:\n" << supervise.output();
  supervise.write("a\n");
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, "stopped by an error"))) << supervise.output();
  EXPECT_EQ(supervise.stop(), 0);
  const std::string error = job_line(id, "error 11 at card 1: INPUT HOPPER EMPTY");
  EXPECT_TRUE(lines_in_order(supervise.output(), {error, "retry, abort or continue?", job_line(id, "answered continue"),
                                                  error, "retry, abort or continue?", job_line(id, "answered abort")}));
  EXPECT_EQ(rig.trace().count("continue selected by user"), 1);
  EXPECT_EQ(rig.trace().count("abort from user or from timeout"), 1);
}

TEST(Supervise, APrinterSwitchedOffWhileAskingEndsTheQuestion) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  Supervise supervise({"supervise", "-P", "Card"});
  const unsigned id = print_until_asked(rig, supervise);
  ASSERT_NE(id, 0u);
  rig.ctl("power off");
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, "printer switched off"))) << supervise.output();
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, "stopped by an error"))) << supervise.output();
  // The question is over: a late answer is not taken.
  supervise.write("retry\n");
  supervise.close_input();
  EXPECT_EQ(supervise.stop(), 0);
  EXPECT_EQ(supervise.output().find("answered"), std::string::npos) << supervise.output();
  EXPECT_EQ(rig.trace().count("abort due to switch-off"), 1);
}

// The tray application and `orvena supervise` both ask; the first answer counts, and
// the other is told that the question was answered.
TEST(Supervise, AQuestionAnsweredByTheTrayApplicationFirstIsShownAsAnswered) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  Supervise supervise({"supervise", "-P", "Card"});
  ASSERT_TRUE(supervise.wait_for_output("supervising \"Card\"")) << supervise.output();
  TrayStandIn tray("Card", rig.trace(), {Answer::retry});
  const unsigned id = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(supervise.wait_for_output(job_line(id, "answered elsewhere"))) << supervise.output();
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); }, 60s)) << "the retried job did not end";
  EXPECT_TRUE(rig.job_succeeded(id));
  // A late answer from the terminal answers nothing.
  supervise.write("abort\n");
  supervise.close_input();
  EXPECT_EQ(supervise.stop(), 0);
  EXPECT_TRUE(lines_in_order(supervise.output(), {"retry, abort or continue?", job_line(id, "answered elsewhere")}));
  EXPECT_EQ(supervise.output().find(job_line(id, "answered abort")), std::string::npos) << supervise.output();
  EXPECT_EQ(rig.trace().count("retry selected by user"), 1);
}

// A question nobody answers (the terminal's user went away) must not hold the queue:
// cancelling its job ends it, and the next job prints.
TEST(Supervise, CancellingAJobWaitingForAnAnswerEndsIt) {
  Rig rig({.scenario = "fail 13 1 Prp 0 0"});
  Supervise supervise({"supervise", "-P", "Card"});
  const unsigned id = print_until_asked(rig, supervise);
  ASSERT_NE(id, 0u);
  Supervise cancel({"cancel", std::to_string(id)});
  EXPECT_EQ(cancel.stop(0), 0) << cancel.output();
  ASSERT_TRUE(rig.trace().wait_for("wait_user_event():</> abort: the job was cancelled", 1, 20s))
      << "the question outlived its job";
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); })) << "the cancelled job stayed in its queue";
  EXPECT_FALSE(rig.job_succeeded(id));
  const unsigned next = rig.print(sample_card_job(rig.root()));
  ASSERT_NE(next, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(next); })) << "the queue stayed blocked";
  EXPECT_TRUE(rig.job_succeeded(next));
  supervise.close_input();
  EXPECT_EQ(supervise.stop(), 0);
}

// Another user's `orvena supervise` creates the queue's answer events (or would open
// them): the monitor takes answers only from events of the job's own user or of an
// administrator. Both run as "nobody" here; only the job's owner differs.
// Runs a program as another user (uid and gid alike, no other groups).
std::vector<std::string> as_user(unsigned uid) {
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups"};
}

struct OwnerCase {
  const char* name;
  bool job_of_nobody;
  int job_starts;  // 2: the retry was taken
  const char* trace;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class SuperviseOwners : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(SuperviseOwners, OnlyTheJobsUserOrAnAdministratorAnswers) {
  const OwnerCase& c = GetParam();
  ASSERT_EQ(geteuid(), 0u) << "the test plays two users";
  const std::vector<std::string> as_nobody = as_user(65534);
  Rig rig({.scenario = "fail 11 1 mCM 1 2"});
  Supervise supervise({"supervise", "-P", "Card", "--answer", "retry"}, as_nobody);
  ASSERT_TRUE(supervise.wait_for_output("supervising \"Card\"")) << supervise.output();
  unsigned id = 0;
  if (c.job_of_nobody) {
    sample_card_job(rig.root());
    Supervise print({"print-raw", "-P", "Card", rig.root() + "/card.prn"}, as_nobody);
    ASSERT_EQ(print.stop(0), 0) << print.output();
    ASSERT_EQ(std::sscanf(print.output().c_str(), "job %u", &id), 1) << print.output();
  } else {
    id = rig.print(sample_card_job(rig.root()));
  }
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(id); }, 60s)) << "the job did not end:\n" << supervise.output();
  EXPECT_EQ(rig.trace().count(c.trace), 1) << rig.trace().text();
  EXPECT_EQ(job_starts(rig), c.job_starts);
  EXPECT_EQ(supervise.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Users, SuperviseOwners,
    ::testing::Values(OwnerCase{"another_users_answer_is_ignored", false, 1,
                                "<b>Global\\Card_eve_ack</b> belongs to \"nobody\", not to the job's user \"root\""},
                      OwnerCase{"the_jobs_own_user_answers", true, 2, "retry selected by user"}),
    [](const auto& test) { return std::string(test.param.name); });

// The answer events are their creator's: a second user's supervisor cannot take them
// over, and is told why.
TEST(Supervise, ASecondUsersSupervisorIsToldThatAnotherUserAnswers) {
  ASSERT_EQ(geteuid(), 0u) << "the test plays two users";
  Rig rig;
  Supervise first({"supervise", "-P", "Card"}, as_user(65534));
  ASSERT_TRUE(first.wait_for_output("supervising \"Card\"")) << first.output();
  Supervise second({"supervise", "-P", "Card"}, as_user(65533));
  EXPECT_EQ(second.stop(0), 1) << second.output();
  EXPECT_NE(second.output().find("orvena: another user's program answers the errors of \"Card\"; stop it and try again"),
            std::string::npos)
      << second.output();
  EXPECT_EQ(first.stop(), 0);
}

TEST(Supervise, RefusesAnUnknownQueueAndAMissingSpooler) {
  {
    Rig rig;
    Supervise unknown({"supervise", "-P", "Nope", "--answer", "abort"});
    EXPECT_EQ(unknown.stop(0), 1) << unknown.output();  // signal 0: only wait for its end
    EXPECT_NE(unknown.output().find("orvena: opening \"Nope\": error 1801"), std::string::npos) << unknown.output();
  }
  char root[] = "/tmp/supervise-test.XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  setenv("ORVENA_ROOT", root, 1);
  Supervise nothing({"supervise", "-P", "Card"});
  EXPECT_EQ(nothing.stop(0), 1);
  EXPECT_NE(nothing.output().find("orvena: opening \"Card\": error 1062"), std::string::npos) << nothing.output();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace langmon_test
