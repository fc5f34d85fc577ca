// The wizard framework: page activation, history, and the button rules.
#include "installer/new-wiz.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>

namespace kastelin {

namespace {

// The average width of the Latin letters and the height of the font, as the
// dialog base units are measured.
QSize base_units(const QFont& font) {
  QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return {(width / 26 + 1) / 2, metrics.height()};
}

}  // namespace

// Four horizontal dialog units make one base width. With an average letter width of 6 px, the
// 50-unit button width gives 50 * 6 / 4 = 75 px.
int dlu_x(const QFont& font, int units) { return units * base_units(font).width() / 4; }
// Eight vertical units make one font height. With a height of 13 px, 14 units give 182 / 8 = 22
// px, since integer division truncates.
int dlu_y(const QFont& font, int units) { return units * base_units(font).height() / 8; }
QRect dlu_rect(const QFont& font, int x, int y, int w, int h) {
  return {dlu_x(font, x), dlu_y(font, y), dlu_x(font, w), dlu_y(font, h)};
}

// The page starts hidden and is shown only when the dialog activates it. Its object name is its
// dialog number.
CNewWizPage::CNewWizPage(CNewWizDialog* wizard, int dialog_id)
    : QWidget(wizard), wizard_(wizard), dialog_id_(dialog_id) {
  setObjectName(QString::number(dialog_id));
  // Every page and its controls are drawn on white with black text.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Button, Qt::white);
  setPalette(palette);
  hide();
}

CNewWizDialog::CNewWizDialog(QWidget* parent) : QDialog(parent) {
  setFont(QFont("MS Shell Dlg", 8));
  // Next and Finish share the same position, so SetButtons keeps exactly one of them visible. The
  // placeholder is never shown: it only supplies the rectangle every page copies.
  setFixedSize(dlu_x(font(), 327), dlu_y(font(), 242));
  auto make_button = [this](int number, const QString& text, int x) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::number(number));
    b->setGeometry(dlu_rect(font(), x, 221, 50, 14));
    b->setAutoDefault(false);
    return b;
  };
  back_ = make_button(kBack, tr("&Back"), 133);
  next_ = make_button(kNext, tr("&Next"), 186);
  cancel_ = make_button(kCancel, tr("&Cancel"), 270);
  finish_ = make_button(kFinish, tr("&Finish"), 186);
  placeholder_ = new QFrame(this);
  placeholder_->setObjectName(QString::number(kPlaceholder));
  placeholder_->setGeometry(dlu_rect(font(), 0, 37, 327, 176));
  placeholder_->hide();
  for (int y : {36, 213}) {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, dlu_y(font(), y), dlu_x(font(), 329), 2);
  }
  connect(back_, &QPushButton::clicked, this, &CNewWizDialog::OnWizardBack);
  connect(next_, &QPushButton::clicked, this, &CNewWizDialog::OnWizardNext);
  connect(finish_, &QPushButton::clicked, this, &CNewWizDialog::OnWizardFinish);
  connect(cancel_, &QPushButton::clicked, this, &CNewWizDialog::OnCancel);
}

// OnDestroyPage runs only for pages that were created and whose OnKillActive agrees to leave.
CNewWizDialog::~CNewWizDialog() {
  for (CNewWizPage* page : pages_) {
    if (page->created && page->OnKillActive()) page->OnDestroyPage();
  }
}

QPushButton* CNewWizDialog::button(int number) const {
  switch (number) {
    case kBack: return back_;
    case kNext: return next_;
    case kFinish: return finish_;
    default: return cancel_;
  }
}

CNewWizPage* CNewWizDialog::page_of(int dialog_id) const {
  for (CNewWizPage* page : pages_) {
    if (page->dialog_id() == dialog_id) return page;
  }
  return nullptr;
}

void CNewWizDialog::open_first_page() {
  if (!pages_.isEmpty()) ActivatePage(pages_.first());
}

// Creation happens once and before the current page is left. If either OnCreatePage or the current
// page's OnKillActive refuses, the current page stays active and false is returned. active_ is set
// before OnSetActive, so the page can already find itself through active_page.
bool CNewWizDialog::ActivatePage(CNewWizPage* page) {
  if (!page->created) {
    if (!page->OnCreatePage()) return false;
    page->created = true;
  }
  if (active_) {
    if (!active_->OnKillActive()) return false;
    active_->hide();
    active_->active = false;
  }
  page->setGeometry(placeholder_->x(), placeholder_->y(), placeholder_->width(), placeholder_->height());
  page->setEnabled(true);
  page->show();
  page->update();
  active_ = page;
  page->OnSetActive();
  page->active = true;
  SetButtons();
  return true;
}

// A single page counts as first: it shows Finish instead of Next and keeps Cancel. The last of
// several pages hides Cancel.
void CNewWizDialog::SetButtons() {
  const int index = pages_.indexOf(active_);
  const bool first = index == 0, last = index == pages_.size() - 1;
  if (first) {
    back_->hide();
    cancel_->show();
    next_->setVisible(pages_.size() >= 2);
    finish_->setVisible(pages_.size() < 2);
  } else if (last) {
    back_->show();
    next_->hide();
    cancel_->hide();
    finish_->show();
  } else {
    back_->show();
    next_->show();
    cancel_->show();
    finish_->hide();
  }
}

// An answer of 0 moves to the next page in the list. On the last page there is none, so nothing
// happens. The page left enters the history only when the target was activated.
void CNewWizDialog::OnWizardNext() {
  if (!active_) return;
  CNewWizPage* left = active_;
  const int answer = active_->OnWizardNext();
  if (answer == -1) return;
  CNewWizPage* target = nullptr;
  if (answer == 0) {
    const int index = pages_.indexOf(left);
    target = index + 1 < pages_.size() ? pages_[index + 1] : nullptr;
  } else {
    target = page_of(answer);
  }
  if (target && ActivatePage(target)) history_.append(left);
}

// An answer of 0 returns to the last page in the history. A successful activation pops that entry
// even when the answer named another page.
void CNewWizDialog::OnWizardBack() {
  if (!active_ || pages_.indexOf(active_) == 0) return;
  const int answer = active_->OnWizardBack();
  if (answer == -1) return;
  CNewWizPage* target = answer == 0 ? (history_.isEmpty() ? nullptr : history_.last()) : page_of(answer);
  if (target && ActivatePage(target) && !history_.isEmpty()) history_.removeLast();
}

// The active page must agree to leave first. Then any created page refusing OnWizardFinish keeps
// the wizard open.
void CNewWizDialog::OnWizardFinish() {
  if (active_ && !active_->OnKillActive()) return;
  for (CNewWizPage* page : pages_) {
    if (page->created && !page->OnWizardFinish()) return;
  }
  done(kFinish);
}

// Any created page can veto cancelling by answering false.
void CNewWizDialog::OnCancel() {
  for (CNewWizPage* page : pages_) {
    if (page->created && !page->OnQueryCancel()) return;
  }
  done(kCancel);
}

// The window's close request is ignored and turned into Cancel, so pages can veto it and the
// dialog ends only through done.
void CNewWizDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnCancel();
}

}  // namespace kastelin
