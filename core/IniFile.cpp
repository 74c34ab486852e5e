#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <limits>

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

// A key line's value: what follows its first "=", trimmed.
std::string ValueOf(std::string_view text) {
  return std::string(Trim(text.substr(text.find('=') + 1)));
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile file;
  std::string current;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    Line line{std::string(raw), {}, {}, false, false};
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
    lines_.push_back(
        {std::string("[").append(section).append("]"), std::string(section), {}, true, false});
    lines_.push_back({std::move(text), std::string(section), std::string(key), false, true});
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
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                Line{std::move(text), name, std::string(key), false, true});
}

std::string IniFile::Serialize() const {
  std::string text;
  for (const auto& line : lines_) text += line.text + "\r\n";
  return text;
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
