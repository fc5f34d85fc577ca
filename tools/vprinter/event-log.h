// The JSON-lines log of everything the printer sees and does, and the summary
// written when it stops.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvena::vprinter {

// One JSON object built field by field.
class JsonLine {
 public:
  JsonLine& field(std::string_view key, std::string_view value);
  JsonLine& field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
  JsonLine& field(std::string_view key, long long value);
  JsonLine& field(std::string_view key, int value) { return field(key, static_cast<long long>(value)); }
  JsonLine& field(std::string_view key, bool value);
  JsonLine& field(std::string_view key, const std::vector<std::string>& values);
  JsonLine& raw(std::string_view key, std::string_view json);
  std::string text() const { return "{" + body_ + "}"; }

 private:
  void key(std::string_view name);
  std::string body_;
};

// JSON string contents: quotes, backslashes and control bytes escaped, other
// bytes above 0x7E as \u00XX so the log stays valid UTF-8 whatever the stream held.
std::string json_escape(std::string_view text);

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Opens DIR/log.jsonl for appending; false with errno set when it cannot.
  bool open(const std::string& dir);
  bool is_open() const { return file_ != nullptr; }

  // Writes one line with the sequence number, the milliseconds since start and
  // the card number in front of the given fields.
  void write(int card, const JsonLine& line);

  // Counters for the summary.
  void count(const std::string& what, long long n = 1) { counters_[what] += n; }
  const std::map<std::string, long long>& counters() const { return counters_; }
  // Writes DIR/summary.json with the counters and the given extra fields.
  bool write_summary(const JsonLine& extra);

 private:
  std::FILE* file_ = nullptr;
  std::string dir_;
  long long seq_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::map<std::string, long long> counters_;
};

}  // namespace orvena::vprinter
