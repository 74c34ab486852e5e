// A paced flood as a program of its own: telvaro-flood PORT PER_SECOND MILLISECONDS
// DONE_PORT [DATAGRAM...], each datagram as DatagramFlood::Word writes it, sent in turn; at
// its end one datagram goes to DONE_PORT. The Windows tests start it natively through wine
// (see tests/support/CMakeLists.txt).
#include <cstdlib>
#include <thread>
#include <utility>

#include "tests/support/DatagramFlood.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  using telvaro::testing_support::DatagramFlood;
  {
    DatagramFlood::Paced paced{std::atoi(argv[2]), std::chrono::milliseconds(std::atoi(argv[3]))};
    if (argc > 5) paced.datagrams.clear();
    for (int i = 5; i < argc; ++i) paced.datagrams.push_back(DatagramFlood::FromWord(argv[i]));
    const DatagramFlood flood(static_cast<std::uint16_t>(std::atoi(argv[1])), std::move(paced));
    while (!flood.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const DatagramFlood done(static_cast<std::uint16_t>(std::atoi(argv[4])),
                           DatagramFlood::Bursts{1, 1, std::chrono::milliseconds(0)});
  return 0;
}
