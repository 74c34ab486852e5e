#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <atomic>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "qt/TNMUDP.h"

namespace {

constexpr int kWaitMs = 5000;
constexpr std::uint32_t kLoopback = 0x7F000001;

QByteArray Pattern(int size, int seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

int BroadcastOption(qintptr descriptor) {
  int value = -1;
  socklen_t size = sizeof value;
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_BROADCAST, &value, &size) != 0) {
    return -1;
  }
  return value;
}

// A lookup that answers from a table and counts its calls; "flaky" fails only the first time.
struct FakeResolver {
  std::map<std::string, std::uint32_t> table{
      {"plc", kLoopback}, {"255.255.255.255", kLoopback}, {"zero", 0}};
  std::vector<std::string> calls;
  HostResolver Get() {
    return [this](const std::string& host) -> std::optional<std::uint32_t> {
      calls.push_back(host);
      if (host == "flaky") {
        if (calls.size() == 1) return std::nullopt;
        return kLoopback;
      }
      const auto found = table.find(host);
      if (found == table.end()) return std::nullopt;
      return found->second;
    };
  }
};

// Sends rounds of small datagrams from a socket of its own, as fast as the kernel takes
// them, while the test's event loop keeps running; stops by itself.
class Flood {
 public:
  Flood(std::uint16_t port, int rounds, int perRound)
      : thread_([this, port, rounds, perRound] {
          const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(port);
          to.sin_addr.s_addr = htonl(kLoopback);
          const char bytes[10] = "flood";
          for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < perRound; ++i) {
              ::sendto(fd, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to);
            }
            ::usleep(50'000);
          }
          ::close(fd);
          done_ = true;
        }) {}
  ~Flood() { thread_.join(); }
  bool Done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Delivery {
  int count;
  telvaro::Destination sender;
  QByteArray bytes;
};

QByteArray Bytes(std::span<const std::uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

}  // namespace

class TNMUDPTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void parsesDottedAddresses_data();
  void parsesDottedAddresses();
  void sendsToDottedAddress_data();
  void sendsToDottedAddress();
  void resolvesLocalhost();
  void resolvesHostText_data();
  void resolvesHostText();
  void zeroLengthSendIsInvalid();
  void deliversDatagrams_data();
  void deliversDatagrams();
  void drainsEveryQueuedDatagram();
  void deliversMoreThanOnePassHoldsInOrder();
  void keepsReadingAfterFloods();
  void socketNeverBroadcasts();

 private:
  bool NextDatagram(QNetworkDatagram& datagram);
  // Sends a marker to the peer and returns whether it is the next datagram the peer gets.
  bool MarkerComesNext(TNMUDP& udp);

  QUdpSocket peer_{this};
};

void TNMUDPTest::init() {
  peer_.close();
  QVERIFY(peer_.bind(QHostAddress::LocalHost, 0));
}

bool TNMUDPTest::NextDatagram(QNetworkDatagram& datagram) {
  if (!QTest::qWaitFor([this] { return peer_.hasPendingDatagrams(); }, kWaitMs)) return false;
  datagram = peer_.receiveDatagram();
  return true;
}

bool TNMUDPTest::MarkerComesNext(TNMUDP& udp) {
  const QByteArray marker("marker");
  udp.SetRemoteHost("127.0.0.1");
  udp.SetRemotePort(peer_.localPort());
  udp.SendBuffer(reinterpret_cast<const std::uint8_t*>(marker.constData()),
                 static_cast<int>(marker.size()));
  QNetworkDatagram datagram;
  return NextDatagram(datagram) && datagram.data() == marker;
}

