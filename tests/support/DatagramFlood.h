#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace telvaro::testing_support {

// Stray datagrams to 127.0.0.1:port from a loopback socket of their own, sent beside the
// test's event loop; the flood stops by itself.
class DatagramFlood {
 public:
  // `rounds` rounds of `perRound` datagrams, as fast as the system takes them, with `pause`
  // after each: far more than a socket's buffer holds.
  struct Bursts {
    int rounds = 1;
    int perRound = 1;
    std::chrono::milliseconds pause{20};
  };
  // `perSecond` datagrams a second for `span`, paced by the millisecond: a steady rate
  // rather than one beyond any reader; `datagrams` in turn. Under wine it comes from a
  // native program: sent from here, every datagram would queue at the same wine server as
  // the reads under test.
  struct Paced {
    int perSecond = 1;
    std::chrono::milliseconds span{1000};
    std::vector<std::string> datagrams{std::string(10, 'x')};
  };

  // Bursts of `bytes`.
  DatagramFlood(std::uint16_t port, Bursts bursts, std::string bytes = std::string(10, 'x'));
  DatagramFlood(std::uint16_t port, Paced paced);
  ~DatagramFlood();
  DatagramFlood(const DatagramFlood&) = delete;
  DatagramFlood& operator=(const DatagramFlood&) = delete;

  bool Done() const;

  // A datagram as one word of the native flood's command line, and back: a run of 'x' by its
  // length, anything else by its bytes in hexadecimal after "x:".
  static std::string Word(const std::string& datagram);
  static std::string FromWord(const std::string& word);

 private:
  explicit DatagramFlood(std::string bytes);

  std::string bytes_;
  std::vector<std::string> datagrams_;
  std::intptr_t socket_;
  std::intptr_t process_ = 0;  // the native flood under wine
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace telvaro::testing_support
