#include "win32/TNMUDP.h"

#include "present/Errors.h"

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT_PTR kResumeTimer = 1;

SOCKET Native(telvaro::SocketLayer::Socket socket) {
  return static_cast<SOCKET>(socket);
}

bool Waiting(SOCKET socket) {
  u_long bytes = 0;
  return ::ioctlsocket(socket, FIONREAD, &bytes) == 0 && bytes > 0;
}

}  // namespace

TNMUDP::TNMUDP(telvaro::SocketLayer& sockets) : endpoint_(sockets) {
  window_.OnMessage = [this](UINT message, WPARAM wParam, LPARAM) {
    if (message == kSocketMessage && !deferred_) Readable();
    if (message == WM_TIMER && wParam == kResumeTimer) {
      ::KillTimer(window_.Handle(), kResumeTimer);
      deferred_ = false;
      Readable();
      if (!deferred_) Listen(true);
    }
  };
  if (::WSAAsyncSelect(Native(endpoint_.Socket()), window_.Handle(), kSocketMessage, FD_READ) !=
      0) {
    throw telvaro::ESockError(telvaro::TextId::kCannotBind,
                              {"WSAAsyncSelect " + std::to_string(::WSAGetLastError())});
  }
}

TNMUDP::~TNMUDP() {
  ::KillTimer(window_.Handle(), kResumeTimer);
  Listen(false);
}

void TNMUDP::Listen(bool on) {
  ::WSAAsyncSelect(Native(endpoint_.Socket()), window_.Handle(), on ? kSocketMessage : 0,
                   on ? FD_READ : 0);
}

void TNMUDP::Readable() {
  endpoint_.ReadPending();
  if (!Waiting(Native(endpoint_.Socket()))) return;
  // Winsock would post the next notification at once, and posted messages come before
  // painting and timers: the next pass comes as a timer's, after what is waiting.
  deferred_ = true;
  Listen(false);
  ::SetTimer(window_.Handle(), kResumeTimer, USER_TIMER_MINIMUM, nullptr);
}
