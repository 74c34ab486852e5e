#include "PollCycle.h"

#include <algorithm>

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
  view_.SetStatus({});
  SendRequest();
  view_.SetRunningIndicatorVisible(true);
  view_.SetRunEnabled(false);
  view_.SetStopEnabled(true);
  intervalTimer_.SetEnabled(true);
}

void PollCycle::Stop() {
  view_.SetStatus({});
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
  view_.SetStatus({StatusKind::kTimeout});
}

void PollCycle::DatagramArrived(const Datagram& datagram) {
  // Before the first request no sender is the module.
  if (module_ != datagram.sender || !replyTimer_.Enabled()) {
    view_.SetStatus({StatusKind::kUnexpected, datagram.count});
    return;
  }
  view_.SetStatus({});
  replyTimer_.SetEnabled(false);
  if (datagram.count <= static_cast<int>(kReceiveBufferSize)) {
    const std::size_t length = std::min(datagram.bytes.size(), receiveBuffer_.size());
    std::copy_n(datagram.bytes.begin(), length, receiveBuffer_.begin());
  }
  const ReplyOutcome outcome = CheckReply(datagram.count, receiveBuffer_, values_);
  if (!outcome.Good()) {
    view_.SetStatus(outcome.status);
    return;
  }
  log_.AppendLine({values_, outcome.words, settings_.DeviceNum, RequestedBy(sendBuffer_),
                   intervalTimer_.Interval()});
}

}  // namespace telvaro
