// The simulator's answer to any datagram: nothing for what is no 3E request, otherwise a
// well-formed reply that echoes the request's route, with the words a good read asked for.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/FuzzInput.h"
#include "tools/plcsim/Simulator.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

unsigned Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plcsim::Simulator simulator(plcsim::Options{});
  const std::span<const std::uint8_t> request = telvaro::fuzzing::FuzzInput(data, size).Rest();
  const plcsim::Decision decision = simulator.Handle(request, std::chrono::milliseconds(size));
  const bool isRequest =
      size >= 15 && data[0] == 0x50 && data[1] == 0x00 && Le16(request, 7) == size - 9;
  if (!isRequest) {
    if (decision.kind != plcsim::Decision::Kind::kIgnored) Fail("answered a non-request");
    return 0;
  }
  if (decision.kind != plcsim::Decision::Kind::kReply) Fail("a request went unanswered");
  const std::span<const std::uint8_t> reply(decision.reply);
  if (reply.size() < 11 || reply[0] != 0xD0 || reply[1] != 0x00) Fail("reply header");
  if (Le16(reply, 7) != reply.size() - 9) Fail("reply length field");
  for (std::size_t i = 2; i < 7; ++i) {
    if (reply[i] != data[i]) Fail("route not echoed");
  }
  const unsigned endCode = Le16(reply, 9);
  const bool batchRead = Le16(request, 11) == 0x0401 && Le16(request, 13) == 0x0000 && size == 21;
  if (endCode == 0) {
    if (!batchRead) Fail("a good reply to something other than a word batch read");
    if (reply.size() != 11 + 2 * Le16(request, 19)) Fail("word count");
  } else if (reply.size() != 20) {
    Fail("error reply length");
  }
  return 0;
}
