// The UDP endpoint's rules on real loopback sockets through the system's socket layer, so
// that they hold on every system the program is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "runtime/Errors.h"
#include "runtime/UdpEndpoint.h"
#include "tests/support/RowName.h"
#include "tests/support/WaitUntil.h"

namespace telvaro {
namespace {

using namespace std::chrono_literals;
using testing_support::PrintTo;
using testing_support::RowName;
using testing_support::WaitUntil;

constexpr std::uint32_t kLoopback = 0x7F000001;

std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
  return bytes;
}

// A socket of the test's own on loopback, to send from and to receive at.
class Peer {
 public:
  Peer() {
    std::string error;
    socket_ = SystemSockets().OpenUdp(0, error);
    EXPECT_NE(socket_, SocketLayer::kNoSocket) << error;
    port_ = SystemSockets().LocalPort(socket_);
  }
  ~Peer() { SystemSockets().Close(socket_); }

  std::uint16_t Port() const { return port_; }
  void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    SystemSockets().SendTo(socket_, {kLoopback, port}, bytes.data(), bytes.size());
  }
  // The next datagram to arrive within a while, or nothing.
  std::optional<std::vector<std::uint8_t>> Next() {
    std::vector<std::uint8_t> buffer(65536);
    std::optional<std::vector<std::uint8_t>> got;
    WaitUntil(
        [&] {
          std::size_t length = 0;
          Destination from;
          if (SystemSockets().ReceiveFrom(socket_, buffer.data(), buffer.size(), length, from) !=
              SocketLayer::Received::kDatagram)
            return false;
          got.emplace(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
          return true;
        },
        5s);
    return got;
  }

 private:
  SocketLayer::Socket socket_ = SocketLayer::kNoSocket;
  std::uint16_t port_ = 0;
};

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

struct Delivery {
  int count;
  Destination sender;
  std::vector<std::uint8_t> bytes;
};

// Reads until `count` datagrams have come, pass after pass, as the front ends do whenever
// the socket is readable.
std::vector<Delivery> Deliveries(UdpEndpoint& udp, std::size_t count,
                                 std::vector<int>* passSizes = nullptr) {
  std::vector<Delivery> deliveries;
  udp.OnDataReceived = [&](const Datagram& datagram) {
    deliveries.push_back({datagram.count, datagram.sender,
                          std::vector<std::uint8_t>(datagram.bytes.begin(), datagram.bytes.end())});
  };
  WaitUntil(
      [&] {
        const std::size_t before = deliveries.size();
        udp.ReadPending();
        if (passSizes != nullptr && deliveries.size() > before) {
          passSizes->push_back(static_cast<int>(deliveries.size() - before));
        }
        return deliveries.size() >= count;
      },
      5s);
  udp.OnDataReceived = nullptr;
  return deliveries;
}

struct DottedCase {
  const char* name;
  const char* text;
  std::optional<std::uint32_t> address;
};

class DottedAddress : public testing::TestWithParam<DottedCase> {};

TEST_P(DottedAddress, IsFourDecimalNumbers) {
  EXPECT_EQ(ParseDottedAddress(GetParam().text), GetParam().address);
}

// Parsed only, never sent to.
INSTANTIATE_TEST_SUITE_P(
    Texts, DottedAddress,
    testing::Values(DottedCase{"Plain", "127.1.3.250", 0x7F0103FAu},
                    DottedCase{"ZeroPaddedIsDecimal", "127.001.010.250", 0x7F010AFAu},
                    DottedCase{"LeadingZeroNotOctal", "010.0.0.1", 0x0A000001u},
                    DottedCase{"Template", "000.000.000.000", 0u},
                    DottedCase{"Parts255", "255.255.255.254", 0xFFFFFFFEu},
                    DottedCase{"AllOnesIsAName", "255.255.255.255", std::nullopt},
                    DottedCase{"PartOver255", "127.0.0.256", std::nullopt},
                    DottedCase{"ThreeParts", "127.0.1", std::nullopt},
                    DottedCase{"FiveParts", "127.0.0.1.1", std::nullopt},
                    DottedCase{"EmptyPart", "127..0.1", std::nullopt},
                    DottedCase{"TrailingDot", "127.0.0.1.", std::nullopt},
                    DottedCase{"Hexadecimal", "0x7f.0.0.1", std::nullopt},
                    DottedCase{"Space", " 127.0.0.1", std::nullopt},
                    DottedCase{"Sign", "+127.0.0.1", std::nullopt},
                    DottedCase{"Empty", "", std::nullopt},
                    DottedCase{"Name", "localhost", std::nullopt}),
    RowName());

struct SendCase {
  const char* name;
  const char* host;
  int portOffset;
};

class SendsToDotted : public testing::TestWithParam<SendCase> {};

TEST_P(SendsToDotted, WithoutALookupAndToThePortsLow16Bits) {
  Peer peer;
  FakeResolver resolver;
  UdpEndpoint udp(SystemSockets(), resolver.Get());
  const auto request = Pattern(21, 3);
  udp.SetRemoteHost(GetParam().host);
  udp.SetRemotePort(peer.Port() + GetParam().portOffset);
  EXPECT_EQ(udp.SendBuffer(request.data(), 21), (Destination{kLoopback, peer.Port()}));
  EXPECT_TRUE(resolver.calls.empty());
  EXPECT_EQ(peer.Next(), request);
}

INSTANTIATE_TEST_SUITE_P(Hosts, SendsToDotted,
                         testing::Values(SendCase{"Dotted", "127.0.0.1", 0},
                                         SendCase{"ZeroPadded", "127.000.000.001", 0},
                                         SendCase{"PortAbove65535", "127.0.0.1", 65536},
                                         SendCase{"PortFarAbove", "127.0.0.1", 3 * 65536},
                                         SendCase{"NegativePort", "127.0.0.1", -65536}),
                         RowName());

TEST(UdpEndpoint, ResolvesLocalhostThroughTheSystem) {
  EXPECT_EQ(SystemSockets().Resolve("localhost"), std::optional<std::uint32_t>(kLoopback));
  Peer peer;
  UdpEndpoint udp;
  const auto request = Pattern(21, 9);
  udp.SetRemoteHost("localhost");
  udp.SetRemotePort(peer.Port());
  EXPECT_EQ(udp.SendBuffer(request.data(), 21), (Destination{kLoopback, peer.Port()}));
  EXPECT_EQ(peer.Next(), request);
}

struct HostCase {
  std::string name;
  std::string host;
  int lookups;
  int invalidHostEvents;
  std::optional<TextId> error;
};

class HostText : public testing::TestWithParam<HostCase> {};

TEST_P(HostText, IsLookedUpTwiceAtMostWithTheInvalidHostEventBetween) {
  const HostCase& row = GetParam();
  Peer peer;
  FakeResolver resolver;
  UdpEndpoint udp(SystemSockets(), resolver.Get());
  int invalidHost = 0;
  udp.OnInvalidHost = [&] { ++invalidHost; };
  const auto request = Pattern(21, 5);
  udp.SetRemoteHost(row.host);
  udp.SetRemotePort(peer.Port());
  std::optional<TextId> raised;
  try {
    EXPECT_EQ(udp.SendBuffer(request.data(), 21), (Destination{kLoopback, peer.Port()}));
  } catch (const ESockError& error) {
    raised = error.Id();
  }
  EXPECT_EQ(raised, row.error);
  EXPECT_EQ(static_cast<int>(resolver.calls.size()), row.lookups);
  for (const auto& call : resolver.calls) EXPECT_EQ(call, row.host);
  EXPECT_EQ(invalidHost, row.invalidHostEvents);
  if (!row.error) {
    EXPECT_EQ(peer.Next(), request);
  } else {
    // Nothing went out: a marker sent now is the next datagram.
    const auto marker = Pattern(6, 1);
    udp.SetRemoteHost("127.0.0.1");
    udp.SendBuffer(marker.data(), 6);
    EXPECT_EQ(peer.Next(), marker) << "a failed send still sent something";
  }
}

constexpr auto kCanceled = TextId::kHostLookupCanceled;
constexpr auto kNull = TextId::kNullRemoteAddress;
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostText,
    testing::Values(HostCase{"Name", "plc", 1, 0, std::nullopt},
                    HostCase{"AllOnesIsLookedUp", "255.255.255.255", 1, 0, std::nullopt},
                    HostCase{"SecondLookupSucceeds", "flaky", 2, 1, std::nullopt},
                    HostCase{"UnknownName", "nosuchplc", 2, 1, kCanceled},
                    HostCase{"MalformedDotted", "127.0.0.256", 2, 1, kCanceled},
                    HostCase{"Empty", "", 2, 1, kCanceled},
                    HostCase{"Characters127", std::string(127, 'a'), 2, 1, kCanceled},
                    HostCase{"Characters128", std::string(128, 'a'), 0, 1, kCanceled},
                    HostCase{"Characters200", std::string(200, 'a'), 0, 1, kCanceled},
                    HostCase{"Characters200DottedStart", "127.0.0.1" + std::string(191, ' '), 0, 1,
                             kCanceled},
                    HostCase{"NullGiven", "0.0.0.0", 0, 0, kNull},
                    HostCase{"NullPadded", "000.000.000.000", 0, 0, kNull},
                    HostCase{"NullLookedUp", "zero", 1, 0, kNull}),
    RowName());

