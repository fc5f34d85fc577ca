// orvena-regedit: imports .reg files into the registry ("/s FILE" as the installer runs
// it), and exports a key as text for inspection.
#include "platform/base/error-messages.h"
#include "platform/base/wide-string.h"
#include "platform/registry/regfile.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace orvena::registry;

namespace {

int import_file(const std::string& path, bool silent) {
  // Binary mode hands the parser the raw bytes unchanged, line endings included.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open the file\n", path.c_str());
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() separates a read error from simply reaching the end of the file.
  if (in.bad()) {
    std::fprintf(stderr, "%s: cannot read the file\n", path.c_str());
    return 1;
  }
  RegFile file = parse_reg_file(bytes);
  std::optional<RegFileError> error = file.error;
  // Entries are imported only when the whole file parsed; a parse error or an import error both
  // end in "nothing was imported".
  if (!error) error = import_reg_entries(file.entries);
  if (error) {
    if (error->line > 0) {
      std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), error->line, error->message.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error->message.c_str());
    }
    std::fprintf(stderr, "%s: nothing was imported\n", path.c_str());
    return 1;
  }
  if (!silent) {
    std::printf("The keys and values contained in %s have been successfully added to the registry.\n", path.c_str());
  }
  return 0;
}

int export_key(const std::string& key_name) {
  LONG error = ERROR_SUCCESS;
  std::optional<std::string> text = export_reg_text(utf8_to_utf16(key_name), &error);
  if (!text) {
    // The lookup can return null, so a general message stands in.
    const char* message = system_message_text(static_cast<DWORD>(error));
    std::fprintf(stderr, "%s: %s\n", key_name.c_str(), message != nullptr ? message : "cannot be exported");
    return 1;
  }
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Imports registry files (REGEDIT4 or \"Windows Registry Editor Version 5.00\") into the "
               "registry of $ORVENA_ROOT, all of a file or nothing of it.",
               "orvena-regedit"};
  bool silent = false;
  std::string file;
  std::string export_name;
  app.add_flag("-s,--silent", silent, "Print nothing on success (also accepted as /s)");
  app.add_option("FILE", file, "The .reg file to import");
  app.add_option("--export", export_name, "Print KEY and everything below it as a version 5 text")
      ->option_text("KEY");
  app.footer("Examples:\n  orvena-regedit /s kpx.reg\n  orvena-regedit --export "
             "'HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors'");

  // regedit's own switch: "/s" (any case) means --silent; paths stay paths.
  std::vector<std::string> args;
  // CLI11's vector form of parse expects the arguments in reverse order, hence the loop from the
  // last one down.
  for (int i = argc - 1; i >= 1; --i) {
    std::string arg = argv[i];
    // Only an exact "/s" or "/S" is rewritten, so a path that starts with a slash stays a path.
    args.push_back(arg == "/s" || arg == "/S" ? "-s" : arg);
  }
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the parse error and gives the exit status.
    return app.exit(e);
  }
  // Exactly one of FILE and --export must be given.
  if (!export_name.empty() == !file.empty()) {
    std::fprintf(stderr, "orvena-regedit: give either a FILE to import or --export KEY (see --help)\n");
    return 1;
  }
  int status = file.empty() ? export_key(export_name) : import_file(file, silent);
  // Closing checkpoints the write-ahead log into the database file.
  registry_close_store();
  return status;
}
