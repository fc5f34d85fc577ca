// What the manager keeps per printer and per page: the ten printer slots with their
// status pages, and the main window's page table.
#pragma once

#include <QString>

#include "platform/base/win32-types.h"

class StatusPage;

constexpr int ORVENA_MAX = 10;

// One status page per slot, made without a parent when the tray starts.
extern StatusPage* status_pages[ORVENA_MAX];
void create_status_pages();

// The slot of a printer: the first holding its name (case-sensitive), else the lowest
// empty one, which takes the name. -1 when all ten hold other printers (the eleventh is
// not tracked).
int printer_slot(const WCHAR* printer_name);

struct PageEntry {
  const char* title;
  const char* highlighted;  // picture of the current or hovered page's button
  const char* normal;
};
constexpr int kPageCount = 5;
constexpr int kStatusPage = 1, kPreferencesPage = 2, kMaintenancePage = 3, kEncodingPage = 4, kSettingsPage = 5;
// Page n (counted from 1) is entry n - 1.
extern const PageEntry page_table[kPageCount];
