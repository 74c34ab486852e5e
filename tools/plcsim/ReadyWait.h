#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/SocketLayer.h"

namespace plcsim {

// One wait over every socket of the server: epoll on Linux, WSAPoll on Windows.
class ReadyWait {
 public:
  ReadyWait();
  ReadyWait(const ReadyWait&) = delete;
  ReadyWait& operator=(const ReadyWait&) = delete;
  ~ReadyWait();

  // `index` is what Wait() hands back for this socket. False with `error` set on failure.
  bool Add(telvaro::SocketLayer::Socket socket, std::size_t index, std::string& error);
  // Before the socket is closed.
  void Remove(telvaro::SocketLayer::Socket socket);
  // The indexes of the sockets with something to read (a datagram, bytes, a connection), within
  // `timeout`; none when the time passed or a signal ended the wait.
  const std::vector<std::size_t>& Wait(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  Impl* impl_;
  std::vector<std::size_t> ready_;
};

// Lets the process hold `sockets` sockets and a few files more, where the system sets a limit
// below that which the process may raise.
void RaiseDescriptorLimit(std::size_t sockets);

}  // namespace plcsim
