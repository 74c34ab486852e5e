#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "runtime/UdpEndpoint.h"

// The UDP component: present's endpoint, read whenever Qt's socket notifier says its
// socket is readable. Throws ESockError when the socket cannot be set up.
class TNMUDP final : public QObject {
  Q_OBJECT
 public:
  explicit TNMUDP(QObject* parent = nullptr, telvaro::HostResolver resolver = {},
                  telvaro::SocketLayer& sockets = telvaro::SystemSockets());

  telvaro::UdpEndpoint& Endpoint() { return endpoint_; }

 private:
  telvaro::UdpEndpoint endpoint_;
  // A readable socket keeps the notifier firing until it is read empty, so no datagram is
  // left waiting for a notification that never comes.
  QSocketNotifier readable_;
};
