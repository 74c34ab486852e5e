#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DatagramFlood.h"
#include "tests/win32/Pump.h"
#include "win32/TNMUDP.h"
#include "win32/TTimer.h"

namespace {

using namespace std::chrono_literals;
using telvaro::testing_support::DatagramFlood;
using win32_testing::PumpFor;
using win32_testing::PumpUntil;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A plain Winsock socket on loopback, the module's side.
class Peer {
 public:
  Peer() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLoopback);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    int length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~Peer() { ::closesocket(socket_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::uint16_t Port() const { return port_; }
  void SendTo(std::uint16_t port, const std::string& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    ::sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

struct Delivery {
  int count;
  std::uint16_t port;
  std::string bytes;
};

class TNMUDPTest : public testing::Test {
 protected:
  void SetUp() override {
    udp_.Endpoint().OnDataReceived = [this](const telvaro::Datagram& datagram) {
      received_.push_back({datagram.count, datagram.sender.port,
                           std::string(datagram.bytes.begin(), datagram.bytes.end())});
    };
  }
  std::uint16_t Port() { return udp_.Endpoint().LocalPort(); }

  TApplication application_{::GetModuleHandleW(nullptr)};
  TNMUDP udp_;
  Peer peer_;
  std::vector<Delivery> received_;
};

// Every waiting datagram arrives through the window message, in order, with its sender.
TEST_F(TNMUDPTest, DeliversEachDatagramInOrderFromTheLoop) {
  const std::vector<std::string> sent = {"one", std::string(2048, 'x'), "three"};
  for (const std::string& bytes : sent) peer_.SendTo(Port(), bytes);
  ASSERT_TRUE(PumpUntil(
      application_, [&] { return received_.size() == sent.size(); }, 5s));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received_[i].bytes, sent[i]);
    EXPECT_EQ(received_[i].count, static_cast<int>(sent[i].size()));
    EXPECT_EQ(received_[i].port, peer_.Port());
  }
}

TEST_F(TNMUDPTest, ADatagramTooLongForOneReadCountsMinusOne) {
  peer_.SendTo(Port(), std::string(2049, 'x'));
  peer_.SendTo(Port(), "after");
  ASSERT_TRUE(PumpUntil(
      application_, [&] { return received_.size() == 2; }, 5s));
  EXPECT_EQ(received_[0].count, -1);
  EXPECT_TRUE(received_[0].bytes.empty());
  EXPECT_EQ(received_[1].bytes, "after");
}

// Windows would turn the ICMP "port unreachable" of an earlier send into a failed read.
TEST_F(TNMUDPTest, ASendToAClosedPortGivesNoFailedRead) {
  std::uint16_t closed = 0;
  {
    const Peer gone;
    closed = gone.Port();
  }
  udp_.Endpoint().SetRemoteHost("127.0.0.1");
  udp_.Endpoint().SetRemotePort(closed);
  const std::uint8_t request[] = {0x50, 0x00};
  udp_.Endpoint().SendBuffer(request, sizeof request);
  PumpFor(application_, 200ms);
  peer_.SendTo(Port(), "marker");
  ASSERT_TRUE(PumpUntil(
      application_, [&] { return !received_.empty(); }, 5s));
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].bytes, "marker");
}

TEST_F(TNMUDPTest, TheSocketIsBoundToEveryAddressAndNeverBroadcasts) {
  const SOCKET socket = static_cast<SOCKET>(udp_.Endpoint().Socket());
  BOOL broadcast = TRUE;
  int size = sizeof broadcast;
  ASSERT_EQ(
      ::getsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&broadcast), &size),
      0);
  EXPECT_FALSE(broadcast);
  sockaddr_in bound{};
  int length = sizeof bound;
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), std::uint32_t{INADDR_ANY});
  EXPECT_NE(Port(), 0);
}

// The default queue holds a few milliseconds of a flood; a stall of the loop must not cost
// the reply that comes meanwhile.
TEST_F(TNMUDPTest, TheSocketsQueueHoldsAMegabyte) {
  int room = 0;
  int size = sizeof room;
  ASSERT_EQ(::getsockopt(static_cast<SOCKET>(udp_.Endpoint().Socket()), SOL_SOCKET, SO_RCVBUF,
                         reinterpret_cast<char*>(&room), &size),
            0);
  EXPECT_GE(room, 1 << 20);
}

// Bursts faster than the buffer holds; after each, a datagram sent afterwards still
// arrives, and a timer of the same loop kept ticking during the burst.
TEST_F(TNMUDPTest, KeepsReadingAndLetsTimersRunThroughFloods) {
  TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(50);
  timer.SetEnabled(true);
  for (int burst = 0; burst < 3; ++burst) {
    const int ticksBefore = ticks;
    const auto start = win32_testing::Clock::now();
    {
      // Far more than the socket's buffer holds; wine sends only a few thousand a second.
      const DatagramFlood flood(Port(), DatagramFlood::Bursts{2, 3'000, 20ms});
      ASSERT_TRUE(PumpUntil(
          application_, [&] { return flood.Done(); }, 60s));
    }
    const auto span = win32_testing::Since(start);
    // A quarter of the ticks the span holds, at least: the flood may not starve them.
    EXPECT_GE(ticks - ticksBefore, span.count() / 50 / 4)
        << "burst " << burst + 1 << " of " << span.count() << " ms";
    bool heard = false;
    udp_.Endpoint().OnDataReceived = [&](const telvaro::Datagram& datagram) {
      if (datagram.count == 6 && datagram.sender.port == peer_.Port()) heard = true;
    };
    // A few spaced markers: a late one may still sit behind the burst's tail.
    for (int i = 0; i < 5 && !heard; ++i) {
      peer_.SendTo(Port(), "marker");
      PumpUntil(
          application_, [&] { return heard; }, 1s);
    }
    EXPECT_TRUE(heard) << "deaf after burst " << burst + 1;
  }
}

}  // namespace
