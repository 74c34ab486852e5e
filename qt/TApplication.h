#pragma once

#include <QString>
#include <functional>
#include <string>

#include "present/ErrorDisplay.h"

// The application object's part in the error display: the Qt event loop it posts to and
// the message box it runs. The display's rules are present's ErrorDisplay.
class TApplication final : public telvaro::IBoxHost {
 public:
  // The title also becomes the application name, and so the windows' class.
  explicit TApplication(const std::string& title);

  telvaro::ErrorDisplay& Errors() { return errors_; }
  QString Title() const { return QString::fromStdString(errors_.Title()); }

  void Post(std::function<void()> task) override;
  void RunBox(const std::string& title, const std::string& text) override;

 private:
  telvaro::ErrorDisplay errors_;
};
