// The spin field's text rules against a plain reading of them: what any text reads as,
// what a set value shows, and what leaving the field does to it.
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "qt/TSpinEdit.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::optional<std::uint64_t> Digits(const QString& digits, int base, std::uint64_t limit) {
  if (digits.isEmpty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const QChar c : digits) {
    const char16_t u = c.unicode();
    int digit = -1;
    if (u >= u'0' && u <= u'9') digit = u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f') digit = 10 + (u - u'a');
    if (base == 16 && u >= u'A' && u <= u'F') digit = 10 + (u - u'A');
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

// Blanks, then a signed decimal, or hexadecimal after $, x, X, 0x, 0X as a 32-bit pattern.
std::optional<int> Reads(const QString& text) {
  QString rest = text;
  while (rest.startsWith(u' ')) rest.remove(0, 1);
  if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
    const bool negative = rest.startsWith(u'-');
    const auto magnitude =
        Digits(rest.mid(1), 10, negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1);
    if (!magnitude) return std::nullopt;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(*magnitude)
                                     : static_cast<std::int64_t>(*magnitude));
  }
  for (const char* prefix : {"$", "x", "X", "0x", "0X"}) {
    if (rest.startsWith(QLatin1String(prefix))) {
      const auto bits =
          Digits(rest.mid(static_cast<qsizetype>(std::strlen(prefix))), 16, 0xFFFFFFFFu);
      if (!bits) return std::nullopt;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits));
    }
  }
  const auto magnitude = Digits(rest, 10, (std::uint64_t{1} << 31) - 1);
  if (!magnitude) return std::nullopt;
  return static_cast<int>(*magnitude);
}

std::int32_t Take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, --size) value |= std::uint32_t{*data++} << (8 * i);
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The field holds at most 32767 characters, like the line edit it wraps.
  if (size > 4096) return 0;
  static TSpinEdit field;
  field.OnBeep = [] {};
  // Mostly small ranges, as the dialog's fields have, now and then any.
  std::int32_t min = Take32(data, size), max = Take32(data, size);
  if (size > 0 && (data[0] & 1)) {
    min %= 70000;
    max %= 70000;
  }
  if (min > max) std::swap(min, max);
  field.SetMinValue(min);
  field.SetMaxValue(max);
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  field.SetText(text);
  const std::optional<int> read = Reads(text);
  if (field.Value() != read.value_or(min)) Fail("reading the text");

  // Leaving the field moves a value outside the range to its nearest bound, nothing else.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(field.Editor(), &out);
  const bool limited = min != max;
  if (!read || !limited || (*read >= min && *read <= max)) {
    if (field.Text() != text) Fail("leaving changed a text it should keep");
  } else if (field.Text() != QString::number(*read < min ? min : max)) {
    Fail("leaving did not clamp");
  }

  const std::int32_t value = static_cast<std::int32_t>(text.size() * 7919) - 100000;
  field.SetValue(value);
  const std::int64_t shown = !limited ? value : value < min ? min : value > max ? max : value;
  if (field.Text() != QString::number(shown)) Fail("a set value's text");
  return 0;
}
