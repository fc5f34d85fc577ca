// One manager per user: the named mutex every manager holds, and ending earlier ones.
#pragma once

#include "platform/base/win32-types.h"

// The manager's program file name, as the watchdog starts it and as earlier instances
// are found by.
constexpr char16_t kManagerProgram[] = u"orvenamgr";

// Ends every other process whose main module is named file_name exactly (case-sensitive).
void kill_previous_instances(LPCWSTR file_name);

// Ends a manager already running in this session, then takes the single-instance mutex
// "orvenamgr_singleInstance" for the life of the process.
void take_single_instance();
