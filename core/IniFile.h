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
// touched by Set() are written back exactly as they were read, each with its own
// line end. The text is the file's as DecodeIniBytes() gives it.
class IniFile {
 public:
  static IniFile Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the key's value, or adds the key (and the section) when missing.
  // The value ends before its first CR or LF. A new line ends as the file's first
  // line does, in CR LF when it has none.
  void Set(std::string_view section, std::string_view key, std::string_view value);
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
    std::string end;  // "\r\n", "\n", or none on a last line without one
  };
  // Puts a new line before lines_[at]; the line before it gets a line end if it had none.
  void Insert(std::size_t at, Line line);

  std::vector<Line> lines_;
  std::string newLine_ = "\r\n";
};

// How an INI file holds its text. A byte-order mark at the start says: UTF-8 (the
// mark is kept, the text after it is taken as it is), or UTF-16 in either byte
// order, as the Windows profile functions read and write a Unicode file. Any other
// file is taken byte for byte.
enum class IniEncoding { kBytes, kUtf8Mark, kUtf16Le, kUtf16Be };

struct IniText {
  IniEncoding encoding = IniEncoding::kBytes;
  // What IniFile::Parse() reads: the bytes after a UTF-8 mark, UTF-8 from UTF-16.
  std::string text;
  // The last byte of a UTF-16 file with an odd number of them: no character, kept
  // at the end.
  std::string halfUnit = {};
};

// A file's bytes as the text that IniFile parses, and back: EncodeIniText(DecodeIniBytes(b))
// is b for any b. A UTF-16 unit that pairs with no other is carried through as three
// bytes (as WTF-8 does); in text bound for UTF-16, a byte that starts no UTF-8
// character becomes U+FFFD.
IniText DecodeIniBytes(std::string_view bytes);
std::string EncodeIniText(const IniText& text);

// GetPrivateProfileInt's reading of a value: leading blanks, an optional sign,
// decimal digits; saturates at the 32-bit bounds; no digits gives the default.
std::int32_t ParseProfileInt(std::string_view text, std::int32_t defaultValue);

}  // namespace telvaro
