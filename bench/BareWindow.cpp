// The reference for memory and start-up: the least a Qt Widgets program needs to show a
// window like the main window: 324 x 124, one Japanese label and one button in IPAPGothic
// at 12 pixels.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.setFixedSize(324, 124);
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  window.setFont(font);
  QLabel label(QStringLiteral("ステータス"), &window);
  label.setGeometry(22, 21, 54, 12);
  QPushButton button(QStringLiteral("実行"), &window);
  button.setGeometry(157, 44, 75, 25);
  window.show();
  return app.exec();
}
