// What the widget tests of the Qt programs share: one QApplication on the offscreen
// platform, a private shared-memory namespace for this test process, and processing
// events until a condition holds.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <string>

// Creates the application (QT_QPA_PLATFORM=offscreen unless set) and the namespace
// "<name>-<pid>" (ORVENA_NS).
void qt_test_app(const char* name);

// Processes events until condition holds; false after the time-out.
bool process_until(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A fresh folder for this test's files, removed at the end of the process.
std::string test_folder();
