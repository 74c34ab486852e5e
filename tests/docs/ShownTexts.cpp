#include "ShownTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace telvaro::docs {

namespace {

struct Token {
  enum Kind { kIdent, kData, kLiteral, kPunct } kind;
  std::string text;  // a literal's value, decoded
  int line;
};

bool IdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    bool lineStart = true;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
        lineStart = true;
        continue;
      }
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
        continue;
      }
      if (c == '#' && lineStart) {
        SkipDirective();
        continue;
      }
      lineStart = false;
      if (Starts("//")) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (Starts("/*")) {
        const std::size_t end = s_.find("*/", i_ + 2);
        const std::size_t stop = end == std::string::npos ? s_.size() : end + 2;
        line_ += static_cast<int>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(i_),
                                             s_.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
        i_ = stop;
      } else if (IdentStart(c)) {
        const std::size_t start = i_;
        while (i_ < s_.size() && IdentChar(s_[i_])) ++i_;
        const std::string word = s_.substr(start, i_ - start);
        static const std::set<std::string> kPrefixes = {"u8", "u", "U", "L"};
        const bool raw = !word.empty() && word.back() == 'R' &&
                         (word == "R" || kPrefixes.count(word.substr(0, word.size() - 1)));
        if (i_ < s_.size() && s_[i_] == '"' && (raw || kPrefixes.count(word))) {
          const int line = line_;
          tokens.push_back({Token::kLiteral, raw ? RawLiteral() : Literal(), line});
        } else if (i_ < s_.size() && s_[i_] == '\'' && kPrefixes.count(word)) {
          CharLiteral();
          tokens.push_back({Token::kData, word, line_});
        } else {
          tokens.push_back({Token::kIdent, word, line_});
        }
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i_ + 1 < s_.size() &&
                  std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
        const std::size_t start = i_;
        while (i_ < s_.size() &&
               (IdentChar(s_[i_]) || s_[i_] == '.' || s_[i_] == '\'' ||
                ((s_[i_] == '+' || s_[i_] == '-') && std::strchr("eEpP", s_[i_ - 1]) != nullptr))) {
          ++i_;
        }
        tokens.push_back({Token::kData, s_.substr(start, i_ - start), line_});
      } else if (c == '"') {
        const int line = line_;
        tokens.push_back({Token::kLiteral, Literal(), line});
      } else if (c == '\'') {
        CharLiteral();
        tokens.push_back({Token::kData, "'", line_});
      } else if (Starts("::") || Starts("<<") || Starts("->")) {
        tokens.push_back({Token::kPunct, s_.substr(i_, 2), line_});
        i_ += 2;
      } else {
        tokens.push_back({Token::kPunct, std::string(1, c), line_});
        ++i_;
      }
    }
    return tokens;
  }

 private:
  bool Starts(const char* text) const { return s_.compare(i_, std::strlen(text), text) == 0; }

  void SkipDirective() {
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
        ++line_;
        ++i_;
      }
      ++i_;
    }
  }

  // At the opening quote; leaves i_ after the closing one.
  std::string Literal() {
    std::string out;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\n') {
      if (s_[i_] != '\\' || i_ + 1 >= s_.size()) {
        out += s_[i_++];
        continue;
      }
      const char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'x':
          out += static_cast<char>(Number(16, 8));
          break;
        case 'u':
          AppendUtf8(out, Number(16, 4));
          break;
        case 'U':
          AppendUtf8(out, Number(16, 8));
          break;
        default:
          if (e >= '0' && e <= '7') {
            --i_;
            out += static_cast<char>(Number(8, 3));
          } else {
            out += e;  // \" \' \\ \?
          }
      }
    }
    if (i_ < s_.size() && s_[i_] == '"') ++i_;
    return out;
  }

  std::uint32_t Number(int base, int maxDigits) {
    std::uint32_t value = 0;
    for (int n = 0; n < maxDigits && i_ < s_.size(); ++n, ++i_) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_])));
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                    : 99;
      if (digit >= base) break;
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    return value;
  }

  std::string RawLiteral() {
    const std::size_t open = s_.find('(', i_);
    const std::string close = ")" + s_.substr(i_ + 1, open - i_ - 1) + "\"";
    const std::size_t end = s_.find(close, open);
    const std::size_t stop = end == std::string::npos ? s_.size() : end;
    std::string out = s_.substr(open + 1, stop - open - 1);
    line_ += static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    i_ = std::min(s_.size(), stop + close.size());
    return out;
  }

  void CharLiteral() {
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
  }

  const std::string& s_;
  std::size_t i_ = 0;
  int line_ = 1;
};

