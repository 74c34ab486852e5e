#include "qt/Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

#include "runtime/Version.h"
#include "qt/FormLayout.h"
#include "qt/TApplication.h"
#include "qt/TButton.h"
#include "qt/TNMUDP.h"
#include "qt/TTimer.h"
#include "qt/Unit2.h"
#include "qt/Unit3.h"
#include "qt/ValuesWindow.h"

TForm1::TForm1(TApplication& application, TForm1Options options, QWidget* parent)
    : QWidget(parent), application_(application), options_(std::move(options)) {
  // The font comes first: labels size themselves to their captions in it.
  SetUpForm(this, telvaro::Form1Design(), Qt::Window, application_.Title());
  const FormControls controls(this, telvaro::Form1Design());
  Label10 = controls.Get<QLabel>("Label10");
  Edit2 = controls.Get<QLineEdit>("Edit2");
  Label1 = controls.Get<QLabel>("Label1");
  Button4 = controls.Get<TButton>("Button4");
  Button2 = controls.Get<TButton>("Button2");
  Button3 = controls.Get<TButton>("Button3");
  Button1 = controls.Get<TButton>("Button1");
  Button5 = controls.Get<TButton>("Button5");
  NMUDP1 = new TNMUDP(this, options_.resolver);
  Timer1 = new TTimer(this);
  Timer2 = new TTimer(this);
  NMUDP1->setObjectName(QStringLiteral("NMUDP1"));
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer2->setObjectName(QStringLiteral("Timer2"));

  Edit2->setReadOnly(true);
  // Not a tab stop, yet a click focuses it so a status text can be selected and copied.
  Edit2->setFocusPolicy(Qt::ClickFocus);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  Timer2->OnTimer = [this] { Timer2Timer(); };

  program_.emplace(telvaro::ProgramOptions{options_.iniPath, options_.clock}, *Timer1, *Timer2,
                   NMUDP1->Endpoint(), *this, application_.Errors());
  FormCreate();

  // The values window has no control here: the client area's menu and Ctrl+D open it.
  auto* showValues =
      new QAction(QString::fromStdString(telvaro::Text(telvaro::TextId::kShowValues)), this);
  showValues->setObjectName(QStringLiteral("ShowValues"));
  showValues->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(showValues, &QAction::triggered, this, &TForm1::ShowValues);
  addAction(showValues);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

TForm1::~TForm1() {
  // Before the program whose history it looks at goes with the members.
  delete values_;
}

void TForm1::FormCreate() {
  setWindowTitle(QString::fromStdString(telvaro::VersionText()));
  program_->FormCreate();
}

void TForm1::FormClose() {
  program_->FormClose();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::Button1Click() {
  close();
}

void TForm1::Button2Click() {
  program_->Run();
}

void TForm1::Button3Click() {
  program_->Stop();
}

void TForm1::Button4Click() {
  if (const auto settings = Form2().Open(program_->Settings())) program_->SetSettings(*settings);
}

void TForm1::Button5Click() {
  TForm3& form3 = Form3();
  form3.SetVersionText(QString::fromStdString(telvaro::VersionText()));
  form3.ShowModal();
}

void TForm1::ShowValues() {
  if (values_ == nullptr) values_ = new ValuesWindow(*program_, this);
  values_->Open();
}

void TForm1::Timer1Timer() {
  program_->IntervalTick();
}

void TForm1::Timer2Timer() {
  program_->ReplyTimeout();
}

void TForm1::ShowStatusText(const std::string& text) {
  SetFieldText(Edit2, QString::fromStdString(text));
}

void TForm1::ShowRunningIndicator(bool visible) {
  Label1->setVisible(visible);
}

void TForm1::EnableRun(bool enabled) {
  Button2->setEnabled(enabled);
}

void TForm1::EnableStop(bool enabled) {
  Button3->setEnabled(enabled);
}

TForm2& TForm1::Form2() {
  if (form2_ == nullptr) form2_ = new TForm2(application_.Title(), this);
  return *form2_;
}

TForm3& TForm1::Form3() {
  if (form3_ == nullptr) {
    form3_ = new TForm3(application_.Title(), this);
    form3_->SetUrlOpener(options_.urlOpener);
  }
  return *form3_;
}
