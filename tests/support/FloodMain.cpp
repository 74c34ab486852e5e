// A paced flood as a program of its own: telvaro-flood PORT PER_SECOND MILLISECONDS
// DONE_PORT; at its end one datagram goes to DONE_PORT. The Windows tests start it natively
// through wine (see tests/support/CMakeLists.txt).
#include <cstdlib>
#include <thread>

#include "tests/support/DatagramFlood.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  using telvaro::testing_support::DatagramFlood;
  {
    const DatagramFlood flood(
        static_cast<std::uint16_t>(std::atoi(argv[1])),
        DatagramFlood::Paced{std::atoi(argv[2]), std::chrono::milliseconds(std::atoi(argv[3]))});
    while (!flood.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const DatagramFlood done(static_cast<std::uint16_t>(std::atoi(argv[4])),
                           DatagramFlood::Bursts{1, 1, std::chrono::milliseconds(0)});
  return 0;
}
