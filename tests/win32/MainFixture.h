#pragma once

// The main window as the main routine makes it, on a loopback INI in a folder of its own.

#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "win32/TApplication.h"
#include "win32/Unit1.h"

namespace win32_testing {

class LoopbackMain {
 public:
  LoopbackMain();

  telvaro::testing_support::TempDir folder;
  const std::string ini_ = folder.File("Telvaro.ini");
  TApplication application{::GetModuleHandleW(nullptr)};
  std::unique_ptr<TForm1> form1;
};

}  // namespace win32_testing