void TNMUDPTest::parsesDottedAddresses_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("dotted");
  QTest::addColumn<std::uint32_t>("address");
  // Parsed only, never sent to: loopback forms all the same.
  QTest::newRow("plain") << "127.1.3.250" << true << 0x7F0103FAu;
  QTest::newRow("zero padded is decimal") << "127.001.010.250" << true << 0x7F010AFAu;
  QTest::newRow("leading zero, not octal") << "010.0.0.1" << true << 0x0A000001u;
  QTest::newRow("template") << "000.000.000.000" << true << 0u;
  QTest::newRow("255 parts") << "255.255.255.254" << true << 0xFFFFFFFEu;
  QTest::newRow("all ones is a name") << "255.255.255.255" << false << 0u;
  QTest::newRow("part over 255") << "127.0.0.256" << false << 0u;
  QTest::newRow("three parts") << "127.0.1" << false << 0u;
  QTest::newRow("five parts") << "127.0.0.1.1" << false << 0u;
  QTest::newRow("empty part") << "127..0.1" << false << 0u;
  QTest::newRow("trailing dot") << "127.0.0.1." << false << 0u;
  QTest::newRow("hexadecimal") << "0x7f.0.0.1" << false << 0u;
  QTest::newRow("space") << " 127.0.0.1" << false << 0u;
  QTest::newRow("sign") << "+127.0.0.1" << false << 0u;
  QTest::newRow("empty") << "" << false << 0u;
  QTest::newRow("name") << "localhost" << false << 0u;
}

void TNMUDPTest::parsesDottedAddresses() {
  QFETCH(QString, text);
  QFETCH(bool, dotted);
  QFETCH(std::uint32_t, address);
  const auto parsed = ParseDottedAddress(text.toStdString());
  QCOMPARE(parsed.has_value(), dotted);
  if (dotted) QCOMPARE(*parsed, address);
}

void TNMUDPTest::sendsToDottedAddress_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("portOffset");
  QTest::newRow("dotted") << "127.0.0.1" << 0;
  QTest::newRow("zero padded") << "127.000.000.001" << 0;
  QTest::newRow("other loopback padded") << "127.0.0.001" << 0;
  QTest::newRow("port above 65535") << "127.0.0.1" << 65536;
  QTest::newRow("port far above") << "127.0.0.1" << 3 * 65536;
  QTest::newRow("negative port") << "127.0.0.1" << -65536;
}

void TNMUDPTest::sendsToDottedAddress() {
  QFETCH(QString, host);
  QFETCH(int, portOffset);
  FakeResolver resolver;
  TNMUDP udp(this, resolver.Get());
  const QByteArray request = Pattern(21, 3);
  udp.SetRemoteHost(host.toStdString());
  udp.SetRemotePort(peer_.localPort() + portOffset);
  const auto to = udp.SendBuffer(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                 static_cast<int>(request.size()));
  QCOMPARE(to, (telvaro::Destination{kLoopback, peer_.localPort()}));
  QVERIFY(resolver.calls.empty());
  QNetworkDatagram datagram;
  QVERIFY(NextDatagram(datagram));
  QCOMPARE(datagram.data(), request);
  QCOMPARE(datagram.senderPort(), static_cast<int>(udp.LocalPort()));
}

void TNMUDPTest::resolvesLocalhost() {
  QCOMPARE(SystemResolve("localhost"), std::optional<std::uint32_t>(kLoopback));
  TNMUDP udp(this);
  const QByteArray request = Pattern(21, 9);
  udp.SetRemoteHost("localhost");
  udp.SetRemotePort(peer_.localPort());
  const auto to = udp.SendBuffer(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                 static_cast<int>(request.size()));
  QCOMPARE(to, (telvaro::Destination{kLoopback, peer_.localPort()}));
  QNetworkDatagram datagram;
  QVERIFY(NextDatagram(datagram));
  QCOMPARE(datagram.data(), request);
}

void TNMUDPTest::resolvesHostText_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("lookups");
  QTest::addColumn<int>("invalidHostEvents");
  QTest::addColumn<QString>("error");
  const QString canceled = "Host Lookup Canceled";
  const QString null = "Null Remote Address";
  QTest::newRow("name") << "plc" << 1 << 0 << "";
  QTest::newRow("all ones is looked up") << "255.255.255.255" << 1 << 0 << "";
  QTest::newRow("second lookup succeeds") << "flaky" << 2 << 1 << "";
  QTest::newRow("unknown name") << "nosuchplc" << 2 << 1 << canceled;
  QTest::newRow("malformed dotted") << "127.0.0.256" << 2 << 1 << canceled;
  QTest::newRow("empty") << "" << 2 << 1 << canceled;
  QTest::newRow("127 characters") << QString(127, u'a') << 2 << 1 << canceled;
  QTest::newRow("128 characters") << QString(128, u'a') << 0 << 1 << canceled;
  QTest::newRow("200 characters") << QString(200, u'a') << 0 << 1 << canceled;
  QTest::newRow("200 characters, dotted start")
      << "127.0.0.1" + QString(191, u' ') << 0 << 1 << canceled;
  QTest::newRow("null given") << "0.0.0.0" << 0 << 0 << null;
  QTest::newRow("null padded") << "000.000.000.000" << 0 << 0 << null;
  QTest::newRow("null looked up") << "zero" << 1 << 0 << null;
}