// Calls that turn text into a string or a Qt string without adding anything.
bool Wrapper(const std::string& word) {
  static const std::set<std::string> kWrappers = {"QStringLiteral",    "QString",  "QLatin1String",
                                                  "QLatin1StringView", "fromUtf8", "fromStdString",
                                                  "fromLatin1",        "std",      "string",
                                                  "string_view",       "tr",       "QT_TR_NOOP",
                                                  "u8string"};
  return kWrappers.count(word) > 0;
}

bool ConstantName(const std::string& word) {
  return word.size() >= 2 && word[0] == 'k' && std::isupper(static_cast<unsigned char>(word[1]));
}

// k-named constants whose whole initializer is one literal, perhaps wrapped.
void CollectConstants(const std::vector<Token>& tokens, std::map<std::string, std::string>& out) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kIdent || !ConstantName(tokens[i].text) ||
        tokens[i + 1].text != "=") {
      continue;
    }
    const std::string* value = nullptr;
    bool plain = true;
    std::size_t j = i + 2;
    for (; j < tokens.size() && tokens[j].text != ";"; ++j) {
      if (tokens[j].kind == Token::kLiteral) {
        plain = plain && value == nullptr;
        value = &tokens[j].text;
      } else if (tokens[j].kind == Token::kData ||
                 (tokens[j].kind == Token::kIdent && !Wrapper(tokens[j].text))) {
        plain = false;
      }
    }
    if (plain && value != nullptr) out[tokens[i].text] = *value;
  }
}

// Splits a literal at printf ("%s", "%04X") and Qt ("%1") placeholders;
// a placeholder starts a new piece. "%%" is a percent sign.
void AddLiteral(const std::string& text, std::vector<std::string>& pieces, bool& gap) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (gap || pieces.empty()) pieces.emplace_back();
      gap = false;
      pieces.back() += text[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      if (gap || pieces.empty()) pieces.emplace_back();
      gap = false;
      pieces.back() += '%';
      i = j;
      continue;
    }
    while (j < text.size() && std::strchr("-+ #0", text[j]) != nullptr) ++j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    }
    while (j < text.size() && std::strchr("hlLzjt", text[j]) != nullptr) ++j;
    if (j < text.size() && std::strchr("diouxXeEfFgGaAcsp", text[j]) != nullptr) {
      gap = true;
      i = j;
      continue;
    }
    j = i + 1;
    while (j < text.size() && j < i + 3 && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i + 1) {
      gap = true;
      i = j - 1;
      continue;
    }
    if (gap || pieces.empty()) pieces.emplace_back();
    gap = false;
    pieces.back() += '%';
  }
}

std::uint32_t LastCodePoint(const std::string& text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto lead = static_cast<unsigned char>(text[start]);
  const int extra = static_cast<int>(text.size() - start - 1);
  std::uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = start + 1; k < text.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
  }
  return cp;
}

// One argument of a showing call: its literals in order, with a gap wherever
// program data comes between them. Empty when it holds no text.
std::vector<std::string> Pieces(const std::vector<Token>& arg,
                                const std::map<std::string, std::string>& constants, bool box) {
  std::vector<std::string> pieces;
  bool gap = false;
  bool any = false;
  bool joined = false;  // "+" or "<<" since the last text: data after it continues the message
  bool endsFixed = true;
  for (const Token& token : arg) {
    const auto constant =
        token.kind == Token::kIdent ? constants.find(token.text) : constants.end();
    if (token.kind == Token::kLiteral || constant != constants.end()) {
      AddLiteral(token.kind == Token::kLiteral ? token.text : constant->second, pieces, gap);
      endsFixed = !gap;
      any = any || !pieces.empty();
      joined = false;
    } else if (token.kind == Token::kPunct && (token.text == "+" || token.text == "<<")) {
      joined = true;
    } else if (any && (token.kind == Token::kData ||
                       (token.kind == Token::kIdent && !Wrapper(token.text)))) {
      gap = true;
      if (joined) endsFixed = false;
    }
  }
  pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
  // The error box adds a "." after a last character that sorts after it.
  if (box && endsFixed && !pieces.empty() && LastCodePoint(pieces.back()) > U'.') {
    pieces.back() += '.';
  }
  return pieces;
}

// Index of the ")" that closes the "(" at open, or tokens.size().
std::size_t Closing(const std::vector<Token>& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    const std::string& t = tokens[i].text;
    if (tokens[i].kind != Token::kPunct) continue;
    if (t == "(" || t == "[" || t == "{") ++depth;
    if (t == ")" || t == "]" || t == "}") {
      if (--depth == 0) return i;
    }
  }
  return tokens.size();
}

