#include "runtime/Errors.h"
#include "win32/TApplication.h"
#include "win32/Unit1.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  TApplication application(instance);
  try {
    TForm1 form1(application);
    form1.Show(showCommand);
    return application.Run();
  } catch (const telvaro::ESockError& error) {
    application.Errors().ShowNow(error.what());
    return 1;
  }
}
