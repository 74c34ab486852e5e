#include "collector/BrokerFramer.h"

#include <algorithm>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

constexpr std::uint8_t kPublish = 3;
// A remaining length takes at most four bytes of seven bits.
constexpr std::size_t kLengthBytes = 4;

// The topic goes to standard error: a broker's control bytes must not forge a line there.
std::string Printable(std::string topic) {
  std::replace_if(
      topic.begin(), topic.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }, '?');
  return topic;
}

}  // namespace

std::string BrokerFramer::Take(std::string_view bytes) {
  if (!verdict_.empty()) {
    passed_ = 0;
    return verdict_;
  }
  std::size_t at = 0;
  std::size_t start = 0;  // where the packet now read began in `bytes`, if it began there
  while (verdict_.empty() && at < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    switch (stage_) {
      case Stage::kType:
        start = at;
        type_ = byte >> 4;
        length_ = 0;
        lengthBytes_ = 0;
        stage_ = Stage::kLength;
        ++at;
        break;
      case Stage::kLength:
        length_ |= static_cast<std::size_t>(byte & 0x7f) << (7 * lengthBytes_++);
        ++at;
        if (byte & 0x80) {
          if (lengthBytes_ == kLengthBytes) verdict_ = Text(TextId::kCollectorMqttBadLength);
          break;
        }
        left_ = length_;
        // A message is refused whatever its length: its topic, at most 64 KiB, names it.
        if (type_ == kPublish) {
          topic_.clear();
          stage_ = Stage::kTopic;
          if (left_ == 0) verdict_ = Verdict();
        } else if (length_ > limit_) {
          verdict_ = Text(TextId::kCollectorMqttInboundTooLarge,
                          {std::to_string(length_), std::to_string(limit_)});
        } else {
          stage_ = left_ > 0 ? Stage::kBody : Stage::kType;
        }
        break;
      case Stage::kBody: {
        const std::size_t passed = std::min(left_, bytes.size() - at);
        at += passed;
        left_ -= passed;
        if (left_ == 0) stage_ = Stage::kType;
        break;
      }
      case Stage::kTopic: {
        topic_.push_back(static_cast<char>(byte));
        ++at;
        --left_;
        if (TopicWhole() || left_ == 0) verdict_ = Verdict();
        break;
      }
    }
  }
  passed_ = verdict_.empty() ? bytes.size() : start;
  return verdict_;
}

bool BrokerFramer::TopicWhole() const {
  return topic_.size() >= 2 && topic_.size() == 2u + ((static_cast<std::uint8_t>(topic_[0]) << 8) |
                                                      static_cast<std::uint8_t>(topic_[1]));
}

std::string BrokerFramer::Verdict() const {
  // A PUBLISH too short for its own topic is named without one.
  return Text(TextId::kCollectorMqttUnasked, {TopicWhole() ? Printable(topic_.substr(2)) : "?"});
}

}  // namespace telvaro::collector
