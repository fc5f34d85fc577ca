// The queue's printing preferences: every card setting by name with its value and
// meaning, values edited in place, checked and written back to the queue on OK.
#pragma once

#include <QDialog>

#include <string>

#include "render/card-settings.h"

class QTableWidget;

class CardSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // The settings read from the queue (false with the reason when it cannot be read).
  CardSettingsDialog(const std::u16string& queue, QWidget* parent);
  bool loaded() const { return loaded_; }
  const std::string& error() const { return error_; }
  QTableWidget* table() const { return table_; }

 public slots:
  void accept() override;

 private:
  std::u16string queue_;
  orvena::render::CardSettings settings_;
  bool loaded_ = false;
  std::string error_;
  QTableWidget* table_ = nullptr;
};
