#include "tests/win32/MainFixture.h"

namespace win32_testing {

LoopbackMain::LoopbackMain() {
  telvaro::testing_support::TempDir::Write(ini_,
                                           "[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=5000\r\n");
  telvaro::ProgramOptions options;
  options.iniPath = ini_;
  form1 = std::make_unique<TForm1>(application, options);
}

}  // namespace win32_testing
