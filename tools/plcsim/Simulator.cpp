#include "Simulator.h"

#include <algorithm>
#include <cstdio>

namespace plcsim {

namespace mc = telvaro::mc;

namespace {

std::string Hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Hex2(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

DeviceMemory PresetMemory(const Options& options) {
  DeviceMemory memory(options.series);
  LoadDemoPatterns(memory);
  for (const MemoryPreset& p : options.presets) memory.Write(*p.area, p.head, p.words);
  return memory;
}

// The words of one point of a word device; a bit device's 16 or 32 points from it.
std::vector<std::uint16_t> PointWords(const DeviceMemory& memory, const mc::Address& a,
                                      std::size_t words) {
  const Device& d = *a.device;
  if (!d.bit) {
    // A double word of a one-word device is the point and the next one; a long device's
    // point holds its own. Points past the kept memory read as 0, as unset ones do.
    std::vector<std::uint16_t> out(words, 0);
    const std::size_t points = d.wordsPerPoint >= words ? 1 : words;
    const std::size_t kept = std::min<std::size_t>(words, points * d.wordsPerPoint);
    if (DeviceMemory::Fits(d, a.number, points * d.wordsPerPoint)) {
      const auto all = memory.Read(d, a.number, points * d.wordsPerPoint);
      std::copy_n(all.begin(), kept, out.begin());
    }
    return out;
  }
  std::vector<std::uint16_t> out;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint16_t packed = 0;
    for (std::uint32_t bit = 0; bit < 16; ++bit) {
      const std::uint64_t point = a.number + w * 16 + bit;
      if (point < mc::PointsKept(d) && memory.Bit(d, static_cast<std::uint32_t>(point)) != 0) {
        packed |= static_cast<std::uint16_t>(1u << bit);
      }
    }
    out.push_back(packed);
  }
  return out;
}

}  // namespace

Simulator::Simulator(const Options& options)
    : options_(options), memory_(PresetMemory(options)), live_(memory_, options.presets) {}

std::vector<std::uint16_t> Simulator::Serve(const mc::Read& read) const {
  std::vector<std::uint16_t> values;
  switch (read.command) {
    case mc::Command::kBatchBits: {
      const mc::Block& b = read.blocks.front();
      for (std::uint32_t i = 0; i < b.points; ++i) {
        values.push_back(memory_.Bit(*b.head.device, b.head.number + i));
      }
      break;
    }
    case mc::Command::kBatchWords:
    case mc::Command::kBlocks:
      for (const mc::Block& b : read.blocks) {
        const Device& d = *b.head.device;
        const auto words =
            memory_.Read(d, b.head.number, d.bit ? b.points : b.points * d.wordsPerPoint);
        // Read counts words from the head point: a long timer's four each.
        values.insert(values.end(), words.begin(), words.end());
      }
      break;
    case mc::Command::kRandom:
      for (const mc::Address& a : read.words) {
        values.push_back(PointWords(memory_, a, 1).front());
      }
      for (const mc::Address& a : read.doubleWords) {
        const auto two = PointWords(memory_, a, 2);
        values.insert(values.end(), two.begin(), two.end());
      }
      break;
  }
  return values;
}

Decision Simulator::Handle(std::span<const std::uint8_t> frame,
                           std::chrono::milliseconds sinceStart) {
  const mc::Code code = options_.ascii ? mc::Code::kAscii : mc::Code::kBinary;
  const std::optional<mc::Incoming> request = mc::ParseRequest(options_.series, code, frame);
  if (!request) return {Decision::Kind::kIgnored, {}, "ignored"};
  ++requests_;
  live_.Update(memory_, requests_, sinceStart);
  if (options_.dropEvery != 0 && requests_ % options_.dropEvery == 0) {
    return {Decision::Kind::kDropped, {}, "dropped"};
  }
  const bool oneE = request->frame == mc::Frame::k1E;
  const auto shown = [oneE](std::uint16_t value) { return oneE ? Hex2(value) : Hex4(value); };
  if (options_.endCode) {
    // On 1E the completion code is one byte: the low byte of the code given.
    const auto endCode =
        static_cast<std::uint16_t>(oneE ? *options_.endCode & 0xFF : *options_.endCode);
    return {Decision::Kind::kReply, mc::BuildErrorReply(*request, endCode), shown(endCode)};
  }
  if (request->endCode != 0) {
    return {Decision::Kind::kReply,
            mc::BuildErrorReply(*request, request->endCode, request->abnormal),
            shown(request->endCode)};
  }
  std::vector<std::uint16_t> values = Serve(request->read);
  if (request->read.command == mc::Command::kBatchWords) {
    const std::size_t cut = std::min<std::size_t>(options_.fewerWords, values.size());
    values.resize(values.size() - cut);
  }
  const std::string unit = request->read.command == mc::Command::kBatchBits ? " points" : " words";
  return {Decision::Kind::kReply, mc::BuildReply(*request, values),
          shown(0) + " " + std::to_string(values.size()) + unit};
}

std::string RequestLine(const std::string& address, std::uint16_t port,
                        std::span<const std::uint8_t> frame, const std::string& summary) {
  std::string line = "request " + address + ":" + std::to_string(port);
  const std::size_t shown = std::min(frame.size(), kLoggedBytes);
  for (std::size_t i = 0; i < shown; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", frame[i]);
    line += byte;
  }
  if (shown < frame.size()) line += " ... (" + std::to_string(frame.size()) + " bytes)";
  return line + " -> " + summary;
}

}  // namespace plcsim
