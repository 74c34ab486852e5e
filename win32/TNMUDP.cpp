#include "win32/TNMUDP.h"

#include "runtime/Errors.h"

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT_PTR kResumeTimer = 1;

}  // namespace

TNMUDP::TNMUDP(telvaro::SocketLayer& sockets) : sockets_(sockets), endpoint_(sockets) {
  window_.OnMessage = [this](UINT message, WPARAM wParam, LPARAM) {
    if (message == kSocketMessage && !deferred_) Readable();
    if (message == WM_TIMER && wParam == kResumeTimer) {
      ::KillTimer(window_.Handle(), kResumeTimer);
      deferred_ = false;
      Readable();
    }
  };
  std::string error;
  if (!Listen(true, error)) throw telvaro::ESockError(telvaro::TextId::kCannotBind, {error});
}

TNMUDP::~TNMUDP() {
  ::KillTimer(window_.Handle(), kResumeTimer);
  Listen(false);
}

bool TNMUDP::Listen(bool on, std::string& error) {
  return sockets_.NotifyReadable(endpoint_.Socket(),
                                 reinterpret_cast<std::uintptr_t>(window_.Handle()),
                                 on ? kSocketMessage : 0, error);
}

void TNMUDP::Listen(bool on) {
  std::string error;
  // Refused only for a socket that is closed.
  Listen(on, error);
}

void TNMUDP::Readable() {
  // Every read that leaves a datagram waiting has Winsock post another notification: in a
  // flood, a message and an empty read for each datagram. None while the passes read;
  // turning them on again tells at once of what came meanwhile.
  Listen(false);
  while (endpoint_.ReadPending()) {
    // A full pass, and more may be waiting. Reading on while nothing else waits keeps the
    // socket's queue from overflowing; anything else of the loop's comes first. Posted
    // messages come before painting and timers: the next pass comes as a timer's.
    if (HIWORD(::GetQueueStatus(QS_ALLINPUT)) != 0) {
      deferred_ = true;
      ::SetTimer(window_.Handle(), kResumeTimer, USER_TIMER_MINIMUM, nullptr);
      return;
    }
  }
  Listen(true);
}
