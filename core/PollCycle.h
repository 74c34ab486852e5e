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

// The interval timer's setting for the settings' Interval: seconds to milliseconds in 32
// bits, taken as unsigned, so that a negative setting waits very long.
std::uint32_t IntervalMilliseconds(const TMonitorSettings& settings);

// What a datagram was to the cycle.
enum class Arrival {
  kGood,   // the awaited reply, logged
  kBad,    // the awaited reply, failing its check
  kLate,   // from the module while no reply was awaited
  kStray,  // from another sender, or before the first request
};

// Sends the batch read at every interval, waits for the reply with a timeout,
// and logs every good reply. Awaiting a reply is exactly "reply timer enabled".
class PollCycle {
 public:
  PollCycle(const TMonitorSettings& settings, ITimer& intervalTimer, ITimer& replyTimer,
            IUdpEndpoint& endpoint, IStatusSink& status, ILineLog& log);

  void SendRequest();
  // Run clears the status and sends; Stop clears it and ends the ticks. The buttons and the
  // indicator follow in the caller, after a Run that did not throw.
  void Run();
  void Stop();
  void IntervalTick();
  void ReplyTimeout();
  Arrival DatagramArrived(const Datagram& datagram);

  const SendBuffer& Request() const { return sendBuffer_; }
  const ReceiveBuffer& Received() const { return receiveBuffer_; }
  const ValueArray& Values() const { return values_; }
  std::optional<Destination> Module() const { return module_; }

 private:
  const TMonitorSettings& settings_;
  ITimer& intervalTimer_;
  ITimer& replyTimer_;
  IUdpEndpoint& endpoint_;
  IStatusSink& status_;
  ILineLog& log_;

  // Kept for the whole run: bytes and words outlive the reply that brought them.
  SendBuffer sendBuffer_{};
  ReceiveBuffer receiveBuffer_{};
  ValueArray values_{};
  std::optional<Destination> module_;
};

}  // namespace telvaro
