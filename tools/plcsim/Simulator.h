#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "DemoMemory.h"
#include "DeviceMemory.h"
#include "Frame.h"
#include "Options.h"

namespace plcsim {

struct Decision {
  enum class Kind { kIgnored, kDropped, kReply };
  Kind kind;
  Bytes reply;          // for kReply
  std::string summary;  // what --verbose prints after "->"
};

// What the module does with one datagram, faults included; sockets and timing live elsewhere.
class Simulator {
 public:
  explicit Simulator(const Options& options);

  Decision Handle(std::span<const std::uint8_t> datagram, std::chrono::milliseconds sinceStart);

 private:
  Options options_;
  DeviceMemory memory_;
  LiveDevices live_;
  std::uint32_t requests_ = 0;
};

// "request ADDR:PORT 50 00 ... -> SUMMARY"; long datagrams are cut after kLoggedBytes.
inline constexpr std::size_t kLoggedBytes = 64;
std::string RequestLine(const std::string& address, std::uint16_t port,
                        std::span<const std::uint8_t> datagram, const std::string& summary);

}  // namespace plcsim
