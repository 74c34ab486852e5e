#pragma once

// The UDP component: the shared endpoint, told by Winsock through a window message of the
// main thread that its socket is readable. A flood never deafens it, nor starves the rest
// of the loop: after a full pass the next one waits until whatever else waits has had its
// turn.

#include "runtime/UdpEndpoint.h"
#include "win32/MessageWindow.h"

class TNMUDP final {
 public:
  // Throws ESockError when the socket cannot be set up.
  explicit TNMUDP(telvaro::SocketLayer& sockets = telvaro::SystemSockets());
  ~TNMUDP();

  telvaro::UdpEndpoint& Endpoint() { return endpoint_; }

 private:
  void Readable();
  bool Listen(bool on, std::string& error);
  void Listen(bool on);

  telvaro::SocketLayer& sockets_;
  telvaro::UdpEndpoint endpoint_;
  MessageWindow window_;
  bool deferred_ = false;  // a full pass ended with datagrams still waiting
};
