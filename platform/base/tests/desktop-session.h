// An X desktop for the end-to-end tests of the Qt programs: a private Xvfb (on a display
// number the server picks itself) with trayer as the tray host, xdotool to find and
// drive windows, and ImageMagick's import for screenshots.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvena::testing {

// The tool that is missing for a desktop test, or empty when all are there.
std::string missing_desktop_tool();

// Where a module's desktop tests keep their screenshots, made if missing:
// <build tree>/<module>/tests/artefacts (the build tree from ORVENA_BUILD_DIR, else ".").
std::string artefacts_folder(const std::string& module);

class DesktopSession {
 public:
  // Starts Xvfb and sets DISPLAY; throws when it does not come up. Logs go to log_dir.
  explicit DesktopSession(std::string log_dir);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts trayer and waits for its window; throws when it does not show.
  void start_tray_host();
  // Starts a program with its output in log_dir/name.log; stopped with the session.
  pid_t start(const std::string& name, const std::vector<std::string>& argv, const std::string& dir = {});
  // A screenshot of the whole screen into path; false when import failed.
  bool screenshot(const std::string& path) const;

 private:
  std::string log_dir_;
  pid_t xvfb_ = -1;
  std::vector<pid_t> programs_;
};

// The visible windows a search finds (xdotool search --onlyvisible ...), and the first.
std::vector<std::string> find_windows(const std::vector<std::string>& search);
std::string find_window(const std::vector<std::string>& search);
// Runs xdotool with the arguments.
int xdotool(const std::vector<std::string>& arguments);

}  // namespace orvena::testing
