// The `orvena` command: shared declarations of its subcommands and output helpers.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/base/win32-types.h"

namespace orvena::cli {

struct Options {
  bool json = false;
};

// Each adds its subcommands to the app; their callbacks set the exit code.
void add_printer_commands(CLI::App& app, const Options& options, int& exit_code);
void add_job_commands(CLI::App& app, const Options& options, int& exit_code);
void add_data_commands(CLI::App& app, const Options& options, int& exit_code);
void add_spooler_commands(CLI::App& app, const Options& options, int& exit_code);
void add_supervise_command(CLI::App& app, const Options& options, int& exit_code);
void add_settings_command(CLI::App& app, const Options& options, int& exit_code);

// The API's wide text to UTF-8 and back; a null pointer is the empty text.
inline std::string to_utf8(std::u16string_view text) { return utf16_to_utf8(text); }
inline std::string to_utf8(const WCHAR* text) { return text != nullptr ? utf16_to_utf8(text) : std::string(); }
inline std::u16string to_utf16(std::string_view text) { return utf8_to_utf16(text); }

// "error 1801: The printer name is invalid." on stderr; returns 1.
int report_error(const std::string& what, DWORD error);
std::string json_string(const std::string& text);
std::string hex_bytes(const std::string& bytes);
// The names of the set status bits of a job ("printing, error").
std::string job_status_names(DWORD status);
// The printer holding a job, found among all queues; empty when none does.
std::string printer_of_job(DWORD job_id);

}  // namespace orvena::cli
