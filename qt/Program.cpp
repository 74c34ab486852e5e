#include "qt/Program.h"

#include "qt/Unit2.h"
#include "qt/Unit3.h"

TProgram MakeProgram(TApplication& errors, TForm1Options options) {
  TProgram program;
  program.form1 = std::make_unique<TForm1>(errors, std::move(options));
  program.form2 = new TForm2(program.form1.get());
  program.form3 = new TForm3(errors, program.form1.get());
  program.form1->SetDialogs(*program.form2, *program.form3);
  return program;
}
