// Qt Charts against our QPainter plot, for the values window's trend: start-up to the
// first frame, redraw of a 10^6-point log, peak memory. Built twice, one binary per
// library, so that neither pays for the other's libraries.
// Run: QT_QPA_PLATFORM=offscreen build/bench/telvaro_plot_painter   (or _charts [--envelope])
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/LogReader.h"
#include "present/PlotAxes.h"

#ifdef TELVARO_BENCH_CHARTS
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#else
#include "present/PlotPicture.h"
#include "present/ValuesTicks.h"
#include "qt/Fonts.h"
#include "qt/TrendPlot.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 1'000'000;
constexpr QSize kSize{800, 400};

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A slow swing with noise, one reading a second for eleven and a half days.
std::int16_t Reading(int i) {
  return static_cast<std::int16_t>(8000 * std::sin(i / 3600.0) + (i * 7919LL % 200) - 100);
}

const std::int64_t kStart = telvaro::SecondsOf({2004, 1, 3, 0, 0, 0});

}  // namespace

int main(int argc, char* argv[]) {
  const Clock::time_point start = Clock::now();
  QApplication app(argc, argv);
  [[maybe_unused]] const bool envelope = argc > 1 && std::strcmp(argv[1], "--envelope") == 0;

  // The same log for both: its words folded into the plot's buckets.
  telvaro::LogPlot log;
  for (int i = 0; i < kPoints; ++i) {
    const std::int16_t value = Reading(i);
    const std::uint8_t present = 1;
    log.Add(telvaro::LocalTimeOf(kStart + i), &value, &present, 1);
  }
  log.Finish();
  const double prepared = Ms(start);

#ifdef TELVARO_BENCH_CHARTS
  const char* name = envelope ? "charts-envelope" : "charts";
  auto* series = new QLineSeries;
  QList<QPointF> points;
  if (envelope) {
    // Our envelope handed to Qt Charts: two points per pixel column.
    const auto [from, to] = log.Span();
    const auto columns = telvaro::Downsample(log.Trend(0), from, to, kSize.width());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!columns[c].present) continue;
      const double t = 1000.0 * (from + (to - from) * static_cast<double>(c) / columns.size());
      points << QPointF(t, columns[c].min) << QPointF(t, columns[c].max);
    }
  } else {
    points.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) points << QPointF(1000.0 * (kStart + i), Reading(i));
  }
  series->replace(points);
  auto* chart = new QChart;
  chart->addSeries(series);
  auto* time = new QDateTimeAxis;
  time->setFormat(QStringLiteral("MM-dd hh:mm"));
  auto* value = new QValueAxis;
  chart->addAxis(time, Qt::AlignBottom);
  chart->addAxis(value, Qt::AlignLeft);
  series->attachAxis(time);
  series->attachAxis(value);
  QChartView view(chart);
  QWidget* widget = &view;
  QWidget* surface = view.viewport();  // where a chart view paints
#else
  const char* name = "painter";
  TrendPlot plot(nullptr);
  plot.setFont(FormFont());
  telvaro::TrendPicture picture(plot);
  plot.SetPicture(&picture);
  picture.SetSeries({{"値1", 0, log.Trend(0)}}, log.Span().first, log.Span().second);
  if (argc > 1 && std::strcmp(argv[1], "--live") == 0) {
    // The live window's worst case: eight words over ten minutes at 1 Hz.
    name = "painter-live";
    std::vector<telvaro::PlotSeries> series;
    for (int slot = 0; slot < telvaro::kMaxTicked; ++slot) {
      std::vector<telvaro::Stretch> stretches;
      for (int i = 0; i <= telvaro::kTrendSeconds; ++i) {
        const std::int16_t v = Reading(i * 60 + slot * 5000);
        stretches.push_back({kStart + i, kStart + i, v, v, i > 0});
      }
      series.push_back({"D" + std::to_string(slot), slot, std::move(stretches)});
    }
    picture.SetSeries(std::move(series), kStart, kStart + telvaro::kTrendSeconds);
  }
  QWidget* widget = &plot;
  QWidget* surface = &plot;
#endif
  widget->resize(kSize);
  widget->show();
  QCoreApplication::processEvents();
  surface->repaint();
  const double firstFrame = Ms(start);

  const int kRedraws = std::getenv("REDRAWS") ? std::atoi(std::getenv("REDRAWS")) : 20;
  Clock::time_point t = Clock::now();
  for (int i = 0; i < kRedraws; ++i) surface->repaint();
  const double redraw = Ms(t) / kRedraws;
  // A new size makes either library lay the data out again.
  constexpr int kResizes = 5;
  t = Clock::now();
  for (int i = 0; i < kResizes; ++i) {
    widget->resize(kSize + QSize(1 - i % 2, 0));
    QCoreApplication::processEvents();
    surface->repaint();
  }
  const double resized = Ms(t) / kResizes;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%-16s points %d  log folded %.0f ms  first frame %.0f ms  redraw %.2f ms  "
      "resize+redraw %.2f ms  peak RSS %ld KB\n",
      name, kPoints, prepared, firstFrame, redraw, resized, usage.ru_maxrss);
  return 0;
}
