// The kernel layer in one include.
#pragma once

#include "platform/kernel/clock.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/sections.h"
#include "platform/kernel/security.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/timers.h"
#include "platform/kernel/version-info.h"
