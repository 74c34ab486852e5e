#include <QApplication>

#include "qt/TApplication.h"
#include "qt/TNMUDP.h"
#include "qt/Program.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application(TApplication::TitleFor(QCoreApplication::applicationFilePath()));
  try {
    const TProgram program = MakeProgram(application);
    program.form1->show();
    return app.exec();
  } catch (const ESockError& error) {
    application.ShowErrorNow(QString::fromUtf8(error.what()));
    return 1;
  }
}
