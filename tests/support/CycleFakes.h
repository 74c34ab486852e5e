#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CsvLog.h"
#include "core/PollCycle.h"

namespace telvaro {

// A failing row names the status, not its bytes.
inline void PrintTo(const Status& status, std::ostream* out) {
  *out << "Status{" << static_cast<int>(status.kind) << ", " << status.number << "}";
}

}  // namespace telvaro

namespace telvaro::testing_support {

// A clock advanced by hand that fires the fake timers bound to it.
class FakeScheduler;

class FakeTimer final : public ITimer {
 public:
  explicit FakeTimer(FakeScheduler& scheduler);

  void SetInterval(std::uint32_t milliseconds) override {
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    Restart();
  }
  std::uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    if (refuse && enabled) throw std::runtime_error("タイマーを取得できません");
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
  }
  bool Enabled() const override { return enabled_; }

  std::function<void()> onTimer;
  bool refuse = false;
  std::uint64_t deadline = kNever;
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

 private:
  void Restart();

  FakeScheduler& scheduler_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
};

class FakeScheduler {
 public:
  std::uint64_t now = 0;
  std::vector<FakeTimer*> timers;

  // Fires every deadline up to now + ms, in order.
  void Advance(std::uint64_t ms) {
    const std::uint64_t end = now + ms;
    for (;;) {
      FakeTimer* next = nullptr;
      for (FakeTimer* timer : timers) {
        if (timer->deadline <= end && (!next || timer->deadline < next->deadline)) next = timer;
      }
      if (!next) break;
      now = next->deadline;
      next->deadline = now + next->Interval();
      if (next->onTimer) next->onTimer();
    }
    now = end;
  }
};

inline FakeTimer::FakeTimer(FakeScheduler& scheduler) : scheduler_(scheduler) {
  scheduler_.timers.push_back(this);
}

inline void FakeTimer::Restart() {
  deadline = enabled_ && interval_ != 0 ? scheduler_.now + interval_ : kNever;
}

class FakeEndpoint final : public IUdpEndpoint {
 public:
  struct Sent {
    std::string host;
    std::int32_t port;
    std::vector<std::uint8_t> bytes;
  };

  void SetRemoteHost(const std::string& host) override { host_ = host; }
  void SetRemotePort(std::int32_t port) override { port_ = port; }
  Destination SendBuffer(const std::uint8_t* data, int length) override {
    if (host_ == failingHost) throw std::runtime_error("Host Lookup Canceled");
    sent.push_back({host_, port_, std::vector<std::uint8_t>(data, data + length)});
    return {resolvedAddress, static_cast<std::uint16_t>(port_ & 0xFFFF)};
  }

  std::vector<Sent> sent;
  std::uint32_t resolvedAddress = 0x7F000001;
  std::string failingHost = "unresolvable";

 private:
  std::string host_;
  std::int32_t port_ = 0;
};

class FakeView final : public IStatusSink {
 public:
  void SetStatus(const Status& shown) override { status = shown; }

  // Never shown by the cycle: tells an untouched status line.
  Status status{StatusKind::kBufferInvalid, -12345};
};

// Keeps what each line would be, instead of writing it.
class FakeLog final : public ILineLog {
 public:
  static constexpr LocalTime kTime{2004, 1, 3, 14, 5, 10};

  struct Line {
    std::vector<std::int16_t> values;
    int replyWords;
    std::int32_t deviceNum;
    RequestedDevices devices;
    std::uint32_t intervalMs;
    std::string text;  // as the log writes it, at kTime
  };
  void AppendLine(const Reading& reading) override {
    if (failing) throw EFileError(EFileError::kCannotCreate, "x.csv");
    lines.push_back({std::vector<std::int16_t>(reading.values.begin(), reading.values.begin() + 4),
                     reading.replyWords, reading.deviceNum, reading.devices, reading.intervalMs,
                     FormatLogLine(kTime, reading)});
  }
  std::vector<Line> lines;
  bool failing = false;
};

}  // namespace telvaro::testing_support
