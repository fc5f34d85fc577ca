// JSON-lines event log and summary file.
#include "tools/vprinter/event-log.h"

#include "platform/base/own-folder.h"

namespace orvena::vprinter {

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c > 0x7E) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void JsonLine::key(std::string_view name) {
  // A comma goes before every field but the first. The name itself is not escaped.
  if (!body_.empty()) body_ += ',';
  body_ += '"';
  body_ += name;
  body_ += "\":";
}

JsonLine& JsonLine::field(std::string_view name, std::string_view value) {
  key(name);
  body_ += '"' + json_escape(value) + '"';
  return *this;
}

JsonLine& JsonLine::field(std::string_view name, long long value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::field(std::string_view name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::field(std::string_view name, const std::vector<std::string>& values) {
  key(name);
  body_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) body_ += ',';
    body_ += '"' + json_escape(values[i]) + '"';
  }
  body_ += ']';
  return *this;
}

// The json text is inserted as it stands, so the caller must pass valid JSON.
JsonLine& JsonLine::raw(std::string_view name, std::string_view json) {
  key(name);
  body_ += json;
  return *this;
}

EventLog::~EventLog() {
  if (file_) std::fclose(file_);
}

bool EventLog::open(const std::string& dir) {
  // The new file is opened before the old one is closed. If opening fails, the log keeps writing
  // where it did. dir_ is remembered for write_summary.
  std::FILE* file = orvena::open_own_file(dir + "/log.jsonl", true);
  if (!file) return false;
  if (file_) std::fclose(file_);
  file_ = file;
  dir_ = dir;
  return true;
}

void EventLog::write(int card, const JsonLine& line) {
  if (!file_) return;
  // The time is in milliseconds since start_ on the steady clock.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  JsonLine head;
  head.field("seq", ++seq_).field("ms", static_cast<long long>(ms)).field("card", card);
  std::string text = head.text();
  std::string body = line.text();
  // The line's first and last characters (its braces) are dropped, and its fields go in before the
  // head's last character. The result is one object: seq, ms and card first, then the line's
  // fields. A body of two characters or fewer adds nothing.
  if (body.size() > 2) text.insert(text.size() - 1, "," + body.substr(1, body.size() - 2));
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), file_);
  // Each line is flushed as it is written.
  std::fflush(file_);
}

bool EventLog::write_summary(const JsonLine& extra) {
  // This returns false until open has succeeded, since only open sets dir_.
  if (dir_.empty()) return false;
  JsonLine counts;
  for (const auto& [name, n] : counters_) counts.field(name, n);
  JsonLine summary = extra;
  // The counters go in as a nested object under "counters", after the caller's fields.
  summary.raw("counters", counts.text());
  std::FILE* file = orvena::open_own_file(dir_ + "/summary.json", false);
  if (!file) return false;
  std::string text = summary.text() + "\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace orvena::vprinter
