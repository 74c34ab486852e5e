#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// WSAPoll came with Vista.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>

#include "ReadyWait.h"

namespace plcsim {

struct ReadyWait::Impl {
  std::vector<WSAPOLLFD> sockets;
  std::vector<std::size_t> indexes;
};

ReadyWait::ReadyWait() : impl_(new Impl) {}

ReadyWait::~ReadyWait() {
  delete impl_;
}

bool ReadyWait::Add(telvaro::SocketLayer::Socket socket, std::size_t index, std::string&) {
  WSAPOLLFD wanted{};
  wanted.fd = static_cast<SOCKET>(socket);
  wanted.events = POLLRDNORM;  // also a waiting connection on a listener
  impl_->sockets.push_back(wanted);
  impl_->indexes.push_back(index);
  return true;
}

void ReadyWait::Remove(telvaro::SocketLayer::Socket socket) {
  for (std::size_t i = 0; i < impl_->sockets.size(); ++i) {
    if (impl_->sockets[i].fd == static_cast<SOCKET>(socket)) {
      impl_->sockets.erase(impl_->sockets.begin() + static_cast<std::ptrdiff_t>(i));
      impl_->indexes.erase(impl_->indexes.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

const std::vector<std::size_t>& ReadyWait::Wait(std::chrono::milliseconds timeout) {
  ready_.clear();
  std::vector<WSAPOLLFD>& sockets = impl_->sockets;
  // WSAPoll fails at once on no sockets, as before a listener listens.
  if (sockets.empty()) {
    ::Sleep(static_cast<DWORD>(timeout.count()));
    return ready_;
  }
  if (::WSAPoll(sockets.data(), static_cast<ULONG>(sockets.size()),
                static_cast<INT>(timeout.count())) <= 0) {
    return ready_;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i].revents != 0) ready_.push_back(impl_->indexes[i]);
  }
  return ready_;
}

// Winsock sets no limit of its own below what memory allows.
void RaiseDescriptorLimit(std::size_t) {}

}  // namespace plcsim
