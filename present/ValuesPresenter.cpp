#include "present/ValuesPresenter.h"

#include <algorithm>
#include <cstdio>

#include "core/DeviceLabel.h"
#include "runtime/Texts.h"

namespace telvaro {

namespace {

// The last part of a path, as the window names a file.
std::string FileNameOf(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

}  // namespace

std::string ValuesTitle(const std::string& mainCaption) {
  return Text(TextId::kValuesTitle, {mainCaption});
}

std::string PictureFileName(const std::string& path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot + 1 == name.size() ? path + ".png" : path;
}

ValuesPresenter::ValuesPresenter(const ValuesHistory& history, const std::string& status,
                                 IValuesWindow& window, ITextMeasure& measure, PostToMain post,
                                 Options options)
    : history_(history),
      window_(window),
      files_(options.files ? *options.files : SystemFiles()),
      plot_(measure),
      loader_(
          std::move(post),
          options.readLog
              ? std::move(options.readLog)
              : [files = &files_](
                    const std::string& path,
                    const std::atomic<bool>* cancel) { return LoadLog(path, cancel, *files); }),
      liveStatus_(status) {}

const IValuesSource& ValuesPresenter::Source() const {
  if (log_) return log_->plot;
  return history_;
}

void ValuesPresenter::Shown() {
  visible_ = true;
  if (!log_) {
    const int rows = history_.Rows();
    if (liveFresh_ || (Rows() == 0 && rows > 0)) {
      ticks_.Reset(rows);
    } else if (rows < Rows()) {
      ticks_.Limit(rows);
    }
  }
  liveFresh_ = false;
  ShowAll();
}

void ValuesPresenter::Hidden() {
  visible_ = false;
}

void ValuesPresenter::ShowAll() {
  const IValuesSource& source = Source();
  const int rows = source.Rows();
  labels_.resize(static_cast<std::size_t>(rows));
  values_.resize(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::string label = source.Label(row);
    // A log does not say which devices it read: its words are numbered.
    labels_[static_cast<std::size_t>(row)] =
        label.empty() ? Text(TextId::kLogWord, row + 1) : std::move(label);
    values_[static_cast<std::size_t>(row)] = source.Value(row);
  }
  window_.RowsReset();
  SetTime(source.Time());
  SetStatusShown();
  window_.EnableLive(log_ != nullptr);
  ShowPlot();
}

void ValuesPresenter::ShowPlot() {
  const IValuesSource& source = Source();
  std::vector<PlotSeries> series;
  for (const auto& [word, slot] : ticks_.Ticks()) {
    series.push_back({labels_[static_cast<std::size_t>(word)], slot, source.Trend(word)});
  }
  const auto [from, to] = source.Span();
  plot_.SetSeries(std::move(series), from, to);
  window_.PlotChanged(plot_.Whole());
}

void ValuesPresenter::LineKept(const LocalTime& time, const Reading& reading, bool freshStart) {
  const std::int64_t seconds = SecondsOf(time);
  // The history keeps fewer lines at a longer interval, and a clock set back cuts the trend.
  const bool trendCut = seconds < lastSeconds_ ||
                        IntervalSeconds(reading.intervalMs) != IntervalSeconds(lastIntervalMs_);
  lastSeconds_ = seconds;
  lastIntervalMs_ = reading.intervalMs;
  if (!visible_ || log_) {
    liveFresh_ = liveFresh_ || freshStart;
    return;
  }

  const int rows = history_.Rows();
  const int carried = history_.Carried();
  const auto valueOf = [&](int row) -> std::optional<std::int16_t> {
    if (row < carried) return reading.values[static_cast<std::size_t>(row)];
    return std::nullopt;
  };
  const bool reset = freshStart || rows != Rows();
  if (freshStart || (Rows() == 0 && rows > 0)) {
    ticks_.Reset(rows);
  } else if (rows < Rows()) {
    ticks_.Limit(rows);
  }
  if (reset) {
    labels_.resize(static_cast<std::size_t>(rows));
    values_.resize(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
      labels_[static_cast<std::size_t>(row)] = DeviceLabel(reading.devices, row);
      values_[static_cast<std::size_t>(row)] = valueOf(row);
    }
    window_.RowsReset();
  } else {
    // Runs of rows whose values changed, each told at once.
    int first = -1;
    for (int row = 0; row <= rows; ++row) {
      bool changed = false;
      if (row < rows) {
        const std::optional<std::int16_t> value = valueOf(row);
        auto& shown = values_[static_cast<std::size_t>(row)];
        changed = value != shown;
        shown = value;
      }
      if (changed && first < 0) first = row;
      if (!changed && first >= 0) {
        window_.ValuesChanged(first, row - 1);
        first = -1;
      }
    }
  }
  SetTime(time);

  if (reset || trendCut || history_.Span() != std::pair{plot_.From(), plot_.To()}) {
    ShowPlot();
    return;
  }
  Rect changed;
  const auto ticks = ticks_.Ticks();
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    if (const auto newest = history_.LatestStretch(ticks[i].first)) {
      changed = Joined(changed, plot_.Add(i, *newest));
    }
  }
  if (!changed.Empty()) window_.PlotChanged(changed);
}

void ValuesPresenter::ClockMoved() {
  if (!visible_ || log_ || history_.Time()) return;
  if (history_.Span() != std::pair{plot_.From(), plot_.To()}) ShowPlot();
}

void ValuesPresenter::StatusChanged(const std::string& text) {
  liveStatus_ = text;
  SetStatusShown();
}

std::string ValuesPresenter::ShownStatus() const {
  if (Loading()) return Text(TextId::kLoading);
  if (!log_) return liveStatus_;
  std::string text = Text(TextId::kLogLines, {logName_, std::to_string(log_->plot.Lines())});
  if (log_->tornTail) text += Text(TextId::kTornTail);
  return text;
}

void ValuesPresenter::SetStatusShown() {
  std::string text = ShownStatus();
  if (text == status_) return;
  status_ = std::move(text);
  window_.ShowStatus(status_);
}

void ValuesPresenter::SetTime(const std::optional<LocalTime>& time) {
  std::string text = time ? FormatLocalTime(*time) : Text(TextId::kNoTime);
  if (text == time_) return;
  time_ = std::move(text);
  window_.ShowTime(time_);
}

void ValuesPresenter::SetProblem(const std::string& text) {
  if (text == problem_) return;
  problem_ = text;
  window_.ShowProblem(problem_);
}

std::string ValuesPresenter::Cell(int row, ValuesColumn column) const {
  if (row < 0 || row >= Rows()) return {};
  const auto at = static_cast<std::size_t>(row);
  if (column == ValuesColumn::kDevice) return labels_[at];
  const std::optional<std::int16_t>& value = values_[at];
  if (!value) return {};
  if (column == ValuesColumn::kDecimal) return std::to_string(*value);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(static_cast<std::uint16_t>(*value)));
  return hex;
}

