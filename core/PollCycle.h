#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CsvLog.h"
#include "Reply.h"
#include "Request.h"
#include "Settings.h"

namespace telvaro {

// A timer that fires every Interval ms while enabled and Interval is not 0.
// Setting a property to the value it has changes nothing (a countdown goes on);
// a different value cancels the countdown, and a fresh one starts if the timer
// is then enabled with a non-zero Interval. Arming it may throw when the
// system refuses a timer.
class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual void SetInterval(std::uint32_t milliseconds) = 0;
  virtual std::uint32_t Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// Where a datagram was sent: IPv4 address (host order) and port.
struct Destination {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Destination&) const = default;
};

std::string DottedAddress(std::uint32_t address);

class IUdpEndpoint {
 public:
  virtual ~IUdpEndpoint() = default;
  virtual void SetRemoteHost(const std::string& host) = 0;
  virtual void SetRemotePort(std::int32_t port) = 0;
  // Resolves the remote host and sends; throws when the host cannot be resolved
  // or is the null address. A datagram that the system fails to send is no error.
  virtual Destination SendBuffer(const std::uint8_t* data, int length) = 0;
  // Copies count bytes of the datagram being delivered; -1 or 0 copies nothing.
  virtual void ReadBuffer(std::uint8_t* buffer, int count) = 0;
};

class IMonitorView {
 public:
  virtual ~IMonitorView() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetRunningIndicatorVisible(bool visible) = 0;
  virtual void SetRunEnabled(bool enabled) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
};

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
