// The driver package manifest: an INI-style text naming the drivers the spooler
// offers (renderer, data file, language monitor) and the monitor libraries.
//
//   [driver Solvanta]
//   renderer = liborvenadrv.so
//   data-file = orvena.gpc
//   language-monitor = OrvenaLang
//   [monitor OrvenaLang]
//   library = liborvenalang.so
#include <fstream>
#include <sstream>

#include "platform/spooler/spoold-private.h"

namespace orvena::spoold {

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF text parses like LF text; an
// all-blank line comes back empty and is skipped.
std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

constexpr std::size_t kMaxName = 200;

}  // namespace

const DriverEntry* Manifest::driver(const std::string& name) const {
  for (const auto& d : drivers)
    if (d.name == name) return &d;
  return nullptr;
}

const MonitorEntry* Manifest::monitor(const std::string& name) const {
  for (const auto& m : monitors)
    if (m.name == name) return &m;
  return nullptr;
}

// Builds into a local Manifest and moves it into out only after every line and cross-reference has
// passed, so on failure out keeps what it held before.
bool parse_manifest(const std::string& text, Manifest& out, std::string& error) {
  Manifest result;
  enum class Section { none, driver, monitor } section = Section::none;
  std::istringstream in(text);
  std::string raw;
  int line_no = 0;
  // Returning false lets each check end the parse in one statement; line_no is the 1-based number
  // of the line just read.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(line_no) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line_no;
    std::string line = trim(raw);
    // Only whole lines starting with '#' or ';' are comments: in "library = a.so # x" the value is
    // the whole "a.so # x".
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("unterminated section header");
      std::string header = trim(line.substr(1, line.size() - 2));
      // Splits at the first space: "[driver Solvanta]" gives kind "driver" and name "Solvanta";
      // "[driver]" gives an empty name and fails below.
      auto space = header.find(' ');
      std::string kind = header.substr(0, space);
      std::string name = space == std::string::npos ? std::string() : trim(header.substr(space + 1));
      if (name.empty() || name.size() > kMaxName) return fail("section needs a name of 1 to 200 characters");
      if (kind == "driver") {
        // Names compare exactly, so "Solvanta" and "solvanta" are two different drivers.
        if (result.driver(name)) return fail("driver \"" + name + "\" declared twice");
        section = Section::driver;
        // A new driver starts with empty fields and version 3; the key lines after it fill this
        // last entry, and a repeated key overwrites the earlier value.
        result.drivers.push_back(DriverEntry{name, {}, {}, {}, {}, 3});
      } else if (kind == "monitor") {
        if (result.monitor(name)) return fail("monitor \"" + name + "\" declared twice");
        section = Section::monitor;
        result.monitors.push_back(MonitorEntry{name, {}});
      } else {
        return fail("unknown section kind \"" + kind + "\"");
      }
      continue;
    }
    // Splits at the first '=', so a value may itself contain '='.
    auto equals = line.find('=');
    if (equals == std::string::npos) return fail("expected key = value");
    std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    if (value.size() > 4096) return fail("value too long");
    if (section == Section::driver) {
      DriverEntry& d = result.drivers.back();
      if (key == "renderer") d.renderer = value;
      else if (key == "data-file") d.data_file = value;
      else if (key == "config-file") d.config_file = value;
      else if (key == "language-monitor") d.language_monitor = value;
      else return fail("unknown driver key \"" + key + "\"");
    } else if (section == Section::monitor) {
      if (key != "library") return fail("unknown monitor key \"" + key + "\"");
      result.monitors.back().library = value;
    } else {
      return fail("key outside a section");
    }
  }
  // Runs after all lines are read, so a monitor section may come after the driver that names it.
  for (const auto& d : result.drivers)
    if (!d.language_monitor.empty() && !result.monitor(d.language_monitor))
      return error = "driver \"" + d.name + "\" names unknown monitor \"" + d.language_monitor + "\"", false;
  out = std::move(result);
  return true;
}

bool load_manifest(const std::string& path, Manifest& out, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  // The parser's "line N: ..." message gets the file path in front.
  if (!parse_manifest(text.str(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace orvena::spoold
