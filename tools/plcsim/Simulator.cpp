#include "Simulator.h"

#include <algorithm>
#include <cstdio>

#include "BatchRead.h"

namespace plcsim {

namespace {

std::string Hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

DeviceMemory PresetMemory(const Options& options) {
  DeviceMemory memory;
  LoadDemoPatterns(memory);
  for (const MemoryPreset& p : options.presets) memory.Write(*p.area, p.head, p.words);
  return memory;
}

}  // namespace

Simulator::Simulator(const Options& options)
    : options_(options), memory_(PresetMemory(options)), live_(memory_, options.presets) {}

Decision Simulator::Handle(std::span<const std::uint8_t> datagram,
                           std::chrono::milliseconds sinceStart) {
  const std::optional<Request> request = ParseRequest(datagram);
  if (!request) return {Decision::Kind::kIgnored, {}, "ignored"};
  ++requests_;
  live_.Update(memory_, requests_, sinceStart);
  if (options_.dropEvery != 0 && requests_ % options_.dropEvery == 0) {
    return {Decision::Kind::kDropped, {}, "dropped"};
  }
  if (options_.endCode) {
    return {Decision::Kind::kReply, ErrorReply(*request, *options_.endCode),
            Hex4(*options_.endCode)};
  }
  ReadResult result = ServeBatchRead(*request, memory_);
  if (result.endCode != end_code::kOk) {
    return {Decision::Kind::kReply, ErrorReply(*request, result.endCode), Hex4(result.endCode)};
  }
  const std::size_t cut = std::min<std::size_t>(options_.fewerWords, result.words.size());
  result.words.resize(result.words.size() - cut);
  return {Decision::Kind::kReply, NormalReply(*request, result.words),
          "0000 " + std::to_string(result.words.size()) + " words"};
}

std::string RequestLine(const std::string& address, std::uint16_t port,
                        std::span<const std::uint8_t> datagram, const std::string& summary) {
  std::string line = "request " + address + ":" + std::to_string(port);
  const std::size_t shown = std::min(datagram.size(), kLoggedBytes);
  for (std::size_t i = 0; i < shown; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", datagram[i]);
    line += byte;
  }
  if (shown < datagram.size()) line += " ... (" + std::to_string(datagram.size()) + " bytes)";
  return line + " -> " + summary;
}

}  // namespace plcsim
