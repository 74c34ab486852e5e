#include "present/Errors.h"
#include "win32/TApplication.h"
#include "win32/Unit1.h"
#include "win32/Unit2.h"
#include "win32/Unit3.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  TApplication application(instance);
  try {
    TForm1 form1(application);
    TForm2 form2(application, form1.Handle());
    TForm3 form3(application, form1.Handle());
    form1.SetDialogs(form2, form3);
    form1.Show(showCommand);
    return application.Run();
  } catch (const telvaro::ESockError& error) {
    application.Errors().ShowNow(error.what());
    return 1;
  }
}