TEST(UdpEndpoint, AnEmptySendIsAnInvalidBufferAndSendsNothing) {
  Peer peer;
  UdpEndpoint udp;
  int bufferInvalid = 0;
  udp.OnBufferInvalid = [&] { ++bufferInvalid; };
  const std::uint8_t byte = 0x50;
  udp.SetRemoteHost("127.0.0.1");
  udp.SetRemotePort(peer.Port());
  udp.SendBuffer(&byte, 0);
  EXPECT_EQ(bufferInvalid, 1);
  const auto marker = Pattern(6, 1);
  udp.SendBuffer(marker.data(), 6);
  EXPECT_EQ(peer.Next(), marker) << "an empty datagram was sent";
  EXPECT_EQ(bufferInvalid, 1);
}

struct ReadCase {
  const char* name;
  std::size_t size;
  int count;
};

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, TakeAtMost2048BytesAndCountALongerDatagramAsAFailedRead) {
  Peer peer;
  UdpEndpoint udp;
  const auto first = Pattern(GetParam().size, 1);
  const auto tail = Pattern(5, 2);
  peer.SendTo(udp.LocalPort(), first);
  peer.SendTo(udp.LocalPort(), tail);
  const std::vector<Delivery> got = Deliveries(udp, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].count, GetParam().count);
  // Exactly the datagram's bytes; a failed read carries none.
  EXPECT_EQ(got[0].bytes, GetParam().count < 0 ? std::vector<std::uint8_t>() : first);
  EXPECT_EQ(got[1].count, 5);
  EXPECT_EQ(got[1].bytes, tail);
  for (const Delivery& delivery : got) {
    EXPECT_EQ(delivery.sender, (Destination{kLoopback, peer.Port()}));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Reads,
                         testing::Values(ReadCase{"OneByte", 1, 1}, ReadCase{"AReply", 31, 31},
                                         ReadCase{"Bytes2048", 2048, 2048},
                                         ReadCase{"Bytes2049", 2049, -1},
                                         ReadCase{"Bytes8000", 8000, -1}),
                         RowName());

