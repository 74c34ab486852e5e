#include <QApplication>

#include "core/FileLayer.h"
#include "present/Errors.h"
#include "qt/Program.h"
#include "qt/TApplication.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application(telvaro::ErrorDisplay::TitleFor(telvaro::ExecutablePath()));
  try {
    const TProgram program = MakeProgram(application);
    program.form1->show();
    return app.exec();
  } catch (const telvaro::ESockError& error) {
    application.Errors().ShowNow(error.what());
    return 1;
  }
}
