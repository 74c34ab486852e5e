// The simulator's answer to any datagram: nothing for what is no 3E or 4E request, otherwise
// a well-formed reply that echoes the request's serial and route, with the words a good read
// asked for.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/FuzzInput.h"
#include "tools/plcsim/Simulator.h"

namespace {

using telvaro::fuzzing::Fail;

unsigned Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plcsim::Simulator simulator(plcsim::Options{});
  const std::span<const std::uint8_t> request = telvaro::fuzzing::FuzzInput(data, size).Rest();
  const plcsim::Decision decision = simulator.Handle(request, std::chrono::milliseconds(size));
  // 4E puts a serial number and two fixed bytes after the subheader.
  const bool fourE = size >= 2 && data[0] == 0x54 && data[1] == 0x00;
  const std::size_t shift = fourE ? 4 : 0;
  const bool isRequest = size >= 15 + shift && (fourE || (data[0] == 0x50 && data[1] == 0x00)) &&
                         Le16(request, 7 + shift) == size - 9 - shift;
  if (!isRequest) {
    if (decision.kind != plcsim::Decision::Kind::kIgnored) Fail("answered a non-request");
    return 0;
  }
  if (decision.kind != plcsim::Decision::Kind::kReply) Fail("a request went unanswered");
  const std::span<const std::uint8_t> reply(decision.reply);
  if (reply.size() < 11 + shift || reply[0] != (fourE ? 0xD4 : 0xD0) || reply[1] != 0x00) {
    Fail("reply header");
  }
  if (Le16(reply, 7 + shift) != reply.size() - 9 - shift) Fail("reply length field");
  for (std::size_t i = 2; i < 7 + shift; ++i) {
    // 4E's two fixed bytes after the serial are the module's own.
    if (fourE && (i == 4 || i == 5)) continue;
    if (reply[i] != data[i]) Fail("serial or route not echoed");
  }
  const unsigned endCode = Le16(reply, 9 + shift);
  const unsigned command = Le16(request, 11 + shift);
  const unsigned subcommand = Le16(request, 13 + shift);
  const bool read = (command == 0x0401 && subcommand <= 0x0001) ||
                    ((command == 0x0403 || command == 0x0406) && subcommand == 0x0000);
  if (endCode == 0) {
    if (!read) Fail("a good reply to something other than a read");
    const bool wordBatch = command == 0x0401 && subcommand == 0x0000;
    if (wordBatch &&
        (size != 21 + shift || reply.size() != 11 + shift + 2 * Le16(request, 19 + shift))) {
      Fail("word count");
    }
  } else if (reply.size() != 20 + shift) {
    Fail("error reply length");
  }
  return 0;
}
