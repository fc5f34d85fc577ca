// Choosing the printer to manage: the card printer list, the "Printer Selection Table"
// when there are several, and the main window opened on the chosen one.
#pragma once

#include "manager/printer-channel.h"

class PrinterManager;
class QTableWidget;

// Lists the card printers and selects the one, or shows the table for several. False
// when there is none (after the warning box).
bool select_prt();
// Fills and shows the selection table (made on first use, kept for the process).
void build_printer_table(int count, const PRINTER_ENTRY* list);
// The main window (made on first use, 1000 × 600), shown on the Status page.
void open_manager();

// The selection table and the main window, nullptr until first made.
QTableWidget* printer_table();
PrinterManager* main_window();
