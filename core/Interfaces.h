#pragma once

// What the core needs from outside: timers, the UDP endpoint, the status line, the log
// and the clock. The platform stand-ins implement these without the cycle itself.

#include <cstdint>
#include <span>
#include <string>

#include "Reply.h"
#include "Status.h"

namespace telvaro {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual LocalTime Now() = 0;
};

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

// Where a datagram was sent, or came from: IPv4 address (host order) and port.
struct Destination {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Destination&) const = default;
};

// One received datagram, handed over whole: its bytes (valid while it is handled), the
// count the endpoint's read gave (-1 for a failed or oversized read, with no bytes) and
// its sender.
struct Datagram {
  std::span<const std::uint8_t> bytes;
  int count = 0;
  Destination sender;
};

class IUdpEndpoint {
 public:
  virtual ~IUdpEndpoint() = default;
  virtual void SetRemoteHost(const std::string& host) = 0;
  virtual void SetRemotePort(std::int32_t port) = 0;
  // Resolves the remote host and sends; throws when the host cannot be resolved
  // or is the null address. A datagram that the system fails to send is no error.
  virtual Destination SendBuffer(const std::uint8_t* data, int length) = 0;
};

// Where the poll cycle reports what happened; the buttons and the running indicator are the
// desktop program's own.
class IStatusSink {
 public:
  virtual ~IStatusSink() = default;
  virtual void SetStatus(const Status& status) = 0;
};

// The devices a request named, as its bytes carry them.
struct RequestedDevices {
  std::uint8_t deviceCode = 0;
  std::uint32_t head = 0;  // the head device number's three bytes
  bool operator==(const RequestedDevices&) const = default;
};

// One good reply on its way to the log and on to the views: the words, how many of them
// the reply carried, the line's field count, and what the request it answers was for.
struct Reading {
  const ValueArray& values;
  int replyWords = 0;
  std::int32_t deviceNum = 0;
  RequestedDevices devices = {};
  std::uint32_t intervalMs = 0;  // the interval timer's, when the request went out
};

class ILineLog {
 public:
  virtual ~ILineLog() = default;
  // Throws the file error (EFileError) when the line could not be stored whole.
  virtual void AppendLine(const Reading& reading) = 0;
};

}  // namespace telvaro
