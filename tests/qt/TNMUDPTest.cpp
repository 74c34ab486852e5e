/*
 * Tests how TNMUDP delivers datagrams when Qt's event loop reads its socket. Each test builds a
 * TNMUDP and sets Endpoint().OnDataReceived to record what arrives. It then sends from the
 * loopback QUdpSocket peer_ to Endpoint().LocalPort() and waits with the QTRY macros, so the event
 * loop can run the reads. init rebinds peer_ before each test, so the sender port in each delivery
 * is that fresh port. The checks cover the size limit, draining a queue within one loop turn,
 * order over a long burst, reading after floods, and the socket's options and binding.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "qt/TNMUDP.h"
#include "tests/support/DatagramFlood.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::DatagramFlood;

constexpr int kWaitMs = 5000;
constexpr std::uint32_t kLoopback = 0x7F000001;

// Byte i is (i * 7 + seed) mod 256, so seed 2 with size 5 gives 2, 9, 16, 23, 30; different seeds
// keep two datagrams of one size apart.
QByteArray Pattern(int size, int seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// Returns -1 when getsockopt fails, so a failure can't pass for a setting of 0 or 1.
int BroadcastOption(qintptr descriptor) {
  int value = -1;
  socklen_t size = sizeof value;
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_BROADCAST, &value, &size) != 0) {
    return -1;
  }
  return value;
}

struct Delivery {
  int count;
  telvaro::Destination sender;
  QByteArray bytes;
};

// Copies the viewed bytes into a QByteArray so they can still be compared after the callback
// returns.
QByteArray Bytes(std::span<const std::uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// The endpoint's rules are tested in tests/present; here, the reading that Qt's socket
// notifier drives.
class TNMUDPTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void deliversDatagrams_data();
  void deliversDatagrams();
  void drainsEveryQueuedDatagram();
  void deliversMoreThanOnePassHoldsInOrder();
  void keepsReadingAfterFloods();
  void socketNeverBroadcasts();

 private:
  QUdpSocket peer_{this};
};

void TNMUDPTest::init() {
  // init runs before every test function and data row; closing first lets bind take a new
  // ephemeral port each time.
  peer_.close();
  QVERIFY(peer_.bind(QHostAddress::LocalHost, 0));
}

// Each row pairs a datagram size with the count expected: up to 2048 the count is the size, past
// it -1.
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
  udp.Endpoint().OnDataReceived = [&](const telvaro::Datagram& datagram) {
    deliveries.push_back({datagram.count, datagram.sender, Bytes(datagram.bytes)});
  };
  // The 5-byte tail sent after the first datagram shows that reading goes on after an oversized
  // one.
  const QByteArray first = Pattern(size, 1);
  const QByteArray tail = Pattern(5, 2);
  const QHostAddress to(QHostAddress::LocalHost);
  QCOMPARE(peer_.writeDatagram(first, to, udp.Endpoint().LocalPort()), qint64{size});
  QCOMPARE(peer_.writeDatagram(tail, to, udp.Endpoint().LocalPort()), qint64{5});
  QTRY_COMPARE_WITH_TIMEOUT(deliveries.size(), std::size_t{2}, kWaitMs);

  QCOMPARE(deliveries[0].count, count);
  // Exactly the datagram's bytes; a failed read carries none.
  QCOMPARE(deliveries[0].bytes, count < 0 ? QByteArray() : first);
  QCOMPARE(deliveries[1].count, 5);
  QCOMPARE(deliveries[1].bytes, tail);
  for (const auto& delivery : deliveries) {
    // The sender address is in host order: 0x7F000001 is 127.0.0.1.
    QCOMPARE(delivery.sender.address, std::uint32_t{0x7F000001});
    QCOMPARE(delivery.sender.port, peer_.localPort());
  }
}

void TNMUDPTest::drainsEveryQueuedDatagram() {
  TNMUDP udp(this);
  std::vector<QByteArray> received;
  std::size_t receivedBeforeLoopRan = 0;
  bool loopRan = false;
  udp.Endpoint().OnDataReceived = [&](const telvaro::Datagram& datagram) {
    received.push_back(Bytes(datagram.bytes));
    // Posted only at the first delivery; all three datagrams were written before the loop ran, so
    // receivedBeforeLoopRan must reach 3.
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
    // Payloads of 10, 11 and 12 bytes with seeds 40 to 42, so received == sent checks both content
    // and order.
    sent.push_back(Pattern(10 + i, 40 + i));
    QCOMPARE(peer_.writeDatagram(sent.back(), QHostAddress::LocalHost, udp.Endpoint().LocalPort()),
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
  ::setsockopt(static_cast<int>(udp.Endpoint().Socket()), SOL_SOCKET, SO_RCVBUF, &room,
               sizeof room);
  std::vector<QByteArray> received;
  udp.Endpoint().OnDataReceived = [&](const telvaro::Datagram& datagram) {
    received.push_back(Bytes(datagram.bytes));
  };
  std::vector<QByteArray> sent;
  for (int i = 0; i < 270; ++i) {
    // Each payload is its decimal index, "0" to "269", so any loss or reordering breaks received
    // == sent.
    sent.push_back(QByteArray::number(i));
    QVERIFY(peer_.writeDatagram(sent.back(), QHostAddress::LocalHost, udp.Endpoint().LocalPort()) >
            0);
  }
  QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), kWaitMs);
  QCOMPARE(received, sent);
}

void TNMUDPTest::keepsReadingAfterFloods() {
  // Bursts faster than the kernel buffer holds, from another port; each time, a datagram
  // sent after the burst must still be delivered. Went deaf within a few bursts before.
  TNMUDP udp(this);
  int markers = 0;
  udp.Endpoint().OnDataReceived = [&](const telvaro::Datagram& datagram) {
    // Only 6-byte datagrams from peer_ count; the flood comes from another port and is ignored
    // here.
    if (datagram.sender.port == peer_.localPort() && datagram.count == 6) ++markers;
  };
  for (int burst = 0; burst < 3; ++burst) {
    {
      // The braces end the flood's lifetime before any marker is sent; Done is awaited for up to
      // 60 s.
      const DatagramFlood flood(udp.Endpoint().LocalPort(),
                                DatagramFlood::Bursts{10, 100'000, 50ms});
      QVERIFY(QTest::qWaitFor([&] { return flood.Done(); }, 60'000));
    }
    const int before = markers;
    // A few spaced markers: a late one may still sit behind the burst's tail.
    for (int i = 0; i < 5 && markers == before; ++i) {
      // Up to five markers about a second apart, stopping once one has been delivered.
      peer_.writeDatagram("marker", 6, QHostAddress::LocalHost, udp.Endpoint().LocalPort());
      (void)QTest::qWaitFor([&] { return markers > before; }, 1000);
    }
    QVERIFY2(markers > before, qPrintable(QStringLiteral("deaf after burst %1").arg(burst + 1)));
  }
}

void TNMUDPTest::socketNeverBroadcasts() {
  // Qt turns broadcasting on for every datagram socket; the endpoint must turn it off.
  QUdpSocket plain(this);
  QVERIFY(plain.bind(QHostAddress::LocalHost, 0));
  // A plain QUdpSocket reads 1 here, so the 0 below comes from the endpoint itself.
  QCOMPARE(BroadcastOption(plain.socketDescriptor()), 1);

  TNMUDP udp(this);
  QCOMPARE(BroadcastOption(static_cast<int>(udp.Endpoint().Socket())), 0);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  QCOMPARE(::getsockname(static_cast<int>(udp.Endpoint().Socket()),
                         reinterpret_cast<sockaddr*>(&bound), &size),
           0);
  QCOMPARE(bound.sin_family, sa_family_t{AF_INET});
  // sockaddr_in holds address and port in network order, hence ntohl and ntohs; the endpoint must
  // listen on all IPv4 addresses at a nonzero port.
  QCOMPARE(ntohl(bound.sin_addr.s_addr), std::uint32_t{INADDR_ANY});
  QVERIFY(udp.Endpoint().LocalPort() != 0);
  QCOMPARE(ntohs(bound.sin_port), udp.Endpoint().LocalPort());
}

// No widgets are needed, so a QCoreApplication runs the tests.
QTEST_GUILESS_MAIN(TNMUDPTest)
#include "TNMUDPTest.moc"
