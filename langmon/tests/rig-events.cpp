// The rig's trace reader and the stand-in for the tray application's side of the
// error dialogue, on the kernel's named events.
#include <cstring>
#include <sstream>
#include <utility>

#include "langmon/dialogue-events.h"
#include "langmon/tests/langmon-rig.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "trace/trace-reader.h"

namespace langmon_test {

// The reader thread starts at construction; until a channel named module_ exists, it keeps
// rereading the trace directory.
TraceLog::TraceLog(std::string module) : module_(std::move(module)), thread_([this] { run(); }) {}

// stop_ is checked once per 2 ms pass, so the join waits for at most one pass plus a drain.
TraceLog::~TraceLog() {
  stop_ = true;
  thread_.join();
}

// Polls every 2 ms. It looks up the channel whose directory name equals module_, then drains it
// into text_ under lock_. The buffer is taken as a NUL-terminated string, so bytes after the first
// zero are dropped.
void TraceLog::run() {
  std::vector<char> buffer(kTraceDrainBufferSize);
  int channel = -1;
  while (!stop_) {
    if (channel < 0) {
      dir_get();
      for (int i = 0; i < kTraceChannels; ++i)
        if (module_ == dir_name(i)) channel = i;
    }
    if (channel >= 0) {
      DWORD capacity = static_cast<DWORD>(buffer.size());
      if (map_get(channel, buffer.data(), &capacity) >= 0 && capacity > 0) {
        std::lock_guard guard(lock_);
        text_.append(buffer.data(), std::strlen(buffer.data()));
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  if (channel >= 0) map_close(channel);
}

std::string TraceLog::text() const {
  std::lock_guard guard(lock_);
  return text_;
}

// Counts non-overlapping matches: "aa" in "aaa" counts 1.
int TraceLog::count(const std::string& needle) const {
  std::string all = text();
  int n = 0;
  for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++n;
  return n;
}

// Counts over all text ever read, so a line that appeared earlier satisfies the wait at once
// unless occurrences is raised.
bool TraceLog::wait_for(const std::string& needle, int occurrences, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return count(needle) >= occurrences; }, timeout);
}

// Keeps the text between "set_job_status(" and the line's last ')', skipping lines that mention a
// null job.
std::vector<std::string> TraceLog::status_texts() const {
  std::vector<std::string> texts;
  std::istringstream lines(text());
  const std::string marker = "set_job_status(";
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find(marker);
    if (at == std::string::npos || line.find("null pIniJob") != std::string::npos) continue;
    auto end = line.rfind(')');
    texts.push_back(line.substr(at + marker.size(), end - at - marker.size()));
  }
  return texts;
}

TrayStandIn::TrayStandIn(const std::string& printer, const TraceLog& trace, std::vector<Answer> answers,
                         bool acknowledge)
    : trace_(trace), answers_(std::move(answers)), acknowledge_(acknowledge) {
  using orvena::dialogue::DialogueEvent;
  const DialogueEvent kinds[] = {DialogueEvent::alert, DialogueEvent::ack, DialogueEvent::retry, DialogueEvent::abort,
                                 DialogueEvent::resume};
  const std::u16string queue = utf8_to_utf16(printer);
  // Event order is alert, ack, retry, abort, resume; run() picks events by these positions.
  for (int i = 0; i < 5; ++i) events_[i] = orvena::dialogue::create_dialogue_event(queue.c_str(), kinds[i]);
  thread_ = std::thread([this] { run(); });
}

TrayStandIn::~TrayStandIn() {
  stop_ = true;
  thread_.join();
  for (void* event : events_)
    if (event) CloseHandle(event);
}

// Each dialogue: once the monitor has reset the events, acknowledge; once it waits
// for the choice, answer.
void TrayStandIn::run() {
  // handled counts the dialogues begun. The n-th "events reset" line starts dialogue n, and
  // answers_[n-1] picks its reply, or abort once the list runs out.
  int handled = 0;
  while (!stop_) {
    if (trace_.count("Printer Manager events reset") <= handled) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    const Answer answer = static_cast<std::size_t>(handled) < answers_.size() ? answers_[handled] : Answer::abort;
    ++handled;
    dialogues_ = handled;
    // Without acknowledge the dialogue is only counted; no event is set.
    if (!acknowledge_) continue;
    SetEvent(events_[1]);
    // The answer is set only after the monitor has entered wait_user_event for this dialogue. If
    // that does not happen within 10 s, no answer is given.
    if (!wait_until([&] { return stop_ || trace_.count("wait_user_event():</> in") >= handled; }, 10s)) continue;
    switch (answer) {
      case Answer::retry: SetEvent(events_[2]); break;
      case Answer::abort: SetEvent(events_[3]); break;
      case Answer::resume: SetEvent(events_[4]); break;
      case Answer::none: break;
    }
  }
}

}  // namespace langmon_test
