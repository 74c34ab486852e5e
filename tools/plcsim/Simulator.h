#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "DemoMemory.h"
#include "DeviceMemory.h"
#include "Options.h"
#include "core/mc/McCodec.h"

namespace plcsim {

using Bytes = std::vector<std::uint8_t>;

struct Decision {
  enum class Kind { kIgnored, kDropped, kReply };
  Kind kind;
  Bytes reply;          // for kReply
  std::string summary;  // what --verbose prints after "->"
};

// What the module does with one whole frame (a datagram, or one cut from its stream), faults
// included; sockets and timing live elsewhere. The protocol is the codec's.
class Simulator {
 public:
  explicit Simulator(const Options& options);

  Decision Handle(std::span<const std::uint8_t> frame, std::chrono::milliseconds sinceStart);

 private:
  // The values the codec's reply carries for the read, from memory.
  std::vector<std::uint16_t> Serve(const telvaro::mc::Read& read) const;

  Options options_;
  DeviceMemory memory_;
  LiveDevices live_;
  std::uint32_t requests_ = 0;
};

// "request ADDR:PORT 50 00 ... -> SUMMARY"; long frames are cut after kLoggedBytes.
inline constexpr std::size_t kLoggedBytes = 64;
std::string RequestLine(const std::string& address, std::uint16_t port,
                        std::span<const std::uint8_t> frame, const std::string& summary);

}  // namespace plcsim
