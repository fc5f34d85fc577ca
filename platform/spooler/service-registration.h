// How the "spooler" service was last started: its program and arguments, kept in
// the registry under HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Spooler
// ("ImagePath", "Arguments") so that starting it again through service control
// runs it the same way.
#pragma once

#include <string>
#include <vector>

namespace orvena::spooler {

struct ServiceCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// Written by the daemon once it serves; false when the registry refused it.
bool record_service_command(const ServiceCommand& command);
// The recorded command; false when none was recorded.
bool recorded_service_command(ServiceCommand& command);

}  // namespace orvena::spooler
