#pragma once

// The broker connection as delivery sees it.

#include <string>
#include <string_view>

namespace telvaro::collector {

class ILink {
 public:
  virtual ~ILink() = default;
  virtual bool Up() const = 0;
  // Publish's answer for a message larger than the broker takes: it can never be delivered.
  static constexpr int kTooLarge = -2;

  // The message id, or -1 when the message could not be handed over (kTooLarge when it never
  // can be).
  virtual int Publish(const std::string& topic, std::string_view payload, int qos, bool retain) = 0;
};

}  // namespace telvaro::collector
