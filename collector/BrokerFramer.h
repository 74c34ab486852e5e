#pragma once

// The broker's stream cut into MQTT packets by their fixed headers, before libmosquitto reads
// a byte of it: the library buffers a packet of any length it is told and keeps a message at
// QoS 2 until the broker releases it, and the collector subscribes to nothing. Bytes in,
// a verdict out; no socket here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro::collector {

class BrokerFramer {
 public:
  // `limit`: the largest remaining length a packet other than a PUBLISH may announce.
  explicit BrokerFramer(std::size_t limit) : limit_(limit) {}

  // Empty while the bytes may go on to the library; else why the broker must be left (every
  // later call says the same).
  std::string Take(std::string_view bytes);
  // How many bytes of the last Take may go on: all while there is no verdict, else those of
  // the packets that ended before the one that brought it.
  std::size_t Passed() const { return passed_; }

 private:
  enum class Stage { kType, kLength, kBody, kTopic };

  bool TopicWhole() const;
  std::string Verdict() const;

  const std::size_t limit_;
  Stage stage_ = Stage::kType;
  std::uint8_t type_ = 0;
  std::size_t length_ = 0, lengthBytes_ = 0, left_ = 0, passed_ = 0;
  std::string topic_;  // a PUBLISH's topic length and topic, as far as they came
  std::string verdict_;
};

}  // namespace telvaro::collector
