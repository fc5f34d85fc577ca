// The Preferences page.
#include "manager/preferences-page.h"

#include <QLabel>
#include <QVBoxLayout>

PreferencesPage::PreferencesPage(QWidget* parent) : MyPage(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Preferences")));
}

void PreferencesPage::Activate() {}
