// The values window's costs: a CSV log of 10^6 lines (ten words, a line a second)
// opened and drawn; then the poll path's CPU at 1 Hz with 960 words, with the
// window open (its default one trend, then eight) and closed, against the bundled
// simulator on loopback; and the history's memory bound.
// Run: QT_QPA_PLATFORM=offscreen build/bench/telvaro_values_bench [seconds per phase, default 30]
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/Trend.h"
#include "qt/TApplication.h"
#include "qt/TButton.h"
#include "qt/TrendPlot.h"
#include "qt/Unit1.h"
#include "qt/ValuesWindow.h"

namespace {

// Written as DeviceNum in the ini below, so every poll asks for this many words.
constexpr int kWords = 960;  // the most a batch read may ask for

// User plus system time of the process in seconds; Measure uses only the difference of two
// readings.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop, sleeping between events, as the program does.
void Pump(std::chrono::milliseconds span) {
  // The single-shot timer quits the nested loop after span; until then the form's timers, socket
  // and repaints run as usual.
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

// A log as the CSV log writes it: a line a second from 2004-01-03 00:00:00.
qint64 WriteLog(const QString& path, int lines, int words) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return 0;
  const std::int64_t start = telvaro::SecondsOf({2004, 1, 3, 0, 0, 0});
  QByteArray chunk;
  for (int i = 0; i < lines; ++i) {
    const telvaro::LocalTime t = telvaro::LocalTimeOf(start + i);
    char line[64];
    chunk +=
        QByteArray(line, std::snprintf(line, sizeof line, "%4.4d-%2.2d-%2.2d,%2.2d:%2.2d:%2.2d",
                                       t.year, t.month, t.day, t.hour, t.minute, t.second));
    for (int w = 0; w < words; ++w) {
      chunk += ',';
      chunk += QByteArray::number(static_cast<int>(8000 * std::sin((i + 600 * w) / 3600.0)));
    }
    chunk += "\r\n";
    if (chunk.size() > (1 << 20)) {
      file.write(chunk);
      chunk.clear();
    }
  }
  file.write(chunk);
  return file.size();
}

// Counts '\n', so each "\r\n" line counts once; reads the whole file, and gives 0 if it cannot be
// opened.
int Lines(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
}

// Percent of one core over the span, and the replies logged meanwhile.
std::pair<double, int> Measure(std::chrono::seconds span, const QString& csv) {
  const int before = Lines(csv);
  const double cpu = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  Pump(span);
  return {100.0 * (CpuSeconds() - cpu) / (wall.elapsed() / 1000.0), Lines(csv) - before};
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TApplication application("Telvaro");
  // At least 5 s; a missing or non-numeric argument gives the 30 s default or, for non-numeric, 5
  // s.
  const std::chrono::seconds phase(argc > 1 ? std::max(5, std::atoi(argv[1])) : 30);

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QProcess simulator;
  // Ends by itself even if this program is killed.
  const int lifetime = static_cast<int>(4 * phase.count() + 30);
  // Port 0 lets the simulator pick a free port; its first output line names it and the pattern
  // captures the number.
  simulator.start(QStringLiteral(TELVARO_PLCSIM),
                  {"--bind", "127.0.0.1", "--port", "0", "--lifetime", QString::number(lifetime)});
  simulator.waitForReadyRead(5000);
  const auto found = QRegularExpression(R"(listening on 127\.0\.0\.1:(\d+))")
                         .match(QString::fromUtf8(simulator.readLine()));
  if (!found.hasMatch()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  // Loopback only, written before the window exists.
  const QString ini = dir.filePath("Telvaro.ini");
  QFile iniFile(ini);
  // Interval=1 gives the 1 Hz poll, and DeviceNum is set to kWords.
  const QByteArray settings =
      QStringLiteral(
          "[Setup]\r\nIPAddress=127.0.0.1\r\nPortNo=%1\r\nInterval=1\r\n"
          "TimeOut=500\r\nDeviceName=9\r\nDeviceStart=0\r\nDeviceNum=%2\r\n")
          .arg(found.captured(1))
          .arg(kWords)
          .toLatin1();
  if (!iniFile.open(QIODevice::WriteOnly) || iniFile.write(settings) != settings.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(ini));
    return 1;
  }
  iniFile.close();

  // The window reads this ini; its log lands in the temporary folder, made current above.
  TForm1 form(application, {.iniPath = ini.toStdString()});
  form.show();
  const QString csv = dir.filePath(QString::fromStdString(form.LogFileName()));
  // Three seconds of polling let replies flow before the values window opens.
  form.Button2->click();
  Pump(std::chrono::seconds(3));

  form.ShowValues();
  ValuesWindow* values = form.Values();
  Pump(std::chrono::seconds(1));
  const QString log = dir.filePath("older.csv");
  const qint64 logBytes = WriteLog(log, 1'000'000, 10);
  QElapsedTimer opening;
  opening.start();
  // Loading runs while events are served; the wait blocks until an event comes, and the repaint
  // puts the first frame inside the timing.
  values->OpenLog(log);
  while (values->Loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  values->Plot()->repaint();
  const qint64 opened = opening.elapsed();
  QElapsedTimer redraw;
  redraw.start();
  constexpr int kRedraws = 20;
  for (int i = 0; i < kRedraws; ++i) values->Plot()->repaint();
  const double redrawn = redraw.elapsed() / double{kRedraws};
  // Checked only after timing, so a failed open reports its problem text instead of a meaningless
  // time.
  if (!values->ShowingLog()) {
    std::fprintf(stderr, "the log did not open: %s\n", qPrintable(values->ProblemText()));
    return 1;
  }
  std::printf(
      "log of 1000000 lines, 10 words (%lld MB): opened and drawn in %lld ms; redraw %.2f ms\n",
      static_cast<long long>(logBytes >> 20), static_cast<long long>(opened), redrawn);
  // Back to live trends with the default single trend for the first measured phase.
  values->ShowLive();
  Pump(std::chrono::seconds(3));
  const auto [one, oneReplies] = Measure(phase, csv);
  QAbstractItemModel* table = values->Table()->model();
  // Ticking rows 1 to kMaxTicked − 1 joins row 0's trend, giving eight trends in all.
  for (int word = 1; word < telvaro::kMaxTicked; ++word) {
    table->setData(table->index(word, 0), Qt::Checked, Qt::CheckStateRole);
  }
  Pump(std::chrono::seconds(3));
  const auto [eight, eightReplies] = Measure(phase, csv);
  // The last phase measures the poll path with the window closed.
  values->close();
  Pump(std::chrono::seconds(2));
  const auto [closed, closedReplies] = Measure(phase, csv);
  form.Button3->click();

  const auto report = [&](const char* what, double percent, int replies) {
    std::printf("values window %-16s 1 Hz, %d words: %.3f %% of a core over %lld s (%d replies)\n",
                what, kWords, percent, static_cast<long long>(phase.count()), replies);
  };
  report("open, 1 trend:", one, oneReplies);
  report("open, 8 trends:", eight, eightReplies);
  report("closed:", closed, closedReplies);
  // Each word takes two bytes, so the line count is the byte bound over kValueArraySize words of
  // two bytes.
  std::printf("history bound: %zu lines of at most %zu words, %zu KB of words\n",
              telvaro::ValuesHistory::MaxWordBytes() / (telvaro::kValueArraySize * 2),
              telvaro::kValueArraySize, telvaro::ValuesHistory::MaxWordBytes() / 1024);
  // Waits at most 5 s; the simulator's own lifetime ends it otherwise.
  simulator.terminate();
  simulator.waitForFinished(5000);
  return 0;
}
