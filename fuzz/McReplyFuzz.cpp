// The codec's reply check on any bytes, for every family, frame, code and read: never a crash,
// and a good reply holds exactly the values the read asked for and is the frame the module's
// side would build for them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/mc/McStream.h"
#include "fuzz/FuzzInput.h"

namespace {

namespace mc = telvaro::mc;

using telvaro::fuzzing::Fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  telvaro::fuzzing::FuzzInput input(data, size);
  mc::Link link;
  link.series = static_cast<mc::Series>(input.Byte() % 5);
  link.frame =
      link.series == mc::Series::kFx3 ? mc::Frame::k1E : static_cast<mc::Frame>(input.Byte() % 2);
  link.code = static_cast<mc::Code>(input.Byte() % 2);
  const auto devices = mc::DevicesOf(link.series);
  const mc::Device& device = devices[input.Byte() % devices.size()];
  const mc::Address head{&device, device.ranges[0].first};
  const auto points = static_cast<std::uint16_t>(1 + input.Byte() % 8);
  mc::Read read;
  switch (input.Byte() % 4) {
    case 0:
      read = mc::BatchWords(head, points);
      break;
    case 1:
      read = mc::BatchBits(head, points);
      break;
    case 2:
      read = mc::RandomRead({head}, {head});
      break;
    default:
      read = mc::BlockRead({{head, points}}, {});
      break;
  }
  const auto serial = input.Take<std::uint16_t>();
  const mc::Built built = mc::BuildRequest(link, read, serial);
  const auto frame = input.Rest();
  const mc::Reply reply = mc::DecodeReply(link, read, frame, serial);
  // The stream cut never claims more than it was given.
  const mc::Cut cut = mc::CutReply(link, read, frame);
  if (cut.kind == mc::CutKind::kFrame && cut.length > frame.size()) Fail("cut past the input");
  if (reply.kind != mc::ReplyKind::kGood) {
    if (!reply.values.empty()) Fail("values from a reply that is not good");
    return 0;
  }
  if (!built.Good()) return 0;
  if (reply.values.size() != mc::ValueCount(read)) Fail("value count");
  const auto incoming = mc::ParseRequest(link.series, link.code, built.bytes);
  if (!incoming || incoming->endCode != 0) Fail("the module refused the built request");
  const mc::Bytes rebuilt = mc::BuildReply(*incoming, reply.values);
  if (rebuilt != mc::Bytes(frame.begin(), frame.end()))
    Fail("a good reply the module never builds");
  return 0;
}
