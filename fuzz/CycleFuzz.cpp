// Sequences of datagrams, timeouts and ticks through the poll cycle. Every line the
// cycle logs is checked against the datagram that brought it: a field holds a word of
// that reply or stays empty, never a value the reply did not carry, and the line carries the
// devices of the last request sent, whatever the settings say by then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/PollCycle.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/CycleFakes.h"

namespace {

using namespace telvaro;

// Where the fake endpoint sends: 127.0.0.1 and the port of the settings.
constexpr std::uint32_t kModule = 0x7F000001;
constexpr std::uint16_t kModulePort = 5000;
constexpr std::int32_t kDeviceNums[] = {10, 0, 1, 1024, 5000, -1, -70000, 1023};

using telvaro::fuzzing::Fail;

// The devices a sent request named: the device code and the head's three bytes, as the
// module reads them.
RequestedDevices NamedBy(const std::vector<std::uint8_t>& request) {
  if (request.size() != 21) Fail("request length");
  return {request[18],
          request[15] | std::uint32_t{request[16]} << 8 | std::uint32_t{request[17]} << 16};
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line.substr(0, line.size() - 2)) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// What the line for this datagram must hold, worked out from the bytes alone.
void CheckLine(const std::string& line, const std::vector<std::uint8_t>& d, std::int32_t num) {
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) Fail("line end");
  if (line.size() > 8192) Fail("line buffer");
  const std::vector<std::string> fields = Fields(line);
  const long expected = num < 0 ? 0 : (num > 1024 ? 1024 : num);
  // Date and time, then one field per word; no values leaves the comma after the time.
  if (static_cast<long>(fields.size()) != 2 + (expected == 0 ? 1 : expected)) Fail("field count");
  if (fields[0] != "2004-01-03" || fields[1] != "14:05:10") Fail("time stamp");
  const long carried = (static_cast<long>(d.size()) - 11) / 2;
  for (long i = 0; i < expected; ++i) {
    const std::string& field = fields[2 + i];
    if (i >= carried) {
      if (!field.empty()) Fail("a value the reply did not carry");
      continue;
    }
    const auto word = static_cast<std::int16_t>(d[11 + 2 * i] | (d[12 + 2 * i] << 8));
    if (field != std::to_string(word)) Fail("a value other than the reply's word");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  TMonitorSettings settings;
  settings.IPAddress = "127.0.0.1";
  settings.DeviceNum = kDeviceNums[in.Byte() % std::size(kDeviceNums)];
  testing_support::FakeScheduler clock;
  testing_support::FakeTimer interval(clock), reply(clock);
  testing_support::FakeEndpoint endpoint;
  testing_support::FakeView view;
  testing_support::FakeLog log;
  PollCycle cycle(settings, interval, reply, endpoint, view, log);
  std::vector<std::uint8_t> datagram;

  while (in.Left() > 0) {
    const std::uint8_t op = in.Byte();
    // Other devices asked for from now on, before or after a request goes out.
    if (op % 8 < 4 && op & 0x20) {
      settings.DeviceName = in.Byte() % 30 - 1;
      settings.DeviceStart = static_cast<std::int32_t>(in.Take<std::uint32_t>()) >> (op & 0x1F);
    }
    switch (op % 8) {
      case 0:
        cycle.Run();
        break;
      case 1:
        cycle.IntervalTick();
        break;
      case 2:
        cycle.ReplyTimeout();
        break;
      case 3:
        cycle.Stop();
        break;
      default: {
        // A datagram: its length, then its bytes; a long one stands for an oversized read.
        const std::span<const std::uint8_t> bytes = in.Bytes(in.Take<std::uint16_t>() % 2200);
        datagram.assign(bytes.begin(), bytes.end());
        if (op & 0x80 && datagram.size() >= 9) {
          // Most replies should pass the length test, or the log is never reached.
          const std::size_t l = datagram.size() - 9;
          datagram[7] = static_cast<std::uint8_t>(l & 0xFF);
          datagram[8] = static_cast<std::uint8_t>(l >> 8);
          if (op & 0x40 && datagram.size() >= 11) datagram[9] = datagram[10] = 0;
        }
        const int count = datagram.size() > 2048 ? -1 : static_cast<int>(datagram.size());
        const bool fromModule = (op % 8) != 7;
        const bool awaiting = reply.Enabled();
        const std::size_t before = log.lines.size();
        // A failed read carries no bytes, as from the endpoint.
        const std::span<const std::uint8_t> received =
            count < 0 ? std::span<const std::uint8_t>() : std::span(datagram);
        cycle.DatagramArrived(
            {received,
             count,
             {fromModule ? kModule : kModule + 1,
              static_cast<std::uint16_t>(fromModule ? kModulePort : kModulePort + 1)}});
        const bool logged = log.lines.size() > before;
        if (logged && !(fromModule && awaiting)) Fail("logged a datagram it should have dropped");
        if (!logged) break;
        if (count < 11) Fail("logged a short frame");
        CheckLine(log.lines.back().text, datagram, settings.DeviceNum);
        if (!(view.status == Status{})) Fail("status left after a good reply");
        if (log.lines.back().devices != NamedBy(endpoint.sent.back().bytes))
          Fail("devices other than those asked for");
        break;
      }
    }
  }
  return 0;
}
