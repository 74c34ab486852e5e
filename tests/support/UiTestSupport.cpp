#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QTimer>

#include "tests/support/WaitUntil.h"

namespace uitest {

namespace {

constexpr std::chrono::milliseconds kPollStep = 20ms;

TApplication* errorDisplay = nullptr;

}  // namespace

TApplication& ErrorDisplay() {
  return *errorDisplay;
}

void SetErrorDisplay(TApplication* display) {
  errorDisplay = display;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return telvaro::testing_support::WaitUntil(
      done, limit, [] { QTest::qWait(static_cast<int>(kPollStep.count())); });
}

bool Activate(QWidget* window) {
  window->activateWindow();
  // The platform window turns active before the widget side hears of it.
  return WaitUntil([window] { return QApplication::activeWindow() == window; });
}

Workspace::Workspace() : previous_(QDir::currentPath()) {
  QVERIFY(dir_.isValid());
  QDir::setCurrent(dir_.path());
}

Workspace::~Workspace() {
  QDir::setCurrent(previous_);
}

QString Workspace::WriteIni(const QStringList& keyLines, const QString& name) {
  QFile file(Path(name));
  QStringList lines{"[Setup]", "IPAddress=127.0.0.1"};
  lines += keyLines;
  const QByteArray text = (lines.join("\r\n") + "\r\n").toLatin1();
  // Without this file the window would poll the default module address: stop here instead.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
    qFatal("cannot write the test settings file %s", qPrintable(file.fileName()));
  }
  return file.fileName();
}

QString Workspace::ReadFile(const QString& name) const {
  QFile file(Path(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

ModalAnswer::ModalAnswer(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> answer,
                         std::chrono::milliseconds limit)
    : poller_(new QTimer(qApp)) {
  auto* timer = static_cast<QTimer*>(poller_);
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  QObject::connect(
      timer, &QTimer::timeout, timer,
      [timer, elapsed, limit, done = done_, match = std::move(match), answer = std::move(answer)] {
        if (elapsed->elapsed() > limit.count()) {
          timer->stop();
          return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !match(modal)) return;
        timer->stop();
        answer(modal);
        *done = true;
        // Whatever the answer checked, the test must not hang on it.
        if (modal->isVisible()) modal->close();
      });
  timer->start(kPollStep);
}

ModalAnswer::~ModalAnswer() {
  delete poller_;
}

QWidget* ModalNamed(const QString& objectName) {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->objectName() == objectName ? modal : nullptr;
}

QString MessageBoxText(QWidget* box) {
  auto* messageBox = qobject_cast<QMessageBox*>(box);
  return messageBox != nullptr ? messageBox->text() : QString();
}

void ClickMessageBoxOk(QWidget* box) {
  if (auto* messageBox = qobject_cast<QMessageBox*>(box)) {
    if (QAbstractButton* ok = messageBox->button(QMessageBox::Ok)) ok->click();
  }
}

int VisibleMessageBoxes() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) ++count;
  }
  return count;
}

SilentPeer::SilentPeer() {
  QVERIFY(socket_.bind(QHostAddress::LocalHost, 0));
  QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
    while (socket_.hasPendingDatagrams()) {
      if (socket_.receiveDatagram().data().size() == 21) ++requests_;
    }
  });
}

int SilentPeer::Requests() {
  return requests_;
}

// Draws the label's caption on a larger twin, the same distance from its
// alignment edges, and looks for ink outside the real label's rectangle.
bool InkOutside(const QLabel& label) {
  constexpr int kSpare = 12;
  QLabel twin(label.text());
  twin.setFont(label.font());
  twin.setAlignment(label.alignment());
  twin.resize(label.width() + 2 * kSpare, label.height() + 2 * kSpare);
  QImage image(twin.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  twin.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QRect inside(0, kSpare, label.width(), label.height());
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0 && !inside.contains(x, y)) {
        return true;
      }
    }
  }
  return false;
}

int FirstShownPosition(QLineEdit* edit) {
  // The field scrolls its text to the cursor when it paints.
  edit->grab();
  const QRect contents = edit->contentsRect();
  return edit->cursorPositionAt(QPoint(contents.left(), contents.center().y()));
}

QStringList CsvLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

}  // namespace uitest
