// Fault directives and their effect on commands.
#include "tools/vprinter/faults.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

#include "tools/vprinter/decimal-param.h"

namespace orvena::vprinter {
namespace {

// Pairs a condition with the word that names it in "set" and "clear" directives.
struct ConditionName {
  Condition condition;
  std::string_view name;
};

// The one table that both condition_from_name and condition_name scan in order. A Condition
// without an entry here cannot be set by name, and active_conditions names it "?".
constexpr std::array kConditionNames{
    ConditionName{Condition::ribbon_out, "ribbon-out"},   ConditionName{Condition::no_ribbon, "no-ribbon"},
    ConditionName{Condition::input_empty, "input-empty"}, ConditionName{Condition::output_full, "output-full"},
    ConditionName{Condition::cover_open, "cover-open"},   ConditionName{Condition::jam_flipover, "jam-flipover"},
    ConditionName{Condition::jam_contact, "jam-contact"}, ConditionName{Condition::jam_print, "jam-print"},
    ConditionName{Condition::jam_magnetic, "jam-magnetic"},
};

// Stream extraction skips any run of whitespace, so "  fail   12 " gives {"fail", "12"} and never
// an empty word.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::optional<Condition> condition_from_name(std::string_view name) {
  for (const ConditionName& c : kConditionNames) {
    if (c.name == name) return c.condition;
  }
  return std::nullopt;
}

std::string_view condition_name(Condition condition) {
  for (const ConditionName& c : kConditionNames) {
    if (c.condition == condition) return c.name;
  }
  return "?";
}

// Every error returns before anything changes, so a rejected directive leaves the faults as they
// were. For example, "fail 12 every 3 pP" makes a rule with code 12, repeat on, nth 3, mnemonic pP
// and no parameters, which matches pP with any parameters.
std::string Faults::apply(std::string_view directive) {
  std::vector<std::string> w = split_words(directive);
  if (w.empty()) return "empty directive";
  const std::string& verb = w[0];
  if (verb == "fail") {
    std::size_t at = 1;
    ErrorRule rule;
    // The word position advances only when a word is there, and a missing word yields nullopt, so
    // the same message covers an absent number and one out of range.
    auto code = w.size() > at ? decimal_param(w[at++], 1, 99) : std::nullopt;
    if (!code) return "fail: error code 1-99 expected";
    rule.code = *code;
    if (w.size() > at && w[at] == "every") {
      rule.repeat = true;
      ++at;
    }
    auto nth = w.size() > at ? decimal_param(w[at++], 1, 1000000) : std::nullopt;
    if (!nth) return "fail: occurrence number (1 or more) expected";
    rule.nth = *nth;
    if (w.size() <= at) return "fail: command mnemonic expected";
    rule.mnemonic = w[at++];
    // Any words left after the mnemonic must later equal the command's parameters exactly, in
    // count and order.
    rule.params.assign(w.begin() + static_cast<std::ptrdiff_t>(at), w.end());
    rules_.push_back(rule);
    return {};
  }
  if (verb == "set" || verb == "clear") {
    if (w.size() != 2) return verb + ": one condition expected";
    // This resets the rules together with their occurrence counts, but keeps a power request the
    // server has not yet taken.
    if (verb == "clear" && w[1] == "all") {
      conditions_.clear();
      rules_.clear();
      delay_ms_ = 0;
      silent_ = false;
      stalled_ = false;
      return {};
    }
    auto condition = condition_from_name(w[1]);
    if (!condition) return "unknown condition \"" + w[1] + "\"";
    if (verb == "set") set(*condition);
    else clear(*condition);
    return {};
  }
  if (verb == "delay") {
    auto ms = w.size() == 2 ? decimal_param(w[1], 0, 600000) : std::nullopt;
    if (!ms) return "delay: milliseconds 0-600000 expected";
    delay_ms_ = *ms;
    return {};
  }
  if (verb == "silence" || verb == "stall" || verb == "power") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return verb + ": on or off expected";
    if (verb == "silence") silent_ = w[1] == "on";
    else if (verb == "stall")
      stalled_ = w[1] == "on";
    else power_request_ = w[1];
    return {};
  }
  return "unknown directive \"" + verb + "\"";
}

// Directives are applied line by line, so those before a bad line stay in force when an error is
// returned. The line counter also counts blank and comment lines, so an error such as "file:4:
// ..." names the real line of the file.
std::string Faults::load_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "cannot read scenario file " + path;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // When there is no '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    if (split_words(line).empty()) continue;
    std::string error = apply(line);
    if (!error.empty()) return path + ":" + std::to_string(number) + ": " + error;
  }
  return {};
}

// Each matching rule counts the occurrence, even after an earlier rule has fired, so every rule's
// count stays true. With nth 2, a rule fires on the second occurrence only. With "every", it fires
// on the second, third and later ones. Among rules that fire, the earliest added gives the code.
int Faults::rule_error(std::string_view mnemonic, const std::vector<std::string>& params) {
  int code = 0;
  for (ErrorRule& rule : rules_) {
    if (rule.mnemonic != mnemonic) continue;
    if (!rule.params.empty() && rule.params != params) continue;
    ++rule.seen;  // every matching rule counts the occurrence; the first that fires wins
    bool fires = rule.seen == rule.nth || (rule.repeat && rule.seen > rule.nth);
    if (fires && code == 0) code = rule.code;
  }
  return code;
}

std::vector<std::string> Faults::active_conditions() const {
  std::vector<std::string> names;
  // The map keeps its keys in enum order, so the names come out in declaration order whatever
  // order they were set in.
  for (const auto& [condition, on] : conditions_) names.emplace_back(condition_name(condition));
  return names;
}

// std::exchange hands back the request and empties it, so each power directive is taken once.
std::string Faults::take_power_request() { return std::exchange(power_request_, {}); }

}  // namespace orvena::vprinter
