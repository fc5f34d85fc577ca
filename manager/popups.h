// The pop-up controller's switches: whether print errors and job progress pop up. The
// tray's menu sets them; each pop-up reads them when it is about to show.
#pragma once

#include <atomic>

class PopUps {
 public:
  std::atomic<bool> error_popups{true};
  std::atomic<bool> job_popups{true};
};

// The process's pop-up controller, made by the tray.
extern PopUps* popups;
