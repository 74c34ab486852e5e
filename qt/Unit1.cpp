#include "qt/Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

#include "qt/TApplication.h"
#include "qt/TTimer.h"
#include "qt/FormLayout.h"
#include "qt/TButton.h"
#include "qt/Unit2.h"
#include "qt/Unit3.h"
#include "qt/ValuesWindow.h"

namespace {

constexpr QSize kClientSize{324, 124};

TButton* MakeButton(QWidget* form, const char* name, const char* caption, QRect geometry) {
  return Place(new TButton(QString::fromUtf8(caption), form), name, geometry);
}

}  // namespace

const QString TForm1::kVersionText = QStringLiteral("Telvaro Ver 0.1 2004-01-03");

telvaro::IClock& DefaultClock() {
  static telvaro::SystemClock clock;
  return clock;
}

TForm1::TForm1(TApplication& errors, TForm1Options options, QWidget* parent)
    : QWidget(parent), errors_(errors), options_(std::move(options)) {
  // The font comes first: labels size themselves to their captions in it.
  SetUpForm(this, "Form1", kClientSize, Qt::Window);
  Label10 = PlaceLabel(this, "Label10", QStringLiteral("ステータス"), {22, 21, 54, 12});
  Edit2 = Place(new QLineEdit(this), "Edit2", {95, 15, 219, 20});
  Label1 = PlaceLabel(this, "Label1", QStringLiteral("実行中"), {102, 53, 36, 12});
  Button4 = MakeButton(this, "Button4", "設定", {9, 44, 75, 25});
  Button2 = MakeButton(this, "Button2", "実行", {157, 44, 75, 25});
  Button3 = MakeButton(this, "Button3", "停止", {239, 44, 75, 25});
  Button1 = MakeButton(this, "Button1", "終了", {9, 85, 75, 25});
  Button5 = MakeButton(this, "Button5", "バージョン", {239, 85, 75, 25});
  NMUDP1 = new TNMUDP(this, options_.resolver);
  Timer1 = new TTimer(this);
  Timer2 = new TTimer(this);
  NMUDP1->setObjectName(QStringLiteral("NMUDP1"));
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer2->setObjectName(QStringLiteral("Timer2"));

  Edit2->setReadOnly(true);
  // Not a tab stop, yet a click focuses it so a status text can be selected and copied.
  Edit2->setFocusPolicy(Qt::ClickFocus);
  Label1->hide();
  setTabOrder(Button4, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button1);
  setTabOrder(Button1, Button5);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  Timer2->OnTimer = [this] { Timer2Timer(); };
  NMUDP1->OnDataReceived = [this](std::span<const std::uint8_t> bytes, int count,
                                  telvaro::Destination sender) {
    NMUDP1DataReceived(bytes, count, sender);
  };
  NMUDP1->OnInvalidHost = [this](bool& handled) { NMUDP1InvalidHost(handled); };
  NMUDP1->OnBufferInvalid = [this](bool& handled) { NMUDP1BufferInvalid(handled); };
  NMUDP1->OnStreamInvalid = [this](bool& handled) { NMUDP1StreamInvalid(handled); };
  // While an error box is open, further errors land in the status line.
  errors_.SetNestedErrorSink([this](const QString& text) { SetFieldText(Edit2, text); });

  FormCreate();
  log_->SetObserver(&history_);
  poll_.emplace(settings_, *Timer1, *Timer2, *NMUDP1, *this, *log_);

  // The values window has no control here: the client area's menu and Ctrl+D open it.
  auto* showValues = new QAction(QStringLiteral("値の表示"), this);
  showValues->setObjectName(QStringLiteral("ShowValues"));
  showValues->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(showValues, &QAction::triggered, this, &TForm1::ShowValues);
  addAction(showValues);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

TForm1::~TForm1() {
  // Before the history it looks at goes with the members.
  delete values_;
  errors_.SetNestedErrorSink({});
}

void TForm1::FormCreate() {
  setWindowTitle(kVersionText);
  settings_ = telvaro::Load(options_.iniPath);
  log_.emplace(telvaro::MakeLogFileName(options_.clock.get().Now()), options_.clock.get());
}

void TForm1::FormClose() {
  if (!telvaro::Save(settings_, options_.iniPath)) {
    const QString path = QString::fromStdString(options_.iniPath);
    errors_.ShowErrorNow(QStringLiteral("ファイル %1 に書き込めません").arg(path));
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::Button1Click() {
  close();
}

void TForm1::Button2Click() {
  Guard([this] { poll_->Run(); });
}

void TForm1::Button3Click() {
  Guard([this] { poll_->Stop(); });
}

void TForm1::Button4Click() {
  Guard([this] {
    if (form2_) form2_->Open(settings_);
  });
}

void TForm1::Button5Click() {
  Guard([this] {
    if (form3_) {
      form3_->SetUrlOpener(options_.urlOpener);
      form3_->SetVersionText(kVersionText);
      form3_->ShowModal();
    }
  });
}

void TForm1::ShowValues() {
  if (values_ == nullptr) {
    values_ = new ValuesWindow(history_, this);
    values_->SetStatusText(Edit2->text());
    connect(Edit2, &QLineEdit::textChanged, values_, &ValuesWindow::SetStatusText);
  }
  values_->Open();
}

void TForm1::Timer1Timer() {
  Guard([this] { poll_->IntervalTick(); });
}

void TForm1::Timer2Timer() {
  Guard([this] { poll_->ReplyTimeout(); });
}

void TForm1::NMUDP1DataReceived(std::span<const std::uint8_t> bytes, int count,
                                telvaro::Destination sender) {
  Guard([&] { poll_->DatagramArrived(bytes, count, sender); });
}

void TForm1::NMUDP1InvalidHost(bool& /*handled*/) {
  SetStatusText("UDP-InvalidHost");
}

void TForm1::NMUDP1BufferInvalid(bool& /*handled*/) {
  SetStatusText("UDP-BufferInvalid");
}

void TForm1::NMUDP1StreamInvalid(bool& /*handled*/) {
  SetStatusText("UDP-StreamInvalid");
}

void TForm1::SetStatusText(const std::string& text) {
  const QString status = QString::fromStdString(text);
  // Every good reply clears the line: setting it to what it shows would only lay it out
  // anew and take away the place and the selection of a user reading or copying it.
  if (Edit2->text() != status) SetFieldText(Edit2, status);
}

void TForm1::SetRunningIndicatorVisible(bool visible) {
  Label1->setVisible(visible);
}

void TForm1::SetRunEnabled(bool enabled) {
  Button2->setEnabled(enabled);
}

void TForm1::SetStopEnabled(bool enabled) {
  Button3->setEnabled(enabled);
}

void TForm1::SetDialogs(TForm2& form2, TForm3& form3) {
  form2_ = &form2;
  form3_ = &form3;
}

void TForm1::Guard(const std::function<void()>& handler) {
  errors_.Guard(handler);
}
