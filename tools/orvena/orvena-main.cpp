// orvena: the command-line front door to the spooler (queues, jobs, printer data
// and the service), human output by default and JSON with --json.
#include "tools/orvena/orvena.h"

int main(int argc, char** argv) {
  CLI::App app{"orvena: manage card printer queues, jobs and the spooler service"};
  app.require_subcommand(1);
  orvena::cli::Options options;
  app.add_flag("--json", options.json, "machine-readable output");
  int exit_code = 0;
  orvena::cli::add_printer_commands(app, options, exit_code);
  orvena::cli::add_job_commands(app, options, exit_code);
  orvena::cli::add_data_commands(app, options, exit_code);
  orvena::cli::add_spooler_commands(app, options, exit_code);
  orvena::cli::add_supervise_command(app, options, exit_code);
  orvena::cli::add_settings_command(app, options, exit_code);
  CLI11_PARSE(app, argc, argv);
  return exit_code;
}
