// `orvena supervise`: the terminal counterpart of the tray application's job and error
// pop-ups. For one queue it creates the alert and answer events of the monitor's error
// dialogue, follows the queue's jobs through the spooler's change notifications,
// prints their progress, and answers each error from the terminal or with a fixed
// answer, setting ack once the question is on screen.
#include "tools/orvena/orvena-supervise.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "langmon/dialogue-events.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/spooler/winspool.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {

using orvena::dialogue::DialogueEvent;
using Clock = std::chrono::steady_clock;

enum class Answer { retry, abort, resume };

// While ack is not known to have reached the monitor it is looked at this often; a
// monitor that has not picked it up after the deadline is not asking (it gives up on
// its own after one second).
constexpr DWORD kAckPollMs = 10;
constexpr auto kAckDeadline = std::chrono::seconds(3);

const char* answer_name(Answer answer) {
  switch (answer) {
    case Answer::retry: return "retry";
    case Answer::abort: return "abort";
    case Answer::resume: return "continue";
  }
  return "";
}

DialogueEvent answer_event(Answer answer) {
  switch (answer) {
    case Answer::retry: return DialogueEvent::retry;
    case Answer::abort: return DialogueEvent::abort;
    case Answer::resume: return DialogueEvent::resume;
  }
  return DialogueEvent::abort;
}