void TNMUDPTest::resolvesHostText() {
  QFETCH(QString, host);
  QFETCH(int, lookups);
  QFETCH(int, invalidHostEvents);
  QFETCH(QString, error);
  FakeResolver resolver;
  TNMUDP udp(this, resolver.Get());
  int invalidHost = 0;
  udp.OnInvalidHost = [&](bool& handled) {
    QVERIFY(!handled);
    ++invalidHost;
  };
  const QByteArray request = Pattern(21, 5);
  udp.SetRemoteHost(host.toStdString());
  udp.SetRemotePort(peer_.localPort());
  QString raised;
  try {
    const auto to = udp.SendBuffer(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                   static_cast<int>(request.size()));
    QCOMPARE(to, (telvaro::Destination{kLoopback, peer_.localPort()}));
  } catch (const ESockError& e) {
    raised = QString::fromStdString(e.what());
  }
  QCOMPARE(raised, error);
  QCOMPARE(static_cast<int>(resolver.calls.size()), lookups);
  for (const auto& call : resolver.calls) QCOMPARE(QString::fromStdString(call), host);
  QCOMPARE(invalidHost, invalidHostEvents);
  if (error.isEmpty()) {
    QNetworkDatagram datagram;
    QVERIFY(NextDatagram(datagram));
    QCOMPARE(datagram.data(), request);
  } else {
    QVERIFY2(MarkerComesNext(udp), "a failed send still sent something");
  }
}

void TNMUDPTest::zeroLengthSendIsInvalid() {
  FakeResolver resolver;
  TNMUDP udp(this, resolver.Get());
  int bufferInvalid = 0;
  udp.OnBufferInvalid = [&](bool&) { ++bufferInvalid; };
  const std::uint8_t byte = 0x50;
  udp.SetRemoteHost("127.0.0.1");
  udp.SetRemotePort(peer_.localPort());
  udp.SendBuffer(&byte, 0);
  QCOMPARE(bufferInvalid, 1);
  QVERIFY2(MarkerComesNext(udp), "an empty datagram was sent");
  QCOMPARE(bufferInvalid, 1);
}

void TNMUDPTest::deliversDatagrams_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("count");
  QTest::newRow("one byte") << 1 << 1;
  QTest::newRow("a reply") << 31 << 31;
  QTest::newRow("2048 bytes") << 2048 << 2048;
  QTest::newRow("2049 bytes") << 2049 << -1;
  QTest::newRow("8000 bytes") << 8000 << -1;
}

void TNMUDPTest::deliversDatagrams() {
  QFETCH(int, size);
  QFETCH(int, count);
  TNMUDP udp(this);
  std::vector<Delivery> deliveries;
  udp.OnDataReceived = [&](std::span<const std::uint8_t> bytes, int n,
                           telvaro::Destination sender) {
    deliveries.push_back({n, sender, Bytes(bytes)});
  };
  const QByteArray first = Pattern(size, 1);
  const QByteArray tail = Pattern(5, 2);
  const QHostAddress to(QHostAddress::LocalHost);
  QCOMPARE(peer_.writeDatagram(first, to, udp.LocalPort()), qint64{size});
  QCOMPARE(peer_.writeDatagram(tail, to, udp.LocalPort()), qint64{5});
  QTRY_COMPARE_WITH_TIMEOUT(deliveries.size(), std::size_t{2}, kWaitMs);

  QCOMPARE(deliveries[0].count, count);
  // Exactly the datagram's bytes; a failed read carries none.
  QCOMPARE(deliveries[0].bytes, count < 0 ? QByteArray() : first);
  QCOMPARE(deliveries[1].count, 5);
  QCOMPARE(deliveries[1].bytes, tail);
  for (const auto& delivery : deliveries) {
    QCOMPARE(delivery.sender.address, std::uint32_t{0x7F000001});
    QCOMPARE(delivery.sender.port, peer_.localPort());
  }
}

