#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <chrono>
#include <functional>
#include <memory>

#include "core/CsvLog.h"
#include "qt/TApplication.h"
#include "qt/Unit1.h"
#include "tests/support/FixedClock.h"
#include "tests/support/PlcSimProcess.h"

namespace uitest {

using namespace std::chrono_literals;

inline constexpr char kTitle[] = "Telvaro";

// Pumps events (nested loops included) until done() holds or the limit passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s);

// Makes a shown window the active one, so that focus and keys work as for a user.
bool Activate(QWidget* window);

// A temporary directory that is also the working directory, so CSV files land there.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  // Writes the INI file: [Setup], IPAddress=127.0.0.1, then the given key lines.
  QString WriteIni(const QStringList& keyLines = {}, const QString& name = "Telvaro.ini");
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString ReadFile(const QString& name) const;

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// A clock that stands still at 2004-01-03 14:05:09.
using FixedClock = telvaro::testing_support::FixedClock;

// Answers the next modal widget that match() accepts, from inside its own loop;
// answer() must close it. Gives up after the limit. Done() tells whether it ran.
class ModalAnswer {
 public:
  ModalAnswer(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> answer,
              std::chrono::milliseconds limit = 10s);
  ~ModalAnswer();
  bool Done() const { return *done_; }

 private:
  std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
  QObject* poller_;
};

// The open modal widget of that object name, or null.
QWidget* ModalNamed(const QString& objectName);
QString MessageBoxText(QWidget* box);
void ClickMessageBoxOk(QWidget* box);
int VisibleMessageBoxes();

// A peer on 127.0.0.1 that records the requests it gets and answers none.
class SilentPeer {
 public:
  SilentPeer();
  quint16 Port() const { return socket_.localPort(); }
  int Requests();

 private:
  QUdpSocket socket_;
  int requests_ = 0;
};

// The bundled simulator on a free loopback port, ended by itself after a while.
using Simulator = telvaro::testing_support::RunningSim;

// True when the label's caption, drawn unclipped, has ink outside the label.
bool InkOutside(const QLabel& label);

// The text position at the left edge of a shown single-line field: 0 when the
// field shows its text from the first character.
int FirstShownPosition(QLineEdit* edit);

// Lines of a CSV file written so far (empty when it does not exist).
QStringList CsvLines(const QString& path);

}  // namespace uitest

namespace uitest {

// The error display that TELVARO_UI_TEST_MAIN made, for the windows under test.
TApplication& ErrorDisplay();
void SetErrorDisplay(TApplication* display);

// The main window as the main routine makes it, shown.
struct MainWindow {
  explicit MainWindow(TForm1Options options) : form1(ErrorDisplay(), std::move(options)) {
    form1.show();
  }
  TForm1 form1;
};

}  // namespace uitest

// A Qt Test main with the application object and the error display the forms rely on.
#define TELVARO_UI_TEST_MAIN(TestClass)       \
  int main(int argc, char* argv[]) {          \
    QApplication app(argc, argv);             \
    TApplication application(uitest::kTitle); \
    uitest::SetErrorDisplay(&application);    \
    TestClass test;                           \
    return QTest::qExec(&test, argc, argv);   \
  }