std::string trimmed_lower(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (!std::isspace(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

// "retry", "abort", "continue" or their first letters, in any case.
std::optional<Answer> parse_answer(const std::string& typed) {
  const std::string word = trimmed_lower(typed);
  for (Answer a : {Answer::retry, Answer::abort, Answer::resume}) {
    const std::string name = answer_name(a);
    if (word == name || word == name.substr(0, 1)) return a;
  }
  return std::nullopt;
}

// The error number of a status text beginning with "error": the decimal number at
// its seventh character, 0 when there is none.
unsigned error_code(const std::string& text) {
  unsigned code = 0;
  for (std::size_t i = 6; i < text.size() && i < 15 && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    code = code * 10 + static_cast<unsigned>(text[i] - '0');
  return code;
}

// Document names and status texts come from other users' programs: control
// characters are shown as '?' so that none can move the cursor or fake a line.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string submitted_text(const SYSTEMTIME& t, bool json) {
  char out[40];
  std::snprintf(out, sizeof out, json ? "%04u-%02u-%02uT%02u:%02u:%02uZ" : "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return out;
}

// One job change: the fields asked for, each when the change carries it.
struct JobChange {
  DWORD id = 0;
  std::optional<DWORD> status;
  std::optional<std::string> text;
  std::optional<std::string> document;
  std::optional<SYSTEMTIME> submitted;

  bool has(WORD field) const {
    switch (field) {
      case JOB_NOTIFY_FIELD_STATUS: return status.has_value();
      case JOB_NOTIFY_FIELD_STATUS_STRING: return text.has_value();
      case JOB_NOTIFY_FIELD_DOCUMENT: return document.has_value();
      case JOB_NOTIFY_FIELD_SUBMITTED: return submitted.has_value();
      default: return false;
    }
  }
};

std::string notify_text(const PRINTER_NOTIFY_INFO_DATA& d) {
  const auto* text = static_cast<const WCHAR*>(d.NotifyData.Data.pBuf);
  if (!text) return {};
  const std::size_t capacity = d.NotifyData.Data.cbBuf / sizeof(WCHAR);
  return to_utf8(std::u16string_view(text, std::find(text, text + capacity, u'\0') - text));
}

// What is known of a job of the queue.
struct JobView {
  std::string document;
  std::string text;  // its last status text
  DWORD status = 0;
};

// The monitor's dialogue about one error, from the question to the answer set.
struct Dialogue {
  DWORD job = 0;
  Clock::time_point ack_set;
  bool ack_reached = false;      // the monitor has reset or taken ack: an answer set now is not lost
  std::optional<Answer> answer;  // chosen, not set yet
};

struct NotifyInfoFree {
  void operator()(PPRINTER_NOTIFY_INFO info) const { FreePrinterNotifyInfo(info); }
};

class Supervisor {
 public:
  Supervisor(const Options& options, const std::string& printer, std::optional<Answer> fixed)
      : options_(options), printer_(printer), wide_printer_(to_utf16(printer)), fixed_(fixed), console_(!fixed) {}
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  int run();

 private:
  HANDLE event(DialogueEvent which) const { return events_[static_cast<int>(which)]; }
  // What is known of a job; nothing once it has ended.
  const JobView& view(DWORD id) const;
  bool create_events();
  bool take_changes();
  void on_change(const JobChange& change);
  void on_error(DWORD id, const JobView& job);
  void on_end(DWORD id, const JobView& job);
  void take_input();
  void advance_dialogue();
  void send_answer(Answer answer);
  void close_dialogue_of(DWORD id);
  void answered_elsewhere(DWORD id);

  // One output line, human or JSON; flushed so that a pipe sees it at once.
  void emit(const std::string& human, const std::string& json_fields);
  std::string job_prefix(DWORD id, const JobView& job) const;
  std::string job_fields(DWORD id, const JobView& job) const;

  const Options& options_;
  std::string printer_;
  std::u16string wide_printer_;
  std::optional<Answer> fixed_;
  SuperviseConsole console_;
  HANDLE printer_handle_ = nullptr;
  HANDLE change_ = nullptr;
  HANDLE events_[5] = {};
  std::map<DWORD, JobView> jobs_;
  std::optional<Dialogue> dialogue_;
};

Supervisor::~Supervisor() {
  if (change_) FindClosePrinterChangeNotification(change_);
  for (HANDLE e : events_)
    if (e) CloseHandle(e);
  if (printer_handle_) ClosePrinter(printer_handle_);
}

void Supervisor::emit(const std::string& human, const std::string& json_fields) {
  if (options_.json)
    std::printf("{%s}\n", json_fields.c_str());
  else
    std::printf("%s\n", human.c_str());
  std::fflush(stdout);
}

const JobView& Supervisor::view(DWORD id) const {
  static const JobView none;
  auto found = jobs_.find(id);
  return found == jobs_.end() ? none : found->second;
}

std::string Supervisor::job_prefix(DWORD id, const JobView& job) const {
  std::string prefix = "job " + std::to_string(id);
  if (!job.document.empty()) prefix += " \"" + printable(job.document) + "\"";
  return prefix + ": ";
}

std::string Supervisor::job_fields(DWORD id, const JobView& job) const {
  return "\"job\":" + std::to_string(id) + ",\"document\":" + json_string(job.document);
}

// The alert event and the four answer events, as the tray application makes them.
bool Supervisor::create_events() {
  for (DialogueEvent which :
       {DialogueEvent::alert, DialogueEvent::ack, DialogueEvent::retry, DialogueEvent::abort, DialogueEvent::resume}) {
    HANDLE e = orvena::dialogue::create_dialogue_event(wide_printer_.c_str(), which);
    const DWORD error = GetLastError();
    if (!e) {
      report_error("creating " + to_utf8(orvena::dialogue::dialogue_event_name(wide_printer_.c_str(), which)), error);
      // The answer events are their creator's alone.
      if (error == ERROR_ACCESS_DENIED)
        std::fprintf(stderr, "orvena: another user's program answers the errors of \"%s\"; stop it and try again\n",
                     printer_.c_str());
      return false;
    }
    events_[static_cast<int>(which)] = e;
    if (which == DialogueEvent::ack && error == ERROR_ALREADY_EXISTS)
      std::fprintf(stderr, "orvena: another program already answers the errors of \"%s\"; the first answer counts\n",
                   printer_.c_str());
  }
  return true;
}

int Supervisor::run() {
  if (!console_.ready()) {
    std::fprintf(stderr, "orvena: cannot watch the terminal\n");
    return 1;
  }
  if (!OpenPrinterW(wide_printer_.c_str(), &printer_handle_, nullptr)) {
    printer_handle_ = nullptr;
    return report_error("opening \"" + printer_ + "\"", GetLastError());
  }
  if (!create_events()) return 1;
  // Every job change, with the four job fields the tray application asks for.
  WORD fields[] = {JOB_NOTIFY_FIELD_STATUS, JOB_NOTIFY_FIELD_STATUS_STRING, JOB_NOTIFY_FIELD_DOCUMENT,
                   JOB_NOTIFY_FIELD_SUBMITTED};
  PRINTER_NOTIFY_OPTIONS_TYPE type{JOB_NOTIFY_TYPE, 0, 0, 0, 4, fields};
  PRINTER_NOTIFY_OPTIONS notify{2, 0, 1, &type};
  change_ = FindFirstPrinterChangeNotification(
      printer_handle_,
      PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB | PRINTER_CHANGE_WRITE_JOB, 0,
      &notify);
  if (change_ == INVALID_HANDLE_VALUE) {
    change_ = nullptr;
    return report_error("following the jobs of \"" + printer_ + "\"", GetLastError());
  }
  emit("supervising \"" + printer_ + "\": " +
           (fixed_ ? "answering every error with " + std::string(answer_name(*fixed_))
                   : std::string("errors are asked here")),
       "\"event\":\"ready\",\"printer\":" + json_string(printer_) +
           ",\"answer\":" + (fixed_ ? json_string(answer_name(*fixed_)) : std::string("null")));

  for (;;) {
    const HANDLE waits[] = {console_.stop_event(), change_, console_.input_event()};
    const DWORD timeout = dialogue_ && !dialogue_->ack_reached ? kAckPollMs : INFINITE;
    const DWORD woken = WaitForMultipleObjects(3, waits, FALSE, timeout);
    if (woken == WAIT_OBJECT_0) {
      // Stopping while asking answers as closing the pop-up does.
      if (dialogue_) send_answer(Answer::abort);
      return 0;
    }
    if (woken == WAIT_OBJECT_0 + 1 && !take_changes())
      return report_error("following the jobs of \"" + printer_ + "\"", GetLastError());
    if (woken == WAIT_OBJECT_0 + 2) take_input();
    if (woken == WAIT_FAILED) return report_error("waiting for job changes", GetLastError());
    advance_dialogue();
  }
}

// Takes the waiting changes; entries come in the order asked, one group of fields per
// change of a job.
bool Supervisor::take_changes() {
  DWORD change = 0;
  PPRINTER_NOTIFY_INFO raw = nullptr;
  if (!FindNextPrinterChangeNotification(change_, &change, nullptr, reinterpret_cast<LPVOID*>(&raw))) return false;
  std::unique_ptr<PRINTER_NOTIFY_INFO, NotifyInfoFree> info(raw);
  if (!info) return true;
  std::optional<JobChange> group;
  for (DWORD i = 0; i < info->Count; ++i) {
    const PRINTER_NOTIFY_INFO_DATA& d = info->aData[i];
    if (d.Type != JOB_NOTIFY_TYPE) continue;
    if (group && (group->id != d.Id || group->has(d.Field))) {
      on_change(*group);
      group.reset();
    }
    if (!group) group = JobChange{d.Id, {}, {}, {}, {}};
    switch (d.Field) {
      case JOB_NOTIFY_FIELD_STATUS: group->status = d.NotifyData.adwData[0]; break;
      case JOB_NOTIFY_FIELD_STATUS_STRING: group->text = notify_text(d); break;
      case JOB_NOTIFY_FIELD_DOCUMENT: group->document = notify_text(d); break;
      case JOB_NOTIFY_FIELD_SUBMITTED:
        if (d.NotifyData.Data.pBuf && d.NotifyData.Data.cbBuf >= sizeof(SYSTEMTIME)) {
          SYSTEMTIME t;
          std::memcpy(&t, d.NotifyData.Data.pBuf, sizeof t);
          group->submitted = t;
        }
        break;
      default: break;
    }
  }
  if (group) on_change(*group);
  return true;
}

void Supervisor::on_change(const JobChange& change) {
  const DWORD id = change.id;
  const bool first = !jobs_.contains(id);
  JobView& job = jobs_[id];
  if (change.document) job.document = *change.document;
  const DWORD before = job.status;
  if (change.status) job.status = *change.status;
  if (first) {
    const bool dated = change.submitted && change.submitted->wYear != 0;
    emit(job_prefix(id, job) + (dated ? "submitted " + submitted_text(*change.submitted, false) : "queued"),
         "\"event\":\"job\"," + job_fields(id, job) +
             ",\"submitted\":" + (dated ? json_string(submitted_text(*change.submitted, true)) : "null"));
  }
  if (change.text && !change.text->empty()) {
    const bool changed = *change.text != job.text;
    // The same text set again, with nothing else changed: the monitor reports the
    // same error a second time.
    const bool repeated = !changed && job.status == before;
    job.text = *change.text;
    if (job.text.rfind("error", 0) == 0) {
      if (changed || (repeated && !(dialogue_ && dialogue_->job == id))) on_error(id, job);
    } else if (changed && job.text == "switched-off") {
      emit(job_prefix(id, job) + "printer switched off", "\"event\":\"switched-off\"," + job_fields(id, job));
      close_dialogue_of(id);
    } else if (changed) {
      answered_elsewhere(id);
      emit(job_prefix(id, job) + printable(job.text),
           "\"event\":\"progress\"," + job_fields(id, job) + ",\"status\":" + json_string(job.text));
    }
  }
  if ((job.status & JOB_STATUS_RESTART) && !(before & JOB_STATUS_RESTART)) {
    answered_elsewhere(id);
    emit(job_prefix(id, job) + "restarted", "\"event\":\"restart\"," + job_fields(id, job));
  }
  if (job.status & JOB_STATUS_DELETED) {
    on_end(id, job);
    jobs_.erase(id);
  }
}

void Supervisor::on_error(DWORD id, const JobView& job) {
  // The monitor asks one thing at a time: a new error ends any earlier question.
  dialogue_.reset();
  emit(job_prefix(id, job) + printable(job.text), "\"event\":\"error\"," + job_fields(id, job) +
                                                      ",\"code\":" + std::to_string(error_code(job.text)) +
                                                      ",\"status\":" + json_string(job.text));
  dialogue_ = Dialogue{id, {}, false, fixed_};
  if (!fixed_) {
    // Lines typed before the question answer nothing.
    for (std::string stale; console_.next_line(stale);) {
    }
    emit("retry, abort or continue?", "\"event\":\"question\"," + job_fields(id, job));
    if (console_.input_ended()) dialogue_->answer = Answer::abort;
  }
  // The question is on screen.
  SetEvent(event(DialogueEvent::ack));
  dialogue_->ack_set = Clock::now();
}

void Supervisor::on_end(DWORD id, const JobView& job) {
  close_dialogue_of(id);
  // As the tray application judges it: a card job is done when its last status text
  // says so (the monitor marks every job it ends as printed, aborted ones too); a
  // job without texts when the spooler marks it printed.
  const bool stopped_by_error =
      job.text.rfind("error", 0) == 0 || job.text == "switched-off" || (job.status & JOB_STATUS_ERROR);
  const bool printed = !stopped_by_error && (job.status & JOB_STATUS_PRINTED) &&
                       (job.text.empty() || job.text == "card printed without errors");
  const char* outcome = printed ? "printed" : stopped_by_error ? "error" : "deleted";
  emit(job_prefix(id, job) + (printed || !stopped_by_error ? outcome : "stopped by an error"),
       "\"event\":\"end\"," + job_fields(id, job) + ",\"outcome\":" + json_string(outcome));
}

void Supervisor::take_input() {
  for (std::string line; console_.next_line(line);) {
    if (!dialogue_ || dialogue_->answer) continue;  // typed while nothing is asked
    if (auto answer = parse_answer(line))
      dialogue_->answer = answer;
    else
      emit("please type retry, abort or continue",
           "\"event\":\"question\"," + job_fields(dialogue_->job, view(dialogue_->job)));
  }
  // The end of input while asking answers as closing the pop-up does.
  if (dialogue_ && !dialogue_->answer && console_.input_ended()) dialogue_->answer = Answer::abort;
}

// The monitor resets the four events before it waits for ack, and the error's status
// text may reach us before that reset. So ack is set again until it is seen taken (or
// reset), and the answer is set only then: after the reset it cannot be lost.
void Supervisor::advance_dialogue() {
  if (!dialogue_) return;
  HANDLE ack = event(DialogueEvent::ack);
  if (!dialogue_->ack_reached) {
    if (WaitForSingleObject(ack, 0) == WAIT_OBJECT_0) {
      if (Clock::now() - dialogue_->ack_set > kAckDeadline) {
        const JobView& job = view(dialogue_->job);
        emit(job_prefix(dialogue_->job, job) + "the printer is not waiting for an answer",
             "\"event\":\"not-waiting\"," + job_fields(dialogue_->job, job));
        dialogue_.reset();
        return;
      }
      SetEvent(ack);  // looked at by taking it; put back
      return;
    }
    dialogue_->ack_reached = true;
    SetEvent(ack);  // in case the monitor's reset took it rather than its wait
  }
  if (dialogue_->answer) send_answer(*dialogue_->answer);
}

void Supervisor::send_answer(Answer answer) {
  const DWORD id = dialogue_->job;
  if (!dialogue_->ack_reached) SetEvent(event(DialogueEvent::ack));
  SetEvent(event(answer_event(answer)));
  dialogue_.reset();
  const JobView& job = view(id);
  emit(job_prefix(id, job) + "answered " + answer_name(answer),
       "\"event\":\"answer\"," + job_fields(id, job) + ",\"answer\":" + json_string(answer_name(answer)));
}

// The tray application and this program may both ask: the first answer counts. The job
// going on while its question is open here means it was answered elsewhere.
void Supervisor::answered_elsewhere(DWORD id) {
  if (!dialogue_ || dialogue_->job != id) return;
  dialogue_.reset();
  const JobView& job = view(id);
  emit(job_prefix(id, job) + "answered elsewhere", "\"event\":\"answered-elsewhere\"," + job_fields(id, job));
}

void Supervisor::close_dialogue_of(DWORD id) {
  if (dialogue_ && dialogue_->job == id) dialogue_.reset();
}

}  // namespace

void add_supervise_command(CLI::App& app, const Options& options, int& exit_code) {
  auto* supervise = app.add_subcommand(
      "supervise",
      "follow a queue's jobs and answer the printer's errors (retry, abort or continue) from the terminal");
  static std::string printer, answer;
  supervise->add_option("-P,--printer", printer, "printer queue")->required();
  supervise->add_option("--answer", answer, "answer every error this way without asking")
      ->check(CLI::IsMember({"retry", "abort", "continue"}));
  supervise->footer(
      "Prints each job's progress; on an error asks \"retry, abort or continue?\" on standard input\n"
      "(end of input or Ctrl-C while asking: abort). A question the tray application answers first is\n"
      "shown as \"answered elsewhere\". Ctrl-C or SIGTERM stops it.");
  supervise->callback([&] {
    try {
      std::optional<Answer> fixed;
      if (!answer.empty()) fixed = parse_answer(answer);
      Supervisor supervisor(options, printer, fixed);
      exit_code = supervisor.run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvena: supervise: %s\n", e.what());
      exit_code = 1;
    }
  });
}

}  // namespace orvena::cli
