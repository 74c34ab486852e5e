#include "present/ErrorDisplay.h"

#include "core/CsvLog.h"
#include "core/Utf8.h"
#include "runtime/Errors.h"
#include "runtime/Texts.h"

namespace telvaro {

struct ErrorDisplay::State {
  enum class Box { kNone, kQueued, kShowing };
  Box box = Box::kNone;
  unsigned queued = 0;  // which queued box may still open
  std::string queuedText;
  std::function<void(const std::string&)> nestedSink;

  void ToSink(const std::string& text) const {
    if (nestedSink) nestedSink(text);
  }
};

ErrorDisplay::ErrorDisplay(std::string title, IBoxHost& host)
    : title_(std::move(title)), host_(host), state_(std::make_shared<State>()) {}

ErrorDisplay::~ErrorDisplay() = default;

std::string ErrorDisplay::TitleFor(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of("/\\");
  std::string name = executablePath.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return name;
  const std::size_t first = Utf8Length(name, 0);
  return name.substr(0, first) + Utf8Lower(name.substr(first));
}

std::string ErrorDisplay::MessageText(const std::string& message) {
  if (message.empty() || LastCodePoint(message) <= U'.') return message;
  return message + '.';
}

std::string ErrorDisplay::ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EFileError& file) {
    return Text(file.Kind() == EFileError::kCannotCreate ? TextId::kCannotCreateFile
                                                         : TextId::kCannotWriteFile,
                {file.FileName()});
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return Text(TextId::kUnknownError);
  }
}

void ErrorDisplay::SetNestedErrorSink(std::function<void(const std::string&)> sink) {
  state_->nestedSink = std::move(sink);
}

bool ErrorDisplay::BoxOpen() const {
  return state_->box != State::Box::kNone;
}

void ErrorDisplay::ShowException(std::exception_ptr error) {
  Show(ErrorText(error));
}

void ErrorDisplay::Show(const std::string& message) {
  const std::string text = MessageText(message);
  State& state = *state_;
  if (state.box != State::Box::kNone) {
    state.ToSink(text);
    return;
  }
  state.box = State::Box::kQueued;
  state.queuedText = text;
  // Shown from the loop: a box run inside a timer's or socket's handler would stall that source.
  host_.Post([weak = std::weak_ptr<State>(state_), queued = ++state.queued, this] {
    const std::shared_ptr<State> alive = weak.lock();
    if (!alive || alive->queued != queued || alive->box != State::Box::kQueued) return;
    alive->box = State::Box::kShowing;
    host_.RunBox(title_, alive->queuedText);
    alive->box = State::Box::kNone;
  });
}

void ErrorDisplay::ShowNow(const std::string& message) {
  State& state = *state_;
  const State::Box before = state.box;
  if (before == State::Box::kQueued) {
    ++state.queued;  // the queued box will not open
    state.ToSink(state.queuedText);
  }
  state.box = State::Box::kShowing;
  host_.RunBox(title_, MessageText(message));
  state.box = before == State::Box::kShowing ? State::Box::kShowing : State::Box::kNone;
}

}  // namespace telvaro
