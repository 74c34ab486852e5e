#include <QApplication>

#include "platform/TApplication.h"
#include "platform/TNMUDP.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application(TApplication::TitleFor(QCoreApplication::applicationFilePath()));
  try {
    TForm1 form1;
    TForm2 form2(&form1);
    TForm3 form3(&form1);
    form1.show();
    return app.exec();
  } catch (const ESockError& error) {
    application.ShowErrorNow(QString::fromUtf8(error.what()));
    return 1;
  }
}
