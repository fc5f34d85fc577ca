// The Encoding page: a card moved into the magnetic encoder, its three tracks written
// and read back, and the card put out; the contact and contactless chip groups, shown
// and enabled by the printer's options, have no action.
#pragma once

#include "manager/my-page.h"

class QGroupBox;
class QLineEdit;

class EncodingPage : public MyPage {
  Q_OBJECT

 public:
  explicit EncodingPage(QWidget* parent = nullptr);
  void Activate() override;

 public slots:
  void mLoad();
  void mEncode();
  void mRead();
  void mEject();
  void cLoad() {}
  void cATR() {}
  void cEject() {}
  void clLoad() {}
  void clATR() {}
  void clEject() {}

 private:
  // A chip group's button and edit names and the slots its buttons call.
  struct ChipSlots {
    const char *load, *atr, *eject, *atr_edit;
    void (EncodingPage::*on_load)();
    void (EncodingPage::*on_atr)();
    void (EncodingPage::*on_eject)();
  };

  void build_form();
  QGroupBox* chip_group(const char* name, const char* title, const char* picture, const ChipSlots& chip);
  // Two card moves, "OK!" when both were acknowledged, else "KO!".
  void move_card(const char* first, const char* second);
  void mark(int track, bool ok);

  QGroupBox* contact_ = nullptr;
  QGroupBox* contactless_ = nullptr;
  QGroupBox* magnetic_ = nullptr;
  QLineEdit* tracks_[3] = {};
  QLineEdit* results_[3] = {};
};
