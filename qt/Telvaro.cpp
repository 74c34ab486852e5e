#include <QApplication>

#include "core/FileLayer.h"
#include "runtime/Errors.h"
#include "qt/TApplication.h"
#include "qt/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application(telvaro::ErrorDisplay::TitleFor(telvaro::ExecutablePath()));
  try {
    TForm1 form1(application);
    form1.show();
    return app.exec();
  } catch (const telvaro::ESockError& error) {
    application.Errors().ShowNow(error.what());
    return 1;
  }
}
