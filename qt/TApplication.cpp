#include "qt/TApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

TApplication* instance = nullptr;
// Tells a box queued by an earlier application object from one of the live object.
unsigned lastSerial = 0;

char32_t LastCodePoint(const QString& text) {
  const qsizetype n = text.size();
  if (n >= 2 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate()) {
    return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
  }
  return text[n - 1].unicode();
}

}  // namespace

TApplication::TApplication(QString title) : title_(std::move(title)), serial_(++lastSerial) {
  instance = this;
  // The window class that taskbars group and name windows by comes from the
  // application name, which would otherwise be whatever argv[0] says.
  if (!title_.isEmpty()) QCoreApplication::setApplicationName(title_);
}

TApplication::~TApplication() {
  if (instance == this) instance = nullptr;
}

TApplication* TApplication::Instance() {
  return instance;
}

QString TApplication::TitleFor(const QString& executablePath) {
  QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
  name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
  if (name.isEmpty()) return name;
  const qsizetype first = name.size() >= 2 && name[0].isHighSurrogate() ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

QString TApplication::MessageText(const QString& message) {
  if (message.isEmpty() || LastCodePoint(message) <= U'.') return message;
  return message + u'.';
}

void TApplication::SetNestedErrorSink(std::function<void(const QString&)> sink) {
  nestedSink_ = std::move(sink);
}

void TApplication::ShowException(const std::exception& error) {
  ShowError(QString::fromUtf8(error.what()));
}

void TApplication::ShowError(const QString& message) {
  const QString text = MessageText(message);
  if (box_ != Box::kNone || QCoreApplication::instance() == nullptr) {
    if (nestedSink_) nestedSink_(text);
    return;
  }
  box_ = Box::kQueued;
  queuedText_ = text;
  // Shown from the loop: a box run inside a timer's or socket's handler would stall that source.
  QTimer::singleShot(0, QCoreApplication::instance(), [serial = serial_, queued = ++queued_] {
    TApplication* app = Instance();
    if (app == nullptr || app->serial_ != serial || app->queued_ != queued ||
        app->box_ != Box::kQueued) {
      return;
    }
    app->box_ = Box::kShowing;
    app->ExecBox(app->queuedText_);
    // The close path may have ended the application object while the box was open.
    if (Instance() == app) app->box_ = Box::kNone;
  });
}

void TApplication::ShowErrorNow(const QString& message) {
  const Box before = box_;
  if (before == Box::kQueued) {
    ++queued_;  // the queued box will not open
    if (nestedSink_) nestedSink_(queuedText_);
  }
  box_ = Box::kShowing;
  ExecBox(MessageText(message));
  box_ = before == Box::kShowing ? Box::kShowing : Box::kNone;
}

void TApplication::ExecBox(const QString& text) {
  // Parented to the active window so it stacks above it; deleted when closed.
  auto* box = new QMessageBox(QMessageBox::Critical, title_, text, QMessageBox::Ok,
                              QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->exec();
}