// The system's sockets with a queue of what reads give, in order.
class QueuedSockets final : public SocketLayer {
 public:
  std::deque<Received> queue;
  int reads = 0;

  Socket OpenUdp(std::uint16_t, std::string&) override { return 7; }
  std::uint16_t LocalPort(Socket) override { return 5001; }
  void Close(Socket) override {}
  Received ReceiveFrom(Socket, std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                       Destination& from) override {
    ++reads;
    if (queue.empty()) return Received::kEmpty;
    const Received next = queue.front();
    queue.pop_front();
    from = {kLoopback, 5000};
    length = std::min<std::size_t>(capacity, 3);
    std::fill_n(buffer, length, std::uint8_t{0x2A});
    return next;
  }
};

struct PassCase {
  const char* name;
  std::vector<SocketLayer::Received> queued;
  std::vector<int> counts;  // of the datagrams the pass hands on
  std::size_t left;         // in the queue for the next notification
  bool full;                // the pass read its whole share: more may be waiting
};

class OnePass : public testing::TestWithParam<PassCase> {};

TEST_P(OnePass, ReadsUntilTheQueueIsEmptyAFailedReadOrItsShare) {
  QueuedSockets sockets;
  sockets.queue.assign(GetParam().queued.begin(), GetParam().queued.end());
  UdpEndpoint udp(sockets);
  std::vector<int> counts;
  udp.OnDataReceived = [&](const Datagram& datagram) {
    counts.push_back(datagram.count);
    EXPECT_EQ(datagram.bytes.size(), static_cast<std::size_t>(std::max(datagram.count, 0)));
  };
  EXPECT_EQ(udp.ReadPending(), GetParam().full);
  EXPECT_EQ(counts, GetParam().counts);
  EXPECT_EQ(sockets.queue.size(), GetParam().left);
}

using R = SocketLayer::Received;
const std::vector<R> kBurst(UdpEndpoint::kDatagramsPerPass + 4, R::kDatagram);
INSTANTIATE_TEST_SUITE_P(
    Queues, OnePass,
    testing::Values(
        PassCase{"Empty", {}, {}, 0, false},
        PassCase{"ThreeThenEmpty", {R::kDatagram, R::kDatagram, R::kDatagram}, {3, 3, 3}, 0, false},
        PassCase{
            "TooLongInBetween", {R::kDatagram, R::kTooLong, R::kDatagram}, {3, -1, 3}, 0, false},
        // A failed read is told once; what follows waits for the next notification.
        PassCase{
            "FailedReadEndsThePass", {R::kDatagram, R::kFailed, R::kDatagram}, {3, -1}, 1, false},
        PassCase{"ABurstIsReadAPassAtATime", kBurst,
                 std::vector<int>(UdpEndpoint::kDatagramsPerPass, 3), 4, true},
        PassCase{"ExactlyAShareIsAFullPass",
                 std::vector<R>(UdpEndpoint::kDatagramsPerPass, R::kDatagram),
                 std::vector<int>(UdpEndpoint::kDatagramsPerPass, 3), 0, true}),
    RowName());

TEST(UdpEndpoint, IsBoundToAnEphemeralPortOfItsOwn) {
  UdpEndpoint first, second;
  EXPECT_NE(first.LocalPort(), 0);
  EXPECT_NE(second.LocalPort(), 0);
  EXPECT_NE(first.LocalPort(), second.LocalPort());
}

}  // namespace
}  // namespace telvaro
