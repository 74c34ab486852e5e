#pragma once

// The broker connection as delivery sees it.

#include <string>
#include <string_view>

namespace telvaro::collector {

class ILink {
 public:
  virtual ~ILink() = default;
  virtual bool Up() const = 0;
  // The message id, or -1 when the message could not be handed over.
  virtual int Publish(const std::string& topic, std::string_view payload, int qos, bool retain) = 0;
};

}  // namespace telvaro::collector
