// OrvenaLang, the card printers' language monitor: the one symbol the spooler
// looks up in liborvenalang.so.
#pragma once

#include "platform/base/win32-types.h"

struct MONITOREX;

// Returns the monitor's MONITOREX table, or null (last error set) when the
// registry root is missing or its "EOJTimeout" value cannot be written.
extern "C" __attribute__((visibility("default"))) MONITOREX* InitializePrintMonitor(LPWSTR pRegistryRoot);
