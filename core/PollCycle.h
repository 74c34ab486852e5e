#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Interfaces.h"
#include "Reply.h"
#include "Request.h"
#include "Settings.h"

namespace telvaro {

// Sends the batch read at every interval, waits for the reply with a timeout,
// and logs every good reply. Awaiting a reply is exactly "reply timer enabled".
class PollCycle {
 public:
  PollCycle(const TMonitorSettings& settings, ITimer& intervalTimer, ITimer& replyTimer,
            IUdpEndpoint& endpoint, IMonitorView& view, ILineLog& log);

  void SendRequest();
  void Run();
  void Stop();
  void IntervalTick();
  void ReplyTimeout();
  void DatagramArrived(const Datagram& datagram);

  const SendBuffer& Request() const { return sendBuffer_; }
  const ReceiveBuffer& Received() const { return receiveBuffer_; }
  const ValueArray& Values() const { return values_; }
  std::optional<Destination> Module() const { return module_; }

 private:
  const TMonitorSettings& settings_;
  ITimer& intervalTimer_;
  ITimer& replyTimer_;
  IUdpEndpoint& endpoint_;
  IMonitorView& view_;
  ILineLog& log_;

  // Kept for the whole run: bytes and words outlive the reply that brought them.
  SendBuffer sendBuffer_{};
  ReceiveBuffer receiveBuffer_{};
  ValueArray values_{};
  std::optional<Destination> module_;
};

}  // namespace telvaro
