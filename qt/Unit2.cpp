#include "qt/Unit2.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <utility>

#include "qt/FormLayout.h"
#include "qt/SingleLine.h"
#include "qt/TButton.h"
#include "qt/TSpinEdit.h"
#include "qt/TypedText.h"

namespace {

// The drop-down list may be wider than its field, as the native one can be made:
// wide enough for the longest name, so that none is cut.
void WidenListTo(QComboBox* combo, int widestText) {
  QAbstractItemView* view = combo->view();
  const QStyle* style = view->style();
  const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  view->setMinimumWidth(widestText + 2 * textMargin + scrollBar + 2 * view->frameWidth());
}

}  // namespace

TForm2::TForm2(const QString& applicationTitle, QWidget* parent)
    : TModalForm(parent, telvaro::Form2Design(), applicationTitle) {
  const FormControls controls(this, telvaro::Form2Design());
  Label1 = controls.Get<QLabel>("Label1");
  Edit1 = controls.Get<QLineEdit>("Edit1");
  Label2 = controls.Get<QLabel>("Label2");
  SpinEdit1 = controls.Get<TSpinEdit>("SpinEdit1");
  Label3 = controls.Get<QLabel>("Label3");
  SpinEdit2 = controls.Get<TSpinEdit>("SpinEdit2");
  Label8 = controls.Get<QLabel>("Label8");
  Label4 = controls.Get<QLabel>("Label4");
  SpinEdit3 = controls.Get<TSpinEdit>("SpinEdit3");
  Label9 = controls.Get<QLabel>("Label9");
  Label5 = controls.Get<QLabel>("Label5");
  ComboBox1 = controls.Get<QComboBox>("ComboBox1");
  Label6 = controls.Get<QLabel>("Label6");
  SpinEdit4 = controls.Get<TSpinEdit>("SpinEdit4");
  Label11 = controls.Get<QLabel>("Label11");
  Label7 = controls.Get<QLabel>("Label7");
  SpinEdit5 = controls.Get<TSpinEdit>("SpinEdit5");
  Button1 = controls.Get<TButton>("Button1");
  Button2 = controls.Get<TButton>("Button2");

  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setMaxVisibleItems(telvaro::kDeviceListVisible);
  ComboBox1->setEditText(DesignedCaption(telvaro::Form2Design().Control("ComboBox1")));
  // The native combo fills in nothing while the user types.
  ComboBox1->setCompleter(nullptr);
  connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm2::ComboBox1Edited);
  // A chosen name shows from its first character, however long.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) ComboBox1->lineEdit()->home(false);
  });

  Edit1->installEventFilter(this);
  KeepFirstLine(Edit1);
  KeepFirstLine(ComboBox1->lineEdit());

  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
}

std::optional<telvaro::TMonitorSettings> TForm2::Open(const telvaro::TMonitorSettings& settings) {
  telvaro::FillSettingsFields(*this, settings);
  WidenList();
  chosen_.reset();
  ShowModal();
  return std::exchange(chosen_, std::nullopt);
}

void TForm2::Button1Click() {
  chosen_ = telvaro::ReadSettingsFields(*this);
  accept();
}

void TForm2::Button2Click() {
  reject();
}

void TForm2::ClearComboBox1() {
  ComboBox1->clear();
  ComboBox1->clearEditText();
}

void TForm2::AddComboBox1Item(const std::string& name) {
  const QString text = QString::fromStdString(name);
  ComboBox1->addItem(text);
  const qreal width = QFontMetricsF(ComboBox1->font()).horizontalAdvance(text);
  ComboBox1->setItemData(ComboBox1->count() - 1,
                         QSize(static_cast<int>(std::ceil(width)), telvaro::kDeviceListItemHeight),
                         Qt::SizeHintRole);
}

void TForm2::SetEdit1Text(const std::string& text) {
  SetFieldText(Edit1, QString::fromStdString(text));
}

TSpinEdit* TForm2::SpinEdit(int number) const {
  TSpinEdit* const fields[] = {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, SpinEdit5};
  return fields[number - 1];
}

void TForm2::SetSpinEditValue(int number, int value) {
  SpinEdit(number)->SetValue(value);
}

void TForm2::SetComboBox1Index(int index) {
  ComboBox1->setCurrentIndex(index);
}

std::string TForm2::Edit1Text() const {
  return Edit1->text().toStdString();
}

int TForm2::SpinEditValue(int number) const {
  return SpinEdit(number)->Value();
}

int TForm2::ComboBox1Index() const {
  return ComboBox1->currentIndex();
}

void TForm2::WidenList() {
  const QFontMetricsF metrics(ComboBox1->font());
  qreal widest = 0;
  for (int i = 0; i < ComboBox1->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(ComboBox1->itemText(i)));
  }
  WidenListTo(ComboBox1, static_cast<int>(std::ceil(widest)));
}

void TForm2::Edit1KeyPress(QChar& key) {
  if (!telvaro::AddressFieldTakes(key.unicode())) key = QChar();
}

void TForm2::FirstShowing() {
  Edit1->setFocus(Qt::TabFocusReason);
}

void TForm2::ComboBox1Edited(const QString& text) {
  // Typing into the edit part drops the list selection, as the native combo does,
  // but keeps what was typed; choosing from the list selects again.
  if (ComboBox1->currentIndex() < 0) return;
  QLineEdit* edit = ComboBox1->lineEdit();
  const int cursor = edit->cursorPosition();
  // Nobody hears of the empty text that deselecting puts in the field for a moment.
  const QSignalBlocker blocker(edit);
  ComboBox1->setCurrentIndex(-1);
  edit->setText(text);
  edit->setCursorPosition(cursor);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1) {
    if (event->type() == QEvent::KeyPress) return FilterEdit1Key(*static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::InputMethod) {
      return FilterEdit1Input(*static_cast<QInputMethodEvent*>(event));
    }
  }
  return TModalForm::eventFilter(watched, event);
}

bool TForm2::FilterEdit1Key(QKeyEvent& event) {
  const QString typed = TypedText(event);
  if (typed.isEmpty()) return false;  // no character: editing keys go to the field
  QString kept;
  for (QChar c : typed) {
    Edit1KeyPress(c);
    if (!c.isNull()) kept += c;
  }
  if (kept == typed) return false;
  // Some characters of a multi-character press survive: type just those.
  if (!kept.isEmpty() && kept.front().isPrint()) Edit1->insert(kept);
  return true;
}

bool TForm2::FilterEdit1Input(QInputMethodEvent& event) {
  // Committed text from an input method is typed text too.
  QString kept;
  for (QChar c : event.commitString()) {
    Edit1KeyPress(c);
    if (!c.isNull()) kept += c;
  }
  if (kept != event.commitString()) {
    event.setCommitString(kept, event.replacementStart(), event.replacementLength());
  }
  return false;
}
