#include "PollCycle.h"

#include <algorithm>

#include "StatusTexts.h"

namespace telvaro {

PollCycle::PollCycle(const TMonitorSettings& settings, ITimer& intervalTimer, ITimer& replyTimer,
                     IUdpEndpoint& endpoint, IMonitorView& view, ILineLog& log)
    : settings_(settings),
      intervalTimer_(intervalTimer),
      replyTimer_(replyTimer),
      endpoint_(endpoint),
      view_(view),
      log_(log) {}

void PollCycle::SendRequest() {
  endpoint_.SetRemoteHost(settings_.IPAddress);
  endpoint_.SetRemotePort(settings_.PortNo);
  BuildBatchReadRequest(settings_, sendBuffer_);
  module_ = endpoint_.SendBuffer(sendBuffer_.data(), static_cast<int>(kRequestLength));
  // Seconds to milliseconds in 32 bits, taken as unsigned: a negative setting waits very long.
  intervalTimer_.SetInterval(static_cast<std::uint32_t>(settings_.Interval) * 1000u);
  intervalTimer_.SetEnabled(true);
  replyTimer_.SetInterval(static_cast<std::uint32_t>(settings_.TimeOut));
  replyTimer_.SetEnabled(true);
}

void PollCycle::Run() {
  view_.SetStatusText("");
  SendRequest();
  view_.SetRunningIndicatorVisible(true);
  view_.SetRunEnabled(false);
  view_.SetStopEnabled(true);
  intervalTimer_.SetEnabled(true);
}

void PollCycle::Stop() {
  view_.SetStatusText("");
  view_.SetRunningIndicatorVisible(false);
  view_.SetRunEnabled(true);
  view_.SetStopEnabled(false);
  // The reply timer is left alone: an awaited reply is still taken and logged.
  intervalTimer_.SetEnabled(false);
}

void PollCycle::IntervalTick() {
  SendRequest();
}

void PollCycle::ReplyTimeout() {
  replyTimer_.SetEnabled(false);
  view_.SetStatusText(kTimeoutText);
}

void PollCycle::DatagramArrived(std::span<const std::uint8_t> bytes, int count,
                                Destination sender) {
  // Before the first request no sender is the module.
  if (module_ != sender || !replyTimer_.Enabled()) {
    view_.SetStatusText(std::string(kUnexpectedText) + std::to_string(count) + kAbandonedText);
    return;
  }
  view_.SetStatusText("");
  replyTimer_.SetEnabled(false);
  if (count > 0 && count <= static_cast<int>(kReceiveBufferSize)) {
    const std::size_t length = std::min(bytes.size(), static_cast<std::size_t>(count));
    std::copy_n(bytes.begin(), length, receiveBuffer_.begin());
  }
  const ReplyOutcome outcome = CheckReply(count, receiveBuffer_, values_);
  if (!outcome.Good()) {
    view_.SetStatusText(outcome.text);
    return;
  }
  log_.AppendLine(values_, outcome.words, settings_.DeviceNum);
}

}  // namespace telvaro
