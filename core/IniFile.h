#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

// An INI document with the lookup rules of the Windows profile functions:
// names match regardless of ASCII case, blanks around names and values are
// trimmed, the first of duplicated sections or keys wins. Lines that are not
// touched by Set() are written back exactly as they were read.
class IniFile {
 public:
  static IniFile Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the key's value, or adds the key (and the section) when missing.
  // The value ends before its first CR or LF.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Every line ends in CR LF.
  std::string Serialize() const;

  // What each line was read as, for a reader that names lines in its messages.
  enum class LineKind { kBlank, kComment, kSection, kKey, kOther };
  struct LineInfo {
    int number = 0;  // from 1
    LineKind kind = LineKind::kBlank;
    std::string section;  // the section the line stands in, or the one it starts
    std::string key;
    std::string value;  // as Get would give it
  };
  std::vector<LineInfo> Lines() const;

 private:
  struct Line {
    std::string text;     // as read, without its line end
    std::string section;  // set on a section header
    std::string key;      // set on a key line
    bool isSection = false;
    bool isKey = false;
  };
  std::vector<Line> lines_;
};

// GetPrivateProfileInt's reading of a value: leading blanks, an optional sign,
// decimal digits; saturates at the 32-bit bounds; no digits gives the default.
std::int32_t ParseProfileInt(std::string_view text, std::int32_t defaultValue);

}  // namespace telvaro
