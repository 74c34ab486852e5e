#pragma once

// The errors that the program raises itself, each with its text from the table. They
// propagate to the error display, which shows each in a box.

#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "runtime/Texts.h"

namespace telvaro {

class EShownError : public std::runtime_error {
 public:
  explicit EShownError(TextId id, std::initializer_list<std::string_view> data = {})
      : std::runtime_error(Text(id, data)), id_(id) {}
  TextId Id() const { return id_; }

 private:
  TextId id_;
};

// The UDP endpoint: a socket that cannot be set up, a host that cannot be used.
class ESockError final : public EShownError {
 public:
  using EShownError::EShownError;
};

// The system refused a timer.
class ETimerError final : public EShownError {
 public:
  ETimerError() : EShownError(TextId::kTimerRefused) {}
};

}  // namespace telvaro
