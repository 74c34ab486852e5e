#pragma once

#include <memory>

#include "qt/Unit1.h"

class TApplication;
class TForm2;
class TForm3;

// The program's windows as the main routine makes them.
struct TProgram {
  std::unique_ptr<TForm1> form1;  // with its timers, UDP endpoint and the running program
  TForm2* form2 = nullptr;        // the dialogs are form1's children
  TForm3* form3 = nullptr;
};

// Makes the main window and its two dialogs, in that order, wired to each other and to
// the application's one error display. Throws ESockError when the UDP endpoint cannot be
// set up.
TProgram MakeProgram(TApplication& application, TForm1Options options = {});
