#include "win32/StatusLine.h"

#include "core/Win32Text.h"

namespace {

constexpr UINT_PTR kStillTimer = 1;

}  // namespace

StatusLine::StatusLine(HWND edit) : edit_(edit) {
  window_.OnMessage = [this](UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_TIMER && wParam == kStillTimer) Put(::GetTickCount64());
  };
}

StatusLine::~StatusLine() {
  ::KillTimer(window_.Handle(), kStillTimer);
}

void StatusLine::Show(const std::string& text) {
  latest_ = text;
  const ULONGLONG now = ::GetTickCount64();
  if (now - shownAt_ >= kStillMs) {
    Put(now);
  } else if (!waiting_) {
    // For when no text follows. Twice the while, so that in a flood the next text is first:
    // a timer that falls due holds up the datagrams' next pass. Refused only when the system
    // has no timers left, and then the next text that may show brings it.
    waiting_ =
        ::SetTimer(window_.Handle(), kStillTimer, static_cast<UINT>(2 * kStillMs), nullptr) != 0;
  }
}

void StatusLine::Put(ULONGLONG now) {
  if (waiting_) ::KillTimer(window_.Handle(), kStillTimer);
  waiting_ = false;
  shownAt_ = now;
  if (latest_ == shown_) return;
  shown_ = latest_;
  ::SetWindowTextW(edit_, telvaro::Wide(shown_).c_str());
  // Painted now: a paint left waiting would hold up the datagrams' next pass.
  ::UpdateWindow(edit_);
}
