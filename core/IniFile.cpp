#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "Utf8.h"

namespace telvaro {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

std::string Utf8FromUtf16(std::string_view bytes, bool bigEndian) {
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? char32_t(first) << 8 | second : char32_t(second) << 8 | first;
  };
  std::string text;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (IsHighSurrogate(c) && i + 1 < units && IsLowSurrogate(unit(i + 1))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    AppendUtf8(text, c);
  }
  return text;
}

std::string Utf16FromUtf8(std::string_view text, bool bigEndian) {
  std::string bytes;
  const auto unit = [&](char32_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  };
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = DecodeWtf8(text, at);
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

// A key line's value: what follows its first "=", trimmed.
std::string ValueOf(std::string_view text) {
  return std::string(Trim(text.substr(text.find('=') + 1)));
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile file;
  std::string current;
  bool endSeen = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const bool lf = end != std::string_view::npos;
    const bool cr = !raw.empty() && raw.back() == '\r';
    if (cr) raw.remove_suffix(1);
    const char* lineEnd = cr ? (lf ? "\r\n" : "\r") : (lf ? "\n" : "");
    if (!endSeen && lf) {
      file.newLine_ = lineEnd;
      endSeen = true;
    }

    Line line{std::string(raw), {}, {}, false, false, lineEnd};
    const std::string_view body = Trim(raw);
    if (!body.empty() && body.front() == '[') {
      const auto close = body.find(']');
      current =
          std::string(Trim(body.substr(1, close == std::string_view::npos ? close : close - 1)));
      line.isSection = true;
    } else if (const auto eq = body.find('=');
               eq != std::string_view::npos && body.front() != ';') {
      line.key = std::string(Trim(body.substr(0, eq)));
      line.isKey = true;
    }
    line.section = current;
    file.lines_.push_back(std::move(line));
  }
  return file;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  // Only the first section of that name counts, as with the profile functions.
  bool inSection = false, seen = false;
  for (const auto& line : lines_) {
    if (line.isSection) {
      if (inSection) break;
      inSection = !seen && SameName(line.section, section);
      seen = seen || inSection;
    } else if (inSection && line.isKey && SameName(line.key, key)) {
      return ValueOf(line.text);
    }
  }
  return std::nullopt;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  // A line break would start lines of its own, even a section that hides the real keys.
  value = value.substr(0, value.find_first_of("\r\n"));
  std::string text = std::string(key) + "=" + std::string(value);
  std::size_t i = 0;
  while (i < lines_.size() && !(lines_[i].isSection && SameName(lines_[i].section, section))) ++i;
  if (i == lines_.size()) {
    Insert(
        lines_.size(),
        {std::string("[").append(section).append("]"), std::string(section), {}, true, false, {}});
    Insert(lines_.size(),
           {std::move(text), std::string(section), std::string(key), false, true, {}});
    return;
  }
  const std::string name = lines_[i].section;
  std::size_t insertAt = i + 1;  // after the section's last non-blank line
  for (std::size_t j = i + 1; j < lines_.size() && !lines_[j].isSection; ++j) {
    if (lines_[j].isKey && SameName(lines_[j].key, key)) {
      lines_[j].text = std::move(text);
      return;
    }
    if (!Trim(lines_[j].text).empty()) insertAt = j + 1;
  }
  Insert(insertAt, {std::move(text), name, std::string(key), false, true, {}});
}

void IniFile::Insert(std::size_t at, Line line) {
  // Only the last line can lack a line end; a CR alone there stays, with its LF added.
  if (at > 0 && !lines_[at - 1].end.ends_with('\n')) {
    std::string& end = lines_[at - 1].end;
    end = end.empty() ? newLine_ : "\r\n";
  }
  line.end = newLine_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string IniFile::Serialize() const {
  std::string text;
  for (const auto& line : lines_) text.append(line.text).append(line.end);
  return text;
}

IniText DecodeIniBytes(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) {
    return {IniEncoding::kUtf8Mark, std::string(bytes.substr(kUtf8Mark.size())), {}};
  }
  const bool little = bytes.starts_with(kUtf16LeMark), big = bytes.starts_with(kUtf16BeMark);
  if (!little && !big) return {IniEncoding::kBytes, std::string(bytes), {}};
  const std::string_view units = bytes.substr(2, (bytes.size() - 2) & ~std::size_t{1});
  return {little ? IniEncoding::kUtf16Le : IniEncoding::kUtf16Be, Utf8FromUtf16(units, big),
          std::string(bytes.substr(2 + units.size()))};
}

std::string EncodeIniText(const IniText& text) {
  switch (text.encoding) {
    case IniEncoding::kUtf8Mark:
      return std::string(kUtf8Mark).append(text.text);
    case IniEncoding::kUtf16Le:
      return std::string(kUtf16LeMark)
          .append(Utf16FromUtf8(text.text, false))
          .append(text.halfUnit);
    case IniEncoding::kUtf16Be:
      return std::string(kUtf16BeMark).append(Utf16FromUtf8(text.text, true)).append(text.halfUnit);
    case IniEncoding::kBytes:
      break;
  }
  return text.text;
}

std::vector<IniFile::LineInfo> IniFile::Lines() const {
  std::vector<LineInfo> infos;
  infos.reserve(lines_.size());
  int number = 0;
  for (const auto& line : lines_) {
    LineInfo info{++number, LineKind::kOther, line.section, line.key, {}};
    const std::string_view body = Trim(line.text);
    if (line.isSection) {
      info.kind = LineKind::kSection;
    } else if (line.isKey) {
      info.kind = LineKind::kKey;
      info.value = ValueOf(line.text);
    } else if (body.empty()) {
      info.kind = LineKind::kBlank;
    } else if (body.front() == ';') {
      info.kind = LineKind::kComment;
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

std::int32_t ParseProfileInt(std::string_view text, std::int32_t defaultValue) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return defaultValue;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kMax + 1);  // saturates
  }
  value = negative ? -value : value;
  return static_cast<std::int32_t>(std::clamp(value, kMin, kMax));
}

}  // namespace telvaro
