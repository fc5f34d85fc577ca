// The printer slots, their status pages, and the page table.
#include "manager/printer-slots.h"

#include <QLabel>

#include <string>

#include "manager/status-page.h"
#include "trace/trace.h"

// create_status_pages must run before printer_slot, because printer_slot writes the printer's name
// into the label of its slot's page.
StatusPage* status_pages[ORVENA_MAX] = {};

const PageEntry page_table[kPageCount] = {
    {"Status", ":/images/status_hi.png", ":/images/status_lo.png"},
    {"Preferences", ":/images/pref_hi.png", ":/images/pref_lo.png"},
    {"Maintenance", ":/images/maint_hi.png", ":/images/maint_lo.png"},
    {"Encoding", ":/images/enc_hi.png", ":/images/enc_lo.png"},
    {"Settings", ":/images/set_hi.png", ":/images/set_lo.png"},
};

namespace {
// An empty name marks a free slot. Only printer_slot writes here, and it only fills slots, so a
// slot keeps the first printer it was given.
std::u16string slot_names[ORVENA_MAX];
}

void create_status_pages() {
  for (StatusPage*& page : status_pages) page = new StatusPage;
}

// An empty name matches the first free slot in the first pass, because free slots hold empty
// strings, so it returns that slot without taking it or setting a label.
int printer_slot(const WCHAR* printer_name) {
  const std::u16string name(printer_name);
  for (int slot = 0; slot < ORVENA_MAX; ++slot) {
    if (slot_names[slot] == name) return slot;
  }
  for (int slot = 0; slot < ORVENA_MAX; ++slot) {
    if (!slot_names[slot].empty()) continue;
    slot_names[slot] = name;
    status_pages[slot]->printer_label()->setText(QString::fromUtf16(name.c_str()));
    return slot;
  }
  dbg_print("<FF0000>printer_slot(%ws): all %d slots are taken, the printer is not tracked\n", printer_name,
            ORVENA_MAX);
  return -1;
}
