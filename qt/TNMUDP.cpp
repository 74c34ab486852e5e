#include "qt/TNMUDP.h"

TNMUDP::TNMUDP(QObject* parent, telvaro::HostResolver resolver, telvaro::SocketLayer& sockets)
    : QObject(parent),
      endpoint_(sockets, std::move(resolver)),
      readable_(static_cast<qintptr>(endpoint_.Socket()), QSocketNotifier::Read, this) {
  connect(&readable_, &QSocketNotifier::activated, this, [this] { endpoint_.ReadPending(); });
}
