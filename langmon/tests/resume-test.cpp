// A card job cut off resumes after the last card that left the printer: after
// kill -9 of the spooler while it prints, and after the printer was switched off in
// the middle of the job (kept until the printer is back). Cards carry their own
// name on magnetic track 1, so the printer's log tells each card that left it.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "langmon/tests/langmon-rig.h"

namespace langmon_test {
namespace {

constexpr unsigned kJobStatusOffline = 0x20;

std::string card_name(int job, int card) {
  char name[16];
  std::snprintf(name, sizeof name, "J%02dC%02d", job, card);
  return name;
}

// A job of `cards` cards without pictures: fed, encoded with its name, put out.
std::string named_cards_job(int job, int cards) {
  std::string stream;
  for (int c = 1; c <= cards; ++c)
    stream += "\x1bpSCIO 0 0\r\x1bmCM 1 2\r\x1bmCM 2 5\r\x1b" "eMb 1 " + card_name(job, c) +
              "\r\x1b" "eMw 1\r\x1bmCM 5 2\r\x1bmCM 2 7\r";
  return stream;
}

// The names of the cards that left the printers whose output folders are given,
// with how often each did.
std::map<std::string, int> cards_out(const std::vector<std::string>& folders) {
  std::map<std::string, int> seen;
  for (const auto& folder : folders) {
    std::istringstream log(read_file(folder + "/log.jsonl"));
    for (std::string line; std::getline(log, line);) {
      if (line.find("\"card_out\"") == std::string::npos) continue;
      auto at = line.find("\"J");
      seen[at == std::string::npos ? "(unnamed)" : line.substr(at + 1, 6)] += 1;
    }
  }
  return seen;
}

// The printer has taken a command naming this card (it is inside, not yet out).
bool printer_saw(const Rig& rig, const std::string& name) {
  return read_file(rig.out_dir() + "/log.jsonl").find("\"" + name + "\"") != std::string::npos;
}

TEST(CardJobResume, KillNineWhilePrintingPrintsEachCardExactlyOnce) {
  RigOptions options;
  options.scenario = "delay 30\n";  // a card takes a while, as on a real printer
  Rig rig(options);
  constexpr int kCycles = 20;
  constexpr int kCards = 4;
  std::vector<std::string> folders;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    unsigned job = rig.print(named_cards_job(cycle, kCards));
    ASSERT_NE(job, 0u) << "cycle " << cycle;
    // The daemon dies while a different card of each job is in the printer.
    const std::string victim = card_name(cycle, 1 + cycle % kCards);
    ASSERT_TRUE(wait_until([&] { return printer_saw(rig, victim); })) << victim << " never reached the printer";
    rig.kill_daemon();
    // The card inside is taken out by hand as the printer is switched off and on.
    folders.push_back(rig.out_dir());
    rig.replace_printer();
    rig.start_daemon();
    ASSERT_TRUE(wait_until([&] { return rig.job_gone(job); }, 60s)) << "job " << job << " of cycle " << cycle
                                                                    << " did not end after the restart";
    EXPECT_TRUE(rig.job_succeeded(job)) << "cycle " << cycle;
  }
  folders.push_back(rig.out_dir());
  std::map<std::string, int> seen = cards_out(folders);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    for (int c = 1; c <= kCards; ++c) {
      const std::string name = card_name(cycle, c);
      EXPECT_EQ(seen[name], 1) << name << " left the printer " << seen[name] << " times";
      seen.erase(name);
    }
  }
  EXPECT_TRUE(seen.empty()) << seen.size() << " cards that no job had, first " << seen.begin()->first;
}

TEST(CardJobResume, APrinterSwitchedOffMidJobKeepsTheJobAndResumesWithTheNextCard) {
  RigOptions options;
  options.scenario = "delay 20\n";
  Rig rig(options);
  constexpr int kCards = 10;
  unsigned job = rig.print(named_cards_job(0, kCards));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return printer_saw(rig, card_name(0, 6)); })) << "card 6 never reached the printer";
  rig.ctl("power off");
  const std::string first = rig.out_dir();

  // The job stays, held for the printer, with the text of what happened.
  unsigned status = 0;
  std::string text;
  ASSERT_TRUE(wait_until([&] { return rig.job_status(job, status, text) && (status & kJobStatusOffline); }))
      << "job " << job << " was not held for the printer; status " << status << " \"" << text << "\"";
  EXPECT_NE(text.find("105"), std::string::npos) << text;
  EXPECT_FALSE(rig.job_gone(job));

  // Switched on again with the half-made card taken out: the job goes on after card 5.
  rig.replace_printer();
  ASSERT_TRUE(wait_until([&] { return rig.job_gone(job); }, 60s)) << "job " << job << " did not resume";
  EXPECT_TRUE(rig.job_succeeded(job));
  std::map<std::string, int> seen = cards_out({first, rig.out_dir()});
  for (int c = 1; c <= kCards; ++c) EXPECT_EQ(seen[card_name(0, c)], 1) << card_name(0, c);
  EXPECT_EQ(cards_out({first})[card_name(0, 5)], 1) << "card 5 left before the switch-off";
  EXPECT_GE(rig.trace().count("printer switched off: job kept"), 1);
}

}  // namespace
}  // namespace langmon_test