// Where a showing call's argument list opens, and whether it goes to the error box.
bool ShowingCall(const std::vector<Token>& tokens, std::size_t i, std::size_t& open, bool& box) {
  auto is = [&](std::size_t k, const char* text) {
    return k < tokens.size() && tokens[k].text == text && tokens[k].kind != Token::kLiteral;
  };
  const std::string& word = tokens[i].text;
  if (tokens[i].kind != Token::kIdent) return false;
  if ((word == "SetStatusText" || word == "ShowError" || word == "ShowErrorNow") &&
      is(i + 1, "(")) {
    open = i + 1;
    box = word != "SetStatusText";
    return true;
  }
  // The status field itself.
  if (word == "Edit2" && is(i + 1, "->") && is(i + 2, "setText") && is(i + 3, "(")) {
    open = i + 3;
    box = false;
    return true;
  }
  if (word == "ReplyOutcome" && is(i + 1, "::") && is(i + 2, "Error") && is(i + 3, "(")) {
    open = i + 3;
    box = false;
    return true;
  }
  static const std::set<std::string> kBoxes = {"critical", "warning", "information", "question",
                                               "about"};
  if (word == "QMessageBox" && is(i + 1, "::") && i + 3 < tokens.size() &&
      kBoxes.count(tokens[i + 2].text) && is(i + 3, "(")) {
    open = i + 3;
    box = false;  // these show their text as given
    return true;
  }
  if (word == "throw") {
    std::size_t k = i + 1;
    while (k < tokens.size() && (tokens[k].kind == Token::kIdent || tokens[k].text == "::")) ++k;
    if (k > i + 1 && (is(k, "(") || is(k, "{"))) {
      open = k;
      box = true;  // every exception shown goes through the error box
      return true;
    }
  }
  return false;
}

std::string NameFor(const std::string& where) {
  std::string name;
  for (char c : where) name += IdentChar(c) ? c : '_';
  return name;
}

}  // namespace

std::vector<ShownText> ScanSource(const std::string& path, const std::string& source,
                                  const std::vector<std::string>& constantSources) {
  const std::vector<Token> tokens = Lexer(source).Run();
  std::map<std::string, std::string> constants;
  for (const std::string& other : constantSources) CollectConstants(Lexer(other).Run(), constants);
  CollectConstants(tokens, constants);

  std::vector<ShownText> texts;
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::size_t open = 0;
    bool box = false;
    if (!ShowingCall(tokens, i, open, box)) continue;
    const std::size_t close = Closing(tokens, open);
    std::vector<Token> arg;
    int depth = 0;
    for (std::size_t k = open + 1; k <= close && k < tokens.size(); ++k) {
      const std::string& t = tokens[k].text;
      const bool punct = tokens[k].kind == Token::kPunct;
      if (punct && (t == "(" || t == "[" || t == "{")) ++depth;
      if (punct && (t == ")" || t == "]" || t == "}")) --depth;
      if (k == close || (punct && t == "," && depth == 0)) {
        std::vector<std::string> pieces = Pieces(arg, constants, box);
        if (!pieces.empty()) {
          const std::string where = path + ":" + std::to_string(arg.front().line);
          const int n = ++seen[where];
          texts.push_back(
              {std::move(pieces), where, NameFor(where) + (n > 1 ? "_" + std::to_string(n) : "")});
        }
        arg.clear();
      } else {
        arg.push_back(tokens[k]);
      }
    }
  }
  return texts;
}

std::vector<ShownText> ScanProgram(const std::string& root) {
  namespace fs = std::filesystem;
  static const std::set<std::string> kSourceExtensions = {".cpp", ".h", ".hpp", ".cc", ".mm"};
  std::vector<fs::path> files;
  for (const char* dir : {"core", "qt"}) {
    if (!fs::is_directory(fs::path(root) / dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / dir)) {
      if (entry.is_regular_file() && kSourceExtensions.count(entry.path().extension().string())) {
        files.push_back(entry.path());
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_regular_file() && kSourceExtensions.count(entry.path().extension().string())) {
      files.push_back(entry.path());  // the main routine
    }
  }
  std::sort(files.begin(), files.end());

  std::vector<std::string> sources;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<ShownText> texts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string relative = fs::relative(files[i], root).generic_string();
    for (ShownText& text : ScanSource(relative, sources[i], sources)) {
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

bool Documents(const std::string& document, const ShownText& text) {
  std::istringstream lines(document);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = 0;
    bool all = true;
    for (const std::string& piece : text.pieces) {
      const std::size_t found = line.find(piece, at);
      if (found == std::string::npos) {
        all = false;
        break;
      }
      at = found + piece.size();
    }
    if (all) return true;
  }
  return false;
}

}  // namespace telvaro::docs
