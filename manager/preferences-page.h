// The Preferences page: opens the selected queue's printing preferences dialog.
#pragma once

#include "manager/my-page.h"

class PreferencesPage : public MyPage {
  Q_OBJECT

 public:
  explicit PreferencesPage(QWidget* parent = nullptr);
  void Activate() override;
};
