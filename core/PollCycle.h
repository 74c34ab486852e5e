#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Interfaces.h"
#include "Reply.h"
#include "Request.h"
#include "Settings.h"

namespace telvaro {

std::string DottedAddress(std::uint32_t address);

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
  void DatagramArrived(int count, const std::string& senderAddress, int senderPort);

  const SendBuffer& Request() const { return sendBuffer_; }
  const ReceiveBuffer& Received() const { return receiveBuffer_; }
  const ValueArray& Values() const { return values_; }
  std::optional<Destination> Module() const { return module_; }

 private:
  bool FromModule(const std::string& senderAddress, int senderPort) const;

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
