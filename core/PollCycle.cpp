#include "PollCycle.h"

#include <algorithm>

namespace telvaro {

PollCycle::PollCycle(const TMonitorSettings& settings, ITimer& intervalTimer, ITimer& replyTimer,
                     IUdpEndpoint& endpoint, IStatusSink& status, ILineLog& log)
    : settings_(settings),
      intervalTimer_(intervalTimer),
      replyTimer_(replyTimer),
      endpoint_(endpoint),
      status_(status),
      log_(log) {}

std::uint32_t IntervalMilliseconds(const TMonitorSettings& settings) {
  return static_cast<std::uint32_t>(settings.Interval) * 1000u;
}

void PollCycle::SendRequest() {
  endpoint_.SetRemoteHost(settings_.IPAddress);
  endpoint_.SetRemotePort(settings_.PortNo);
  BuildBatchReadRequest(settings_, sendBuffer_);
  module_ = endpoint_.SendBuffer(sendBuffer_.data(), static_cast<int>(kRequestLength));
  intervalTimer_.SetInterval(IntervalMilliseconds(settings_));
  intervalTimer_.SetEnabled(true);
  replyTimer_.SetInterval(static_cast<std::uint32_t>(settings_.TimeOut));
  replyTimer_.SetEnabled(true);
}

void PollCycle::Run() {
  status_.SetStatus({});
  SendRequest();
}

void PollCycle::Stop() {
  status_.SetStatus({});
  // The reply timer is left alone: an awaited reply is still taken and logged.
  intervalTimer_.SetEnabled(false);
}

void PollCycle::IntervalTick() {
  SendRequest();
}

void PollCycle::ReplyTimeout() {
  replyTimer_.SetEnabled(false);
  status_.SetStatus({StatusKind::kTimeout});
}

Arrival PollCycle::DatagramArrived(const Datagram& datagram) {
  // Before the first request no sender is the module.
  const bool fromModule = module_ == datagram.sender;
  if (!fromModule || !replyTimer_.Enabled()) {
    status_.SetStatus({StatusKind::kUnexpected, datagram.count});
    return fromModule ? Arrival::kLate : Arrival::kStray;
  }
  status_.SetStatus({});
  replyTimer_.SetEnabled(false);
  if (datagram.count <= static_cast<int>(kReceiveBufferSize)) {
    const std::size_t length = std::min(datagram.bytes.size(), receiveBuffer_.size());
    std::copy_n(datagram.bytes.begin(), length, receiveBuffer_.begin());
  }
  const ReplyOutcome outcome = CheckReply(datagram.count, receiveBuffer_, values_);
  if (!outcome.Good()) {
    status_.SetStatus(outcome.status);
    return Arrival::kBad;
  }
  log_.AppendLine({values_, outcome.words, settings_.DeviceNum, RequestedBy(sendBuffer_),
                   intervalTimer_.Interval()});
  return Arrival::kGood;
}

}  // namespace telvaro
