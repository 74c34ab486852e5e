#include "qt/Program.h"

#include "qt/TApplication.h"
#include "qt/Unit2.h"
#include "qt/Unit3.h"

TProgram MakeProgram(TApplication& application, TForm1Options options) {
  TProgram program;
  program.form1 = std::make_unique<TForm1>(application, std::move(options));
  program.form2 = new TForm2(application.Title(), program.form1.get());
  program.form3 = new TForm3(application, program.form1.get());
  program.form1->SetDialogs(*program.form2, *program.form3);
  return program;
}