void TNMUDPTest::drainsEveryQueuedDatagram() {
  TNMUDP udp(this);
  std::vector<QByteArray> received;
  std::size_t receivedBeforeLoopRan = 0;
  bool loopRan = false;
  udp.OnDataReceived = [&](std::span<const std::uint8_t> bytes, int, telvaro::Destination) {
    received.push_back(Bytes(bytes));
    if (received.size() == 1) {
      // Runs at the loop's next turn: every datagram already queued must come before it.
      QMetaObject::invokeMethod(
          this,
          [&] {
            receivedBeforeLoopRan = received.size();
            loopRan = true;
          },
          Qt::QueuedConnection);
    }
  };
  std::vector<QByteArray> sent;
  for (int i = 0; i < 3; ++i) {
    sent.push_back(Pattern(10 + i, 40 + i));
    QCOMPARE(peer_.writeDatagram(sent.back(), QHostAddress::LocalHost, udp.LocalPort()),
             qint64{10 + i});
  }
  QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), kWaitMs);
  QCOMPARE(received, sent);
  QTRY_VERIFY_WITH_TIMEOUT(loopRan, kWaitMs);
  QCOMPARE(receivedBeforeLoopRan, sent.size());
}

void TNMUDPTest::deliversMoreThanOnePassHoldsInOrder() {
  TNMUDP udp(this);
  // Room for the whole burst in the kernel, so a loss could only be the endpoint's.
  const int room = 1 << 20;
  ::setsockopt(udp.SocketDescriptor(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  std::vector<QByteArray> received;
  udp.OnDataReceived = [&](std::span<const std::uint8_t> bytes, int, telvaro::Destination) {
    received.push_back(Bytes(bytes));
  };
  std::vector<QByteArray> sent;
  for (int i = 0; i < 270; ++i) {
    sent.push_back(QByteArray::number(i));
    QVERIFY(peer_.writeDatagram(sent.back(), QHostAddress::LocalHost, udp.LocalPort()) > 0);
  }
  QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), kWaitMs);
  QCOMPARE(received, sent);
}

void TNMUDPTest::keepsReadingAfterFloods() {
  // Bursts faster than the kernel buffer holds, from another port; each time, a datagram
  // sent after the burst must still be delivered. Went deaf within a few bursts before.
  TNMUDP udp(this);
  int markers = 0;
  udp.OnDataReceived = [&](std::span<const std::uint8_t>, int n, telvaro::Destination sender) {
    if (sender.port == peer_.localPort() && n == 6) ++markers;
  };
  for (int burst = 0; burst < 3; ++burst) {
    {
      Flood flood(udp.LocalPort(), 10, 100'000);
      QVERIFY(QTest::qWaitFor([&] { return flood.Done(); }, 60'000));
    }
    const int before = markers;
    // A few spaced markers: a late one may still sit behind the burst's tail.
    for (int i = 0; i < 5 && markers == before; ++i) {
      peer_.writeDatagram("marker", 6, QHostAddress::LocalHost, udp.LocalPort());
      (void)QTest::qWaitFor([&] { return markers > before; }, 1000);
    }
    QVERIFY2(markers > before, qPrintable(QStringLiteral("deaf after burst %1").arg(burst + 1)));
  }
}

void TNMUDPTest::socketNeverBroadcasts() {
  // Qt turns broadcasting on for every datagram socket; the endpoint must turn it off.
  QUdpSocket plain(this);
  QVERIFY(plain.bind(QHostAddress::LocalHost, 0));
  QCOMPARE(BroadcastOption(plain.socketDescriptor()), 1);

  TNMUDP udp(this);
  QCOMPARE(BroadcastOption(udp.SocketDescriptor()), 0);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  QCOMPARE(::getsockname(udp.SocketDescriptor(), reinterpret_cast<sockaddr*>(&bound), &size), 0);
  QCOMPARE(bound.sin_family, sa_family_t{AF_INET});
  QCOMPARE(ntohl(bound.sin_addr.s_addr), std::uint32_t{INADDR_ANY});
  QVERIFY(udp.LocalPort() != 0);
  QCOMPARE(ntohs(bound.sin_port), udp.LocalPort());
}

QTEST_GUILESS_MAIN(TNMUDPTest)
#include "TNMUDPTest.moc"
