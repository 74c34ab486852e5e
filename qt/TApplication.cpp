#include "qt/TApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

TApplication::TApplication(const std::string& title) : errors_(title, *this) {
  // The window class that taskbars group and name windows by comes from the
  // application name, which would otherwise be whatever argv[0] says.
  if (!title.empty()) QCoreApplication::setApplicationName(QString::fromStdString(title));
}

void TApplication::Post(std::function<void()> task) {
  if (QCoreApplication::instance() == nullptr) return;
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(task));
}

void TApplication::RunBox(const std::string& title, const std::string& text) {
  // Parented to the active window so it stacks above it; deleted when closed.
  auto* box =
      new QMessageBox(QMessageBox::Critical, QString::fromStdString(title),
                      QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->exec();
}
