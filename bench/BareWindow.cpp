// The reference for memory and start-up: the least a Qt Widgets program needs to show a
// window like the main window: 324 x 124, one Japanese label and one button in IPAPGothic
// at 12 pixels. Options add, one at a time, what the real program must do, so the bench can
// show where its extra cost lies:
//   --measure         size the label to its caption before showing, as the forms do
//   --designed-face   ask for the designed face, missing here, with IPAPGothic standing in
//   --poll PORT       poll a simulator on 127.0.0.1:PORT at 1 Hz and append each reply to
//                     bare.csv in the working folder, with a Qt timer and socket notifier
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "BareLine.h"

namespace {

// Sends a 10-word batch read every second; each reply becomes one line.
class Poller : public QObject {
 public:
  explicit Poller(int port) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<std::uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Poller::Read);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Poller::Send);
    timer_.start(1000);
  }

 private:
  void Send() {
    static const std::uint8_t request[21] = {0x50, 0, 0, 0xFF, 0xFF, 3, 0, 0x0C, 0,  1, 0,
                                             1,    4, 0, 0,    0,    0, 0, 0xA8, 10, 0};
    ::sendto(socket_, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to_),
             sizeof to_);
  }
  void Read() {
    std::uint8_t datagram[2049];
    const ssize_t n = ::recvfrom(socket_, datagram, sizeof datagram, 0, nullptr, nullptr);
    if (n < 11) return;
    if (!bench_bare::AppendBareLine("bare.csv", datagram, n)) std::perror("bare.csv");
  }

  int socket_ = -1;
  sockaddr_in to_{};
  QSocketNotifier* notifier_ = nullptr;
  QTimer timer_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  bool measure = false, designed = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--measure") == 0) measure = true;
    if (std::strcmp(argv[i], "--designed-face") == 0) designed = measure = true;
    if (std::strcmp(argv[i], "--poll") == 0 && i + 1 < argc) port = std::atoi(argv[++i]);
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  window.setFixedSize(324, 124);
  QFont font(QStringLiteral("IPAPGothic"));
  if (designed) {
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    font = QFont(QStringLiteral("ＭＳ Ｐゴシック"));
  }
  font.setPixelSize(12);
  window.setFont(font);
  QLabel label(QStringLiteral("ステータス"), &window);
  label.setGeometry(22, 21, 54, 12);
  if (measure) {
    const QFontMetrics metrics = label.fontMetrics();
    label.resize(std::max(metrics.horizontalAdvance(label.text()), 54),
                 std::max(metrics.height(), 12));
  }
  QPushButton button(QStringLiteral("実行"), &window);
  button.setGeometry(157, 44, 75, 25);
  window.show();
  Poller* poller = port > 0 ? new Poller(port) : nullptr;
  const int status = app.exec();
  delete poller;
  return status;
}
