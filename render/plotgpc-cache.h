// The process-wide cache of loaded data files: at most about 16 entries, most recently
// used first, each with a reference count, guarded by one lock. It lives from driver
// enable (plotgpc_cache_init) to driver disable (plotgpc_cache_free).
#pragma once

#include "platform/base/win32-types.h"
#include "render/plotgpc.h"

namespace orvena::render {

constexpr int kPlotGpcCacheMax = 16;

void plotgpc_cache_init();
// Frees every entry and deletes the lock.
void plotgpc_cache_free();

// The data file's block, read from disk when it is not cached; takes a reference.
PLOTGPC* GetCachedPlotGPC(LPCWSTR name);
// Releases one reference of a block GetCachedPlotGPC gave.
BOOL UnGetCachedPlotGPC(PLOTGPC* gpc);

// The cached names from the front, with their reference counts (for tests and traces).
struct PlotGpcCacheEntryInfo {
  const WCHAR* name;
  DWORD refs;
};
int plotgpc_cache_list(PlotGpcCacheEntryInfo* out, int capacity);

}  // namespace orvena::render
