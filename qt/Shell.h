#pragma once

#include <QString>
#include <functional>

class QWidget;

// Opens a web address in the user's default browser; injectable so that tests never start one.
using UrlOpener = std::function<void(QWidget* owner, const QString& address)>;
void ShellOpen(QWidget* owner, const QString& address);
