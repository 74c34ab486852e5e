#include "present/Program.h"

#include "present/ValuesPresenter.h"
#include "runtime/Texts.h"

namespace telvaro {

namespace {

IClock& SystemClockInstance() {
  static SystemClock clock;
  return clock;
}

ProgramOptions WithDefaults(ProgramOptions options) {
  if (options.clock == nullptr) options.clock = &SystemClockInstance();
  if (options.files == nullptr) options.files = &SystemFiles();
  return options;
}

}  // namespace

Program::Program(ProgramOptions options, ITimer& intervalTimer, ITimer& replyTimer,
                 UdpEndpoint& endpoint, IMainWindow& window, ErrorDisplay& errors)
    : options_(WithDefaults(std::move(options))),
      intervalTimer_(intervalTimer),
      replyTimer_(replyTimer),
      endpoint_(endpoint),
      window_(window),
      errors_(errors),
      history_(*options_.clock) {
  endpoint_.OnDataReceived = [this](const Datagram& datagram) { NMUDP1DataReceived(datagram); };
  endpoint_.OnInvalidHost = [this] { NMUDP1InvalidHost(); };
  endpoint_.OnBufferInvalid = [this] { NMUDP1BufferInvalid(); };
  // While an error box is open, further errors land in the status line.
  errors_.SetNestedErrorSink([this](const std::string& text) { SetStatusText(text); });
}

Program::~Program() {
  errors_.SetNestedErrorSink({});
  endpoint_.OnDataReceived = nullptr;
  endpoint_.OnInvalidHost = nullptr;
  endpoint_.OnBufferInvalid = nullptr;
}

void Program::FormCreate() {
  settings_ = Load(options_.iniPath, *options_.files);
  log_.emplace(MakeLogFileName(options_.clock->Now()), *options_.clock, *options_.files);
  log_->SetObserver(&history_);
  cycle_.emplace(settings_, intervalTimer_, replyTimer_, endpoint_,
                 static_cast<IStatusSink&>(*this), *log_);
}

void Program::FormClose() {
  if (!Save(settings_, options_.iniPath, *options_.files)) {
    errors_.ShowNow(Text(TextId::kCannotWriteFile, {options_.iniPath}));
  }
}

void Program::Run() {
  errors_.Guard([this] {
    cycle_->Run();
    ShowRunning(true);
  });
}

void Program::Stop() {
  errors_.Guard([this] {
    cycle_->Stop();
    ShowRunning(false);
  });
}

void Program::IntervalTick() {
  errors_.Guard([this] { cycle_->IntervalTick(); });
}

void Program::ReplyTimeout() {
  errors_.Guard([this] { cycle_->ReplyTimeout(); });
}

void Program::NMUDP1DataReceived(const Datagram& datagram) {
  errors_.Guard([&] { cycle_->DatagramArrived(datagram); });
}

void Program::NMUDP1InvalidHost() {
  SetStatus({StatusKind::kInvalidHost});
}

void Program::NMUDP1BufferInvalid() {
  SetStatus({StatusKind::kBufferInvalid});
}

void Program::SetStatusListener(std::function<void(const std::string&)> listener) {
  statusListener_ = std::move(listener);
}

void Program::FeedValues(ValuesPresenter* presenter) {
  history_.SetListener(presenter);
  if (presenter == nullptr) {
    SetStatusListener({});
  } else {
    SetStatusListener([presenter](const std::string& text) { presenter->StatusChanged(text); });
  }
}

const std::string& Program::LogFileName() const {
  return log_->FileName();
}

void Program::SetStatus(const Status& status) {
  SetStatusText(telvaro::StatusText(status));
}

void Program::SetStatusText(const std::string& text) {
  // Every good reply clears the line: showing what it shows would only lay it out anew and
  // take away the place and the selection of a user reading or copying it.
  if (text == status_) return;
  status_ = text;
  window_.ShowStatusText(text);
  if (statusListener_) statusListener_(text);
}

void Program::ShowRunning(bool running) {
  window_.ShowRunningIndicator(running);
  window_.EnableRun(!running);
  window_.EnableStop(running);
}

}  // namespace telvaro
