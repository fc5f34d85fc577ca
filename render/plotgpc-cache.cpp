// The data-file cache shared by every device of the process.
#include "render/plotgpc-cache.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/threads.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// One cached block. name is a trailing array enlarged at allocation to hold the whole name, so the
// entry and its name are a single LocalAlloc block.
struct CacheEntry {
  CacheEntry* next;
  // The number of callers holding gpc. An entry at zero stays cached until evict or
  // plotgpc_cache_free frees it.
  DWORD refs;
  PLOTGPC* gpc;
  WCHAR name[1];  // zero-terminated, allocated with the entry
};

// Guards g_first, g_count and every entry's refs.
CRITICAL_SECTION g_lock;
CacheEntry* g_first = nullptr;
int g_count = 0;

void free_entry(CacheEntry* entry) {
  LocalFree(entry->gpc);
  LocalFree(entry);
}

// Frees unreferenced entries among the first 16, farthest from the front first, until
// 16 remain.
void evict() {
  dbg_print("<808080>too many entries (tot = %d)\n", g_count);
  CacheEntry* window[kPlotGpcCacheMax];
  CacheEntry** links[kPlotGpcCacheMax];
  int n = 0;
  // Records up to the first 16 entries and, for each, the link that points at it: g_first or the
  // previous entry's next.
  for (CacheEntry** link = &g_first; *link && n < kPlotGpcCacheMax; link = &(*link)->next, ++n) {
    window[n] = *link;
    links[n] = link;
  }
  // Walking backwards removes the least recently used entries of the window first. Referenced
  // entries are skipped, and entries past the sixteenth are never looked at. Example: 17 entries
  // with only the sixteenth unreferenced lose that one, leaving 16.
  for (int i = n - 1; i >= 0 && g_count > kPlotGpcCacheMax; --i) {
    if (window[i]->refs != 0) continue;
    *links[i] = window[i]->next;  // the links before i are untouched, so still valid
    free_entry(window[i]);
    --g_count;
  }
}

}  // namespace

// Must run before any other cache call, since it sets up the lock they all take.
void plotgpc_cache_init() {
  g_first = nullptr;
  g_count = 0;
  InitializeCriticalSection(&g_lock);
}

// Blocks that are still referenced are freed too. The lock is deleted last, so no cache call may
// follow until plotgpc_cache_init runs again.
void plotgpc_cache_free() {
  EnterCriticalSection(&g_lock);
  while (g_first) {
    CacheEntry* next = g_first->next;
    free_entry(g_first);
    g_first = next;
  }
  g_count = 0;
  LeaveCriticalSection(&g_lock);
  DeleteCriticalSection(&g_lock);
}

PLOTGPC* GetCachedPlotGPC(LPCWSTR name) {
  dbg_print("GetCachedPlotGPC()\n");
  EnterCriticalSection(&g_lock);
  PLOTGPC* result = nullptr;
  for (CacheEntry** link = &g_first; *link; link = &(*link)->next) {
    CacheEntry* entry = *link;
    // Names match without regard to case.
    if (wide_compare_nocase(entry->name, name) != 0) continue;
    dbg_print("<808080>found it (tot %d, ref %d->%d, file\"%ws\")\n", g_count, entry->refs, entry->refs + 1,
              entry->name);
    *link = entry->next;
    // A hit is moved to the front, which keeps the list ordered by last use as evict expects.
    entry->next = g_first;
    g_first = entry;
    ++entry->refs;
    result = entry->gpc;
    break;
  }
  if (!result) {
    // Eviction runs only on a miss and only above 16 entries, before the new entry is added.
    if (g_count > kPlotGpcCacheMax) evict();
    dbg_print("<808080>GPC cached NOT FOUND for %ws\n", name);
    PLOTGPC* gpc = ReadPlotGPCFromFile(name);
    if (!gpc) {
      dbg_print("<FF0000>GetCachedPlotGPC: ReadPlotGPCFromFile(%ws) failed\n", name);
    } else {
      const SIZE_T chars = wide_length(name) + 1;
      const SIZE_T bytes = sizeof(CacheEntry) + chars * sizeof(WCHAR);
      auto* entry = static_cast<CacheEntry*>(LocalAlloc(LPTR, bytes));
      if (!entry) {
        dbg_print("<FF0000>GetCachedPlotGPC: LocalAlloc(%ld)) failed\n", DWORD(bytes));
        // A block without an entry could never be released, so it is freed and null is returned.
        LocalFree(gpc);
      } else {
        wide_copy(entry->name, chars, name);
        entry->gpc = gpc;
        // The new entry starts with the caller's reference and goes to the front.
        entry->refs = 1;
        entry->next = g_first;
        g_first = entry;
        ++g_count;
        dbg_print("<808080>added pPlotGPC from %ws (tot %d)\n", name, g_count);
        result = gpc;
      }
    }
  }
  LeaveCriticalSection(&g_lock);
  return result;
}

BOOL UnGetCachedPlotGPC(PLOTGPC* gpc) {
  dbg_print("<808080>UnGetCachedPlotGPC()\n");
  EnterCriticalSection(&g_lock);
  BOOL found = FALSE;
  for (CacheEntry* entry = g_first; entry; entry = entry->next) {
    // Entries are matched by block pointer, not by name.
    if (entry->gpc != gpc) continue;
    dbg_print("<808080>UnGetCachedPlotGPC: TOT=%ld, cRef=%ld->%ld, <%ws>\n", g_count, entry->refs,
              entry->refs ? entry->refs - 1 : 0, entry->name);
    // The count never drops below zero: an extra release is still reported as found but changes
    // nothing.
    if (entry->refs > 0) --entry->refs;
    found = TRUE;
    break;
  }
  if (!found)
    dbg_print("<FF0000>UnGetCachedPlotGPC(): pPlotGPC=%08lx not found!\n", DWORD(reinterpret_cast<UINT_PTR>(gpc)));
  LeaveCriticalSection(&g_lock);
  return found;
}

int plotgpc_cache_list(PlotGpcCacheEntryInfo* out, int capacity) {
  EnterCriticalSection(&g_lock);
  int n = 0;
  // The name pointers point into the entries themselves, so they stay valid only while those
  // entries remain cached. out must have room for capacity items.
  for (CacheEntry* entry = g_first; entry && n < capacity; entry = entry->next) out[n++] = {entry->name, entry->refs};
  LeaveCriticalSection(&g_lock);
  return n;
}

}  // namespace orvena::render
