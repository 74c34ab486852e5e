// Any bytes as a log, read whole and in pieces: both give the same result, the plot never
// holds more than its buckets, a fault names a line of the file, and no line is shown
// that did not end with its line feed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/LogReader.h"
#include "fuzz/FuzzInput.h"

namespace {

using namespace telvaro;

using telvaro::fuzzing::Fail;

bool SameTime(const std::optional<LocalTime>& a, const std::optional<LocalTime>& b) {
  if (!a || !b) return !a && !b;
  return a->year == b->year && a->month == b->month && a->day == b->day && a->hour == b->hour &&
         a->minute == b->minute && a->second == b->second;
}

bool SameTrend(const std::vector<Stretch>& a, const std::vector<Stretch>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || a[i].last != b[i].last || a[i].min != b[i].min ||
        a[i].max != b[i].max || a[i].joined != b[i].joined)
      return false;
  }
  return true;
}

void ExpectSame(const LogLoad& a, const LogLoad& b) {
  if (a.fault != b.fault || a.line != b.line || a.tornTail != b.tornTail) Fail("outcome");
  const LogPlot& p = a.plot;
  const LogPlot& q = b.plot;
  if (p.Lines() != q.Lines() || p.Rows() != q.Rows() || p.Span() != q.Span() ||
      p.Interval() != q.Interval() || p.BucketSeconds() != q.BucketSeconds() ||
      !SameTime(p.Time(), q.Time()))
    Fail("plot");
  for (int row = 0; row < p.Rows(); ++row) {
    if (p.Value(row) != q.Value(row)) Fail("last line's words");
    const std::vector<Stretch> trend = p.Trend(row);
    if (trend.size() > static_cast<std::size_t>(LogPlot::kBuckets)) Fail("buckets");
    if (!SameTrend(trend, q.Trend(row))) Fail("trend");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  // The first byte says how many of the next bytes give the piece sizes, in turn.
  const std::span<const std::uint8_t> pieces = in.Bytes(in.Byte() % 16);
  const std::string_view text = in.RestAsText();

  const LogLoad whole = ParseLog(text);
  LogLoad piecewise;
  LogParser parser(piecewise);
  for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
    const std::size_t b = pieces.empty() ? 255 : pieces[i % pieces.size()];
    const std::string_view piece = text.substr(at, 1 + b * b);
    at += piece.size();
    if (!parser.Feed(piece)) break;
  }
  parser.Finish();
  ExpectSame(whole, piecewise);

  long long lineFeeds = 0;
  for (const char c : text) lineFeeds += c == '\n';
  const LogPlot& plot = whole.plot;
  if (whole.fault == LogFault::kNone) {
    if (whole.line != 0) Fail("a line named without a fault");
    if (plot.Lines() < 1) Fail("a log without lines");
  } else if (whole.line < 1 || whole.line > lineFeeds + 1) {
    Fail("a fault outside the file");
  }
  if (plot.Lines() > lineFeeds) Fail("a line without its line feed shown");
  const bool unended = !text.empty() && text.back() != '\n';
  if (whole.tornTail && !unended) Fail("torn, yet the file ends with a line feed");
  if (whole.fault == LogFault::kNone && unended && !whole.tornTail) Fail("torn tail unreported");
  if (plot.Lines() > 0) {
    const auto [first, last] = plot.Span();
    if (last - first >= plot.BucketSeconds() * LogPlot::kBuckets) Fail("lines past the buckets");
  }
  return 0;
}