bool ValuesPresenter::SetTicked(int row, bool ticked) {
  if (!ticks_.Set(row, ticked)) {
    SetProblem(Text(TextId::kTooManyTicked, kMaxTicked));
    return false;
  }
  SetProblem({});
  ShowPlot();
  return true;
}

void ValuesPresenter::OpenLog(const std::string& path) {
  if (Loading()) return;
  SetProblem({});
  loader_.Start(path, [this, name = FileNameOf(path)](LogLoad& load) { LogLoaded(name, load); });
  SetStatusShown();
}

void ValuesPresenter::LogLoaded(const std::string& name, LogLoad& load) {
  if (load.fault != LogFault::kNone) {
    // What was shown stays as it was.
    SetStatusShown();
    SetProblem(Text(TextId::kLogProblem, {name, LogFaultText(load.fault, load.line)}));
    return;
  }
  log_ = std::make_unique<LogLoad>(std::move(load));
  logName_ = name;
  ticks_.Reset(log_->plot.Rows());
  if (visible_) {
    ShowAll();
  } else {
    SetStatusShown();
    window_.EnableLive(true);
  }
}

void ValuesPresenter::ShowLive() {
  log_.reset();
  SetProblem({});
  ticks_.Reset(history_.Rows());
  liveFresh_ = false;
  if (visible_) {
    ShowAll();
  } else {
    SetStatusShown();
    window_.EnableLive(false);
  }
}

bool ValuesPresenter::SavePicture(const std::string& path,
                                  const std::function<bool(const std::string&)>& write) {
  const FileLayer::FileInfo info = files_.Inspect(path);
  if ((info.exists && !info.regular) || !write(path)) {
    SetProblem(Text(TextId::kCannotSavePicture, {FileNameOf(path)}));
    return false;
  }
  SetProblem({});
  return true;
}

}  // namespace telvaro
