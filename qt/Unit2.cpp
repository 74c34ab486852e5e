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

#include "core/DeviceKinds.h"
#include "qt/TSpinEdit.h"
#include "qt/FormLayout.h"
#include "qt/SingleLine.h"
#include "qt/TButton.h"
#include "qt/TypedText.h"

namespace {

constexpr QSize kClientSize{325, 258};
constexpr int kComboItemHeight = 12;
constexpr int kComboVisibleItems = 8;

QLabel* MakeLabel(QWidget* form, const char* name, const char* caption, QRect geometry) {
  return PlaceLabel(form, name, QString::fromUtf8(caption), geometry);
}

TSpinEdit* MakeSpinEdit(QWidget* form, const char* name, QRect geometry, int min, int max,
                        int designed) {
  auto* spin = Place(new TSpinEdit(form), name, geometry);
  spin->SetMinValue(min);
  spin->SetMaxValue(max);
  spin->SetValue(designed);
  return spin;
}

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

TForm2::TForm2(QWidget* parent)
    : TModalForm(parent, "Form2", kClientSize),
      Label1(MakeLabel(this, "Label1", "IPアドレス", {13, 20, 50, 12})),
      Edit1(Place(new QLineEdit(QStringLiteral("000.000.000.000"), this), "Edit1",
                  {88, 14, 141, 20})),
      Label2(MakeLabel(this, "Label2", "ポート番号", {14, 50, 55, 12})),
      SpinEdit1(MakeSpinEdit(this, "SpinEdit1", {88, 44, 141, 21}, 0, 65535, 5000)),
      Label3(MakeLabel(this, "Label3", "繰り返し間隔", {14, 79, 66, 12})),
      SpinEdit2(MakeSpinEdit(this, "SpinEdit2", {88, 73, 141, 21}, 0, 60, 1)),
      Label8(MakeLabel(this, "Label8", "[秒]", {232, 78, 20, 12})),
      Label4(MakeLabel(this, "Label4", "タイムアウト", {13, 109, 61, 12})),
      SpinEdit3(MakeSpinEdit(this, "SpinEdit3", {88, 103, 141, 21}, 100, 5000, 100)),
      Label9(MakeLabel(this, "Label9", "[ミリ秒]", {232, 109, 37, 12})),
      Label5(MakeLabel(this, "Label5", "デバイス名", {14, 138, 57, 12})),
      ComboBox1(Place(new QComboBox(this), "ComboBox1", {88, 133, 141, 20})),
      Label6(MakeLabel(this, "Label6", "先頭アドレス", {13, 168, 64, 12})),
      SpinEdit4(MakeSpinEdit(this, "SpinEdit4", {88, 163, 141, 21}, 0, 0, 0)),
      Label11(MakeLabel(this, "Label11", "[10進数]", {232, 169, 44, 12})),
      Label7(MakeLabel(this, "Label7", "個数", {13, 197, 24, 12})),
      SpinEdit5(MakeSpinEdit(this, "SpinEdit5", {88, 192, 141, 21}, 1, 9999, 1)),
      Button1(Place(new TButton(QStringLiteral("OK"), this), "Button1", {10, 224, 75, 25})),
      Button2(
          Place(new TButton(QStringLiteral("キャンセル"), this), "Button2", {183, 224, 75, 25})) {
  setWindowTitle(QStringLiteral("設定"));

  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setMaxVisibleItems(kComboVisibleItems);
  ComboBox1->setEditText(QStringLiteral("ComboBox1"));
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

  setTabOrder(Edit1, SpinEdit1);
  setTabOrder(SpinEdit1, SpinEdit2);
  setTabOrder(SpinEdit2, SpinEdit3);
  setTabOrder(SpinEdit3, ComboBox1);
  setTabOrder(ComboBox1, SpinEdit4);
  setTabOrder(SpinEdit4, SpinEdit5);
  setTabOrder(SpinEdit5, Button1);
  setTabOrder(Button1, Button2);

  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
}

void TForm2::Open(telvaro::TMonitorSettings& settings) {
  ComboBox1->clear();
  ComboBox1->clearEditText();
  const QFontMetricsF metrics(ComboBox1->font());
  qreal widest = 0;
  for (const std::string& name : telvaro::DisplayNames()) {
    const QString text = QString::fromStdString(name);
    const qreal width = metrics.horizontalAdvance(text);
    widest = std::max(widest, width);
    ComboBox1->addItem(text);
    ComboBox1->setItemData(ComboBox1->count() - 1,
                           QSize(static_cast<int>(std::ceil(width)), kComboItemHeight),
                           Qt::SizeHintRole);
  }
  WidenListTo(ComboBox1, static_cast<int>(std::ceil(widest)));
  SetFieldText(Edit1, QString::fromStdString(settings.IPAddress));
  SpinEdit1->SetValue(settings.PortNo);
  SpinEdit2->SetValue(settings.Interval);
  SpinEdit3->SetValue(settings.TimeOut);
  const bool listed =
      settings.DeviceName >= 0 && settings.DeviceName < static_cast<int>(telvaro::kDeviceKindCount);
  ComboBox1->setCurrentIndex(listed ? settings.DeviceName : -1);
  SpinEdit4->SetValue(settings.DeviceStart);
  SpinEdit5->SetValue(settings.DeviceNum);

  target_ = &settings;
  ShowModal();
  target_ = nullptr;
}

void TForm2::Button1Click() {
  if (target_ != nullptr) {
    telvaro::TMonitorSettings& settings = *target_;
    settings.IPAddress = Edit1->text().toStdString();
    settings.PortNo = SpinEdit1->Value();
    settings.Interval = SpinEdit2->Value();
    settings.TimeOut = SpinEdit3->Value();
    settings.DeviceName = ComboBox1->currentIndex();
    settings.DeviceStart = SpinEdit4->Value();
    settings.DeviceNum = SpinEdit5->Value();
  }
  accept();
}

void TForm2::Button2Click() {
  reject();
}

void TForm2::Edit1KeyPress(QChar& key) {
  const char16_t c = key.unicode();
  const bool passes = c == u'\b' || c == u'.' || (c >= u'0' && c <= u'9');
  if (!passes) key = QChar();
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
