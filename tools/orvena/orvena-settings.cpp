// `orvena settings`: a queue's card settings ("OrvenaData", the render switches and the
// overlay mask paths) shown by name, changed with validation, reset to the driver's
// defaults, exported and imported as JSON.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "render/card-settings.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {

// The parsed arguments of `orvena settings`; at most one of assignments, defaults, export_file and
// import_file may be given.
struct SettingsOptions {
  std::string printer;
  std::vector<std::string> assignments;
  bool defaults = false;
  bool json = false;
  std::string export_file, import_file;
};

// Prints the message on standard error and returns exit code 1.
int refuse(const std::string& message) {
  std::fprintf(stderr, "orvena: %s\n", message.c_str());
  return 1;
}

// JSON output says whether the settings came from the queue or are the driver's defaults; the
// human form prints one line per setting in padded columns, with "-" for an empty value.
int show(const orvena::render::CardSettings& settings, const std::string& printer, bool json) {
  if (json) {
    std::printf("{\"printer\":%s,\"source\":\"%s\",\"settings\":%s}\n", json_string(printer).c_str(),
                settings.stored ? "stored" : "defaults", orvena::render::settings_to_json(settings, true).c_str());
    return 0;
  }
  std::printf("%s: %s\n", printer.c_str(),
              settings.stored ? "settings stored with the queue" : "no settings stored: the driver's defaults");
  for (const auto& v : orvena::render::describe_settings(settings))
    std::printf("  %-28s %-12s %s\n", v.name.c_str(), v.value.empty() ? "-" : v.value.c_str(), v.meaning.c_str());
  return 0;
}

int run(const Options& options, SettingsOptions& o) {
  const bool json = o.json || options.json;
  const std::u16string queue = to_utf16(o.printer);
  // Counts the actions asked for: "--set a=1 --defaults" gives 2 and is refused before anything is
  // read, while 0 means the settings are only shown.
  const int actions =
      int(!o.assignments.empty()) + int(o.defaults) + int(!o.export_file.empty()) + int(!o.import_file.empty());
  if (actions > 1) return refuse("give one of --set, --defaults, --export and --import at a time");

  orvena::render::CardSettings settings;
  std::string error;
  // The current settings are read for every action, so a queue whose settings cannot be read stops
  // show, export and each change alike.
  if (!orvena::render::read_card_settings(queue, settings, error)) return refuse(error);

  if (!o.export_file.empty()) {
    std::ofstream out(o.export_file, std::ios::trunc);
    out << orvena::render::settings_to_json(settings, false) << "\n";
    // Closing before the check makes a failure to open, write or flush show up in the stream's
    // state.
    out.close();
    if (!out) return refuse("cannot write " + o.export_file + ": check the folder exists and is writable");
    if (json)
      std::printf("{\"exported\":%s}\n", json_string(o.export_file).c_str());
    else
      std::printf("settings of \"%s\" written to %s\n", o.printer.c_str(), o.export_file.c_str());
    return 0;
  }
  if (actions == 0) return show(settings, o.printer, json);

  if (o.defaults) {
    orvena::render::default_card_settings(queue, settings);
  } else if (!o.import_file.empty()) {
    std::ifstream in(o.import_file);
    if (!in) return refuse("cannot read " + o.import_file + ": give a file written by `orvena settings --export`");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!orvena::render::settings_from_json(text, settings, error))
      return refuse(o.import_file + ": " + error + "; nothing was written");
  } else {
    for (const auto& a : o.assignments) {
      // Split at the first '=', so "name=a=b" assigns "a=b" to name; an empty value is passed on
      // to set_setting as it is.
      auto eq = a.find('=');
      if (eq == std::string::npos) return refuse("\"" + a + "\": give NAME=VALUE; nothing was written");
      // Each assignment only changes the in-memory copy, and the first rejected one returns before
      // write_card_settings, so none of the changes reach the queue.
      if (!orvena::render::set_setting(settings, a.substr(0, eq), a.substr(eq + 1), error))
        return refuse(error + "; nothing was written");
    }
    // The settings are checked as a whole once every assignment is applied, so a value that only
    // fails in combination is caught before writing.
    if (!orvena::render::check_settings(settings, error)) return refuse(error + "; nothing was written");
  }
  DWORD code = 0;
  // A single write serves defaults, import and assignments alike; code is filled by the call, but
  // only the error text is reported.
  if (!orvena::render::write_card_settings(queue, settings, code, error)) return refuse(error);
  if (json)
    std::printf("{\"printer\":%s,\"written\":true}\n", json_string(o.printer).c_str());
  else
    std::printf("settings of \"%s\" written\n", o.printer.c_str());
  return 0;
}

}  // namespace

void add_settings_command(CLI::App& app, const Options& options, int& exit_code) {
  // Static because CLI11 fills it and runs the callback during CLI11_PARSE in main, after this
  // function has returned.
  static SettingsOptions o;
  auto* cmd =
      app.add_subcommand("settings", "show or change a card queue's settings (changing needs the administer right)");
  cmd->add_option("-P,--printer", o.printer, "printer queue")->required();
  cmd->add_option("--set", o.assignments, "NAME=VALUE to change (several allowed); written together, or none")
      ->expected(1, -1);
  cmd->add_flag("--defaults", o.defaults, "write the driver's defaults (the ribbon asked from the printer)");
  cmd->add_option("--export", o.export_file, "write the settings to a JSON file");
  cmd->add_option("--import", o.import_file, "apply the settings of a JSON file")->check(CLI::ExistingFile);
  cmd->add_flag("--json", o.json, "machine-readable output");
  // The footer lists the setting names, joined by ", " once when the command is built.
  cmd->footer("Settings: " + [] {
    std::string names;
    for (const auto& n : orvena::render::setting_names()) names += (names.empty() ? "" : ", ") + n;
    return names;
  }());
  cmd->callback([&] { exit_code = run(options, o); });
}

}  // namespace orvena::cli
